// Downloading the devices' logs into tb_reportslist: the device loop, the three readers in both
// modes, and the schedule.
#include "logs/loglist/LogList.h"

#include "core/DeviceRecord.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "core/db/DbTransaction.h"
#include "frame/TimerSource.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <optional>
#include <set>
#include <type_traits>

namespace {

constexpr int kTerminalEntries = 100; // rows per insert, terminal protocol
constexpr int kModuleChunkLimit = 256;
constexpr int kSlowChunkLimit = 16;
constexpr int kKnownRecordsStop = 8;
// How often the window is served while a block of logs is stored.
constexpr qint64 kStoreSliceMs = 20;
constexpr int kIntervals[4] = {0, 900000, 1800000, 3600000};

QString DeviceText(int id, uint32_t deviceId) {
    return QString::asprintf(LoadString(id).toUtf8().constData(), deviceId);
}

// Status texts of a download's end.
constexpr int kIdsStoredLogs = 62190;    // "새 로그 %d건을 저장했습니다"
constexpr int kIdsConnectFailed = 62191; // "장치[ID:%u]에 연결하지 못했습니다"
constexpr int kIdsStoreFailed = 2188;    // "자료를 갱신하는데 실패하였습니다"

// Where an unfinished download of a module reader stopped, per device: the key of the oldest record
// it had stored. Older records may be missing; the next download reads on past the stored ones until
// it is below this record. A table of its own, so the log table keeps its columns.
const char kGapTable[] = "CREATE TABLE IF NOT EXISTS tb_loggap (nDeviceID INTEGER PRIMARY KEY, "
                         "strUniqueKey CHAR(38) NOT NULL)";

// The database file the table was last made in: made once for each file a process opens (a file
// put in its place is noticed when the table cannot be read).
QString g_gapTableFile;

bool EnsureGapTable() {
    const QString file = g_MainDatabase.FilePath();
    if (!file.isEmpty() && file == g_gapTableFile) {
        return true;
    }
    if (DbExecute(TABLE_REPORTSLIST, kGapTable, int(sizeof kGapTable - 1)) != 0) {
        return false;
    }
    g_gapTableFile = file;
    return true;
}

} // namespace

bool LoadLogGapMark(uint32_t deviceId, QString* mark) {
    mark->clear();
    if (!EnsureGapTable()) {
        return false;
    }
    static const char kSql[] = "SELECT strUniqueKey FROM tb_loggap WHERE nDeviceID=?";
    RowBuffer* rows = nullptr;
    int count = 0;
    int bytes = 0;
    if (DbQuery(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), &rows, &count, &bytes, {deviceId}) != 0) {
        g_gapTableFile.clear();
        if (!EnsureGapTable() ||
            DbQuery(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), &rows, &count, &bytes, {deviceId}) != 0) {
            return false;
        }
    }
    if (count > 0) {
        CRowReader reader(rows, bytes / count);
        reader.ReadString(*mark);
    }
    free(rows);
    return true;
}

namespace {

void StoreGapMark(uint32_t deviceId, const QString& mark) {
    if (mark.isEmpty()) {
        static const char kSql[] = "DELETE FROM tb_loggap WHERE nDeviceID=?";
        DbExecute(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), {deviceId});
        return;
    }
    static const char kSql[] = "INSERT OR REPLACE INTO tb_loggap (nDeviceID, strUniqueKey) VALUES (?, ?)";
    if (EnsureGapTable()) {
        DbExecute(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), {deviceId, mark});
    }
}

// What a device call of a download step came to: its code, and whether the link was still up
// afterwards (the failure texts differ).
struct DeviceReply {
    int rc = 0;
    bool connected = false;
};

// A terminal read that failed in the middle (the link failed) or on a broken packet.
bool LinkLost(int rc) {
    return rc <= TQ_ERR_SEND && rc >= TQ_ERR_RECEIVE_TIMEOUT;
}

bool BadPacket(int rc) {
    return rc == TQ_ERR_BAD_PACKET || rc == TQ_ERR_CHECKSUM;
}

// Lets the window paint and its timers run in the middle of a long store. What the user does
// meanwhile waits for the download's next step, which takes it.
void ServeWindowWhileStoring() {
    if (OnWindowThread()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

// The device time of "now" on the wall clock.
int64_t NowDeviceTime() {
    const QDateTime now = CurrentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    return DeviceTimeOfFields(d.year() - 2000, d.month(), d.day(), t.hour(), t.minute(), t.second());
}

// The device the user selected while a download step ran, 0 when none: its selection connected it
// then, and it is the one left current once the download has ended.
uint32_t g_selectedDuringDownload = 0;

// A device step of a download. The download is long and its devices may be slow or silent: its steps
// run as a selection's connect does, the window taking input meanwhile. A command the user chooses
// meanwhile runs once the download has ended; a device the user selects meanwhile is connected as
// the step ends, and noted. `device`: the device the step leaves current.
void RunTakingInput(const std::function<void()>& step, uint32_t device) {
    RunConnectStep(step);
    if (!OnWindowThread()) {
        return; // the step ran in place: nothing was taken meanwhile
    }
    const CStepDevice noDevice(0); // read as it stands, not addressed again
    uint32_t current = 0;
    RunDeviceStep([&] { current = theApp.m_Connection->nDeviceID; });
    if (current != 0 && current != device) {
        g_selectedDuringDownload = current;
    }
}

template <class Step> auto RunDownloadStep(Step&& step) -> decltype(step()) {
    if constexpr (std::is_void_v<decltype(step())>) {
        RunTakingInput(step, CStepDevice::Current());
    } else {
        std::optional<decltype(step())> result;
        RunTakingInput([&] { result.emplace(step()); }, CStepDevice::Current());
        return std::move(*result);
    }
}

constexpr int kIdsConnecting = 72000; // "장치[ID:%u]에 연결하는 중입니다..."
constexpr int kIdsReading = 2125;     // "장치[ID:%u]에서 로그 정보를 읽는 중"

} // namespace

bool IsValidLogRecord(const MQLogRecord& r) {
    return r.month <= 12 && r.day <= 31 && r.hour <= 24 && r.minute <= 59 && r.second <= 59;
}

bool IsValidLogTime(const TQLogRecord& r) {
    return r.time > 0 && r.event != 0;
}

QString LogKeyOfTime(int64_t deviceTime, uint32_t deviceId, int event, uint32_t userId) {
    const CivilTime c = SecondsToCivil(deviceTime);
    char key[64];
    std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", PackLogDate(c.year - 2000, c.month, c.day),
                  PackLogTime(c.hour, c.minute, c.second), deviceId, event, userId);
    return QString::fromLatin1(key);
}

CLogListLogic::CLogListLogic(ILogListHost& host, ITimerSource& timers) : m_host(host), m_timers(timers) {
    m_timers.SetCallback([this](int id) { OnTimer(id); });
}

CLogListLogic::~CLogListLogic() {
    m_timers.SetCallback(nullptr);
    ClearLogLists();
}

// --- Schedule ---

namespace {
constexpr int kTickRetryMs = 1000;
} // namespace

void CLogListLogic::ArmTimer() {
    m_timers.SetTimer(kScheduleTimerId, m_nScheduleInterval);
}

void CLogListLogic::CancelScheduledDownload() {
    if (!m_bScheduled) {
        return;
    }
    m_bScheduled = 0;
    m_nSchedulePeriod = 0;
    m_nScheduleInterval = 0;
    m_timers.KillTimer(kScheduleTimerId);
    m_host.ShowScheduleState(0);
}

void CLogListLogic::OnTimer(int timerId) {
    if (timerId != kScheduleTimerId) {
        return;
    }
    if (!m_bScheduled) {
        m_timers.KillTimer(kScheduleTimerId);
        return;
    }
    if (CommandInProgress()) {
        // Another command is under way (a device step of it, or its question or dialog, serves the
        // window's events): the tick is tried again in a second rather than move the device that
        // command works on between two of its steps.
        m_timers.SetTimer(kScheduleTimerId, kTickRetryMs);
        return;
    }
    if (!m_bDownloading) {
        // Nobody waits at the window for a scheduled run: it asks nothing and shows no box. It is a
        // command as the user's are: what the user chooses while it runs waits for its end.
        const CCommandInProgress command;
        m_bUnattended = 1;
        const int done = DownloadNewLogs();
        m_bUnattended = 0;
        if (done == 0) {
            // A database failure ended the scheduled download: the schedule stops.
            ShowStatusMessageById(2568, 2000);
            CancelScheduledDownload();
            return;
        }
    }
    if (m_bScheduled) {
        ArmTimer();
        m_host.ShowScheduleState(m_bScheduled);
    }
}

int CLogListLogic::DownloadNewLogs() {
    m_bDatabaseFailed = 0;
    BeginAccount();
    // The window's current device is remembered and connected again in steps of their own (or the
    // device the user selected meanwhile): the current-device fields belong to whoever holds the
    // device session.
    g_selectedDuringDownload = 0;
    SaveDeviceInStep();
    const int got = GetNewLogs();
    RestoreDeviceAfterDownload();
    if (got) {
        ShowStatusMessageById(2543, 0);
        PauseServingWindow(200);
        QueryLogs(1);
        HidePopups();
    }
    if (got || !m_failures.empty()) {
        EndAccount();
    }
    return m_bDatabaseFailed ? 0 : 1;
}

int CLogListLogic::DownloadAllLogs() {
    if (m_bScheduled) {
        if (AfxMessageBox(2567, MB_YESNO | MB_ICONQUESTION) != IDYES) {
            return 1;
        }
        CancelScheduledDownload();
    }
    m_bDatabaseFailed = 0;
    BeginAccount();
    // The window's current device is remembered and connected again in steps of their own (or the
    // device the user selected meanwhile): the current-device fields belong to whoever holds the
    // device session.
    g_selectedDuringDownload = 0;
    SaveDeviceInStep();
    const int got = GetAllLogs();
    RestoreDeviceAfterDownload();
    if (got) {
        ShowStatusMessageById(2543, 0);
        PauseServingWindow(200);
        QueryLogs(1);
        HidePopups();
    }
    if (got || !m_failures.empty()) {
        EndAccount();
    }
    return m_bDatabaseFailed ? 0 : 1;
}

void CLogListLogic::BeginAccount() {
    m_failures.clear();
    m_nStoredCount = 0;
    int32_t counter = 0;
    static const char kSql[] = "SELECT MAX(nIndex) FROM tb_reportslist";
    m_nCounterBefore = DbQueryFirstInt(TABLE_REPORTSLIST, kSql, {}, &counter) > 0 ? counter : 0;
}

void CLogListLogic::EndAccount() {
    // Rows with a counter above the one before the download are the rows it stored (the table's
    // counter only grows).
    int32_t stored = 0;
    static const char kSql[] = "SELECT COUNT(*) FROM tb_reportslist WHERE nIndex > ?";
    if (DbQueryFirstInt(TABLE_REPORTSLIST, kSql, {int32_t(m_nCounterBefore)}, &stored) > 0) {
        m_nStoredCount = stored;
    }
    m_host.ShowDownloadResult(LastResultText(), LastResultParts(), m_bUnattended != 0);
}

void CLogListLogic::AddFailure(uint32_t deviceId, const QString& text) {
    // A device's first failure is the one that ended its download.
    const QString prefix = QStringLiteral("[ID:%1]").arg(deviceId);
    for (const QString& line : m_failures) {
        if (line.contains(prefix)) {
            return;
        }
    }
    m_failures.push_back(text);
}

QStringList CLogListLogic::LastResultParts() const {
    QStringList parts{QString::asprintf(LoadString(kIdsStoredLogs).toUtf8().constData(), m_nStoredCount)};
    for (const QString& line : m_failures) {
        parts << line;
    }
    return parts;
}

QString CLogListLogic::LastResultText() const {
    return LastResultParts().join(QStringLiteral("; "));
}

int CLogListLogic::GetNewLogs() {
    if (!m_bScheduled) {
        const bool periodRow = m_host.IsLogViewCurrent();
        int period = m_nSchedulePeriod;
        if (m_host.SelectDevices(periodRow, period) != 1) {
            return 0;
        }
        if (periodRow) {
            m_nSchedulePeriod = std::clamp(period, 0, 3);
            m_nScheduleInterval = kIntervals[m_nSchedulePeriod];
            m_bScheduled = m_nSchedulePeriod != 0 ? 1 : 0;
            if (m_bScheduled) {
                ArmTimer();
            }
        }
    }
    m_host.ShowScheduleState(m_bScheduled);
    return DeviceLoop(Mode::New);
}

int CLogListLogic::GetAllLogs() {
    int period = 0;
    if (m_host.SelectDevices(false, period) != 1) {
        return 0;
    }
    DeviceLoop(Mode::All);
    return 1;
}

int CLogListLogic::DeviceLoop(Mode mode) {
    m_bDownloading = 1;
    m_bProgressShown = 0;
    std::vector<uint32_t> chosen;
    g_DeviceMap.ForEach([&](int, CDeviceRecord& record) {
        if (record.bSelected && record.nProtocol != kFamilyQLACon) {
            chosen.push_back(record.nDeviceID);
        }
    });
    const bool keepSelection = mode == Mode::New && m_bScheduled;
    m_nDeviceTotal = static_cast<int>(chosen.size());
    m_nDeviceIndex = 0;
    for (uint32_t deviceId : chosen) {
        ++m_nDeviceIndex;
        CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
        if (!record) {
            continue;
        }
        // The pop-up names the device waited for while it is connected (a silent one takes seconds).
        ShowProgress(DeviceLine(kIdsConnecting, deviceId), 0);
        const int connected = ConnectForDownload(record);
        // The record again: what the user did meanwhile may have filled the registry anew.
        record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
        if (!record) {
            continue;
        }
        // Every step of this device addresses it again first: a worker may use its link in between.
        const CStepDevice stepDevice(deviceId);
        int result = 1;
        if (connected == kConnectOk) {
            const int family = record->nProtocol;
            if (family == kFamilyTalonis) {
                result = mode == Mode::New ? DownloadTalonisLogs(deviceId, 0, 0)
                                           : DownloadTalonisLogsAll(deviceId);
                RunDownloadStep([] { theApp.EnableDevice(1, 30); });
            } else if (family == kFamilyQL2Reader) {
                result = mode == Mode::New ? DownloadQuilletPlusLogs(deviceId, 0, 0)
                                           : DownloadQuilletPlusLogsAll(deviceId);
            } else {
                result = mode == Mode::New ? DownloadQuilletLogs(deviceId) : DownloadQuilletLogsAll(deviceId);
            }
        } else if (connected == kConnectReaderBusy) {
            HidePopups();
            AddFailure(deviceId,
                       DeviceText(kIdsConnectFailed, deviceId) + QStringLiteral(": ") + LoadString(60189));
            if (!m_bUnattended) {
                AfxMessageBox(60189, MB_OK | MB_ICONERROR);
            }
            m_bDownloading = 0;
            return 0;
        } else {
            // Passed over without a box; the end of the download names it.
            const bool module = record->nProtocol == kFamilyModuleReader;
            const QString reason = LoadString(module ? GetMQErrorStringId(connected, false)
                                                     : GetTQErrorStringId(connected, false));
            AddFailure(deviceId, DeviceText(kIdsConnectFailed, deviceId) +
                                     (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
        if (!keepSelection) {
            record->bSelected = 0;
        }
        if (result == 0) {
            m_bDownloading = 0;
            return 1;
        }
    }
    HidePopups();
    m_bDownloading = 0;
    return 1;
}

int CLogListLogic::AskAboutReadFailure(const QString& text) {
    // A scheduled run asks nothing: it goes on as Ignore does, the failure named at its end.
    return m_bUnattended ? IDIGNORE : AfxMessageBox(text, MB_ABORTRETRYIGNORE | MB_ICONERROR);
}

QString CLogListLogic::DeviceLine(int id, uint32_t deviceId) const {
    QString line = DeviceText(id, deviceId);
    if (m_nDeviceTotal > 0) {
        line += QStringLiteral(" (%1/%2)").arg(m_nDeviceIndex).arg(m_nDeviceTotal);
    }
    return line;
}

int CLogListLogic::ConnectForDownload(CDeviceRecord* record) {
    const uint32_t deviceId = record->nDeviceID;
    // The step connects the device itself: it addresses no device of the loop first.
    const CStepDevice noDevice(0);
    bool checksOwed = false;
    int connected = kConnectFailed;
    RunTakingInput(
        [&] {
            CQuietConnect quiet; // the step asks nothing; the checks follow below, in a session
            connected = theApp.ConnectDevice(record);
            checksOwed = quiet.ChecksOwed();
        },
        deviceId);
    record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (checksOwed && connected == kConnectOk && record != nullptr) {
        // It answered; its template format or encryption differs: connected again where the
        // questions may be asked.
        CDeviceSession session;
        connected = theApp.ConnectDevice(record);
    }
    return connected;
}

void CLogListLogic::RestoreDeviceAfterDownload() {
    const uint32_t selectedId = g_selectedDuringDownload;
    g_selectedDuringDownload = 0;
    CDeviceRecord* selected = selectedId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(selectedId));
    // One step that takes input as the download's do (the device put back may be a silent one): a
    // device the user selects while it runs is connected after it, and stays current.
    const CStepDevice noDevice(0);
    RunConnectStep([selected] {
        theApp.RestoreSavedDevice();
        if (selected != nullptr) {
            CQuietConnect quiet;
            theApp.ConnectDevice(selected);
        }
    });
}

void CLogListLogic::DatabaseFailure(uint32_t deviceId, const QString& cause) {
    ShowStatusMessageById(kIdsStoreFailed, 2000);
    m_bDatabaseFailed = 1;
    const QString why = cause.isEmpty() ? g_MainDatabase.LastError() : cause;
    AddFailure(deviceId, QStringLiteral("[ID:%1] ").arg(deviceId) + LoadString(kIdsStoreFailed) +
                             (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}

// --- Terminal protocol ---

bool CLogListLogic::StartingPoint(uint32_t deviceId, int32_t* start) {
    const QDate today = CurrentDateTime().date();
    const int32_t limit = PackLogDate(today.year() - 2000, today.month(), today.day() + 1);
    RowBuffer* rows = nullptr;
    int count = 0;
    int bytes = 0;
    static const char kSql[] = "SELECT m_Date, m_Time FROM tb_reportslist WHERE nDeviceID=? AND m_Date < ? "
                               "ORDER BY m_Date DESC, m_Time DESC LIMIT 1";
    if (DbQuery(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), &rows, &count, &bytes, {deviceId, limit}) !=
        0) {
        return false;
    }
    int64_t value = 0;
    if (count > 0) {
        CRowReader reader(rows, bytes / count);
        int32_t date = 0;
        int32_t time = 0;
        reader.ReadInt(date);
        reader.ReadInt(time);
        value = DeviceTimeOfFields((date >> 16) & 0xFF, (date >> 8) & 0xFF, date & 0xFF, (time >> 16) & 0xFF,
                                   (time >> 8) & 0xFF, time & 0xFF);
    }
    free(rows);
    *start = value < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(value, INT32_MAX));
    return true;
}

int CLogListLogic::DownloadTalonisLogs(uint32_t deviceId, int32_t startTime, int continuation) {
    return DownloadTerminalProtocol(deviceId, startTime, continuation, false, Mode::New);
}

int CLogListLogic::DownloadQuilletPlusLogs(uint32_t deviceId, int32_t startTime, int continuation) {
    return DownloadTerminalProtocol(deviceId, startTime, continuation, true, Mode::New);
}

int CLogListLogic::DownloadTalonisLogsAll(uint32_t deviceId) {
    return DownloadTerminalProtocol(deviceId, 0, 0, false, Mode::All);
}

int CLogListLogic::DownloadQuilletPlusLogsAll(uint32_t deviceId) {
    return DownloadTerminalProtocol(deviceId, 0, 0, true, Mode::All);
}

int CLogListLogic::DownloadTerminalProtocol(uint32_t deviceId, int32_t startTime, int continuation, bool plus,
                                            Mode mode) {
    const int threshold = plus ? 8191 : 32767;
    const uint32_t source = plus ? kSourceQuilletPlus : kSourceTalonis;
    const int family = plus ? kFamilyQL2Reader : kFamilyTalonis;
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    const CStepDevice stepDevice(deviceId);
    for (;;) {
        const bool current = RunDownloadStep([family] {
            const CDeviceRecord* now = theApp.CurrentDeviceRecord();
            return now != nullptr && now->nProtocol == family;
        });
        if (!current) {
            return 0;
        }
        if (mode == Mode::New && (startTime == 0 || startTime > NowDeviceTime() + 86400)) {
            if (!StartingPoint(deviceId, &startTime)) {
                m_bDatabaseFailed = 1;
                AddFailure(deviceId, QStringLiteral("[ID:%1] ").arg(deviceId) + LoadString(kIdsStoreFailed));
                return 0;
            }
        }
        const DeviceReply counted = RunDownloadStep([] {
            uint32_t count = 0;
            const int rc = TQ_GetLogCount(theApp.m_hSdk, &count);
            return DeviceReply{rc, theApp.m_bConnected != 0};
        });
        if (counted.rc != 0) {
            AddFailure(deviceId, DeviceText(2123, deviceId) + QStringLiteral(": ") +
                                     LoadString(GetTQErrorStringId(counted.rc, counted.connected)));
            return 0;
        }
        // Room for a whole block, whatever the count said: the count may grow before the read.
        m_buffer.resize(kLogBlockRecords);
        m_host.SetBusyCursor(true);
        // A block read waits for the device (a slow one takes a minute over a whole block): the
        // pop-up names the device, whichever the mode and block.
        ShowProgress(DeviceLine(kIdsReading, deviceId), 0);
        int n = 0;
        // Before a retry: whether the link is to be closed first, then it is opened afresh.
        bool retrying = false;
        bool dropBeforeRetry = false;
        for (;;) {
            const uint32_t from = mode == Mode::All ? 0u : static_cast<uint32_t>(startTime);
            const bool next = continuation && mode == Mode::New;
            // The read of one block, the terminal disabled meanwhile. A link that failed in the
            // middle of a read, or delivered a broken packet, is closed: the rest of a broken answer
            // may still be on its way and would be read as the next one.
            const DeviceReply read = RunDownloadStep([&, from, next, retrying, dropBeforeRetry] {
                if (retrying) {
                    if (dropBeforeRetry) {
                        theApp.DropDeviceLink(record);
                    }
                    theApp.ConnectDevice(record);
                }
                int rc = 0;
                if (!plus) {
                    rc = theApp.EnableDevice(0, 30);
                }
                if (rc == 0) {
                    n = 0;
                    rc = next ? TQ_ReadNextLog(theApp.m_hSdk, from, 0, &n, m_buffer.data())
                              : TQ_ReadLog(theApp.m_hSdk, from, 0, &n, m_buffer.data());
                }
                if (rc == 0) {
                    if (!plus) {
                        theApp.EnableDevice(1, 30);
                    }
                    return DeviceReply{0, true};
                }
                const DeviceReply failed{rc, theApp.m_bConnected != 0};
                if (LinkLost(rc) || BadPacket(rc)) {
                    theApp.DropDeviceLink(record);
                }
                return failed;
            });
            if (read.rc == 0) {
                break;
            }
            const QString reason = LoadString(GetTQErrorStringId(read.rc, read.connected));
            const QString text = DeviceText(2124, deviceId) + QStringLiteral("\r\n") + reason;
            const int answer = AskAboutReadFailure(text);
            if (answer == IDRETRY) {
                // Whatever failed, Retry asks on a fresh link. The terminal moved on past the block
                // that failed: the retry asks again from the same start, so no block is passed over.
                retrying = true;
                dropBeforeRetry = !LinkLost(read.rc) && !BadPacket(read.rc);
                continuation = 0;
                continue;
            }
            AddFailure(deviceId, DeviceText(2124, deviceId) + QStringLiteral(": ") + reason);
            RunDownloadStep([&] {
                if (BadPacket(read.rc)) {
                    // The device answers: a fresh link lets the terminal be enabled again.
                    theApp.ConnectDevice(record);
                }
                if (!plus) {
                    theApp.EnableDevice(1, 30);
                }
            });
            m_buffer.clear();
            m_buffer.shrink_to_fit();
            HidePopups();
            m_host.SetBusyCursor(false);
            return 0;
        }
        n = std::clamp(n, 0, kLogBlockRecords);

        // Store the block in batches, committed together. A whole block held the window for about a
        // third of a second: the window is served between two batches every kStoreSliceMs or so.
        // Input waits meanwhile, and nothing the program runs on a timer or a posted event writes
        // to the database, so the block's transaction holds only its own rows.
        CDbTransaction block;
        if (!block.IsOpen()) {
            // Another connection holds the database beyond the busy wait: the block is not stored at
            // all, so the next download starts where the stored logs end.
            DatabaseFailure(deviceId, block.Error());
            m_buffer.clear();
            m_host.SetBusyCursor(false);
            return 0;
        }
        QElapsedTimer sliceClock;
        sliceClock.start();
        LogEntry entries[kTerminalEntries];
        int pending = 0;
        int32_t greatest = 0;
        int lastPercent = -1;
        bool failed = false;
        auto flush = [&]() {
            if (pending > 0 && DbInsertReportRow(TABLE_REPORTSLIST, entries, pending, deviceId) != 0) {
                failed = true;
            }
            pending = 0;
        };
        for (int r = 0; r < n && !failed; ++r) {
            const TQLogRecord& rec = m_buffer[size_t(r)];
            if (mode == Mode::All && !IsValidLogTime(rec)) {
                continue;
            }
            greatest = std::max(greatest, rec.time);
            // Both modes show the storing progress; all logs only for the records they keep.
            const int percent = int(int64_t(r) * 100 / n);
            if (percent != lastPercent) {
                ShowProgressById(2575, percent);
                lastPercent = percent;
            }
            if (rec.deviceId == 0) {
                LogEntry& e = entries[pending++];
                e.nEvent = rec.event;
                e.nTNAEvent = rec.tnaEvent;
                e.nTime = rec.time;
                e.nUserID = rec.userId;
                e.nSource = source;
                e.nDeviceID = deviceId;
            }
            if (pending == kTerminalEntries || r == n - 1) {
                flush();
                if (!failed && r < n - 1 && sliceClock.elapsed() >= kStoreSliceMs) {
                    ServeWindowWhileStoring();
                    sliceClock.restart();
                }
            }
        }
        if (!failed) {
            flush(); // entries left when the last record was skipped
        }
        if (failed || !block.Commit()) {
            block.Rollback();
            DatabaseFailure(deviceId, block.Error());
            m_buffer.clear();
            m_host.SetBusyCursor(false);
            return 0;
        }
        // No 100 %: it would take the pop-up away while the next block or device is waited for.
        m_host.SetBusyCursor(false);
        ServeWindowWhileStoring(); // the commit took its time too
        if (n < threshold) {
            m_buffer.clear();
            return 1;
        }
        // Continuation: the next block of the same request.
        if (mode == Mode::All) {
            const int32_t last = n > 0 ? m_buffer[size_t(n - 1)].time : 0;
            startTime = last < 0 ? 0 : last;
            mode = Mode::New;
        } else {
            startTime = greatest;
        }
        continuation = 1;
    }
}

// --- Module protocol ---

int CLogListLogic::DownloadQuilletLogs(uint32_t deviceId) {
    return DownloadModuleReader(deviceId, Mode::New);
}

int CLogListLogic::DownloadQuilletLogsAll(uint32_t deviceId) {
    return DownloadModuleReader(deviceId, Mode::All);
}

int CLogListLogic::DownloadModuleReader(uint32_t deviceId, Mode mode) {
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    const CStepDevice stepDevice(deviceId);
    int total = 0;
    bool slowLink = false;
    for (bool retrying = false;; retrying = true) {
        const DeviceReply counted = RunDownloadStep([&, retrying] {
            if (retrying) {
                theApp.ConnectDevice(record); // a fresh link
            } else {
                slowLink = theApp.m_bSlowLink != 0;
            }
            int second = 0;
            const int rc = MQ_GetNumOfLog(&total, &second);
            return DeviceReply{rc, theApp.m_bConnected != 0};
        });
        if (counted.rc == 0) {
            break;
        }
        const QString reason = LoadString(GetMQErrorStringId(counted.rc, counted.connected));
        const QString text = DeviceText(2123, deviceId) + QStringLiteral("\r\n") + reason;
        const int answer = AskAboutReadFailure(text);
        if (answer != IDRETRY) {
            AddFailure(deviceId, DeviceText(2123, deviceId) + QStringLiteral(": ") + reason);
        }
        if (answer == IDABORT) {
            HidePopups();
            return 0;
        }
        if (answer == IDIGNORE) {
            return 1;
        }
    }
    const int chunkLimit = slowLink ? kSlowChunkLimit : kModuleChunkLimit;
    // An earlier download that did not finish may have left older records unread below the newest
    // ones it stored: until the read is below that mark, stored records do not end it.
    QString gapMark;
    if (!LoadLogGapMark(deviceId, &gapMark)) {
        DatabaseFailure(deviceId);
        return 0;
    }
    bool belowMark = gapMark.isEmpty();
    // The key of the oldest record of the chunks stored by this download (empty before the first).
    QString oldestDone;
    // An unfinished download leaves its mark: the lower of the old one and where this one stopped.
    auto leaveMark = [&]() {
        if (oldestDone.isEmpty()) {
            return;
        }
        StoreGapMark(deviceId, gapMark.isEmpty() ? oldestDone : std::min(gapMark, oldestDone));
    };
    int n = 16;
    int end = std::max(total, 0);
    std::vector<MQLogRecord> buffer(static_cast<size_t>(chunkLimit));
    m_host.SetBusyCursor(true);
    ShowProgress(DeviceLine(kIdsReading, deviceId), 0);
    bool firstRecord = true;
    int lastPercent = -1;
    while (end > 0) {
        int start = end - n;
        if (start < 0) {
            start = 0;
            n = end;
        }
        int read = 0;
        for (bool retrying = false;; retrying = true) {
            const DeviceReply reply = RunDownloadStep([&, retrying] {
                if (retrying) {
                    // Retry asks for the same chunk on a fresh link: a link that dropped stays
                    // closed, and the rest of a broken reply is not read as the next one.
                    theApp.ConnectDevice(record);
                }
                read = 0;
                const int rc = MQ_ReadLog(start, n, buffer.data(), &read);
                return DeviceReply{rc, theApp.m_bConnected != 0};
            });
            if (reply.rc == 0) {
                break;
            }
            const QString reason = LoadString(GetMQErrorStringId(reply.rc, reply.connected));
            const QString text = DeviceText(2124, deviceId) + QStringLiteral("\r\n") + reason;
            const int answer = AskAboutReadFailure(text);
            if (answer != IDRETRY) {
                AddFailure(deviceId, DeviceText(2124, deviceId) + QStringLiteral(": ") + reason);
                leaveMark();
            }
            if (answer == IDABORT) {
                HidePopups();
                m_host.SetBusyCursor(false);
                return 0;
            }
            if (answer == IDIGNORE) {
                m_host.SetBusyCursor(false);
                return 1;
            }
        }
        read = std::clamp(read, 0, n);

        std::vector<LogEntry> entries;
        entries.reserve(size_t(read));
        std::set<QString> stored;
        bool keysFetched = false;
        int known = 0;
        bool stop = false;
        QString oldestHere;
        for (int i = read - 1; i >= 0; --i) {
            const MQLogRecord& rec = buffer[size_t(i)];
            if (!IsValidLogRecord(rec)) {
                continue;
            }
            const int percent = int(int64_t(read - i - 1) * 100 / read);
            if (firstRecord || percent != lastPercent) {
                ShowProgressById(2575, percent);
                lastPercent = percent;
                firstRecord = false;
            }
            const int64_t time =
                DeviceTimeOfFields(rec.year, rec.month, rec.day, rec.hour, rec.minute, rec.second);
            const QString key = LogKeyOfTime(time, deviceId, rec.event, rec.userId);
            if (!keysFetched) {
                RowBuffer* rows = nullptr;
                int count = 0;
                int bytes = 0;
                static const char kSql[] = "SELECT strUniqueKey FROM tb_reportslist WHERE nDeviceID=? AND "
                                           "strUniqueKey<=? ORDER BY m_Date DESC, m_Time DESC LIMIT ?";
                if (DbQuery(TABLE_REPORTSLIST, kSql, int(sizeof kSql - 1), &rows, &count, &bytes,
                            {deviceId, key, read}) != 0) {
                    DatabaseFailure(deviceId);
                    leaveMark();
                    m_host.SetBusyCursor(false);
                    return 0;
                }
                for (int k = 0; k < count; ++k) {
                    CRowReader reader(rows + size_t(k) * size_t(bytes / count), bytes / count);
                    QString text;
                    reader.ReadString(text);
                    stored.insert(text);
                }
                free(rows);
                keysFetched = true;
            }
            oldestHere = key;
            if (!belowMark && key <= gapMark) {
                belowMark = true;
                known = 0;
            }
            if (stored.count(key)) {
                if (mode == Mode::New && belowMark && ++known >= kKnownRecordsStop) {
                    stop = true;
                    break;
                }
                continue;
            }
            known = 0;
            LogEntry e;
            e.nEvent = rec.event;
            e.nTNAEvent = 255;
            e.nTime = static_cast<int32_t>(time);
            e.nUserID = rec.userId;
            e.nSource = rec.source;
            e.nDeviceID = deviceId;
            entries.push_back(e);
        }
        if (!entries.empty()) {
            CDbTransaction chunk;
            const bool inserted = chunk.IsOpen() && DbInsertReportRow(TABLE_REPORTSLIST, entries.data(),
                                                                      int(entries.size()), deviceId) == 0;
            if (!inserted || !chunk.Commit()) {
                chunk.Rollback();
                DatabaseFailure(deviceId, chunk.Error());
                leaveMark();
                m_host.SetBusyCursor(false);
                return 0;
            }
        }
        if (!oldestHere.isEmpty()) {
            oldestDone = oldestHere;
        }
        n = std::min(2 * n, chunkLimit);
        end = start;
        if (stop || start == 0) {
            break;
        }
    }
    // Read down to stored records below any gap, or to the first record: nothing is left behind.
    if (!gapMark.isEmpty()) {
        StoreGapMark(deviceId, QString());
    }
    m_host.SetBusyCursor(false);
    return 1;
}
