// The login of the program as it ships, with an installation of 40 stored terminals of which 10 are
// switched on but silent: from the login dialog's acceptance until the start-up's device walk has
// ended, the window's thread keeps serving its event loop (the main window is built in stages: the
// view shown at start first, then one more view per turn, then the start-up data and the walk), and a
// view that was built in a later turn has the window's theme and shows the device selected in it.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "devconfig/ui/TalonisInfoView.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"

#include <QApplication>
#include <QLineEdit>
#include <QStatusBar>
#include <QStyle>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace loginpausetest {

using e2e::ProgramDriver;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirstAnswering = 1;
constexpr int kAnswering = 30;

// The walk that waits for the silent terminals would hold the window for their reply time-out (4 s
// over TCP); a window built at once after the login shows in the views already built at its first
// turn. The mark is half that time-out: each stage of the window's construction, with 30 terminals
// answering beside it, can take longer than the usual 1 s on a machine busy with other work. How long
// the login's pauses are is the benchmark startup_window's.
constexpr qint64 kLoginGapLimitMs = 2000;

using e2e::DeviceNode;

TEST(ProgramLogin, TheWindowAnswersFromTheLoginToTheEndOfTheWalkAndLateViewsGetThemeAndData) {
    std::vector<std::unique_ptr<TerminalSimulator>> sims;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kAnswering; ++i) {
        sims.push_back(std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys()));
        sims.back()->addTerminal(kFirstAnswering + uint32_t(i), 8);
        ports.push_back(sims.back()->listenTcp());
    }
    e2e::SilentTerminals silent({101, 102, 103, 104, 105, 106, 107, 108, 109, 110});
    ProgramDriver driver;
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        ASSERT_TRUE(silent.Store());
        for (int i = 0; i < kAnswering; ++i) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(kFirstAnswering + uint32_t(i), kFamilyTalonis, 8,
                                                 ports[size_t(i)], kImageTerminalConnected));
        }
    }));

    // From the login's acceptance until the walk has ended: the gaps between the ticks of a timer on
    // the window's thread. The first tick after the acceptance measures the pause of the window's
    // construction.
    // The first tick after it counts from the acceptance itself (the check of the password comes
    // before it), the later ones from the tick before.
    bool frameSeen = false;
    bool talonisViewBuiltAtFirstTick = true;
    qint64 firstGap = -1;
    const auto measuring = [&] {
        CMainFrame* frame = GetMainFrameWindow();
        return driver.MsSinceLogin() >= 0 && !(frame != nullptr && frame->StartupLoadDone());
    };
    LoopGapWatch watch(measuring, 1, [&] {
        if (firstGap < 0 && driver.MsSinceLogin() >= 0) {
            firstGap = driver.MsSinceLogin();
        }
        if (CMainFrame* frame = GetMainFrameWindow(); frame != nullptr && !frameSeen) {
            frameSeen = true;
            talonisViewBuiltAtFirstTick = frame->ViewBuilt(kTalonisInfoView);
        }
    });
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    const int ticks = watch.MeasuredTicks();
    const qint64 longestGap = std::max(firstGap, watch.LongestGapMs());
    CMainFrame& frame = driver.Frame();

    EXPECT_GE(firstGap, 0);
    EXPECT_FALSE(talonisViewBuiltAtFirstTick) << "the window's first turn came after every view was built";
    EXPECT_LT(longestGap, kLoginGapLimitMs);
    EXPECT_GT(ticks, 100) << "the walk waits for the silent terminals' time-out while the timer fires";
    for (uint32_t id = kFirstAnswering; id < kFirstAnswering + kAnswering; ++id) {
        ASSERT_NE(g_DeviceMap.Lookup(int(id)), nullptr);
        EXPECT_EQ(g_DeviceMap.Lookup(int(id))->nStatus, kImageTerminalConnected) << id;
    }
    EXPECT_EQ(g_DeviceMap.Lookup(101)->nStatus, kImageTerminalOffline);

    // A view built in a later turn has the window's style sheet, as the parts built with the window.
    for (int index = 1; index <= 12; ++index) {
        ASSERT_TRUE(frame.ViewBuilt(index)) << index;
    }
    CFrameView* late = frame.View(kTalonisInfoView);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->style(), frame.statusBar()->style());
    EXPECT_EQ(QLatin1String(late->style()->metaObject()->className()), QLatin1String("QStyleSheetStyle"));

    // And shows the terminal selected in the device tree.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    const uint32_t chosen = kFirstAnswering + 7;
    ASSERT_TRUE(e2e::ClickNode(frame, chosen));
    auto* view = dynamic_cast<CTalonisInfoView*>(late);
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(ProgramDriver::WaitUntil(
        [&] { return frame.ShownView() == late && view->TextEdit(1102)->text() == QString::number(chosen); },
        10000))
        << view->TextEdit(1102)->text().toStdString();
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace loginpausetest
