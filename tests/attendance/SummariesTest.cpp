// Summaries of the day records: one per T&A date and one per user.
#include "tests/attendance/AttendanceTestSupport.h"

namespace {

class Summaries : public AttendanceTest {
  protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        g_RuleCodeMap.AddCopy(RuleA(1));
        g_RuleGroupMap.AddCopy(GroupOf(1, 1));
        g_DefaultRuleGroup = 1;
        AddUser(1);
        AddUser(2);
    }

    struct DayRow {
        uint32_t user;
        int day; // of March 2008
        int inCode, outCode;
        int in, out; // HHMM, 0 = none
        int work, overtime, overtimeCount, result;
    };

    void AddDay(const DayRow& s) {
        auto d = std::make_unique<CTnaDayData>();
        d->dtDayStart = MakeTnaTime(2008, 3, s.day, 6, 0);
        char key[40];
        std::snprintf(key, sizeof key, "200803%02d-%010u", s.day, s.user);
        d->strKey = QString::fromLatin1(key);
        d->nUserID = s.user;
        d->nInCode = s.inCode;
        d->nOutCode = s.outCode;
        d->dtInTime = s.in ? MakeTnaTime(2008, 3, s.day, s.in / 100, s.in % 100) : 0;
        d->dtOutTime = s.out ? MakeTnaTime(2008, 3, s.day, s.out / 100, s.out % 100) : 0;
        d->nWorkTime = s.work;
        d->nOverTime = s.overtime;
        d->nOverTimeCount = s.overtimeCount;
        d->nResult = s.result;
        const QString dayKey = d->strKey;
        calc.DayRecordMap.SetAt(dayKey, std::move(d));
    }
};

TEST_F(Summaries, NoDaysGiveNoSummaries) {
    calc.BuildSummaries();
    EXPECT_EQ(calc.DateSummaryMap.GetCount(), 0);
    EXPECT_EQ(calc.UserSummaryMap.GetCount(), 0);
}

TEST_F(Summaries, CountsAndTotals) {
    AddDay({1, 5, 1, 0, 910, 1800, 750, 0, 0, 0});        // late 10 minutes
    AddDay({1, 6, 1, 2, 925, 1700, 845, 0, 0, 0});        // late 25, early 60
    AddDay({1, 8, 100, 100, 1000, 1300, 300, 100, 1, 0}); // a day off with work; its overtime is not added
    AddDay({1, 10, 200, 200, 0, 0, 0, 0, 0, 9930});       // absent, but on vacation
    AddDay({1, 11, 0, 0, 900, 2030, 1030, 230, 1, 9933}); // late and overtime by assignment
    AddDay({1, 12, 200, 200, 0, 0, 0, 0, 0, 0});          // absent
    AddDay({1, 13, 0, 3, 900, 1500, 500, 0, 0, 0});       // too short: absent, no work minutes
    AddDay({1, 14, 250, 250, 0, 0, 0, 0, 0, 9931});       // a day off: only the assignment counts
    AddDay({2, 5, 0, 0, 855, 1830, 830, 30, 0, 9932});
    calc.BuildSummaries();

    ASSERT_EQ(calc.UserSummaryMap.GetCount(), 2);
    const CTnaEventData* one = UserSummary(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->nLateDays, 3);   // two computed, one assigned
    EXPECT_EQ(one->nLateTotal, 35); // assigned results add no late minutes of their own
    EXPECT_EQ(one->nEarlyLeaveDays, 1);
    EXPECT_EQ(one->nEarlyLeaveTotal, 100);
    EXPECT_EQ(one->nAbsentDays, 2);
    EXPECT_EQ(one->nOverTimeDays, 0);    // the assignment replaces the counted overtime day
    EXPECT_EQ(one->nOverTimeTotal, 230); // but not its minutes
    EXPECT_EQ(one->nWorkDays, 5);
    EXPECT_EQ(one->nWorkTotal, 3005); // 7:50 + 8:45 + 3:00 + 0 + 10:30; a too short day adds nothing
    EXPECT_EQ(one->nHolidayWorkDays, 1);
    EXPECT_EQ(one->nHolidayWorkTotal, 300);
    EXPECT_EQ(one->nVacationDays, 1);
    EXPECT_EQ(one->nSickLeaveDays, 1);
    EXPECT_EQ(one->nReserved, -1);
    EXPECT_EQ(one->dtTimeStamp, MakeTnaTime(2008, 4, 10, 9, 0)); // made now

    const CTnaEventData* fifth = DateSummary("20080305");
    ASSERT_NE(fifth, nullptr);
    EXPECT_EQ(fifth->nUserID, 0u);
    EXPECT_EQ(fifth->dtTimeStamp, MakeTnaTime(2008, 3, 5, 6, 0));
    EXPECT_EQ(fifth->nLateDays, 1);
    EXPECT_EQ(fifth->nLateTotal, 0);
    EXPECT_EQ(fifth->nWorkDays, 2);
    EXPECT_EQ(fifth->nWorkTotal, 1620); // 0750 + 0830
    EXPECT_EQ(fifth->nBusinessTripDays, 1);
    EXPECT_EQ(calc.DateSummaryMap.GetCount(), 8);
}

TEST_F(Summaries, WorkTimesAddUpAsHoursAndMinutes) {
    AddDay({2, 5, 0, 0, 900, 1800, 830, 0, 0, 0});
    AddDay({2, 6, 0, 0, 900, 1800, 845, 0, 0, 0});
    calc.BuildSummaries();
    EXPECT_EQ(UserSummary(2)->nWorkTotal, 1715);
    EXPECT_EQ(UserSummary(2)->nWorkDays, 2);
}

} // namespace
