#include "core/app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

#include <unistd.h>

namespace {
// Socket paths are limited to about 107 bytes; a longer folder gets a name in the temporary folder.
constexpr int kMaxSocketPath = 100;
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
    if (!m_lock->tryLock(0)) {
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
