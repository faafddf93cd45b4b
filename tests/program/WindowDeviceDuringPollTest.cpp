// The window's current device while the monitoring worker polls another one. The worker makes each
// device it polls current inside a background session of its own and puts the window's back when the
// session ends; a terminal that takes the request for its log cache and never answers keeps it there
// for a whole reply time-out. Meanwhile the family the window's menus and views go by stays that of
// the device the administrator chose in the device pane, and the commands that remember the device
// the window shows, or act on it, take that device and leave it the window's.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/FirmwareUpgradeDlg.h"
#include "frame/ui/MainFrame.h"
#include "module/ModuleSim.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QDialog>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().nDeviceID == kReader; }));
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

// ---- Commands chosen while the worker is inside its poll of another terminal ----

constexpr uint32_t kShown = 61;
constexpr uint32_t kPolled = 62;
constexpr uint16_t kReadConfig = 48;

int Frames(const TerminalSimulator& sim, uint32_t id, uint16_t command, int param = -1) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == id && frame.header.command == command &&
                     (param < 0 || frame.header.param == param)
                 ? 1
                 : 0;
    }
    return n;
}

int SysInfoReads(const TerminalSimulator& sim, uint32_t id) {
    return Frames(sim, id, kReadConfig, e2e::kSysInfoBlock);
}

struct PollRun {
    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    ProgramDriver driver;

    // Returns once the worker has just asked the polled terminal for its log cache (it then waits
    // inside its session for the answer that does not come).
    bool WorkerInsideThePoll() {
        const int before = Frames(terminals, kPolled, kReadCache);
        return ProgramDriver::WaitUntil([&] { return Frames(terminals, kPolled, kReadCache) > before; },
                                        30000);
    }
};

struct Case {
    const char* name;
    // Chooses the command while the worker polls the other terminal, and checks what it did.
    std::function<void(PollRun&)> run;
};

class CommandDuringPoll : public ::testing::TestWithParam<Case> {};

TEST_P(CommandDuringPoll, ActsOnTheShownTerminalAndLeavesItTheWindows) {
    PollRun run;
    run.terminals.addTerminal(kShown, 8);
    run.terminals.addTerminal(kPolled, 8);
    const uint16_t port = run.terminals.listenTcp();
    ASSERT_TRUE(run.driver.PrepareEarlierRun([&] {
        for (uint32_t id : {kShown, kPolled}) {
            ASSERT_TRUE(e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
        }
    }));
    ASSERT_TRUE(run.driver.Start());
    ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return run.driver.Frame().StartupLoadDone(); }, 30000));
    ASSERT_TRUE(run.driver.ClickShortcut(ID_SHORTCUT_DEVICES));
    ASSERT_TRUE(e2e::ClickNode(run.driver.Frame(), kShown));
    ASSERT_TRUE(ProgramDriver::WaitUntil([] { return theApp.WindowCurrentDevice().nDeviceID == kShown; }));
    ProgramDriver::Pump(200);

    run.terminals.with(kPolled, [](SimTerminal& t) { return t.silentFor.insert(kReadCache).second; });
    theApp.StartMonitoring();
    ASSERT_EQ(theApp.m_bMonitoring.load(), 1);
    ASSERT_TRUE(run.WorkerInsideThePoll()) << "the monitor never polled the other terminal";

    ASSERT_NO_FATAL_FAILURE(GetParam().run(run));
    EXPECT_TRUE(run.driver.WaitForModalSteps(30000));
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, kShown) << "the window took the polled terminal";

    run.terminals.with(kPolled, [](SimTerminal& t) { return t.silentFor.erase(kReadCache); });
    EXPECT_EQ(run.driver.ExitThroughMenu(), 0);
}

// The command's dialog opens and is cancelled.
std::function<void(PollRun&)> DialogCancelled(int command) {
    return [command](PollRun& run) {
        bool opened = false;
        run.driver.OnNextModal([&](QWidget* dialog) {
            opened = true;
            qobject_cast<QDialog*>(dialog)->reject();
        });
        ASSERT_TRUE(run.driver.ClickMenu(command));
        EXPECT_TRUE(run.driver.WaitForModalSteps(30000));
        EXPECT_TRUE(opened);
    };
}

const Case kCases[] = {
    {"lock_all",
     [](PollRun& run) {
         ASSERT_TRUE(run.driver.ClickMenu(ID_LOCK_ALL));
         for (uint32_t id : {kShown, kPolled}) {
             EXPECT_TRUE(run.terminals.with(id, [](SimTerminal& t) {
                 return t.state<portavia::sim::CommunicationLock>().locked;
             })) << id;
         }
     }},
    {"add_device_cancelled", DialogCancelled(ID_DEVICE_ADD)},
    {"firmware_upgrade",
     // The upgrade outdates the shown terminal's system information (its next connect asks it
     // again), not the polled terminal's.
     [](PollRun& run) {
         const QString image = run.driver.DataFolder().filePath(QStringLiteral("firmware.bin"));
         QFile file(image);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         const QByteArray bytes = QByteArray("TQFW") + QByteArray(2996, 'F'); // the terminal's mark first
         file.write(bytes);
         file.close();
         run.driver.prompter.AnswerChooser(image);
         int shownInfo = 0;
         int polledInfo = 0;
         run.driver.OnNextModal([&](QWidget* dialog) {
             ASSERT_NE(qobject_cast<CFirmwareUpgradeDlg*>(dialog), nullptr);
             ProgramDriver::ClickButton(dialog, QStringLiteral("271"));
             ProgramDriver::Pump(200);
             ASSERT_TRUE(ProgramDriver::ClickButton(dialog, QStringLiteral("1")));
             // The dialog is closed with the worker inside its poll of the other terminal again.
             ASSERT_TRUE(run.WorkerInsideThePoll());
             shownInfo = SysInfoReads(run.terminals, kShown);
             polledInfo = SysInfoReads(run.terminals, kPolled);
             ProgramDriver::ClickButton(dialog, QStringLiteral("2"));
         });
         ASSERT_TRUE(run.driver.ClickMenu(ID_FIRMWARE_UPGRADE));
         ASSERT_TRUE(run.driver.WaitForModalSteps(30000));
         EXPECT_EQ(run.terminals.with(kShown,
                                      [](SimTerminal& t) {
                                          return t.state<portavia::sim::TerminalControlState>().firmware;
                                      }),
                   std::vector<uint8_t>(bytes.begin(), bytes.end()));
         // Outdated: the flag is down, or a connect since has asked the information again.
         const auto outdated = [&](uint32_t id, int readsBefore) {
             const CTalonisConfig* config = g_TalonisConfigCache.FindById(int(id));
             return config == nullptr || config->bSysInfoLoaded == 0 ||
                    SysInfoReads(run.terminals, id) > readsBefore;
         };
         EXPECT_TRUE(outdated(kShown, shownInfo)) << "the upgraded terminal's information was kept";
         EXPECT_FALSE(outdated(kPolled, polledInfo)) << "the polled terminal was taken for the upgraded one";
     }},
};

INSTANTIATE_TEST_SUITE_P(ProgramCommandDuringPoll, CommandDuringPoll, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace windowdeviceduringpolltest
