// "환경 설정" > "템플릿 암호화" in the program as it ships, over a template store of 4,000 users that an
// earlier run stored: switched on and off again, every template comes back as it was stored, and the
// window goes on answering while the store is rewritten (a timer on its thread never waits long). A
// change that fails puts the backup copy back, with the window answering all the while.
#include "ProgramDriver.h"

#include "OptionsSteps.h"

#include "core/StringTable.h"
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
// 100 %): its timer's ticks meanwhile and the longest pause between two of them; the same while the
// backup copy was put back (the pop-up's text 2148); and the longest pause from a moment before OK
// until a moment after the change, its commit included.
struct Answered {
    int ticks = 0;
    qint64 rewritePauseMs = -1;
    int restoreTicks = 0;
    qint64 restorePauseMs = -1;
    qint64 wholePauseMs = -1;
};

// The program started on the store of an earlier run: kStoredUsers users with one or two plain
// templates each, and what `more` (SQL) adds to it.
void StartOnStoredTemplates(ProgramDriver& driver, const std::string& more = {}) {
    bool stored = false;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        const std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(kStoredUsers) +
            ") INSERT INTO tb_template (nUserID, template1, template1cs, template1duress, template2, "
            "template2cs, template2duress, template3, template4, template5, bUsingEncryption) SELECT i, "
            "lower(hex(randomblob(384))), i % 65536, i % 2, CASE WHEN i % 4 = 0 THEN '' ELSE "
            "lower(hex(randomblob(384))) END, i % 1000, 0, '', '', '', 0 FROM n; " +
            more;
        stored = sqlite3_exec(g_MainDatabase.Handle(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
}

// Clicks "템플릿 암호화" in the options dialog and OK (both questions answered Yes; with `fails`, the
// message that the change failed answered OK).
Answered SwitchEncryption(ProgramDriver& driver, bool fails = false) {
    bool watching = false;
    bool ended = false;
    e2e::SwitchOptionOnNextDialog(driver, IDC_TEMPLATE_ENCRYPTION, watching, ended);
    CProgressPopupDlg* popup = driver.Frame().Popups()->ProgressPopup();
    const auto rewriting = [popup] {
        const int percent = popup->ProgressBar()->value();
        return popup->isVisible() && percent > 0 && percent < 100;
    };
    const QString restoreText = LoadString(2148);
    const auto restoring = [popup, &restoreText] {
        return popup->isVisible() && popup->State().ShownText() == restoreText;
    };
    bool failureAnswered = !fails;
    LoopGapWatch whole([&] { return watching && !ended; }, 2,
                       [&] {
                           if (watching && !failureAnswered) {
                               failureAnswered = true;
                               driver.prompter.AnswerMessage(IDOK); // 2218, after the dialog's two questions
                           }
                       });
    LoopGapWatch rewrite([&] { return rewriting(); }, 1);
    LoopGapWatch restore([&] { return restoring(); }, 1);
    EXPECT_TRUE(driver.ClickMenu(ID_OPTIONS));
    EXPECT_TRUE(driver.WaitForModalSteps(60000));
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return ended; }, 60000));
    EXPECT_TRUE(driver.prompter.Exhausted());
    Answered answered;
    answered.rewritePauseMs = rewrite.LongestGapMs();
    answered.ticks = rewrite.MeasuredTicks();
    answered.restorePauseMs = restore.LongestGapMs();
    answered.restoreTicks = restore.MeasuredTicks();
    answered.wholePauseMs = whole.LongestGapMs();
    return answered;
}

TEST(ProgramTemplateReEncryption, ARoundTripGivesTheStoredTemplatesBackWhileTheWindowAnswers) {
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartOnStoredTemplates(driver));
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

// The store of an earlier run whose rewrite fails near its end (a trigger refuses the encrypted row of
// user 3,999): the change is refused (message 2218), the backup copy is written back, and the copy is
// emptied; the window answers throughout, the restore included.
TEST(ProgramTemplateReEncryption, AFailedChangePutsTheCopyBackWhileTheWindowAnswers) {
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(
        StartOnStoredTemplates(driver, "CREATE TRIGGER fail_late BEFORE UPDATE ON tb_template WHEN "
                                       "NEW.nUserID = 3999 AND NEW.bUsingEncryption = 1 BEGIN "
                                       "SELECT RAISE(ABORT, 'injected'); END"));
    const Rows before = StoredTemplates();
    ASSERT_EQ(before.size(), size_t(kStoredUsers));

    const Answered run = SwitchEncryption(driver, true);
    ASSERT_FALSE(driver.prompter.messages.empty());
    EXPECT_EQ(driver.prompter.messages.back(), LoadString(2218));
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 0);
    EXPECT_EQ(StoredTemplates(), before);
    EXPECT_EQ(RawDb(GetProgramFilePath(QStringLiteral("Client.mdb")), false)
                  .Rows("SELECT COUNT(*) FROM tb_templatebackup"),
              Rows{{"0"}})
        << "the backup copy was not emptied";
    std::fprintf(stderr, "restore of %d users: %d ticks, longest pause %lld ms\n", kStoredUsers,
                 run.restoreTicks, static_cast<long long>(run.restorePauseMs));
    EXPECT_GT(run.restoreTicks, 2) << "the window stood still while the copy was put back";
    EXPECT_LT(run.restorePauseMs, kLoopGapLimitMs) << "the window stood still while the copy was put back";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace templatereencryptiontest
