// "장치 목록 새로 고침" and "새 장치 추가" in the program as it ships, over devices an earlier run
// stored: a terminal that answers, terminals that take the link and never answer, and a controller
// that has gone silent. Each device is asked once, in the one status walk that shows its progress
// and its cancel button, off the window's thread: the window keeps answering, the command ends
// after about one reply time-out (not one for the zone blocks and another for the states), and a
// cancelled walk shows the devices it did not reach as not connected (never as the "connected" an
// earlier run stored), with nothing connecting them afterwards (the zones and the door list come from
// what the walk read).
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"
#include "tests/common/SilentPeer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace refreshtest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

// The reply time-out of a TCP link (the SDK's default for TQ_HANDLE_TCP).
constexpr qint64 kReplyTimeoutMs = 4000;
constexpr int kRefreshTask = 257; // "장치 목록 새로 고침"
constexpr uint32_t kAnsweringId = 12;
constexpr uint32_t kSilentIds[] = {21, 22, 23};
constexpr uint32_t kSilentControllerId = 5;

int StatusOf(uint32_t id) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
    return record ? record->nStatus : -1;
}

bool DoorOf(uint32_t id) {
    for (size_t n = 0; n < g_DoorList.GetCount(); ++n) {
        if (g_DoorList.GetAt(n)->nDeviceID == static_cast<int>(id)) {
            return true;
        }
    }
    return false;
}


QLabel* ProgressLine(CMainFrame& frame) {
    return frame.DevicePane()->findChild<QLabel*>(QStringLiteral("WalkProgress"));
}

TEST(ProgramRefresh, TheRefreshAsksEachDeviceOnceWhileTheWindowAnswers) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    e2e::GiveOneDoor(terminal, kAnsweringId);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent({std::begin(kSilentIds), std::end(kSilentIds)});
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto&, auto& faults) { return faults.silent = true; });
    const int controllerOnline = StateImageFor(StateFamily::Controller, kLinkTcp, kConnectOk);
    const int controllerOffline = StateImageFor(StateFamily::Controller, kLinkTcp, kConnectFailed);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kSilentControllerId, kFamilyQLACon, 6, uint16_t(controller->Port()),
                                             controllerOnline));
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));

    // During the refresh: the progress line under the trees, a screenshot of the pane, and a click on
    // the shortcut bar that the window answers while the silent devices are still waited for.
    QString progressShown;
    bool cancelShown = false;
    bool clickedDuringWalk = false;
    QElapsedTimer clock;
    LoopGapWatch watch([] { return CDeviceWalk::Running(); }, 2, [&] {
        if (!CDeviceWalk::Running() || clock.elapsed() < 1500 || clickedDuringWalk) {
            return;
        }
        if (QLabel* line = ProgressLine(frame); line && line->isVisible()) {
            progressShown = line->text();
        }
        auto* cancel = frame.DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        cancelShown = cancel && cancel->isVisible() && cancel->isEnabled();
        driver.Screenshot(&frame, QStringLiteral("device-refresh-walk"));
        clickedDuringWalk = true;
        EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_USERS));
        EXPECT_TRUE(CDeviceWalk::Running()) << "the click waited for the walk";
    });
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kRefreshTask));
    const qint64 refreshMs = clock.elapsed();
    std::fprintf(stderr, "refresh: %lld ms\n", static_cast<long long>(refreshMs));
    const qint64 gapMs = watch.LongestGapMs();

    EXPECT_TRUE(clickedDuringWalk);
    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    // One time-out for the silent devices together: asking them once for the zone blocks and once
    // more for the states took two.
    EXPECT_LT(refreshMs, 2 * kReplyTimeoutMs);
    EXPECT_GT(refreshMs, kReplyTimeoutMs / 2) << "the silent devices were asked";
    EXPECT_TRUE(progressShown.startsWith(WalkProgressText(0, 5).section(u'(', 0, 0)) &&
                progressShown.endsWith(QStringLiteral("/5)")))
        << "the progress of the walk over all five: " << progressShown.toStdString();
    EXPECT_TRUE(cancelShown);
    EXPECT_FALSE(ProgressLine(frame)->isVisible());

    // What the walk read: the states, the zone block and the doors of the one that answered (the
    // blocks as seen on the walk's own socket, no read of the program's link).
    EXPECT_EQ(StatusOf(kAnsweringId), kImageTerminalConnected);
    EXPECT_TRUE(g_TalonisConfigCache.FindById(int(kAnsweringId))->bZoneLoaded.ReadOrSeen());
    EXPECT_TRUE(DoorOf(kAnsweringId)) << "the door list was built after the walk";
    for (uint32_t id : kSilentIds) {
        EXPECT_EQ(StatusOf(id), kImageTerminalOffline) << id;
        EXPECT_FALSE(DoorOf(id)) << id;
    }
    EXPECT_EQ(StatusOf(kSilentControllerId), controllerOffline);
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1)
        << "no device was made current on the window's thread";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramRefresh, ACancelledRefreshAsksNoDeviceItDidNotReachAndShowsNoneConnected) {
    constexpr uint32_t kFirstId = 101;
    constexpr uint32_t kCount = 6;
    constexpr int kAskedAtOnce = 2;
    SilentPeer silent;
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t i = 0; i < kCount; ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kFirstId + i, kFamilyTalonis, 8, silent.Port(),
                                                 kImageTerminalConnected));
        }
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    for (uint32_t i = 0; i < kCount; ++i) {
        ASSERT_EQ(StatusOf(kFirstId + i), kImageTerminalOffline) << "the start-up walk found them silent";
    }

    // Two devices asked at a time: four wait their turn when the user presses "취소".
    CDeviceWalk::SetParallel(kAskedAtOnce);
    bool clicked = false;
    QElapsedTimer shown; // the button pressed a moment after it shows, while the first two are asked
    LoopGapWatch watch([] { return CDeviceWalk::Running(); }, 2, [&] {
        auto* cancel = frame.DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (clicked || !CDeviceWalk::Running() || cancel == nullptr || !cancel->isVisible() ||
            !cancel->isEnabled()) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
        } else if (shown.elapsed() >= 300) {
            driver.Screenshot(&frame, QStringLiteral("device-refresh-cancel"));
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
    });
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kRefreshTask));
    const qint64 refreshMs = clock.elapsed();
    std::fprintf(stderr, "cancelled refresh: %lld ms\n", static_cast<long long>(refreshMs));
    CDeviceWalk::SetParallel(32);
    ASSERT_TRUE(clicked) << "the refresh ended before its cancel button could be pressed";
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(refreshMs, 2 * kReplyTimeoutMs) << "only the two being asked were waited for";

    // The count of the last line: only the two asked were done; neither asked before the walk (the
    // zone blocks) nor after it (the door list), the others show as not connected.
    EXPECT_TRUE(LastCommandOutcome().contains(QStringLiteral("(%1/%2 ").arg(kAskedAtOnce).arg(kCount)))
        << LastCommandOutcome().toStdString();
    for (uint32_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(StatusOf(kFirstId + i), kImageTerminalOffline) << kFirstId + i;
    }
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramRefresh, AnAddedDeviceIsWalkedOnceWithTheStoredSilentOnes) {
    SilentPeer silent;
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 0); // the kind the dialog's Talonis search finds
    const uint16_t port = terminal.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (uint32_t id : kSilentIds) {
            ASSERT_TRUE(
                e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, silent.Port(), kImageTerminalConnected));
        }
    }));

    // From the moment the add dialog has gone until the command returns: the walk over the new
    // terminal and the silent ones, measured while no dialog is open.
    QElapsedTimer clock;
    clock.start();
    qint64 dialogLastSeen = -1;
    LoopGapWatch watch([] { return QApplication::activeModalWidget() == nullptr && CDeviceWalk::Running(); }, 2,
                       [&] {
                           if (QApplication::activeModalWidget() != nullptr) {
                               dialogLastSeen = clock.elapsed();
                           }
                       });
    ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), port)); // Talonis
    const qint64 afterDialogMs = clock.elapsed() - dialogLastSeen;
    std::fprintf(stderr, "after the add dialog: %lld ms\n", static_cast<long long>(afterDialogMs));
    ASSERT_GE(dialogLastSeen, 0);
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(afterDialogMs, 2 * kReplyTimeoutMs) << "the silent terminals were waited for twice";
    EXPECT_EQ(StatusOf(kAnsweringId), kImageTerminalConnected);
    EXPECT_TRUE(g_TalonisConfigCache.FindById(int(kAnsweringId))->bZoneLoaded.ReadOrSeen());
    for (uint32_t id : kSilentIds) {
        EXPECT_EQ(StatusOf(id), kImageTerminalOffline) << id;
    }
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace refreshtest
