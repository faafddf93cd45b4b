// Starting and stopping monitoring with the worker thread: rights, the cache clearing at start,
// the stop inside a pass, and several simulated devices polled at once.
#include "MonitorTestSupport.h"

#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "terminal/TerminalControlCommands.h"
#include "platform/Clock.h"
#include "tests/common/SessionHelpers.h"

#include <chrono>
#include <map>
#include <random>
#include <set>
#include <thread>

using namespace monitortest;

namespace {

// The commands a simulated terminal received, in order.
std::vector<uint16_t> Commands(const TerminalSimulator& sim, uint32_t id) {
    std::vector<uint16_t> commands;
    for (const auto& f : sim.frames()) {
        if (f.header.terminalId == id) {
            commands.push_back(f.header.command);
        }
    }
    return commands;
}

// The application object's worker, run for one test and joined at its end.
class MonitorWorker : public MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        theApp.m_bPolling = 0;
        // The worker pauses too: recorded under a lock, and a little real time so it never spins.
        SetSleeper([this](int ms) {
            {
                std::lock_guard lock(m_pauseLock);
                m_pauses.push_back(ms);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        });
        AppFrameHooks().showMonitoringState = [this](int on) { m_states.push_back(on); };
        AppFrameHooks().selectDeviceTreeRoot = [this] { ++m_rootSelections; };
        theApp.m_bStopMonitorThread = 0;
        theApp.m_pMonitorSemaphore = std::make_unique<CMonitorSemaphore>(0, 1);
        m_worker = std::thread([] { theApp.MonitorThreadProc(); });
    }
    void TearDown() override {
        theApp.m_bStopMonitorThread = 1;
        theApp.m_bPolling = 0;
        theApp.m_bMonitoring = 0;
        theApp.m_pMonitorSemaphore->Release();
        m_worker.join();
        theApp.m_pMonitorSemaphore.reset();
        theApp.m_bStopMonitorThread = 0;
        theApp.m_bMonitorBusy = 0;
        MonitorFixture::TearDown();
    }
    // Real pauses: the worker runs against real links.
    void RealTime() { SetSleeper(nullptr); }
    // Starts monitoring and waits until the worker has cleared the caches (each before its first
    // poll): events recorded from then on are new.
    static void StartAndWaitForTheClears() {
        theApp.StartMonitoring();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MonitorEngine().StartClearsOwed() && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(MonitorEngine().StartClearsOwed());
    }
    // Waits until the events queued number at least n.
    static bool WaitForEvents(size_t n, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            if (QueuedEvents().size() >= n) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    std::mutex m_pauseLock;
    std::vector<int> m_states;
    int m_rootSelections = 0;
    std::thread m_worker;
};

TEST_F(MonitorWorker, RightsDecideWhetherMonitoringStarts) {
    struct Case {
        int manage, view;
        bool starts;
    };
    for (const Case& c :
         {Case{256, 0, true}, Case{0, 512, true}, Case{0, 262144 | 65536, false}, Case{64, 0, false}}) {
        SCOPED_TRACE(c.manage + c.view);
        theApp.m_nManageAuthority = c.manage;
        theApp.m_nViewAuthority = c.view;
        m_states.clear();
        theApp.StartMonitoring();
        EXPECT_EQ(theApp.m_bMonitoring.load(), c.starts ? 1 : 0);
        EXPECT_EQ(m_states, c.starts ? std::vector<int>{1} : std::vector<int>{});
        theApp.StopMonitoring();
        EXPECT_EQ(theApp.m_bMonitoring.load(), 0);
        EXPECT_EQ(m_states, c.starts ? (std::vector<int>{1, 0}) : std::vector<int>{});
    }
    EXPECT_EQ(m_rootSelections, 4); // the stop selects the tree's root in every case
}

TEST_F(MonitorWorker, StartClearsTheCachesAndKeepsTheUsersDevice) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    ConnectedTerminal(sim, port, 3);
    ConnectedTerminal(sim, port, 4);
    CDeviceRecord* stick = AddRecord(6, kFamilyTalonis, kLinkUsbMemory);
    stick->nStatus = 23;
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(3)), kConnectOk); // the user's device
    Record(sim, 3, 55, 1);
    Record(sim, 4, 55, 2);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdClearLogCache] = 105;
    sim.setFaults(faults);
    sim.clearFrames();
    theApp.m_bMonitoring = 0;
    // Refused clears: three pairs of tries per device, 100 ms inside each pair; none for the stick.
    for (const int key : {3, 4, 6}) {
        EXPECT_FALSE(MonitorEngine().ClearDeviceLogCache(key)) << key;
    }
    EXPECT_EQ(CountFrames(sim, 6, kCmdClearLogCache), 0);
    EXPECT_EQ(CountFrames(sim, 3, kCmdClearLogCache), 6);
    EXPECT_EQ(CountFrames(sim, 4, kCmdClearLogCache), 6);
    {
        std::lock_guard lock(m_pauseLock);
        EXPECT_EQ(std::count(m_pauses.begin(), m_pauses.end(), 100), 6);
    }
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 3u);
    EXPECT_EQ(theApp.m_nSaveDepth, 0);

    sim.setFaults({});
    sim.clearFrames();
    theApp.StartMonitoring();
    {
        // While the worker runs, the current device is read inside a session of this thread.
        CDeviceSession session;
        EXPECT_EQ(theApp.m_Connection->nDeviceID, 3u);
    }
    // The worker clears each cache once, before its first read of it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (CountFrames(sim, 4, kCmdReadLogCache) == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const uint32_t id : {3u, 4u}) {
        const std::vector<uint16_t> commands = Commands(sim, id);
        ASSERT_FALSE(commands.empty()) << id;
        const auto read = std::find(commands.begin(), commands.end(), kCmdReadLogCache);
        EXPECT_EQ(std::count(commands.begin(), read, kCmdClearLogCache), 1) << id;
        EXPECT_NE(read, commands.end()) << id;
    }
    // Events before the start never show; one after it does.
    Record(sim, 4, 39, 9);
    ASSERT_TRUE(WaitForEvents(1));
    theApp.StopMonitoring();
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"4/39/9/11"}));
    // The passes gave the user's device back.
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 3u);
}

TEST_F(MonitorWorker, StopInsideAPassReturnsWithinASecondAndNoPassFollows) {
    RealTime();
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    for (uint32_t id = 1; id <= 4; ++id) {
        ConnectedTerminal(sim, port, id);
    }
    portavia::sim::Faults faults;
    faults.replyDelayMs = 300; // each device call takes a while
    sim.setFaults(faults);
    theApp.StartMonitoring();
    while (!theApp.m_bMonitorBusy) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = std::chrono::steady_clock::now();
    theApp.StopMonitoring();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    // The pass still inside a call holds its device session: the user-interface thread's device
    // work waits for it, and no further pass begins.
    { CDeviceSession session; }
    sim.clearFrames();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(sim.frames().empty());
}

// Terminals over TCP, two terminals on one RS-485 line, a Quillet Plus reader, a module reader on a
// line and one over TCP behind a controller; a stick and a controller are not polled.
TEST_F(MonitorWorker, SeveralDevicesEachEventOnceInItsDevicesOrder) {
    RealTime();
    TerminalSimulator tcp(registrytest::SimConfigWithSdkKeys());
    const uint16_t port = tcp.listenTcp();
    ConnectedTerminal(tcp, port, 1);
    ConnectedTerminal(tcp, port, 2);
    ConnectedTerminal(tcp, port, 5, 16);
    TerminalSimulator rs485(registrytest::SimConfigWithSdkKeys());
    const std::string pty = rs485.openPty();
    SetSerialPortPath("COM3", pty);
    for (uint32_t id : {11u, 12u}) {
        rs485.addTerminal(id);
        CDeviceRecord* r = AddRecord(id, kFamilyTalonis, kLinkSerial);
        r->strComPort = QStringLiteral("COM3");
        r->nComPortNo = 2;
        ASSERT_EQ(ConnectInSession(r), kConnectOk);
        r->nStatus = 7;
    }
    auto line = portavia::sim::ModuleSim::CreatePty(115200, false);
    line->AddModule(21, true);
    auto behind = portavia::sim::ModuleSim::CreateTcp(false);
    behind->AddModule(22, true);
    portavia::sim::ModuleRulesSim lineRules(*line);
    portavia::sim::ModuleRulesSim behindRules(*behind);
    ModuleReader(*line, 21, false, "COM6");
    ModuleReader(*behind, 22, true)->bHasParent = 30;
    AddRecord(40, kFamilyTalonis, kLinkUsbMemory)->nStatus = 17;
    AddRecord(30, kFamilyQLACon, kLinkTcp, port, 6);

    StartAndWaitForTheClears();
    std::vector<std::string> expected;
    std::mt19937 random(7);
    auto recordOn = [&](int which, uint32_t user) {
        switch (which) {
        case 0:
            Record(tcp, 1, 55, user);
            expected.push_back("1/55/" + std::to_string(user) + "/11");
            break;
        case 1:
            Record(tcp, 2, 39, user);
            expected.push_back("2/39/" + std::to_string(user) + "/11");
            break;
        case 2:
            Record(tcp, 5, 55, user);
            expected.push_back("5/55/" + std::to_string(user) + "/12");
            break;
        case 3:
            Record(rs485, 11, 55, user);
            expected.push_back("11/55/" + std::to_string(user) + "/11");
            break;
        case 4:
            Record(rs485, 12, 55, user);
            expected.push_back("12/55/" + std::to_string(user) + "/11");
            break;
        case 5:
            lineRules.With([&](portavia::sim::ModuleRulesSim& s) {
                s.State(21).AddLog(ModuleRecord(55, 1, user));
                return 0;
            });
            expected.push_back("21/55/" + std::to_string(user) + "/1");
            break;
        default:
            behindRules.With([&](portavia::sim::ModuleRulesSim& s) {
                s.State(22).AddLog(ModuleRecord(55, 10, user));
                return 0;
            });
            expected.push_back("30/55/" + std::to_string(user) + "/10");
            break;
        }
    };
    // Bursts, each after the previous one showed.
    uint32_t user = 1;
    for (int burst = 0; burst < 3; ++burst) {
        for (int which = 0; which < 7; ++which) {
            recordOn(which, user++);
            recordOn(which, user++);
        }
        ASSERT_TRUE(WaitForEvents(expected.size())) << burst;
    }
    // Random moments: nothing twice, nothing out of a device's order (an event recorded between a
    // read and its clear may be missing from the view only).
    for (int i = 0; i < 40; ++i) {
        recordOn(int(random() % 7), user++);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    theApp.StopMonitoring();
    const auto shown = QueuedEvents();
    std::set<std::string> seen;
    for (const auto& e : shown) {
        EXPECT_TRUE(seen.insert(e).second) << "twice: " << e;
    }
    // Per device, the shown events keep the order they were recorded in.
    std::map<std::string, size_t> lastIndex;
    for (const auto& e : shown) {
        const std::string device = e.substr(0, e.find('/'));
        const size_t at = size_t(std::find(expected.begin(), expected.end(), e) - expected.begin());
        ASSERT_LT(at, expected.size()) << "never recorded: " << e;
        if (lastIndex.count(device)) {
            EXPECT_GT(at, lastIndex[device]) << e;
        }
        lastIndex[device] = at;
    }
    // The first 42 (the bursts) all came.
    for (size_t i = 0; i < 42; ++i) {
        EXPECT_TRUE(seen.count(expected[i])) << expected[i];
    }
}

// Door commands of the user-interface thread while the worker polls the same terminal: each command
// waits for the worker's device session, events keep coming, and nothing is lost.
TEST_F(MonitorWorker, DoorCommandsBesideTheRunningWorker) {
    RealTime();
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    ConnectedTerminal(sim, sim.listenTcp(), 3);
    auto door = std::make_unique<CDoorData>();
    door->nDeviceID = 3;
    door->nDoor0EventDeviceID = 3;
    door->bChecked = 1;
    g_DoorList.AddTail(std::move(door));
    StartAndWaitForTheClears();
    for (int round = 0; round < 5; ++round) {
        Record(sim, 3, 130, uint32_t(round));
        ControlCheckedDoors(round % 2 ? kDoorActionClose : kDoorActionOpen);
    }
    ASSERT_TRUE(WaitForEvents(1));
    Record(sim, 3, 55, 99);
    bool last = false;
    for (int i = 0; i < 2000 && !last; ++i) {
        const auto shown = QueuedEvents();
        last = !shown.empty() && shown.back() == "3/55/99/11";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    theApp.StopMonitoring();
    EXPECT_TRUE(last);
    EXPECT_EQ(
        sim.with(3, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>().requests.size(); }),
        5u);
    std::lock_guard lock(theApp.MonitorEventListLock);
    EXPECT_EQ(g_DoorList.GetAt(0)->strState, LoadString(IDS_DOOR_OPEN));
}

TEST_F(MonitorWorker, ADeviceThatDropsDoesNotStopTheOthers) {
    RealTime();
    TerminalSimulator good(registrytest::SimConfigWithSdkKeys());
    TerminalSimulator bad(registrytest::SimConfigWithSdkKeys());
    ConnectedTerminal(good, good.listenTcp(), 1);
    CDeviceRecord* dropped = ConnectedTerminal(bad, bad.listenTcp(), 2);
    TQ_SetDefaultTimeout(dropped->hSdk, 100);
    // Events count from each device's start clear on: the drop and the records come after them.
    StartAndWaitForTheClears();
    bad.stop();
    Record(good, 1, 55, 1);
    ASSERT_TRUE(WaitForEvents(1));
    Record(good, 1, 55, 2);
    ASSERT_TRUE(WaitForEvents(2));
    theApp.StopMonitoring();
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"1/55/1/11", "1/55/2/11"}));
}

} // namespace
