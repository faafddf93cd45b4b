// The log view's work without its window: downloading the devices' logs (by hand and on a schedule),
// the loaded log list with its page, its filter and its deletions, and the import of old log files.
// The window (logs/ui/LogListView.h) shows the list and answers the host calls.
#pragma once

#include "logs/LogData.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class CDeviceRecord;
struct LogEntry;
struct TQLogRecord;
struct MQLogRecord;
class ITimerSource;

// The logs loaded for the current period and filters, in the order of the query, and the page of
// copies around the rows on screen (at most kLogPageSize).
extern std::vector<CLogData> g_LogDataList;
extern std::vector<CLogData> g_LogPageList;

constexpr int kLogPageSize = 7000;
constexpr int kLogPageStep = 3500;
constexpr int kMaxLoadedLogs = 1000000;
constexpr int kScheduleTimerId = 1;
// Records of one terminal-protocol read: the largest block the reads deliver.
constexpr int kLogBlockRecords = 32768;

// True when a module record's fields are usable: month <= 12, day <= 31, hour <= 24, minute and
// second <= 59 (no lower bounds).
bool IsValidLogRecord(const MQLogRecord& record);
// False for a negative time, the time 1970-01-01 00:00:00 or the event code 0.
bool IsValidLogTime(const TQLogRecord& record);
// Where an unfinished download of a module reader stopped: the key of the oldest record it stored
// (empty when none is kept). False when the mark could not be read.
bool LoadLogGapMark(uint32_t deviceId, QString* mark);
// The unique key of a log as its row stores it: the fields come from the breakdown of the device time.
QString LogKeyOfTime(int64_t deviceTime, uint32_t deviceId, int event, uint32_t userId);

// What the log view's window does for its work.
class ILogListHost {
  public:
    virtual ~ILogListHost() = default;
    // Whether the log view is the main window's current view.
    virtual bool IsLogViewCurrent() const = 0;
    // The log pane's state line.
    virtual void ShowScheduleState(int scheduled) = 0;
    // The device choice (every device); with the period row when asked. 1 on OK (the records'
    // selection flags are set, period holds the choice), else 0.
    virtual int SelectDevices(bool withPeriodRow, int& period) = 0;
    // The grid: the number of rows changed (keep the top row), its top row, its selected rows.
    virtual void RowsChanged() = 0;
    virtual int TopRow() const = 0;
    virtual std::vector<int> SelectedRows() const = 0;
    // The status bar's text.
    virtual void SetStatusText(const QString& text) = 0;
    // How a download ended: the line for the status bar, and its parts (the stored count, then each
    // failed device) for where that line cannot show it whole. Scheduled: a run of the schedule,
    // which nobody waits for at the window (nothing may wait for an answer).
    virtual void ShowDownloadResult(const QString& line, const QStringList& parts, bool scheduled) {
        (void)parts;
        (void)scheduled;
        SetStatusText(line);
    }
    // The busy cursor.
    virtual void SetBusyCursor(bool busy) = 0;
    // The grid folds or unfolds every group of rows (a grid that groups no rows does nothing).
    virtual void CollapseAllGroups() {}
    virtual void ExpandAllGroups() {}
};

// Commands of the grid's popup menu 166, opened on a group row.
constexpr int kCollapseAllLogGroups = 32826;
constexpr int kExpandAllLogGroups = 32827;

// The filter of the list (the filter panes copy theirs in).
struct LogFilter {
    int bDevice = 0;
    uint32_t nDeviceID = 0;
    int bUser = 0;
    uint32_t nUserID = 0;
    int bEvent = 0;
    int nEventIndex = 0; // index into g_EventCodes
};

class CLogListLogic {
  public:
    CLogListLogic(ILogListHost& host, ITimerSource& timers);
    ~CLogListLogic();
    CLogListLogic(const CLogListLogic&) = delete;
    CLogListLogic& operator=(const CLogListLogic&) = delete;

    // --- Download and schedule ---
    int DownloadNewLogs();
    int DownloadAllLogs();
    void CancelScheduledDownload();
    int GetNewLogs();
    int GetAllLogs();
    int DownloadTalonisLogs(uint32_t deviceId, int32_t startTime, int continuation);
    int DownloadQuilletPlusLogs(uint32_t deviceId, int32_t startTime, int continuation);
    int DownloadTalonisLogsAll(uint32_t deviceId);
    int DownloadQuilletPlusLogsAll(uint32_t deviceId);
    int DownloadQuilletLogs(uint32_t deviceId);
    int DownloadQuilletLogsAll(uint32_t deviceId);
    void OnTimer(int timerId);

    int IsScheduled() const { return m_bScheduled; }
    int SchedulePeriod() const { return m_nSchedulePeriod; }
    int ScheduleInterval() const { return m_nScheduleInterval; }
    int IsDownloading() const { return m_bDownloading; }
    // What the last download came to: the new logs it stored, and one line per device that failed
    // (the device and its failure text). The status bar shows both when a download ends.
    int LastStoredCount() const { return m_nStoredCount; }
    const std::vector<QString>& LastFailures() const { return m_failures; }
    // The line of the status bar ("; " between the parts), and its parts: the stored count, then
    // each failed device.
    QString LastResultText() const;
    QStringList LastResultParts() const;
    void SetDownloadedFlag() { m_bDownloaded = 1; }
    int DownloadedFlag() const { return m_bDownloaded; }

    // --- The list ---
    int QueryLogs(int clear);
    void SetVirtualRows();
    void RefreshList() { SetVirtualRows(); }
    void LoadPage();
    int EnsurePage();
    void UpdateCaptionText();
    int DeleteSelectedLogs();
    int DeleteAllLogs();
    void ClearLogLists();
    // The record shown in a row, or null (outside the page).
    const CLogData* RecordAt(int row);
    // Text of a cell (columns 0-6 of the grid).
    QString CellText(int row, int column);
    static QString CellTextOf(const CLogData& log, int column);
    int RowCount() const { return static_cast<int>(g_LogDataList.size()); }

    // The popup menu of a right click on a row: menu 166 on a group row, none on a log row.
    static std::vector<int> RowMenu(bool groupRow);
    // A command of that menu, carried out by the grid; false for any other command.
    bool RunRowMenuCommand(int commandId);

    LogFilter& Filter() { return m_filter; }
    int PageStart() const { return m_nPageStart; }
    int NotedCount() const { return m_nNotedCount; }

    // "다시 표시" of a filter pane: checks the period, copies the filter in (the event pane forces the
    // account's own user), saves the period and loads. DatesRestored: the pane shows the previous
    // dates again and nothing else happened.
    enum class FilterResult { Loaded, DatesRestored, QueryFailed };
    FilterResult ApplyFilter(const QDate& start, const QDate& end, const LogFilter& filter, bool eventPane);

    // --- Old log files ---
    int ImportOldLogFile();
    // The import of a chosen file, after the question and the file choice.
    int ImportOldLogFileFrom(const QString& path);

    // Test seams: replaces the count of the list's count query (return true to use the value).
    std::function<bool(int64_t& count)> countOverride;

  private:
    enum class Mode { New, All };
    int DeviceLoop(Mode mode);
    // Connects a device of the download in a step that takes the window's input meanwhile.
    int ConnectForDownload(CDeviceRecord* record);
    // The device current before the download made current again, or the one the user selected
    // while it ran.
    void RestoreDeviceAfterDownload();
    // A device's line of the progress pop-up: the text `id` with the device, then its place among the
    // devices of the download.
    QString DeviceLine(int id, uint32_t deviceId) const;
    // The question after a failed read (Abort, Retry, Ignore); a scheduled run asks nothing: its
    // answer is Ignore.
    int AskAboutReadFailure(const QString& text);
    int DownloadTerminalProtocol(uint32_t deviceId, int32_t startTime, int continuation, bool plus,
                                 Mode mode);
    int DownloadModuleReader(uint32_t deviceId, Mode mode);
    bool StartingPoint(uint32_t deviceId, int32_t* start);
    void ArmTimer();
    // A device's download that the database ended: the status word, and the failure named with the
    // database's own text (`cause`; the main database's last error when empty).
    void DatabaseFailure(uint32_t deviceId, const QString& cause = QString());
    // The start and end of a download's account: the table's counter before it, then the count of
    // rows stored since and the status bar's word.
    void BeginAccount();
    void EndAccount();
    void AddFailure(uint32_t deviceId, const QString& text);

    ILogListHost& m_host;
    ITimerSource& m_timers;
    LogFilter m_filter;
    int m_nPageStart = 0;
    int m_nNotedCount = -1;

    int m_bScheduled = 0;
    int m_nSchedulePeriod = 0;
    int m_nScheduleInterval = 0;
    int m_bDownloading = 0;
    // Set while a tick of the schedule downloads.
    int m_bUnattended = 0;
    int m_bDownloaded = 0;
    // Set when a database failure ended the last download.
    int m_bDatabaseFailed = 0;
    int m_bProgressShown = 0;
    // The device of the download under way: its place (from 1) among the devices chosen.
    int m_nDeviceIndex = 0;
    int m_nDeviceTotal = 0;
    int m_nLastPercent = -1;
    int64_t m_nCounterBefore = 0;
    int m_nStoredCount = 0;
    std::vector<QString> m_failures;
    std::vector<TQLogRecord> m_buffer;
};
