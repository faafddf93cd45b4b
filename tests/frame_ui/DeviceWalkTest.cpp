// The device walks off the window's thread: a status walk over simulated terminals and silent peers
// (they accept the link and never answer) keeps the window's event loop turning, ends after about
// one reply time-out, and a cancelled walk leaves the devices it did not reach as they were.
#include "../frame/RegistryTestSupport.h"

#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/DeviceTree.h"
#include "frame/ui/DevicePane.h"
#include "sim/module/ModuleSim.h"
#include "sim/module/QlacSim.h"
#include "terminal/TerminalControlCommands.h"
#include "transport/Transports.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"
#include "tests/common/SilentPeer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>

#include <algorithm>
#include <map>
#include <mutex>

using namespace registrytest;

namespace {

// The device pane as the window shows it, its tree filled from the registry.
struct ShownPane : CDevicePane {
    ShownPane() : CDevicePane(QStringLiteral("장치")) {
        resize(260, 420);
        show();
        FillDeviceTree();
    }
};

class DeviceWalkTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        theApp.m_nManageAuthority = -1;
        theApp.m_nViewAuthority = -1;
        theApp.SyncTime = 0;
        CDeviceWalk::SetParallel(32);
    }
    void TearDown() override {
        CDeviceWalk::SetParallel(32);
        StatusBarTextHook() = nullptr;
        RegistryFixture::TearDown();
    }
    static void AddTerminal(uint32_t id, uint16_t port, int status) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nProtocol = kFamilyTalonis;
        record.nDeviceType = 8;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nStatus = status;
        record.strName = QStringLiteral("단말기 %1").arg(id);
        RegisterDeviceRecord(&record);
    }
    static void AddSerialTerminal(uint32_t id, const QString& port, int status) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nProtocol = kFamilyTalonis;
        record.nDeviceType = 8;
        record.nCommType = kLinkSerial;
        record.strComPort = port;
        record.strBaudrate = QStringLiteral("115200");
        record.nStatus = status;
        record.strName = QStringLiteral("단말기 %1").arg(id);
        RegisterDeviceRecord(&record);
    }
    // A module reader (family 1) or a controller on a TCP link.
    static void AddModuleDevice(uint32_t id, int family, uint16_t port, int status) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nProtocol = family;
        record.nDeviceType = family == kFamilyQLACon ? 6 : 2;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nStatus = status;
        record.strName = QStringLiteral("장치 %1").arg(id);
        RegisterDeviceRecord(&record);
    }
    static int StatusOf(uint32_t id) { return g_DeviceMap.Lookup(int(id))->nStatus; }
    static int Image(StateFamily family, int result) { return StateImageFor(family, kLinkTcp, result); }
};

TEST_F(DeviceWalkTest, StatusWalkKeepsTheWindowTurningAndEndsAfterOneTimeOut) {
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    SilentPeer silent;
    for (uint32_t id = 1; id <= 6; ++id) {
        sim.addTerminal(id, 8);
        AddTerminal(id, port, kImageTerminalOffline);
    }
    for (uint32_t id = 21; id <= 24; ++id) {
        AddTerminal(id, silent.Port(), kImageTerminalConnected);
    }
    ShownPane pane;
    // The window has painted once before the walk starts (the first paint loads the fonts).
    for (int n = 0; n < 5; ++n) {
        QApplication::processEvents();
    }
    pane.grab();
    QStringList bar;
    StatusBarTextHook() = [&bar](const QString& text) { bar << text; };

    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    bool grabbed = false;
    QString shownProgress;
    QTimer::singleShot(1500, [&] {
        // The pane while the silent peers are still being waited for: the answering terminals shown
        // connected, the progress line under the trees.
        if (auto* line = pane.findChild<QLabel*>(QStringLiteral("WalkProgress")); line && line->isVisible()) {
            shownProgress = line->text();
        }
        grabbed = folder.isEmpty() || pane.grab().save(QDir(folder).filePath("s5_device_pane_walk.png"));
    });
    LoopGapWatch watch;
    QElapsedTimer clock;
    clock.start();
    pane.RefreshDeviceTree();
    const qint64 walkMs = clock.elapsed();
    const qint64 gapMs = watch.LongestGapMs();

    EXPECT_LT(gapMs, kLoopGapLimitMs) << "the window thread's event loop stood still";
    // One reply time-out of a TCP link (4 s) for the silent peers together, not one for each.
    EXPECT_LT(walkMs, 8000);
    EXPECT_TRUE(grabbed);
    EXPECT_EQ(shownProgress, WalkProgressText(6, 10));
    EXPECT_FALSE(pane.findChild<QLabel*>(QStringLiteral("WalkProgress"))->isVisible());
    for (uint32_t id = 1; id <= 6; ++id) {
        EXPECT_EQ(StatusOf(id), kImageTerminalConnected) << id;
        // Read on the walk's own socket: kept as seen, no read of the program's link to it.
        const LoadedFlag& sysInfo = g_TalonisConfigCache.FindById(int(id))->bSysInfoLoaded;
        EXPECT_TRUE(sysInfo.ReadOrSeen()) << id;
        EXPECT_EQ(sysInfo, 0) << id;
    }
    for (uint32_t id = 21; id <= 24; ++id) {
        EXPECT_EQ(StatusOf(id), kImageTerminalOffline) << id;
    }
    // Progress came device by device, and the program's current device did not move.
    EXPECT_TRUE(bar.contains(WalkProgressText(1, 10)));
    EXPECT_TRUE(bar.contains(WalkProgressText(10, 10)));
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
    EXPECT_FALSE(CDeviceWalk::Running());
}

TEST_F(DeviceWalkTest, DevicesOnASerialLineAreAskedInTurnBesideTheTcpOnes) {
    // One RS-485 line (a pty) with two simulated terminals and a device ID nobody answers to, and a
    // silent peer on TCP: the line's devices are asked one after the other on its worker while the
    // TCP device is asked at once, and the window's loop keeps turning through both time-outs.
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const std::string line = sim.openPty();
    SetSerialPortPath("COM7", line);
    sim.addTerminal(61, 8);
    sim.addTerminal(62, 8);
    AddSerialTerminal(61, QStringLiteral("COM7"), kImageTerminalOffline);
    AddSerialTerminal(63, QStringLiteral("COM7"), kImageTerminalConnected); // silent on the line
    AddSerialTerminal(62, QStringLiteral("COM7"), kImageTerminalOffline);
    SilentPeer silent;
    AddTerminal(64, silent.Port(), kImageTerminalConnected);
    CDevicePaneLogic pane;
    pane.FillDeviceTree();
    LoopGapWatch watch;
    QElapsedTimer clock;
    clock.start();
    pane.RefreshDeviceTree();
    const qint64 walkMs = clock.elapsed();

    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_LT(walkMs, 12000) << "the TCP time-out ran beside the line's, not after it";
    EXPECT_EQ(StatusOf(61), kImageTerminalConnected);
    EXPECT_EQ(StatusOf(62), kImageTerminalConnected);
    EXPECT_EQ(StatusOf(63), kImageTerminalOffline);
    EXPECT_EQ(StatusOf(64), kImageTerminalOffline);
    EXPECT_EQ(g_TalonisConfigCache.FindById(61)->bSysInfoLoaded, 1);
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1) << "the current device did not move";
}

TEST_F(DeviceWalkTest, ACancelledWalkLeavesTheDevicesItDidNotReachUnchanged) {
    SilentPeer silent;
    for (uint32_t id = 31; id <= 36; ++id) {
        AddTerminal(id, silent.Port(), kImageTerminalConnected);
    }
    ShownPane pane;
    CDeviceWalk::SetParallel(2); // two devices asked at a time: four wait their turn
    // The user presses the cancel button beside the progress line while the first two are asked.
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    bool clicked = false;
    bool grabbed = false;
    QTimer::singleShot(300, [&] {
        auto* cancel = pane.findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (cancel == nullptr || !cancel->isVisible() || !cancel->isEnabled()) {
            return;
        }
        grabbed = folder.isEmpty() || pane.grab().save(QDir(folder).filePath("s5_device_pane_walk_cancel.png"));
        QTest::mouseClick(cancel, Qt::LeftButton);
        clicked = !cancel->isEnabled();
    });
    LoopGapWatch watch;
    pane.RefreshDeviceTree();
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_TRUE(clicked);
    EXPECT_TRUE(grabbed);
    EXPECT_FALSE(pane.findChild<QPushButton*>(QStringLiteral("WalkCancel"))->isVisible());

    int reached = 0;
    int unchanged = 0;
    for (uint32_t id = 31; id <= 36; ++id) {
        reached += StatusOf(id) == kImageTerminalOffline ? 1 : 0;
        unchanged += StatusOf(id) == kImageTerminalConnected ? 1 : 0;
    }
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(unchanged, 4) << "neither asked in the background nor connected one by one afterwards";
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
}

TEST_F(DeviceWalkTest, ControllersAndModuleReadersAreConnectedInTurnOffTheWindowsThread) {
    // An answering controller and module reader, a controller that has gone silent, a module reader
    // that takes the link and never answers, and a silent terminal: the window's loop keeps turning
    // while the program's module link waits for the silent ones on the walk's worker, what the
    // answering ones said reaches the caches and the tree, and the window's current device stays.
    auto controller = portavia::sim::QlacSim::Create();
    controller->With([](auto& state, auto&) { return state.opmode = 2; });
    auto silentController = portavia::sim::QlacSim::Create();
    silentController->With([](auto&, auto& faults) { return faults.silent = true; });
    auto reader = portavia::sim::ModuleSim::CreateTcp(false);
    reader->AddModule(71);
    SilentPeer silentReader;
    SilentPeer silentTerminal;
    AddModuleDevice(1, kFamilyQLACon, uint16_t(controller->Port()), Image(StateFamily::Controller, 0));
    AddModuleDevice(2, kFamilyQLACon, uint16_t(silentController->Port()), Image(StateFamily::Controller, kConnectOk));
    AddModuleDevice(71, kFamilyModuleReader, uint16_t(reader->Port()), Image(StateFamily::ModuleReader, 0));
    AddModuleDevice(72, kFamilyModuleReader, silentReader.Port(), Image(StateFamily::ModuleReader, kConnectOk));
    AddTerminal(73, silentTerminal.Port(), kImageTerminalConnected);
    InSession([] { theApp.m_Connection->nDeviceID = 999; }); // the window's current device before the walk
    ShownPane pane;
    QStringList bar;
    StatusBarTextHook() = [&bar](const QString& text) { bar << text; };
    // The pane while the silent module devices are waited for.
    const QString folder = qEnvironmentVariable("PORTAVIA_SCREENSHOT_DIR");
    if (!folder.isEmpty()) {
        QTimer::singleShot(1500, [&] { pane.grab().save(QDir(folder).filePath("s5_device_pane_module_walk.png")); });
    }
    LoopGapWatch watch;
    QElapsedTimer clock;
    clock.start();
    pane.RefreshDeviceTree();
    const qint64 walkMs = clock.elapsed();

    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_EQ(StatusOf(1), Image(StateFamily::Controller, kConnectOk));
    EXPECT_EQ(StatusOf(2), Image(StateFamily::Controller, kConnectFailed));
    EXPECT_EQ(StatusOf(71), Image(StateFamily::ModuleReader, kConnectOk));
    EXPECT_EQ(StatusOf(72), Image(StateFamily::ModuleReader, kConnectFailed));
    EXPECT_EQ(StatusOf(73), kImageTerminalOffline);
    // What the answering ones said is held and shown; it counts as read only while the line it came
    // over stays open, and the walk went on to other lines after it.
    const CQLAConConfig* answered = g_QLAConConfigCache.FindById(1);
    EXPECT_TRUE(answered->bOpModeLoaded.ReadOrSeen());
    EXPECT_EQ(answered->nOpMode, 2);
    const CMQReaderConfig* answeredReader = g_MQReaderConfigCache.FindById(71);
    EXPECT_TRUE(answeredReader->bModuleInfoLoaded.ReadOrSeen());
    EXPECT_NE(answeredReader->nModuleType, -1);
    EXPECT_TRUE(bar.contains(WalkProgressText(5, 5)));
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 999u)
        << "the window's current device moved";
    EXPECT_FALSE(CDeviceWalk::Running());
    std::printf("walk over two silent module devices and a silent terminal: %lld ms\n",
                static_cast<long long>(walkMs));
}

TEST_F(DeviceWalkTest, AModuleReaderWithAnotherTemplateFormatIsChangedOnTheWindowsThreadAfterTheWalk) {
    // The format change of a module reader may delete its users and ask Abort/Retry/Ignore: the walk's
    // worker only reads the format, and the change runs on the window's thread, outside the worker.
    struct DifferingFormat : ITemplateServices {
        int DeviceTemplateFormatMatches() override {
            std::lock_guard lock(mutex);
            readOnWindowThread.push_back(QThread::currentThread() == qApp->thread());
            return 0;
        }
        int SetDeviceTemplateFormat(CDeviceRecord& record) override {
            std::lock_guard lock(mutex);
            changed.emplace_back(record.nDeviceID, QThread::currentThread() == qApp->thread());
            return 0;
        }
        std::mutex mutex;
        std::vector<bool> readOnWindowThread;
        std::vector<std::pair<uint32_t, bool>> changed;
    } templates;
    SetTemplateServices(&templates);
    auto reader = portavia::sim::ModuleSim::CreateTcp(false);
    reader->AddModule(74);
    SilentPeer silentReader;
    AddModuleDevice(74, kFamilyModuleReader, uint16_t(reader->Port()), Image(StateFamily::ModuleReader, 0));
    AddModuleDevice(75, kFamilyModuleReader, silentReader.Port(), Image(StateFamily::ModuleReader, 0));
    CDevicePaneLogic pane;
    pane.FillDeviceTree();
    pane.RefreshDeviceTree();
    SetTemplateServices(&m_templates);

    ASSERT_FALSE(templates.readOnWindowThread.empty());
    EXPECT_FALSE(templates.readOnWindowThread.front()) << "the walk read the format on its worker";
    EXPECT_EQ(templates.changed, (std::vector<std::pair<uint32_t, bool>>{{74, true}}))
        << "changed once, for the reader that answered, on the window's thread";
    EXPECT_EQ(StatusOf(74), Image(StateFamily::ModuleReader, kConnectOk));
    EXPECT_EQ(StatusOf(75), Image(StateFamily::ModuleReader, kConnectFailed));
}

TEST_F(DeviceWalkTest, ACancelledWalkLeavesTheModuleDevicesItDidNotReachUnchanged) {
    // Three silent controllers asked in turn: the cancel comes while the first is waited for.
    SilentPeer silent;
    for (uint32_t id = 81; id <= 83; ++id) {
        AddModuleDevice(id, kFamilyQLACon, silent.Port(), Image(StateFamily::Controller, kConnectOk));
    }
    CDevicePane pane(QStringLiteral("장치"));
    pane.show();
    pane.FillDeviceTree();
    bool clicked = false;
    QTimer::singleShot(300, [&] {
        auto* cancel = pane.findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (cancel != nullptr && cancel->isVisible() && cancel->isEnabled()) {
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
    });
    LoopGapWatch watch;
    pane.RefreshDeviceTree();
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_TRUE(clicked);
    EXPECT_EQ(StatusOf(81), Image(StateFamily::Controller, kConnectFailed));
    EXPECT_EQ(StatusOf(82), Image(StateFamily::Controller, kConnectOk)) << "not reached: unchanged";
    EXPECT_EQ(StatusOf(83), Image(StateFamily::Controller, kConnectOk)) << "not reached: unchanged";
}

TEST_F(DeviceWalkTest, TimeOfASubtreeIsSetWhileTheWindowTurns) {
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    SilentPeer silent;
    for (uint32_t id = 41; id <= 43; ++id) {
        sim.addTerminal(id, 8);
        AddTerminal(id, port, kImageTerminalOffline);
    }
    AddTerminal(51, silent.Port(), kImageTerminalConnected);
    AddTerminal(52, silent.Port(), kImageTerminalConnected);
    m_prompter.AnswerMessage(IDOK); // the list of the devices not set
    LoopGapWatch watch;
    QElapsedTimer clock;
    clock.start();
    SetTimeOfSelected({41, 42, 51, 43, 52});
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_LT(clock.elapsed(), 8000) << "one reply time-out for both silent devices";
    for (uint32_t id = 41; id <= 43; ++id) {
        EXPECT_TRUE(sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::TerminalControlState>().clockSet;
        })) << id;
    }
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages().front().contains(QStringLiteral("장치[ID:51]")));
    EXPECT_TRUE(m_prompter.Messages().front().contains(QStringLiteral("장치[ID:52]")));
    EXPECT_EQ(LastCommandOutcome(), QStringLiteral("시간 설정: 장치 5대 중 3대 완료"));
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1) << "the current device did not move";
}

TEST_F(DeviceWalkTest, TheTimeOfModuleReadersAndControllersIsSetOffTheWindowsThread) {
    // They share the program's module link, so they are set in turn; the silent ones are waited
    // for on the walk's worker while the window's loop keeps turning.
    auto reader = portavia::sim::ModuleSim::CreateTcp(false);
    reader->AddModule(81);
    auto controller = portavia::sim::QlacSim::Create();
    auto silentController = portavia::sim::QlacSim::Create();
    silentController->With([](auto&, auto& faults) { return faults.silent = true; });
    SilentPeer silentReader;
    AddModuleDevice(81, kFamilyModuleReader, uint16_t(reader->Port()), Image(StateFamily::ModuleReader, 0));
    AddModuleDevice(82, kFamilyModuleReader, silentReader.Port(), Image(StateFamily::ModuleReader, kConnectOk));
    AddModuleDevice(83, kFamilyQLACon, uint16_t(controller->Port()), Image(StateFamily::Controller, 0));
    AddModuleDevice(84, kFamilyQLACon, uint16_t(silentController->Port()), Image(StateFamily::Controller, kConnectOk));
    InSession([] { theApp.m_Connection->nDeviceID = 999; }); // the window's current device before the command
    m_prompter.AnswerMessage(IDOK);      // the list of the devices not set
    LoopGapWatch watch;
    const std::vector<CTimeSetResult> results = SetTimeOfSubtree({81, 82, 83, 84});
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs) << "the window thread's event loop stood still";
    EXPECT_NE(reader->With([](auto& modules, auto&) { return modules.front().lastClockSet[0]; }), 0)
        << "the module reader's clock was not set";
    std::map<uint32_t, CTimeSetResult::Outcome> outcomes;
    for (const CTimeSetResult& r : results) {
        outcomes[r.deviceId] = r.outcome;
    }
    EXPECT_EQ(outcomes[81], CTimeSetResult::Set);
    EXPECT_EQ(outcomes[82], CTimeSetResult::NotConnected);
    EXPECT_NE(outcomes[83], CTimeSetResult::NotConnected) << "the answering controller was reached";
    EXPECT_EQ(outcomes[84], CTimeSetResult::NotConnected);
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages().front().contains(QStringLiteral("장치[ID:82]")));
    EXPECT_TRUE(m_prompter.Messages().front().contains(QStringLiteral("장치[ID:84]")));
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 999u)
        << "the window's current device moved";
}

TEST_F(DeviceWalkTest, ARemovalAsksTheZoneBlocksItLacksInAWalkThatCanBeCancelled) {
    // After a removal the zones are built again; the terminals whose zone blocks were never read
    // (here: silent ones) are asked in a walk that shows its progress and its cancel button, off the
    // window's thread. Cancelled, the devices it did not reach stay as they were.
    SilentPeer silent;
    for (uint32_t id = 41; id <= 45; ++id) {
        AddTerminal(id, silent.Port(), kImageTerminalConnected);
    }
    ShownPane pane;
    CTreeNode* removed = nullptr;
    for (CTreeNode* node : pane.Logic().DeviceTree().AllNodes()) {
        const CDeviceRecord* record = CDevicePaneLogic::RecordOf(node);
        removed = record && record->nDeviceID == 45 ? node : removed;
    }
    ASSERT_NE(removed, nullptr);
    pane.Logic().DeviceTree().SetSelected(removed); // selected without connecting it
    CDeviceWalk::SetParallel(2);
    // The user presses "취소" a moment after it shows, while the first two are asked.
    bool clicked = false;
    QElapsedTimer shown;
    LoopGapWatch watch({}, 0, [&] {
        auto* cancel = pane.findChild<QPushButton*>(QStringLiteral("WalkCancel"));
        if (clicked || cancel == nullptr || !cancel->isVisible() || !cancel->isEnabled()) {
            return;
        }
        if (!shown.isValid()) {
            shown.start();
        } else if (shown.elapsed() >= 300) {
            QTest::mouseClick(cancel, Qt::LeftButton);
            clicked = true;
        }
    });
    pane.Logic().RemoveSelected();
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_TRUE(clicked) << "the walk for the zone blocks showed no cancel button";
    EXPECT_EQ(g_DeviceMap.Lookup(45), nullptr);
    int reached = 0;
    int unchanged = 0;
    for (uint32_t id = 41; id <= 44; ++id) {
        reached += StatusOf(id) == kImageTerminalOffline ? 1 : 0;
        unchanged += StatusOf(id) == kImageTerminalConnected ? 1 : 0;
    }
    EXPECT_EQ(reached, 2);
    EXPECT_EQ(unchanged, 2);
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
}

TEST_F(DeviceWalkTest, TerminalsThatAnswerAreKnownWhileASilentControllerHoldsTheModuleLink) {
    // The program's module link waits a whole time-out for a silent controller, holding the device
    // lock; the terminals asked on links of their own meanwhile are shown and their records and
    // caches filled as soon as they answer, not after that time-out.
    auto silentController = portavia::sim::QlacSim::Create();
    silentController->With([](auto&, auto& faults) { return faults.silent = true; });
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    AddModuleDevice(2, kFamilyQLACon, uint16_t(silentController->Port()),
                    Image(StateFamily::Controller, kConnectOk));
    for (uint32_t id = 81; id <= 83; ++id) {
        sim.addTerminal(id, 8);
        AddTerminal(id, port, kImageTerminalOffline);
    }
    ShownPane pane;
    QStringList bar;
    StatusBarTextHook() = [&bar](const QString& text) { bar << text; };
    int knownWhileWaiting = -1;
    bool stillWaiting = false;
    QTimer::singleShot(1000, [&] {
        stillWaiting = CDeviceWalk::Running();
        knownWhileWaiting = 0;
        for (uint32_t id = 81; id <= 83; ++id) {
            knownWhileWaiting += StatusOf(id) == kImageTerminalConnected &&
                                         g_TalonisConfigCache.FindById(int(id))->bZoneLoaded.ReadOrSeen()
                                     ? 1
                                     : 0;
        }
    });
    LoopGapWatch watch;
    pane.RefreshDeviceTree();
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    ASSERT_TRUE(stillWaiting) << "the controller's time-out was over within a second";
    EXPECT_EQ(knownWhileWaiting, 3);
    EXPECT_TRUE(bar.contains(WalkProgressText(3, 4)));
    EXPECT_EQ(StatusOf(2), Image(StateFamily::Controller, kConnectFailed));
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
}

} // namespace
