/*
 * Holds largely independent helpers: the data folder and its permissions, CSV records and id
 * lists, UTF-8 checks and conversions, removable drives, port names, version texts and messages to
 * the main window. Some build on each other: IsIdInList steps through a list with ParseIntToken's
 * cursor, the UTF-8 conversions first ask IsValidUtf8, and EjectUsbDrive runs an external tool
 * through RunUdisks. Failures come back as return values or empty results, not as exceptions
 * thrown here. COwnerOnlyFiles differs from the rest in that it changes a setting of the whole
 * process while it lives.
 */
#include "core/Utilities.h"

#include "core/app/RemovableMounts.h"
#include "platform/BuildInfo.h"
#include "platform/Clock.h"
#include "platform/MainFrameSink.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QList>
#include <QProcess>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

// Doubles single quotes for use inside a quoted SQL literal: it's becomes it''s. The surrounding
// quotes are left to the caller.
QString EscapeSql(const QString& text) {
    QString copy = text;
    return copy.replace(QLatin1Char('\''), QStringLiteral("''"));
}

QString GetProgramFilePath(const QString& name) {
    QString folder = qEnvironmentVariable("PORTAVIA_HOME");
    // An empty variable counts the same as one that is not set.
    if (folder.isEmpty()) {
        folder = QDir::homePath() + QStringLiteral("/.local/share/Portavia");
    }
    if (!QFileInfo::exists(folder)) {
        // The folder holds password hashes and templates: only its owner may enter it.
        QDir().mkpath(QFileInfo(folder).absolutePath());
        // The rights are passed with the creation, so the folder does not exist with wider ones
        // for a moment. mkpath above makes only the parents, with default rights. A folder that
        // already exists is not changed here.
        QDir().mkdir(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    if (!folder.endsWith(QLatin1Char('/'))) {
        folder += QLatin1Char('/');
    }
    return folder + name;
}

namespace {

// The target of the link `name` in the folder dirFd: a folder is not looked into; anything else
// must be a regular file of the user running the program that nobody else may read or write.
DataFolderProblem CheckLinkTarget(int dirFd, const char* name, unsigned* targetMode) {
    struct stat target {};
    // Flags of 0 make fstatat follow the link, so what is examined is the target and not the link
    // itself. On failure targetMode keeps the caller's value.
    if (::fstatat(dirFd, name, &target, 0) != 0) {
        return DataFolderProblem::DanglingLink; // nothing there (or a loop): an open would create it
    }
    *targetMode = target.st_mode;
    if (S_ISDIR(target.st_mode)) {
        return DataFolderProblem::None;
    }
    if (!S_ISREG(target.st_mode)) {
        return DataFolderProblem::SpecialLink;
    }
    if (target.st_uid != ::geteuid()) {
        return DataFolderProblem::ForeignFile;
    }
    return (target.st_mode & 077) != 0 ? DataFolderProblem::SharedLink : DataFolderProblem::None;
}

} // namespace

// Checks the folder itself first, then its direct entries, and stops at the first problem. Both
// output pointers may be null. foreignFile is written only for a problem with an entry,
// linkTargetMode only for a problem with a link; for a dangling link that mode is 0. Subfolders
// are not entered.
DataFolderProblem MakeDataFolderPrivate(const QString& folder, QString* foreignFile,
                                        unsigned* linkTargetMode) {
    const QByteArray native = QFile::encodeName(folder);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return DataFolderProblem::NotAFolder;
    }
    if (info.st_uid != ::geteuid()) {
        return DataFolderProblem::NotOwned;
    }
    // Only the rights of group and others are taken away: 0755 becomes 0700, while 0570 becomes
    // 0500, as a missing right of the owner is not added.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), info.st_mode & 0700) != 0) {
        return DataFolderProblem::CannotTighten;
    }
    // A file of another user could be changed by its owner under the program: the folder is not
    // used. The owner's files left by an earlier version, which made them readable by everyone,
    // become readable and writable by the owner alone.
    DataFolderProblem problem = DataFolderProblem::None;
    if (DIR* dir = ::opendir(native.constData())) {
        const int dirFd = ::dirfd(dir);
        while (const dirent* entry = ::readdir(dir)) {
            struct stat file {};
            // The entry is examined without following it; otherwise a link would look like its
            // target and miss the stricter check below. An entry that has vanished since it was
            // listed is skipped.
            if (::fstatat(dirFd, entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
                continue;
            }
            if (S_ISLNK(file.st_mode)) {
                // A database reached through a link is the program's as much as one in the folder.
                unsigned mode = 0;
                const DataFolderProblem link = CheckLinkTarget(dirFd, entry->d_name, &mode);
                if (link != DataFolderProblem::None) {
                    if (foreignFile) {
                        *foreignFile = QFile::decodeName(entry->d_name);
                    }
                    if (linkTargetMode) {
                        *linkTargetMode = mode;
                    }
                    problem = link;
                    break;
                }
                continue;
            }
            // Passes over subfolders, "." and "..", sockets and pipes.
            if (!S_ISREG(file.st_mode)) {
                continue;
            }
            if (file.st_uid != ::geteuid()) {
                if (foreignFile) {
                    *foreignFile = QFile::decodeName(entry->d_name);
                }
                problem = DataFolderProblem::ForeignFile;
                break;
            }
            // A file that is already private keeps its mode; any other gets exactly 0600, so an
            // execute right goes too.
            if ((file.st_mode & 077) != 0) {
                ::fchmodat(dirFd, entry->d_name, 0600, 0);
            }
        }
        ::closedir(dir);
    }
    return problem;
}

// With this mask a file requested with 0666 is created with 0600. The mask belongs to the process,
// so files that other threads create meanwhile are affected as well. Nested objects must end in
// reverse order of their creation, or an outdated mask is put back.
COwnerOnlyFiles::COwnerOnlyFiles() : m_previous(::umask(077)) {}

COwnerOnlyFiles::~COwnerOnlyFiles() {
    ::umask(static_cast<mode_t>(m_previous));
}

// Reads one record byte by byte and leaves the file behind its line break, ready for the next
// call. The input a,"b ""c"" d" gives the two fields a and b "c" d. At the end of the file the
// result is kCsvRecordRead with a count of 0, whereas an empty line has a count of 1, for its
// single empty field. After a read failure the count is 0, though some fields may already be
// filled.
int ReadCsvRecord(QIODevice& file, char separator, QByteArray* fields, int capacity, int* count) {
    *count = 0;
    if (!file.isReadable()) {
        return kCsvReadFailed;
    }
    int fieldCount = 0;
    bool overflow = false;
    QByteArray current;
    bool inQuotes = false;
    bool quoteSeen = false; // a quote inside quotes: either the closing one or the first of a pair
    bool anyByte = false;
    auto complete = [&] {
        // Surplus fields are counted but not stored, so the count can exceed the capacity. With a
        // null array every field is surplus.
        if (fieldCount < capacity && fields != nullptr) {
            fields[fieldCount] = current;
        } else {
            overflow = true;
        }
        ++fieldCount;
        current.clear();
    };
    while (true) {
        char c = 0;
        if (!file.getChar(&c)) {
            // getChar fails both at the end and on an error; atEnd tells the two apart.
            if (!file.atEnd()) {
                return kCsvReadFailed;
            }
            // End of file without a line break: the record read so far is complete.
            if (anyByte) {
                complete();
            }
            break;
        }
        // Dropped inside quotes too: CR LF ends a record just as LF does, and a quoted CR LF is
        // kept as LF. It also does not count as content for anyByte.
        if (c == '\r') {
            continue;
        }
        anyByte = true;
        // The byte after a quote decides what that quote was: a second quote makes a literal one
        // and the field stays quoted, anything else shows that the quoted part had ended.
        if (quoteSeen) {
            quoteSeen = false;
            if (c == '"') {
                current.append('"');
                continue;
            }
            inQuotes = false;
            if (c == separator) {
                complete();
                continue;
            }
            if (c == '\n') {
                complete();
                break;
            }
            current.append(c); // text after a closing quote stays in the field
            continue;
        }
        if (inQuotes) {
            if (c == '"') {
                quoteSeen = true;
            } else {
                current.append(c);
            }
            continue;
        }
        // A quote opens a quoted part even in the middle of a field: ab"c,d" is the single field
        // abc,d.
        if (c == '"') {
            inQuotes = true;
        } else if (c == separator) {
            complete();
        } else if (c == '\n') {
            complete();
            break;
        } else {
            current.append(c);
        }
    }
    *count = fieldCount;
    return overflow ? kCsvTooManyFields : kCsvRecordRead;
}

namespace {

// Unlike isspace, this does not depend on the locale and accepts bytes from 0x80 up, which are
// negative where char is signed.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// Reads one item of a comma-separated list and moves the cursor past it, its comma and the blanks
// around them. ended is 1 when a comma or the end of the text follows the item. It is 0 when
// nothing was left to read, or when another character follows, and the cursor then stays on that
// character. "12, 0x1F" gives 12 and then 31; an empty item before a comma reads as 0.
int ParseIntToken(const char** cursor, int* ended) {
    const char* p = *cursor;
    while (IsSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '-') {
        negative = true;
        ++p;
    }
    if (*p == '\0') {
        *cursor = p;
        *ended = 0;
        return 0;
    }
    uint32_t value = 0; // wraps like the 32-bit arithmetic of the stored lists
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        for (int d = HexDigit(*p); d >= 0; d = HexDigit(*++p)) {
            value = value * 16u + static_cast<uint32_t>(d);
        }
    } else {
        while (*p >= '0' && *p <= '9') {
            value = value * 10u + static_cast<uint32_t>(*p - '0');
            ++p;
        }
    }
    while (IsSpace(*p)) {
        ++p;
    }
    if (*p == ',') {
        ++p;
        while (IsSpace(*p)) {
            ++p;
        }
        *ended = 1;
    } else {
        *ended = *p == '\0' ? 1 : 0;
    }
    *cursor = p;
    // Negating the unsigned value avoids signed overflow: "-2147483648" is read as 2147483648,
    // whose negation modulo 2^32 is the same bit pattern, the lowest int.
    return static_cast<int>(negative ? 0u - value : value);
}

int IsIdInList(const QString& list, int value) {
    // An empty list matches any value; a list of blanks alone matches none.
    if (list.isEmpty()) {
        return 1;
    }
    const QByteArray text = list.toUtf8();
    const char* p = text.constData();
    while (*p != '\0') {
        const char* before = p;
        int ended = 0;
        const int item = ParseIntToken(&p, &ended);
        // An item counts only when it is whole: in "7x" the x leaves ended at 0, so 7 does not
        // match.
        if (ended != 0 && item == value) {
            return 1;
        }
        // The cursor stands still on a character that cannot begin an item. Without this exit the
        // loop would not end; with it, the 9 in "7x,9" is not reached.
        if (p == before) {
            break;
        }
    }
    return 0;
}

// Picks the sequence length from the lead byte and then checks the bytes that follow. C0 and C1
// are refused because they could only begin overlong forms, and F5 and above because they lie
// beyond Unicode. Empty input is valid.
bool IsValidUtf8(QByteArrayView bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // The bounds test comes first, so a sequence cut off at the end is refused without reading
    // past it.
    auto cont = [&](qsizetype at, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return at < n && s[at] >= lo && s[at] <= hi;
    };
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            i += 1;
        } else if (c >= 0xC2 && c <= 0xDF) {
            if (!cont(i + 1)) {
                return false;
            }
            i += 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            // After E0 a second byte below A0 would be an overlong form; after ED one above 9F
            // would be a surrogate, as in ED A0 80 for U+D800.
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = c == 0xED ? 0x9F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2)) {
                return false;
            }
            i += 3;
        } else if (c >= 0xF0 && c <= 0xF4) {
            // After F0 a second byte below 90 would be an overlong form; after F4 one above 8F
            // would exceed U+10FFFF.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = c == 0xF4 ? 0x8F : 0xBF;
            if (!cont(i + 1, lo, hi) || !cont(i + 2) || !cont(i + 3)) {
                return false;
            }
            i += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Returns 0 with a zero-terminated copy that the caller owns and must release with free, or -1
// with *out null. The bytes themselves are not converted, only checked.
int Utf8ToLocalCharset(const char* utf8, char** out) {
    *out = nullptr;
    if (utf8 == nullptr) {
        return -1;
    }
    const size_t length = std::strlen(utf8);
    if (!IsValidUtf8(QByteArrayView(utf8, static_cast<qsizetype>(length)))) {
        std::fprintf(stderr, "Unicode translation error %d\n", EILSEQ);
        return -1;
    }
    // calloc clears the extra byte, which serves as the terminating zero after the copy.
    char* buffer = static_cast<char*>(std::calloc(length + 1, 1));
    if (buffer == nullptr) {
        std::fprintf(stderr, "Out of memory processing string to local charset\n");
        return -1;
    }
    std::memcpy(buffer, utf8, length);
    *out = buffer;
    return 0;
}

// Takes the text up to the first zero byte. Invalid UTF-8 before it gives a null string rather
// than a text with replacement characters.
QString Utf8ToLocalString(const QByteArray& utf8) {
    const qsizetype end = utf8.indexOf('\0');
    const QByteArrayView text = QByteArrayView(utf8).first(end < 0 ? utf8.size() : end);
    if (!IsValidUtf8(text)) {
        return QString();
    }
    return QString::fromUtf8(text);
}

QString Utf8ToLocalString(const char* utf8, int maxLength) {
    if (utf8 == nullptr || maxLength <= 0) {
        return QString();
    }
    // The search stops at maxLength, so a fixed-size field filled to its last byte needs no
    // terminating zero. The limit counts bytes: if it cuts a character in two, the result is
    // empty.
    const void* end = std::memchr(utf8, '\0', static_cast<size_t>(maxLength));
    const qsizetype length = end == nullptr ? maxLength : static_cast<const char*>(end) - utf8;
    return Utf8ToLocalString(QByteArray(utf8, length));
}

namespace {

bool RunUdisks(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // Blocks the calling thread for up to 30 seconds. The wait also fails when the program could
    // not be started.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

QString MountSourceOf(const QByteArray& mountinfo, const QString& mountPoint) {
    QString source;
    // Cleaning removes a trailing slash, so "/media/x/" is compared as "/media/x".
    const QString wanted = QDir::cleanPath(mountPoint);
    for (const auto& [mounted, from] : ParseMountInfo(mountinfo)) {
        if (mounted == wanted) {
            source = from; // a later mount hides an earlier one
        }
    }
    return source;
}

int EjectUsbDrive(const QString& mountPoint) {
    // The same listing of removable drives as the USB-memory scan, so both agree on what is one.
    CRemovableMount mount;
    if (!FindRemovableMount(mountPoint, &mount) || mount.strPartition.isEmpty() || mount.strDisk.isEmpty()) {
        return 0;
    }
    const QString udisks = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    if (udisks.isEmpty()) {
        return 0;
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            SleepMilliseconds(200);
        }
        // The order matters: the file system is unmounted before the disk loses power, and a
        // failed unmount skips the power-off. The first command takes the partition, the second
        // the whole disk.
        if (RunUdisks(udisks, {QStringLiteral("unmount"), QStringLiteral("--no-user-interaction"),
                               QStringLiteral("-b"), mount.strPartition}) &&
            RunUdisks(udisks, {QStringLiteral("power-off"), QStringLiteral("--no-user-interaction"),
                               QStringLiteral("-b"), mount.strDisk})) {
            return 1;
        }
    }
    return 0;
}

// Gives two lower-case digits for each byte: 0A FF becomes "0aff".
QString BytesToHexText(const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        return QString();
    }
    return QString::fromLatin1(QByteArray(static_cast<const char*>(bytes), length).toHex());
}

void SortDescending(int32_t* values, int count) {
    if (values == nullptr || count <= 1) {
        return;
    }
    std::sort(values, values + count, std::greater<int32_t>());
}

// Turns a port name into a zero-based index: "COM3" gives 2, and a name without digits gives -1.
// The match of "COM" is case-sensitive, so "com3" also gives -1.
int PortNameToIndex(const QString& portName) {
    QString rest = portName;
    rest.remove(QStringLiteral("COM"));
    // Decimal conversion of the C run time: leading white space, a sign, digits; 0 without digits.
    qsizetype i = 0;
    while (i < rest.size() && rest[i].isSpace()) {
        ++i;
    }
    bool negative = false;
    if (i < rest.size() && (rest[i] == QLatin1Char('-') || rest[i] == QLatin1Char('+'))) {
        negative = rest[i] == QLatin1Char('-');
        ++i;
    }
    long long number = 0;
    while (i < rest.size() && rest[i] >= QLatin1Char('0') && rest[i] <= QLatin1Char('9')) {
        // Capping at 2^31 after each digit keeps a long run of digits from overflowing.
        number = std::min<long long>(number * 10 + (rest[i].unicode() - '0'), 1LL << 31);
        ++i;
    }
    if (negative) {
        number = -number;
    }
    // The subtraction can leave the int range: -2^31 - 1 is held at INT32_MIN, while the cap of
    // 2^31 comes out as exactly INT32_MAX.
    return static_cast<int>(std::clamp<long long>(number - 1, INT32_MIN, INT32_MAX));
}

void CFileVersionInfo::ReadVersion(const QString& languageKey, const QString& valueName) {
    Q_UNUSED(languageKey);
    const BuildVersion v = PortaviaBuildVersion();
    m_strProductVersion = QStringLiteral("%1.%2").arg(v.major).arg(v.minor);
    m_strFileVersion = QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.build);
    m_strFileVersionFull =
        QStringLiteral("%1.%2.%3.%4").arg(v.major).arg(v.minor).arg(v.build).arg(v.revision);
    m_strProductVersionFull = m_strFileVersionFull;
    // An empty name leaves m_strValue as it was, while an unknown name clears it.
    if (!valueName.isEmpty()) {
        if (valueName == QStringLiteral("ProductName")) {
            m_strValue = QStringLiteral("Portavia");
        } else if (valueName == QStringLiteral("FileVersion") ||
                   valueName == QStringLiteral("ProductVersion")) {
            m_strValue = m_strFileVersionFull;
        } else {
            m_strValue.clear();
        }
    }
}

IMainFrameSink* GetMainFrame() {
    return GetMainFrameSink();
}

// Like the functions after it, this passes the call on to the main frame and does nothing when
// there is none, so callers need no test of their own.
void ShowStatusMessageById(int stringId, int milliseconds) {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->ShowStatusMessageById(stringId, milliseconds);
    }
}

void ShowStatusMessage(const QString& text, int milliseconds) {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->ShowStatusMessage(text, milliseconds);
    }
}

void ShowProgressById(int stringId, int percentage) {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->ShowProgressById(stringId, percentage);
    }
}

void ShowProgress(const QString& text, int percentage) {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->ShowProgress(text, percentage);
    }
}

void HidePopups() {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->HidePopups();
    }
}

void HideSplash(int milliseconds) {
    if (IMainFrameSink* frame = GetMainFrame()) {
        frame->HideSplash(milliseconds);
    }
}
