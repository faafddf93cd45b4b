// The transfer engine and the deletion from devices on one registry: terminals, a Quillet Plus
// reader and a module reader reached directly, terminals and a Quillet Plus reader through the
// simulated server program.
#include "tests/common/ConfigStoreTestAccess.h"
#include "tests/frame/RegistryTestSupport.h"

#include "frame/DeviceRegistry.h"
#include "core/ErrorStrings.h"
#include "core/StringTable.h"
#include "platform/Prompter.h"
#include "core/app/DeviceSession.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "users/UserData.h"
#include "users/UserSendEngine.h"
#include "tests/common/SessionHelpers.h"

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

namespace {

using portavia::sim::ServerSimulator;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;
using registrytest::RegistryFixture;

constexpr uint16_t kEngineSimEnrolEx = 36;
constexpr uint16_t kEngineSimDelete = 33;
constexpr uint16_t kEngineSimEnable = 7;
constexpr uint16_t kEngineSimDisable = 6;
constexpr uint16_t kServerEnrol = 524;
constexpr uint16_t kServerEnrolMultiple = 530;

// PC users 1..n, one template each, checked.
void AddEngineUsers(uint32_t n) {
    for (uint32_t id = 1; id <= n; ++id) {
        auto* u = new CUserData;
        u->nUserID = id;
        u->strUserName = QStringLiteral("user %1").arg(id);
        u->nTemplateNum = 1;
        u->nChecksum[0] = uint16_t(id);
        u->bChecked = 1;
        u->nAuthLimit = 0;
        g_UserList.AddTail(u);
    }
}

class SendEngineTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSleeper(nullptr); // the module link and the relay passes wait in real time
        g_UserList.RemoveAll();
        m_engine.loadTemplates = [](CUserData* user) {
            for (int s = 0; s < user->nTemplateNum; ++s) {
                user->AllocTemplate(s)[0] = uint8_t(user->nUserID);
            }
            return 1;
        };
        m_engine.sendPrivateInfo = [](CUserData*) { return 0; };
        m_engine.showTransferResult = [this](const QString& text) { m_shown.push_back(text); };
        m_engine.runDeleteDeviceSelect = [] { return true; };
    }
    void TearDown() override {
        MQ_CloseSocket();
        TQ_InitSDK();
        m_servers.clear();
        if (m_server) {
            m_server.reset();
            theApp.ServerIP = 0;
            theApp.ServerPort = 0;
            SetServerTlsConfigPath("");
            ResetServerTlsContext();
        }
        g_UserList.RemoveAll();
        RegistryFixture::TearDown();
    }

    CDeviceRecord* Register(uint32_t id, int family, int link, int type, int firmware, uint16_t port = 0) {
        CDeviceRecord record;
        record.nKeyID = int(id);
        record.nDeviceID = id;
        record.strName = QStringLiteral("d%1").arg(id);
        record.nProtocol = family;
        record.nCommType = link;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.nDeviceType = type;
        record.nFirmwareVersion = firmware;
        record.bSelected = 1;
        record.bNew = 0;
        RegisterDeviceRecord(&record);
        return g_DeviceMap.Lookup(int(id));
    }
    // A terminal (or Quillet Plus reader) on a simulator of its own, reached over TCP.
    TerminalSimulator& DirectTerminal(uint32_t id, int type, const char* firmware) {
        auto sim = std::make_unique<TerminalSimulator>(registrytest::SimConfigWithSdkKeys());
        sim->addTerminal(id, uint32_t(type));
        const uint16_t port = sim->listenTcp();
        const int family = type == 16 ? kFamilyQL2Reader : kFamilyTalonis;
        CDeviceRecord* record = Register(id, family, kLinkTcp, type, ParseFirmwareVersion(firmware), port);
        if (family == kFamilyTalonis) {
            CTalonisConfig* config = g_TalonisConfigCache.FindById(int(id));
            config->sysInfo.fill(0);
            std::memcpy(config->sysInfo.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
            ConfigStoreTestAccess::SetLoaded(config->bSysInfoLoaded, 1);
        }
        (void)record;
        m_terminals[id] = std::move(sim);
        return *m_terminals[id];
    }
    // A module reader with firmware "01.70" (access groups and blacklist options).
    void DirectReader(uint32_t id) {
        m_reader = portavia::sim::ModuleSim::CreateTcp(false);
        m_reader->AddModule(uint16_t(id));
        m_readerRules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_reader);
        m_readerUsers = std::make_unique<portavia::sim::ModuleUsersSim>(*m_reader, m_readerRules.get());
        Register(id, kFamilyModuleReader, kLinkTcp, 2, 0, uint16_t(m_reader->Port()));
        auto config = std::make_unique<CMQReaderConfig>();
        config->nDeviceID = int(id);
        ConfigStoreTestAccess::SetLoaded(config->bModuleInfoLoaded, 1);
        config->nModuleVersion = 7;
        config->nModuleType = 2;
        config->nFirmwareVersion = int('0') << 24 | int('1') << 16 | int('7') << 8 | int('0');
        g_MQReaderConfigCache.SetAt(int(id), std::move(config));
    }
    // The server program with the relay terminals behind it.
    void Server(const std::vector<std::pair<uint32_t, int>>& terminals) {
        portavia::test::UseTestClientCredentials(m_folder);
        const auto& pki = portavia::test::Pki();
        m_server = std::make_unique<ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            registrytest::SimConfigWithSdkKeys().keys);
        for (const auto& [id, type] : terminals) {
            m_relayTerminals.addTerminal(id, uint32_t(type));
            m_server->addTerminal({.id = id, .deviceType = uint32_t(type)});
            Register(id, type == 16 ? kFamilyQL2Reader : kFamilyTalonis, kLinkServer, type, 1400);
        }
        m_server->relayTo(&m_relayTerminals);
        theApp.ServerIP = int(0x7F000001);
        theApp.ServerPort = m_server->listen();
    }
    std::set<uint32_t> TerminalUsers(TerminalSimulator& sim, uint32_t id) {
        return sim.with(id, [](SimTerminal& t) {
            std::set<uint32_t> ids;
            if (t.deviceType() == 16) {
                for (const auto& [k, v] : t.state<portavia::sim::QLPlusUserStore>().users) {
                    ids.insert(k);
                }
            } else {
                for (const auto& [k, v] : t.state<portavia::sim::UserStore>().users) {
                    ids.insert(k);
                }
            }
            return ids;
        });
    }
    static void Seed(TerminalSimulator& sim, uint32_t id, std::initializer_list<uint32_t> users) {
        sim.with(id, [&](SimTerminal& t) {
            for (uint32_t u : users) {
                if (t.deviceType() == 16) {
                    auto& h = t.state<portavia::sim::QLPlusUserStore>().users[u].header;
                    std::memcpy(h.data() + 4, &u, 4);
                } else {
                    auto& h = t.state<portavia::sim::UserStore>().users[u].header;
                    std::memcpy(h.data(), &u, 4);
                }
            }
            return 0;
        });
    }
    std::set<uint32_t> ReaderUsers() {
        return m_readerUsers->With([](portavia::sim::ModuleUsersSim& s) {
            std::set<uint32_t> ids;
            for (const auto& [k, v] : s.State(30).users) {
                ids.insert(k);
            }
            return ids;
        });
    }
    std::vector<uint32_t> ReaderBlacklist() {
        return m_readerRules->With([](portavia::sim::ModuleRulesSim& r) { return r.State(30).blacklist; });
    }
    std::vector<std::pair<uint32_t, int>> Lines() const {
        std::vector<std::pair<uint32_t, int>> lines;
        for (const TransferResult& r : m_engine.m_results) {
            lines.emplace_back(r.deviceId, r.stringId);
        }
        return lines;
    }
    static int Frames(TerminalSimulator& sim, uint16_t command, uint32_t word1) {
        int n = 0;
        for (const auto& f : sim.frames()) {
            n += f.header.command == command && f.data.empty() && f.header.word1 == word1 ? 1 : 0;
        }
        return n;
    }
    // Users the server was asked to send, by terminal.
    std::map<uint32_t, std::set<uint32_t>> Enrolled() {
        return m_server->with([](portavia::sim::ServerState& s) {
            std::map<uint32_t, std::set<uint32_t>> out;
            for (const auto& e : s.enrolments) {
                out[e.terminalId].insert(e.userIds.begin(), e.userIds.end());
            }
            return out;
        });
    }

    CUserSendEngine m_engine;
    std::vector<QString> m_shown;
    std::map<uint32_t, std::unique_ptr<TerminalSimulator>> m_terminals;
    std::unique_ptr<portavia::sim::ModuleSim> m_reader;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_readerRules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> m_readerUsers;
    portavia::test::TempFolder m_folder;
    TerminalSimulator m_relayTerminals{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<ServerSimulator> m_server;
    std::vector<std::unique_ptr<ServerSimulator>> m_servers;
};

TEST_F(SendEngineTest, SynchroniseBringsEveryFamilyToThePcListRelayLinesFirst) {
    AddEngineUsers(10);
    // Relay devices come first in the registry's order of lines whatever their IDs.
    Server({{31, 7}, {32, 7}, {33, 16}});
    TerminalSimulator& t11 = DirectTerminal(11, 7, "1.1");
    TerminalSimulator& t13 = DirectTerminal(13, 7, "1.3");
    TerminalSimulator& t14 = DirectTerminal(14, 7, "1.4");
    TerminalSimulator& q16 = DirectTerminal(16, 16, "1.0");
    DirectReader(30);
    for (auto* sim : {&t11, &t13, &t14}) {
        Seed(*sim, sim->terminalIds()[0], {3, 99});
    }
    Seed(q16, 16, {99});
    Seed(m_relayTerminals, 31, {99});
    m_readerRules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(30).blacklist = {5, 500};
        return 0;
    });
    g_UserList.FindUserByID(4)->bActive = 0;

    m_engine.m_bSyncAll = true;
    m_engine.m_bSendChecked = false;
    m_engine.SendUsersToDevices();

    const std::set<uint32_t> all{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(TerminalUsers(t11, 11), all);
    EXPECT_EQ(TerminalUsers(t13, 13), all);
    EXPECT_EQ(TerminalUsers(t14, 14), all);
    EXPECT_EQ(TerminalUsers(q16, 16), all);
    EXPECT_EQ(ReaderUsers(), all);
    // The 1.4 terminal took a batch of 8 and one of 2.
    EXPECT_EQ(Frames(t14, kEngineSimEnrolEx, 8), 1);
    EXPECT_EQ(Frames(t14, kEngineSimEnrolEx, 2), 1);
    // The reader's blacklist is back but for the users sent: the inactive user 4 is barred anew.
    EXPECT_EQ(ReaderBlacklist(), (std::vector<uint32_t>{4, 500}));
    // Relay terminals lost the user the PC lacks and got every user; the relay reader the checked ones.
    EXPECT_EQ(TerminalUsers(m_relayTerminals, 31), std::set<uint32_t>{});
    const auto enrolled = Enrolled();
    EXPECT_EQ(enrolled.at(31), all);
    EXPECT_EQ(enrolled.at(32), all);
    EXPECT_EQ(enrolled.at(33), all);

    const std::vector<std::pair<uint32_t, int>> lines{{31, 2156}, {32, 2156}, {33, 2156}, {11, 2156},
                                                      {13, 2156}, {14, 2156}, {16, 2156}, {30, 2156}};
    EXPECT_EQ(Lines(), lines);
    ASSERT_EQ(m_shown.size(), 1u);
    EXPECT_TRUE(m_shown[0].startsWith(QStringLiteral("장치[ID:31] 전송 결과 : 전송 성공\r\n")));
}

TEST_F(SendEngineTest, PartialFailuresNameTheDeviceAndASecondRunCompletesIt) {
    AddEngineUsers(12);
    Server({{31, 7}});
    TerminalSimulator& t14 = DirectTerminal(14, 7, "1.4");
    TerminalSimulator& t13 = DirectTerminal(13, 7, "1.3");
    DirectReader(30);
    Seed(t14, 14, {100, 101});
    // Room for the first batch only: the second fails with the full user database.
    t14.with(14, [](SimTerminal& t) {
        t.state<portavia::sim::UserStore>().userCapacity = 10;
        return 0;
    });
    // The reader stops taking users; the administrator aborts.
    m_readerUsers->With([](portavia::sim::ModuleUsersSim& s) {
        s.State(30).oldFirmware = true;
        return 0;
    });
    m_readerRules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(30).blacklist = {700, 701};
        return 0;
    });
    m_prompter.AnswerMessage(IDABORT);
    // The server refuses the relay terminal.
    portavia::sim::ServerFaults faults;
    faults.replyCodeForTerminal[31] = 201;
    m_server->setFaults(faults);

    m_engine.m_bSyncAll = false;
    m_engine.m_bSendChecked = true;
    m_engine.SendUsersToDevices();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].first, 31u);
    EXPECT_NE(lines[0].second, 2156);
    EXPECT_EQ(lines[1], (std::pair<uint32_t, int>{13, 2156}));
    EXPECT_EQ(lines[2], (std::pair<uint32_t, int>{14, GetTQErrorStringId(-310, true)}));
    EXPECT_EQ(m_engine.m_results[2].userId, 9u); // the first user of the failed batch
    EXPECT_EQ(lines[3], (std::pair<uint32_t, int>{30, 2155}));
    EXPECT_EQ(m_engine.m_results[3].userId, 1u);
    EXPECT_EQ(TerminalUsers(t14, 14), (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 100, 101}));
    EXPECT_EQ(TerminalUsers(t13, 13).size(), 12u);
    EXPECT_EQ(ReaderBlacklist(), (std::vector<uint32_t>{700, 701}));
    EXPECT_EQ(g_UserList.GetCount(), 12u);
    EXPECT_NE(m_shown.back().indexOf(QStringLiteral("장치[ID:30] 사용자[ID:1] 전송 결과 : ")), -1);
    // The reader's question names the user and the device.
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(
        QStringLiteral("사용자[ID:1]의 데이터 등록에 실패하였습니다\r\n")));
    EXPECT_TRUE(m_prompter.Messages()[0].endsWith(QStringLiteral("\r\n장치[ID:30] d30")));

    // Second run with the faults gone: every device ends with the full set.
    t14.with(14, [](SimTerminal& t) {
        t.state<portavia::sim::UserStore>().userCapacity = 100;
        return 0;
    });
    m_readerUsers->With([](portavia::sim::ModuleUsersSim& s) {
        s.State(30).oldFirmware = false;
        return 0;
    });
    m_server->setFaults({});
    m_engine.SendUsersToDevices();
    EXPECT_EQ(Lines(),
              (std::vector<std::pair<uint32_t, int>>{{31, 2156}, {13, 2156}, {14, 2156}, {30, 2156}}));
    EXPECT_EQ(TerminalUsers(t14, 14).size(), 14u);
    EXPECT_EQ(ReaderUsers().size(), 12u);
    EXPECT_EQ(Enrolled().at(31).size(), 12u);
}

// Eleven terminals behind the server program whose every reply comes late: their relay workers all
// start at once, so each terminal is disabled before any is enabled again (its worker's last
// exchange), and the lines keep the registry's order.
TEST_F(SendEngineTest, ElevenRelayDevicesAreServedAtOnceTheirLinesInOrder) {
    AddEngineUsers(3);
    std::vector<std::pair<uint32_t, int>> relays;
    for (uint32_t id = 41; id <= 51; ++id) {
        relays.emplace_back(id, 7);
    }
    Server(relays);
    portavia::sim::Faults late;
    late.replyDelayMs = 500;
    m_relayTerminals.setFaults(late);
    m_engine.m_bSyncAll = false;
    m_engine.SendUsersToDevices();
    ASSERT_EQ(m_engine.m_results.size(), 11u);
    for (size_t i = 0; i < m_engine.m_results.size(); ++i) {
        EXPECT_EQ(m_engine.m_results[i].deviceId, 41 + i);
        EXPECT_EQ(m_engine.m_results[i].stringId, 2156) << m_engine.m_results[i].deviceId;
    }
    const auto relayed = m_server->relayed();
    int lastDisable = -1;
    int firstEnable = -1;
    for (size_t i = 0; i < relayed.size(); ++i) {
        const auto [terminal, command] = relayed[i];
        if (command == kEngineSimDisable) {
            lastDisable = int(i);
        }
        if (command == kEngineSimEnable && firstEnable < 0) {
            firstEnable = int(i);
        }
    }
    ASSERT_GE(lastDisable, 0);
    ASSERT_GE(firstEnable, 0);
    EXPECT_LT(lastDisable, firstEnable) << "a terminal waited for others to end before it started";
    EXPECT_EQ(Enrolled().size(), 11u);
}

TEST_F(SendEngineTest, DeletionFromDevices) {
    AddEngineUsers(3);
    g_UserList.FindUserByID(3)->bChecked = 0;
    Server({{31, 7}, {33, 16}});
    TerminalSimulator& a = DirectTerminal(11, 7, "1.4");
    TerminalSimulator& b = DirectTerminal(12, 7, "1.4");
    TerminalSimulator& c = DirectTerminal(13, 7, "1.4");
    for (auto [sim, id] : {std::pair{&a, 11u}, std::pair{&b, 12u}, std::pair{&c, 13u}}) {
        Seed(*sim, id, {1, 3}); // user 2 is absent: it counts as deleted without a box
    }
    Seed(m_relayTerminals, 31, {1});
    Seed(m_relayTerminals, 33, {1});
    // The relay terminal refuses every delete; the relay reader deletes.
    m_relayTerminals.setHandler(kEngineSimDelete, [](portavia::sim::CommandContext& ctx) {
        if (ctx.terminal().id() == 31) {
            ctx.reply(100);
            return;
        }
        ctx.terminal().state<portavia::sim::QLPlusUserStore>().users.erase(ctx.request().header.word1);
        ctx.reply(0);
    });
    // The second direct terminal fails and the administrator aborts.
    portavia::sim::Faults refuse;
    refuse.replyCodeFor[kEngineSimDelete] = 100;
    b.setFaults(refuse);
    m_prompter.AnswerMessage(IDABORT);

    m_engine.DeleteCheckedUsersFromDevices();

    EXPECT_EQ(TerminalUsers(a, 11), std::set<uint32_t>{3});
    EXPECT_EQ(TerminalUsers(b, 12), (std::set<uint32_t>{1, 3}));
    EXPECT_EQ(TerminalUsers(c, 13), (std::set<uint32_t>{1, 3})); // untouched after the abort
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], (std::pair<uint32_t, int>{31, 2219}));
    EXPECT_EQ(lines[1], (std::pair<uint32_t, int>{33, 2563}));
    EXPECT_TRUE(TerminalUsers(m_relayTerminals, 33).empty());
    EXPECT_EQ(lines[2], (std::pair<uint32_t, int>{11, 2563}));
    EXPECT_EQ(lines[3].first, 12u);
    EXPECT_NE(lines[3].second, 2563);
    // The device after the Abort has its line too, and the aborted terminal was enabled again.
    EXPECT_EQ(lines[4], (std::pair<uint32_t, int>{13, 46913}));
    ASSERT_FALSE(b.frames().empty());
    EXPECT_EQ(b.frames().back().header.command, kEngineSimEnable);
    // The question named the user and, on a line of its own, the device.
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(
        QStringLiteral("선택된 사용자를 제거할 수 없습니다 (ID : 1)\r\n")));
    EXPECT_TRUE(m_prompter.Messages()[0].contains(QStringLiteral("\r\n장치[ID:12] d12")));
    // The relay Quillet Plus reader was neither disabled nor enabled.
    for (const auto& f : m_relayTerminals.frames()) {
        if (f.header.terminalId == 33) {
            EXPECT_NE(f.header.command, kEngineSimEnable);
            EXPECT_NE(f.header.command, kEngineSimDisable);
        }
    }
    EXPECT_EQ(g_UserList.GetCount(), 3u);
}

} // namespace

namespace {

// A blacklist that cannot be read is left as it is: the reader is served, gets 2155 and no 2156.
// A reader whose firmware parameter its connect could not read (the simulator answers "not found")
// passes no firmware gate: its users go, but no access groups, limits or authentication types, and
// its blacklist is neither cleared nor put back. The control has its firmware read at the connect.
class FirmwareGateTest : public SendEngineTest {
  protected:
    void SendWith(bool firmwareRead) {
        AddEngineUsers(3);
        DirectReader(30);
        // The connect reads the module information itself.
        auto config = std::make_unique<CMQReaderConfig>();
        config->nDeviceID = 30;
        g_MQReaderConfigCache.SetAt(30, std::move(config));
        m_reader->With([&](auto&, auto&) {
            auto& params = m_reader->Find(30)->params;
            if (firmwareRead) {
                params[110] = int('S') << 24 | int('1') << 16 | int('8') << 8 | int('E');
            } else {
                params.erase(110);
            }
            return 0;
        });
        m_readerRules->With([](portavia::sim::ModuleRulesSim& r) {
            r.State(30).blacklist = {1, 600};
            return 0;
        });
        m_engine.m_bSyncAll = false;
        m_engine.SendUsersToDevices();
        EXPECT_EQ(ReaderUsers(), (std::set<uint32_t>{1, 2, 3}));
        EXPECT_EQ(g_MQReaderConfigCache.FindById(30)->bModuleInfoLoaded != 0, firmwareRead);
        // With the gates passed the blacklist is put back but for the users sent.
        EXPECT_EQ(ReaderBlacklist(),
                  firmwareRead ? std::vector<uint32_t>{600} : (std::vector<uint32_t>{1, 600}));
        const size_t groups = m_readerRules->With(
            [](portavia::sim::ModuleRulesSim& r) { return r.State(30).userGroups.size(); });
        EXPECT_EQ(groups > 0, firmwareRead) << "access groups sent to a reader of unknown firmware";
    }
};

TEST_F(FirmwareGateTest, AReaderWhoseFirmwareWasNeverReadPassesNoFirmwareGate) {
    SendWith(false);
}

TEST_F(FirmwareGateTest, AReaderWhoseFirmwareWasReadPassesItsGates) {
    SendWith(true);
}

TEST_F(SendEngineTest, AnUnreadableBlacklistIsNotCleared) {
    AddEngineUsers(3);
    DirectReader(30);
    m_readerRules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(30).blacklist = {600};
        r.State(30).faults.replySize[245] = 100000; // more than a blacklist can hold
        return 0;
    });
    m_prompter.AnswerMessage(IDIGNORE); // the marking's read of the flags
    m_engine.m_bSyncAll = false;
    m_engine.SendUsersToDevices();
    EXPECT_EQ(ReaderUsers(), (std::set<uint32_t>{1, 2, 3}));
    EXPECT_EQ(ReaderBlacklist(), std::vector<uint32_t>{600});
    EXPECT_EQ(Lines(), (std::vector<std::pair<uint32_t, int>>{{30, 2155}}));
}

} // namespace

namespace {

// The users of a batch enrolment, stored as the terminal stores them (the handler of the tests that
// stop a terminal in the middle of a batch).
void StoreEnrolledBatch(portavia::sim::CommandContext& ctx, const std::vector<uint8_t>& data) {
    // Each user's header, then its templates.
    auto& store = ctx.terminal().state<portavia::sim::UserStore>();
    size_t at = 0;
    for (uint32_t k = 0;
         k < ctx.request().header.word1 && at + portavia::sim::kUserHeaderExSize <= data.size(); ++k) {
        portavia::sim::StoredUser user;
        std::memcpy(user.header.data(), data.data() + at, portavia::sim::kUserHeaderExSize);
        at += portavia::sim::kUserHeaderExSize;
        const size_t bytes = std::min(data.size() - at, size_t(user.fingers()) * portavia::sim::kFingerBytes);
        user.templates.assign(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + bytes));
        at += bytes;
        store.users[user.id()] = std::move(user);
    }
}

// A terminal that falls silent in the middle of its second batch (it took the announcement and the
// users, and never answers again), beside a terminal and a reader that are served: each device's
// line says how far it got, the PC's users are untouched, and the next send completes the work.
TEST_F(SendEngineTest, ATerminalFallingSilentMidBatchKeepsItsLineAndTheNextSendCompletesIt) {
    AddEngineUsers(10);
    TerminalSimulator& t14 = DirectTerminal(14, 7, "1.4");
    TerminalSimulator& t13 = DirectTerminal(13, 7, "1.3");
    DirectReader(30);
    int batches = 0;
    t14.setHandler(kEngineSimEnrolEx, [&batches](portavia::sim::CommandContext& ctx) {
        ctx.reply(0); // the announcement
        auto transfer = ctx.receive(2000);
        if (!transfer) {
            return;
        }
        if (++batches == 2) {
            // No enrolment is answered from here on (its release after them is).
            ctx.terminal().silentFor.insert(kEngineSimEnrolEx);
            return;
        }
        StoreEnrolledBatch(ctx, transfer->data);
        ctx.reply(0);
    });

    // The terminal's replies are waited for 300 ms (the handle stays open for the send).
    {
        CDeviceSession session;
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(14)), 97);
        TQ_SetDefaultTimeout(theApp.m_hSdk, 300);
    }
    m_engine.m_bSyncAll = false;
    m_engine.m_bSendChecked = true;
    m_engine.SendUsersToDevices();

    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], (std::pair<uint32_t, int>{13, 2156}));
    EXPECT_EQ(lines[1].first, 14u);
    EXPECT_NE(lines[1].second, 2156);
    EXPECT_EQ(m_engine.m_results[1].userId, 9u); // the batch that got no answer starts with user 9
    EXPECT_EQ(lines[2], (std::pair<uint32_t, int>{30, 2156}));
    EXPECT_EQ(TerminalUsers(t14, 14), (std::set<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(TerminalUsers(t13, 13).size(), 10u);
    EXPECT_EQ(ReaderUsers().size(), 10u);
    EXPECT_EQ(g_UserList.GetCount(), 10u);
    for (const CUserData* user : g_UserList) {
        EXPECT_EQ(user->bChecked, 1);
    }
    EXPECT_NE(m_shown.back().indexOf(QStringLiteral("장치[ID:14] 사용자[ID:9] 전송 결과 : ")), -1);

    // The terminal answers again: the next send completes it.
    t14.with(14, [](SimTerminal& t) {
        t.silentFor.clear();
        return 0;
    });
    portavia::sim::installUserCommands(t14);
    m_engine.SendUsersToDevices();
    EXPECT_EQ(Lines(), (std::vector<std::pair<uint32_t, int>>{{13, 2156}, {14, 2156}, {30, 2156}}));
    EXPECT_EQ(TerminalUsers(t14, 14).size(), 10u);
}

} // namespace

namespace {

// Answers every question with Abort and counts them (the questions of a device that stopped
// answering come as often as the send asks it something).
class AbortEveryQuestion : public IPrompter {
  public:
    QStringList texts;
    int Message(const QString& text, const QString&, unsigned) override {
        texts.push_back(text);
        return IDABORT;
    }
    bool ChooseFolder(const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseSaveFile(const QString&, const QString&, const QString&, QString&) override { return false; }
    bool ChooseOpenFiles(const QString&, const QString&, const QString&, QStringList&) override {
        return false;
    }
};

// Runs `stop` once `reached` says so, polling every millisecond until the scope ends.
class FaultWhen {
  public:
    FaultWhen(std::function<bool()> reached, std::function<void()> stop)
        : m_thread([this, reached = std::move(reached), stop = std::move(stop)] {
              while (!m_done) {
                  if (reached()) {
                      stop();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~FaultWhen() {
        m_done = true;
        m_thread.join();
    }

  private:
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A module reader that stops answering after its third enrolment: its line names the user it was
// sending and the blacklist entry that could not go back, the terminal beside it is served, the PC's
// users are untouched, and the next send completes the reader.
TEST_F(SendEngineTest, AReaderThatStopsAnsweringKeepsItsLineAndTheNextSendCompletesIt) {
    AddEngineUsers(10);
    TerminalSimulator& t13 = DirectTerminal(13, 7, "1.3");
    DirectReader(30);
    m_readerRules->With([](portavia::sim::ModuleRulesSim& r) {
        r.State(30).blacklist = {700};
        return 0;
    });
    const int timeout = MQ_GetGenericCommandTimeout();
    MQ_SetGenericCommandTimeout(300);
    AbortEveryQuestion questions;
    SetPrompter(&questions);
    {
        FaultWhen silent(
            [this] {
                int enrolments = 0;
                for (const auto& request : m_reader->Requests()) {
                    enrolments += request.command == 135 || request.command == 7 ? 1 : 0;
                }
                return enrolments >= 3;
            },
            [this] {
                m_reader->With([](auto&, portavia::sim::ModuleFaults& f) { return f.silent = true; });
            });
        m_engine.m_bSyncAll = false;
        m_engine.m_bSendChecked = true;
        m_engine.SendUsersToDevices();
    }
    SetPrompter(&m_prompter);

    const auto lines = Lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], (std::pair<uint32_t, int>{13, 2156}));
    EXPECT_EQ(TerminalUsers(t13, 13).size(), 10u);
    uint32_t stoppedAt = 0;
    bool blacklistLine = false;
    for (const TransferResult& r : m_engine.m_results) {
        if (r.deviceId != 30) {
            continue;
        }
        EXPECT_EQ(r.stringId, 2155);
        if (r.userId == 700) {
            blacklistLine = true;
        } else if (r.userId != 0 && stoppedAt == 0) {
            stoppedAt = r.userId;
        }
    }
    EXPECT_TRUE(blacklistLine);
    ASSERT_GE(stoppedAt, 3u);
    // The reader holds the users before the one it stopped at, and none after it.
    for (uint32_t id : ReaderUsers()) {
        EXPECT_LE(id, stoppedAt);
    }
    EXPECT_GE(ReaderUsers().size(), 2u);
    ASSERT_FALSE(questions.texts.isEmpty());
    EXPECT_TRUE(questions.texts[0].contains(QStringLiteral("장치[ID:30] d30")));
    EXPECT_EQ(g_UserList.GetCount(), 10u);

    m_reader->With([](auto&, portavia::sim::ModuleFaults& f) { return f.silent = false; });
    m_engine.SendUsersToDevices();
    MQ_SetGenericCommandTimeout(timeout);
    EXPECT_EQ(Lines(), (std::vector<std::pair<uint32_t, int>>{{13, 2156}, {30, 2156}}));
    EXPECT_EQ(ReaderUsers().size(), 10u);
}

// The server program stops answering in the middle of a relay (after the first group of five users
// went out): the relay terminal's line says the send failed, the direct terminal is served, and the
// next send gives the relay terminal every user. The server stops answering the enrolments; the
// terminal's release after them still goes through, so the wait is the enrolment's.
TEST_F(SendEngineTest, AServerLinkLostMidRelayKeepsItsLineAndTheNextSendCompletesIt) {
    AddEngineUsers(12);
    Server({{31, 7}});
    TerminalSimulator& t13 = DirectTerminal(13, 7, "1.3");
    {
        FaultWhen silent([this] { return !Enrolled().empty(); },
                         [this] {
                             portavia::sim::ServerFaults faults;
                             faults.silentFor = {kServerEnrol, kServerEnrolMultiple};
                             m_server->setFaults(faults);
                         });
        m_engine.m_bSyncAll = false;
        m_engine.m_bSendChecked = true;
        m_engine.SendUsersToDevices();
    }
    const auto lines = Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 31u);
    EXPECT_NE(lines[0].second, 2156);
    EXPECT_EQ(lines[1], (std::pair<uint32_t, int>{13, 2156}));
    EXPECT_EQ(TerminalUsers(t13, 13).size(), 12u);
    EXPECT_LT(Enrolled().at(31).size(), 12u);
    EXPECT_EQ(g_UserList.GetCount(), 12u);

    m_server->setFaults({});
    m_engine.SendUsersToDevices();
    EXPECT_EQ(Lines(), (std::vector<std::pair<uint32_t, int>>{{31, 2156}, {13, 2156}}));
    EXPECT_EQ(Enrolled().at(31).size(), 12u);
}

} // namespace

namespace {

// Notes, while a box waits, whether another thread could take the device-session lock.
class LockProbePrompter : public AbortEveryQuestion {
  public:
    std::vector<bool> lockFree;
    int Message(const QString& text, const QString& caption, unsigned style) override {
        bool taken = false;
        std::thread([&taken] {
            taken = theApp.DeviceIoLock.try_lock();
            if (taken) {
                theApp.DeviceIoLock.unlock();
            }
        }).join();
        lockFree.push_back(taken);
        return AbortEveryQuestion::Message(text, caption, style);
    }
};

// A terminal user whose photo cannot be read: the box about it waits with the device's session let
// go, and the user's line says the send failed.
TEST_F(SendEngineTest, AnUnreadablePhotoIsReportedOutsideTheDeviceSession) {
    AddEngineUsers(1);
    g_UserList.FindUserByID(1)->bUseImage = 1; // the database holds no photo of the user
    DirectTerminal(13, 7, "1.3");
    m_engine.sendPrivateInfo = {}; // the program's own private-information send
    LockProbePrompter probe;
    SetPrompter(&probe);
    m_engine.m_bSyncAll = false;
    m_engine.m_bSendChecked = true;
    m_engine.SendUsersToDevices();
    SetPrompter(&m_prompter);

    EXPECT_EQ(probe.texts, QStringList{LoadString(2204)});
    EXPECT_EQ(probe.lockFree, std::vector<bool>{true});
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_EQ(Lines()[0].first, 13u);
    EXPECT_NE(Lines()[0].second, 2156);
    EXPECT_EQ(m_engine.m_results[0].userId, 1u);
}

} // namespace
