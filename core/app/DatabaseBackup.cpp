#include "core/app/DatabaseBackup.h"

#include "core/Utilities.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString SqliteError(sqlite3* db, int rc) {
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return QString::fromUtf8(message && *message ? message : sqlite3_errstr(rc));
}

QString SystemError(int code) {
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes a file's data and then its folder entry to the disk.
bool SyncPath(const QByteArray& path, int flags, QString* error) {
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0) {
        *error = SystemError(errno);
        return false;
    }
    const bool synced = ::fsync(fd) == 0 || errno == EINVAL;
    const int code = errno;
    ::close(fd);
    if (!synced) {
        *error = SystemError(code);
    }
    return synced;
}

class Connection {
  public:
    ~Connection() { sqlite3_close_v2(m_db); }
    bool Open(const QByteArray& path, int flags, QString* error) {
        const int rc = sqlite3_open_v2(path.constData(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            *error = SqliteError(m_db, rc);
            return false;
        }
        sqlite3_extended_result_codes(m_db, 1);
        return true;
    }
    sqlite3* Get() const { return m_db; }

  private:
    sqlite3* m_db = nullptr;
};

// Copies every page of the source into the open destination, as one consistent snapshot.
bool CopyPages(sqlite3* source, sqlite3* destination, QString* error) {
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (!backup) {
        *error = SqliteError(destination, sqlite3_errcode(destination));
        return false;
    }
    // One step holds the source's read lock for the whole copy: writers of other connections
    // wait (their busy time-out) instead of restarting the copy. A writer holding its lock when
    // the copy starts is waited for through the source's busy handler and a few more tries.
    // A busy writer can keep taking the lock back on a loaded machine, so the tries go on for
    // up to half a minute before the copy is given up.
    int rc = SQLITE_OK;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        rc = sqlite3_backup_step(backup, -1);
        if ((rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || waited.elapsed() > 30000) {
            break;
        }
        sqlite3_sleep(50);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        // A lock that never came is the step's own result, not an error of either connection.
        *error = rc == SQLITE_BUSY || rc == SQLITE_LOCKED ? QString::fromUtf8(sqlite3_errstr(rc))
                                                          : SqliteError(destination, rc);
        return false;
    }
    if (finished != SQLITE_OK) {
        *error = SqliteError(destination, finished);
        return false;
    }
    return true;
}

} // namespace

QStringList BackupDatabaseNames() {
    return {QStringLiteral("Client.mdb"), QStringLiteral("PortaviaData.mdb"),
            QStringLiteral("PortaviaUserImage.MDB")};
}

bool BackupDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* error) {
    QString unused;
    error = error ? error : &unused;
    const QByteArray source = QFile::encodeName(sourcePath);
    const QByteArray target = QFile::encodeName(targetPath);
    const QByteArray folder = QFile::encodeName(QFileInfo(targetPath).absolutePath());

    // The temporary copy sits beside the target (same file system, so the rename is atomic),
    // owner-only like the data folder.
    QByteArray temporary = target + ".partial-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        *error = SystemError(errno);
        return false;
    }
    ::close(fd);

    bool copied = false;
    {
        Connection from;
        Connection to;
        copied = from.Open(source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error) &&
                 to.Open(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
        if (copied) {
            sqlite3_busy_timeout(from.Get(), 5000);
            // The temporary file needs no journal: it is thrown away unless complete, and synced
            // as a whole before it replaces the old copy.
            sqlite3_exec(to.Get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr,
                         nullptr);
            copied = CopyPages(from.Get(), to.Get(), error);
        }
    }
    if (copied) {
        copied = SyncPath(temporary, O_RDONLY, error);
    }
    if (copied && ::rename(temporary.constData(), target.constData()) != 0) {
        *error = SystemError(errno);
        copied = false;
    }
    if (!copied) {
        ::unlink(temporary.constData());
        return false;
    }
    // The new directory entry survives a crash; a folder that cannot be synced is no failure.
    QString ignored;
    SyncPath(folder, O_RDONLY | O_DIRECTORY, &ignored);
    return true;
}

BackupResult BackupDatabases(const QString& targetFolder) {
    BackupResult result;
    result.performed = true;
    result.targetFolder = targetFolder;
    if (!QFileInfo(targetFolder).isDir()) {
        result.error = QFileInfo::exists(targetFolder) ? QStringLiteral("not a folder")
                                                       : QStringLiteral("no such folder");
        return result;
    }
    const QDir target(targetFolder);
    for (const QString& name : BackupDatabaseNames()) {
        const QString source = GetProgramFilePath(name);
        if (!QFileInfo(source).isFile()) {
            continue;
        }
        QString error;
        if (!BackupDatabaseFile(source, target.filePath(name), &error)) {
            result.failedFile = name;
            result.error = error;
            return result;
        }
        result.copied << name;
    }
    result.ok = true;
    return result;
}
