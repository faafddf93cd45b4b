// The access-model question of the shortcut "출입 통제" in the program as it ships, on the users and
// options an earlier run stored: "열람 사용자" (no manage right) is not asked, sees the classic model
// in use and changes nothing, while the master administrator is asked and "예" switches the model
// (the users' classic groups cleared, both options stored).
#include "ProgramDriver.h"

#include "core/app/PasswordHash.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/QuestionDlg.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <gtest/gtest.h>

#include <memory>

namespace accessmodelrightstest {

using e2e::ProgramDriver;

const QString kViewerId = QStringLiteral("viewer");
const QString kViewerPassword = QStringLiteral("Viewer-123");
constexpr uint32_t kUser = 7;
constexpr int kClassicAccessView = 4;
constexpr int kExtendedAccessView = 12;

// An administrator bound to the read-only profile, as the account dialog stores him.
void StoreViewer() {
    int32_t profile = 0;
    ASSERT_EQ(DbQueryFirstInt(TABLE_ADMINPROFILE,
                              "SELECT MIN(nIndex) FROM tb_adminprofile WHERE nViewAuthority=-1 AND "
                              "nManageAuthority=0",
                              {}, &profile),
              1);
    ASSERT_GT(profile, 0);
    static const char kInsert[] =
        "INSERT INTO tb_admin (strUserID, strPassword, bAdmin, bActive, nAuthority) VALUES (?, ?, 1, 1, ?)";
    ASSERT_EQ(DbExecute(TABLE_ADMIN, kInsert, int(sizeof kInsert - 1),
                        {kViewerId, MakeStoredPassword(kViewerPassword), profile}),
              kDbOk);
}

// A user with classic access groups 3, 4, 5 and 6.
void StoreUserWithGroups() {
    auto user = std::make_unique<CUserData>();
    user->nUserID = kUser;
    user->strUserName = QStringLiteral("사용자 7");
    for (int k = 1; k <= 4; ++k) {
        user->SetAccessGroup(k, k + 2);
    }
    ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
    user.release(); // the list holds it
}

int StoredInt(const char* sql) {
    int32_t value = -1;
    return DbQueryFirstInt(TABLE_USERINFO, sql, {}, &value) == 1 ? value : -1;
}

// The user's four stored groups as one number (3456 for 3, 4, 5, 6).
int StoredGroups() {
    return StoredInt("SELECT nAccessGroup1 * 1000 + nAccessGroup2 * 100 + nAccessGroup3 * 10 + nAccessGroup4 "
                     "FROM tb_userinfo WHERE nUserID = 7");
}

// The stored access-model options, "-" for a missing row.
QString StoredOptions() {
    QString text;
    for (const char* name : {"UseAccessGroupEx", "UseAccessGroupExAsk"}) {
        int32_t value = 0;
        const int found = DbQueryFirstInt(
            TABLE_SERVEROPTION,
            "SELECT CAST(strOptionValue AS INTEGER) FROM tb_serveroption WHERE strOptionName=?",
            {QString::fromLatin1(name)}, &value);
        text += QStringLiteral("%1=%2 ").arg(QLatin1String(name), found == 1 ? QString::number(value) : "-");
    }
    return text.trimmed();
}

struct Seen {
    bool asked = false;
    int view = 0;
    int groupsBefore = 0;
    int groupsAfter = 0;
    QString optionsBefore;
    QString optionsAfter;
    int useEx = -1;
    int useExAsk = -1;
};

// Starts on the earlier run's data logged in as the viewer or the master and clicks "출입 통제";
// the question, when it comes, is answered "예" as a user switching would.
void ClickAccessShortcut(bool asViewer, Seen& seen) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([] {
        StoreViewer();
        StoreUserWithGroups();
    }));
    ASSERT_TRUE(asViewer ? driver.Start(kViewerId, kViewerPassword) : driver.Start());
    ASSERT_EQ(theApp.UseAccessGroupEx, 0);
    ASSERT_EQ(theApp.UseAccessGroupExAsk, 0);
    seen.groupsBefore = StoredGroups();
    seen.optionsBefore = StoredOptions();

    auto asked = std::make_shared<bool>(false);
    driver.OnNextModal([asked](QWidget* dialog) {
        *asked = qobject_cast<CQuestionDlg*>(dialog) != nullptr;
        ProgramDriver::ClickButton(dialog, QStringLiteral("1")); // "예"
    });
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_ACCESS));
    ProgramDriver::Pump(300);
    seen.asked = *asked || driver.trace.filter(QStringLiteral("modal:CQuestionDlg")).size() > 0;
    seen.view = driver.Frame().CurrentView();
    seen.groupsAfter = StoredGroups();
    seen.optionsAfter = StoredOptions();
    seen.useEx = theApp.UseAccessGroupEx;
    seen.useExAsk = theApp.UseAccessGroupExAsk;
    driver.Screenshot(&driver.Frame(),
                      asViewer ? QStringLiteral("access-viewer") : QStringLiteral("access-master"));
    if (!seen.asked) {
        EXPECT_EQ(driver.PendingModalSteps(), 1);
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramAccessModelRights, AViewerIsNotAskedAndChangesNothing) {
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(ClickAccessShortcut(true, seen));
    ASSERT_EQ(seen.groupsBefore, 3456);
    EXPECT_FALSE(seen.asked) << "the access-model question was asked of a read-only account";
    EXPECT_EQ(seen.view, kClassicAccessView) << "the model in use";
    EXPECT_EQ(seen.groupsAfter, 3456) << "the users' classic groups were cleared";
    EXPECT_EQ(seen.optionsAfter, seen.optionsBefore);
    EXPECT_EQ(seen.useEx, 0);
    EXPECT_EQ(seen.useExAsk, 0);
}

TEST(ProgramAccessModelRights, TheMasterIsAskedAndYesSwitchesTheModel) {
    Seen seen;
    ASSERT_NO_FATAL_FAILURE(ClickAccessShortcut(false, seen));
    ASSERT_EQ(seen.groupsBefore, 3456);
    EXPECT_TRUE(seen.asked);
    EXPECT_EQ(seen.view, kExtendedAccessView);
    EXPECT_EQ(seen.groupsAfter, 0);
    EXPECT_EQ(seen.optionsAfter, QStringLiteral("UseAccessGroupEx=1 UseAccessGroupExAsk=1"));
    EXPECT_EQ(seen.useEx, 1);
    EXPECT_EQ(seen.useExAsk, 1);
}

} // namespace accessmodelrightstest
