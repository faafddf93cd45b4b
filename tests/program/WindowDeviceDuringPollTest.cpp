// The window's current device while the monitoring worker polls another one. The worker makes each
// device it polls current inside a background session of its own and puts the window's back when the
// session ends; a terminal that takes the request for its log cache and never answers keeps it there
// for a whole reply time-out. Meanwhile the family the window's menus and views go by stays that of
// the device the administrator chose in the device pane.
#include "ProgramDriver.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "module/ModuleSim.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace windowdeviceduringpolltest {

using e2e::ProgramDriver;
using portavia::sim::ModuleSim;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kTerminal = 21;
constexpr uint32_t kReader = 22;
constexpr uint16_t kReadCache = 17;

int ReadCacheRequests(const TerminalSimulator& sim) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == kTerminal && frame.header.command == kReadCache ? 1 : 0;
    }
    return n;
}

TEST(ProgramWindowDeviceDuringPoll, TheChosenReaderStaysTheWindowsWhileATerminalIsPolled) {
    TerminalSimulator terminals(registrytest::SimConfigWithSdkKeys());
    terminals.addTerminal(kTerminal, 8);
    const uint16_t terminalPort = terminals.listenTcp();
    std::unique_ptr<ModuleSim> readers = ModuleSim::CreateTcp(false);
    readers->AddModule(kReader, true);
    ProgramDriver driver;
    ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
        ASSERT_TRUE(
            e2e::StoreLoopbackDevice(kTerminal, kFamilyTalonis, 8, terminalPort, kImageTerminalConnected));
        ASSERT_TRUE(e2e::StoreLoopbackDevice(kReader, kFamilyModuleReader, 2, uint16_t(readers->Port()),
                                             kImageReaderConnected));
    }));
    // The family the main window's menus are enabled by (its command context asks the pane).
    const CDevicePane& pane = *driver.Frame().DevicePane();

    // The administrator chooses the reader in the device pane.
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    const CDeviceRecord* reader = g_DeviceMap.Lookup(int(kReader));
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(driver.ClickDeviceNode(reader->strName));
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.m_Connection->nDeviceID == kReader; }));
    ASSERT_EQ(pane.CurrentDeviceFamily(), kFamilyModuleReader);

    // Monitoring starts; the terminal answers the start but never the reads of its log cache.
    terminals.with(kTerminal, [](SimTerminal& t) { return t.silentFor.insert(kReadCache).second; });
    ASSERT_TRUE(driver.ClickShortcut(ID_SHORTCUT_MONITORING));
    ASSERT_EQ(theApp.m_bMonitoring.load(), 1);
    // The start made the reader current again when it ended; the first pass may be polling already.
    EXPECT_EQ(pane.CurrentDeviceFamily(), kFamilyModuleReader);

    // A pass has sent the terminal its read: the worker waits for the answer inside its session, with
    // the terminal current there.
    const int before = ReadCacheRequests(terminals);
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return ReadCacheRequests(terminals) > before; }, 30000));
    EXPECT_EQ(pane.CurrentDeviceFamily(), kFamilyModuleReader)
        << "the window took the polled terminal for its current device";

    terminals.with(kTerminal, [](SimTerminal& t) { return t.silentFor.erase(kReadCache); });
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

} // namespace windowdeviceduringpolltest
