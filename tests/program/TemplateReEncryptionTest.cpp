// "환경 설정" > "템플릿 암호화" in the program as it ships, over a template store of 4,000 users that an
// earlier run stored: switched on and off again, every template comes back as it was stored, and the
// window goes on answering while the store is rewritten (a timer on its thread never waits long).
#include "ProgramDriver.h"

#include "OptionsSteps.h"

#include "core/Utilities.h"
#include "core/app/OptionsLogic.h"
#include "core/app/TemplateOptions.h"
#include "core/db/AdoDatabase.h"
#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/RawDb.h"

#include <QProgressBar>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace templatereencryptiontest {

using e2e::ProgramDriver;
using Rows = std::vector<std::vector<std::string>>;

constexpr int kStoredUsers = 4000;

Rows StoredTemplates() {
    return RawDb(GetProgramFilePath(QStringLiteral("PortaviaData.mdb")), false)
        .Rows("SELECT nUserID, template1, template1cs, template1duress, template2, template2cs, "
              "bUsingEncryption FROM tb_template ORDER BY nUserID");
}

// How the window answered while the stored templates were rewritten (the progress pop-up between 0 and
// 100 %): its timer's ticks meanwhile and the longest pause between two of them; and the longest pause
// from a moment before OK until a moment after the change, its commit included.
struct Answered {
    int ticks = 0;
    qint64 rewritePauseMs = -1;
    qint64 wholePauseMs = -1;
};

// Clicks "템플릿 암호화" in the options dialog and OK (both questions answered Yes).
Answered SwitchEncryption(ProgramDriver& driver) {
    bool watching = false;
    bool ended = false;
    e2e::SwitchOptionOnNextDialog(driver, IDC_TEMPLATE_ENCRYPTION, watching, ended);
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();
    const auto rewriting = [popup] {
        const int percent = popup->ProgressBar()->value();
        return popup->isVisible() && percent > 0 && percent < 100;
    };
    LoopGapWatch whole([&] { return watching && !ended; }, 2);
    LoopGapWatch rewrite([&] { return rewriting(); }, 1);
    EXPECT_TRUE(driver.ClickMenu(ID_OPTIONS));
    EXPECT_TRUE(driver.WaitForModalSteps(60000));
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(driver.prompter.Exhausted());
    Answered answered;
    answered.rewritePauseMs = rewrite.LongestGapMs();
    answered.ticks = rewrite.MeasuredTicks();
    answered.wholePauseMs = whole.LongestGapMs();
    return answered;
}

TEST(ProgramTemplateReEncryption, ARoundTripGivesTheStoredTemplatesBackWhileTheWindowAnswers) {
    ProgramDriver driver;
    bool stored = false;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        stored =
            sqlite3_exec(g_MainDatabase.Handle(),
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                         "INSERT INTO tb_template (nUserID, template1, template1cs, template1duress, "
                         "template2, template2cs, template2duress, template3, template4, template5, "
                         "bUsingEncryption) SELECT i, lower(hex(randomblob(384))), i % 65536, i % 2, "
                         "CASE WHEN i % 4 = 0 THEN '' ELSE lower(hex(randomblob(384))) END, i % 1000, 0, "
                         "'', '', '', 0 FROM n",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
    }));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    const Rows before = StoredTemplates();
    ASSERT_EQ(before.size(), size_t(kStoredUsers));

    const Answered onPause = SwitchEncryption(driver);
    ASSERT_EQ(TemplateOptions().bAppliedEncryption, 1);
    const Rows encrypted = StoredTemplates();
    ASSERT_EQ(encrypted.size(), before.size());
    int changed = 0;
    for (size_t r = 0; r < before.size(); ++r) {
        EXPECT_EQ(encrypted[r][6], "1") << "user " << before[r][0] << " was left plain";
        changed += encrypted[r][1] != before[r][1] ? 1 : 0;
    }
    EXPECT_EQ(changed, kStoredUsers) << "templates were left as they were";

    const Answered offPause = SwitchEncryption(driver);
    ASSERT_EQ(TemplateOptions().bAppliedEncryption, 0);
    const Rows after = StoredTemplates();
    ASSERT_EQ(after.size(), before.size());
    for (size_t r = 0; r < before.size(); ++r) {
        // The stored checksum is the template's own: only the text and the flag are compared here.
        ASSERT_EQ(after[r][0], before[r][0]);
        ASSERT_EQ(after[r][1], before[r][1]) << "user " << before[r][0];
        ASSERT_EQ(after[r][3], before[r][3]);
        ASSERT_EQ(after[r][4], before[r][4]) << "user " << before[r][0];
        ASSERT_EQ(after[r][6], "0");
    }
    for (const Answered& run : {onPause, offPause}) {
        std::fprintf(
            stderr,
            "re-encryption of %d users: %d ticks, longest pause %lld ms while rewriting, %lld ms over "
            "the whole change\n",
            kStoredUsers, run.ticks, static_cast<long long>(run.rewritePauseMs),
            static_cast<long long>(run.wholePauseMs));
        EXPECT_GT(run.ticks, 2) << "the window stood still while the templates were rewritten";
        EXPECT_LT(run.rewritePauseMs, kLoopGapLimitMs)
            << "the window stood still while the templates were rewritten";
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace templatereencryptiontest
