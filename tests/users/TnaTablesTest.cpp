/*
 * Checks how rule codes, rule groups and monthly schedules travel between the SQLite tables and
 * the global maps. Rows arrive either through m_ops or as plain SQL through Raw(), and the Load
 * calls then rebuild the maps from the tables. The maps and g_DefaultRuleGroup outlive a single
 * test, so the fixture empties them before and after each one. A row added by plain SQL is not in
 * a map until the matching Load call has run.
 */
#include "tests/users/CodeTablesTestSupport.h"

#include "core/GlobalMaps.h"
#include "users/TnaTables.h"
#include "users/UserCodesAndPhotos.h"

namespace {

class TnaTablesTest : public CodeTablesTest {
  protected:
    void SetUp() override {
        CodeTablesTest::SetUp();
        // The base class sets up first and tears down last, so the maps are emptied while its
        // setup is still in place.
        ResetMemory();
    }
    void TearDown() override {
        ResetMemory();
        CodeTablesTest::TearDown();
    }
    static void ResetMemory() {
        g_RuleCodeMap.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        g_MonthlyScheduleMap.RemoveAll();
        g_DefaultRuleGroup = 0;
    }
    // Goes around m_ops, so a test can create states such as two marked groups. Index 5 gets the
    // name g5.
    void AddGroupRow(int index, int isDefault) {
        Raw().Exec("INSERT INTO tb_rulegroup (nIndex, strName, bIsDefault) VALUES (" + std::to_string(index) +
                   ", 'g" + std::to_string(index) + "', " + std::to_string(isDefault) + ")");
    }
    // Gives the marks in index order as text such as "2:1 4:0 ", with a space after the last entry
    // too.
    std::string Marks() {
        std::string marks;
        for (const auto& row : Raw().Rows("SELECT nIndex, bIsDefault FROM tb_rulegroup ORDER BY nIndex")) {
            marks += row[0] + ":" + row[1] + " ";
        }
        return marks;
    }

    CUserCodesAndPhotos m_ops;
};

TEST_F(TnaTablesTest, DefaultGroupIsTheLowestMarkedIndex) {
    EXPECT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    // 0 stands for no default group, which is also the result for an empty table.
    EXPECT_EQ(g_DefaultRuleGroup, 0);
    // The marked rows go in as 7 and then 3, so taking the first marked row in insertion order
    // would give the wrong default.
    AddGroupRow(7, 1);
    AddGroupRow(5, 0);
    AddGroupRow(3, 1);
    EXPECT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    // The second load has to replace the map. Appending would leave six entries instead of three.
    EXPECT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    EXPECT_EQ(g_DefaultRuleGroup, 3);
    EXPECT_EQ(g_RuleGroupMap.GetCount(), 3);
    EXPECT_EQ(GetRuleGroupName(5), "g5");
    EXPECT_EQ(GetRuleGroupName(6), "");
}

TEST_F(TnaTablesTest, RulesAndSchedulesRoundTrip) {
    CTnaRuleData rule;
    // The apostrophe would break an INSERT that pasted the name into its text unescaped.
    rule.strName = QStringLiteral("Night's shift");
    rule.nDayStart = 1200;
    rule.nCheckIn = {2200, 100, 200, 300, 400};
    rule.nCheckOut = {600, 110, 210, 310, 410};
    rule.nOTStart = 700;
    rule.nMinOT = 30;
    rule.bIsDefault = 1;
    rule.strReaderSet1 = QStringLiteral("1,2");
    rule.strReaderSet2 = QStringLiteral("3");
    EXPECT_EQ(m_ops.InsertTNARuleCode(&rule), 1);
    CMonthlyScheduleData schedule;
    for (size_t day = 0; day < schedule.field.size(); ++day) {
        // Each day gets its own number, 100 for the first and 141 for field 41, so shifted or
        // swapped columns show up.
        schedule.field[day] = int(day) + 100;
    }
    EXPECT_EQ(m_ops.InsertMonthlySchedule(&schedule), 1);
    schedule.strName = QStringLiteral("주간 '근무'");
    // Inserting the same object again adds a second row. The first one was stored without a name
    // being set here and loads with the default name.
    EXPECT_EQ(m_ops.InsertMonthlySchedule(&schedule), 1);

    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(m_ops.LoadTNARuleCodes(1), 1);
        EXPECT_EQ(m_ops.LoadMonthlySchedules(1), 1);
    }
    ASSERT_EQ(g_RuleCodeMap.GetCount(), 1);
    const CTnaRuleData* loaded = g_RuleCodeMap.GetAt(0);
    EXPECT_EQ(GetRuleCodeName(loaded->nIndex), "Night's shift");
    EXPECT_EQ(loaded->nDayStart, 1200);
    EXPECT_EQ(loaded->nCheckIn, (std::array<int, 5>{2200, 100, 200, 300, 0})); // the fifth pair is not stored
    EXPECT_EQ(loaded->nCheckOut[3], 310);
    EXPECT_EQ(loaded->nOTStart, 700);
    EXPECT_EQ(loaded->nMinOT, 30);
    EXPECT_EQ(loaded->bIsDefault, 1);
    EXPECT_EQ(loaded->strReaderSet1, "1,2");

    ASSERT_EQ(g_MonthlyScheduleMap.GetCount(), 2);
    EXPECT_EQ(g_MonthlyScheduleMap.GetAt(0)->strName, QStringLiteral("새 월간 규칙"));
    EXPECT_EQ(g_MonthlyScheduleMap.GetAt(1)->strName, QStringLiteral("주간 '근무'"));
    EXPECT_EQ(g_MonthlyScheduleMap.GetAt(1)->field[41], 141);
    EXPECT_EQ(g_MonthlyScheduleMap.GetAt(0)->field[0], 100);
}

TEST_F(TnaTablesTest, NewDefaultGroupClearsTheOtherMarksOnlyWhenStored) {
    AddGroupRow(2, 1);
    AddGroupRow(4, 0);
    ASSERT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    ASSERT_EQ(g_DefaultRuleGroup, 2);

    CTnaRuleGroupData group;
    group.strName = QStringLiteral("O'Day");
    group.bIsDefault = 1;
    // The trigger refuses inserts but not updates. Clearing the old mark before the insert,
    // without undoing it, would therefore show as 2:0.
    Raw().Exec("CREATE TRIGGER refuse BEFORE INSERT ON tb_rulegroup BEGIN SELECT RAISE(ABORT, 'no'); END");
    EXPECT_EQ(m_ops.InsertTNARuleGroup(&group), 0);
    EXPECT_EQ(Marks(), "2:1 4:0 ");
    EXPECT_EQ(g_DefaultRuleGroup, 2);
    EXPECT_EQ(g_RuleGroupMap.Lookup(2)->bIsDefault, 1);

    Raw().Exec("DROP TRIGGER refuse");
    EXPECT_EQ(m_ops.InsertTNARuleGroup(&group), 1);
    // The new group gets index 5, one above the highest in the table. The old mark is cleared in
    // the table and in the map without a reload.
    EXPECT_EQ(Marks(), "2:0 4:0 5:1 ");
    EXPECT_EQ(g_RuleGroupMap.Lookup(2)->bIsDefault, 0);
    EXPECT_EQ(Raw().Value("SELECT strName FROM tb_rulegroup WHERE nIndex=5"), "O'Day");
    ASSERT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    EXPECT_EQ(g_DefaultRuleGroup, 5);
}

TEST_F(TnaTablesTest, FailedQueryLeavesTheClearedMap) {
    AddGroupRow(3, 1);
    ASSERT_EQ(m_ops.LoadTNARuleGroups(1), 1);
    Raw().Exec("DROP TABLE tb_rulegroup");
    EXPECT_EQ(m_ops.LoadTNARuleGroups(1), 0);
    // The map is emptied before the query runs, so after a result of 0 the earlier groups are gone
    // as well.
    EXPECT_EQ(g_RuleGroupMap.GetCount(), 0);
}

} // namespace
