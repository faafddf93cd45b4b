// The time-and-attendance page of the user sheet: the group it opens on, what it shows of a group,
// and "apply to all users" in memory and in the table.
#include "UsersTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/DayToggleButton.h"
#include "users/ui/UserSheetTnaPage.h"

#include <QComboBox>
#include <QDir>
#include <QTabWidget>
#include <QLineEdit>

namespace {

// Tests the page CUserInfoTNA by itself and as page 3 of CUserInfoDlg. SetUp fills the global
// rule, holiday, schedule and group maps, and the page resolves the user's nTNAGroup through them
// into the names and day buttons it shows. WriteRecord puts the selected group into one user,
// while OnApplyToAll puts it into the table and into the users in memory. Because the maps and the
// access model setting are global, TearDown empties the maps and restores the setting for the next
// test.
class UserSheetTnaTest : public UsersTest {
  protected:
    void SetUp() override {
        UsersTest::SetUp();
        // The tests switch this setting, so the value found here is kept for TearDown.
        m_savedExtended = theApp.UseAccessGroupEx;
        AddRule(1, QStringLiteral("주간"));
        AddRule(2, QStringLiteral("휴무"));
        CHolidayGroupDataEx holidays;
        holidays.nIndex = 4;
        holidays.strName = QStringLiteral("설날");
        g_HolidayGroupMapEx.AddCopy(holidays);
        CMonthlyScheduleData schedule;
        schedule.nIndex = 9;
        schedule.strName = QStringLiteral("교대");
        // Slots 0 and 41 are the first and last of the 42 days, so a shift by one at either end is
        // noticed.
        schedule.field[0] = 1;
        schedule.field[41] = 1;
        g_MonthlyScheduleMap.AddCopy(schedule);
        // The last three arguments are the two holiday groups and the monthly schedule. The cases
        // below expect 253 to show as all holidays, 255 as nothing, 4 as the group stored above,
        // and schedule 0 as no schedule.
        AddGroup(3, QStringLiteral("기본"), 253, 255, 0);
        AddGroup(5, QStringLiteral("교대조"), 4, 255, 9);
        AddGroup(7, QStringLiteral("혼합"), 253, 4, 0);
        // Group 5 is not the first one added, so opening on it cannot be confused with simply
        // selecting the first entry.
        g_DefaultRuleGroup = 5;
    }
    void TearDown() override {
        theApp.UseAccessGroupEx = m_savedExtended;
        g_RuleCodeMap.RemoveAll();
        g_RuleGroupMap.RemoveAll();
        g_MonthlyScheduleMap.RemoveAll();
        g_HolidayGroupMapEx.RemoveAll();
        UsersTest::TearDown();
    }
    static void AddRule(int index, const QString& name) {
        CTnaRuleData rule;
        rule.nIndex = index;
        rule.strName = name;
        g_RuleCodeMap.AddCopy(rule);
    }
    static void AddGroup(int index, const QString& name, int holidays1, int holidays2, int schedule) {
        CTnaRuleGroupData group;
        group.nIndex = index;
        group.strName = name;
        // Only Sunday, Monday and holidays get a rule; the other weekdays stay as
        // CTnaRuleGroupData initialises them.
        group.nSunRuleCode = 2;
        group.nMonRuleCode = 1;
        group.nHolRuleCode = 2;
        group.nHolGroup1 = holidays1;
        group.nHolGroup2 = holidays2;
        group.nMonthlyScheduleCode = schedule;
        g_RuleGroupMap.AddCopy(group);
    }

    int m_savedExtended = 0;
};

TEST_F(UserSheetTnaTest, UserWithoutGroupOpensOnTheDefaultAndOkStoresIt) {
    auto user = MakeUser(12);
    user->nTNAGroup = 0;
    CUserInfoTNA page;
    page.SetUser(user.get());
    ASSERT_EQ(page.GroupList()->count(), 3);
    EXPECT_EQ(page.GroupList()->currentData().toInt(), 5);
    EXPECT_EQ(page.Field(1519)->text(), QStringLiteral("교대"));
    EXPECT_EQ(page.DayButton(0)->State(), 1);
    EXPECT_EQ(page.DayButton(1)->State(), 0);
    EXPECT_EQ(page.DayButton(41)->State(), 1);
    // Nobody has touched the list yet: the group the page opened on is stored just as a chosen one
    // would be, so 0 becomes 5.
    page.WriteRecord();
    EXPECT_EQ(user->nTNAGroup, 5);

    // Choosing another group shows it and is what OK stores.
    page.GroupList()->setCurrentIndex(page.GroupList()->findData(3));
    // In group 3, rule 2 stands behind fields 1012 and 1020 and rule 1 behind 1013. Field 1015 is
    // empty because no rule was set for it.
    EXPECT_EQ(page.Field(1012)->text(), QStringLiteral("휴무"));
    EXPECT_EQ(page.Field(1013)->text(), QStringLiteral("주간"));
    EXPECT_EQ(page.Field(1015)->text(), QString());
    EXPECT_EQ(page.Field(1020)->text(), QStringLiteral("휴무"));
    page.WriteRecord();
    EXPECT_EQ(user->nTNAGroup, 3);
}

TEST_F(UserSheetTnaTest, HolidayGroupsAndScheduleAsShown) {
    const struct {
        int group;
        int extended;
        const char* holidays;
    } cases[] = {
        {3, 1, "모든 휴일"},       // 253 and 255
        {5, 1, "설날"},            // a named group, second none
        {7, 1, "모든 휴일, 설날"}, // both
        {3, 0, ""},                // the classic model shows no holiday groups
        {7, 0, ""},
    };
    for (const auto& c : cases) {
        // Set before the page is built, so that both the constructor and SetUser see the same
        // access model.
        theApp.UseAccessGroupEx = c.extended;
        auto user = MakeUser(1);
        user->nTNAGroup = c.group;
        CUserInfoTNA page;
        page.SetUser(user.get());
        EXPECT_EQ(page.Field(1021)->text(), QString::fromUtf8(c.holidays)) << c.group << " " << c.extended;
    }

    // A group without a monthly schedule: no name, 42 work days, even after a group that had one.
    theApp.UseAccessGroupEx = 1;
    auto user = MakeUser(1);
    user->nTNAGroup = 5;
    CUserInfoTNA page;
    page.SetUser(user.get());
    // Group 5 has just lit days 0 and 41 through schedule 9. Moving to group 3, which has schedule
    // 0, must switch them off again and not only leave the name empty.
    page.GroupList()->setCurrentIndex(page.GroupList()->findData(3));
    EXPECT_EQ(page.Field(1519)->text(), QString());
    for (int p = 0; p < 42; ++p) {
        EXPECT_EQ(page.DayButton(p)->State(), 0) << p;
    }

    // An unknown group: nothing selected, every text empty.
    user->nTNAGroup = 99;
    page.SetUser(user.get());
    // -1 is QComboBox's value for no selection. Unlike group 0, the unknown group 99 does not fall
    // back to the default group 5.
    EXPECT_EQ(page.GroupList()->currentIndex(), -1);
    EXPECT_EQ(page.Field(1012)->text(), QString());
    EXPECT_EQ(page.Field(1021)->text(), QString());
}

TEST_F(UserSheetTnaTest, ApplyToAllReachesEveryUserEvenWhenTheSheetIsCancelled) {
    CUserData* first = Store(1);
    CUserData* second = Store(2);
    second->nTNAGroup = 3;
    RawUserDb raw(MainPath());
    // Both rows start with group 3 in the table, so the two rows counted with 7 at the end can
    // only come from the apply step.
    raw.Exec("update tb_userinfo set nTNAGroup=3");

    CUserInfoDlg sheet;
    sheet.SetUser(first);
    // The cast is unchecked and relies on the attendance page having index 3; if the page order
    // changes, this index has to change with it.
    auto* page = static_cast<CUserInfoTNA*>(sheet.Page(3));
    page->GroupList()->setCurrentIndex(page->GroupList()->findData(7));
    page->OnApplyToAll();
    // Cancelling the sheet does not take the apply back: the table and both records keep group 7.
    sheet.reject();

    EXPECT_TRUE(sheet.AppliedToAll());
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsTnaRuleApplied});
    EXPECT_EQ(first->nTNAGroup, 7);
    EXPECT_EQ(second->nTNAGroup, 7);
    EXPECT_EQ(raw.Value("select count(*) from tb_userinfo where nTNAGroup=7"), "2");
    // The next run of the same sheet starts without it.
    sheet.SetUser(second);
    EXPECT_FALSE(sheet.AppliedToAll());
}

TEST_F(UserSheetTnaTest, FailedApplyChangesNothing) {
    CUserData* user = Store(1);
    user->nTNAGroup = 3;
    RawUserDb raw(MainPath());
    raw.Exec("update tb_userinfo set nTNAGroup=3");
    // The statement fails once the table refuses changes.
    raw.Exec("create trigger k4b_refuse before update on tb_userinfo begin select raise(abort, 'no'); end");

    CUserInfoTNA page;
    page.SetUser(user);
    page.GroupList()->setCurrentIndex(page.GroupList()->findData(5));
    page.OnApplyToAll();

    EXPECT_FALSE(page.AppliedToAll());
    EXPECT_EQ(m_status.ids, std::vector<int>{kIdsTnaRuleApplyFailed});
    // The list stands on group 5, but the record keeps 3 because the table refused the update.
    // Memory and table therefore still agree.
    EXPECT_EQ(user->nTNAGroup, 3);
    EXPECT_EQ(raw.Value("select count(*) from tb_userinfo where nTNAGroup=3"), "1");
}

TEST_F(UserSheetTnaTest, Screenshot) {
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (folder.isEmpty()) {
        GTEST_SKIP() << "PORTAVIA_SCREENSHOT_DIR not set";
    }
    // Without the extended model the holiday field would be empty in the picture.
    theApp.UseAccessGroupEx = 1;
    // Declared before the sheet so that the record is destroyed after the dialog that was given
    // its address.
    auto user = MakeUser(12);
    CUserInfoDlg sheet;
    sheet.SetUser(user.get());
    auto* page = static_cast<CUserInfoTNA*>(sheet.Page(3));
    page->GroupList()->setCurrentIndex(page->GroupList()->findData(5));
    sheet.Tabs()->setCurrentIndex(3);
    sheet.show();
    EXPECT_TRUE(sheet.grab().save(QDir(folder).filePath(QStringLiteral("UserSheetTna.png"))));
}

} // namespace
