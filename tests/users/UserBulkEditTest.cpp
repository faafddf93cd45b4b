// The bulk edits of checked users on a real database: statement batches, the fields each box writes,
// the one transaction with its undo in memory and rows, the check walks, and what dialog 417 shows.
#include "UsersTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "users/UserBatchForms.h"
#include "users/UserListCommands.h"

#include <algorithm>

namespace {

std::vector<uint32_t> Ids(uint32_t first, uint32_t count) {
    std::vector<uint32_t> ids;
    for (uint32_t k = 0; k < count; ++k) {
        ids.push_back(first + k);
    }
    return ids;
}

// Gives the number of user ids in each statement, which is the number of its WHERE conditions.
std::vector<size_t> ConditionCounts(const std::vector<BatchStatement>& statements) {
    std::vector<size_t> counts;
    for (const BatchStatement& s : statements) {
        counts.push_back(s.ids.size());
    }
    return counts;
}

} // namespace

// Runs the bulk edits with the dialogs replaced by the hooks in Ops(). A hook fills in the values
// and returns true for OK or false for cancel. The tests then compare three places that have to
// agree: the rows of tb_userinfo, the records in g_UserList and the calls recorded by m_grid.
class UserBulkEditTest : public UsersTest {
  protected:
    void TearDown() override {
        // Some hooks capture local variables of a test by reference. Left in place, they would
        // point to variables that no longer exist.
        Ops().runAccessBatchDialog = {};
        Ops().runTnaBatchDialog = {};
        Ops().runExportWizard = {};
        Ops().runImportWizard = {};
        g_RuleGroupMap.RemoveAll();
        g_MonthlyScheduleMap.RemoveAll();
        g_RuleCodeMap.RemoveAll();
        g_HolidayGroupMapEx.RemoveAll();
        UsersTest::TearDown();
    }

    // Stores users 1..count, all checked, each with a grid row.
    void StoreUsers(uint32_t count) {
        for (uint32_t id = 1; id <= count; ++id) {
            CUserData* user = Store(id);
            // The record's own address serves as the row pointer. The refresh checks below expect
            // grid calls for these users.
            user->bChecked = 1;
            user->pRow = user;
        }
        RawUserDb raw(MainPath());
        // 7 is written to the table and to the records alike. The undo test can then tell a
        // restored value from the new one, 30.
        raw.Exec("UPDATE tb_userinfo SET nAuthMinTerm=7");
        for (CUserData* user : g_UserList) {
            user->nAuthMinTerm = 7;
        }
        // Drops the calls made while storing, so the tests see just those of the edit.
        m_grid.calls.clear();
    }

    void ScriptAccess(const AccessBatchValues& values) {
        // The values are captured by copy, so the caller's object may change or end before the
        // hook runs.
        Ops().runAccessBatchDialog = [values](AccessBatchValues& out) {
            out = values;
            return true;
        };
    }

    // Reads the table, not the record in memory. The column name is pasted into the SQL, so it has
    // to be a plain column name, and its value has to be a number for stoi.
    int Stored(const char* column, uint32_t id) {
        RawUserDb raw(MainPath());
        return std::stoi(raw.Value(std::string("SELECT ") + column +
                                   " FROM tb_userinfo WHERE nUserID=" + std::to_string(id)));
    }
};

TEST_F(UserBulkEditTest, StatementsHoldNineteenThenTwentyConditions) {
    const BatchSetClause set = BuildTnaSetClause(4);
    // The first statement takes 19 ids and later ones up to 20: 45 users give 19 + 20 + 6, and 20
    // users already need a second statement for the last one.
    EXPECT_EQ((std::vector<size_t>{19, 20, 6}), ConditionCounts(BuildBatchStatements(set, Ids(1, 45))));
    EXPECT_EQ((std::vector<size_t>{1}), ConditionCounts(BuildBatchStatements(set, Ids(1, 1))));
    EXPECT_EQ((std::vector<size_t>{19, 1}), ConditionCounts(BuildBatchStatements(set, Ids(1, 20))));
    const std::vector<BatchStatement> statements = BuildBatchStatements(set, Ids(7, 2));
    ASSERT_EQ(1u, statements.size());
    // The text is compared exactly, including the two spaces after SET and the one at the end.
    EXPECT_EQ(QStringLiteral("UPDATE tb_userinfo SET  nTNAGroup=? WHERE nUserID=? OR nUserID=? "),
              statements[0].sql);
    // One value for the SET part, then two user ids.
    EXPECT_EQ(3u, statements[0].params.size());
}

TEST_F(UserBulkEditTest, LongStatementsCloseBeforeSixteenThousandCharacters) {
    // A SET part near the limit leaves room for few conditions: each statement stays below it.
    BatchSetClause set = BuildTnaSetClause(4);
    // Only the length figure is raised. The SQL text of the SET part stays short.
    set.textLength = 16000;
    const std::vector<BatchStatement> statements = BuildBatchStatements(set, Ids(1000000000u, 40));
    ASSERT_GT(statements.size(), 2u);
    size_t total = 0;
    for (const BatchStatement& s : statements) {
        EXPECT_LE(s.ids.size(), 20u);
        total += s.ids.size();
    }
    // The sizes have to add up to 40 again, so no id is lost or repeated where one statement
    // closes and the next begins.
    EXPECT_EQ(40u, total);
}

TEST_F(UserBulkEditTest, SetPartHoldsOnlyTheBoxesThatAreOn) {
    AccessBatchValues values;
    // With no box on, the clause is empty. An edit has to check for this, since an UPDATE without
    // a SET part is not valid SQL.
    EXPECT_TRUE(BuildAccessSetClause(values).IsEmpty());
    values.changeLimit = true;
    values.nAuthLimit = 5;
    EXPECT_EQ(QStringLiteral("nAuthLimit=? "), BuildAccessSetClause(values).sql);
    // State and groups are switched on after the limit but come before it in the text. The order
    // is fixed by the builder, not by the order in which the boxes were set.
    values.changeState = true;
    values.bActive = 0;
    values.changeGroups = true;
    const BatchSetClause set = BuildAccessSetClause(values);
    EXPECT_EQ(
        QStringLiteral("bActive=? , nAccessGroup1=? , nAccessGroup2=? , nAccessGroup3=? , nAccessGroup4=? , "
                       "nAuthLimit=? "),
        set.sql);
    // One value for the state, four for the groups and one for the limit. The group box always
    // writes all four columns.
    EXPECT_EQ(6u, set.params.size());
}

TEST_F(UserBulkEditTest, OnlyTheLimitCountChangesNothingElse) {
    StoreUsers(3);
    g_UserList.FindUserByID(2)->bChecked = 0;
    AccessBatchValues values;
    values.changeLimit = true;
    values.nAuthLimit = 12;
    values.groups[0] = 3; // not written: the group box is off
    ScriptAccess(values);
    EXPECT_EQ(1, Ops().EditAccessOfChecked());
    EXPECT_EQ(12, Stored("nAuthLimit", 1));
    EXPECT_EQ(12, Stored("nAuthLimit", 3));
    EXPECT_EQ(0, Stored("nAuthLimit", 2));
    // 254 is the group the user was stored with. The 3 in groups[0] must not reach the table.
    EXPECT_EQ(254, Stored("nAccessGroup1", 1));
    EXPECT_EQ(1, Stored("bActive", 1));
    EXPECT_EQ(12, g_UserList.FindUserByID(3)->nAuthLimit);
    EXPECT_EQ(kDefaultAccessGroups, g_UserList.FindUserByID(3)->nAccessGroup);
    EXPECT_NE(m_grid.calls.end(), std::find(m_grid.calls.begin(), m_grid.calls.end(), "refresh 3"));
    // User 2 is unchecked, so its grid row is not rewritten either.
    EXPECT_EQ(m_grid.calls.end(), std::find(m_grid.calls.begin(), m_grid.calls.end(), "refresh 2"));
    // A successful edit shows no status message.
    EXPECT_TRUE(m_status.ids.empty());
}

TEST_F(UserBulkEditTest, GroupsAreWrittenPackedAndNoSelectionBecomes255) {
    StoreUsers(2);
    AccessBatchValues values;
    values.changeGroups = true;
    values.groups[0] = 7;
    values.groups[1] = -1;
    values.groups[2] = 255;
    values.groups[3] = 9;
    ScriptAccess(values);
    Ops().EditAccessOfChecked();
    // The first list goes into the lowest byte and the fourth into the highest: 7 gives 07, 9
    // gives 09, and both -1 and 255 give FF in between.
    EXPECT_EQ(0x09FFFF07u, g_UserList.FindUserByID(2)->nAccessGroup);
    EXPECT_EQ(7, Stored("nAccessGroup1", 2));
    EXPECT_EQ(9, Stored("nAccessGroup4", 2));
}

TEST_F(UserBulkEditTest, NoBoxOnChangesNothingAndShowsNothing) {
    StoreUsers(2);
    ScriptAccess(AccessBatchValues());
    // The result is 1 although nothing was written.
    EXPECT_EQ(1, Ops().EditAccessOfChecked());
    EXPECT_TRUE(m_grid.calls.empty());
    EXPECT_TRUE(m_status.ids.empty());
}

TEST_F(UserBulkEditTest, NoCheckedUserShows2200AndCancelChangesNothing) {
    StoreUsers(1);
    g_UserList.GetHead()->bChecked = 0;
    bool asked = false;
    // The assignment also supplies the return value, so the hook would count as confirmed if it
    // were ever called.
    Ops().runAccessBatchDialog = [&](AccessBatchValues&) { return asked = true; };
    EXPECT_EQ(0, Ops().EditAccessOfChecked());
    EXPECT_EQ(0, Ops().EditTNAGroupOfChecked());
    EXPECT_FALSE(asked);
    // Both edits stop before their dialog and show the same message, once per call.
    EXPECT_EQ((std::vector<std::pair<int, int>>{{2200, 2000}, {2200, 2000}}), m_status.shown);

    g_UserList.GetHead()->bChecked = 1;
    Ops().runAccessBatchDialog = [](AccessBatchValues& v) {
        // The box is switched on before the cancel, so values left behind by a cancelled dialog
        // must be ignored.
        v.changeLimit = true;
        return false;
    };
    // Cancel also returns 1. A result of 0 means here that no user was checked, not that nothing
    // changed.
    EXPECT_EQ(1, Ops().EditAccessOfChecked());
    EXPECT_EQ(0, g_UserList.GetHead()->nAuthLimit);
}

TEST_F(UserBulkEditTest, AFailingStatementKeepsTableRecordsAndRows) {
    // 45 users make three statements, for ids 1-19, 20-39 and 40-45. The first two succeed before
    // the third fails, so the table is unchanged only if all three share one transaction.
    StoreUsers(45);
    {
        // The third statement (users 40-45) is refused.
        RawUserDb raw(MainPath());
        raw.Exec("CREATE TRIGGER refuse_44 BEFORE UPDATE ON tb_userinfo WHEN old.nUserID=44 "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    }
    AccessBatchValues values;
    values.changeMinTerm = true;
    values.nAuthMinTerm = 30;
    values.changeState = true;
    values.bActive = 0;
    ScriptAccess(values);
    // The failed edit returns 1 as well, so a caller learns of it from the status message and not
    // from the result.
    EXPECT_EQ(1, Ops().EditAccessOfChecked());
    RawUserDb raw(MainPath());
    // OR also catches a row in which just one of the two fields was left changed.
    EXPECT_EQ("0", raw.Value("SELECT COUNT(*) FROM tb_userinfo WHERE bActive=0 OR nAuthMinTerm=30"));
    for (CUserData* user : g_UserList) {
        // The records have to return to their own old values, 1 and 7. The user id is printed if a
        // check fails.
        EXPECT_EQ(1, user->bActive) << user->nUserID;
        EXPECT_EQ(7, user->nAuthMinTerm) << user->nUserID;
    }
    // Every row was rewritten twice: with the new values, then with the old ones.
    EXPECT_EQ(2, std::count(m_grid.calls.begin(), m_grid.calls.end(), "refresh 1"));
    ASSERT_FALSE(m_status.shown.empty());
    // Only the last message is compared, so others may come before it.
    EXPECT_EQ((std::pair<int, int>{2204, 0}), m_status.shown.back());
}

TEST_F(UserBulkEditTest, RuleGroupOfCheckedUsers) {
    StoreUsers(3);
    g_UserList.FindUserByID(1)->bChecked = 0;
    Ops().runTnaBatchDialog = [](int& group) {
        group = 6;
        return true;
    };
    EXPECT_EQ(1, Ops().EditTNAGroupOfChecked());
    EXPECT_EQ(6, Stored("nTNAGroup", 2));
    EXPECT_EQ(6, g_UserList.FindUserByID(3)->nTNAGroup);
    // User 1 is unchecked and keeps its old group.
    EXPECT_NE(6, Stored("nTNAGroup", 1));
}

TEST_F(UserBulkEditTest, CheckWalksAndTheWizardsColumnList) {
    StoreUsers(3);
    g_UserList.FindUserByID(2)->bChecked = 0;
    Ops().InvertChecks();
    // The checks were 1, 0, 1 before the call.
    EXPECT_EQ((std::vector<int>{0, 1, 0}),
              (std::vector<int>{g_UserList.FindUserByID(1)->bChecked, g_UserList.FindUserByID(2)->bChecked,
                                g_UserList.FindUserByID(3)->bChecked}));
    EXPECT_EQ("top 7", m_grid.calls.back());
    Ops().UncheckAll();
    int wizardRuns = 0;
    // Counts the runs by reference, so the same hook serves the refused export here and the
    // accepted one at the end.
    Ops().runExportWizard = [&](const QStringList&, std::vector<int>&) { ++wizardRuns; };
    Ops().ExportUsers();
    EXPECT_EQ(0, wizardRuns);
    EXPECT_EQ(2200, m_status.ids.back());
    // The import needs no checked user and repopulates whatever the wizard did.
    m_grid.calls.clear();
    QStringList offered;
    Ops().runImportWizard = [&](const QStringList& names, std::vector<int>& flags) {
        offered = names;
        // The wizard gets one flag per offered column, 46 in all, and they start at 0.
        EXPECT_EQ(std::vector<int>(46, 0), flags);
    };
    Ops().ImportUsers();
    EXPECT_EQ(46, offered.size());
    EXPECT_NE(m_grid.calls.end(), std::find(m_grid.calls.begin(), m_grid.calls.end(), "repopulate"));
    Ops().CheckAll();
    Ops().ExportUsers();
    // The total is 1 because the export without checked users never reached the wizard.
    EXPECT_EQ(1, wizardRuns);
}

// --- What the dialogs decide ---

TEST(AccessBatchControls, ASpecialGroupClearsAndDisablesTheOtherLists) {
    // Tries both special groups in each of the four lists, eight cases in all. With the special
    // group in the second list, the others go to kAccessGroupNone and only the second stays
    // enabled.
    for (int special : {kAccessGroupAllAccess, kAccessGroupAllRestricted}) {
        for (size_t chosen = 0; chosen < 4; ++chosen) {
            // A fresh object is needed for each case, because the update changes the selection and
            // the enabled flags in place.
            AccessBatchControls c;
            c.groups = true;
            c.selection = {3, 4, 5, 6};
            c.selection[chosen] = special;
            UpdateAccessBatchControls(c);
            for (size_t k = 0; k < 4; ++k) {
                EXPECT_EQ(k == chosen ? special : kAccessGroupNone, c.selection[k])
                    << special << " " << chosen;
                EXPECT_EQ(k == chosen, c.listEnabled[k]) << special << " " << chosen;
            }
        }
    }
    // The group box is off here. The special group 254 in the first list then clears nothing, and
    // the 4 beside it stays, but the list is disabled. The limit field follows its own box.
    AccessBatchControls off;
    off.selection = {254, 4, 5, 6};
    off.limit = true;
    UpdateAccessBatchControls(off);
    EXPECT_EQ(4, off.selection[1]);
    EXPECT_FALSE(off.listEnabled[0]);
    EXPECT_TRUE(off.limitEnabled);
    EXPECT_FALSE(off.activeEnabled);
}

TEST(AccessBatchControls, GroupsAreListedByDescendingId) {
    // The ids go in unsorted, so neither insertion order nor ascending order would pass.
    for (int id : {3, 254, 1, 253}) {
        CAccessGroupData g;
        g.nIndex = id;
        g.strName = QString::number(id);
        g_AccessGroupMap.AddCopy(g);
    }
    EXPECT_EQ((std::vector<int>{254, 253, 3, 1}), AccessGroupOrder(false));
    // This test has no fixture to empty the global map, so it does so itself. EXPECT_EQ does not
    // leave the test on failure, so this line is still reached.
    g_AccessGroupMap.RemoveAll();
}

TEST_F(UserBulkEditTest, RuleGroupDisplayOfDialog417) {
    CTnaRuleData rule;
    rule.nIndex = 2;
    rule.strName = QStringLiteral("day shift");
    g_RuleCodeMap.AddCopy(rule);
    CHolidayGroupDataEx holidays;
    holidays.nIndex = 4;
    holidays.strName = QStringLiteral("summer");
    g_HolidayGroupMapEx.AddCopy(holidays);
    CMonthlyScheduleData schedule;
    schedule.nIndex = 8;
    schedule.strName = QStringLiteral("march");
    schedule.field[15] = 1;
    g_MonthlyScheduleMap.AddCopy(schedule);
    CTnaRuleGroupData group;
    group.nIndex = 5;
    group.nMonRuleCode = 2;
    // No rule has index 99. The day stays empty in the display, and the group still counts as
    // found.
    group.nSatRuleCode = 99;
    group.nMonthlyScheduleCode = 8;
    g_RuleGroupMap.AddCopy(group);

    TnaGroupDisplay shown = DescribeRuleGroup(5, true);
    EXPECT_TRUE(shown.found);
    // Monday is at index 1 and Saturday at index 6.
    EXPECT_EQ(QStringLiteral("day shift"), shown.days[1]);
    EXPECT_TRUE(shown.days[6].isEmpty());
    EXPECT_TRUE(shown.holidayGroupsSet);
    EXPECT_EQ(LoadString(30083), shown.holidayGroups); // 253 and 255
    EXPECT_EQ(QStringLiteral("march"), shown.scheduleName);
    EXPECT_EQ(1, shown.dayStates[15]);
    // The second argument decides whether the holiday text is filled in at all.
    EXPECT_FALSE(DescribeRuleGroup(5, false).holidayGroupsSet);

    // 253 gives the fixed text and 4 the name from the map, joined by a comma. An unknown id such
    // as 77, or 255, adds neither text nor comma, so two of those give an empty string.
    EXPECT_EQ(LoadString(30083) + QStringLiteral(", summer"), HolidayGroupsText(253, 4));
    EXPECT_EQ(QStringLiteral("summer"), HolidayGroupsText(77, 4));
    EXPECT_EQ(QString(), HolidayGroupsText(77, 255));

    // AddCopy stored a copy, so the entry in the map has to be changed through Lookup; changing
    // the local group would have no effect. No schedule has index 31.
    g_RuleGroupMap.Lookup(5)->nMonthlyScheduleCode = 31;
    shown = DescribeRuleGroup(5, true);
    EXPECT_TRUE(shown.scheduleName.isEmpty());
    // All 42 day states are 0 again, so the 1 at index 15 from the earlier schedule does not carry
    // over.
    EXPECT_EQ((std::array<int, 42>{}), shown.dayStates);
    EXPECT_FALSE(DescribeRuleGroup(6, true).found);
}
