// The user options' commands that carry a setting to every connected terminal, in the program as it
// ships, cancelled from their progress pop-up: the consent form's "save and send", the change of the
// template format and the change of the template encryption, each over a terminal that answers and five that
// take the link and never answer. Each ends within the time-out of the terminal it waited for, asks none
// after it, leaves the answering terminal holding the setting, and its last line says it was cancelled with
// the count of terminals its progress showed.
#include "ProgramDriver.h"

#include "CancelSupport.h"
#include "OptionsSteps.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/OptionsLogic.h"
#include "core/app/TemplateOptions.h"
#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/common/LoopGapWatch.h"
#include "portavia_sdk.h"
#include "users/AgreementForm.h"
#include "users/IsoTemplateOption.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace userspropagatetest {

using e2e::PopupCancel;
using e2e::ProgramDriver;
using e2e::SilentAfterOne;
using portavia::sim::SimTerminal;

constexpr qint64 kTcpTimeoutMs = 4000; // the reply time-out of a TCP link (the SDK's default)

// What a cancelled command left: the time from the options command to its end, the last progress
// text and the boxes it showed.
struct CancelledRun {
    qint64 ms = 0;
    qint64 fromFirstSilentMs = 0; // from the progress at the first silent terminal to the end
    QString lastProgress;
    QStringList said;
};

// Runs `command` from "환경 설정" (its steps script the options dialog; `sending` is set when the walk
// starts, `ended` when it is over) and cancels the pop-up while the first silent terminal is waited
// for. The window never stands still meanwhile.
void RunAndCancel(ProgramDriver& driver, const QString& shot, bool& sending, bool& ended, CancelledRun& run) {
    PopupCancel cancel(driver, QStringLiteral("(1/6)"), shot);
    // The walk from its button up to its end.
    LoopGapWatch watch([&] { return sending && !ended; }, 2, [&] { cancel.Tick(); });
    const int messagesBefore = int(driver.prompter.messages.size());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickMenu(ID_OPTIONS));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ended; }, 60000));
    run.ms = clock.elapsed();
    run.fromFirstSilentMs = cancel.shown.isValid() ? cancel.shown.elapsed() : run.ms;
    run.lastProgress = cancel.lastProgress;
    run.said = driver.prompter.messages.mid(messagesBefore);
    std::fprintf(stderr, "walk: %lld ms (%lld ms from the first silent terminal)\nlast progress: %s\n%s\n",
                 static_cast<long long>(run.ms), static_cast<long long>(run.fromFirstSilentMs),
                 qPrintable(run.lastProgress), qPrintable(run.said.join(u'\n')));
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window stood still while the walk ran";
    ASSERT_TRUE(cancel.cancelled) << "the walk could not be cancelled";
}

// Ended within the time-out of the terminal it waited for, asked none after it, and its last line
// says it was cancelled with the count the progress showed (no failure box for the terminal that
// was waited for when the cancel came).
void ExpectCancelledAfterTheFirstSilent(const SilentAfterOne& terminals, const CancelledRun& run,
                                        const char* name) {
    // The answering terminal's own time comes before the first silent one.
    EXPECT_LT(run.fromFirstSilentMs, 2 * kTcpTimeoutMs) << "silent terminals were connected after the cancel";
    terminals.ExpectAskedUpToTheFirstSilent();
    ASSERT_FALSE(run.said.isEmpty());
    const QString last = run.said.back();
    EXPECT_TRUE(last.startsWith(QString::fromUtf8(name) + QStringLiteral(" 취소됨"))) << last.toStdString();
    EXPECT_FALSE(run.said.join(u'\n').contains(QStringLiteral("[ID:21]")))
        << run.said.join(u'\n').toStdString();
    e2e::ExpectCountedAsShown(last, run.lastProgress, 6, 2);
    EXPECT_TRUE(last.contains(QStringLiteral("1대 완료"))) << last.toStdString();
}

// "환경 설정" > "관리 책임자" > "저장 후 전송": the answering terminal holds the article as the file has it.
TEST(ProgramUsersPropagateCancel, TheConsentFormSendCancelledFromItsPopupLeavesTheTerminalsAfterIt) {
    SilentAfterOne terminals;
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(terminals.Start(driver));

    bool sending = false;
    bool ended = false;
    driver.OnNextModal([&driver](QWidget* dialog) {
        auto* options = qobject_cast<COptionsDlg*>(dialog);
        ASSERT_NE(options, nullptr);
        QTimer::singleShot(0, options, [&driver, options] {
            // The button is offered with template encryption chosen (after its warning); the options
            // dialog is closed without applying it.
            driver.prompter.AnswerMessage(IDYES);
            ASSERT_NO_FATAL_FAILURE(e2e::ClickOption(options, IDC_TEMPLATE_ENCRYPTION));
            ASSERT_NO_FATAL_FAILURE(e2e::ClickOption(options, IDC_AGREEMENT));
            options->reject();
        });
    });
    driver.OnNextModal([&](QWidget* editor) {
        // The window is watched from a moment before the click to a moment after the send.
        sending = true;
        QTimer::singleShot(50, editor, [&, editor] {
            ASSERT_TRUE(ProgramDriver::ClickButton(editor, QStringLiteral("1051"))); // "저장 후 전송"
            QTimer::singleShot(100, [&] { ended = true; });
            qobject_cast<QDialog*>(editor)->reject(); // a cancelled send keeps the editor open
        });
    });
    CancelledRun run;
    ASSERT_NO_FATAL_FAILURE(
        RunAndCancel(driver, QStringLiteral("agreement-send-progress"), sending, ended, run));

    QFile file(CAgreementForm::AgreementFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto article =
        terminals.Sim(SilentAfterOne::kAnsweringId).with(SilentAfterOne::kAnsweringId, [](SimTerminal& t) {
            return t.state<portavia::sim::FileStore>().agreement;
        });
    ASSERT_TRUE(article.has_value()) << "the answering terminal was not sent the article";
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(article->data()), qsizetype(article->size())), bytes);
    ExpectCancelledAfterTheFirstSilent(terminals, run, "바이오정보 수집 동의서 전송");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "환경 설정": "ISO 템플릿 형식 사용" chosen and applied. The answering terminal has lost its users and
// holds the new format; the option row keeps the old value (the change stays pending, as after an
// Abort), so the next start does not take the terminals left for converted.
TEST(ProgramUsersPropagateCancel, TheTemplateFormatChangeCancelledFromItsPopupLeavesTheChangePending) {
    SilentAfterOne terminals;
    constexpr uint32_t kAnswering = SilentAfterOne::kAnsweringId;
    terminals.Sim(kAnswering).with(kAnswering, [](SimTerminal& t) {
        // Firmware 1.5 (it takes the format) at offset 85 of its system block; users 1 and 2.
        std::vector<uint8_t> sysinfo(168, 0);
        std::memcpy(sysinfo.data() + 85, "1.5", 3);
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_SYSINFO] = sysinfo;
        t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT] = std::vector<uint8_t>(48, 0);
        return 0;
    });
    terminals.PutUsersOnAnswering(2);
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(terminals.Start(driver));

    bool sending = false;
    bool ended = false;
    e2e::SwitchOptionOnNextDialog(driver, IDC_ISO_TEMPLATE, sending, ended);
    CancelledRun run;
    ASSERT_NO_FATAL_FAILURE(RunAndCancel(driver, QStringLiteral("iso-format-progress"), sending, ended, run));

    const auto [users, format] = terminals.Sim(kAnswering).with(kAnswering, [](SimTerminal& t) {
        const auto& block = t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_FINGERPRINT];
        return std::make_pair(t.state<portavia::sim::UserStore>().users.size(),
                              block.size() > 40 ? int(block[40]) : -1);
    });
    EXPECT_EQ(users, 0u);
    EXPECT_EQ(format, 1) << "the answering terminal does not hold the new format";
    EXPECT_FALSE(run.said.contains(LoadString(2254))) << "a cancel is no failure";
    EXPECT_EQ(g_IsoTemplateOption.m_nAppliedISOTemplate, 0) << "the change was recorded as done";
    ExpectCancelledAfterTheFirstSilent(terminals, run, "템플릿 형식 변경");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// "환경 설정": "템플릿 암호화" chosen and applied. The stored templates and the key row take the new
// setting before the terminals (the installation's from then on, as after an Abort); the answering
// terminal has lost its users and holds the setting, and those left keep theirs until their next
// connection compares them.
TEST(ProgramUsersPropagateCancel, TheEncryptionChangeCancelledFromItsPopupLeavesTheTerminalsAfterIt) {
    SilentAfterOne terminals;
    constexpr uint32_t kAnswering = SilentAfterOne::kAnsweringId;
    terminals.PutUsersOnAnswering(2);
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(terminals.Start(driver));

    bool sending = false;
    bool ended = false;
    e2e::SwitchOptionOnNextDialog(driver, IDC_TEMPLATE_ENCRYPTION, sending, ended);
    CancelledRun run;
    ASSERT_NO_FATAL_FAILURE(RunAndCancel(driver, QStringLiteral("encryption-progress"), sending, ended, run));

    const auto [users, protectedOn] = terminals.Sim(kAnswering).with(kAnswering, [](SimTerminal& t) {
        return std::make_pair(t.state<portavia::sim::UserStore>().users.size(),
                              t.state<portavia::sim::ProtectionState>().on);
    });
    EXPECT_EQ(users, 0u);
    EXPECT_TRUE(protectedOn) << "the answering terminal does not hold the setting";
    EXPECT_EQ(TemplateOptions().bAppliedEncryption, 1);
    ExpectCancelledAfterTheFirstSilent(terminals, run, "템플릿 암호화 적용");
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace userspropagatetest
