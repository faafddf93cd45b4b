#include "core/app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QFile>
#include <QLockFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {
// Socket paths are limited to about 107 bytes; a longer folder gets a name in the temporary folder.
constexpr int kMaxSocketPath = 100;

// Why a lock file could not be made beside `lockPath`: the system's word for writing a small file
// there (the lock file's own content), or the lock's error when that write succeeds.
QString WriteFailure(const QString& lockPath, QLockFile::LockError error) {
    const QByteArray probe = QFile::encodeName(lockPath + QStringLiteral(".check"));
    int failure = 0;
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        failure = errno;
    } else {
        const char text[] = "0\n";
        errno = 0;
        if (::write(fd, text, sizeof text - 1) != ssize_t(sizeof text - 1) || ::fsync(fd) != 0) {
            failure = errno != 0 ? errno : EIO;
        }
        ::close(fd);
        ::unlink(probe.constData());
    }
    if (failure != 0) {
        return QString::fromLocal8Bit(std::strerror(failure));
    }
    return QString::fromLocal8Bit(std::strerror(error == QLockFile::PermissionError ? EACCES : EIO));
}
} // namespace

CSingleInstance::CSingleInstance(const QString& dataFolder) {
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    m_lockPath = folder + QStringLiteral("Portavia.lock");
    const QString socketPath = folder + QStringLiteral("Portavia.socket");
    if (socketPath.toUtf8().size() <= kMaxSocketPath) {
        m_serverName = socketPath;
    } else {
        const QByteArray hash =
            QCryptographicHash::hash(folder.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
        m_serverName = QStringLiteral("portavia-%1-%2").arg(getuid()).arg(QString::fromLatin1(hash));
    }
}

CSingleInstance::~CSingleInstance() {
    Release();
}

bool CSingleInstance::TryAcquire() {
    if (m_lock && m_lock->isLocked()) {
        return true;
    }
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock left by a program that no longer runs is taken over (its process is gone).
    m_lock->setStaleLockTime(0);
    m_heldElsewhere = false;
    m_failureReason.clear();
    if (!m_lock->tryLock(0)) {
        // Only a lock that another process holds means another program; anything else is a folder
        // that cannot take the file.
        m_heldElsewhere = m_lock->error() == QLockFile::LockFailedError;
        if (!m_heldElsewhere) {
            m_failureReason = WriteFailure(m_lockPath, m_lock->error());
        }
        m_lock.reset();
        return false;
    }
    return true;
}

bool CSingleInstance::Listen(std::function<bool()> raise) {
    m_raise = std::move(raise);
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Holding the lock, a socket left behind belongs to a program that ended without cleaning up.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        m_server.reset();
        return false;
    }
    QLocalServer* server = m_server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            const bool raised = m_raise && m_raise();
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            socket->write(raised ? "1\n" : "0\n");
            socket->flush();
            socket->disconnectFromServer();
        }
    });
    return true;
}

int CSingleInstance::AskRunningInstanceToRaise(int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return kNoAnswer;
    }
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) {
            return kNoAnswer;
        }
    }
    return socket.readLine().startsWith('1') ? kRaised : kNoWindow;
}

void CSingleInstance::Release() {
    if (m_server) {
        m_server->close();
        m_server.reset();
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}
