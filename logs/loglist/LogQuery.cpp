// The loaded log list: the period query with its filters, the page around the rows on screen, the
// cell texts and the deletions.
#include "logs/loglist/LogList.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbFailureText.h"
#include "core/db/DbTransaction.h"
#include "frame/EventNames.h"
#include "platform/Prompter.h"
#include "users/UserData.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

// Turns the period and filter of the log view into a sorted in-memory list and serves the grid
// from it. A query appends rows to g_LogDataList, sorts them and tells the host that the row count
// changed. The grid then asks for cell texts by row, which come straight from the list while it is
// small and otherwise from g_LogPageList, a window of copies that follows the host's top row.
// Deletions go to the database first and reach the list only once they have succeeded. The two
// lists are globals, so record pointers handed out last only until the next load, page change or
// deletion.
std::vector<CLogData> g_LogDataList;
std::vector<CLogData> g_LogPageList;

namespace {

constexpr int kDeleteKeysPerStatement = 20;
constexpr size_t kDeleteStatementLimit = 16384;

// Packs a day the way m_Date stores it: years since 2000, month and day in one byte each, year
// highest. 2024-03-15 gives 24 * 65536 + 3 * 256 + 15 = 1573647. Codes therefore sort like dates,
// which the BETWEEN of the queries relies on.
int32_t DateCode(const QDateTime& when) {
    const QDate d = when.date();
    return PackLogDate(d.year() - 2000, d.month(), d.day());
}

} // namespace

// shrink_to_fit asks for the storage to be given back as well, since clear() alone would keep the
// capacity of up to a million records.
void CLogListLogic::ClearLogLists() {
    g_LogDataList.clear();
    g_LogDataList.shrink_to_fit();
    g_LogPageList.clear();
    g_LogPageList.shrink_to_fit();
}

// Loads the logs of theApp.LogStart to LogEnd through m_filter and returns 1, or 0 after showing a
// message. With clear 0 the new rows are appended behind those already loaded, and only the new
// ones are sorted. With clear set the old list is gone even when a later step fails.
int CLogListLogic::QueryLogs(int clear) {
    if (clear) {
        ClearLogLists();
    }
    const int32_t from = DateCode(theApp.LogStart);
    const int32_t to = DateCode(theApp.LogEnd);

    // A user account sees only its own logs, whatever the pane says.
    if (theApp.HasViewAuthority(0x10000) && !theApp.HasViewAuthority(512)) {
        // Written into m_filter itself, so the restriction stays in force for later queries until
        // another filter is copied in.
        m_filter.bUser = 1;
        m_filter.nUserID = theApp.m_AdminData.strUserID.toUInt();
    }
    std::string sql = "select nIndex,m_Date,m_Time,nDeviceID,nEvent,nUserID,nSource,bAdminCheck,nTNAEvent "
                      "from tb_reportslist where m_Date between ? and ?";
    // The parameters must be added in the same order as their question marks appear in the text,
    // so each clause below appends its placeholder and its value together.
    DbParams params{from, to};
    if (m_filter.bUser && m_filter.nUserID != 0) {
        sql += " and nUserID=?";
        params.emplace_back(m_filter.nUserID);
    }
    if (m_filter.bDevice && static_cast<int32_t>(m_filter.nDeviceID) > 0) {
        sql += " and nDeviceID=?";
        params.emplace_back(m_filter.nDeviceID);
    }
    if (m_filter.bEvent) {
        // An index outside the table of event codes takes the nearest entry instead of reading
        // past its end; -1, for example, selects the first code.
        const int index = std::clamp(m_filter.nEventIndex, 0, int(g_EventCodes.size()) - 1);
        sql += " and nEvent=?";
        params.emplace_back(int32_t(g_EventCodes[size_t(index)]));
    }
    // The engine hands the rows over in table order, which a scan of the period gives without a sort;
    // the list is put in date, time and table order below, far faster than the engine's sort of a
    // million rows.
    sql += " order by nIndex";

    // Counts the whole period without the user, device and event filters. The result is thus an
    // upper bound of the rows to load: it decides about the limit before anything is read and
    // sizes the reservation below.
    static const char kCount[] = "SELECT COUNT(*) FROM tb_reportslist WHERE m_Date BETWEEN ? AND ?";
    int32_t counted = 0;
    if (DbQueryFirstInt(TABLE_REPORTSLIST, kCount, {from, to}, &counted) < 0) {
        AfxMessageBox(DbReadFailureText(), MB_OK | MB_ICONERROR);
        return 0;
    }
    int64_t count = counted;
    if (countOverride) {
        countOverride(count);
    }
    // Exactly kMaxLoadedLogs rows still load; one more is refused, even if the filters would have
    // left fewer.
    if (count > kMaxLoadedLogs) {
        AfxMessageBox(QString::asprintf(LoadString(40201).toUtf8().constData(), unsigned(count)),
                      MB_OK | MB_ICONWARNING);
        return 0;
    }

    // The rows are read straight from the statement into the list: a million logs need no row
    // buffer beside the list.
    sqlite3* db = g_MainDatabase.Handle();
    sqlite3_stmt* stmt = nullptr;
    QString error;
    if (!db || !dbutil::Prepare(db, sql, &stmt, &error) || !dbutil::Bind(stmt, params, &error)) {
        // The statement may still be null here, when there is no database or the preparation
        // failed; sqlite3_finalize accepts null and does nothing.
        sqlite3_finalize(stmt);
        AfxMessageBox(DbReadFailureText(error), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Rows from here on belong to this query; the sort and the renumbering below leave the earlier
    // ones alone.
    const size_t first = g_LogDataList.size();
    g_LogDataList.reserve(first + size_t(std::max<int64_t>(count, 0)));
    int rc = SQLITE_ROW;
    int32_t j = 0;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const int32_t date = sqlite3_column_int(stmt, 1);
        const int32_t time = sqlite3_column_int(stmt, 2);
        const int32_t source = sqlite3_column_int(stmt, 6);
        CLogData log;
        // Undoes the packing by keeping the low byte of each shift: 1573647 >> 16 is 24, >> 8 is
        // 6147 whose low byte is 3, and the low byte of the whole is 15. The time is split the
        // same way into hour, minute and second.
        log.nYear = uint8_t(date >> 16);
        log.nMonth = uint8_t(date >> 8);
        log.nDay = uint8_t(date);
        log.nHour = uint8_t(time >> 16);
        log.nMinute = uint8_t(time >> 8);
        log.nSecond = uint8_t(time);
        log.nDeviceID = sqlite3_column_int(stmt, 3);
        log.nEvent = uint8_t(sqlite3_column_int(stmt, 4));
        log.nUserID = uint32_t(sqlite3_column_int(stmt, 5));
        log.nSource = uint8_t(source);
        log.nPosition = j++;
        // The column counts only for records of source kSourceTalonis; the others get 255, and the
        // cell text of column 3 stays empty for them.
        log.nTNAEvent =
            source == int32_t(kSourceTalonis) ? uint8_t(sqlite3_column_int(stmt, 8)) : uint8_t(255);
        g_LogDataList.push_back(log);
    }
    // The error text is fetched before the statement is finalized, because later calls on the same
    // connection can replace it.
    const QString stepError = rc != SQLITE_DONE ? dbutil::LastError(db) : QString();
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
        // A read that broke off leaves no partial list behind: everything goes, including rows
        // kept from earlier calls.
        ClearLogLists();
        AfxMessageBox(DbReadFailureText(stepError), MB_OK | MB_ICONERROR);
        return 0;
    }
    // Date and time order; rows of the same moment keep their table order, which their load
    // positions still hold. Each record then gets its position in the sorted list.
    auto moment = [](const CLogData& log) {
        // Date and time become one number to compare. The time needs three bytes, so shifting the
        // date by 24 bits keeps the two apart and lets the date decide first.
        return uint64_t(uint32_t(log.PackedDate())) << 24 | uint32_t(log.PackedTime());
    };
    std::sort(g_LogDataList.begin() + std::ptrdiff_t(first), g_LogDataList.end(),
              [&moment](const CLogData& a, const CLogData& b) {
                  const uint64_t ma = moment(a);
                  const uint64_t mb = moment(b);
                  // std::sort does not keep equal elements in order by itself; comparing the load
                  // positions makes the result definite.
                  return ma != mb ? ma < mb : a.nPosition < b.nPosition;
              });
    j = 0;
    for (size_t i = first; i < g_LogDataList.size(); ++i) {
        g_LogDataList[i].nPosition = j++;
    }
    SetVirtualRows();
    LoadPage();
    return 1;
}

void CLogListLogic::SetVirtualRows() {
    m_host.RowsChanged();
    UpdateCaptionText();
}

void CLogListLogic::UpdateCaptionText() {
    // The status bar is shared with the other views, so the count is written only while the log
    // view is the current one.
    if (m_host.IsLogViewCurrent()) {
        m_host.SetStatusText(
            QString::asprintf(LoadString(30107).toUtf8().constData(), unsigned(g_LogDataList.size())));
    }
}

namespace {

// The DELETE statements of one deletion: at most kDeleteKeysPerStatement keys each (the text of
// their placeholders stays far below kDeleteStatementLimit characters). The statement of a full
// set of keys is prepared once and run again for every set.
class CLogKeyDeleter {
  public:
    explicit CLogKeyDeleter(sqlite3* db) : m_db(db) {}
    ~CLogKeyDeleter() { sqlite3_finalize(m_full); }
    CLogKeyDeleter(const CLogKeyDeleter&) = delete;
    CLogKeyDeleter& operator=(const CLogKeyDeleter&) = delete;

    // Collects the log's key; a full set is sent first. False when a statement failed.
    bool Add(const CLogData& log) {
        // Sending is put off until the next key needs room: with 45 logs, the 21st and the 41st
        // call each send 20, and the last 5 wait. The caller must therefore finish with Flush().
        if (m_count == kDeleteKeysPerStatement && !Flush()) {
            return false;
        }
        // Must match strUniqueKey as stored, character for character, or the DELETE finds no row.
        // The zero-padded widths 7 + 7 + 10 + 3 + 10 give 37 characters, which fit the 40-byte
        // buffer with their terminator.
        std::snprintf(m_keys[size_t(m_count)].data(), m_keys[0].size(), "%07d%07d%010u%03d%010u",
                      log.PackedDate(), log.PackedTime(), uint32_t(log.nDeviceID), int(log.nEvent),
                      log.nUserID);
        ++m_count;
        return true;
    }

    // Sends the keys collected. False when the statement failed.
    bool Flush() {
        if (m_count == 0) {
            return true;
        }
        if (!m_db) {
            return false;
        }
        // Only a full set may reuse the kept statement, since the number of placeholders has to
        // equal the number of keys. A smaller set gets a statement of its own, finalized at the
        // end of this call.
        sqlite3_stmt* stmt = m_count == kDeleteKeysPerStatement ? m_full : nullptr;
        if (!stmt) {
            std::string sql = "DELETE FROM tb_reportslist WHERE strUniqueKey=?";
            for (int i = 1; i < m_count; ++i) {
                sql += " OR strUniqueKey=?";
            }
            if (sqlite3_prepare_v2(m_db, sql.c_str(), int(sql.size()), &stmt, nullptr) != SQLITE_OK) {
                sqlite3_finalize(stmt);
                return false;
            }
            if (m_count == kDeleteKeysPerStatement) {
                m_full = stmt;
            }
        }
        for (int i = 0; i < m_count; ++i) {
            // SQLITE_STATIC means that SQLite keeps the pointer and makes no copy, so the keys
            // must stay unchanged until the step is done. The bindings are cleared afterwards,
            // before Add() overwrites the buffers.
            sqlite3_bind_text(stmt, i + 1, m_keys[size_t(i)].data(), -1, SQLITE_STATIC);
        }
        const bool ok = sqlite3_step(stmt) == SQLITE_DONE;
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (stmt != m_full) {
            sqlite3_finalize(stmt);
        }
        // The set is emptied even when the step failed, so the same keys are not sent a second
        // time; the caller has to stop and roll back.
        m_count = 0;
        return ok;
    }

  private:
    // Checked at compile time: 48 characters with the terminator plus 19 further keys of 18 each
    // make 390. Raising the number of keys too far stops the build.
    static_assert(sizeof "DELETE FROM tb_reportslist WHERE strUniqueKey=?" +
                      (kDeleteKeysPerStatement - 1) * (sizeof " OR strUniqueKey=?" - 1) <
                  kDeleteStatementLimit);

    sqlite3* m_db;
    sqlite3_stmt* m_full = nullptr;
    std::array<std::array<char, 40>, kDeleteKeysPerStatement> m_keys{};
    int m_count = 0;
};

// First row of the page for a top row: rounded down to a step, then limited so that the last page
// still holds a full step, and never negative. With 20000 logs, top row 8000 starts at 7000. With
// 10000 logs it starts at 6500, and with 2000 logs at 0. As a page is two steps long, small
// scrolls stay inside it.
int PageStartFor(int topRow, int loaded) {
    int start = (topRow / kLogPageStep) * kLogPageStep;
    start = std::min(start, loaded - kLogPageStep);
    return std::max(start, 0);
}

} // namespace

void CLogListLogic::LoadPage() {
    const int loaded = RowCount();
    m_nPageStart = PageStartFor(m_host.TopRow(), loaded);
    g_LogPageList.clear();
    const int end = std::min(loaded, m_nPageStart + kLogPageSize);
    if (m_nPageStart < end) {
        g_LogPageList.assign(g_LogDataList.begin() + m_nPageStart, g_LogDataList.begin() + end);
    }
}

// Reloads the page only when the top row has moved to another step, or when the page is empty and
// the count differs from the one noted last. Lists below one page return early, because RecordAt()
// reads them directly.
int CLogListLogic::EnsurePage() {
    const int loaded = RowCount();
    if (loaded < kLogPageSize) {
        return m_nPageStart;
    }
    const int start = PageStartFor(m_host.TopRow(), loaded);
    if (start != m_nPageStart || (g_LogPageList.empty() && loaded != m_nNotedCount)) {
        LoadPage();
    }
    m_nNotedCount = loaded;
    return m_nPageStart;
}

// The pointer leads into one of the global lists, so use it at once: a later call can reload the
// page and put other records in its place. In a long list, a row far from the grid's top row gives
// null although it exists.
const CLogData* CLogListLogic::RecordAt(int row) {
    const int loaded = RowCount();
    if (row < 0 || row >= loaded) {
        return nullptr;
    }
    if (loaded <= kLogPageSize) {
        return &g_LogDataList[size_t(row)];
    }
    const int p = EnsurePage();
    if (row < p || row - p >= int(g_LogPageList.size())) {
        return nullptr;
    }
    return &g_LogPageList[size_t(row - p)];
}

QString CLogListLogic::CellText(int row, int column) {
    const CLogData* log = RecordAt(row);
    return log ? CellTextOf(*log, column) : QString();
}

QString CLogListLogic::CellTextOf(const CLogData& log, int column) {
    switch (column) {
    case 0: {
        const QDateTime when(QDate(2000 + log.nYear, log.nMonth, log.nDay),
                             QTime(log.nHour, log.nMinute, log.nSecond));
        // The program's locale, with the seconds: logs of one minute tell apart.
        const QLocale locale;
        QString format = locale.dateTimeFormat(QLocale::ShortFormat);
        // A short format such as "dd.MM.yy HH:mm" becomes "dd.MM.yy HH:mm:ss". The replacement is
        // case-sensitive, so the month's "MM" is not touched.
        if (!format.contains(QLatin1String("ss"))) {
            format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
        }
        return locale.toString(when, format);
    }
    case 1: {
        // A log can outlast its device's entry or belong to a device without a name; its number is
        // shown then.
        const CDeviceRecord* device = g_DeviceMap.Lookup(log.nDeviceID);
        if (device && !device->strName.isEmpty()) {
            return device->strName;
        }
        return QString::number(uint32_t(log.nDeviceID));
    }
    case 2:
        return GetEventName(log.nEvent);
    case 3:
        return log.nSource == kSourceTalonis ? GetUserEventName(log.nTNAEvent) : QString();
    case 4:
        return QString::number(log.nUserID);
    case 5: {
        const CUserData* user = g_UserList.FindUserByID(log.nUserID);
        return user ? user->strUserName : QString();
    }
    case 6:
        return LogSourceText(log.nSource);
    default:
        return QString();
    }
}

std::vector<int> CLogListLogic::RowMenu(bool groupRow) {
    if (!groupRow) {
        return {};
    }
    return {kCollapseAllLogGroups, kExpandAllLogGroups};
}

bool CLogListLogic::RunRowMenuCommand(int commandId) {
    switch (commandId) {
    case kCollapseAllLogGroups:
        m_host.CollapseAllGroups();
        return true;
    case kExpandAllLogGroups:
        m_host.ExpandAllGroups();
        return true;
    default:
        return false;
    }
}

// Deletes the selected rows in one transaction and drops them from the list only after the commit.
// It returns 1 on every path, so the result does not tell whether anything was deleted.
int CLogListLogic::DeleteSelectedLogs() {
    // Deleting logs is the manage right 256, however the deletion is reached.
    if (!theApp.HasManageAuthority(256)) {
        return 1;
    }
    const std::vector<int> selected = m_host.SelectedRows();
    if (selected.empty()) {
        AfxMessageBox(2013, MB_OK | MB_ICONERROR);
        return 1;
    }
    if (AfxMessageBox(2014, MB_YESNO | MB_ICONWARNING) != IDYES) {
        return 1;
    }
    m_host.SetBusyCursor(true);
    const int loaded = RowCount();
    // One flag per loaded row. It skips rows selected twice, and it lets the list be compacted
    // later in a single pass without searching.
    std::vector<char> doomed(size_t(loaded), 0);
    CDbTransaction transaction;
    // Declared after the transaction, so it is destroyed first and its prepared statement is
    // finalized before the transaction object ends.
    CLogKeyDeleter deleter(g_MainDatabase.Handle());
    bool failed = false;
    const QString progressText = LoadString(2189);
    int lastPercent = -1;
    int done = 0;
    for (int row : selected) {
        ++done;
        if (row < 0 || row >= loaded || doomed[size_t(row)]) {
            continue;
        }
        doomed[size_t(row)] = 1;
        if (!deleter.Add(g_LogDataList[size_t(row)])) {
            failed = true;
            break;
        }
        // Measured against the whole selection, skipped rows included, and computed in 64 bits so
        // that done * 100 cannot overflow. The pop-up is redrawn only when the whole percent
        // changes, at most 101 times however many rows are selected.
        const int percent = int(int64_t(done) * 100 / int64_t(selected.size()));
        if (percent != lastPercent) {
            ShowProgress(QStringLiteral("%1 - %2 %").arg(progressText).arg(percent), percent);
            lastPercent = percent;
        }
    }
    // Sends the last, partly filled set; after an earlier failure it is not sent at all.
    failed = failed || !deleter.Flush();
    if (failed || !transaction.Commit()) {
        // Nothing of this deletion stays deleted, and the list keeps its records.
        transaction.Rollback();
        AfxMessageBox(2166, MB_OK | MB_ICONERROR);
    } else {
        // Moves the surviving records forward in place, which keeps their order and needs no
        // second list.
        size_t out = 0;
        for (size_t i = 0; i < g_LogDataList.size(); ++i) {
            if (!doomed[i]) {
                g_LogDataList[out++] = g_LogDataList[i];
            }
        }
        g_LogDataList.resize(out);
    }
    // The page holds copies and the rows behind the deleted ones have moved up, so it is filled
    // again before the grid is told of the new count.
    LoadPage();
    SetVirtualRows();
    m_host.SetBusyCursor(false);
    HidePopups();
    return 1;
}

// Empties the whole table, not just the loaded period or filter. The condition that is true for
// each row is passed with its length, without the terminator; a result other than 0 counts as
// failure and leaves the list as it was.
int CLogListLogic::DeleteAllLogs() {
    static const char kAll[] = "1=1";
    if (DbDelete(TABLE_REPORTSLIST, kAll, int(sizeof kAll - 1)) != 0) {
        AfxMessageBox(2166, MB_OK | MB_ICONERROR);
        return 0;
    }
    ClearLogLists();
    return 1;
}

CLogListLogic::FilterResult CLogListLogic::ApplyFilter(const QDate& start, const QDate& end,
                                                       const LogFilter& filter, bool eventPane) {
    if (end < start) {
        AfxMessageBox(40030, MB_OK | MB_ICONERROR);
        return FilterResult::DatesRestored;
    }
    // Exactly 93 days pass without a question: 2023-01-01 to 2023-04-04 loads at once, and an end
    // one day later asks first. Up to here neither the filter nor the period has changed, so the
    // pane can go back to its old dates.
    if (start.daysTo(end) > 93 && AfxMessageBox(40031, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        return FilterResult::DatesRestored;
    }
    m_filter = filter;
    if (eventPane) {
        m_filter.bUser = 1;
        m_filter.nUserID = theApp.m_AdminData.strUserID.toUInt();
    }
    // Both ends are set to midnight, yet the last day is included in full, because QueryLogs()
    // compares only the dates.
    theApp.LogStart = QDateTime(start, QTime(0, 0));
    theApp.LogEnd = QDateTime(end, QTime(0, 0));
    theApp.SaveLogPeriod();
    ShowStatusMessageById(2027, 2000);
    // The filter and the period must be in place before this call, which reads both. When it fails
    // they keep their new values, and the list is left empty.
    const int loaded = QueryLogs(1);
    if (loaded) {
        EnsurePage();
        LoadPage();
        SetVirtualRows();
    }
    HidePopups();
    return loaded ? FilterResult::Loaded : FilterResult::QueryFailed;
}
