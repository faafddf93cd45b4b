// Live monitoring started and stopped in the program as it ships, on an installation an earlier run
// stored: terminals connected at start-up, one of which has since fallen silent (it takes requests
// and answers none). The start has the worker clear each connected terminal's log cache before its
// first poll, so that only events from then on show, and the stop waits for a polling pass in
// progress; the window goes on painting and answering throughout (a timer on its thread measures the
// longest pause), while the worker waits for a silent terminal a whole reply time-out.
#include "MonitoringFrames.h"
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace monitoringstartsteptest {

using e2e::ClearsBeforeTheFirstRead;
using e2e::Frames;
using e2e::Measured;
using e2e::MeasureOnWindowThread;
using e2e::ProgramDriver;
using portavia::sim::LogStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kFirst = 11;
constexpr uint32_t kSilent = 12;
constexpr uint32_t kLast = 13;
constexpr uint16_t kClearCache = e2e::kClearLogCache;
constexpr uint16_t kReadCache = e2e::kReadLogCache;
constexpr qint64 kReplyTimeoutMs = 4000;
constexpr int kStartTask = 167; // "모니터링 시작"
constexpr int kStopTask = 168;  // "모니터링 중지"
constexpr uint8_t kEvent = 55;

void SetSilent(TerminalSimulator& sim, uint32_t id, bool silent) {
    sim.with(id, [silent](SimTerminal& t) { return t.answersLeft = silent ? 0 : -1; });
}

// An event the terminal records now, into its log and its log cache.
void Record(TerminalSimulator& sim, uint32_t id, uint32_t user) {
    sim.with(id, [user](SimTerminal& t) {
        t.state<LogStore>().record(portavia::sim::makeLogRecord(kEvent, 1000, user));
        return 0;
    });
}

// The monitoring list's events as "device/user".
std::vector<std::string> ShownEvents() {
    std::lock_guard lock(theApp.MonitorEventListLock);
    std::vector<std::string> shown;
    for (size_t i = 0; i < g_MonitorEventList.GetCount(); ++i) {
        const CMonitorData* event = g_MonitorEventList.GetAt(i);
        shown.push_back(std::to_string(event->nDeviceID) + "/" + std::to_string(event->nUserID));
    }
    return shown;
}

// The earlier run stored the three terminals as connected; the program is started and loaded, and
// the middle terminal then falls silent. Each terminal's cache holds an event of before.
void StartWithASilentTerminal(TerminalSimulator& sim, ProgramDriver& driver) {
    for (const uint32_t id : {kFirst, kSilent, kLast}) {
        sim.addTerminal(id, 8);
    }
    const uint16_t port = sim.listenTcp();
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        for (const uint32_t id : {kFirst, kSilent, kLast}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
    }));
    for (const uint32_t id : {kFirst, kSilent, kLast}) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->nStatus, kImageTerminalConnected) << id << " is shown connected";
        Record(sim, id, 900 + id);
    }
    SetSilent(sim, kSilent, true);
    sim.clearFrames();
}

TEST(ProgramMonitoringStart, ASilentTerminalIsWaitedForByTheWorkerAndTheOthersAreCleared) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithASilentTerminal(sim, driver));

    // The monitoring pane starts monitoring; the click does not wait for the clearing, which can
    // reach the last terminal only after the silent one's time-out.
    const Measured start =
        MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING)); });
    const int lastReachedInTheClick = Frames(sim, kLast);
    std::fprintf(stderr, "monitoring start with a silent terminal: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(start.ms), static_cast<long long>(start.gapMs));
    EXPECT_EQ(lastReachedInTheClick, 0) << "the click waited for the clearing";
    EXPECT_LT(start.gapMs, kLoopGapLimitMs);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    // An event the first terminal records once the clearing has gone on to the silent one is new:
    // it shows.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(sim, kSilent) > 0; }, 30000));
    Record(sim, kFirst, 1);
    // Once each, before the first read; the worker may already have polled the first terminal for
    // the event it recorded.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(sim, kLast, kReadCache) > 0; }, 30000));
    EXPECT_EQ(ClearsBeforeTheFirstRead(sim, kFirst), 1);
    EXPECT_EQ(ClearsBeforeTheFirstRead(sim, kLast), 1);

    // Monitoring runs: the new events show, none from before the start does.
    Record(sim, kLast, 2);
    EXPECT_TRUE(ProgramDriver::WaitUntil([] { return ShownEvents().size() >= 2; }, 30000));
    EXPECT_EQ(ShownEvents(), (std::vector<std::string>{"11/1", "13/2"}));
    ProgramDriver::Pump(100); // the refresh the worker posted is painted
    driver.Screenshot(&driver.Frame(), QStringLiteral("monitoring-events"));

    // The last terminal falls silent too; the stop, while a pass waits for it, waits for the pass
    // with the window served.
    SetSilent(sim, kLast, true);
    const int readsBefore = Frames(sim, kLast, kReadCache);
    ASSERT_TRUE(ProgramDriver::WaitUntil(
        [&] { return theApp.m_bMonitorBusy != 0 && Frames(sim, kLast, kReadCache) > readsBefore; }, 30000));
    const Measured stop = MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickTask(kStopTask)); });
    std::fprintf(stderr, "monitoring stop inside a pass: %lld ms, longest pause %lld ms\n",
                 static_cast<long long>(stop.ms), static_cast<long long>(stop.gapMs));
    EXPECT_GT(stop.ms, 900) << "the stop waited for the pass";
    EXPECT_LT(stop.gapMs, kLoopGapLimitMs) << "the window thread stood still while the stop waited";
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);

    SetSilent(sim, kSilent, false);
    SetSilent(sim, kLast, false);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// What reaches the start and the stop while the worker clears the caches (their task handlers): a
// second start does nothing more, and a stop ends the clearing with monitoring off; nothing is
// cleared or polled after it. A start afterwards runs as usual.
TEST(ProgramMonitoringStart, AStopWhileTheCachesAreClearedLeavesMonitoringOff) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ProgramDriver driver;
    ASSERT_NO_FATAL_FAILURE(StartWithASilentTerminal(sim, driver));

    const Measured start =
        MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING)); });
    EXPECT_LT(start.gapMs, kLoopGapLimitMs);
    // The clearing waits for the silent terminal now.
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(sim, kSilent) > 0; }, 30000));
    RunMonitoringPaneTask(kStartTask);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    RunMonitoringPaneTask(kStopTask);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
    // Once the worker has given the silent terminal up (its session ends), it goes no further.
    { CDeviceSession waitForTheWorker; }
    ProgramDriver::Pump(1000);
    EXPECT_EQ(Frames(sim, kFirst, kClearCache), 1) << "the second start cleared again";
    EXPECT_EQ(Frames(sim, kLast), 0) << "the clearing went on after the stop";
    EXPECT_EQ(Frames(sim, kFirst, kReadCache), 1) << "a pass polled after the stop";

    // A start afterwards: monitoring runs and shows a new event.
    SetSilent(sim, kSilent, false);
    ASSERT_TRUE(driver.ClickTask(kStartTask));
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(sim, kLast, kReadCache) > 0; }, 30000));
    EXPECT_EQ(ClearsBeforeTheFirstRead(sim, kLast), 1);
    Record(sim, kLast, 3);
    EXPECT_TRUE(ProgramDriver::WaitUntil([] { return !ShownEvents().empty(); }, 30000));
    EXPECT_EQ(ShownEvents(), (std::vector<std::string>{"13/3"}));
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

// Each clear reaches its own terminal: another command that moves the current device while the
// worker connects the last terminal, slow to answer (here, one that connects the first terminal),
// does not turn the clear onto the device it left current.
TEST(ProgramMonitoringStart, TheClearReachesItsTerminalAfterAnotherCommandMovedTheCurrentDevice) {
    TerminalSimulator first(registrytest::SimConfigWithSdkKeys());
    TerminalSimulator slow(registrytest::SimConfigWithSdkKeys());
    first.addTerminal(kFirst, 8);
    slow.addTerminal(kLast, 8);
    const uint16_t firstPort = first.listenTcp();
    const uint16_t slowPort = slow.listenTcp();
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kFirst, kFamilyTalonis, 8, firstPort, kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kLast, kFamilyTalonis, 8, slowPort, kImageTerminalConnected));
    }));
    portavia::sim::Faults slowly;
    slowly.replyDelayMs = 150;
    slow.setFaults(slowly);
    first.clearFrames();
    slow.clearFrames();

    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING));
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(slow, kLast) > 0; }, 30000));
    const Measured moved = MeasureOnWindowThread(
        [] { RunDeviceStep([] { ConnectInSession(g_DeviceMap.Lookup(int(kFirst))); }); });
    EXPECT_LT(moved.gapMs, kLoopGapLimitMs);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(slow, kLast, kReadCache) > 0; }, 30000));
    EXPECT_EQ(ClearsBeforeTheFirstRead(first, kFirst), 1);
    EXPECT_EQ(ClearsBeforeTheFirstRead(slow, kLast), 1)
        << "the clear went to the device another command left current";
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    slow.setFaults({});
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace monitoringstartsteptest
