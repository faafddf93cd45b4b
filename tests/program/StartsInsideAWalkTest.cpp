// What starts device work by itself, reached from inside another command, in the program as it
// ships: the device list's refresh walks a terminal that answers (12) and one that takes the link and
// never answers, serving the window's events meanwhile. From those events the user switches to the
// monitoring pane (whose start connects every device to clear its log cache) and asks for the USB
// memories to be scanned again. Both wait for the walk and run once it has ended; before, they ran
// between two of the walk's device calls, the window waiting for the device lock the walk's worker
// held for the silent terminal.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/RemovableMounts.h"
#include "frame/DeviceCommands.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/sdk/vt/VtFixture.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace startsinsidewalk {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr int kRefreshTask = 257;    // "장치 목록 새로 고침"
constexpr uint16_t kClearCache = 16; // a terminal's log cache cleared
constexpr uint32_t kAnsweringId = 12;
constexpr uint32_t kSilentId = 21;
constexpr uint32_t kVirtualId = 1600; // on the stick put in during the walk

size_t CacheClears(const TerminalSimulator& sim) {
    size_t n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == kAnsweringId && frame.header.command == kClearCache ? 1 : 0;
    }
    return n;
}

TEST(ProgramStartsInsideAWalk, TheMonitoringStartAndTheUsbScanWaitForTheWalk) {
    TerminalSimulator terminal(registrytest::SimConfigWithSdkKeys());
    terminal.addTerminal(kAnsweringId, 8);
    const uint16_t port = terminal.listenTcp();
    const e2e::SilentTerminals silent({kSilentId});
    vtfix::Stick stick;
    stick.addTerminal(kVirtualId);

    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kAnsweringId, kFamilyTalonis, 8, port, kImageTerminalOffline));
        ASSERT_TRUE(silent.Store());
    }));
    CMainFrame& frame = driver.Frame();
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    struct MountsBack {
        ~MountsBack() { SetRemovableMountLister(nullptr); }
    } mountsBack;
    SetRemovableMountLister([] { return std::vector<CRemovableMount>{}; });

    bool acted = false;
    bool walkingAfter = false;
    bool scannedInWalk = true;
    bool monitoringInWalk = true;
    size_t clearsInWalk = 0;
    QElapsedTimer clock;
    LoopGapWatch watch([] { return CDeviceWalk::Running(); }, 2,
                       [&] {
                           if (acted || !CDeviceWalk::Running() || clock.elapsed() < 500) {
                               return;
                           }
                           acted = true;
                           const size_t clearsBefore = CacheClears(terminal);
                           SetRemovableMountLister([root = QString::fromStdString(stick.root())] {
                               return std::vector<CRemovableMount>{{root, QString(), QString()}};
                           });
                           frame.DevicePane()->OnMenuCommand(ID_USB_REFRESH);
                           scannedInWalk = g_DeviceMap.Lookup(int(kVirtualId)) != nullptr;
                           EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING));
                           clearsInWalk = CacheClears(terminal) - clearsBefore;
                           monitoringInWalk = theApp.m_bMonitoring != 0;
                           walkingAfter = CDeviceWalk::Running();
                       });
    clock.start();
    ASSERT_TRUE(driver.ClickTask(kRefreshTask));
    ASSERT_TRUE(acted) << "the walk ended before the test could act in it";
    EXPECT_TRUE(walkingAfter) << "the refresh and the pane change waited for the walk's device lock";
    EXPECT_FALSE(scannedInWalk) << "the USB memories were scanned inside the walk";
    EXPECT_EQ(clearsInWalk, 0u) << "the monitoring start cleared a log cache inside the walk";
    EXPECT_FALSE(monitoringInWalk);

    // Once the walk has ended: the scan has found the stick's terminal, and monitoring runs, having
    // cleared the answering terminal's log cache.
    EXPECT_TRUE(
        ProgramDriver::WaitUntil([] { return g_DeviceMap.Lookup(int(kVirtualId)) != nullptr; }, 5000));
    EXPECT_TRUE(ProgramDriver::WaitUntil(
        [&] { return theApp.m_bMonitoring != 0 && CacheClears(terminal) > 0; }, 5000));
    EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES)); // monitoring stops
    EXPECT_EQ(theApp.m_bMonitoring, 0);
}

} // namespace startsinsidewalk
