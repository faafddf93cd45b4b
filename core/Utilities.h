// Small shared helpers of the application core.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

class QIODevice;
class IMainFrameSink;

// A copy of the text with every single quote doubled, for text placed between single quotes in SQL.
QString EscapeSql(const QString& text);

// The program's data folder joined with a file name: $PORTAVIA_HOME, else
// ~/.local/share/Portavia/. An empty name gives the folder with its trailing separator.
// The folder is created when it does not exist yet.
QString GetProgramFilePath(const QString& name = QString());

// Why a data folder cannot be made private.
enum class DataFolderProblem {
    None,
    NotAFolder,    // missing, or not a folder
    NotOwned,      // another user's folder: its owner could replace the files in it
    CannotTighten, // its mode could not be made 0700
    ForeignFile,   // it holds a file of another user, who could change it under the program
    DanglingLink,  // it holds a link to nothing: opening its name would create a file elsewhere
    SharedLink,    // it holds a link to a file of the owner that others may read or write
    SpecialLink,   // it holds a link to something other than a regular file (a FIFO, a device, a socket)
};
// Makes an existing data folder readable by its owner only: the folder 0700 and every file directly
// in it that others could read or write (the databases from an earlier version) 0600. A folder of
// another user, or one holding a file of another user (its name in foreignFile), is refused. A link
// in it stands for its target, which must exist and be a regular file of the owner that nobody else
// may read or write (a folder it points to is not looked into); a link that is not (its name in
// foreignFile, its target's st_mode in linkTargetMode) refuses the folder, and nothing outside the
// folder is changed.
DataFolderProblem MakeDataFolderPrivate(const QString& folder, QString* foreignFile = nullptr,
                                        unsigned* linkTargetMode = nullptr);

// While one lives, files the process creates get no rights for group and others (umask 077): put
// around the opens that may create files in the data folder (SQLite makes its journals with the
// mode of their database file).
class COwnerOnlyFiles {
  public:
    COwnerOnlyFiles();
    ~COwnerOnlyFiles();
    COwnerOnlyFiles(const COwnerOnlyFiles&) = delete;
    COwnerOnlyFiles& operator=(const COwnerOnlyFiles&) = delete;

  private:
    unsigned m_previous;
};

// Results of ReadCsvRecord.
constexpr int kCsvRecordRead = 1;
constexpr int kCsvReadFailed = 0;
constexpr int kCsvTooManyFields = -1;

// Reads one record of a CSV file from the device's current position. Fields are separated by the
// separator; a line feed outside double quotes ends the record; carriage returns are skipped; a field may
// be quoted, with "" standing for one quote inside quotes. The last record is kept when the file does not
// end with a line break. The raw bytes of each field go to fields[0 .. capacity-1] (the caller decodes
// them in the file's code page) and the number of fields of the record to *count; an empty rest of file
// gives 0 fields. Returns kCsvRecordRead, kCsvReadFailed when the device cannot be read, or
// kCsvTooManyFields when the record holds more fields than capacity: then the first capacity fields are
// stored, *count tells how many the record had, and the record is consumed up to its end.
int ReadCsvRecord(QIODevice& file, char separator, QByteArray* fields, int capacity, int* count);

// Parses one number of a comma-separated list at *cursor (decimal, or hexadecimal after "0x"; a leading
// "-" negates). White space around the number and one comma after it are skipped. *ended becomes 1 when the
// item ended properly (at a comma or at the end of the text), else 0 and the cursor stays on the first
// character that is not part of the item. At the end of the text the result is 0 with *ended 0.
int ParseIntToken(const char** cursor, int* ended);

// 1 when the value occurs in a comma-separated list of numbers; an empty list contains every value.
int IsIdInList(const QString& list, int value);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(QByteArrayView bytes);

// Converts a zero-terminated UTF-8 text into the local character set, which is UTF-8 here: the text is
// checked and copied into a new buffer that the caller releases with free(). Returns 0, or -1 (with *out
// null) for text that is not valid UTF-8.
int Utf8ToLocalCharset(const char* utf8, char** out);

// The UTF-8 text up to its first zero byte as a string; empty when it is not valid UTF-8.
QString Utf8ToLocalString(const QByteArray& utf8);
// The same for a fixed-size field of at most maxLength bytes that may lack a terminating zero.
QString Utf8ToLocalString(const char* utf8, int maxLength);

// Safely removes the removable drive mounted at the folder (unmount, then power off) through udisksctl.
// Returns 1 on success, 0 when the folder is no mount point of a removable drive, udisksctl is missing or
// the removal failed.
int EjectUsbDrive(const QString& mountPoint);

// The device mounted at the folder, from text in the format of /proc/self/mountinfo; empty when none.
QString MountSourceOf(const QByteArray& mountinfo, const QString& mountPoint);

// Two lower-case hexadecimal digits per byte; empty for a length of 0 or less.
QString BytesToHexText(const void* bytes, int length);

// Sorts the values in place from the largest to the smallest.
void SortDescending(int32_t* values, int count);

// The zero-based number of a serial port name: "COM3" gives 2; a text without a number gives -1.
int PortNameToIndex(const QString& portName);

// The version of the program, as the build sets it.
class CFileVersionInfo {
  public:
    CFileVersionInfo() = default;
    virtual ~CFileVersionInfo() = default;

    // Fills the version texts. With a value name, also the string value of that name ("ProductName",
    // "FileVersion" or "ProductVersion"; empty for any other). The language key (eight hexadecimal
    // digits) is accepted for compatibility; the program carries one language.
    void ReadVersion(const QString& languageKey = QString(), const QString& valueName = QString());

    QString m_strValue;              // the requested string value
    QString m_strProductVersion;     // "%u.%u" major, minor
    QString m_strFileVersion;        // "%u.%u.%u" major, minor, build
    QString m_strFileVersionFull;    // "%u.%u.%u.%u"
    QString m_strProductVersionFull; // "%u.%u.%u.%u"
};

// The main window, null before it exists (see platform/MainFrameSink.h).
IMainFrameSink* GetMainFrame();
// Forwarders to the main window's pop-ups; they do nothing before the main window exists.
void ShowStatusMessageById(int stringId, int milliseconds);
void ShowStatusMessage(const QString& text, int milliseconds);
void ShowProgressById(int stringId, int percentage);
void ShowProgress(const QString& text, int percentage);
void HidePopups();
void HideSplash(int milliseconds);
