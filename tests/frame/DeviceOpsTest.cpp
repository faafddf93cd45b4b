// The device commands against simulated terminals, Quillet Plus readers, a module reader, access
// controllers and the server program.
#include "RegistryTestSupport.h"

#include "common/HandleTable.h"
#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceOps.h"
#include "frame/DeviceRegistry.h"
#include "module/ModuleSim.h"
#include "module/QlacSim.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalLogCommands.h"
#include "transport/Transports.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "tests/common/SessionHelpers.h"

#include <QDateTime>
#include <QElapsedTimer>

using namespace registrytest;
using portavia::sim::TerminalSimulator;

namespace {

constexpr uint16_t kCmdSetTime = 3;
constexpr uint16_t kCmdDisable = 6;
constexpr uint16_t kCmdEnable = 7;
constexpr uint16_t kCmdDeleteLog = 19;

// Status pop-up texts and ids, in order.
struct OpsStatusSink : IMainFrameSink {
    void ShowStatusMessageById(int id, int ms) override { shown.push_back({LoadString(id), ms}); }
    void ShowStatusMessage(const QString& text, int ms) override { shown.push_back({text, ms}); }
    void ShowProgressById(int, int) override {}
    void ShowProgress(const QString& text, int percentage) override {
        progress.push_back({text, percentage});
    }
    void HidePopups() override { ++hides; }
    void HideSplash(int) override {}
    QStringList Texts() const {
        QStringList texts;
        for (const auto& s : shown) {
            texts << s.first;
        }
        return texts;
    }
    std::vector<std::pair<QString, int>> shown;
    std::vector<std::pair<QString, int>> progress;
    int hides = 0;
};

const QDateTime kOpsNow(QDate(2026, 3, 1), QTime(9, 30, 0));

int CountCommand(const TerminalSimulator& sim, uint16_t command, uint32_t terminalId) {
    int n = 0;
    for (const auto& f : sim.frames()) {
        n += f.header.command == command && f.header.terminalId == terminalId ? 1 : 0;
    }
    return n;
}

template <class State> State StateOf(TerminalSimulator& sim, uint32_t id) {
    return sim.with(id, [](portavia::sim::SimTerminal& t) { return t.state<State>(); });
}

class DeviceOpsTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetMainFrameSink(&m_sink);
        SetClock([] { return kOpsNow; });
        MQ_CloseCommPort();
        MQ_CloseSocket();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        DeviceOpsHooks() = {};
    }
    void TearDown() override {
        DeviceOpsHooks() = {};
        MQ_CloseCommPort();
        MQ_CloseSocket();
        theApp.m_hInternalUDP = -1;
        theApp.m_hServer = -1;
        theApp.m_nManageAuthority = 0;
        SetClock(nullptr);
        ClearSerialPortPaths();
        RegistryFixture::TearDown();
    }

    // A record with a cache entry of its family, as the registry makes it.
    CDeviceRecord* Add(uint32_t id, int family, int link, int port = -1) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("dev%1").arg(id);
        record.nProtocol = family;
        record.nCommType = link;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strComPort = QStringLiteral("COM1");
        record.nComPortNo = 0;
        record.strBaudrate = QStringLiteral("115200");
        record.nDeviceType = family == kFamilyQL2Reader ? 16 : family == kFamilyQLACon ? 6 : 7;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(static_cast<int>(id));
    }
    // A terminal (or Quillet Plus reader) of the simulator over TCP, connected and current.
    CDeviceRecord* Connected(TerminalSimulator& sim, uint16_t port, uint32_t id,
                             int family = kFamilyTalonis) {
        if (sim.terminal(id) == nullptr) {
            sim.addTerminal(id, family == kFamilyQL2Reader ? 16 : 7);
        }
        CDeviceRecord* record = Add(id, family, kLinkTcp, port);
        // As the device pane's selection connects it: in a session of the window's.
        CDeviceSession session;
        EXPECT_EQ(ConnectInSession(record), kConnectOk);
        return record;
    }
    static uint32_t LocalNow() {
        return static_cast<uint32_t>(TQ_ConvertToLocalTime(kOpsNow.toSecsSinceEpoch()));
    }

    OpsStatusSink m_sink;
};

TEST_F(DeviceOpsTest, SubtreeTimeReachesEveryDeviceAndListsTheOnesNotSet) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(1);
    sim.addTerminal(2);
    // Terminal 4 answers but refuses the clock (on a simulator of its own).
    TerminalSimulator refusing(SimConfigWithSdkKeys());
    refusing.addTerminal(4);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdSetTime] = 100;
    refusing.setFaults(faults);
    Add(1, kFamilyTalonis, kLinkTcp, port);
    Add(2, kFamilyTalonis, kLinkTcp, port);
    Add(3, kFamilyTalonis, kLinkTcp, 1); // nothing listens there
    Add(4, kFamilyTalonis, kLinkTcp, refusing.listenTcp());
    auto module = portavia::sim::ModuleSim::CreatePty(115200, false);
    module->AddModule(9, true);
    CDeviceRecord* reader = Add(9, kFamilyModuleReader, kLinkSerial);
    reader->strComPort = QStringLiteral("COM6");
    reader->nComPortNo = 5;
    SetSerialPortPath("COM6", module->SlavePath());

    m_prompter.AnswerMessage(IDOK);
    const auto results = SetTimeOfSubtree({1, 0, 3, 77, 9, 2, 4});

    ASSERT_EQ(results.size(), 5u); // 0 and 77 name no device
    EXPECT_TRUE(StateOf<portavia::sim::TerminalControlState>(sim, 1).clockSet);
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(sim, 1).clockBase, LocalNow());
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(sim, 2).clockBase, LocalNow());
    const auto lastSet = module->With([](auto& modules, auto&) { return modules.front().lastClockSet; });
    EXPECT_EQ(lastSet[0], 2026);
    EXPECT_EQ(results[1].outcome, CTimeSetResult::NotConnected);
    EXPECT_EQ(results[4].outcome, CTimeSetResult::NotSet);

    // The one message at the end names the silent and the refusing device, and no other.
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    const QString report = m_prompter.asked[0].text;
    EXPECT_TRUE(report.contains(QStringLiteral("장치[ID:3] dev3")));
    EXPECT_TRUE(report.contains(QStringLiteral("장치[ID:4] dev4")));
    EXPECT_FALSE(report.contains(QStringLiteral("ID:1]")));
    EXPECT_FALSE(report.contains(QStringLiteral("ID:9]")));
    // The refusal was also shown as it happened.
    EXPECT_TRUE(m_sink.Texts().contains(QStringLiteral("장치[ID:4]의 시간을 설정하는데 실패하였습니다")));
    // Meanwhile the progress pop-up (and its busy cursor) counted the five devices from 0 to 100 %;
    // it was closed at the end.
    ASSERT_EQ(m_sink.progress.size(), 6u);
    EXPECT_EQ(m_sink.progress.front(),
              std::make_pair(QStringLiteral("장치의 시간을 현재 시간으로 설정 중 (0/5)"), 0));
    EXPECT_EQ(m_sink.progress.back(),
              std::make_pair(QStringLiteral("장치의 시간을 현재 시간으로 설정 중 (5/5)"), 100));
    EXPECT_GE(m_sink.hides, 1);

    // Every device set: no message.
    m_sink.shown.clear();
    EXPECT_EQ(TimeSetFailureReport(SetTimeOfSubtree({1, 2})), QString());
    SetTimeOfSelected({1});
    EXPECT_GE(m_sink.hides, 1);
    // The status bar says how the time setting of one device ended, and of several.
    EXPECT_EQ(LastCommandOutcome(), QStringLiteral("시간 설정: 장치[ID:1] dev1 - 완료"));
    m_prompter.AnswerMessage(IDOK);
    SetTimeOfSelected({3});
    EXPECT_TRUE(
        LastCommandOutcome().startsWith(QStringLiteral("시간 설정: 장치[ID:3] dev3 - 실패: 연결되지 않음 (")))
        << LastCommandOutcome().toStdString();
    m_prompter.AnswerMessage(IDOK);
    SetTimeOfSelected({1, 4, 2});
    EXPECT_EQ(LastCommandOutcome(), QStringLiteral("시간 설정: 장치 3대 중 2대 완료"));
}

TEST_F(DeviceOpsTest, QuilletPlusReaderFallsBackToTheLanHandle) {
    TerminalSimulator tcp(SimConfigWithSdkKeys());
    TerminalSimulator lan(SimConfigWithSdkKeys());
    lan.addTerminal(5, 16);
    const uint16_t udpPort = lan.listenUdp();
    int udp = -1;
    ASSERT_EQ(TQ_OpenSocketUDP(lan.config().udpAddress.c_str(), udpPort, &udp), 0);
    theApp.m_hInternalUDP = udp;
    Connected(tcp, tcp.listenTcp(), 5, kFamilyQL2Reader);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdSetTime] = 100;
    faults.replyCodeFor[2] = 100; // the clock read as well
    tcp.setFaults(faults);

    EXPECT_EQ(SetDeviceTime(kOpsNow.toSecsSinceEpoch() - 3600, 1), 1);
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(lan, 5).clockBase, LocalNow() - 3600);
    int64_t read = 0;
    EXPECT_EQ(GetDeviceTime(&read), 1);
    EXPECT_NEAR(static_cast<double>(read), LocalNow() - 3600, 5);
    EXPECT_TRUE(m_sink.shown.empty());

    // Both links failing: the failure is shown with the device ID.
    lan.setFaults(faults);
    EXPECT_EQ(GetDeviceTime(&read), 0);
    EXPECT_EQ(m_sink.Texts(), QStringList{QStringLiteral("장치[ID:5]의 시간을 읽어오는데 실패하였습니다")});
    EXPECT_EQ(m_sink.shown.back().second, 2000);
}

TEST_F(DeviceOpsTest, TheProgramsOwnLanHandleReachesNoReaderAndItsFallbackFailsAtOnce) {
    // The LAN handle the program opens at start-up (for the LAN search) carries no reader's address:
    // the clock fallback through it never reaches the reader on the LAN, and its send fails before
    // any reply is waited for, so it adds no time-out to a walk.
    TerminalSimulator tcp(SimConfigWithSdkKeys());
    TerminalSimulator lan(SimConfigWithSdkKeys());
    lan.addTerminal(5, 16);
    lan.listenUdp();
    ASSERT_EQ(TQ_OpenInternalUDP(&theApp.m_hInternalUDP), 0);
    Connected(tcp, tcp.listenTcp(), 5, kFamilyQL2Reader);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdSetTime] = 100;
    faults.replyCodeFor[2] = 100; // the clock read as well
    tcp.setFaults(faults);
    const uint32_t clockBefore = StateOf<portavia::sim::TerminalControlState>(lan, 5).clockBase;

    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(SetCurrentDeviceClock(kOpsNow.toSecsSinceEpoch() - 3600, 1), 0);
    int64_t read = 0;
    EXPECT_EQ(GetDeviceTime(&read), 0);
    const qint64 bothMs = clock.elapsed();
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(lan, 5).clockBase, clockBefore);
    EXPECT_TRUE(lan.frames().empty()) << "a datagram reached the LAN reader";
    // The send itself fails (a reply time-out would give another code).
    EXPECT_EQ(TQ_SetTime(theApp.m_hInternalUDP, LocalNow()), TQ_ERR_SEND);
    uint32_t deviceTime = 0;
    EXPECT_EQ(TQ_GetTime(theApp.m_hInternalUDP, &deviceTime), TQ_ERR_SEND);
    std::printf("clock set and read with the LAN fallback, own link refusing: %lld ms\n",
                static_cast<long long>(bothMs));
    TQ_CloseInternalUDP(theApp.m_hInternalUDP);
}

TEST_F(DeviceOpsTest, RestartClosesTheHandleAndTheNextSelectionReconnects) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* terminal = Connected(sim, sim.listenTcp(), 1);
    EXPECT_TRUE(CanRestartDevice());

    m_prompter.AnswerMessage(IDNO);
    EXPECT_EQ(RestartDevice(), 0);
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(sim, 1).restarts, 0);

    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(RestartDevice(), 1);
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(sim, 1).restarts, 1);
    EXPECT_EQ(terminal->hSdk, -1);
    EXPECT_EQ(InSession([] { return int(theApp.m_hSdk); }), -1);
    EXPECT_EQ(m_sink.Texts(), QStringList{QStringLiteral("리셋 성공")});
    EXPECT_EQ(ConnectInSession(terminal), kConnectOk);
    EXPECT_NE(terminal->hSdk, -1);

    // A refusal shows the SDK's text and keeps the handle.
    portavia::sim::Faults faults;
    faults.replyCodeFor[5] = 100;
    sim.setFaults(faults);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(RestartDevice(), 0);
    EXPECT_EQ(m_sink.shown.back().first, LoadString(GetTQErrorStringId(TQ_ERR_BUSY, true)));
    EXPECT_NE(terminal->hSdk, -1);
    ASSERT_EQ(m_prompter.asked.size(), 3u);
    EXPECT_EQ(m_prompter.asked[0].style, unsigned(MB_YESNO | MB_ICONWARNING));
}

TEST_F(DeviceOpsTest, FactoryDefaultOnlyForAQuilletPlusReader) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    Connected(sim, port, 1);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(FactoryDefaultDevice(), 0);
    EXPECT_TRUE(StateOf<portavia::sim::TerminalControlState>(sim, 1).factoryDefaults.empty());

    CDeviceRecord* reader = Connected(sim, port, 5, kFamilyQL2Reader);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(FactoryDefaultDevice(), 1);
    EXPECT_EQ(StateOf<portavia::sim::TerminalControlState>(sim, 5).factoryDefaults, std::vector<uint32_t>{1});
    EXPECT_EQ(reader->hSdk, -1);
    EXPECT_EQ(m_sink.Texts(), QStringList{QStringLiteral("장치를 초기화 했습니다.")});
}

TEST_F(DeviceOpsTest, DeleteAllLogsNeedsTheRightAndAlwaysEnablesTheTerminalAgain) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    CDeviceRecord* terminal = Connected(sim, sim.listenTcp(), 1);
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::LogStore>().records.resize(3);
        return 0;
    });
    const int timeout = GetHandleRecord(terminal->hSdk)->defaultTimeout;

    // Without manage right 64 nothing is asked or sent.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    sim.clearFrames();
    EXPECT_EQ(DeleteAllLogs(), 0);
    EXPECT_TRUE(sim.frames().empty());

    theApp.m_nManageAuthority = 64;
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(DeleteAllLogs(), 1);
    EXPECT_TRUE(StateOf<portavia::sim::LogStore>(sim, 1).records.empty());
    EXPECT_EQ(m_sink.Texts(), QStringList{QStringLiteral("로그를 삭제하였습니다.")});

    // A failed deletion: its text, and still the terminal enabled and its time-out restored.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdDeleteLog] = 100;
    sim.setFaults(faults);
    sim.clearFrames();
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(DeleteAllLogs(), 0);
    EXPECT_EQ(CountCommand(sim, kCmdDisable, 1), 1);
    EXPECT_EQ(CountCommand(sim, kCmdDeleteLog, 1), 1);
    EXPECT_EQ(CountCommand(sim, kCmdEnable, 1), 1);
    EXPECT_EQ(GetHandleRecord(terminal->hSdk)->defaultTimeout, timeout);
    EXPECT_FALSE(StateOf<portavia::sim::TerminalControlState>(sim, 1).disabled);
    EXPECT_EQ(m_sink.shown.back().first, LoadString(GetTQErrorStringId(TQ_ERR_BUSY, true)));
}

TEST_F(DeviceOpsTest, AllDoorsFollowEachControllersDoorCount) {
    // The boxes wait with the device lock free for the background sessions.
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    EXPECT_EQ(SetAllDoors(1), 0);
    EXPECT_EQ(m_sink.Texts(), QStringList{QStringLiteral("현재 연결된 컨트롤러가 없습니다")});

    auto twoDoors = portavia::sim::QlacSim::Create();
    auto oneDoor = portavia::sim::QlacSim::Create();
    twoDoors->With([](auto& s, auto&) { return s.opmode = 2; });
    Add(1, kFamilyQLACon, kLinkTcp, twoDoors->Port());
    Add(2, kFamilyQLACon, kLinkTcp, oneDoor->Port());
    Add(3, kFamilyQLACon, kLinkTcp, 1); // unreachable
    TerminalSimulator sim(SimConfigWithSdkKeys());
    Connected(sim, sim.listenTcp(), 8); // not a controller: left alone

    probing.AnswerMessage(IDOK);
    EXPECT_EQ(SetAllDoors(1), 1);
    const auto relays = [](portavia::sim::QlacSim& c) {
        std::vector<std::pair<uint32_t, int>> sent;
        for (const auto& r : c.Requests()) {
            if (r.command == 7) {
                sent.emplace_back(r.data, r.flag);
            }
        }
        return sent;
    };
    const auto opened = relays(*twoDoors);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].first, 1u);
    EXPECT_EQ(opened[1].first, 2u);
    EXPECT_EQ(twoDoors->With([](auto& s, auto&) { return s.relays; }), (std::map<int, int>{{1, 1}, {2, 1}}));
    ASSERT_EQ(relays(*oneDoor).size(), 1u);
    EXPECT_EQ(oneDoor->With([](auto& s, auto&) { return s.relays; }), (std::map<int, int>{{1, 1}}));
    ASSERT_EQ(probing.asked.size(), 1u);
    EXPECT_EQ(probing.asked[0].text,
              QStringLiteral("컨트롤러[ID:3]의 문을 제어할 수 없습니다. 네트워크 연결을 확인해 주십시오."));

    probing.AnswerMessage(IDOK);
    EXPECT_EQ(SetAllDoors(0), 1);
    EXPECT_EQ(twoDoors->With([](auto& s, auto&) { return s.relays; }), (std::map<int, int>{{1, 0}, {2, 0}}));
    EXPECT_TRUE(probing.Exhausted());
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>(2, true));
}

TEST_F(DeviceOpsTest, MenuStates) {
    CDeviceRecord record;
    for (const int state : {19, 20, 10}) {
        record.nStatus = state;
        EXPECT_EQ(CanAuthoriseOnServer(&record), state == 20);
        EXPECT_EQ(CanDeauthoriseOnServer(&record), state == 19);
    }
    EXPECT_FALSE(CanAuthoriseOnServer(nullptr));
    EXPECT_FALSE(CanRestartDevice()); // nothing connected
    auto controller = portavia::sim::QlacSim::Create();
    ASSERT_EQ(ConnectInSession(Add(1, kFamilyQLACon, kLinkTcp, controller->Port())), kConnectOk);
    EXPECT_FALSE(CanRestartDevice());
    // The network dialog comes with the reader configuration work.
    EXPECT_FALSE(CanEditReaderNetwork());
    EXPECT_EQ(EditReaderNetwork(), 0);
    DeviceOpsHooks().editReaderNetwork = [](int, uint32_t id, uint32_t) { return static_cast<int>(id); };
    EXPECT_TRUE(CanEditReaderNetwork());
    EXPECT_EQ(EditReaderNetwork(), 1);
}

// The server program in front of simulated terminals, with the client credentials it accepts.
class DeviceOpsServerTest : public DeviceOpsTest {
  protected:
    void SetUp() override {
        DeviceOpsTest::SetUp();
        portavia::test::UseTestClientCredentials(m_folder);
        const auto& pki = portavia::test::Pki();
        m_server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            SimConfigWithSdkKeys().keys);
        m_terminals.addTerminal(7);
        m_server->addTerminal({.id = 7});
        m_server->relayTo(&m_terminals);
        m_port = m_server->listen();
        ASSERT_EQ(TQ_OpenServer("127.0.0.1", m_port, &theApp.m_hServer), 0);
        Add(7, kFamilyTalonis, kLinkServer);
    }
    void TearDown() override {
        theApp.ServerIP = 0;
        theApp.ServerPort = 0;
        TQ_InitSDK();
        m_server.reset();
        SetServerTlsConfigPath("");
        ResetServerTlsContext();
        DeviceOpsTest::TearDown();
    }
    uint32_t ServerState(uint32_t id) {
        return m_server->with([id](portavia::sim::ServerState& s) { return s.terminals[id].state; });
    }

    void SetTerminalState(uint32_t id, uint32_t state) {
        m_server->with([id, state](portavia::sim::ServerState& s) { return s.terminals[id].state = state; });
    }

    portavia::test::TempFolder m_folder;
    TerminalSimulator m_terminals{SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::ServerSimulator> m_server;
    uint16_t m_port = 0;
};

TEST_F(DeviceOpsServerTest, DevicesThroughTheServerShareItsLinkAfterARefusalToo) {
    CDeviceRecord* record = g_DeviceMap.Lookup(7);
    ASSERT_EQ(record->hSdk, -1);
    EXPECT_EQ(ConnectInSession(record), kConnectOk);
    EXPECT_EQ(record->hSdk, theApp.m_hServer);

    // Refused by the server: the record lets go of the link, the link stays, and the terminal
    // connects again once the server accepts it.
    const int link = theApp.m_hServer;
    SetTerminalState(7, 0);
    EXPECT_EQ(ConnectInSession(record), TQ_ERR_SERVER_UNAUTHORISED);
    EXPECT_EQ(record->hSdk, -1);
    EXPECT_EQ(theApp.m_hServer, link);
    SetTerminalState(7, 1);
    EXPECT_EQ(ConnectInSession(record), kConnectOk);
    EXPECT_EQ(record->hSdk, link);

    // A closed link leaves no record holding its number; the next connect opens it from the
    // server address of the settings, and without an address nothing is opened.
    InSession([] { theApp.CloseServerConnection(); });
    EXPECT_EQ(theApp.m_hServer, -1);
    EXPECT_EQ(record->hSdk, -1);
    EXPECT_EQ(ConnectInSession(record), TQ_ERR_TCP_SOCKET);
    EXPECT_EQ(theApp.m_hServer, -1);
    theApp.ServerIP = int(0x7F000001);
    theApp.ServerPort = m_port;
    EXPECT_EQ(ConnectInSession(record), kConnectOk);
    EXPECT_NE(theApp.m_hServer, -1);
    EXPECT_EQ(record->hSdk, theApp.m_hServer);
}

TEST_F(DeviceOpsServerTest, DeauthorisationAsksUntilTheServerRefusesAtMostEightTimes) {
    int reactions = 0;
    DeviceOpsHooks().reactToSelection = [&] { ++reactions; };
    // The server withdraws the terminal at once: the first connect already meets the refusal.
    EXPECT_EQ(DeauthoriseOnServer(7), 1);
    EXPECT_EQ(ServerState(7), 0u);
    EXPECT_EQ(m_pauses, std::vector<int>{2000});
    EXPECT_EQ(reactions, 1);

    // A server that keeps accepting the terminal: eight connects a second apart, then it gives up.
    m_pauses.clear();
    SetSleeper([this](int ms) {
        m_pauses.push_back(ms);
        m_server->with([](portavia::sim::ServerState& s) { return s.terminals[7].state = 1; });
    });
    m_terminals.clearFrames();
    EXPECT_EQ(DeauthoriseOnServer(7), 1);
    EXPECT_EQ(m_pauses, (std::vector<int>{2000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}));
    EXPECT_EQ(CountCommand(m_terminals, 4, 7), 8);
    EXPECT_EQ(reactions, 2);

    // Refused by the server for an unknown terminal.
    m_sink.shown.clear();
    EXPECT_EQ(DeauthoriseOnServer(99), 0);
    EXPECT_EQ(m_sink.shown.back().first, QStringLiteral("장치를 인증 해제하지 못했습니다"));
}

TEST_F(DeviceOpsServerTest, AuthorisationReloadsTheRegistryAndWalksTheDevices) {
    m_server->with([](portavia::sim::ServerState& s) { return s.terminals[7].state = 0; });
    std::vector<std::string> calls;
    DeviceOpsHooks().waitCursor = [&](bool on) { calls.push_back(on ? "wait" : "arrow"); };
    EXPECT_EQ(AuthoriseOnServer(7), 1);
    EXPECT_EQ(ServerState(7), 1u);
    EXPECT_EQ(calls, (std::vector<std::string>{"wait", "arrow"}));
    EXPECT_EQ(m_pauses, std::vector<int>{2000});
    EXPECT_EQ(m_sink.shown.back().first, QStringLiteral("설정을 적용하기 위해 Talonis을 재시작 합니다"));
    EXPECT_EQ(g_DeviceMap.GetCount(), 0); // reloaded from the empty registry

    EXPECT_EQ(AuthoriseOnServer(99), 0);
    EXPECT_EQ(m_sink.shown.back().first, QStringLiteral("장치를 인증하지 못했습니다"));
}

} // namespace
