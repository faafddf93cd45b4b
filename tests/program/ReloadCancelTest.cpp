// The status walk after the device list is loaded, in the program as it ships, cancelled from its
// progress pop-up: "장치 목록 새로 고침" of the device pane, and the start-up's walk after the login
// (which runs while another pane may show, so the pop-up is where it is cancelled). A terminal that
// answers and ten that an earlier run stored as connected and that now take the link and never
// answer, more of them than the walk asks at once: the walk ends soon after the cancel, its last line
// says it was cancelled and how far it came (the count of its progress), the tree and the door list
// hold every device and door the walk learned of, and a device the walk did not reach shows as not
// connected, never with the "connected" an earlier run left (which the monitoring would poll, and
// wait a reply time-out for: the monitoring's start connects each device shown connected).
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/PopupController.h"
#include "frame/ui/PopupDialogs.h"
#include "logs/monitor/MonitorData.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace reloadcanceltest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr qint64 kReplyTimeoutMs = 4000; // the SDK's reply time-out of a TCP link
constexpr int kReloadTask = 257;         // "장치 목록 새로 고침"
constexpr uint32_t kAnsweringId = 12;    // asked first (the tree lists the devices by ID)
constexpr uint32_t kFirstSilentId = 101;
constexpr uint32_t kSilentCount = 10;
constexpr int kAskedAtOnce = 4;

bool ReloadDoorOf(uint32_t id) {
    for (size_t n = 0; n < g_DoorList.GetCount(); ++n) {
        if (g_DoorList.GetAt(n)->nDeviceID == static_cast<int>(id)) {
            return true;
        }
    }
    return false;
}

// Where the walk is started: the pane's task, or the start-up after the login.
enum class WalkOf { Reload, Startup };

class ReloadCancel : public ::testing::TestWithParam<WalkOf> {};

TEST_P(ReloadCancel, FromItsPopupEndsSoonSaysHowFarItCameAndLeavesNoStaleConnected) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    e2e::GiveOneDoor(terminal, kAnsweringId);
    const uint16_t port = terminal.listenTcp();
    std::vector<uint32_t> silentIds;
    for (uint32_t i = 0; i < kSilentCount; ++i) {
        silentIds.push_back(kFirstSilentId + i);
    }
    const e2e::SilentTerminals silent(silentIds); // stored as connected
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalConnected));
        ASSERT_TRUE(silent.Store());
    }));

    // A moment after the pop-up shows, the user presses its cancel button; what it showed last is kept.
    QString lastProgress;
    bool cancelled = false;
    bool cancelOffered = false;
    QElapsedTimer shown;
    QElapsedTimer sinceShown; // from the pop-up's first show: the walk's start, near enough
    const auto watchPopup = [&] {
        CMainFrame* frame = e2e::ShownMainWindow();
        if (frame == nullptr || frame->Popups() == nullptr) {
            return;
        }
        CProgressPopupDlg* popup = frame->Popups()->ProgressPopup();
        if (popup == nullptr || !popup->isVisible() || !CDeviceWalk::Running()) {
            return;
        }
        if (!sinceShown.isValid()) {
            sinceShown.start();
        }
        lastProgress = popup->TextControl()->text();
        if (cancelled) {
            return;
        }
        auto* button = popup->findChild<QPushButton*>(QStringLiteral("1493"));
        if (button == nullptr || !button->isVisible() || !button->isEnabled()) {
            return;
        }
        cancelOffered = true;
        if (!shown.isValid()) {
            shown.start();
            return;
        }
        if (shown.elapsed() < 500) {
            return;
        }
        driver.Screenshot(popup, QStringLiteral("reload-cancel-progress"));
        QTest::mouseClick(button, Qt::LeftButton);
        cancelled = true;
    };

    qint64 walkMs = 0;
    qint64 gapMs = 0;
    if (GetParam() == WalkOf::Startup) {
        CDeviceWalk::SetParallel(kAskedAtOnce);
        LoopGapWatch watch([] { return CDeviceWalk::Running(); }, 2, watchPopup);
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
        walkMs = sinceShown.isValid() ? sinceShown.elapsed() : -1;
        gapMs = watch.LongestGapMs();
    } else {
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
        ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
        ProgramDriver::Pump(200);
        // The start-up's walk asked every device at once; the reload asks a few at a time.
        CDeviceWalk::SetParallel(kAskedAtOnce);
        LoopGapWatch watch([] { return CDeviceWalk::Running(); }, 2, watchPopup);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(driver.ClickTask(kReloadTask));
        walkMs = clock.elapsed();
        gapMs = watch.LongestGapMs();
    }
    CDeviceWalk::SetParallel(32);
    CMainFrame& frame = driver.Frame();
    const QString last = LastCommandOutcome();
    std::fprintf(stderr, "walk: %lld ms, longest pause %lld ms\nlast progress: %s\nlast line: %s\n",
                 static_cast<long long>(walkMs), static_cast<long long>(gapMs), qPrintable(lastProgress),
                 qPrintable(last));
    ASSERT_TRUE(cancelOffered) << "the progress pop-up offered no cancel";
    ASSERT_TRUE(cancelled) << "the walk ended before it could be cancelled";
    EXPECT_LT(gapMs, kLoopGapLimitMs);
    EXPECT_GT(walkMs, 0);
    EXPECT_LT(walkMs, 2 * kReplyTimeoutMs) << "the devices not yet asked were waited for";
    EXPECT_FALSE(frame.Popups()->ProgressPopup()->isVisible()) << "the pop-up stayed after the walk";
    driver.Screenshot(&frame, QStringLiteral("reload-cancelled"));

    // The last line: cancelled, with the count its progress showed (every device of the tree).
    EXPECT_TRUE(last.contains(QStringLiteral("취소"))) << last.toStdString();
    EXPECT_EQ(frame.StatusText(), last) << "a later line covered it";
    const auto [shownDone, shownTotal] = e2e::ProgressCount(lastProgress);
    const auto [saidDone, saidTotal] = e2e::ProgressCount(last);
    EXPECT_EQ(shownTotal, int(kSilentCount) + 1) << lastProgress.toStdString();
    EXPECT_EQ(saidTotal, shownTotal) << last.toStdString();
    EXPECT_GE(saidDone, shownDone);
    EXPECT_LT(saidDone, saidTotal) << "it was cancelled before the last devices";

    // The registry and the tree hold every device; the one that answered is connected with its door
    // in the door list; none of the silent ones shows connected, reached or not.
    EXPECT_EQ(g_DeviceMap.GetCount(), int(kSilentCount) + 1);
    const auto nodeImageOf = [&](uint32_t id) {
        const CTreeNode* node = e2e::DeviceNode(frame, id);
        return node != nullptr ? node->image : -1;
    };
    const CDeviceRecord* answering = g_DeviceMap.Lookup(static_cast<int>(kAnsweringId));
    ASSERT_NE(answering, nullptr);
    EXPECT_EQ(answering->nStatus, kImageTerminalConnected);
    EXPECT_EQ(nodeImageOf(kAnsweringId), kImageTerminalConnected);
    EXPECT_TRUE(ReloadDoorOf(kAnsweringId)) << "the door list was built from what the walk read";
    for (uint32_t id : silentIds) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
        ASSERT_NE(record, nullptr) << id;
        EXPECT_EQ(record->nStatus, kImageTerminalOffline) << id;
        EXPECT_EQ(nodeImageOf(id), kImageTerminalOffline) << id;
        EXPECT_FALSE(ReloadDoorOf(id)) << id;
    }

    // The monitoring then starts on the devices shown connected (it connects each to clear its log
    // cache, then polls them): none of the silent ones is waited for.
    QElapsedTimer monitorClock;
    monitorClock.start();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING));
    const qint64 monitorMs = monitorClock.elapsed();
    std::fprintf(stderr, "monitoring start: %lld ms\n", static_cast<long long>(monitorMs));
    EXPECT_LT(monitorMs, kReplyTimeoutMs / 2) << "the monitoring's start waited for a silent device";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramReloadCancel, ReloadCancel,
                         ::testing::Values(WalkOf::Reload, WalkOf::Startup), [](const auto& info) {
                             return std::string(info.param == WalkOf::Reload ? "Reload" : "Startup");
                         });

} // namespace reloadcanceltest
