#include "core/app/DatabaseBackup.h"

#include "core/StringTable.h"
#include "core/Utilities.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The kind of the last failure the helpers below put into words on this thread; a backup takes it
// into its result where it stops.
thread_local BackupFailure t_lastFailure = BackupFailure::None;

BackupFailure FailureOfErrno(int code) {
    switch (code) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return BackupFailure::Full;
    case EACCES:
    case EPERM:
    case EROFS:
        return BackupFailure::Denied;
    default:
        return BackupFailure::Other;
    }
}

QString SqliteError(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_FULL:
        t_lastFailure = BackupFailure::Full;
        break;
    case SQLITE_READONLY:
    case SQLITE_PERM:
        t_lastFailure = BackupFailure::Denied;
        break;
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        t_lastFailure = FailureOfErrno(db ? sqlite3_system_errno(db) : 0);
        break;
    default:
        t_lastFailure = BackupFailure::Other;
        break;
    }
    const char* message = db ? sqlite3_errmsg(db) : nullptr;
    return QString::fromUtf8(message && *message ? message : sqlite3_errstr(rc));
}

QString SystemError(int code) {
    t_lastFailure = FailureOfErrno(code);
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
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            t_lastFailure = BackupFailure::Other;
            *error = QString::fromUtf8(sqlite3_errstr(rc));
        } else {
            *error = SqliteError(destination, rc);
        }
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

namespace {

constexpr char kManifestName[] = "PortaviaBackup.set";
constexpr char kManifestHeader[] = "Portavia backup set 1";

// Copies one database into a new temporary file beside `targetPath` (same file system, so that the
// rename into place is atomic), owner-only like the data folder, synced whole. The temporary's path
// comes back in `temporary`; nothing is left behind on failure.
bool CopyToTemporary(const QString& sourcePath, const QString& targetPath, QByteArray* temporary,
                     QString* error) {
    const QByteArray source = QFile::encodeName(sourcePath);
    *temporary = QFile::encodeName(targetPath) + ".partial-XXXXXX";
    const int fd = ::mkstemp(temporary->data());
    if (fd < 0) {
        *error = SystemError(errno);
        temporary->clear();
        return false;
    }
    ::close(fd);

    bool copied = false;
    {
        Connection from;
        Connection to;
        copied = from.Open(source, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, error) &&
                 to.Open(*temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, error);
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
        copied = SyncPath(*temporary, O_RDONLY, error);
    }
    if (!copied) {
        ::unlink(temporary->constData());
        temporary->clear();
    }
    return copied;
}

// The size and SHA-256 of a file, as a manifest line's "<size> <hex digest>".
bool FileDigest(const QString& path, QString* digest, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file)) {
        *error = file.errorString();
        return false;
    }
    *digest = QStringLiteral("%1 %2").arg(file.size()).arg(QString::fromLatin1(hash.result().toHex()));
    return true;
}

// The strings of the failures and of the system's words beside them.
constexpr int kIdsFolderFailure = 72860; // "백업 폴더를 만들 수 없습니다."
constexpr int kIdsFullFailure = 72861;   // "디스크에 공간이 부족합니다."
constexpr int kIdsDeniedFailure = 72862; // "백업 폴더에 쓸 수 있는 권한이 없습니다."
constexpr int kIdsOtherFailure = 72863;  // "파일을 복사하지 못했습니다."
constexpr int kIdsSystemWords = 72864;   // "(%1)"

struct Member {
    QString name;
    QByteArray temporary;
    QString digest;
};

} // namespace

bool BackupDatabaseFile(const QString& sourcePath, const QString& targetPath, QString* error) {
    QString unused;
    error = error ? error : &unused;
    QByteArray temporary;
    if (!CopyToTemporary(sourcePath, targetPath, &temporary, error)) {
        return false;
    }
    if (::rename(temporary.constData(), QFile::encodeName(targetPath).constData()) != 0) {
        *error = SystemError(errno);
        ::unlink(temporary.constData());
        return false;
    }
    // The new directory entry survives a crash; a folder that cannot be synced is no failure.
    QString ignored;
    SyncPath(QFile::encodeName(QFileInfo(targetPath).absolutePath()), O_RDONLY | O_DIRECTORY, &ignored);
    return true;
}

QString BackupManifestName() {
    return QString::fromLatin1(kManifestName);
}

BackupResult BackupDatabases(const QString& targetFolder) {
    BackupResult result;
    result.performed = true;
    result.targetFolder = targetFolder;
    if (!QFileInfo(targetFolder).isDir()) {
        result.error = QFileInfo::exists(targetFolder) ? QStringLiteral("not a folder")
                                                       : QStringLiteral("no such folder");
        result.failure = BackupFailure::Folder;
        return result;
    }
    t_lastFailure = BackupFailure::Other;
    const QDir target(targetFolder);
    // First the whole set beside the old one: a copy that fails leaves every earlier copy as it was.
    std::vector<Member> members;
    auto dropTemporaries = [&members] {
        for (const Member& member : members) {
            if (!member.temporary.isEmpty()) {
                ::unlink(member.temporary.constData());
            }
        }
    };
    for (const QString& name : BackupDatabaseNames()) {
        const QString source = GetProgramFilePath(name);
        if (!QFileInfo(source).isFile()) {
            continue;
        }
        Member member{name, {}, {}};
        QString error;
        const bool copied = CopyToTemporary(source, target.filePath(name), &member.temporary, &error);
        if (copied) {
            members.push_back(member);
        }
        if (!copied || !FileDigest(QFile::decodeName(member.temporary), &members.back().digest, &error)) {
            dropTemporaries();
            result.failedFile = name;
            result.error = error;
            result.failure = t_lastFailure;
            return result;
        }
    }
    // The manifest names the members with their sizes and digests: copies that do not match it (an
    // older copy left beside newer ones) do not belong to the set.
    QByteArray manifest = QByteArray(kManifestHeader) + "\n";
    for (const Member& member : members) {
        manifest += member.name.toUtf8() + ' ' + member.digest.toLatin1() + '\n';
    }
    const QByteArray manifestPath = QFile::encodeName(target.filePath(BackupManifestName()));
    QByteArray manifestTemporary = manifestPath + ".partial-XXXXXX";
    QString error;
    const int fd = ::mkstemp(manifestTemporary.data());
    bool written = fd >= 0;
    if (!written) {
        error = SystemError(errno);
        manifestTemporary.clear();
    } else {
        errno = 0;
        const ssize_t wrote = ::write(fd, manifest.constData(), size_t(manifest.size()));
        written = wrote == manifest.size() && ::fsync(fd) == 0;
        if (!written) {
            // A short write is a disk without room.
            error = SystemError(errno != 0 ? errno : wrote >= 0 ? ENOSPC : EIO);
        }
        ::close(fd);
    }
    if (!written) {
        if (!manifestTemporary.isEmpty()) {
            ::unlink(manifestTemporary.constData());
        }
        dropTemporaries();
        result.failedFile = BackupManifestName();
        result.error = error;
        result.failure = t_lastFailure;
        return result;
    }
    // Then every member takes its place, and the manifest last.
    for (Member& member : members) {
        if (::rename(member.temporary.constData(),
                     QFile::encodeName(target.filePath(member.name)).constData()) != 0) {
            result.failedFile = member.name;
            result.error = SystemError(errno);
            result.failure = t_lastFailure;
            ::unlink(manifestTemporary.constData());
            dropTemporaries();
            return result;
        }
        member.temporary.clear();
        result.copied << member.name;
    }
    if (::rename(manifestTemporary.constData(), manifestPath.constData()) != 0) {
        result.failedFile = BackupManifestName();
        result.error = SystemError(errno);
        result.failure = t_lastFailure;
        ::unlink(manifestTemporary.constData());
        return result;
    }
    // The new directory entries survive a crash; a folder that cannot be synced is no failure.
    QString ignored;
    SyncPath(QFile::encodeName(QFileInfo(targetFolder).absoluteFilePath()), O_RDONLY | O_DIRECTORY, &ignored);
    result.ok = true;
    return result;
}

BackupResult BackupDatabasesToNewSet(const QString& parentFolder, const QString& setName, bool makeParent) {
    // Sets of one day beyond this many are not made: the folder is reported as one that cannot be made.
    constexpr int kMostSetsOfADay = 999;
    const QDir parent(parentFolder);
    BackupResult result;
    result.performed = true;
    result.failure = BackupFailure::Folder;
    result.targetFolder = parent.filePath(setName);
    if (makeParent && !parentFolder.isEmpty()) {
        QDir().mkpath(parent.path()); // a parent that cannot be made fails below
    }
    for (int number = 1; number <= kMostSetsOfADay; ++number) {
        const QString folder = number == 1
                                   ? parent.filePath(setName)
                                   : parent.filePath(QStringLiteral("%1_%2").arg(setName).arg(number));
        result.targetFolder = folder;
        // mkdir makes only a folder that was not there: an earlier set (or anything else of that
        // name, a dangling link included) is never taken over.
        if (::mkdir(QFile::encodeName(folder).constData(), 0777) == 0) {
            result = BackupDatabases(folder);
            if (!result.ok) {
                ::rmdir(QFile::encodeName(folder).constData()); // only when nothing was left in it
            }
            return result;
        }
        const int code = errno;
        if (code != EEXIST) {
            // A folder that may not be written is told as such, and a full disk; anything else
            // (a missing path, a file in it) is a folder that cannot be made.
            result.error = SystemError(code);
            result.failure = t_lastFailure == BackupFailure::Other ? BackupFailure::Folder : t_lastFailure;
            return result;
        }
    }
    result.targetFolder = parent.filePath(setName);
    result.error = QString::fromLocal8Bit(std::strerror(EEXIST));
    return result;
}

namespace {

constexpr char kAutomaticMarkerName[] = "PortaviaBackup.auto";
constexpr char kAutomaticMarker[] = "Portavia automatic backup 1\n";

// Rename flags that the file system does not know (a FAT stick, a network share).
bool RenameFlagsUnsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP;
}

// The marker of a folder the automatic backup made, written and synced.
bool WriteAutomaticMarker(const QString& folder, QString* error) {
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(AutomaticBackupMarkerName()));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = SystemError(errno);
        return false;
    }
    errno = 0;
    const ssize_t size = ssize_t(sizeof kAutomaticMarker - 1);
    const ssize_t wrote = ::write(fd, kAutomaticMarker, size_t(size));
    const bool written = wrote == size && ::fsync(fd) == 0;
    if (!written) {
        // A short write is a disk without room.
        *error = SystemError(errno != 0 ? errno : wrote >= 0 ? ENOSPC : EIO);
    }
    ::close(fd);
    return written;
}

// Puts the finished `temporary` folder in the place of `target`: a free name is taken only while it
// is free; an earlier folder is exchanged with the new one and comes back in `replaced`. Where the
// file system exchanges no folders, the earlier one steps aside first and returns when the new one
// cannot take its name. 0, or the error of the rename that failed.
int PutInPlace(const QByteArray& temporary, const QByteArray& target, bool earlier, QByteArray* replaced) {
    if (!earlier) {
        if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
            0) {
            return 0;
        }
        const int code = errno;
        if (!RenameFlagsUnsupported(code)) {
            return code;
        }
        struct stat info {};
        if (::lstat(target.constData(), &info) == 0) {
            return EEXIST;
        }
        return ::rename(temporary.constData(), target.constData()) == 0 ? 0 : errno;
    }
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        *replaced = temporary;
        return 0;
    }
    int code = errno;
    if (!RenameFlagsUnsupported(code)) {
        return code;
    }
    // The earlier folder moves onto an empty folder of its own beside it.
    QByteArray aside = target + ".old-XXXXXX";
    if (::mkdtemp(aside.data()) == nullptr) {
        return errno;
    }
    if (::rename(target.constData(), aside.constData()) != 0) {
        code = errno;
        ::rmdir(aside.constData());
        return code;
    }
    if (::rename(temporary.constData(), target.constData()) != 0) {
        code = errno;
        ::rename(aside.constData(), target.constData());
        return code;
    }
    *replaced = aside;
    return 0;
}

} // namespace

QString AutomaticBackupMarkerName() {
    return QString::fromLatin1(kAutomaticMarkerName);
}

bool IsAutomaticBackupFolder(const QString& folder) {
    struct stat info {};
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(AutomaticBackupMarkerName()));
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char text[sizeof kAutomaticMarker] = {};
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const ssize_t got = regular ? ::read(fd, text, sizeof text) : -1;
    ::close(fd);
    return got == ssize_t(sizeof kAutomaticMarker - 1) &&
           std::memcmp(text, kAutomaticMarker, size_t(got)) == 0;
}

BackupResult BackupDatabasesToPeriodFolder(const QString& parentFolder, const QString& periodName) {
    constexpr int kMostNames = 999;
    const QDir parent(parentFolder);
    auto nameOf = [&parent, &periodName](int number) {
        return number == 1 ? parent.filePath(periodName)
                           : parent.filePath(QStringLiteral("%1_%2").arg(periodName).arg(number));
    };
    BackupResult result;
    result.performed = true;
    result.failure = BackupFailure::Folder;
    result.targetFolder = nameOf(1);
    auto failWith = [&result](int code) {
        // A folder that may not be written is told as such, and a full disk; anything else (a
        // missing path, a file in it) is a folder that cannot be made.
        result.error = SystemError(code);
        result.failure = t_lastFailure == BackupFailure::Other ? BackupFailure::Folder : t_lastFailure;
        return result;
    };
    // The period's automatic folder wherever it stands among the names, else the first free name:
    // a manual set, a file or a link of a name is passed over.
    QString earlier;
    QString free;
    for (int number = 1; number <= kMostNames && earlier.isEmpty(); ++number) {
        const QString folder = nameOf(number);
        struct stat info {};
        if (::lstat(QFile::encodeName(folder).constData(), &info) == 0) {
            if (IsAutomaticBackupFolder(folder)) {
                earlier = folder;
            }
        } else if (errno != ENOENT) {
            return failWith(errno);
        } else if (free.isEmpty()) {
            free = folder;
        }
    }
    if (earlier.isEmpty() && free.isEmpty()) {
        result.error = QString::fromLocal8Bit(std::strerror(EEXIST));
        return result;
    }
    const QString target = earlier.isEmpty() ? free : earlier;
    result.targetFolder = target;

    // The copy is made whole beside the folder it replaces, on the same file system.
    QByteArray temporary = QFile::encodeName(target) + ".partial-XXXXXX";
    if (::mkdtemp(temporary.data()) == nullptr) {
        return failWith(errno);
    }
    const QString temporaryFolder = QFile::decodeName(temporary);
    BackupResult copy = BackupDatabases(temporaryFolder);
    copy.targetFolder = target;
    QString error;
    if (copy.ok && !WriteAutomaticMarker(temporaryFolder, &error)) {
        copy.ok = false;
        copy.failedFile = AutomaticBackupMarkerName();
    } else if (copy.ok && !SyncPath(temporary, O_RDONLY | O_DIRECTORY, &error)) {
        copy.ok = false;
    }
    if (copy.ok && !earlier.isEmpty() && !IsAutomaticBackupFolder(earlier)) {
        error = QString::fromLocal8Bit(std::strerror(EEXIST)); // taken over meanwhile: left as it is
        t_lastFailure = BackupFailure::Folder;
        copy.ok = false;
    }
    QByteArray replaced;
    if (copy.ok) {
        const int code = PutInPlace(temporary, QFile::encodeName(target), !earlier.isEmpty(), &replaced);
        if (code != 0) {
            error = SystemError(code);
            if (t_lastFailure == BackupFailure::Other) {
                t_lastFailure = BackupFailure::Folder;
            }
            copy.ok = false;
        }
    }
    if (!copy.ok) {
        if (!error.isEmpty()) {
            copy.error = error;
            copy.failure = t_lastFailure;
        }
        copy.copied.clear(); // nothing took the place of the earlier folder
        QDir(temporaryFolder).removeRecursively();
        return copy;
    }
    // The new entry survives a crash; the earlier folder goes only now, and only when it is still
    // one the automatic backup made.
    QString ignored;
    SyncPath(QFile::encodeName(QFileInfo(target).absolutePath()), O_RDONLY | O_DIRECTORY, &ignored);
    if (!replaced.isEmpty() && IsAutomaticBackupFolder(QFile::decodeName(replaced))) {
        QDir(QFile::decodeName(replaced)).removeRecursively();
    }
    return copy;
}

QString BackupFailureText(const BackupResult& result) {
    switch (result.failure) {
    case BackupFailure::Folder:
        return LoadString(kIdsFolderFailure);
    case BackupFailure::Full:
    case BackupFailure::Denied:
    case BackupFailure::Other: {
        const int id = result.failure == BackupFailure::Full     ? kIdsFullFailure
                       : result.failure == BackupFailure::Denied ? kIdsDeniedFailure
                                                                 : kIdsOtherFailure;
        QString text = LoadString(id);
        if (!result.error.isEmpty()) {
            text += QLatin1Char(' ') + LoadString(kIdsSystemWords).arg(result.error);
        }
        return text;
    }
    case BackupFailure::None:
        break;
    }
    return result.error;
}

bool CheckBackupSet(const QString& folder, QString* why) {
    QString unused;
    why = why ? why : &unused;
    const QDir dir(folder);
    QFile manifest(dir.filePath(BackupManifestName()));
    if (!manifest.exists()) {
        return true; // a backup made before sets had a manifest
    }
    if (!manifest.open(QIODevice::ReadOnly) || manifest.size() > 64 * 1024) {
        *why = manifest.errorString();
        return false;
    }
    const QList<QByteArray> lines = manifest.readAll().split('\n');
    if (lines.isEmpty() || lines.first() != kManifestHeader) {
        *why = QStringLiteral("%1: unknown manifest").arg(BackupManifestName());
        return false;
    }
    const QStringList known = BackupDatabaseNames();
    int members = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].isEmpty()) {
            continue;
        }
        const QList<QByteArray> fields = lines[i].split(' ');
        const QString name = QString::fromUtf8(fields.value(0));
        if (fields.size() != 3 || !known.contains(name)) {
            *why = QStringLiteral("%1: unknown line %2").arg(BackupManifestName()).arg(i + 1);
            return false;
        }
        QString digest;
        QString error;
        if (!FileDigest(dir.filePath(name), &digest, &error)) {
            *why = QStringLiteral("%1: %2").arg(name, error);
            return false;
        }
        if (digest.toLatin1() != fields[1] + ' ' + fields[2]) {
            *why = QStringLiteral("%1: not the copy of this set").arg(name);
            return false;
        }
        ++members;
    }
    if (members == 0) {
        *why = QStringLiteral("%1: no member").arg(BackupManifestName());
        return false;
    }
    return true;
}
