// "출입 통제 설정" of the user pane on a checked user, in the extended access model an earlier run
// switched to: the dialog opens whole (its first list on the all-access group, the count edits there
// and following their boxes) and closes, and the program goes on.
#include "ProgramDriver.h"

#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "users/UserBatchForms.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"
#include "users/ui/UserBatchDlgs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

using e2e::ProgramDriver;

constexpr int kAccessTask = 267; // "출입 통제 설정"

TEST(ProgramAccessBatch, TheDialogOpensWholeInTheExtendedModel) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([] {
        ASSERT_TRUE(theApp.SwitchToExtendedAccessModel());
        auto user = std::make_unique<CUserData>();
        user->nUserID = 7;
        user->strUserName = QStringLiteral("사용자 7");
        ASSERT_EQ(g_UserListLogic.InsertUser(user.get()), 1);
        user.release(); // the list holds it
    }));
    ASSERT_EQ(theApp.UseAccessGroupEx, 1);
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
    ASSERT_TRUE(ProgramDriver::ClickButton(&frame, QStringLiteral("1247"))); // 모두 체크

    bool seen = false;
    driver.OnNextModal([&](QWidget* widget) {
        auto* dialog = qobject_cast<CUserAccessBatchDlg*>(widget);
        ASSERT_NE(dialog, nullptr);
        seen = true;
        EXPECT_EQ(dialog->GroupList(0)->currentData().toInt(), kAccessGroupAllAccess);
        ASSERT_NE(dialog->LimitEdit(), nullptr);
        ASSERT_NE(dialog->MinTermEdit(), nullptr);
        EXPECT_FALSE(dialog->LimitEdit()->isEnabled());
        // A box the user ticks enables its edit; a list the user changes is answered.
        dialog->Box(1025)->click(); // 제한 횟수
        EXPECT_TRUE(dialog->LimitEdit()->isEnabled());
        dialog->Box(1018)->click(); // 출입 그룹
        dialog->GroupList(1)->setCurrentIndex(1);
        EXPECT_EQ(dialog->Values().groups[1], dialog->GroupList(1)->currentData().toInt())
            << "the change was answered with the rules applied";
        driver.Screenshot(dialog, QStringLiteral("CUserAccessBatchDlg-extended"));
        dialog->reject();
    });
    ASSERT_TRUE(driver.ClickTask(kAccessTask));
    ASSERT_TRUE(driver.WaitForModalSteps());
    EXPECT_TRUE(seen) << driver.trace.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
