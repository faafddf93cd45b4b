// The profile settings and options of the application object: the values kept in the profile
// (section "Portavia" of the settings file), the options of tb_serveroption that the options
// dialog edits, the report and log periods, the add-device memory and the automatic backup.
#pragma once

#include "core/app/DatabaseBackup.h"
#include "core/app/ConnectionInfo.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

class QSettings;

class CAppSettings {
  public:
    CAppSettings();

    // The access model (tb_serveroption): 1 selects the extended model; the "ask" flag.
    int UseAccessGroupEx = 0;
    int UseAccessGroupExAsk = 0;

    // Profile values (see LoadSettings for their defaults).
    int SyncTime = 0;         // set a device's clock when it connects on selection
    int LockDevice = 0;       // lock every device when the program closes
    int UseAutoBackup = 0;    // copy the databases when the program closes
    int AutoBackupOption = 0; // 0 one backup folder per day, 1 one per month
    QString AutoBackupDir;    // parent of the automatic backups (the data folder)
    QString UserBackupDir;    // default folder of manual backups (the data folder)

    // The server program last connected: IPv4 address (host order) and port. Written, never read.
    int ServerIP = 0;
    int ServerPort = 0;

    // tb_serveroption options: the desktop card reader's format (0 Quillet Smart, 1 Mifare) and
    // the ISO template format.
    int MifareType = 0;
    int UseISOTemplate = 0;

    // The add-device memory: the device kind of the add-device dialog (0 module reader, 1 Talonis,
    // 2 Quillet Plus), its link and the find-controller dialog's link; the drive chosen last (for
    // this run only).
    int AddDeviceKind = 1;
    ConnectionInfo AddDeviceConnection;
    ConnectionInfo AddControllerConnection;
    QString AddDeviceMountPoint;

    // The report and log periods: dates at 00:00, the current month until stored ones are read.
    QDateTime ReportStart;
    QDateTime ReportEnd;
    QDateTime LogStart;
    QDateTime LogEnd;

    // Reads every value above after the login (main window start-up).
    void LoadSettings();

    // Single values, read with the current member as default, and written.
    void LoadSyncTime();
    void LoadLockDevice();
    void LoadBackupSettings();
    void SaveSyncTime();
    void SaveLockDevice();
    void SaveBackupSettings();

    // The periods: LogTime is read on demand; each is written as "start,end".
    void LoadLogPeriod();
    void SaveLogPeriod();
    void SaveReportPeriod();
    void SaveReportPeriod(const QDateTime& start, const QDateTime& end);

    // The add-device memory (AddDeviceTQ: kind and link; AddDeviceQC: link).
    void SaveAddDeviceSettings();
    void SaveAddControllerSettings();

    // Writes ServerIP and ServerPort; 1.
    int SaveServerAddress();

    // MifareType in tb_serveroption: 1, or 0 when it could not be read (4530) or stored (2204).
    int ReadMifareType();
    int SaveMifareType();

    // Switches to the extended access model in one transaction: the classic groups of tb_userinfo
    // cleared and both options stored as 1. On success both members become 1 and the users'
    // groups in memory are cleared; on failure nothing changed (a failed store shows 2204). Without
    // the logged-in administrator's access-manage right (16) nothing changes and the result is false.
    bool SwitchToExtendedAccessModel();

    // The automatic backup when the program closes: with manage right 8192 and UseAutoBackup, the
    // databases go to the period's one automatic folder inside AutoBackupDir, named by the date
    // ("yyyyMMdd", or "yyyyMM" for option 1), replaced by each later exit of the period once the new
    // copy is whole (BackupDatabasesToPeriodFolder); a manual set of that name is never touched.
    // A failure leaves the earlier folder whole, is shown (2183) and returned.
    BackupResult BackupDatabasesOnExit();
};

// The first and last day of the month of a date, at 00:00.
void CurrentMonthPeriod(const QDate& today, QDateTime& start, QDateTime& end);

// A profile date: ISO ("2024-02-29") or the locale's short or long date form; invalid when it
// is neither.
QDate ParseProfileDate(const QString& text);
// The profile form of a period: "yyyy-MM-dd,yyyy-MM-dd".
QString FormatProfilePeriod(const QDateTime& start, const QDateTime& end);

// The default add-device memory: link type 0, port 1800 "모든 포트" (AddDeviceTQ) or "COM1"
// (AddDeviceQC), baud "115200", TCP port 1470, family 1.
ConnectionInfo DefaultAddDeviceConnection();
ConnectionInfo DefaultAddControllerConnection();

// Takes a stored AddDeviceTQ (1068 bytes) or AddDeviceQC (1064 bytes) value: false, and nothing
// changed, for any other size. The port and baud texts are cut inside their fields.
bool TakeAddDeviceValue(const QByteArray& value, int& kind, ConnectionInfo& connection);
bool TakeAddControllerValue(const QByteArray& value, ConnectionInfo& connection);
