// The user options' commands that carry a setting to every connected terminal, in the program as it
// ships, cancelled from their progress pop-up: the consent form's "save and send" over a terminal
// that answers and five that take the link and never answer. The send ends within the time-out of
// the terminal it waited for, asks none after it, the answering terminal holds the article, and its
// last line says it was cancelled with the count of terminals its progress showed.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/StringTable.h"
#include "core/app/OptionsLogic.h"
#include "core/ui/OptionsDlg.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "users/AgreementForm.h"

#include <QAbstractButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace userspropagatetest {

using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr qint64 kTcpTimeoutMs = 4000; // the reply time-out of a TCP link (the SDK's default)

// "(n/m" in a text: n and m, or {-1, -1}.
std::pair<int, int> CountOf(const QString& text) {
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("\\((\\d+)/(\\d+)[ )]")).match(text);
    if (!match.hasMatch()) {
        return {-1, -1};
    }
    return {match.captured(1).toInt(), match.captured(2).toInt()};
}

// Clicks the pop-up's cancel once it has shown a progress text with `marker` for a moment, and
// keeps the last progress text it showed.
struct PopupCancel {
    CProgressPopupDlg* popup;
    QString marker;
    ProgramDriver* driver;
    QString shotName;
    QString lastProgress{};
    bool cancelled = false;
    QElapsedTimer shown{};

    void Tick() {
        if (!popup->isVisible()) {
            return;
        }
        lastProgress = popup->TextControl()->text();
        if (cancelled || !lastProgress.contains(marker)) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
            return;
        }
        if (shown.elapsed() < 500) {
            return;
        }
        auto* button = popup->findChild<QPushButton*>(QStringLiteral("1493"));
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(button->isVisible() && button->isEnabled()) << "the pop-up offers no cancel";
        driver->Screenshot(popup, shotName);
        QTest::mouseClick(button, Qt::LeftButton);
        cancelled = true;
    }
};

// A terminal that answers, then five that were connected when the earlier run ended and now take
// the link and never answer.
class SilentAfterOne {
  public:
    static constexpr uint32_t kAnsweringId = 11;
    const std::vector<uint32_t> silentIds{21, 22, 23, 24, 25};

    SilentAfterOne() {
        for (uint32_t id : {kAnsweringId, 21u, 22u, 23u, 24u, 25u}) {
            auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
            sim->addTerminal(id, 8);
            m_ports[id] = sim->listenTcp();
            m_sims[id] = std::move(sim);
        }
    }
    void Store() const {
        for (const auto& [id, port] : m_ports) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
    }
    // From here on the five never answer; their frames so far are noted.
    void Silence() {
        for (uint32_t id : silentIds) {
            m_sims[id]->with(id, [](SimTerminal& t) { return t.answersLeft = 0; });
            m_framesBefore[id] = m_sims[id]->frames().size();
        }
    }
    TerminalSimulator& Sim(uint32_t id) { return *m_sims[id]; }
    // Frames the terminal received since Silence().
    size_t FramesSince(uint32_t id) { return m_sims[id]->frames().size() - m_framesBefore[id]; }

  private:
    std::map<uint32_t, uint16_t> m_ports;
    std::map<uint32_t, std::unique_ptr<TerminalSimulator>> m_sims;
    std::map<uint32_t, size_t> m_framesBefore;
};

// "환경 설정" > "관리 책임자" > "저장 후 전송": cancelled while the first silent terminal is waited for.
TEST(ProgramUsersPropagateCancel, TheConsentFormSendCancelledFromItsPopupLeavesTheTerminalsAfterIt) {
    SilentAfterOne terminals;
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] { terminals.Store(); }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    terminals.Silence();

    bool sending = false;
    bool ended = false;
    driver.OnNextModal([&driver](QWidget* dialog) {
        auto* options = qobject_cast<COptionsDlg*>(dialog);
        ASSERT_NE(options, nullptr);
        QTimer::singleShot(0, options, [&driver, options] {
            // The button is offered with template encryption chosen (after its warning); the options
            // dialog is closed without applying it.
            driver.prompter.AnswerMessage(IDYES);
            qobject_cast<QAbstractButton*>(options->Control(IDC_TEMPLATE_ENCRYPTION))->click();
            auto* agreement = qobject_cast<QAbstractButton*>(options->Control(IDC_AGREEMENT));
            ASSERT_NE(agreement, nullptr);
            ASSERT_TRUE(agreement->isEnabled());
            agreement->click();
            options->reject();
        });
    });
    driver.OnNextModal([&](QWidget* editor) {
        QTimer::singleShot(0, editor, [&, editor] {
            sending = true;
            ASSERT_TRUE(ProgramDriver::ClickButton(editor, QStringLiteral("1051"))); // "저장 후 전송"
            ended = true;
            qobject_cast<QDialog*>(editor)->reject(); // a cancelled send keeps the editor open
        });
    });
    PopupCancel cancel{driver.Frame().Popups()->ProgressPopup(), QStringLiteral("(1/6)"), &driver,
                       QStringLiteral("agreement-send-progress")};
    // The send from its button up to its end.
    LoopGapWatch watch([&] { return sending && !ended; }, 2, [&] { cancel.Tick(); });
    const int messagesBefore = int(driver.prompter.messages.size());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickMenu(ID_OPTIONS));
    ASSERT_TRUE(driver.WaitForModalSteps(30000));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ended; }, 60000));
    const qint64 sendMs = clock.elapsed();
    const QStringList said = driver.prompter.messages.mid(messagesBefore);
    std::fprintf(stderr, "send: %lld ms\nlast progress: %s\n%s\n", static_cast<long long>(sendMs),
                 qPrintable(cancel.lastProgress), qPrintable(said.join(u'\n')));
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window stood still while the send ran";
    ASSERT_TRUE(cancel.cancelled) << "the send could not be cancelled";
    EXPECT_LT(sendMs, 2 * kTcpTimeoutMs) << "silent terminals were connected after the cancel";

    // The answering terminal holds the article as the file has it; no terminal after the one waited
    // for was asked.
    QFile file(CAgreementForm::AgreementFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const auto article =
        terminals.Sim(SilentAfterOne::kAnsweringId).with(SilentAfterOne::kAnsweringId, [](SimTerminal& t) {
            return t.state<portavia::sim::FileStore>().agreement;
        });
    ASSERT_TRUE(article.has_value()) << "the answering terminal was not sent the article";
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(article->data()), qsizetype(article->size())), bytes);
    EXPECT_GT(terminals.FramesSince(21), 0u) << "the first silent terminal was not connected";
    for (uint32_t id : {22u, 23u, 24u, 25u}) {
        EXPECT_EQ(terminals.FramesSince(id), 0u) << "terminal " << id << " was asked after the cancel";
    }

    // The last line: cancelled, with the count the progress showed (no failure box for the terminal
    // that was waited for when the cancel came).
    ASSERT_FALSE(said.isEmpty());
    const QString last = said.back();
    EXPECT_TRUE(last.startsWith(QStringLiteral("바이오정보 수집 동의서 전송 취소됨"))) << last.toStdString();
    EXPECT_FALSE(said.join(u'\n').contains(QStringLiteral("[ID:21]"))) << said.join(u'\n').toStdString();
    const auto [shownDone, shownTotal] = CountOf(cancel.lastProgress);
    const auto [saidDone, saidTotal] = CountOf(last);
    EXPECT_EQ(saidTotal, 6) << last.toStdString();
    EXPECT_EQ(shownTotal, saidTotal) << cancel.lastProgress.toStdString();
    EXPECT_EQ(saidDone, 2) << last.toStdString();
    EXPECT_GE(saidDone, shownDone);
    EXPECT_TRUE(last.contains(QStringLiteral("1대 완료"))) << last.toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace userspropagatetest
