// The "취소" button of the device pane during the start-up walk of the program as it ships, over
// terminals an earlier run stored that now take the link and never answer. More of them than the walk
// asks at once: those it had not reached when the button was pressed show as not connected (not the
// "connected" they were stored with), and nothing connects them afterwards (the zones and the door
// list come from what is known).
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "tests/common/SilentPeer.h"
#include "tests/common/SessionHelpers.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <gtest/gtest.h>

namespace {

using e2e::ProgramDriver;

// The walk is told to ask 32 devices at once; four more wait their turn.
constexpr uint32_t kFirstSilentId = 101;
constexpr uint32_t kSilentCount = 36;
constexpr int kAskedAtOnce = 32;

TEST(ProgramWalkCancel, TheStartupWalkCancelledAsksNoDeviceItDidNotReachAndShowsNoneConnected) {
    SilentPeer silent;
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        for (uint32_t i = 0; i < kSilentCount; ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kFirstSilentId + i, kFamilyTalonis, 8, silent.Port(),
                                                 kImageTerminalConnected));
        }
    }));

    // While the start-up walk runs, the user shows the device pane and presses "취소" beside the
    // walk's progress line.
    bool clicked = false;
    QTimer press;
    press.setInterval(20);
    QObject::connect(&press, &QTimer::timeout, [&] {
        CMainFrame* frame = e2e::ShownMainWindow();
        if (clicked || frame == nullptr || !CDeviceWalk::Running()) {
            return;
        }
        if (!frame->DevicePane()->isVisible()) {
            EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES)); // the pane that shows the walk
            return;
        }
        auto* cancel = frame->DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (cancel == nullptr || !cancel->isVisible() || !cancel->isEnabled()) {
            return;
        }
        // Pressed once the walk asks as many as it asks at once, however long its workers took
        // to start: those are the devices it reached.
        if (silent.Links() < kAskedAtOnce) {
            return;
        }
        const QString folder = qEnvironmentVariable("PORTAVIA_E2E_SCREENSHOTS");
        if (!folder.isEmpty()) {
            frame->grab().save(QDir(folder).filePath(QStringLiteral("startup-walk-cancel.png")));
        }
        QTest::mouseClick(cancel, Qt::LeftButton);
        clicked = true;
    });
    press.start();
    CDeviceWalk::SetParallel(kAskedAtOnce);
    ASSERT_TRUE(driver.Start());
    press.stop();
    CDeviceWalk::SetParallel(0);
    ASSERT_TRUE(clicked) << "the walk ended before its cancel button could be pressed";
    EXPECT_FALSE(CDeviceWalk::Running());
    EXPECT_FALSE(
        driver.Frame().DevicePane()->findChild<QPushButton*>(QStringLiteral("WalkCancel"))->isVisible());

    const auto expectOnlyTheAskedReached = [] {
        for (uint32_t i = 0; i < kSilentCount; ++i) {
            const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(kFirstSilentId + i));
            ASSERT_NE(record, nullptr);
            EXPECT_EQ(record->nStatus, kImageTerminalOffline) << kFirstSilentId + i;
        }
        // Neither asked in the background nor connected one by one afterwards (the door list): the
        // last line counts only those asked before the button.
        EXPECT_TRUE(
            LastCommandOutcome().contains(QStringLiteral("(%1/%2 ").arg(kAskedAtOnce).arg(kSilentCount)))
            << LastCommandOutcome().toStdString();
        EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1) << "no device was made current";
    };
    expectOnlyTheAskedReached();

    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace
