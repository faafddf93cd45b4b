// T&A days as a table: stored T&A rows and the rule maps in, the day record and both summaries out.
// Rule A: day start 0600, due 0900-1800, break 1200-1300, overtime 1800-2200 (counts from 2 h).
// Rule N: day start 1800, due 2200-0600, break 0200-0300, overtime 0600-0800 (counts from 1 h).
// Rows carry no event (255) and come from device 2 unless a case says otherwise.
#include "tests/attendance/AttendanceTestSupport.h"

#include <functional>

namespace {

// A moment of a case: days after the case's date x 10000 + HHMM; -1 for none.
constexpr int kNone = -1;

// Cases fill this by position, so a value further right needs the ones before it spelled out:
// {1830, 2, 255, 9930} repeats the default device and event only to reach the result.
struct Punch {
    int at;
    int device = 2;
    int userEvent = 255;
    int result = 0;
};

// Counters a case does not name stay 0 and RunCase compares them too, so a case must name each
// count it causes. Totals are HHMM numbers, not minutes: leaving at 08:55 against 18:00 gives
// earlyTotal 905. Designated initializers have to follow the declaration order, so moving a field
// can break the table.
struct SummaryCounts {
    int late = 0, lateTotal = 0, early = 0, earlyTotal = 0, absent = 0, overtimeDays = 0, worked = 0,
        workTotal = 0, overtimeTotal = 0, holidayDays = 0, holidayTotal = 0, vacation = 0;
};

// The members up to summary are given by position, so inserting one shifts the values of each
// case. The two optional checks stay last so that cases can leave them out.
struct DayCase {
    const char* name;
    // A function and not a finished rule: RunCase builds a new rule for each run, so the index it
    // then writes does not reach the table.
    std::function<CTnaRuleData()> rule;
    QDate date;
    // A listed holiday and a scheduled day off come from different maps, yet with work done both
    // expect out-code 100 and the time in the holiday total as well as in the work total.
    bool listedHoliday;
    bool scheduledOff;
    std::vector<Punch> rows;
    // in and out are moments like Punch::at, while work and overtime are HHMM durations. The table
    // expects in-code 1 for late, 200 for a working day without rows and 250 for a holiday without
    // rows; out-code 2 for early, 3 for too little work and 100 for work on a day off. On a
    // holiday the in-code can be 1 without a late day being counted.
    int in, inCode, out, outCode, work, overtime, overtimeCount;
    SummaryCounts summary;
    // Where the counted time begins if that is not the check-in: arriving at 12:30, in the break,
    // counts from 13:00, so leaving at 18:00 gives work 500. Lateness still runs from 09:00 to
    // 12:30, which is 330.
    int effectiveIn = kNone; // checked when set
    // 0 is a real expectation: with only device 9 in the in-list, the row of device 2 must leave
    // no log entry, though the day still counts as worked.
    int entries = kNone;     // number of log entries, checked when set
};

// Takes the rule by value, so the change works on a copy and a case states just its difference
// from the base rule.
CTnaRuleData With(CTnaRuleData rule, const std::function<void(CTnaRuleData&)>& change) {
    change(rule);
    return rule;
}

// Keeps the due times and the overtime window but drops the break, so work is the plain span:
// 08:50 to 18:10 gives 920. The two strings are lists of in-devices and out-devices; with type 1,
// device 2 opens the day at 08:50 although device 3 has a row at 08:00.
CTnaRuleData NoBreak(CTnaRuleData r, int type, const char* in = "", const char* out = "") {
    r.nReaderType = type;
    // Index 0 holds the due times and index 1 the break; a break from 0 to 0 leaves nothing to
    // subtract.
    r.nCheckIn[1] = r.nCheckOut[1] = 0;
    r.strReaderSet1 = QString::fromLatin1(in);
    r.strReaderSet2 = QString::fromLatin1(out);
    return r;
}

// Expected work is the span minus the break: 08:55 to 18:30 is 9:35, less 1:00 gives 835, and its
// 30 minutes of overtime stay below the 2 hours that count. With reader type 2, work stops at the
// earliest end after the start while the check-out is the last one: rows at 08:00, 12:00 and 17:00
// give out 1700 but work 400.
const std::vector<DayCase>& DayCases() {
    static const QDate wed(2008, 3, 5);
    static const QDate christmas(2008, 12, 25);
    // clang-format off
    static const std::vector<DayCase> cases = {
        {"A three rows", [] { return RuleA(); }, wed, false, false, {{855}, {1210}, {1830}},
         855, 0, 1830, 0, 835, 30, 0, {.worked = 1, .workTotal = 835}},
        {"A single row", [] { return RuleA(); }, wed, false, false, {{850}},
         850, 0, kNone, 0, 0, 0, 0, {.worked = 1}},
        {"A no row", [] { return RuleA(); }, wed, false, false, {},
         kNone, 200, kNone, 200, 0, 0, 0, {.absent = 1}},
        {"A one moment from two devices", [] { return RuleA(); }, wed, false, false, {{855, 2}, {855, 3}},
         855, 0, 855, 2, 0, 0, 0, {.early = 1, .earlyTotal = 905, .worked = 1}},
        {"A late with overtime", [] { return RuleA(); }, wed, false, false, {{910}, {2030}},
         910, 1, 2030, 0, 1020, 230, 1,
         {.late = 1, .lateTotal = 10, .overtimeDays = 1, .worked = 1, .workTotal = 1020, .overtimeTotal = 230}},
        {"A listed holiday without rows", [] { return RuleA(); }, christmas, true, false, {},
         kNone, 250, kNone, 250, 0, 0, 0, {}},
        {"A listed holiday with rows", [] { return RuleA(); }, christmas, true, false, {{1000}, {1500}},
         1000, 1, 1500, 100, 400, 0, 0, {.worked = 1, .workTotal = 400, .holidayDays = 1, .holidayTotal = 400}},
        {"N across midnight", [] { return RuleN(1); }, wed, false, false, {{2150}, {10620}},
         2150, 0, 10620, 0, 730, 20, 0, {.worked = 1, .workTotal = 730}},
        {"N late and early", [] { return RuleN(1); }, wed, false, false, {{2210}, {10530}},
         2210, 1, 10530, 2, 620, 0, 0,
         {.late = 1, .lateTotal = 10, .early = 1, .earlyTotal = 30, .worked = 1, .workTotal = 620}},
        {"N over the night Berlin changes its clocks", [] { return RuleN(1); }, QDate(2008, 3, 29), false, false,
         {{2155}, {10605}}, 2155, 0, 10605, 0, 710, 5, 0, {.worked = 1, .workTotal = 710}},

        {"type 1 out-device first", [] { return NoBreak(RuleA(), 1, "2", "3"); }, wed, false, false,
         {{800, 3}, {850, 2}, {1810, 3}}, 850, 0, 1810, 0, 920, 10, 0, {.worked = 1, .workTotal = 920},
         kNone, 3},
        {"type 2 default events", [] { return NoBreak(RuleA(), 2); }, wed, false, false,
         {{800, 2, 0}, {1700, 2, 1}}, 800, 0, 1700, 2, 900, 0, 0,
         {.early = 1, .earlyTotal = 100, .worked = 1, .workTotal = 900}},
        {"type 2 earliest end after the start", [] { return NoBreak(RuleA(), 2); }, wed, false, false,
         {{800, 2, 0}, {1200, 2, 1}, {1700, 2, 1}}, 800, 0, 1700, 2, 400, 0, 0,
         {.early = 1, .earlyTotal = 100, .worked = 1, .workTotal = 400}},
        {"type 2 row without key", [] { return NoBreak(RuleA(), 2); }, wed, false, false,
         {{800, 2, 0}, {1000}, {1700, 2, 1}}, 800, 0, 1700, 2, 900, 0, 0,
         {.early = 1, .earlyTotal = 100, .worked = 1, .workTotal = 900}, kNone, 3},
        {"type 4 lunch break", [] { return NoBreak(RuleA(), 4, "2", "3"); }, wed, false, false,
         {{800, 2}, {1200, 3}, {1300, 2}, {1700, 3}}, 800, 0, 1700, 2, 800, 0, 0,
         {.early = 1, .earlyTotal = 100, .worked = 1, .workTotal = 800}},
        {"excused late arrival", [] { return RuleA(); }, wed, false, false, {{1000, 2, 2}, {1800}},
         1000, 0, 1800, 0, 800, 0, 0, {.worked = 1, .workTotal = 800}, 900},
        {"due check-out after midnight", [] { return With(NoBreak(RuleA(), 0), [](CTnaRuleData& r) {
             // A due check-out below the due check-in lies on the next day, here 17:00 to 02:00.
             // Leaving at 01:30 is therefore 30 minutes early, and 16:50 to 01:30 gives work 840.
             r.nCheckIn[0] = 1700;
             r.nCheckOut[0] = 200;
             // The overtime window moves along with the due check-out; Rule A's start of 18:00
             // would lie inside this shift.
             r.nOTStart = 200;
             r.nOTEnd = 400;
         }); },
         wed, false, false, {{1650}, {10130}}, 1650, 0, 10130, 2, 840, 0, 0,
         {.early = 1, .earlyTotal = 30, .worked = 1, .workTotal = 840}},
        {"arrival in the break", [] { return RuleA(); }, wed, false, false, {{1230}, {1800}},
         1230, 1, 1800, 0, 500, 0, 0, {.late = 1, .lateTotal = 330, .worked = 1, .workTotal = 500}, 1300},
        {"minimum work missed by a minute", [] { return With(RuleA(), [](CTnaRuleData& r) { r.nMinWT = 8; }); },
         wed, false, false, {{900}, {1759}}, 900, 0, 1759, 3, 759, 0, 0, {.absent = 1}},
        {"minimum work reached", [] { return With(RuleA(), [](CTnaRuleData& r) { r.nMinWT = 8; }); },
         wed, false, false, {{900}, {1800}}, 900, 0, 1800, 0, 800, 0, 0, {.worked = 1, .workTotal = 800}},
        {"overtime window 1800-2000", [] { return With(RuleA(), [](CTnaRuleData& r) { r.nOTEnd = 2000; }); },
         wed, false, false, {{900}, {2030}}, 900, 0, 2030, 0, 1030, 200, 1,
         {.overtimeDays = 1, .worked = 1, .workTotal = 1030, .overtimeTotal = 200}},
        {"overtime window 1800-0000", [] { return With(RuleA(), [](CTnaRuleData& r) { r.nOTEnd = 0; }); },
         wed, false, false, {{900}, {2030}}, 900, 0, 2030, 0, 1030, 230, 1,
         {.overtimeDays = 1, .worked = 1, .workTotal = 1030, .overtimeTotal = 230}},
        {"due time with a minute part above 59",
         [] { return With(RuleA(), [](CTnaRuleData& r) { r.nCheckIn[0] = 870; }); }, wed, false, false,
         {{905}, {1800}}, 905, 0, 1800, 0, 755, 0, 0, {.worked = 1, .workTotal = 755}},
        {"arrival after the overtime start", [] { return RuleA(); }, wed, false, false, {{1900}, {2100}},
         1900, 1, 2100, 0, 200, 0, 0, {.late = 1, .lateTotal = 1000, .worked = 1, .workTotal = 200}},
        {"scheduled day off", [] { return RuleA(); }, wed, false, true, {{850}, {2000}},
         850, 0, 2000, 100, 1010, 0, 0, {.worked = 1, .workTotal = 1010, .holidayDays = 1, .holidayTotal = 1010}},
        {"vacation assigned on one row", [] { return RuleA(); }, wed, false, false, {{855}, {1830, 2, 255, 9930}},
         855, 0, 1830, 0, 835, 30, 0, {.worked = 1, .workTotal = 835, .vacation = 1}},
        {"device outside the in-list", [] { return With(RuleA(), [](CTnaRuleData& r) { r.strReaderSet1 = "9"; }); },
         wed, false, false, {{855}}, kNone, 0, kNone, 0, 0, 0, 0, {.worked = 1}, kNone, 0},
    };
    // clang-format on
    return cases;
}

// 10620 / 10000 is 1 day and 10620 % 10000 is 620, so 06:20 on the next day. Callers must sort out
// kNone first, since -1 would come out as minute -1. The days are added without a carry, so a case
// at a month's end would rely on MakeTnaTime for it.
TnaTime At(const QDate& date, int at) {
    const int days = at / 10000;
    const int hhmm = at % 10000;
    return MakeTnaTime(date.year(), date.month(), date.day() + days, hhmm / 100, hhmm % 100);
}

class DayTable : public AttendanceTest {
  protected:
    // A failed ASSERT returns from this function only, so the loop over the table still goes on to
    // the next case.
    void RunCase(const DayCase& c) {
        SCOPED_TRACE(c.name);
        // These maps are global and outlive a case, so the rule, group, holiday and user of the
        // case before have to go before this one adds its own under the same numbers.
        g_RuleCodeMap.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        g_HolidayMap.RemoveAll();
        g_UserList.RemoveAll();
        // Most cases share one date and one user, so rows left from the case before would join
        // this case's day.
        RawDb(MainPath(), false).Exec("DELETE FROM tb_logrowdata");

        CTnaRuleData rule = c.rule();
        // Set whatever index the rule was built with, so that the one group made below fits each
        // case.
        rule.nIndex = 1;
        g_RuleCodeMap.AddCopy(rule);
        CTnaRuleGroupData group = GroupOf(1, 1);
        CMonthlyScheduleData* schedule = g_MonthlyScheduleMap.Lookup(1);
        // The schedule map is not cleared above: entry 1 must already exist and is reused, so a
        // day off set by an earlier case is wiped here.
        schedule->field.fill(0);
        if (c.scheduledOff) {
            group.nMonthlyScheduleCode = 1;
            // Seven cells a week, with week and weekday both counted from 1: week 2 and weekday 4
            // would give 7 * 1 + 4 - 1 = 10.
            const int cell =
                7 * (TnaCalculation::GetWeekOfMonth(At(c.date, 0)) - 1) + TnaWeekday(At(c.date, 0)) - 1;
            schedule->field[size_t(cell)] = 1;
        }
        g_RuleGroupMap.AddCopy(group);
        // User 7 is added below without naming a group, so the default has to lead to this one.
        g_DefaultRuleGroup = 1;
        if (c.listedHoliday) {
            CHolidayData holiday;
            holiday.nIndex = 1;
            // The month sits above the low byte, the day in it, and there is no year: 25 December
            // is 12 * 256 + 25 = 3097.
            holiday.dtDate = c.date.month() << 8 | c.date.day();
            g_HolidayMap.AddCopy(holiday);
        }
        AddUser(7);
        for (const Punch& p : c.rows) {
            StoreRow(7, p.device, At(c.date, p.at), p.userEvent, p.result);
        }
        // The period names T&A days, not clock times: with both ends on one date, Rule N must
        // still bring in the row at 06:20 of the next morning, because its day starts at 18:00.
        calc.m_dtPeriodStart = calc.m_dtPeriodEnd = QDateTime(c.date, QTime(0, 0));

        ASSERT_TRUE(calc.QueryTNARows());
        // Works on the records the query left in DayRecordMap, so it has to come second.
        calc.BuildSummaries();
        const QString dateKey = c.date.toString(QStringLiteral("yyyyMMdd"));
        // One record is expected even without rows, as it carries the absence or holiday code.
        // Where the date changes between cases, this also shows that the query drops the earlier
        // record.
        ASSERT_EQ(calc.DayRecordMap.GetCount(), 1);
        const CTnaDayData* day = Day(dateKey.toLatin1().constData(), 7);
        ASSERT_NE(day, nullptr);
        EXPECT_EQ(day->bInFound, c.in != kNone ? 1 : 0);
        if (c.in != kNone) {
            EXPECT_EQ(TnaTimeText(day->dtInTime), TnaTimeText(At(c.date, c.in)));
        }
        // Compared even without a check-in, since the code then tells the kinds of empty day
        // apart: 200, 250, or 0 when the in-list shuts the device out.
        EXPECT_EQ(day->nInCode, c.inCode);
        EXPECT_EQ(day->bOutFound, c.out != kNone ? 1 : 0);
        if (c.out != kNone) {
            EXPECT_EQ(TnaTimeText(day->dtOutTime), TnaTimeText(At(c.date, c.out)));
        }
        EXPECT_EQ(day->nOutCode, c.outCode);
        EXPECT_EQ(day->nWorkTime, c.work);
        EXPECT_EQ(day->nOverTime, c.overtime);
        EXPECT_EQ(day->nOverTimeCount, c.overtimeCount);
        if (c.effectiveIn != kNone) {
            EXPECT_EQ(TnaTimeText(day->dtEffectiveIn), TnaTimeText(At(c.date, c.effectiveIn)));
        }
        if (c.entries != kNone) {
            EXPECT_EQ(day->logs.GetCount(), c.entries);
        }

        const CTnaEventData* user = UserSummary(7);
        const CTnaEventData* date = DateSummary(dateKey.toLatin1().constData());
        ASSERT_NE(user, nullptr);
        ASSERT_NE(date, nullptr);
        // The date summary stands for a T&A day and not for a person, so it carries that day's
        // start and user 0.
        EXPECT_EQ(date->dtTimeStamp, day->dtDayStart);
        EXPECT_EQ(user->nUserID, 7u);
        EXPECT_EQ(date->nUserID, 0u);
        const SummaryCounts& s = c.summary;
        // With one user and one day, both summaries must hold the same counts.
        for (const CTnaEventData* sum : {user, date}) {
            SCOPED_TRACE(sum == user ? "user summary" : "date summary");
            EXPECT_EQ(sum->nLateDays, s.late);
            EXPECT_EQ(sum->nEarlyLeaveDays, s.early);
            EXPECT_EQ(sum->nAbsentDays, s.absent);
            EXPECT_EQ(sum->nOverTimeDays, s.overtimeDays);
            EXPECT_EQ(sum->nWorkDays, s.worked);
            EXPECT_EQ(sum->nHolidayWorkDays, s.holidayDays);
            EXPECT_EQ(sum->nWorkTotal, s.workTotal);
            EXPECT_EQ(sum->nOverTimeTotal, s.overtimeTotal);
            EXPECT_EQ(sum->nHolidayWorkTotal, s.holidayTotal);
            EXPECT_EQ(sum->nVacationDays, s.vacation);
        }
        // Late and early time is added up per user only: arriving at 09:10 gives both summaries
        // one late day, but the user a total of 10 and the date 0.
        EXPECT_EQ(user->nLateTotal, s.lateTotal);
        EXPECT_EQ(user->nEarlyLeaveTotal, s.earlyTotal);
        EXPECT_EQ(date->nLateTotal, 0);
        EXPECT_EQ(date->nEarlyLeaveTotal, 0);
    }
};

TEST_F(DayTable, RowsGiveTheDayAndItsSummaries) {
    AddDefaultEvents();
    // The expected figures are wall-clock values and hold in both zones. Berlin skips an hour in
    // the night after 29 March 2008, yet 21:55 to 06:05 must still give 8:10 less the break, 710.
    InBothZones([this] {
        for (const DayCase& c : DayCases()) {
            RunCase(c);
        }
    });
}

// The event kinds have to be there before the query, which takes the name of event 2 from them.
// The entry keeps 10:00 as its log time, and only its effective time goes back to the due 09:00.
TEST_F(DayTable, ExcusedArrivalMovesTheLogEntryAndNamesTheEvent) {
    AddDefaultEvents();
    g_RuleCodeMap.AddCopy(RuleA());
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    AddUser(7, 1);
    const TnaTime ten = MakeTnaTime(2008, 3, 5, 10, 0);
    StoreRow(7, 2, ten, 2);
    SetPeriod(2008, 3, 5, 2008, 3, 5);
    ASSERT_TRUE(calc.QueryTNARows());
    const CTnaDayData* day = Day("20080305", 7);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->strInEventName, QStringLiteral("외근"));
    // Has to stop the test on a wrong count, because ForEach over an empty log would check nothing
    // and pass.
    ASSERT_EQ(day->logs.GetCount(), 1);
    day->logs.ForEach([&](const QString&, const CTnaLogData& entry) {
        EXPECT_EQ(entry.dtLogTime, ten);
        EXPECT_EQ(entry.dtEffectiveTime, MakeTnaTime(2008, 3, 5, 9, 0));
        EXPECT_EQ(entry.strEventName, QStringLiteral("외근"));
        EXPECT_EQ(entry.nEvent, 2);
        EXPECT_EQ(entry.bInUse, 1);
        EXPECT_EQ(entry.nDeviceID, 2);
    });
}

// Result and administrator mark come from the second row alone. The comparison is exact, so it
// also demands that no other flag is set.
TEST_F(DayTable, AssignedResultAndAdministratorChangeSetTheFlags) {
    g_RuleCodeMap.AddCopy(RuleA());
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    AddUser(7, 1);
    StoreRow(7, 2, MakeTnaTime(2008, 3, 5, 8, 55));
    StoreRow(7, 2, MakeTnaTime(2008, 3, 5, 18, 30), 255, 9930, 1);
    SetPeriod(2008, 3, 5, 2008, 3, 5);
    ASSERT_TRUE(calc.QueryTNARows());
    const CTnaDayData* day = Day("20080305", 7);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->nFlags, CTnaDayData::kFlagAdminChanged | CTnaDayData::kFlagResultAssigned);
    EXPECT_EQ(day->nResult, 9930);
}

TEST_F(DayTable, RowWithoutDeviceLeavesTheDayWithoutCheckIn) {
    // A row of device 0 only carries a result: the day's check-in is taken back until a later row.
    g_RuleCodeMap.AddCopy(RuleA());
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    AddUser(7, 1);
    // As the earliest row it would otherwise be the check-in. Its result must outlast the next
    // row, which brings result 0.
    StoreRow(7, 0, MakeTnaTime(2008, 3, 5, 7, 0), 255, 9931);
    StoreRow(7, 2, MakeTnaTime(2008, 3, 5, 8, 55));
    SetPeriod(2008, 3, 5, 2008, 3, 5);
    ASSERT_TRUE(calc.QueryTNARows());
    const CTnaDayData* day = Day("20080305", 7);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->bInFound, 1);
    EXPECT_EQ(day->dtInTime, MakeTnaTime(2008, 3, 5, 8, 55));
    EXPECT_EQ(day->nResult, 9931);
    // The row of device 0 stays in the log with both times emptied, so exactly one such entry is
    // expected beside the one of 08:55.
    int emptyTimes = 0;
    day->logs.ForEach([&](const QString&, const CTnaLogData& entry) {
        emptyTimes += entry.dtLogTime == 0 && entry.dtEffectiveTime == 0 ? 1 : 0;
    });
    EXPECT_EQ(emptyTimes, 1);
}

} // namespace

namespace {

TEST_F(DayTable, DayComesFromTheLogTimeAndTimesFromTheTnaColumns) {
    g_RuleCodeMap.AddCopy(RuleA());
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    AddUser(7, 1);
    // Edited outside the program: the log time says 5 March 05:00 (the T&A day of the 4th), the T&A
    // columns say 6 March 10:00.
    RawDb(MainPath(), false)
        .Exec("INSERT INTO tb_logrowdata (nLogIndex, nUserID, strUserName, nCompany, nDepartment, nTitle, "
              "nDeviceID, dtLogDateTime, dtTNADate, dtTNATime, nEvent, nUserEvent, nUserEvent2, bAdminCheck) "
              "VALUES (0, 7, 'User', 3, 4, 5, 2, '2008-03-05 05:00:00', '2008-03-06 00:00:00', "
              "'1899-12-30 10:00:00', 0, 255, 0, 0)");
    // Only the 4th is asked for: 05:00 lies before the day start of 06:00, so the row belongs to
    // the day before its calendar date.
    SetPeriod(2008, 3, 4, 2008, 3, 4);
    ASSERT_TRUE(calc.QueryTNARows());
    const CTnaDayData* day = Day("20080304", 7);
    ASSERT_NE(day, nullptr);
    EXPECT_EQ(day->dtInTime, MakeTnaTime(2008, 3, 6, 10, 0));
    // Late, because 10:00 on the 6th is after the due 09:00 of the 4th. The 1899 date in dtTNATime
    // does not show in the result; that column gives the clock time only.
    EXPECT_EQ(day->nInCode, 1);
}

} // namespace

namespace {

// The day record key written directly agrees with its printed form, at the widths' edges too.
TEST(DayKey, AgreesWithThePrintedForm) {
    // User 1 is padded to ten digits, 4294967295 fills them, and 2147483648 would turn negative in
    // a signed int. Year 1 becomes 0001, year 10000 makes the key one digit longer, and -1 prints
    // as -001 because the sign counts toward the width.
    const std::pair<CivilTime, uint32_t> cases[] = {
        {{2008, 3, 5, 0, 0, 0}, 1u},          {{1999, 12, 31, 23, 59, 59}, 4294967295u},
        {{2026, 1, 1, 0, 0, 0}, 2147483648u}, {{1, 1, 1, 0, 0, 0}, 0u},
        {{10000, 1, 1, 0, 0, 0}, 7u},         {{-1, 1, 1, 0, 0, 0}, 7u},
    };
    for (const auto& [date, user] : cases) {
        char text[64];
        std::snprintf(text, sizeof text, "%04d%02d%02d-%010u", date.year, date.month, date.day, user);
        EXPECT_EQ(TnaDayKey(date, user), QString::fromLatin1(text)) << text;
    }
}

} // namespace
