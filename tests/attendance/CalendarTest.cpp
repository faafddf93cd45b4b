// The T&A calendar: rule groups of users, T&A day starts, holidays and scheduled days off.
#include "tests/attendance/AttendanceTestSupport.h"

namespace {

// Checks how the calculation object maps users and moments to T&A days and decides which dates are
// holidays or scheduled days off. Each test fills global maps, and a query then goes from the
// user's group index to the group, and from there to its rule, holiday groups or monthly schedule.
// The fixture supplies rules 1 and 2, while groups and users must be added before the calls that
// resolve them. The holiday tests also depend on theApp.UseAccessGroupEx, which selects the
// holiday source.
class Calendar : public AttendanceTest {
  protected:
    void SetUp() override {
        AttendanceTest::SetUp();
        // Rule 1 starts its day at 06:00 and rule 2 at 18:00. The expected times below rest on
        // these two starts, and tests that need another start add rules from index 3.
        g_RuleCodeMap.AddCopy(RuleA(1));
        g_RuleCodeMap.AddCopy(RuleN(2));
    }
    // An extended holiday group with entries {once, year, month, day, length}.
    static void AddHolidayGroup(int index, std::initializer_list<std::array<int, 5>> entries) {
        CHolidayGroupDataEx group;
        group.nIndex = index;
        for (const auto& e : entries) {
            // The date is packed as years since 2000, month and day, one byte each: 2008-12-30
            // becomes 8 << 16 | 12 << 8 | 30. A year before 2000 would not fit this form.
            group.AddEntry(e[0], (e[1] - 2000) << 16 | e[2] << 8 | e[3], e[4]);
        }
        g_HolidayGroupMapEx.AddCopy(group);
    }
};

TEST_F(Calendar, UserWithoutGroupTakesTheDefaultAndAMissingGroupTheFirst) {
    g_RuleGroupMap.AddCopy(GroupOf(5, 2));
    g_RuleGroupMap.AddCopy(GroupOf(3, 1));
    g_DefaultRuleGroup = 5;
    CUserData* byDefault = AddUser(1, 0);
    CUserData* lost = AddUser(2, 99);
    const TnaTime wed = MakeTnaTime(2008, 3, 5);
    EXPECT_EQ(calc.GetDayStart(wed, byDefault), MakeTnaTime(2008, 3, 5, 18, 0));
    // Resolving the day start also writes the default group into a user whose group was 0.
    EXPECT_EQ(byDefault->nTNAGroup, 5);
    // Group 99 is gone: the group of the lowest index (3, rule A) applies.
    EXPECT_EQ(calc.GetDayStart(wed, lost), MakeTnaTime(2008, 3, 5, 6, 0));
    // The fallback for a missing group is used for the answer but not stored, unlike the default
    // above.
    EXPECT_EQ(lost->nTNAGroup, 99);
    EXPECT_EQ(calc.GetDayStart(wed, nullptr), 0);
}

TEST_F(Calendar, MomentsBelongToTheDayThatStartedLast) {
    g_RuleGroupMap.AddCopy(GroupOf(1, 1));
    g_RuleGroupMap.AddCopy(GroupOf(2, 2));
    CTnaRuleData midnight = RuleA(3);
    midnight.nDayStart = 0;
    g_RuleCodeMap.AddCopy(midnight);
    g_RuleGroupMap.AddCopy(GroupOf(3, 3));
    CTnaRuleData late = RuleA(4);
    // Under this rule the day of March 4 starts at 00:00 on March 5, so a moment at 23:59:59 on
    // March 5 still belongs to the day of March 4.
    late.nDayStart = 2400; // the next date's 00:00
    g_RuleCodeMap.AddCopy(late);
    g_RuleGroupMap.AddCopy(GroupOf(4, 4));
    CUserData* day = AddUser(1, 1);
    CUserData* night = AddUser(2, 2);
    CUserData* zero = AddUser(3, 3);
    CUserData* endOfDate = AddUser(4, 4);
    struct Case {
        CUserData* user;
        TnaTime moment;
        TnaTime dayStart;
    } cases[] = {
        {day, MakeTnaTime(2008, 3, 5, 5, 59, 59), MakeTnaTime(2008, 3, 4, 6, 0)},
        {day, MakeTnaTime(2008, 3, 5, 6, 0, 0), MakeTnaTime(2008, 3, 5, 6, 0)},
        {night, MakeTnaTime(2008, 3, 5, 17, 59, 59), MakeTnaTime(2008, 3, 4, 18, 0)},
        {night, MakeTnaTime(2008, 3, 5, 18, 0, 0), MakeTnaTime(2008, 3, 5, 18, 0)},
        {night, MakeTnaTime(2008, 3, 6, 6, 20, 0), MakeTnaTime(2008, 3, 5, 18, 0)},
        {zero, MakeTnaTime(2008, 3, 5, 0, 0, 0), MakeTnaTime(2008, 3, 5, 0, 0)},
        {zero, MakeTnaTime(2008, 3, 5, 23, 59, 59), MakeTnaTime(2008, 3, 5, 0, 0)},
        {endOfDate, MakeTnaTime(2008, 3, 5, 23, 59, 59), MakeTnaTime(2008, 3, 5, 0, 0)},
        {endOfDate, MakeTnaTime(2008, 3, 6, 0, 0, 0), MakeTnaTime(2008, 3, 6, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(TnaTimeText(c.moment).toStdString());
        CTnaRuleData rule;
        // An index no rule here has, so the check after the call proves that FindTNADay filled in
        // the rule.
        rule.nIndex = -5;
        EXPECT_EQ(calc.FindTNADay(c.moment, c.user, &rule), c.dayStart);
        EXPECT_NE(rule.nIndex, -5);
    }
    EXPECT_EQ(calc.GetDayStart(MakeTnaTime(2008, 3, 5), endOfDate), MakeTnaTime(2008, 3, 6));
}

// March 4 is a holiday under rule 3, starting at 08:00. At 05:00 on March 5 that day still runs,
// but at 06:00 rule 1 starts the next one, so the holiday's day lasts 22 hours instead of 24.
TEST_F(Calendar, PreviousHolidayRuleKeepsItsDayUntilTheDateStarts) {
    CTnaRuleData holidayRule = RuleA(3);
    holidayRule.nDayStart = 800;
    g_RuleCodeMap.AddCopy(holidayRule);
    g_RuleGroupMap.AddCopy(GroupOf(1, 1, 3));
    CHolidayData holiday;
    holiday.nIndex = 1;
    // This list's dates hold month << 8 | day without a year, so they recur every year.
    holiday.dtDate = 3 << 8 | 4;
    g_HolidayMap.AddCopy(holiday);
    CUserData* user = AddUser(1, 1);
    CTnaRuleData rule;
    EXPECT_EQ(calc.FindTNADay(MakeTnaTime(2008, 3, 5, 5, 0), user, &rule), MakeTnaTime(2008, 3, 4, 8, 0));
    EXPECT_EQ(rule.nIndex, 3);
    EXPECT_EQ(calc.FindTNADay(MakeTnaTime(2008, 3, 5, 6, 0), user, &rule), MakeTnaTime(2008, 3, 5, 6, 0));
    EXPECT_EQ(rule.nIndex, 1);
}

TEST_F(Calendar, HolidayLists) {
    CHolidayData christmas;
    christmas.nIndex = 1;
    christmas.dtDate = 12 << 8 | 25;
    g_HolidayMap.AddCopy(christmas);
    // The first entry covers January 1 to 3 each year, the second May 5 of 2008 alone, and the
    // third runs five days from December 30 to January 3, across the year's end.
    AddHolidayGroup(1, {{{0, 2008, 1, 1, 3}}, {{1, 2008, 5, 5, 1}}, {{0, 2008, 12, 30, 5}}});
    struct Case {
        int model;
        int year, month, day;
        bool holiday;
    } cases[] = {
        {0, 2008, 12, 25, true}, {0, 2031, 12, 25, true},  {0, 2008, 12, 26, false}, {1, 2009, 1, 3, true},
        {1, 2009, 1, 4, false},  {1, 2008, 5, 5, true},    {1, 2009, 5, 5, false},   {1, 2008, 12, 31, true},
        {1, 2009, 1, 2, true},   {1, 2009, 1, 3, true},    {1, 2012, 12, 30, true},  {1, 2013, 1, 3, true},
        {1, 2009, 1, 5, false},  {1, 2008, 12, 25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << c.year << "-" << c.month << "-" << c.day);
        // With 0 the dates come from g_HolidayMap, with 1 from the extended groups. That is why
        // December 25 is a holiday in the first model and not in the second.
        theApp.UseAccessGroupEx = c.model;
        EXPECT_EQ(calc.IsHoliday(c.month, c.day, c.year), c.holiday);
    }
}

// Two ordinary groups are united, so 10/20 includes August 15. The pair 253/255 finds the days of
// both groups, but 253/20 finds just those of group 20. A missing first group, 77, yields no
// holiday even though group 20 has the date.
TEST_F(Calendar, HolidayGroupsOfTheRuleGroup) {
    theApp.UseAccessGroupEx = 1;
    AddHolidayGroup(10, {{{0, 2008, 5, 5, 1}}, {{1, 2007, 6, 6, 1}}});
    AddHolidayGroup(20, {{{0, 2008, 8, 15, 1}}, {{0, 2008, 12, 30, 5}}});
    struct Case {
        int g1, g2;
        int month, day;
        bool holiday;
    } cases[] = {
        {255, 255, 5, 5, false}, {255, 20, 8, 15, true}, {255, 20, 5, 5, false}, {253, 255, 5, 5, true},
        {253, 255, 8, 15, true}, {253, 20, 5, 5, false}, {253, 20, 8, 15, true}, {10, 255, 5, 5, true},
        {10, 255, 8, 15, false}, {10, 20, 8, 15, true},  {77, 20, 8, 15, false}, {10, 255, 6, 6, false},
        {255, 20, 1, 2, true},   {20, 255, 1, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.g1 << "/" << c.g2 << " " << c.month << "-" << c.day);
        // Group and user are rebuilt for each case, so no holiday groups carry over from the
        // previous one.
        g_RuleGroupMap.RemoveAll();
        g_UserList.RemoveAll();
        CTnaRuleGroupData group = GroupOf(1, 1);
        group.nHolGroup1 = c.g1;
        group.nHolGroup2 = c.g2;
        g_RuleGroupMap.AddCopy(group);
        CUserData* user = AddUser(1, 1);
        EXPECT_EQ(calc.IsGroupHoliday(c.month, c.day, 2009, user), c.holiday);
    }
    theApp.UseAccessGroupEx = 0;
    // The user left by the last case has groups 20/255, which would make August 15 a holiday in
    // the extended model. The false result therefore comes from the switch to 0.
    EXPECT_FALSE(calc.IsGroupHoliday(8, 15, 2009, g_UserList.GetHead()));
}

TEST_F(Calendar, WeekOfMonthAndScheduledDaysOff) {
    EXPECT_EQ(TnaCalculation::GetWeekOfMonth(MakeTnaTime(2008, 3, 1)), 1);
    // Weeks begin on Sunday: March 1, 2008 is a Saturday and forms week 1 alone, so March 2 opens
    // week 2 and March 31 falls in week 6.
    EXPECT_EQ(TnaCalculation::GetWeekOfMonth(MakeTnaTime(2008, 3, 2)), 2);
    EXPECT_EQ(TnaCalculation::GetWeekOfMonth(MakeTnaTime(2008, 3, 31)), 6);
    CTnaRuleGroupData scheduled = GroupOf(1, 1);
    scheduled.nMonthlyScheduleCode = 1;
    g_RuleGroupMap.AddCopy(scheduled);
    g_RuleGroupMap.AddCopy(GroupOf(2, 1));
    // The index is (week - 1) * 7 + weekday with Sunday as 0, here 5 * 7 + 1 = 36. Schedule 1 must
    // already be in the map, because the lookup result is dereferenced directly.
    g_MonthlyScheduleMap.Lookup(1)->field[36] = 1; // sixth week, Monday
    CUserData* user = AddUser(1, 1);
    CUserData* free = AddUser(2, 2);
    EXPECT_TRUE(calc.IsScheduledDayOff(MakeTnaTime(2008, 3, 31, 6, 0), user));
    // March 24 is also a Monday but lies in week 5, so it reads field 29, which is not marked.
    EXPECT_FALSE(calc.IsScheduledDayOff(MakeTnaTime(2008, 3, 24, 6, 0), user));
    EXPECT_FALSE(calc.IsScheduledDayOff(MakeTnaTime(2008, 3, 31, 6, 0), free));
    // A schedule that no longer exists marks no day.
    g_MonthlyScheduleMap.RemoveAll();
    EXPECT_FALSE(calc.IsScheduledDayOff(MakeTnaTime(2008, 3, 31, 6, 0), user));
}

} // namespace
