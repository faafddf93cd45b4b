// "다른 장치에 적용" of a terminal's set-up page in the program as it ships, over terminals an earlier run
// stored: one that answers and several that take the link and never answer. The walk runs its device
// calls in steps, so the window keeps answering; its progress pop-up counts the devices and cancels
// it before the next one, and its last line says so with the count; uncancelled, the silent terminals
// cost about one reply time-out together, the setting reaches the answering terminal chosen and no
// other, and the page's own terminal is the one its "적용" writes afterwards.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "CancelSupport.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/app/WalkCancel.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupDialogs.h"
#include "frame/ui/TransferResultDlg.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace applytootherssteptest {

using e2e::ConfigWritesTo;
using e2e::OutputTimeOf;
using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr qint64 kReplyTimeoutMs = 4000; // the SDK's reply time-out of a TCP link
constexpr uint32_t kPageId = 12;         // the terminal whose page is open
constexpr uint32_t kTargetId = 13;       // an answering terminal chosen
constexpr uint32_t kBystanderId = 14;    // an answering terminal not chosen

// The installation: the page's terminal on one simulator, the chosen and the bystander on another,
// and the silent ones, all stored by an earlier run; the program started and the page's terminal's
// set-up page shown once it was read.
struct Site {
    TerminalSimulator own{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator others{registrytest::SimConfigWithSdkKeys()};
    e2e::SilentTerminals silent;
    ProgramDriver driver;
    CTalonisSetupView* setup = nullptr;

    // The silent ones are switched on once the program is up: the start-up walk is refused by them at
    // once, and the walk under test meets their silence.
    explicit Site(uint32_t silentCount) : silent(e2e::IdsFrom(101, silentCount), SilentPeer::Power::Off) {
        own.addTerminal(kPageId, 8);
        others.addTerminal(kTargetId, 8);
        others.addTerminal(kBystanderId, 8);
    }

    void Open() {
        const uint16_t ownPort = own.listenTcp();
        const uint16_t othersPort = others.listenTcp();
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kPageId, kFamilyTalonis, 8, ownPort, kImageTerminalOffline));
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kTargetId, kFamilyTalonis, 8, othersPort, kImageTerminalOffline));
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(kBystanderId, kFamilyTalonis, 8, othersPort, kImageTerminalOffline));
            ASSERT_TRUE(silent.Store());
        }));
        silent.SwitchOn();
        setup = e2e::OpenDevicePage<CTalonisSetupView>(driver, kPageId, kTalonisInfoView);
        ASSERT_NE(setup, nullptr) << "the page's terminal's set-up page did not open";
        auto* pulse = ProgramDriver::Find<QLineEdit>(setup, QStringLiteral("ctl1012"));
        ASSERT_NE(pulse, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return pulse->isEnabled(); })) << "the page never read";
    }

    // The answering terminal chosen, then the silent ones.
    std::vector<uint32_t> TargetAndSilent() const {
        std::vector<uint32_t> chosen{kTargetId};
        chosen.insert(chosen.end(), silent.Ids().begin(), silent.Ids().end());
        return chosen;
    }

    // Types the output time and presses "다른 장치에 적용" with the given devices chosen; the results
    // dialog's text comes back in result (empty when none showed). walkMs: from OK in the choice
    // to the results.
    void ApplyToOthers(const QString& outputTime, const std::vector<uint32_t>& chosen, QString& result,
                       qint64& walkMs) {
        ASSERT_TRUE(ProgramDriver::Type(setup, QStringLiteral("ctl1012"), outputTime));
        QElapsedTimer clock;
        driver.OnNextModal([&](QWidget* dialog) {
            auto* choice = qobject_cast<CDeviceSelectDlg*>(dialog);
            ASSERT_NE(choice, nullptr);
            for (uint32_t id : chosen) {
                choice->Tree().Click(choice->Tree().FindDevice(id));
            }
            clock.start();
            choice->OkButton()->click();
        });
        driver.OnNextModal([&](QWidget* dialog) {
            walkMs = clock.elapsed();
            auto* shown = qobject_cast<CTransferResultDlg*>(dialog);
            ASSERT_NE(shown, nullptr);
            result = shown->ResultEdit()->toPlainText();
            driver.Screenshot(dialog, QStringLiteral("apply-to-others-results"));
            shown->accept();
        });
        auto* others = ProgramDriver::Find<QPushButton>(setup, QStringLiteral("ctl1051"));
        ASSERT_NE(others, nullptr);
        ASSERT_TRUE(others->isEnabled());
        driver.ForgetStatus(); // the pop-ups were hidden a moment before the walk
        QTest::mouseClick(others, Qt::LeftButton);
        ASSERT_TRUE(driver.WaitForModalSteps(60000));
    }
};

using e2e::CancelWith;

class ApplyToOthersCancel : public ::testing::TestWithParam<CancelWith> {};

// The answering terminal first, then four silent ones: cancelled while the walk waits for a silent
// one, it ends within two reply time-outs, the window answering throughout, and its last line says it
// was cancelled, with the count its progress showed.
TEST_P(ApplyToOthersCancel, EndsSoonWithTheWindowAnsweringAndItsLastLineSaysHowFarItCame) {
    Site site(4);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    // The pop-up is cancelled once a silent terminal has been waited for a moment.
    e2e::PopupCancel cancel(site.driver, {}, QStringLiteral("apply-to-others-progress"), 1000, GetParam());
    bool walking = false;
    qint64 hiddenTicks = 0; // ticks of the walk without its pop-up
    LoopGapWatch watch([&] { return walking; }, 2,
                       [&] {
                           if (!cancel.popup->isVisible()) {
                               hiddenTicks += walking && CCancellableWalk::Open() ? 1 : 0;
                               return;
                           }
                           walking = true;
                           cancel.Tick();
                       });
    const std::vector<uint32_t> chosen = site.TargetAndSilent();
    QString result;
    qint64 walkMs = -1;
    ASSERT_NO_FATAL_FAILURE(site.ApplyToOthers(QStringLiteral("4321"), chosen, result, walkMs));
    walking = false;
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "apply to others: %lld ms, longest pause %lld ms\nlast progress: %s\n%s\n",
                 static_cast<long long>(walkMs), static_cast<long long>(gapMs),
                 qPrintable(cancel.lastProgress), qPrintable(result));
    ASSERT_TRUE(cancel.cancelled) << "the walk showed no progress pop-up to cancel";
    EXPECT_EQ(hiddenTicks, 0) << "the pop-up and its cancel went while the walk ran";
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window stood still while a device was waited for";
    EXPECT_LT(walkMs, 2 * kReplyTimeoutMs) << "the devices after the cancel were connected";

    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    const QString last = lines.back();
    EXPECT_TRUE(last.startsWith(LoadString(47207) + QStringLiteral(" 취소됨"))) << last.toStdString();
    const auto [done, total] = e2e::ProgressCount(last);
    const auto [shownDone, shownTotal] = e2e::ProgressCount(cancel.lastProgress);
    EXPECT_EQ(total, 5) << last.toStdString();
    EXPECT_EQ(shownTotal, total) << cancel.lastProgress.toStdString();
    EXPECT_GE(done, shownDone);
    EXPECT_LT(done, total);
    // "n대 완료": the devices written of those done.
    const QRegularExpressionMatch written = QRegularExpression(QStringLiteral("(\\d+)대")).match(last);
    ASSERT_TRUE(written.hasMatch()) << last.toStdString();
    EXPECT_EQ(written.captured(1).toInt(), OutputTimeOf(site.others, kTargetId) == 4321u ? 1 : 0);
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramApplyToOthers, ApplyToOthersCancel,
                         ::testing::Values(CancelWith::Button, CancelWith::Escape), [](const auto& info) {
                             return std::string(info.param == CancelWith::Escape ? "Escape" : "Button");
                         });

// Uncancelled over one answering and four silent terminals: the silent ones cost one reply time-out
// together, the window answers throughout, the setting reaches the answering terminal chosen (read
// back from it) and neither the one not chosen nor the page's own; afterwards the page's "적용"
// writes the page's own terminal, not the last one the walk wrote.
TEST(ProgramApplyToOthers, WritesTheChosenAnsweringTerminalOnlyAndLeavesThePageOnItsOwn) {
    Site site(4);
    ASSERT_NO_FATAL_FAILURE(site.Open());
    site.own.clearFrames();
    site.others.clearFrames();
    const std::vector<uint32_t> chosen = site.TargetAndSilent();
    bool walking = false;
    LoopGapWatch watch([&] { return walking; }, 2);
    walking = true;
    QString result;
    qint64 walkMs = -1;
    ASSERT_NO_FATAL_FAILURE(site.ApplyToOthers(QStringLiteral("4321"), chosen, result, walkMs));
    walking = false;
    const qint64 gapMs = watch.LongestGapMs();
    std::fprintf(stderr, "apply to others: %lld ms, longest pause %lld ms\n%s\n",
                 static_cast<long long>(walkMs), static_cast<long long>(gapMs), qPrintable(result));
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window stood still while a device was waited for";
    EXPECT_LT(walkMs, 2 * kReplyTimeoutMs) << "each silent terminal was waited for in turn";

    // One line per device chosen, the answering one written, the silent ones not reached.
    const QStringList lines = result.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << result.toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("ID:%1]").arg(kTargetId)) &&
                lines[0].contains(LoadString(4509)))
        << lines[0].toStdString();
    for (int i = 1; i < 5; ++i) {
        EXPECT_TRUE(lines[i].contains(LoadString(47102))) << lines[i].toStdString();
    }
    EXPECT_EQ(OutputTimeOf(site.others, kTargetId), std::optional<uint32_t>(4321u));
    EXPECT_EQ(ConfigWritesTo(site.others, kBystanderId), 0) << "a terminal not chosen was written";
    EXPECT_EQ(ConfigWritesTo(site.own, kPageId), 0) << "the page's own terminal was written by the walk";
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), kPageId)
        << "the current device was not put back";

    // The page's own "적용" after the walk reaches the page's terminal.
    ASSERT_TRUE(ProgramDriver::Type(site.setup, QStringLiteral("ctl1012"), QStringLiteral("5555")));
    site.others.clearFrames();
    ASSERT_TRUE(ProgramDriver::ClickButton(site.setup, QStringLiteral("ctl1050")));
    ASSERT_TRUE(site.driver.WaitForModalSteps());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ConfigWritesTo(site.own, kPageId) > 0; }));
    ProgramDriver::Pump(50);
    EXPECT_EQ(OutputTimeOf(site.own, kPageId), std::optional<uint32_t>(5555u));
    EXPECT_EQ(ConfigWritesTo(site.others, kTargetId), 0)
        << "the page's apply went to the walk's last terminal";
    EXPECT_EQ(OutputTimeOf(site.others, kTargetId), std::optional<uint32_t>(4321u));
    EXPECT_EQ(site.driver.ExitThroughMenu(), 0);
}

} // namespace applytootherssteptest
