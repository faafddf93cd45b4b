#include "core/db/DbFailureText.h"

#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"

#include <QFile>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr int kIdsReadFailed = 62774;
constexpr int kIdsSaveFailed = 2204;

// What stands at a path instead of a regular file.
constexpr int kIdsFifo = 75302;
constexpr int kIdsDeviceFile = 75303;
constexpr int kIdsSocket = 75304;
constexpr int kIdsFolder = 75305;

// Why a database file cannot be used.
constexpr int kIdsNotADatabase = 75310;
constexpr int kIdsDamaged = 75311;
constexpr int kIdsNotRegular = 75312; // "일반 파일이 아닌 %1입니다"
constexpr int kIdsLinkToNothing = 75313;
constexpr int kIdsInUse = 75314;
constexpr int kIdsDiskFull = 75315;
constexpr int kIdsNoRight = 75316;
constexpr int kIdsInputOutput = 75317;
constexpr int kIdsNewerProgram = 75318;
constexpr int kIdsCannotOpen = 75319;
constexpr int kIdsNoMemory = 75320;
constexpr int kIdsUnknown = 75321; // "알 수 없는 오류입니다 (%1)"

// Every SQLite database file starts with these 16 bytes.
constexpr char kSqliteMagic[] = "SQLite format 3";

// The kinds of SQLite's reasons, by the text SQLite gives for each (its messages for these codes are
// the code's own text), most telling first. The local database's layer reports a file of a newer
// program under SQLITE_MISMATCH.
struct ReasonKind {
    int code;
    int textId;
};
constexpr ReasonKind kReasonKinds[] = {
    {SQLITE_NOTADB, kIdsNotADatabase}, {SQLITE_CORRUPT, kIdsDamaged}, {SQLITE_MISMATCH, kIdsNewerProgram},
    {SQLITE_BUSY, kIdsInUse},          {SQLITE_LOCKED, kIdsInUse},    {SQLITE_FULL, kIdsDiskFull},
    {SQLITE_READONLY, kIdsNoRight},    {SQLITE_PERM, kIdsNoRight},    {SQLITE_AUTH, kIdsNoRight},
    {SQLITE_IOERR, kIdsInputOutput},   {SQLITE_NOMEM, kIdsNoMemory},  {SQLITE_CANTOPEN, kIdsCannotOpen},
};

// What the file at the path says about itself, or an empty text when it looks like a database (or
// nothing is there).
QString CauseFromFile(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    struct stat entry {};
    if (::lstat(name.constData(), &entry) != 0) {
        return QString();
    }
    struct stat target = entry;
    if (S_ISLNK(entry.st_mode) && ::stat(name.constData(), &target) != 0) {
        return LoadString(kIdsLinkToNothing);
    }
    if (!S_ISREG(target.st_mode)) {
        return LoadString(kIdsNotRegular).arg(SpecialFileKindText(target.st_mode));
    }
    // A regular file: its first bytes say whether it is a database at all (an empty file becomes one).
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EACCES || errno == EPERM ? LoadString(kIdsNoRight) : QString();
    }
    char header[sizeof kSqliteMagic] = {};
    const ssize_t got = ::read(fd, header, sizeof header);
    ::close(fd);
    if (target.st_size > 0 && (got != static_cast<ssize_t>(sizeof header) ||
                               std::memcmp(header, kSqliteMagic, sizeof header) != 0)) {
        return LoadString(kIdsNotADatabase);
    }
    return QString();
}

} // namespace

QString DbReadFailureText(const QString& reason) {
    return LoadString(kIdsReadFailed).arg(reason.isEmpty() ? g_MainDatabase.LastError() : reason);
}

QString DbWriteFailureText(const QString& reason) {
    const QString why = reason.isEmpty() ? g_MainDatabase.LastError() : reason;
    return LoadString(kIdsSaveFailed) + (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

bool IsStorageFailure(const QString& error) {
    for (const int code : {SQLITE_FULL, SQLITE_READONLY, SQLITE_BUSY, SQLITE_LOCKED, SQLITE_IOERR,
                           SQLITE_NOMEM, SQLITE_CORRUPT, SQLITE_CANTOPEN}) {
        if (error == QString::fromUtf8(sqlite3_errstr(code))) {
            return true;
        }
    }
    return false;
}

QString SpecialFileKindText(unsigned mode) {
    if (S_ISFIFO(mode)) {
        return LoadString(kIdsFifo);
    }
    if (S_ISDIR(mode)) {
        return LoadString(kIdsFolder);
    }
    if (S_ISSOCK(mode)) {
        return LoadString(kIdsSocket);
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return LoadString(kIdsDeviceFile);
    }
    return QString();
}

QString DbOpenFailureCause(const QString& path, const QString& error, bool newerSchema) {
    if (newerSchema) {
        return LoadString(kIdsNewerProgram);
    }
    if (const QString cause = CauseFromFile(path); !cause.isEmpty()) {
        return cause;
    }
    for (const ReasonKind& kind : kReasonKinds) {
        if (error.contains(QString::fromUtf8(sqlite3_errstr(kind.code)))) {
            return LoadString(kind.textId);
        }
    }
    return error.isEmpty() ? LoadString(kIdsCannotOpen) : LoadString(kIdsUnknown).arg(error);
}
