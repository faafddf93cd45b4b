// A device's configuration page in the program as it ships, while a worker holds the link's addressed
// device: the monitoring worker inside its poll of the other device of a pair (two terminals on one
// simulator, two module readers on one link), or a device walk's worker inside its connect of a
// reader that does not answer. The page's read (on a tab change, after its blocks were dropped from
// the cache) and its "적용" act on the device the window shows, never on the one the worker made
// current, and the page does not take the worker's connect for the shown device's state.
#include "ProgramDriver.h"
#include "TerminalConfigReads.h"

#include "../frame/RegistryTestSupport.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/MQSystemView.h"
#include "devconfig/ui/TalonisSetupView.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/ModuleSimIo.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

namespace pagedeviceduringworkerstest {

using e2e::ProgramDriver;
using portavia::sim::ModuleSim;
using portavia::sim::TerminalSimulator;

constexpr uint32_t kShownTerminal = 61;
constexpr uint32_t kPolledTerminal = 62;
constexpr uint32_t kShownReader = 40;
constexpr uint32_t kPolledReader = 41;
constexpr uint32_t kWalkedReader = 42;

constexpr uint16_t kTerminalReadCache = 17;
constexpr uint16_t kTerminalReadConfig = 48;
constexpr uint8_t kReaderReadCache = 236;
constexpr uint8_t kReaderReadParam = 3;
constexpr uint8_t kReaderWriteParam = 1;

enum class Worker { Monitor, Walk };
enum class Pair { Terminals, Readers };

struct Case {
    const char* name;
    Pair pair;
    Worker worker;
};

int TerminalFrames(const TerminalSimulator& sim, uint32_t id, uint16_t command) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == id && frame.header.command == command ? 1 : 0;
    }
    return n;
}

int ReaderRequests(ModuleSim& sim, uint32_t id, uint8_t command) {
    int n = 0;
    for (const auto& request : sim.Requests()) {
        n += request.moduleId == id && request.command == command ? 1 : 0;
    }
    return n;
}

class PageDuringWorker : public ::testing::TestWithParam<Case> {
  protected:
    bool Terminals() const { return GetParam().pair == Pair::Terminals; }
    uint32_t Shown() const { return Terminals() ? kShownTerminal : kShownReader; }
    uint32_t Other() const {
        return Terminals()                         ? kPolledTerminal
               : GetParam().worker == Worker::Walk ? kWalkedReader
                                                   : kPolledReader;
    }

    void Open() {
        if (Terminals()) {
            terminals.addTerminal(kShownTerminal, 8);
            terminals.addTerminal(kPolledTerminal, 8);
        } else {
            readers = ModuleSim::CreateTcp(false);
            readers->AddModule(uint16_t(kShownReader), true);
            readers->AddModule(uint16_t(kPolledReader), true);
            io = std::make_unique<portavia::sim::ModuleIoSim>(*readers);
            // The log cache read: the polled reader takes it and never answers, the others have none.
            readers->SetHandler(kReaderReadCache, [](portavia::sim::ModuleContext& c) {
                if (c.module.id != kPolledReader) {
                    c.Reply(0x61, 0, 0);
                }
            });
            walked = ModuleSim::CreateTcp(false);
            walked->AddModule(uint16_t(kWalkedReader), true);
        }
        const uint16_t port = Terminals() ? terminals.listenTcp() : uint16_t(readers->Port());
        ASSERT_TRUE(driver.StartAfterEarlierRun([&] {
            if (Terminals()) {
                for (uint32_t id : {kShownTerminal, kPolledTerminal}) {
                    ASSERT_TRUE(
                        e2e::StoreLoopbackDevice(id, kFamilyTalonis, 8, port, kImageTerminalConnected));
                }
                return;
            }
            for (uint32_t id : {kShownReader, kPolledReader}) {
                ASSERT_TRUE(
                    e2e::StoreLoopbackDevice(id, kFamilyModuleReader, 2, port, kImageReaderConnected));
            }
            if (GetParam().worker == Worker::Walk) {
                ASSERT_TRUE(e2e::StoreLoopbackDevice(kWalkedReader, kFamilyModuleReader, 2,
                                                     uint16_t(walked->Port()), kImageReaderConnected));
            }
        }));
        CMainFrame& frame = driver.Frame();
        const int view = Terminals() ? kTalonisInfoView : kDeviceInfoView;
        const CTreeNode* node = e2e::DeviceNode(frame, Shown());
        ASSERT_NE(node, nullptr);
        ASSERT_TRUE(driver.ClickDeviceNode(node->text));
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return frame.CurrentView() == view; }));
        QWidget* shown = frame.View(view);
        page = Terminals() ? static_cast<QWidget*>(shown->findChild<CTalonisSetupView*>())
                           : static_cast<QWidget*>(shown->findChild<CDeviceParameterView*>());
        ASSERT_NE(page, nullptr);
        tabs = shown->findChild<QTabWidget*>();
        ASSERT_NE(tabs, nullptr);
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->widget(i) == page || tabs->widget(i)->isAncestorOf(page)) {
                pageTab = i;
            }
        }
        ASSERT_GE(pageTab, 0);
        tabs->setCurrentIndex(pageTab);
        apply = ProgramDriver::Find<QPushButton>(page, QStringLiteral("ctl1050"));
        ASSERT_NE(apply, nullptr);
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return apply->isEnabled() && page->isEnabled(); }))
            << "the page never read";
        tabs->setCurrentIndex(pageTab == 0 ? 1 : 0); // another page, read while nothing else runs
        ProgramDriver::Pump(200);
    }

    // The worker holds the other device, and stays inside its session for a reply time-out.
    void WorkerHoldsTheOther() {
        if (GetParam().worker == Worker::Monitor) {
            if (Terminals()) {
                terminals.with(kPolledTerminal, [](portavia::sim::SimTerminal& t) {
                    return t.silentFor.insert(kTerminalReadCache).second;
                });
            }
            theApp.StartMonitoring();
            ASSERT_EQ(theApp.m_bMonitoring.load(), 1);
            const auto polled = [&] {
                return Terminals() ? TerminalFrames(terminals, kPolledTerminal, kTerminalReadCache) > 0
                                   : ReaderRequests(*readers, kPolledReader, kReaderReadCache) > 0;
            };
            ASSERT_TRUE(ProgramDriver::WaitUntil(polled, 30000))
                << "the monitor never polled the other device";
            return;
        }
        // A walk's worker connects a reader that no longer answers.
        walked->With([](auto&, auto& faults) { return faults.silent = true; });
        walked->ClearRequests();
        CDeviceRecord* record = g_DeviceMap.Lookup(int(kWalkedReader));
        ASSERT_NE(record, nullptr);
        probe = WalkProbeFor(*record);
        walker = std::thread([this] {
            RunSessionProbes({&probe}, [this](CWalkOutcome) { walkDone = true; }, {});
            walkDone = true;
        });
        ASSERT_TRUE(ProgramDriver::WaitUntil([&] { return !walked->Requests().empty(); }, 30000))
            << "the walk never asked the reader";
    }

    void Release() {
        if (Terminals()) {
            terminals.with(kPolledTerminal, [](portavia::sim::SimTerminal& t) {
                return t.silentFor.erase(kTerminalReadCache);
            });
        }
        if (walker.joinable()) {
            ProgramDriver::WaitUntil([&] { return walkDone.load(); }, 30000);
            walker.join();
        }
    }

    int Reads(uint32_t id) {
        return Terminals() ? TerminalFrames(terminals, id, kTerminalReadConfig)
                           : ReaderRequests(*readers, id, kReaderReadParam);
    }
    int Writes(uint32_t id) {
        return Terminals() ? e2e::ConfigWritesTo(terminals, id)
                           : ReaderRequests(*readers, id, kReaderWriteParam);
    }
    void DropShownFromCache() {
        if (Terminals()) {
            CTalonisConfig* element = FindTalonisConfig(Shown());
            ASSERT_NE(element, nullptr);
            static_cast<CTalonisSetupView*>(page)->Logic().Form().ClearFlags(*element);
        } else {
            CMQReaderConfig* element = g_MQReaderConfigCache.FindById(int(Shown()));
            ASSERT_NE(element, nullptr);
            element->bSysParamLoaded.Clear();
        }
    }

    TerminalSimulator terminals{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<ModuleSim> readers;
    std::unique_ptr<portavia::sim::ModuleIoSim> io;
    std::unique_ptr<ModuleSim> walked;
    ProgramDriver driver;
    QWidget* page = nullptr;
    QTabWidget* tabs = nullptr;
    QPushButton* apply = nullptr;
    int pageTab = -1;
    CWalkProbe probe;
    std::thread walker;
    std::atomic<bool> walkDone{false};
};

TEST_P(PageDuringWorker, ThePageReadsAndWritesTheDeviceTheWindowShows) {
    ASSERT_NO_FATAL_FAILURE(Open());
    DropShownFromCache();
    ASSERT_NO_FATAL_FAILURE(WorkerHoldsTheOther());
    // Counted once the worker is inside its session (the monitoring start connects every device first).
    const int shownReads = Reads(Shown());
    const int otherReads = Reads(Other());

    // The page is shown again while the worker holds the other device: it reads its own.
    tabs->setCurrentIndex(pageTab);
    EXPECT_TRUE(ProgramDriver::WaitUntil([&] { return apply->isEnabled() && page->isEnabled(); }, 30000))
        << "the page did not read the device it shows";
    Release();
    EXPECT_GT(Reads(Shown()), shownReads) << "the shown device was never read";
    EXPECT_EQ(Reads(Other()), otherReads) << "the page read the device the worker held";
    EXPECT_EQ(CurrentDeviceId(), Shown());

    // "적용" writes the shown device, and the shown device stays the window's. A module reader is
    // sent only the parameters it does not already hold, so the user first picks another scan wait.
    if (!Terminals()) {
        QComboBox* scanWait = static_cast<CDeviceParameterView*>(page)->Combo(1003);
        ASSERT_NE(scanWait, nullptr);
        scanWait->setCurrentIndex(scanWait->currentIndex() == 5 ? 6 : 5);
    }
    const int shownWrites = Writes(Shown());
    QTest::mouseClick(apply, Qt::LeftButton);
    EXPECT_TRUE(driver.WaitForModalSteps());
    ProgramDriver::Pump(100);
    EXPECT_GT(Writes(Shown()), shownWrites) << "the shown device was not written";
    EXPECT_EQ(Writes(Other()), 0) << "the page wrote the device the worker held";
    EXPECT_EQ(theApp.WindowCurrentDevice().nDeviceID, Shown());
    EXPECT_EQ(driver.ExitThroughMenu(), 0);
}

INSTANTIATE_TEST_SUITE_P(ProgramPageDuringWorker, PageDuringWorker,
                         ::testing::Values(Case{"terminals_monitor", Pair::Terminals, Worker::Monitor},
                                           Case{"readers_monitor", Pair::Readers, Worker::Monitor},
                                           Case{"readers_walk", Pair::Readers, Worker::Walk}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

} // namespace pagedeviceduringworkerstest
