// "관리자 추가" in the program as it ships: the account dialog's "새 관리자 추가" with ID and password
// typed but the profile ("관리자 권한") left empty is refused with a request to choose one, the dialog stays
// open and nothing is stored; with a profile chosen the administrator is added and listed.
#include "ProgramDriver.h"

#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"
#include "core/ui/AddAdminDlg.h"
#include "core/ui/AdminAccountsDlg.h"
#include "frame/FrameIds.h"

#include <QComboBox>
#include <QListView>

#include <gtest/gtest.h>

namespace adminprofiletest {

using e2e::ProgramDriver;

constexpr int kIdsAddAdmin = 63111;      // "새 관리자 추가"
constexpr int kIdsChooseProfile = 75330; // "관리자 권한을 선택하십시오"
constexpr int kIdsClose = 63114;         // "닫기"

int StoredAccounts(const QString& id) {
    int32_t count = -1;
    DbQueryFirstInt(TABLE_ADMIN, "SELECT COUNT(*) FROM tb_admin WHERE strUserID=?", {id}, &count);
    return count;
}

// The accounts of the ID whose profile exists.
int AccountsWithProfile(const QString& id) {
    int32_t count = -1;
    DbQueryFirstInt(TABLE_ADMIN,
                    "SELECT COUNT(*) FROM tb_admin JOIN tb_adminprofile ON tb_admin.nAuthority = "
                    "tb_adminprofile.nIndex WHERE tb_admin.strUserID=?",
                    {id}, &count);
    return count;
}

TEST(ProgramAdminProfile, AnAdministratorWithoutAProfileIsRefused) {
    ProgramDriver driver;
    ASSERT_TRUE(driver.Start());
    const QString id = QStringLiteral("clerk");

    struct Seen {
        bool comboEmpty = false;
        bool openAfterEmptyOk = false;
        int storedAfterEmptyOk = -1;
        bool closedAfterChosenOk = false;
        int listedAfter = 0;
    };
    auto seen = std::make_shared<Seen>();
    driver.OnNextModal([seen](QWidget* accounts) {
        ASSERT_NE(qobject_cast<CAdminAccountsDlg*>(accounts), nullptr);
        // Runs the add dialog (the step below) and returns when it closed.
        ASSERT_TRUE(ProgramDriver::ClickButton(accounts, LoadString(kIdsAddAdmin)));
        if (auto* list = ProgramDriver::Find<QListView>(accounts, QStringLiteral("1371"))) {
            seen->listedAfter = list->model()->rowCount();
        }
        ProgramDriver::ClickButton(accounts, LoadString(kIdsClose));
    });
    driver.OnNextModal([&driver, seen, id](QWidget* widget) {
        auto* add = qobject_cast<CAddAdminDlg*>(widget);
        ASSERT_NE(add, nullptr);
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1373"), id));
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1285"), QStringLiteral("Clerk-123")));
        ASSERT_TRUE(ProgramDriver::Type(add, QStringLiteral("1374"), QStringLiteral("Clerk-123")));
        QComboBox* profile = add->ProfileCombo();
        seen->comboEmpty = profile->currentIndex() < 0;
        ASSERT_TRUE(ProgramDriver::ClickButton(add, QStringLiteral("1")));
        ProgramDriver::Pump(100);
        seen->openAfterEmptyOk = add->isVisible();
        seen->storedAfterEmptyOk = StoredAccounts(id);
        if (!seen->openAfterEmptyOk) {
            return;
        }
        driver.Screenshot(add, QStringLiteral("CAddAdminDlg-refused"));
        // The field named, a profile chosen: the account is added.
        profile->setCurrentIndex(profile->count() - 1);
        ASSERT_TRUE(ProgramDriver::ClickButton(add, QStringLiteral("1")));
        ProgramDriver::Pump(100);
        seen->closedAfterChosenOk = !add->isVisible();
    });
    ASSERT_TRUE(driver.ClickMenu(ID_ADMIN_ACCOUNTS));
    ASSERT_TRUE(driver.WaitForModalSteps());

    EXPECT_TRUE(seen->comboEmpty) << "the dialog opens with the profile unchosen";
    EXPECT_TRUE(seen->openAfterEmptyOk) << "확인 without a profile closed the dialog";
    EXPECT_EQ(seen->storedAfterEmptyOk, 0) << "an account without a profile was stored";
    EXPECT_TRUE(driver.trace.contains(QStringLiteral("status:") + LoadString(kIdsChooseProfile)))
        << driver.trace.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(seen->closedAfterChosenOk);
    EXPECT_EQ(StoredAccounts(id), 1);
    EXPECT_EQ(AccountsWithProfile(id), 1);
    EXPECT_EQ(seen->listedAfter, 2) << "the new administrator is listed beside the first";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace adminprofiletest
