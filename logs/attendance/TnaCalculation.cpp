// The refresh of the reports: converting the period's attendance logs into T&A rows, reading the
// rows back into day records, the empty days, and the checks before a refresh.
#include "logs/attendance/TnaCalculation.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbDate.h"
#include "core/db/DbTransaction.h"
#include "core/db/SqliteUtil.h"
#include "logs/LogData.h"
#include "platform/Clock.h"
#include "platform/Prompter.h"
#include "users/UserData.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_set>

namespace {

constexpr int kIdsPeriodOrder = 40030;  // the end lies before the start
constexpr int kIdsPeriodTooLong = 9012; // more than 90 days
constexpr int kIdsRulesInvalid = 40203;
constexpr int kIdsRefreshing = 9014;
constexpr int kIdsRefreshFailed = 2188;
constexpr int kIdsRebuildAllQuestion = 2581;
constexpr int kStatusMilliseconds = 2000;

constexpr int kBatchUsers = 21;
constexpr int kViewOwnRecordsOnly = 0x20000;
constexpr int kViewAllReports = 1024;
constexpr int kNoFilter = 0xFFFF;
constexpr int kTerminalSource = 11;

TnaTime DateOf(const QDateTime& when) {
    const QDate d = when.date();
    return MakeTnaTime(d.year(), d.month(), d.day());
}

int32_t PackedDateOf(TnaTime t) {
    const CivilTime c = TnaCivil(t);
    return PackLogDate(c.year - 2000, c.month, c.day);
}

// Runs a statement that changes data. Inside the refresh's transaction it runs as it is (a failing
// statement leaves nothing behind); elsewhere it is a transaction of its own.
bool Execute(int tableId, const std::string& sql, const DbParams& params) {
    sqlite3* db = g_MainDatabase.Handle();
    if (db && DbTransactionDepth(db) > 0) {
        return RunInScope(db, sql, params, nullptr);
    }
    return DbExecute(tableId, sql.data(), int(sql.size()), params) == kDbOk;
}

const char kInsertRow[] = "insert into tb_logrowdata (nLogIndex, nUserID, strUserName, "
                          "nCompany, nDepartment, nTitle, nDeviceID, "
                          "dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, "
                          "nUserEvent2, bAdminCheck) values (?1, ?2, ?3, ?4, "
                          "?5, ?6, ?7, ?8, ?8, ?8, ?9, ?10, 0, 0)";

// Rows of a conversion wait in a table of the connection's own temporary database and go into
// tb_logrowdata a group at a time, in the order they were converted.
const char kCreateStagingTable[] =
    "CREATE TEMP TABLE IF NOT EXISTS tna_staged_rows (nLogIndex, nUserID, strUserName, nCompany, "
    "nDepartment, nTitle, nDeviceID, dtTime, nEvent, nUserEvent)";
const char kStageRow[] = "INSERT INTO temp.tna_staged_rows VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char kStoreStaged[] =
    "insert into main.tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, "
    "nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, nUserEvent2, bAdminCheck) "
    "select nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, nDeviceID, dtTime, dtTime, "
    "dtTime, nEvent, nUserEvent, 0, 0 from temp.tna_staged_rows order by rowid";
const char kClearStaged[] = "DELETE FROM temp.tna_staged_rows";

// The most page cache that a refresh lets the main database use: its conversion and evaluation go over
// every row of the period several times and its transaction changes each page of the T&A rows, which at
// 10,000 users and a month is about 400 MB; the cache gives the memory back when the refresh ends.
constexpr int64_t kRefreshPageCacheBytes = int64_t(1) << 30;

// A refresh keeps the day records of the users whose rows did not change only while few users changed:
// past this share one pass over every row is as quick.
constexpr int kKeepEvaluationShare = 4;

int64_t DataVersion(sqlite3* db) {
    sqlite3_stmt* stmt = nullptr;
    int64_t version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        version = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return version;
}

// FNV-1a over the values that the evaluation reads from memory.
struct InputsHash {
    uint64_t value = 1469598103934665603ull;
    void Add(int64_t v) {
        for (int i = 0; i < 8; ++i) {
            value = (value ^ uint64_t(uint8_t(v >> (8 * i)))) * 1099511628211ull;
        }
    }
    void Add(const QString& text) {
        Add(int64_t(text.size()));
        for (const QChar c : text) {
            Add(int64_t(c.unicode()));
        }
    }
    template <size_t N, typename T> void Add(const std::array<T, N>& values) {
        for (const T& v : values) {
            Add(int64_t(v));
        }
    }
};

} // namespace

TnaCalculation::TnaCalculation(ITnaReportSink* sink) : m_pSink(sink) {
    // The current month until the view sets the stored period.
    const QDate today = CurrentDateTime().date();
    const QDate first(today.year(), today.month(), 1);
    m_dtPeriodStart = QDateTime(first, QTime(0, 0));
    m_dtPeriodEnd = QDateTime(first.addMonths(1).addDays(-1), QTime(0, 0));
}

TnaCalculation::~TnaCalculation() {
    FinishStaging();
    sqlite3_finalize(m_insertRow);
}

void TnaCalculation::Progress(int percentage) {
    if (percentage != m_nLastProgress) {
        m_nLastProgress = percentage;
        ShowProgressById(kIdsRefreshing, percentage);
    }
}

bool TnaCalculation::ValidatePeriod() {
    const TnaTime start = TnaTimeFromDateTime(m_dtPeriodStart);
    const TnaTime end = TnaTimeFromDateTime(m_dtPeriodEnd);
    if (end < start) {
        AfxMessageBox(kIdsPeriodOrder);
        return false;
    }
    if (end - start > 90 * kTnaDay) {
        ShowStatusMessageById(kIdsPeriodTooLong, kStatusMilliseconds);
        return false;
    }
    theApp.SaveReportPeriod(m_dtPeriodStart, m_dtPeriodEnd);
    return true;
}

bool TnaCalculation::CheckTnaRules() {
    if (g_RuleGroupMap.GetCount() == 0 || g_RuleCodeMap.GetCount() == 0 ||
        g_MonthlyScheduleMap.GetCount() == 0) {
        AfxMessageBox(kIdsRulesInvalid);
        return false;
    }
    return true;
}

void TnaCalculation::OnRebuildAllClicked() {
    if (m_pSink) {
        m_pSink->UpdateData(true);
    }
    if (m_bRebuildAll && AfxMessageBox(kIdsRebuildAllQuestion, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        m_bRebuildAll = 0;
        if (m_pSink) {
            m_pSink->UpdateData(false);
        }
    }
}

int TnaCalculation::OnEditCopy() const {
    switch (m_nReportKind) {
    case kReportDaily:
    case kReportPerPerson:
    case kReportOther:
        return kDayGrid;
    case kReportDailySummary:
        return kDailySummaryGrid;
    case kReportSummary:
        return kSummaryGrid;
    default:
        return 0;
    }
}

void TnaCalculation::RefreshReports() {
    if (m_pSink) {
        m_pSink->UpdateData(true);
    }
    if (!ValidatePeriod() || !CheckTnaRules()) {
        return;
    }
    const dbutil::ScopedPageCache pageCache(g_MainDatabase.Handle(), kRefreshPageCacheBytes);
    m_nUserIDFilter = uint32_t(int32_t(std::strtol(m_strUserIDFilter.toLatin1().constData(), nullptr, 10)));
    const TnaTime firstDate = DateOf(m_dtPeriodStart);
    const TnaTime dayAfterEnd = DateOf(m_dtPeriodEnd) + kTnaDay;
    const int32_t lower = PackedDateOf(firstDate);
    const int32_t upper = PackedDateOf(dayAfterEnd);

    m_nLastProgress = -1;
    Progress(0);
    SleepMilliseconds(100);

    // The whole conversion is one transaction: a failure that ends the refresh leaves the stored rows
    // and marks as they were before it.
    CDbTransaction conversion;
    if (!conversion.IsOpen()) {
        HidePopups();
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return;
    }
    // Whether the day records may be kept for the users whose rows this conversion leaves alone: since
    // they were evaluated, this connection changed attendance logs only (the conversion takes the new
    // ones), no other connection wrote, and nothing in memory that they depend on changed.
    sqlite3* db = g_MainDatabase.Handle();
    const CAdoDatabase::RowChanges& changes = g_MainDatabase.TableChanges();
    const bool keepEvaluation =
        m_evaluated.valid && !m_bRebuildAll && db && m_evaluated.connection == changes.connection &&
        changes.other == m_evaluated.otherChanges &&
        sqlite3_total_changes64(db) - m_evaluated.changes == changes.logs - m_evaluated.logChanges &&
        DataVersion(db) == m_evaluated.dataVersion && EvaluationInputs() == m_evaluated.inputs;
    const bool ownOnly =
        theApp.HasViewAuthority(kViewOwnRecordsOnly) && !theApp.HasViewAuthority(kViewAllReports);
    // Nothing at all changed since the last refresh converted and evaluated: no row changed on this
    // connection or another one, and the users, rules and period are the same. The conversion would only
    // meet the logs that it could not take then (no rule for their day) and leave them again, so it is
    // not run; the day records and summaries stay as they are.
    const bool nothingChanged = keepEvaluation && m_evaluated.converted && m_evaluated.ownOnly == ownOnly &&
                                sqlite3_total_changes64(db) == m_evaluated.changes;
    const bool summariesCurrent = nothingChanged && m_evaluated.summaries;
    m_evaluated.valid = false;
    m_changedUsers.clear();
    m_bInsertFailed = false;
    // The insert of a converted log, prepared once for the whole conversion; finalised with it.
    struct InsertStatement {
        sqlite3_stmt*& stmt;
        ~InsertStatement() {
            sqlite3_finalize(stmt);
            stmt = nullptr;
        }
    } insert{m_insertRow};
    sqlite3_finalize(m_insertRow);
    m_insertRow = nullptr;
    if (db && sqlite3_prepare_v3(db, kInsertRow, -1, SQLITE_PREPARE_PERSISTENT, &m_insertRow, nullptr) !=
                  SQLITE_OK) {
        m_insertRow = nullptr; // the general path below then reports the failure row by row
    }
    // The staged rows' table and statements, for this conversion only (without them each row is stored
    // on its own).
    struct Staging {
        TnaCalculation* calc;
        ~Staging() { calc->FinishStaging(); }
    } staging{this};
    if (!nothingChanged) {
        PrepareStaging(db);
    }
    const int userCount = int(g_UserList.GetCount());
    std::vector<BatchUser> batch;
    batch.reserve(kBatchUsers);
    if (!nothingChanged) {
        int position = 0;
        int lastPosition = 0;
        for (CUserData* user : g_UserList) {
            const int here = position++;
            if (ownOnly && user->nUserID != m_nUserIDFilter) {
                continue;
            }
            // The user's rebuild window: from the day start of the first date to the same time of the day
            // after the end.
            const TnaTime dayStart = GetDayStart(TnaTimeFromDateTime(m_dtPeriodStart), user);
            const TnaTime offset = dayStart == 0 ? 0 : dayStart - firstDate;
            BatchUser entry{user->nUserID, firstDate + offset, dayAfterEnd + offset};
            if (int(batch.size()) >= kBatchUsers) {
                if (ConvertBatch(batch, here, userCount, lower, upper) == BatchResult::Failed) {
                    return;
                }
                batch.clear();
            }
            batch.push_back(entry);
            lastPosition = here;
        }
        if (!batch.empty() &&
            ConvertBatch(batch, lastPosition, userCount, lower, upper) == BatchResult::Failed) {
            return;
        }
    }
    if (!conversion.Commit()) {
        HidePopups();
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return;
    }

    sqlite3_finalize(m_insertRow);
    m_insertRow = nullptr;
    FinishStaging();

    bool found = false;
    if (!(keepEvaluation && EvaluateChangedUsers(&found))) {
        found = QueryTNARows();
    }
    if (found) {
        if (summariesCurrent) {
            // The summaries of the same day records; only the users' summaries carry when they were made.
            const TnaTime now = TnaTimeFromDateTime(CurrentDateTime());
            std::vector<QString> keys;
            UserSummaryMap.ForEach(
                [&keys](const QString& key, const CTnaEventData&) { keys.push_back(key); });
            for (const QString& key : keys) {
                UserSummaryMap.Lookup(key)->dtTimeStamp = now;
            }
        } else {
            BuildSummaries();
        }
        if (m_pSink) {
            m_pSink->FillDayGrid();
            m_pSink->FillDailySummaryGrid();
            m_pSink->FillSummaryGrid();
            m_pSink->OnReportKind();
        }
    } else if (m_pSink) {
        m_pSink->ClearGrids();
    }
    if (m_evaluated.valid) {
        m_evaluated.converted = !m_bInsertFailed;
        m_evaluated.ownOnly = ownOnly;
        m_evaluated.summaries = found;
    }
    m_bRebuildAll = 0;
    if (m_pSink) {
        m_pSink->UpdateData(false);
    }
    HidePopups();
}

TnaCalculation::BatchResult TnaCalculation::ConvertBatch(const std::vector<BatchUser>& batch, int position,
                                                         int userCount, int32_t lower, int32_t upper) {
    auto databaseFailure = [] {
        HidePopups();
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return BatchResult::Failed;
    };
    if (m_bRebuildAll) {
        // Each user's rows of the user's own window go. The logs of the period that no row refers to any
        // more are then converted again below (a log whose row lies outside the window keeps it).
        static const std::string kDelete =
            "DELETE FROM tb_logrowdata WHERE nUserID = ? AND dtLogDateTime BETWEEN ? AND ?";
        for (const BatchUser& u : batch) {
            if (!Execute(TABLE_LOGROWDATA, kDelete,
                         {u.nUserID, TnaTimeText(u.windowStart), TnaTimeText(u.windowEnd)})) {
                return databaseFailure();
            }
        }
    }

    // The batch's logs, user by user from the highest ID as stored down to the lowest, each user's in the
    // order of date, time and key: the order of one query over the whole batch.
    std::vector<int32_t> ids;
    ids.reserve(batch.size());
    for (const BatchUser& u : batch) {
        ids.push_back(int32_t(u.nUserID));
    }
    std::sort(ids.begin(), ids.end(), std::greater<int32_t>());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    static const std::string kSelect =
        "select nIndex, m_Date, m_Time, nDeviceID, nEvent, nUserID, nSource, bAdminCheck, nTNAEvent from "
        "tb_reportslist where nUserID = ? and bAdminCheck <> 1 and m_Date between ? and ? and nEvent IN (39, "
        "55, 98, 99, 151, 149) order by m_Date, m_Time, strUniqueKey";
    static const std::string kSelectRebuild =
        "select nIndex, m_Date, m_Time, nDeviceID, nEvent, nUserID, nSource, bAdminCheck, nTNAEvent from "
        "tb_reportslist where nUserID = ? and (bAdminCheck <> 1 or not exists (select 1 from tb_logrowdata "
        "where tb_logrowdata.nLogIndex = tb_reportslist.nIndex)) and m_Date between ? and ? and nEvent IN "
        "(39, 55, 98, 99, 151, 149) order by m_Date, m_Time, strUniqueKey";
    struct LogRow {
        int32_t index, date, time, device, event, user, source, adminCheck, tnaEvent;
    };
    std::vector<LogRow> logs;
    {
        sqlite3* db = g_MainDatabase.Handle();
        sqlite3_stmt* stmt = nullptr;
        if (!db || !dbutil::Prepare(db, m_bRebuildAll ? kSelectRebuild : kSelect, &stmt, nullptr)) {
            return databaseFailure();
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(stmt, sqlite3_finalize);
        sqlite3_bind_int64(stmt, 2, lower);
        sqlite3_bind_int64(stmt, 3, upper);
        for (const int32_t id : ids) {
            sqlite3_reset(stmt);
            sqlite3_bind_int64(stmt, 1, id);
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                int32_t v[9];
                for (int c = 0; c < 9; ++c) {
                    v[c] = int32_t(sqlite3_column_int64(stmt, c));
                }
                logs.push_back(LogRow{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]});
            }
            if (rc != SQLITE_DONE) {
                return databaseFailure();
            }
        }
    }

    // Logs taken over are marked in groups, inside the refresh's transaction: a log's row and its mark are
    // kept together or not at all (a failed insert leaves nothing and the log unconverted; a failed mark
    // ends the refresh and undoes its whole conversion). A rebuild takes marked logs without a row again;
    // one that is not taken over this time becomes unconverted.
    constexpr size_t kMarkGroup = 500;
    std::vector<int32_t> taken;
    std::vector<int32_t> released;
    taken.reserve(kMarkGroup);
    auto setMarks = [](std::vector<int32_t>& logIndexes, int value) {
        if (logIndexes.empty()) {
            return true;
        }
        std::string mark = "UPDATE tb_reportslist SET bAdminCheck=? WHERE nIndex IN (";
        DbParams ids;
        ids.reserve(logIndexes.size() + 1);
        ids.emplace_back(value);
        for (size_t i = 0; i < logIndexes.size(); ++i) {
            mark += i ? ",?" : "?";
            ids.emplace_back(logIndexes[i]);
        }
        mark += ")";
        logIndexes.clear();
        return Execute(TABLE_REPORTSLIST, mark, ids);
    };
    const int64_t base = userCount ? int64_t(position) * 100 / userCount : 0;
    const int rows = int(logs.size());
    const int64_t scale = int64_t(rows) * userCount;
    for (int r = 0; r < rows; ++r) {
        Progress(int(base + (scale ? int64_t(r) * 100 / scale : 0)));
        const auto [index, date, time, device, event, user, source, adminCheck, tnaEvent] = logs[size_t(r)];
        const uint32_t userId = uint32_t(user);
        const CLogData log{uint8_t(date >> 16),
                           uint8_t(date >> 8),
                           uint8_t(date),
                           uint8_t(time >> 16),
                           uint8_t(time >> 8),
                           uint8_t(time),
                           userId,
                           device,
                           uint8_t(event),
                           uint8_t(source),
                           index,
                           uint8_t(source == kTerminalSource ? tnaEvent : 255)};
        TnaRow row;
        const LogConversion conversion = ConvertLog(&log, &row);
        if (conversion == LogConversion::Row && m_storeStaged) {
            // Stored with its group, and marked once the group is stored.
            row.adminCheck = adminCheck;
            m_pendingRows.push_back(std::move(row));
            if (m_pendingRows.size() >= kMarkGroup) {
                StorePendingRows(taken, released);
            }
        } else if (conversion == LogConversion::Skipped ||
                   (conversion == LogConversion::Row && StoreRow(row))) {
            if (adminCheck != 1) {
                taken.push_back(index);
            }
        } else if (adminCheck != 0) {
            released.push_back(index); // stays unconverted; the next refresh tries again
        }
        if ((taken.size() >= kMarkGroup && !setMarks(taken, 1)) ||
            (released.size() >= kMarkGroup && !setMarks(released, 0))) {
            ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
            return BatchResult::Failed;
        }
    }
    StorePendingRows(taken, released);
    if (!setMarks(taken, 1) || !setMarks(released, 0)) {
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return BatchResult::Failed;
    }
    return BatchResult::Done;
}

bool TnaCalculation::InsertTNARow(const CLogData* log) {
    TnaRow row;
    switch (ConvertLog(log, &row)) {
    case LogConversion::Skipped:
        return true;
    case LogConversion::Failed:
        return false;
    case LogConversion::Row:
        break;
    }
    return StoreRow(row);
}

TnaCalculation::LogConversion TnaCalculation::ConvertLog(const CLogData* log, TnaRow* row) {
    if (!log) {
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return LogConversion::Failed;
    }
    const TnaTime moment =
        MakeTnaTime(2000 + log->nYear, log->nMonth, log->nDay, log->nHour, log->nMinute, log->nSecond);
    CUserData* user = g_UserList.FindUserByID(log->nUserID);
    if (!user) {
        return LogConversion::Failed;
    }
    CTnaRuleData rule;
    if (FindTNADay(moment, user, &rule) == 0) {
        return LogConversion::Failed;
    }
    int event = 0;
    int userEvent = log->nTNAEvent;
    switch (rule.nReaderType) {
    case 0:
        if (!IsIdInList(rule.strReaderSet1, log->nDeviceID)) {
            return LogConversion::Skipped; // taken over without a row
        }
        break;
    case 1:
        if (IsIdInList(rule.strReaderSet1, log->nDeviceID)) {
            event = 1;
        } else if (IsIdInList(rule.strReaderSet2, log->nDeviceID)) {
            event = 2;
        } else {
            return LogConversion::Skipped;
        }
        break;
    case 2:
        if (!IsIdInList(rule.strReaderSet1, log->nDeviceID)) {
            return LogConversion::Skipped;
        }
        event = log->nTNAEvent;
        break;
    default:
        userEvent = 255;
        break;
    }
    m_changedUsers.insert(user->nUserID);
    row->logIndex = log->nPosition;
    row->userId = user->nUserID;
    row->name = user->strUserName.toUtf8();
    row->company = user->nCompany;
    row->department = user->nDepartment;
    row->title = user->nTitle;
    row->device = log->nDeviceID;
    const CivilTime c = TnaCivil(moment);
    row->timeLength = std::snprintf(row->time, sizeof row->time, "%04d-%02d-%02d %02d:%02d:%02d", c.year,
                                    c.month, c.day, c.hour, c.minute, c.second);
    row->event = event;
    row->userEvent = userEvent;
    return LogConversion::Row;
}

void TnaCalculation::BindRow(sqlite3_stmt* stmt, const TnaRow& row) {
    sqlite3_bind_int64(stmt, 1, row.logIndex);
    sqlite3_bind_int64(stmt, 2, int32_t(row.userId));
    sqlite3_bind_text(stmt, 3, row.name.constData(), int(row.name.size()), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, row.company);
    sqlite3_bind_int64(stmt, 5, row.department);
    sqlite3_bind_int64(stmt, 6, row.title);
    sqlite3_bind_int64(stmt, 7, row.device);
    sqlite3_bind_text(stmt, 8, row.time, row.timeLength, SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 9, row.event);
    sqlite3_bind_int64(stmt, 10, row.userEvent);
}

namespace {

// Runs a prepared statement that returns no rows and makes it ready for the next values.
bool StepOnce(sqlite3_stmt* stmt) {
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    return rc == SQLITE_DONE;
}

} // namespace

bool TnaCalculation::StoreRow(const TnaRow& row) {
    bool stored;
    if (m_insertRow) {
        // The refresh's own statement: the same values as below, bound without copies.
        BindRow(m_insertRow, row);
        stored = StepOnce(m_insertRow);
    } else {
        static const std::string kInsert = kInsertRow;
        const QString text = QString::fromLatin1(row.time, row.timeLength);
        stored = Execute(TABLE_LOGROWDATA, kInsert,
                         {row.logIndex, row.userId, QString::fromUtf8(row.name), row.company, row.department,
                          row.title, row.device, text, row.event, row.userEvent});
    }
    if (!stored) {
        m_bInsertFailed = true;
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
    }
    return stored;
}

bool TnaCalculation::PrepareStaging(sqlite3* db) {
    FinishStaging();
    if (!db || sqlite3_exec(db, kCreateStagingTable, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, kClearStaged, nullptr, nullptr, nullptr) != SQLITE_OK) {
        return false;
    }
    const unsigned flags = SQLITE_PREPARE_PERSISTENT;
    if (sqlite3_prepare_v3(db, kStageRow, -1, flags, &m_stageRow, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, kStoreStaged, -1, flags, &m_storeStaged, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v3(db, kClearStaged, -1, flags, &m_clearStaged, nullptr) != SQLITE_OK) {
        FinishStaging();
        return false;
    }
    return true;
}

void TnaCalculation::FinishStaging() {
    for (sqlite3_stmt** stmt : {&m_stageRow, &m_storeStaged, &m_clearStaged}) {
        sqlite3_finalize(*stmt);
        *stmt = nullptr;
    }
    m_pendingRows.clear();
}

void TnaCalculation::StorePendingRows(std::vector<int32_t>& taken, std::vector<int32_t>& released) {
    if (m_pendingRows.empty()) {
        return;
    }
    // One statement stores the whole group: a statement's own work (the table's counter among it) is done
    // once for the group instead of once per row. When it fails nothing of it stays, and the rows are
    // stored one by one, so that only the logs whose own row fails stay unconverted.
    bool together = false;
    if (m_storeStaged) {
        bool staged = true;
        for (const TnaRow& row : m_pendingRows) {
            BindRow(m_stageRow, row);
            if (!StepOnce(m_stageRow)) {
                staged = false;
                break;
            }
        }
        together = staged && StepOnce(m_storeStaged);
        if (!StepOnce(m_clearStaged)) {
            FinishStaging(); // rows left behind must not be stored twice: one by one from here on
        }
    }
    for (const TnaRow& row : m_pendingRows) {
        if (together || StoreRow(row)) {
            if (row.adminCheck != 1) {
                taken.push_back(row.logIndex);
            }
        } else if (row.adminCheck != 0) {
            released.push_back(row.logIndex); // stays unconverted; the next refresh tries again
        }
    }
    m_pendingRows.clear();
}

bool TnaCalculation::QueryTNARows() {
    m_evaluated.valid = false;
    m_evaluated.rowsPerUser.clear();
    int rows = 0;
    if (!ReadAndApplyRows(nullptr, &rows)) {
        return false;
    }
    bool found = rows > 0;

    const int userCount = int(g_UserList.GetCount());
    int k = 0;
    m_nLastProgress = -1;
    std::vector<uint32_t> matching;
    matching.reserve(size_t(userCount));
    for (CUserData* user : g_UserList) {
        Progress(userCount ? k * 100 / userCount : 0);
        ++k;
        if (!UserMatchesFilters(user)) {
            continue;
        }
        matching.push_back(user->nUserID);
        found = true;
    }
    AddEmptyDays(matching);
    m_nLastEvaluatedRows = rows;
    RememberEvaluation(true);
    return found;
}

bool TnaCalculation::UserMatchesFilters(const CUserData* user) const {
    return user->bActive && (m_nCompanyFilter == kNoFilter || user->nCompany == m_nCompanyFilter) &&
           (m_nDepartmentFilter == kNoFilter || user->nDepartment == m_nDepartmentFilter) &&
           (m_nUserIDFilter == 0 || user->nUserID == m_nUserIDFilter) &&
           (m_strUserNameFilter.isEmpty() ||
            user->strUserName.contains(m_strUserNameFilter, Qt::CaseSensitive));
}

namespace {

// A T&A row as the evaluation reads it.
struct ReadRow {
    int32_t index, device, userEvent, userEvent2, adminCheck;
    uint32_t user;
    TnaTime logTime, tnaDate, tnaTime;
};

} // namespace

bool TnaCalculation::ReadAndApplyRows(const std::vector<uint32_t>* users, int* rowCount) {
    const TnaTime from = DateOf(m_dtPeriodStart);
    const TnaTime to = DateOf(m_dtPeriodEnd) + 2 * kTnaDay;
    // A row counts only for a user of the list, and only for the day records of its own user: the rows
    // are read user by user through the index on user and time, each user's rows in time order and rows
    // of one moment in the order they were stored.
    std::string sql = "SELECT nIndex, nUserID, nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nUserEvent, "
                      "nUserEvent2, bAdminCheck FROM tb_logrowdata WHERE nUserID = ? AND dtLogDateTime "
                      "BETWEEN ? AND ? ";
    const QByteArray fromText = TnaTimeText(from).toUtf8();
    const QByteArray toText = TnaTimeText(to).toUtf8();
    DbParams filters;
    if (m_nCompanyFilter != kNoFilter) {
        sql += " and nCompany = ? ";
        filters.emplace_back(m_nCompanyFilter);
    }
    if (m_nDepartmentFilter != kNoFilter) {
        sql += " and nDepartment = ? ";
        filters.emplace_back(m_nDepartmentFilter);
    }
    if (!m_strUserNameFilter.isEmpty()) {
        sql += " and strUserName like ? ";
        filters.emplace_back(QStringLiteral("%") + m_strUserNameFilter + QStringLiteral("%"));
    }
    sql += " order by dtLogDateTime, nIndex";

    // The users to read: the given ones, or every user of the list once; with the user-ID filter only that
    // user.
    std::vector<uint32_t> ids;
    if (users) {
        ids = *users;
    } else {
        std::unordered_set<uint32_t> seen;
        ids.reserve(size_t(g_UserList.GetCount()));
        for (const CUserData* user : g_UserList) {
            if (seen.insert(user->nUserID).second) {
                ids.push_back(user->nUserID);
            }
        }
        // In the order of the day keys' user part (each user's rows are read on their own, so the order of
        // the users changes nothing but where their rows lie among the others').
        std::sort(ids.begin(), ids.end());
    }
    if (m_nUserIDFilter != 0) {
        ids.erase(
            std::remove_if(ids.begin(), ids.end(), [this](uint32_t id) { return id != m_nUserIDFilter; }),
            ids.end());
    }

    // Every row is read before any day record changes: a failing read leaves the records as they were.
    using Row = ReadRow;
    std::vector<Row> read;
    read.reserve(size_t(std::max(m_nLastEvaluatedRows, 0)));
    std::vector<std::pair<uint32_t, int>> readPerUser; // the users with rows, and how many each
    auto failed = [] {
        ShowStatusMessageById(kIdsRefreshFailed, kStatusMilliseconds);
        return false;
    };
    sqlite3* db = g_MainDatabase.Handle();
    if (!ids.empty()) {
        sqlite3_stmt* stmt = nullptr;
        QString error;
        if (!db || !dbutil::Prepare(db, sql, &stmt, &error)) {
            return failed();
        }
        const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(stmt, sqlite3_finalize);
        DbParams params(3 + filters.size());
        std::copy(filters.begin(), filters.end(), params.begin() + 3);
        params[1] = DbValue(fromText.constData());
        params[2] = DbValue(toText.constData());
        auto dateOf = [stmt](int column) {
            // As the general query reads a date column: a text through the date parser, any other value as
            // a day number, NULL or an unreadable text as 0.
            double value = 0;
            const int type = sqlite3_column_type(stmt, column);
            if (type == SQLITE_TEXT) {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
                if (!DbTextToOleDate(text, size_t(sqlite3_column_bytes(stmt, column)), &value)) {
                    value = 0;
                }
            } else if (type != SQLITE_NULL) {
                value = sqlite3_column_double(stmt, column);
            }
            return TnaTimeFromOleDate(value);
        };
        auto intOf = [stmt](int column) { return int32_t(sqlite3_column_int64(stmt, column)); };
        for (const uint32_t id : ids) {
            params[0] = DbValue(id);
            sqlite3_reset(stmt);
            if (!dbutil::Bind(stmt, params, &error)) {
                return failed();
            }
            int rc;
            const size_t before = read.size();
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                Row r;
                r.index = intOf(0);
                r.user = uint32_t(intOf(1));
                r.device = intOf(2);
                r.logTime = dateOf(3);
                r.tnaDate = dateOf(4);
                r.tnaTime = dateOf(5);
                r.userEvent = intOf(6);
                r.userEvent2 = intOf(7);
                r.adminCheck = intOf(8);
                read.push_back(r);
            }
            if (rc != SQLITE_DONE) {
                return failed();
            }
            if (read.size() > before) {
                readPerUser.emplace_back(id, int(read.size() - before));
            }
        }
    }

    if (users) {
        // The day records of these users only; every other record stays as it was evaluated.
        const std::unordered_set<uint32_t> wanted(users->begin(), users->end());
        std::vector<QString> keys;
        DayRecordMap.ForEach([&](const QString& key, const CTnaDayData& d) {
            if (wanted.count(d.nUserID)) {
                keys.push_back(key);
            }
        });
        for (const QString& key : keys) {
            DayRecordMap.Remove(key);
        }
        for (uint32_t id : *users) {
            m_evaluated.rowsPerUser.erase(id);
        }
    } else {
        DayRecordMap.RemoveAll();
    }
    for (const auto& [id, rows] : readPerUser) {
        m_evaluated.rowsPerUser[id] += rows;
    }
    m_nLastProgress = -1;
    const int count = int(read.size());
    // The rows are applied as read, user by user; the records they make go into the map afterwards.
    struct Applying {
        TnaCalculation* calc;
        explicit Applying(TnaCalculation* c) : calc(c) { calc->m_applying.active = true; }
        ~Applying() { calc->m_applying = {}; }
    } applying(this);
    CTnaReportData row; // the members the evaluation reads are set for each row
    for (int r = 0; r < count; ++r) {
        Progress(int(int64_t(r) * 100 / count));
        const Row& in = read[size_t(r)];
        row.nIndex = in.index;
        row.nUserID = in.user;
        row.nDeviceID = in.device;
        row.dtLogDateTime = in.logTime;
        row.dtTNADate = TnaDateOf(in.tnaDate);
        row.dtTNATime = in.tnaTime - TnaDateOf(in.tnaTime);
        row.nUserEvent = in.userEvent;
        row.nUserEvent2 = in.userEvent2;
        row.bAdminCheck = in.adminCheck;
        ProcessTNARow(row);
    }
    AddMadeDays();
    *rowCount = count;
    return true;
}

CTnaDayData* TnaCalculation::MadeDayOf(TnaTime dayStart, const CivilTime& date, uint32_t userId) {
    std::vector<MadeDay>& made = m_applying.made;
    if (userId != m_applying.user) {
        m_applying.user = userId;
        m_applying.userFirst = made.size();
    }
    // A user's rows come in time order: the record is nearly always the last one made.
    const TnaTime keyDate = TnaDateOf(dayStart);
    for (size_t i = made.size(); i > m_applying.userFirst; --i) {
        if (made[i - 1].date == keyDate) {
            return made[i - 1].day.get();
        }
    }
    auto created = std::make_unique<CTnaDayData>();
    created->strKey = TnaDayKey(date, userId);
    created->dtDayStart = dayStart;
    made.push_back({keyDate, std::move(created)});
    return made.back().day.get();
}

void TnaCalculation::AddMadeDays() {
    std::vector<MadeDay> made = std::move(m_applying.made);
    m_applying.made.clear();
    if (made.empty()) {
        return;
    }
    // Date by date, each date's records in the order made: the users came in ascending order, so this is
    // the order of the keys ("date-user") and each record is added next to the one before.
    const auto [low, high] = std::minmax_element(
        made.begin(), made.end(), [](const MadeDay& a, const MadeDay& b) { return a.date < b.date; });
    const int64_t dates = (high->date - low->date) / kTnaDay + 1;
    const TnaTime first = low->date;
    std::vector<uint32_t> order;
    if (dates > 1 && dates <= int64_t(made.size()) && made.size() <= size_t(UINT32_MAX)) {
        std::vector<size_t> starts(size_t(dates) + 1, 0);
        for (const MadeDay& m : made) {
            ++starts[size_t((m.date - first) / kTnaDay) + 1];
        }
        for (size_t d = 1; d < starts.size(); ++d) {
            starts[d] += starts[d - 1];
        }
        order.resize(made.size());
        for (size_t i = 0; i < made.size(); ++i) {
            order[starts[size_t((made[i].date - first) / kTnaDay)]++] = uint32_t(i);
        }
    }
    for (size_t n = 0; n < made.size(); ++n) {
        MadeDay& m = made[order.empty() ? n : order[n]];
        const QString key = m.day->strKey;
        DayRecordMap.FindOrAdd(key, [&m] { return std::move(m.day); });
    }
}

bool TnaCalculation::EvaluateChangedUsers(bool* found) {
    if (int64_t(m_changedUsers.size()) * kKeepEvaluationShare > int64_t(g_UserList.GetCount())) {
        return false;
    }
    int rows = 0;
    if (!m_changedUsers.empty()) {
        std::vector<uint32_t> users(m_changedUsers.begin(), m_changedUsers.end());
        std::sort(users.begin(), users.end());
        if (!ReadAndApplyRows(&users, &rows)) {
            return false;
        }
        std::vector<uint32_t> matching;
        for (uint32_t id : users) {
            const CUserData* user = g_UserList.FindUserByID(id);
            if (user && UserMatchesFilters(user)) {
                matching.push_back(id);
            }
        }
        AddEmptyDays(matching);
    }
    *found = false;
    for (const auto& entry : m_evaluated.rowsPerUser) {
        if (entry.second > 0) {
            *found = true;
            break;
        }
    }
    for (CUserData* user : g_UserList) {
        if (*found) {
            break;
        }
        *found = UserMatchesFilters(user);
    }
    m_nLastEvaluatedRows = rows;
    RememberEvaluation(true);
    return true;
}

void TnaCalculation::RememberEvaluation(bool ok) {
    sqlite3* db = g_MainDatabase.Handle();
    m_evaluated.valid = ok && db;
    m_evaluated.converted = false;
    m_evaluated.summaries = false;
    if (m_evaluated.valid) {
        const CAdoDatabase::RowChanges& changes = g_MainDatabase.TableChanges();
        m_evaluated.connection = changes.connection;
        m_evaluated.logChanges = changes.logs;
        m_evaluated.otherChanges = changes.other;
        m_evaluated.changes = sqlite3_total_changes64(db);
        m_evaluated.dataVersion = DataVersion(db);
        m_evaluated.inputs = EvaluationInputs();
    }
}

uint64_t TnaCalculation::EvaluationInputs() const {
    InputsHash h;
    h.Add(m_dtPeriodStart.toSecsSinceEpoch());
    h.Add(m_dtPeriodEnd.toSecsSinceEpoch());
    h.Add(m_nCompanyFilter);
    h.Add(m_nDepartmentFilter);
    h.Add(int64_t(m_nUserIDFilter));
    h.Add(m_strUserNameFilter);
    h.Add(int64_t(g_UserList.GetCount()));
    for (const CUserData* user : g_UserList) {
        h.Add(int64_t(user->nUserID));
        h.Add(user->bActive);
        h.Add(user->nTNAGroup);
        h.Add(user->nCompany);
        h.Add(user->nDepartment);
        h.Add(user->strUserName);
    }
    h.Add(g_DefaultRuleGroup);
    h.Add(theApp.UseAccessGroupEx);
    h.Add(g_RuleCodeMap.GetCount());
    g_RuleCodeMap.ForEach([&h](int, const CTnaRuleData& r) {
        h.Add(r.nIndex);
        h.Add(r.nDayStart);
        h.Add(r.nMinWT);
        h.Add(r.nAbsentEvent);
        h.Add(r.nReaderType);
        h.Add(r.nCheckIn);
        h.Add(r.nCheckOut);
        h.Add(r.nLateInEvent);
        h.Add(r.nEarlyOutEvent);
        h.Add(r.nTermDays);
        h.Add(r.nOTStart);
        h.Add(r.nOTEnd);
        h.Add(r.nMinOT);
        h.Add(r.bIsDefault);
        h.Add(r.strReaderSet1);
        h.Add(r.strReaderSet2);
    });
    h.Add(g_RuleGroupMap.GetCount());
    g_RuleGroupMap.ForEach([&h](int, const CTnaRuleGroupData& g) {
        for (int v : {g.nIndex, g.nSunRuleCode, g.nMonRuleCode, g.nTueRuleCode, g.nWedRuleCode,
                      g.nThuRuleCode, g.nFriRuleCode, g.nSatRuleCode, g.nHolRuleCode, g.nMonthlyScheduleCode,
                      g.nHolGroup1, g.nHolGroup2, g.bIsDefault}) {
            h.Add(v);
        }
    });
    h.Add(g_MonthlyScheduleMap.GetCount());
    g_MonthlyScheduleMap.ForEach([&h](int, const CMonthlyScheduleData& m) {
        h.Add(m.nIndex);
        h.Add(m.field);
    });
    h.Add(g_HolidayMap.GetCount());
    g_HolidayMap.ForEach([&h](int, const CHolidayData& d) {
        h.Add(d.nIndex);
        h.Add(d.dtDate);
        h.Add(d.bRemoved);
    });
    h.Add(g_HolidayGroupMapEx.GetCount());
    g_HolidayGroupMapEx.ForEach([&h](int, const CHolidayGroupDataEx& g) {
        h.Add(g.nIndex);
        h.Add(g.nEntryCount);
        h.Add(g.holidayTable);
    });
    h.Add(g_UserEventMap.GetCount());
    g_UserEventMap.ForEach([&h](int, const CUserEventData& e) {
        h.Add(e.nIndex);
        h.Add(e.strName);
        h.Add(e.nTNAEvent);
        h.Add(e.bUseLateEarly);
        h.Add(e.bUseCalculateWorkTime);
        h.Add(e.bNoWork);
    });
    return h.value;
}

void TnaCalculation::AddEmptyDays(uint32_t userId) {
    AddEmptyDays(std::vector<uint32_t>{userId});
}

void TnaCalculation::AddEmptyDays(const std::vector<uint32_t>& userIds) {
    const TnaTime start = TnaTimeFromDateTime(m_dtPeriodStart);
    const TnaTime end = TnaTimeFromDateTime(m_dtPeriodEnd);
    int64_t span = end - start;
    int64_t days = span / kTnaDay;
    if (span % kTnaDay < 0) {
        --days;
    }
    const int64_t n = days + 1;
    // Date by date, each date's users in turn: a key is "date-user", so the records of a month's users
    // are added (and later walked and freed) in the order of the map, not scattered over it. Each user's
    // days still come in date order.
    std::vector<CUserData*> users;
    users.reserve(userIds.size());
    for (const uint32_t id : userIds) {
        users.push_back(g_UserList.FindUserByID(id));
    }
    for (int64_t i = 0; i < n; ++i) {
        for (size_t u = 0; u < userIds.size(); ++u) {
            const uint32_t userId = userIds[u];
            CUserData* user = users[u];
            const TnaTime dayStart = GetDayStart(start + i * kTnaDay, user);
            const QString key = TnaDayKey(TnaCivil(dayStart), userId);
            DayRecordMap.FindOrAdd(key, [&] {
                auto day = std::make_unique<CTnaDayData>();
                day->strKey = key;
                day->dtDayStart = dayStart;
                day->nUserID = userId;
                day->nInCode = day->nOutCode =
                    IsDayOff(dayStart, user) ? CTnaDayData::kDayOff : CTnaDayData::kAbsent;
                return day;
            });
        }
    }
}
