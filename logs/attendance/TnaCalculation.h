// The time-and-attendance calculation of the report view: converting attendance logs into T&A rows,
// the T&A calendar, the evaluation of T&A days and the summaries. The report view owns one
// TnaCalculation, keeps its controls' values in the public view state below and forwards its commands;
// the calculation reaches the view's grids through an ITnaReportSink.
#pragma once

#include "core/IdMap.h"
#include "core/TnaRecords.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class CLogData;
class CUserData;
class CTnaRuleGroupData;

// What the calculation asks of the report view.
class ITnaReportSink {
  public:
    virtual ~ITnaReportSink() = default;
    // Takes the controls' values into the view state (true) or writes the state back (false).
    virtual void UpdateData(bool saveAndValidate) { (void)saveAndValidate; }
    // The three grid fills from the record maps.
    virtual void FillDayGrid() = 0;
    virtual void FillDailySummaryGrid() = 0;
    virtual void FillSummaryGrid() = 0;
    // Removes the rows of the three grids and redraws them empty.
    virtual void ClearGrids() = 0;
    // Shows the grid of the current layout.
    virtual void OnReportKind() = 0;
};

// Results an administrator assigns to a day (the string id of each result's text).
enum ResultCode : int {
    kResultLate = 9920,
    kResultEarlyLeave = 9922,
    kResultOverTime = 9924,
    kResultAbsent = 9926,
    kResultPublicHoliday = 9928,
    kResultDayOff = 9929,
    kResultVacation = 9930,
    kResultSickLeave = 9931,
    kResultBusinessTrip = 9932,
    kResultLateOverTime = 9933,
    kResultLateEarlyLeave = 9934,
};

// Report layouts (ReportKind).
enum ReportKind : int {
    kReportDaily = 0,
    kReportPerPerson = 1,
    kReportDailySummary = 2,
    kReportSummary = 3,
    kReportOther = 4,
};

// Grids of the report view.
constexpr int kDayGrid = 1381;
constexpr int kDailySummaryGrid = 1382;
constexpr int kSummaryGrid = 1383;

// Minutes of an HHMM total, and an HHMM total with minutes added.
int HhmmMinutes(int hhmm);
int AddHhmmMinutes(int hhmm, int minutes);
// A span of whole seconds as HHMM: total minutes + 40 x total hours.
int ToHHMM(int64_t seconds);

// The key of a user's day record: the calendar date of the T&A day start as "YYYYMMDD", "-" and the
// user ID as ten digits.
QString TnaDayKey(const CivilTime& date, uint32_t userId);

class TnaCalculation {
  public:
    explicit TnaCalculation(ITnaReportSink* sink = nullptr);
    ~TnaCalculation();
    TnaCalculation(const TnaCalculation&) = delete;
    TnaCalculation& operator=(const TnaCalculation&) = delete;

    void SetSink(ITnaReportSink* sink) { m_pSink = sink; }

    // --- view state (the report view's controls) ---
    QDateTime m_dtPeriodStart;     // picker 1029
    QDateTime m_dtPeriodEnd;       // picker 1030
    int m_nCompanyFilter = 0xFFFF; // item data of the company combo, 0xFFFF = no filter
    int m_nDepartmentFilter = 0xFFFF;
    QString m_strUserIDFilter;        // edit 1117
    uint32_t m_nUserIDFilter = 0;     // 0 = no filter; set by each refresh from the text
    QString m_strUserNameFilter;      // edit 1114, empty = no filter
    int m_bRebuildAll = 0;            // check box 1016
    int m_nReportKind = kReportDaily; // the current layout
    CRecordMap<CTnaDayData> DayRecordMap;
    CRecordMap<CTnaEventData> DateSummaryMap;
    CRecordMap<CTnaEventData> UserSummaryMap;

    // --- the calculation ---
    // Button 1041: converts the period's new attendance logs, evaluates the days and fills the grids.
    void RefreshReports();
    // Converts one log into a T&A row. True when the log is taken over (stored, or skipped by the rule's
    // device lists); false when it stays unconverted.
    bool InsertTNARow(const CLogData* log);
    // Reads the period's T&A rows into DayRecordMap and gives every matching active user a record for
    // each day; true when a row or such a user was found.
    bool QueryTNARows();
    // The number of T&A rows that the last refresh read and applied: every row of the period after a full
    // evaluation, only the rows of the users whose rows changed when the day records could be kept.
    int LastEvaluatedRows() const { return m_nLastEvaluatedRows; }
    // Gives the user a day record for every T&A day of the period that has none.
    void AddEmptyDays(uint32_t userId);
    // The same for each of the users, date by date: the records come in the order of their keys.
    void AddEmptyDays(const std::vector<uint32_t>& userIds);
    // Applies one T&A row to the day record of its user and T&A day and evaluates the day again.
    void ProcessTNARow(const CTnaReportData& row);
    // Rebuilds DateSummaryMap and UserSummaryMap from DayRecordMap.
    void BuildSummaries();
    // The checks that a refresh runs first.
    bool ValidatePeriod();
    bool CheckTnaRules();
    // Check box 1016: asks before a rebuild of everything.
    void OnRebuildAllClicked();
    // The grid that the copy command copies from, by the current layout; 0 for none.
    int OnEditCopy() const;

    // --- the T&A calendar ---
    // Start of the T&A day of the calendar date of `date`; 0 without user or rule group, `date` itself
    // without any rule.
    TnaTime GetDayStart(TnaTime date, CUserData* user);
    // Start of the T&A day that `moment` belongs to, with a copy of that day's rule in `rule`; 0 when
    // there is no user, rule group or rule (`rule` then unchanged).
    TnaTime FindTNADay(TnaTime moment, CUserData* user, CTnaRuleData* rule);
    bool IsHoliday(int month, int day, int year);
    bool IsGroupHoliday(int month, int day, int year, CUserData* user);
    bool IsScheduledDayOff(TnaTime date, CUserData* user);
    static int GetWeekOfMonth(TnaTime date);

    // --- T&A event kinds ---
    // Seeds tb_userevent with the four default kinds when it is empty and loads g_UserEventMap; every
    // caller passes 1. False (after a message with the database's failure) when the table could not be read
    // or seeded; the kinds loaded before then stay.
    static bool LoadTNAUserEvents(int reload);

  private:
    struct BatchUser {
        uint32_t nUserID;
        TnaTime windowStart;
        TnaTime windowEnd;
    };
    enum class BatchResult { Done, Failed };
    // A converted log's T&A row: the values of its insert, and the log's mark before the conversion.
    struct TnaRow {
        int32_t logIndex = 0;
        int32_t adminCheck = 0;
        uint32_t userId = 0;
        QByteArray name;
        int company = 0;
        int department = 0;
        int title = 0;
        int32_t device = 0;
        char time[24] = {}; // "YYYY-MM-DD HH:MM:SS", the three time columns
        int timeLength = 0;
        int event = 0;
        int userEvent = 0;
    };
    enum class LogConversion { Skipped, Failed, Row };
    // The part of InsertTNARow before the insert: Skipped for a log taken over without a row (the rule's
    // device lists), Failed for one that stays unconverted, Row with the row to store in `row`.
    LogConversion ConvertLog(const CLogData* log, TnaRow* row);
    // Inserts one row; a failure shows the refresh's failure status.
    bool StoreRow(const TnaRow& row);
    static void BindRow(sqlite3_stmt* stmt, const TnaRow& row);
    // The staged inserts of a conversion: prepared at its start (false when they cannot be, the rows are
    // then stored one by one), finished at its end.
    bool PrepareStaging(sqlite3* db);
    void FinishStaging();
    // Stores the waiting rows and adds their logs to those to mark taken over or unconverted.
    void StorePendingRows(std::vector<int32_t>& taken, std::vector<int32_t>& released);
    BatchResult ConvertBatch(const std::vector<BatchUser>& batch, int position, int userCount, int32_t lower,
                             int32_t upper);
    // Reads the period's rows of the given users (all users when null) and applies them; false on a
    // database failure.
    bool ReadAndApplyRows(const std::vector<uint32_t>* users, int* rows);
    bool UserMatchesFilters(const CUserData* user) const;
    // Evaluates again only the days of the users whose T&A rows this refresh changed, when nothing else
    // that the day records depend on changed since they were evaluated. False when that does not hold or
    // fails; the caller then evaluates everything.
    bool EvaluateChangedUsers(bool* found);
    void RememberEvaluation(bool ok);
    uint64_t EvaluationInputs() const;
    CTnaRuleGroupData* RuleGroupOf(CUserData* user);
    const CTnaRuleData* RuleOfDate(TnaTime date, CUserData* user, CTnaRuleGroupData* group);
    bool IsDayOff(TnaTime dayStart, CUserData* user);
    void Progress(int percentage);

    ITnaReportSink* m_pSink;
    int m_nLastProgress = -1;
    int m_nLastEvaluatedRows = 0;

    // The state that DayRecordMap was last evaluated from: the program connection's change counts (all
    // rows, attendance-log rows, rows of other tables), the data version that writes by other connections
    // move, and a hash of the period, the filters, the users and the T&A tables in memory.
    struct Evaluated {
        bool valid = false;
        uint64_t connection = 0;
        int64_t changes = 0;
        int64_t logChanges = 0;
        int64_t otherChanges = 0;
        int64_t dataVersion = 0;
        uint64_t inputs = 0;
        std::unordered_map<uint32_t, int> rowsPerUser;
        // Set by a refresh: its conversion ran without a failing statement, with this own-records-only
        // state, and the summaries were built from the records.
        bool converted = false;
        bool ownOnly = false;
        bool summaries = false;
    } m_evaluated;
    // While ReadAndApplyRows applies its rows, the day records they make stay out of DayRecordMap and are
    // added once the last row is applied, in the order of their keys. The rows come user by user, so the
    // record of a row is among those made since the first row of its user.
    struct MadeDay {
        TnaTime date; // the calendar date of the day start: the date of the key
        std::unique_ptr<CTnaDayData> day;
    };
    struct {
        bool active = false;
        std::vector<MadeDay> made;
        uint32_t user = 0;
        size_t userFirst = 0; // the first of `made` that belongs to `user`
    } m_applying;
    CTnaDayData* MadeDayOf(TnaTime dayStart, const CivilTime& date, uint32_t userId);
    void AddMadeDays();
    // A statement of the current conversion failed: the next refresh converts again whatever changed.
    bool m_bInsertFailed = false;
    // Users whose T&A rows the current refresh's conversion stored.
    std::unordered_set<uint32_t> m_changedUsers;
    // The conversion's insert, prepared once per refresh inside its transaction.
    sqlite3_stmt* m_insertRow = nullptr;
    sqlite3_stmt* m_stageRow = nullptr;
    sqlite3_stmt* m_storeStaged = nullptr;
    sqlite3_stmt* m_clearStaged = nullptr;
    std::vector<TnaRow> m_pendingRows;
};
