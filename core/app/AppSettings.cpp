/*
 * Moves the application object's settings between memory, the settings file and tb_serveroption.
 * LoadSettings first puts defaults in the members and then lets the loaders overwrite them,
 * because a loader falls back on the member's current value. Two binary profile values carry a
 * link block byte for byte and are taken only at their exact size. The save methods write what the
 * members hold at that moment. The switch of the access model and the backup on exit also depend
 * on the logged-in administrator's rights.
 */
#include "core/app/AppSettings.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/TemplateOptions.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "platform/Clock.h"
#include "platform/SettingsFile.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSettings>
#include <QStringList>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Table id of tb_serveroption and tb_userinfo for the database layer.
constexpr int kServerOptionTable = 33;
constexpr int kUserInfoTable = 5;

// The kind's 4 bytes come first and the 1064-byte link follows, so the two stored values differ in
// size and neither can be taken for the other.
constexpr int kAddDeviceValueSize = int(sizeof(int32_t) + sizeof(ConnectionInfo)); // 1068
constexpr int kAddControllerValueSize = int(sizeof(ConnectionInfo));               // 1064

// The profile section of every value here.
QString Key(const char* name) {
    return QStringLiteral("Portavia/") + QLatin1String(name);
}

// A missing value, an empty text and a text that is not wholly a number in int range all give the
// default: "12x" does not become 12 here, unlike in OptionValue.
int GetProfileInt(QSettings& profile, const char* name, int defaultValue) {
    const QVariant value = profile.value(Key(name));
    if (!value.isValid()) {
        return defaultValue;
    }
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok ? number : defaultValue;
}

// An empty stored text counts as missing, so a folder saved as empty comes back as the caller's
// default.
QString GetProfileString(QSettings& profile, const char* name, const QString& defaultValue) {
    const QString text = profile.value(Key(name)).toString();
    return text.isEmpty() ? defaultValue : text;
}

QByteArray GetProfileBinary(QSettings& profile, const char* name) {
    return profile.value(Key(name)).toByteArray();
}

void WriteProfile(const char* name, const QVariant& value) {
    std::unique_ptr<QSettings> profile = OpenSettingsFile();
    profile->setValue(Key(name), value);
    // The sync puts the value in the file at once, so the next loader, which opens the file anew,
    // finds it.
    profile->sync();
}

// atoi of a stored option text: leading blanks and a sign, then digits up to the first other
// character; 0 without digits.
int OptionValue(const QString& text) {
    const long value = std::strtol(text.toUtf8().constData(), nullptr, 10);
    // Where long has 64 bits, strtol can return more than an int holds, hence the clamp:
    // "99999999999" gives 2147483647, while "12x" gives 12.
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int(value);
}

int Execute(int table, const char* sql, const DbParams& params = {}) {
    return DbExecute(table, sql, int(std::strlen(sql)), params);
}

// Stores one option, inserted or replacing the stored value. One statement, so that a failure
// is never mistaken for an update of no row.
bool StoreOption(const char* name, int value) {
    // SQLite accepts this conflict clause only with a unique index on strOptionName. The value is
    // bound as text, which OptionValue turns back into a number.
    return Execute(kServerOptionTable,
                   "INSERT INTO tb_serveroption (strOptionName, strOptionValue) VALUES (?, ?) "
                   "ON CONFLICT(strOptionName) DO UPDATE SET strOptionValue = excluded.strOptionValue",
                   {name, QString::number(value)}) == kDbOk;
}

void SetText(char* field, size_t size, const QString& text) {
    // Zeroing the whole field supplies the terminator and removes the rest of a longer earlier
    // text, which matters because the block is stored byte for byte. At most size - 1 bytes
    // follow: 1023 for the port, 15 for the baud rate.
    std::memset(field, 0, size);
    const QByteArray bytes = text.toUtf8();
    std::memcpy(field, bytes.constData(), std::min(size - 1, size_t(bytes.size())));
}

// Reads "start,end": split at the first comma; empty when the text has none.
bool SplitPeriod(const QString& text, QString& start, QString& end) {
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    if (comma < 0) {
        // start and end keep their old contents here, so a caller has to look at the result before
        // using them.
        return false;
    }
    start = text.left(comma);
    end = text.mid(comma + 1);
    return true;
}

QDateTime AtMidnight(const QDate& date) {
    return QDateTime(date, QTime(0, 0));
}

// A locale date form with a two-digit year: the years 00-29 are 2000-2029, 30-99 1930-1999.
QDate ParseLocaleDate(const QLocale& locale, const QString& text, const QString& format) {
    // The four-digit form goes first so that a year written in full is taken as it stands. With
    // "M/d/yy", "3/5/2024" matches at once, while "3/5/24" falls through to the two-digit form.
    if (!format.contains(QStringLiteral("yyyy")) && format.contains(QStringLiteral("yy"))) {
        QString fourDigits = format;
        fourDigits.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
        const QDate date = locale.toDate(text, fourDigits);
        if (date.isValid()) {
            return date;
        }
        QDate twoDigits = locale.toDate(text, format);
        // Qt reads a two-digit year as 19xx: 24 arrives as 1924 and becomes 2024, 29 becomes 2029,
        // and 30 stays 1930.
        if (twoDigits.isValid() && twoDigits.year() < 1930) {
            twoDigits = twoDigits.addYears(100);
        }
        return twoDigits;
    }
    return locale.toDate(text, format);
}

} // namespace

void CurrentMonthPeriod(const QDate& today, QDateTime& start, QDateTime& end) {
    const QDate first(today.year(), today.month(), 1);
    start = AtMidnight(first);
    // Going to the next month's first day and back by one gets month lengths and leap years right:
    // 2024-02-10 leads through 2024-03-01 to 2024-02-29. The end is the start of that last day,
    // not its last moment.
    end = AtMidnight(first.addMonths(1).addDays(-1));
}

QDate ParseProfileDate(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return {};
    }
    // The ISO form, which FormatProfilePeriod writes, is tried before the locale's forms, so a
    // saved period reads the same after the locale changes.
    QDate date = QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd"));
    if (date.isValid()) {
        return date;
    }
    const QLocale locale;
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        date = ParseLocaleDate(locale, trimmed, locale.dateFormat(type));
        if (date.isValid()) {
            return date;
        }
    }
    return {};
}

// Only the dates are kept, so a period read back starts and ends at 00:00 whatever times it had.
QString FormatProfilePeriod(const QDateTime& start, const QDateTime& end) {
    return start.date().toString(Qt::ISODate) + QLatin1Char(',') + end.date().toString(Qt::ISODate);
}

// ConnectionInfo has no initial values, so every field must be set here; one left out would carry
// stray memory into the stored bytes.
ConnectionInfo DefaultAddDeviceConnection() {
    ConnectionInfo connection;
    connection.nLinkType = 0;
    SetText(connection.szPort, sizeof connection.szPort, LoadString(1800));
    SetText(connection.szBaudrate, sizeof connection.szBaudrate, QStringLiteral("115200"));
    connection.nIPAddr = 0;
    connection.nIPPort = 1470;
    connection.nFamily = 1;
    connection.bAsciiMode = 0;
    connection.nDeviceID = 0;
    return connection;
}

ConnectionInfo DefaultAddControllerConnection() {
    ConnectionInfo connection = DefaultAddDeviceConnection();
    // Only the port differs from the add-device defaults: string 1801 is a pattern whose %d
    // becomes 1.
    SetText(connection.szPort, sizeof connection.szPort,
            LoadString(1801).replace(QStringLiteral("%d"), QStringLiteral("1")));
    return connection;
}

bool TakeAddDeviceValue(const QByteArray& value, int& kind, ConnectionInfo& connection) {
    if (value.size() != kAddDeviceValueSize) {
        return false;
    }
    int32_t storedKind = 0;
    std::memcpy(&storedKind, value.constData(), sizeof storedKind);
    if (!ConnectionInfoFromBytes(value.mid(sizeof storedKind), connection)) {
        return false;
    }
    // The kind is assigned last, once the link has been accepted, so a refusal leaves both
    // arguments as they were and the caller's defaults stand.
    kind = storedKind;
    return true;
}

bool TakeAddControllerValue(const QByteArray& value, ConnectionInfo& connection) {
    if (value.size() != kAddControllerValueSize) {
        return false;
    }
    return ConnectionInfoFromBytes(value, connection);
}

CAppSettings::CAppSettings()
    : AddDeviceConnection(DefaultAddDeviceConnection()),
      AddControllerConnection(DefaultAddControllerConnection()) {
    // The date is read once, so both periods fall in the same month even when midnight passes in
    // between.
    const QDate today = CurrentDateTime().date();
    CurrentMonthPeriod(today, ReportStart, ReportEnd);
    CurrentMonthPeriod(today, LogStart, LogEnd);
}

void CAppSettings::LoadSettings() {
    CTemplateOptions& templates = TemplateOptions();
    // A loader keeps the member's value when nothing is stored, so without these resets a repeated
    // call would carry over values from the earlier load.
    SyncTime = 0;
    templates.bTemplateEncryption = 0;
    UseISOTemplate = 0;
    LockDevice = 0;
    UserBackupDir = GetProgramFilePath();
    UseAutoBackup = 0;
    AutoBackupOption = 0;
    AutoBackupDir = GetProgramFilePath();

    LoadSyncTime();
    LoadLockDevice();
    LoadBackupSettings();
    ReadMifareType();
    // The template options are read through replaceable functions; where none is installed, the
    // zero set above stays.
    if (templates.ReadTemplateEncryptionOption) {
        templates.ReadTemplateEncryptionOption();
    }
    if (templates.ReadISOTemplateOption) {
        templates.ReadISOTemplateOption();
    }

    std::unique_ptr<QSettings> profile = OpenSettingsFile();
    QString start;
    QString end;
    // The report period is taken as a pair: unless both dates are present and valid, both members
    // stay as they were. LoadLogPeriod instead takes each date by itself.
    if (SplitPeriod(GetProfileString(*profile, "ReportTime", QString()), start, end) && !start.isEmpty() &&
        !end.isEmpty()) {
        const QDate startDate = ParseProfileDate(start);
        const QDate endDate = ParseProfileDate(end);
        if (startDate.isValid() && endDate.isValid()) {
            ReportStart = AtMidnight(startDate);
            ReportEnd = AtMidnight(endDate);
        }
    }

    // The server program's address the connection dialog saved last: the terminals behind it are
    // reached with it from the start-up's walk on.
    ServerIP = GetProfileInt(*profile, "ServerIP", 0);
    ServerPort = GetProfileInt(*profile, "ServerPort", 0);

    // The defaults go in first because the Take functions leave their arguments alone when the
    // value is missing or has the wrong size, which is why their results can be ignored.
    AddDeviceKind = 1;
    AddDeviceConnection = DefaultAddDeviceConnection();
    TakeAddDeviceValue(GetProfileBinary(*profile, "AddDeviceTQ"), AddDeviceKind, AddDeviceConnection);
    AddControllerConnection = DefaultAddControllerConnection();
    TakeAddControllerValue(GetProfileBinary(*profile, "AddDeviceQC"), AddControllerConnection);
}

void CAppSettings::LoadSyncTime() {
    // The settings object is a temporary that lives to the end of this statement, long enough for
    // the read.
    SyncTime = GetProfileInt(*OpenSettingsFile(), "SyncTime", SyncTime);
}

void CAppSettings::LoadLockDevice() {
    LockDevice = GetProfileInt(*OpenSettingsFile(), "LockDevice", LockDevice);
}

void CAppSettings::LoadBackupSettings() {
    std::unique_ptr<QSettings> profile = OpenSettingsFile();
    UserBackupDir = GetProfileString(*profile, "UserBackupDir", UserBackupDir);
    UseAutoBackup = GetProfileInt(*profile, "UseAutoBackup", UseAutoBackup);
    AutoBackupOption = GetProfileInt(*profile, "AutoBackupOption", AutoBackupOption);
    AutoBackupDir = GetProfileString(*profile, "AutoBackupDir", AutoBackupDir);
}

void CAppSettings::SaveSyncTime() {
    WriteProfile("SyncTime", SyncTime);
}

void CAppSettings::SaveLockDevice() {
    WriteProfile("LockDevice", LockDevice);
}

void CAppSettings::SaveBackupSettings() {
    // One settings object and one sync write the four values together, where WriteProfile would
    // open the file four times.
    std::unique_ptr<QSettings> profile = OpenSettingsFile();
    profile->setValue(Key("UserBackupDir"), UserBackupDir);
    profile->setValue(Key("UseAutoBackup"), UseAutoBackup);
    profile->setValue(Key("AutoBackupOption"), AutoBackupOption);
    profile->setValue(Key("AutoBackupDir"), AutoBackupDir);
    profile->sync();
}

void CAppSettings::LoadLogPeriod() {
    QString start;
    QString end;
    if (!SplitPeriod(GetProfileString(*OpenSettingsFile(), "LogTime", QString()), start, end)) {
        return;
    }
    // Each date stands alone: ",2024-02-29" moves only LogEnd and keeps LogStart.
    const QDate startDate = start.isEmpty() ? QDate() : ParseProfileDate(start);
    const QDate endDate = end.isEmpty() ? QDate() : ParseProfileDate(end);
    if (startDate.isValid()) {
        LogStart = AtMidnight(startDate);
    }
    if (endDate.isValid()) {
        LogEnd = AtMidnight(endDate);
    }
}

void CAppSettings::SaveLogPeriod() {
    WriteProfile("LogTime", FormatProfilePeriod(LogStart, LogEnd));
}

void CAppSettings::SaveReportPeriod() {
    WriteProfile("ReportTime", FormatProfilePeriod(ReportStart, ReportEnd));
}

void CAppSettings::SaveReportPeriod(const QDateTime& start, const QDateTime& end) {
    // The members change before the write, so memory and profile hold the same period afterwards.
    ReportStart = start;
    ReportEnd = end;
    SaveReportPeriod();
}

void CAppSettings::SaveAddDeviceSettings() {
    // The kind goes to bytes 0 to 3 and the link to bytes 4 to 1067, the layout TakeAddDeviceValue
    // reads. Changing it on one side only would make stored values unusable.
    QByteArray value(kAddDeviceValueSize, 0);
    const int32_t kind = AddDeviceKind;
    std::memcpy(value.data(), &kind, sizeof kind);
    std::memcpy(value.data() + sizeof kind, &AddDeviceConnection, sizeof AddDeviceConnection);
    WriteProfile("AddDeviceTQ", value);
}

void CAppSettings::SaveAddControllerSettings() {
    WriteProfile("AddDeviceQC", QByteArray(reinterpret_cast<const char*>(&AddControllerConnection),
                                           sizeof AddControllerConnection));
}

int CAppSettings::SaveServerAddress() {
    std::unique_ptr<QSettings> profile = OpenSettingsFile();
    profile->setValue(Key("ServerIP"), ServerIP);
    profile->setValue(Key("ServerPort"), ServerPort);
    profile->sync();
    return 1;
}

int CAppSettings::ReadMifareType() {
    static const char kSql[] = "SELECT strOptionValue FROM tb_serveroption WHERE strOptionName='MifareType'";
    // A failed query is repeated at once, up to three attempts in all. Only after the third does
    // the message appear, and MifareType then keeps its value.
    for (int attempt = 0; attempt < 3; ++attempt) {
        RowBuffer* buffer = nullptr;
        int rows = 0;
        int bytes = 0;
        if (DbQuery(kServerOptionTable, kSql, int(sizeof kSql - 1), &buffer, &rows, &bytes) != kDbOk) {
            // The buffer is this method's to free, after a failure as well; it starts as null, so
            // freeing it does no harm when none was allocated.
            std::free(buffer);
            continue;
        }
        int value = 0;
        // Without a row the option reads as 0. The test for rows also guards the division below,
        // which gives the width of one row.
        if (buffer && rows > 0) {
            CRowReader row(buffer, bytes / rows);
            QString text;
            row.ReadString(text);
            value = OptionValue(text);
        }
        std::free(buffer);
        MifareType = value;
        return 1;
    }
    AfxMessageBox(4530);
    return 0;
}

int CAppSettings::SaveMifareType() {
    if (!StoreOption("MifareType", MifareType)) {
        AfxMessageBox(2204);
        return 0;
    }
    return 1;
}

bool CAppSettings::SwitchToExtendedAccessModel() {
    // The switch empties every user's classic groups: only a profile that manages the access rules
    // may make it, whatever asked for it.
    if (!theApp.HasManageAuthority(kManageAccess)) {
        return false;
    }
    // BEGIN IMMEDIATE takes SQLite's write lock up front, so a busy database refuses the switch
    // before anything has changed.
    if (Execute(kServerOptionTable, "BEGIN IMMEDIATE") != kDbOk) {
        return false;
    }
    const bool cleared =
        Execute(kUserInfoTable, "UPDATE tb_userinfo SET nAccessGroup1 = 0, nAccessGroup2 = 0, "
                                "nAccessGroup3 = 0, nAccessGroup4 = 0") == kDbOk;
    // Each step runs only when the one before it succeeded, so COMMIT is reached only with the
    // groups cleared and both options written.
    const bool stored =
        cleared && StoreOption("UseAccessGroupEx", 1) && StoreOption("UseAccessGroupExAsk", 1);
    if (!stored || Execute(kServerOptionTable, "COMMIT") != kDbOk) {
        // SQLite can leave a transaction open after a failed COMMIT, so that case is rolled back
        // too. The message appears only when the clearing had worked; a failed UPDATE just returns
        // false.
        Execute(kServerOptionTable, "ROLLBACK");
        if (cleared) {
            AfxMessageBox(2204);
        }
        return false;
    }
    // Memory follows only after the commit, so it never shows a model that the database refused.
    UseAccessGroupEx = 1;
    UseAccessGroupExAsk = 1;
    if (TemplateOptions().ClearClassicAccessGroups) {
        TemplateOptions().ClearClassicAccessGroups();
    }
    return true;
}

BackupResult CAppSettings::BackupDatabasesOnExit() {
    if (!theApp.HasManageAuthority(8192) || !UseAutoBackup) {
        return {};
    }
    const QDate today = CurrentDateTime().date();
    // Any option other than 1 counts as daily: on 5 March 2024 the name is "202403" for option 1
    // and "20240305" otherwise.
    const QString date = AutoBackupOption == 1
                             ? QString::asprintf("%04d%02d", today.year(), today.month())
                             : QString::asprintf("%04d%02d%02d", today.year(), today.month(), today.day());
    // The period's one automatic folder goes inside the folder (stored with or without a trailing
    // separator): a later exit of the day or month replaces it once its copy is whole, and a manual
    // set of that name is passed over.
    BackupResult result = BackupDatabasesToPeriodFolder(AutoBackupDir, date);
    const QString& folder = result.targetFolder;
    if (!result.ok) {
        // The message names the file that failed when there is one, otherwise the target folder.
        // The two-argument arg fills both places in one pass, so a "%1" inside the path is not
        // replaced again.
        const QString path = result.failedFile.isEmpty() ? folder : QDir(folder).filePath(result.failedFile);
        AfxMessageBox(LoadString(2183).arg(path, BackupFailureText(result)), MB_OK | MB_ICONERROR);
    }
    return result;
}
