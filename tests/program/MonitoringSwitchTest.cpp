// The first switch to the monitoring pane in the program as it ships, in the run that added the
// devices: two terminals and a Quillet Plus reader added through "새 장치 추가", then the middle one
// (by ID) falls silent. Monitoring's start clears each device's log cache before its first poll, and
// the silent terminal is waited for a whole reply time-out. The view is shown at once and the window
// takes the user's clicks meanwhile; the answering devices' caches are still cleared before their
// first poll.
#include "MonitoringFrames.h"
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace monitoringswitchtest {

using e2e::ClearsBeforeTheFirstRead;
using e2e::Frames;
using e2e::Measured;
using e2e::MeasureOnWindowThread;
using e2e::ProgramDriver;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kAnswering = 21;
constexpr uint32_t kSilent = 22;
constexpr uint32_t kReader = 41;
constexpr uint16_t kClearCache = e2e::kClearLogCache;
constexpr uint16_t kReadCache = e2e::kReadLogCache;

// Each device on a simulator of its own, added through the dialog in this run; the silent
// terminal then stops answering.
struct AddedDevices {
    TerminalSimulator answering{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator silent{registrytest::SimConfigWithSdkKeys()};
    TerminalSimulator reader{registrytest::SimConfigWithSdkKeys()};

    void Add(ProgramDriver& driver) {
        answering.addTerminal(kAnswering, 0);
        silent.addTerminal(kSilent, 0);
        reader.addTerminal(kReader, 1);
        ASSERT_TRUE(driver.Start());
        ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), answering.listenTcp())); // Talonis
        ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1039"), silent.listenTcp()));
        ASSERT_TRUE(driver.AddDevicesOverTcp(QStringLiteral("1041"), reader.listenTcp())); // Quillet Plus
        for (const uint32_t id : {kAnswering, kSilent, kReader}) {
            const CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
            ASSERT_NE(record, nullptr) << id;
            ASSERT_NE(record->nStatus, 0) << id << " is not shown connected";
        }
        silent.with(kSilent, [](SimTerminal& t) { return t.answersLeft = 0; });
        for (TerminalSimulator* sim : {&answering, &silent, &reader}) {
            sim->clearFrames();
        }
    }
};

// Clicks the monitoring item; `whileWaited` runs once the silent terminal is waited for: from the
// click's own event loop when it is still inside, else from the window's loop after it.
Measured SwitchToMonitoring(ProgramDriver& driver, AddedDevices& devices,
                            const std::function<void()>& whileWaited) {
    bool ran = false;
    const Measured click =
        MeasureOnWindowThread([&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING)); },
                              [&] {
                                  if (!ran && Frames(devices.silent, kSilent) > 0) {
                                      ran = true;
                                      whileWaited();
                                  }
                              });
    std::fprintf(
        stderr,
        "monitoring switch with a silent terminal added in this run: %lld ms, longest pause %lld ms\n",
        static_cast<long long>(click.ms), static_cast<long long>(click.gapMs));
    if (!ran) {
        EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return Frames(devices.silent, kSilent) > 0; }, 30000));
        whileWaited();
    }
    return click;
}

TEST(ProgramMonitoringSwitch, TheViewShowsAtOnceAndTheAnsweringDevicesAreClearedBeforeTheirFirstPoll) {
    ProgramDriver driver;
    AddedDevices devices;
    ASSERT_NO_FATAL_FAILURE(devices.Add(driver));

    int viewWhileWaiting = -1;
    int readerReachedMeanwhile = -1;
    SwitchToMonitoring(driver, devices, [&] {
        viewWhileWaiting = driver.Frame().CurrentView();
        readerReachedMeanwhile = Frames(devices.reader, kReader);
        driver.Screenshot(&driver.Frame(),
                          QStringLiteral("monitoring-while-a-silent-terminal-is-waited-for"));
    });
    EXPECT_EQ(viewWhileWaiting, kMonitoringListView)
        << "the monitoring view was not shown while the silent terminal was waited for";
    EXPECT_EQ(readerReachedMeanwhile, 0);
    EXPECT_EQ(theApp.m_bMonitoring.load(), 1);
    // The reader comes after the silent terminal: it is cleared once its time-out has run out.
    ASSERT_TRUE(
        ProgramDriver::WaitUntil([&] { return Frames(devices.reader, kReader, kReadCache) > 0; }, 30000));
    EXPECT_EQ(ClearsBeforeTheFirstRead(devices.answering, kAnswering), 1);
    EXPECT_EQ(ClearsBeforeTheFirstRead(devices.reader, kReader), 1);
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

TEST(ProgramMonitoringSwitch, AClickOnAnotherPaneWhileTheSilentTerminalIsWaitedForIsTaken) {
    ProgramDriver driver;
    AddedDevices devices;
    ASSERT_NO_FATAL_FAILURE(devices.Add(driver));

    SwitchToMonitoring(driver, devices, [&] { EXPECT_TRUE(driver.ClickShortcut(ID_SHORTCUT_LOGS)); });
    EXPECT_EQ(driver.Frame().CurrentView(), kLogListView) << "the click on the log pane was refused";
    EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
    // Once the silent terminal's wait is over, nothing more is cleared or polled.
    ProgramDriver::Pump(200);
    { CDeviceSession waitForTheWorker; }
    ProgramDriver::Pump(500);
    EXPECT_EQ(Frames(devices.reader, kReader), 0) << "monitoring went on after the pane was left";
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace monitoringswitchtest
