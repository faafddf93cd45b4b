// The switch to the monitoring pane in the program as it ships, with a terminal an earlier run stored
// as connected that has since fallen silent: the start's log cache clears wait for it a whole reply
// time-out. The view is shown at once and the window takes the user's clicks meanwhile; the
// answering terminal's cache is still cleared before its first poll.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>

namespace monitoringswitchtest {

using e2e::Measured;
using e2e::MeasureOnWindowThread;
using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kSilent = 21;
constexpr uint32_t kAnswering = 22;
constexpr uint16_t kClearCache = 16;
constexpr uint16_t kReadCache = 17;

int Frames(const TerminalSimulator& sim, uint32_t id, int command = -1) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == id && (command < 0 || frame.header.command == command) ? 1 : 0;
    }
    return n;
}

int ClearsBeforeTheFirstRead(const TerminalSimulator& sim, uint32_t id) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        if (frame.header.terminalId != id) {
            continue;
        }
        if (frame.header.command == kReadCache) {
            break;
        }
        n += frame.header.command == kClearCache ? 1 : 0;
    }
    return n;
}

// Both terminals stored as connected by an earlier run; once the program has loaded them, the first
// falls silent.
void StartWithASilentTerminal(TerminalSimulator& sim, ProgramDriver& driver) {
    for (const uint32_t id : {kSilent, kAnswering}) {
        sim.addTerminal(id, 8);
    }
    const uint16_t port = sim.listenTcp();
    ASSERT_TRUE(driver.PrepareEarlierRun([&] {
        for (const uint32_t id : {kSilent, kAnswering}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
    }));
    ASSERT_TRUE(driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return driver.Frame().StartupLoadDone(); }, 30000));
    for (const uint32_t id : {kSilent, kAnswering}) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->nStatus, kImageTerminalConnected);
    }
    sim.with(kSilent, [](SimTerminal& t) { return t.answersLeft = 0; });
    sim.clearFrames();
}

TEST(ProgramMonitoringSwitch, TheViewShowsAtOnceAndTheAnsweringTerminalIsClearedBeforeItsFirstPoll) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithASilentTerminal(sim, driver));

    int viewWhileWaiting = -1;
    QElapsedTimer clock;
    qint64 shownAfterMs = -1;
    clock.start();
    const Measured start =
        MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING)); },
                              [&] {
                                  if (viewWhileWaiting < 0 && Frames(sim, kSilent) > 0) {
                                      viewWhileWaiting = driver.Frame().CurrentView();
                                      shownAfterMs = clock.elapsed();
                                  }
                              });
    std::fprintf(stderr, "monitoring switch with a silent terminal: click %lld ms, view seen at %lld ms\n",
                 static_cast<long long>(start.ms), static_cast<long long>(shownAfterMs));
    EXPECT_EQ(viewWhileWaiting, kMonitoringListView)
        << "the monitoring view was not shown while the silent terminal was waited for";
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(sim, kAnswering, kReadCache) > 0; }, 30000));
    EXPECT_EQ(ClearsBeforeTheFirstRead(sim, kAnswering), 1);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramMonitoringSwitch, AClickOnAnotherPaneWhileTheSilentTerminalIsWaitedForIsTaken) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithASilentTerminal(sim, driver));

    bool clicked = false;
    MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING)); },
                          [&] {
                              if (!clicked && Frames(sim, kSilent) > 0) {
                                  clicked = true;
                                  EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS));
                              }
                          });
    ASSERT_TRUE(clicked);
    ProgramDriver::Pump(200);
    EXPECT_EQ(driver.Frame().CurrentView(), kLogListView) << "the click on the log pane was refused";
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
    EXPECT_EQ(Frames(sim, kAnswering, kReadCache), 0) << "monitoring went on after the pane was left";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace monitoringswitchtest
