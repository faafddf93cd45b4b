// Device steps that stand alone. A loop's device calls run in steps of their own, with the device
// lock let go between them; another thread forced into that gap (the monitoring worker polling a
// terminal on the same serial line, a worker holding a background session with another device
// current) must not make a step talk to another device, nor make the loop decide from the device that
// thread made current. Terminals 61 and 62 share one simulated RS-485 line; terminal 12 is on TCP and
// module reader 40 on the module simulator's TCP listener.
#include "LogTestSupport.h"

#include "access/RuleSend.h"
#include "core/app/DeviceSession.h"
#include "core/db/DbDate.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/MonitorEngine.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalUserStore.h"
#include "server/ServerSimulator.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "transport/Transports.h"
#include "users/UserData.h"
#include "users/UserSendEngine.h"
#include "tests/common/SessionHelpers.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

using namespace logtest;
using portavia::sim::LogStore;
using portavia::sim::makeLogRecord;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using portavia::sim::UserStore;

namespace {

constexpr uint32_t kUser = 777;
constexpr int kStrDeleteDone = 2563;
constexpr int kStrSendDone = 2156;
constexpr uint16_t kSimWriteExTable = 90;
constexpr uint16_t kSimClearCache = 16;

// Commands of one kind a simulated terminal received.
int CountFramesOf(const TerminalSimulator& sim, uint32_t id, uint16_t command) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == id && frame.header.command == command ? 1 : 0;
    }
    return n;
}

// The status pop-ups, with a hook on the first progress text: the loops show one between two steps.
struct GapSink : PopupRecorder {
    std::function<void()> atFirstProgress;
    void ShowProgress(const QString& text, int percent) override {
        PopupRecorder::ShowProgress(text, percent);
        if (atFirstProgress) {
            const std::function<void()> gap = std::move(atFirstProgress);
            atFirstProgress = nullptr;
            gap();
        }
    }
};

// The scripted answers, with a hook on the next box: the loops ask between two steps.
struct GapPrompter : CScriptedPrompter {
    std::function<void()> atMessage;
    int Message(const QString& text, const QString& caption, unsigned style) override {
        if (atMessage) {
            const std::function<void()> gap = std::move(atMessage);
            atMessage = nullptr;
            gap();
        }
        return CScriptedPrompter::Message(text, caption, style);
    }
};

class StepIsolationFixture : public LogFixture {
  public:
    using LogFixture::AddDevice;
    using LogFixture::host;
    using LogFixture::logic;
    using LogFixture::prompter;

  protected:
    void SetUp() override {
        LogFixture::SetUp();
        SetSleeper(nullptr); // the module link and the line wait in real time
        SetMainFrameSink(&sink);
        gapPrompter.onUnexpected = prompter.onUnexpected;
        SetPrompter(&gapPrompter);
        theApp.m_bPolling = 1;
        SetSerialPortPath("COM7", sim.openPty());
        for (uint32_t id : {61u, 62u}) {
            sim.addTerminal(id, 8);
            CDeviceRecord* record = AddDevice(id, kFamilyTalonis, kLinkSerial);
            record->strComPort = QStringLiteral("COM7");
            record->nComPortNo = PortNameToIndex(record->strComPort);
        }
        sim.addTerminal(12);
        AddDevice(12, kFamilyTalonis, kLinkTcp, sim.listenTcp());
        reader = portavia::sim::ModuleSim::CreateTcp(false);
        ASSERT_TRUE(reader);
        reader->AddModule(40);
        readerRules = std::make_unique<portavia::sim::ModuleRulesSim>(*reader);
        readerUsers = std::make_unique<portavia::sim::ModuleUsersSim>(*reader, readerRules.get());
        AddDevice(40, kFamilyModuleReader, kLinkTcp, uint16_t(reader->Port()));
        auto* user = new CUserData;
        user->nUserID = kUser;
        user->bChecked = 1;
        g_UserList.AddTail(user);
    }
    void TearDown() override {
        if (holder.joinable()) {
            holder.join();
        }
        theApp.m_bPolling = 0;
        EXPECT_TRUE(gapPrompter.Exhausted()) << "answers left unused";
        SetPrompter(&prompter);
        RuleSendHooks().showTransferResult = nullptr;
        g_UserList.RemoveAll();
        {
            std::lock_guard lock(theApp.MonitorEventListLock);
            g_MonitorEventList.RemoveAll();
        }
        LogFixture::TearDown();
        ClearSerialPortPaths();
    }

  public:
    // A terminal's log entry; its user tells whose it is.
    void Log(uint32_t id, uint32_t user, int minute) {
        sim.with(id, [&](SimTerminal& t) {
            t.state<LogStore>().record(
                makeLogRecord(55, uint32_t(DeviceTimeOfFields(24, 3, 15, 9, minute, 0)), user));
            return 0;
        });
    }
    bool TerminalHolds(uint32_t id, uint32_t user) {
        return sim.with(id, [&](SimTerminal& t) { return t.state<UserStore>().users.count(user) == 1; });
    }
    void GiveTerminal(uint32_t id, uint32_t user) {
        sim.with(id, [&](SimTerminal& t) {
            portavia::sim::StoredUser stored;
            for (int i = 0; i < 4; ++i) {
                stored.header[size_t(i)] = uint8_t(user >> (8 * i));
            }
            t.state<UserStore>().users[user] = stored;
            return 0;
        });
    }
    bool ReaderHolds(uint32_t user) {
        return readerUsers->With(
            [&](portavia::sim::ModuleUsersSim& u) { return u.State(40).users.count(user) == 1; });
    }

    // The gaps a second thread is forced into.
    // The monitoring worker's pass over the devices it polls, run to its end.
    static void PollPass() {
        std::thread([] { MonitorEngine().PollDeviceLogCaches(); }).join();
    }
    // A worker (as a walk's) that connects the device in a background session and holds it a while;
    // returns once the device is current on that worker.
    void HoldWithCurrent(uint32_t id) {
        std::mutex lock;
        std::condition_variable changed;
        bool current = false;
        holder = std::thread([&, id] {
            CDeviceSession session(CDeviceSession::Background);
            {
                CQuietConnect quiet;
                EXPECT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(id))), kConnectOk) << id;
            }
            {
                // Told under the lock: the waiting thread's condition and lock end once it has seen it.
                std::lock_guard guard(lock);
                current = true;
                changed.notify_one();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        });
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return current; });
    }

    std::vector<std::string> StoredOf(uint32_t id) {
        std::vector<std::string> out;
        for (const std::string& row : StoredRows()) {
            if (row.rfind(std::to_string(id) + "/", 0) == 0) {
                out.push_back(row.substr(0, row.find('/', row.find('/', row.find('/') + 1) + 1)));
            }
        }
        return out;
    }

    TerminalSimulator sim{SimKeys()};
    std::unique_ptr<portavia::sim::ModuleSim> reader;
    std::unique_ptr<portavia::sim::ModuleRulesSim> readerRules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> readerUsers;
    GapSink sink;
    GapPrompter gapPrompter;
    std::thread holder;
    CUserSendEngine engine;
};

struct IsolationCase {
    const char* name;
    std::function<void(StepIsolationFixture&)> run;
};

// The case's name in the test's listing.
void PrintTo(const IsolationCase& c, std::ostream* os) {
    *os << c.name;
}

class DeviceStepIsolation : public StepIsolationFixture,
                            public ::testing::WithParamInterface<IsolationCase> {};

TEST_P(DeviceStepIsolation, TheStepsReachTheLoopsOwnDevice) {
    GetParam().run(*this);
}

const IsolationCase kIsolationCases[] = {
    // A new-logs download of terminal 61 while the monitoring worker polls terminal 62 on the same
    // line between the download's count and its read: 61's logs are stored, none of 62's.
    {"DownloadBesideAPollOnTheSameLine",
     [](StepIsolationFixture& f) {
         for (int i = 0; i < 3; ++i) {
             f.Log(61, 1000 + uint32_t(i), i);
             f.Log(62, 2000 + uint32_t(i), i);
         }
         g_DeviceMap.Lookup(62)->nStatus = 7; // connected: polled
         f.sink.atFirstProgress = [] { StepIsolationFixture::PollPass(); };
         f.host.choose = {61};
         EXPECT_EQ(f.logic->DownloadNewLogs(), 1);
         EXPECT_EQ(f.StoredOf(61), (std::vector<std::string>{"61/55/1000", "61/55/1001", "61/55/1002"}));
     }},
    // A user sent to terminal 61 while the monitoring worker polls terminal 62 on the same line
    // before the enrolment: the user lands on 61.
    {"UserSendBesideAPollOnTheSameLine",
     [](StepIsolationFixture& f) {
         g_DeviceMap.Lookup(62)->nStatus = 7;
         g_DeviceMap.Lookup(61)->bSelected = 1;
         f.engine.loadTemplates = [](CUserData*) { return 1; };
         QString result;
         f.engine.showTransferResult = [&](const QString& text) { result = text; };
         f.sink.atFirstProgress = [] { StepIsolationFixture::PollPass(); };
         f.engine.SendUsersToDevices();
         EXPECT_TRUE(f.TerminalHolds(61, kUser));
         EXPECT_FALSE(f.TerminalHolds(62, kUser));
         ASSERT_EQ(f.engine.m_results.size(), 1u);
         EXPECT_EQ(f.engine.m_results[0].stringId, kStrSendDone);
     }},
    // The extended rules sent to terminal 61; its first table is refused, and while the box asks,
    // the monitoring worker polls terminal 62 on the same line: the retried tables go to 61.
    {"RuleSendRetryAfterAPollOnTheSameLine",
     [](StepIsolationFixture& f) {
         for (uint32_t id : {12u, 40u, 62u}) {
             g_DeviceMap.Lookup(int(id))->nDeviceType = 2; // not a device for the extended tables
         }
         g_DeviceMap.Lookup(62)->nStatus = 7;
         QString result;
         RuleSendHooks().showTransferResult = [&](const QString& text) { result = text; };
         portavia::sim::Faults refuse;
         refuse.replyCodeFor[kSimWriteExTable] = 100;
         f.sim.setFaults(refuse);
         f.gapPrompter.atMessage = [&f] {
             f.sim.setFaults({});
             f.sim.clearFrames();
             StepIsolationFixture::PollPass();
         };
         f.gapPrompter.AnswerMessage(IDRETRY);
         CAccessRuleSendEx send;
         EXPECT_EQ(send.SendToDevices(), 1);
         EXPECT_GT(CountFramesOf(f.sim, 61, kSimWriteExTable), 0);
         EXPECT_EQ(CountFramesOf(f.sim, 62, kSimWriteExTable), 0);
     }},
    // A deletion from terminal 12 while a walk's worker holds module reader 40 current: the
    // deletion is a terminal's, on terminal 12; the reader keeps its user.
    {"DeletionWhileAWorkerHoldsAReaderCurrent",
     [](StepIsolationFixture& f) {
         f.GiveTerminal(12, kUser);
         f.readerUsers->With([](portavia::sim::ModuleUsersSim& u) {
             u.State(40).users[kUser].push_back({0, std::vector<uint8_t>(384, 9)});
             return 0;
         });
         f.engine.runDeleteDeviceSelect = [] {
             g_DeviceMap.Lookup(12)->bSelected = 1;
             return true;
         };
         f.sink.atFirstProgress = [&f] { f.HoldWithCurrent(40); };
         f.engine.DeleteCheckedUsersFromDevices();
         EXPECT_FALSE(f.TerminalHolds(12, kUser));
         EXPECT_TRUE(f.ReaderHolds(kUser));
         ASSERT_EQ(f.engine.m_results.size(), 1u);
         EXPECT_EQ(f.engine.m_results[0].stringId, kStrDeleteDone);
     }},
    // A download started while a worker holds terminal 62 current: the device current before the
    // download (61) is the one connected again after it.
    {"DownloadPutsBackTheWindowsDevice",
     [](StepIsolationFixture& f) {
         ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(61)), kConnectOk);
         f.HoldWithCurrent(62);
         f.host.choose = {12};
         EXPECT_EQ(f.logic->DownloadNewLogs(), 1);
         EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 61u);
     }},
    // A command on one device (terminal 61) asks between two of its calls, with its session let go;
    // meanwhile the monitoring worker polls terminal 62 on the same line. The call after the box
    // (the retry) goes to 61.
    {"CallAfterAQuestionOfAOneDeviceCommandBesideAPoll",
     [](StepIsolationFixture& f) {
         g_DeviceMap.Lookup(62)->nStatus = 7;
         CDeviceSession session;
         ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(61)), kConnectOk);
         f.gapPrompter.atMessage = [] { StepIsolationFixture::PollPass(); };
         f.gapPrompter.AnswerMessage(IDRETRY);
         EXPECT_EQ(MessageBoxWithSessionsLetGo(QStringLiteral("retry?"), MB_ABORTRETRYIGNORE), IDRETRY);
         f.sim.clearFrames();
         EXPECT_EQ(TQ_ClearLogCache(theApp.m_hSdk), 0);
         EXPECT_EQ(CountFramesOf(f.sim, 61, kSimClearCache), 1);
         EXPECT_EQ(CountFramesOf(f.sim, 62, kSimClearCache), 0);
     }},
    // Terminals 71 and 72 behind the server program share the server link: a new-logs download of
    // 71 while the monitoring worker polls 72 through that link between the download's count and its
    // read: 71's logs are stored, none of 72's.
    {"DownloadBesideAPollOnTheServerLink",
     [](StepIsolationFixture& f) {
         portavia::test::TempFolder credentials;
         struct LinkTlsReset {
             ~LinkTlsReset() {
                 TQ_InitSDK();
                 theApp.m_hServer = -1;
                 SetServerTlsConfigPath("");
                 ResetServerTlsContext();
             }
         } tlsReset;
         portavia::test::UseTestClientCredentials(credentials);
         const auto& pki = portavia::test::Pki();
         TerminalSimulator terminals(SimKeys());
         portavia::sim::ServerSimulator server({pki.server.certificatePem, pki.server.keyPem, pki.caPem},
                                               SimKeys().keys);
         for (uint32_t id : {71u, 72u}) {
             terminals.addTerminal(id, 8);
             server.addTerminal({.id = id, .deviceType = 8});
         }
         server.relayTo(&terminals);
         for (int i = 0; i < 3; ++i) {
             for (uint32_t id : {71u, 72u}) {
                 terminals.with(id, [&](SimTerminal& t) {
                     t.state<LogStore>().record(makeLogRecord(
                         55, uint32_t(DeviceTimeOfFields(24, 3, 15, 9, i, 0)), id * 100 + uint32_t(i)));
                     return 0;
                 });
             }
         }
         theApp.ServerIP = int(0x7F000001);
         theApp.ServerPort = server.listen();
         f.AddDevice(71, kFamilyTalonis, kLinkServer);
         CDeviceRecord* polled = f.AddDevice(72, kFamilyTalonis, kLinkServer);
         {
             CDeviceSession session; // 72 connected earlier: it holds the server link
             ASSERT_EQ(ConnectInSession(polled), kConnectOk);
         }
         polled->nStatus = 7; // connected: polled
         f.sink.atFirstProgress = [] { StepIsolationFixture::PollPass(); };
         f.host.choose = {71};
         EXPECT_EQ(f.logic->DownloadNewLogs(), 1);
         EXPECT_EQ(f.StoredOf(71), (std::vector<std::string>{"71/55/7100", "71/55/7101", "71/55/7102"}));
         EXPECT_TRUE(f.StoredOf(72).empty());
         TQ_InitSDK(); // the link closes before the server goes
         theApp.m_hServer = -1;
         theApp.ServerIP = 0;
         theApp.ServerPort = 0;
     }},
};

INSTANTIATE_TEST_SUITE_P(Gaps, DeviceStepIsolation, ::testing::ValuesIn(kIsolationCases),
                         [](const ::testing::TestParamInfo<IsolationCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
