// The card information dialog's device paths: a module-protocol smart-card reader on the module
// simulator and a Talonis Mifare terminal on the terminal simulator, both registered devices.
#include "DeskReaderTestSupport.h"
#include "DeskReaders.h"
#include "cards/CardInfoLogic.h"
#include "core/AccessRecords.h"
#include "core/ConfigCaches.h"
#include "frame/DeviceRegistry.h"
#include "logs/monitor/MonitorEngine.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "tests/frame/RegistryTestSupport.h"
#include "tests/common/SessionHelpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

constexpr uint16_t kCardInfoCmdDisable = 6;
constexpr uint16_t kCardInfoCmdEnable = 7;

class CardInfoDeviceTest : public registrytest::RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        SetSleeper(nullptr); // the module link waits in real time
        MQ_CloseSocket();
        CardInfoDialogHooks() = {};
        CardInfoDialogHooks().deleteCard = [this](std::uint32_t card) { deleted.push_back(card); };
        CardInfoDialogHooks().userName = [](std::uint32_t) { return QString(); };
        for (auto [index, name] : {std::pair{5, "Lobby"}, std::pair{254, "No group"}}) {
            auto group = std::make_unique<CAccessGroupData>();
            group->nIndex = index;
            group->strName = QString::fromUtf8(name);
            g_AccessGroupMap.SetAt(index, std::move(group));
        }
        theApp.UseAccessGroupEx = 0;
        // The terminal (device 1, a Talonis Mifare model) is current when the dialog opens.
        m_terminals.addTerminal(1);
        std::vector<uint8_t> info(kSysInfoBlockSize, 0);
        std::memcpy(info.data() + kSysInfoModelOffset, "TQM-100", 7);
        std::memcpy(info.data() + 68, "B12", 3);
        std::memcpy(info.data() + kSysInfoFirmwareOffset, "1.40", 4);
        m_terminals.with(1, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[65] = info;
        });
        m_terminalPort = m_terminals.listenTcp();
        Register(1, QStringLiteral("talonis"), kFamilyTalonis, 8, m_terminalPort);
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(1)), kConnectOk);
    }
    void TearDown() override {
        CardInfoDialogHooks() = {};
        g_AccessGroupMap.RemoveAll();
        MQ_CloseSocket();
        RegistryFixture::TearDown();
    }
    void Register(uint32_t id, const QString& name, int family, int type, int port) {
        CDeviceRecord record;
        record.nKeyID = static_cast<int>(id);
        record.nDeviceID = id;
        record.strName = name;
        record.nProtocol = family;
        record.nDeviceType = type;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        RegisterDeviceRecord(&record);
    }
    // A smart-card reader of module version `version` (device 9) holding a card of user 1234.
    void AddModuleReader(int version) {
        m_modules = portavia::sim::ModuleSim::CreateTcp(false);
        m_modules->AddModule(9, true);
        m_rules = std::make_unique<portavia::sim::ModuleRulesSim>(*m_modules);
        m_modules->With([&](auto&, auto&) {
            m_modules->Find(9)->params[110] = 'S' << 24 | '1' << 16 | ('0' + version) << 8 | 'E';
        });
        m_rules->With([](portavia::sim::ModuleRulesSim& rules) {
            portavia::sim::SimCard& card = rules.State(9).card;
            card.present = true;
            card.header = {0x4D, 0x3C, 0x2B, 0x1A, 0xA4, 0x09, 0,    0,    0, 0, 0,
                           0,    0,    0,    4,    1,    1,    0x5E, 0x01, 0, 0, 0};
            card.template1.assign(350, 0x21);
            card.groups = {5, 0xFF, 0xFF, 0xFF};
            return 0;
        });
        Register(9, QStringLiteral("smart"), kFamilyModuleReader, 2, m_modules->Port());
    }

    portavia::sim::TerminalSimulator m_terminals{registrytest::SimConfigWithSdkKeys()};
    int m_terminalPort = 0;
    std::unique_ptr<portavia::sim::ModuleSim> m_modules;
    std::unique_ptr<portavia::sim::ModuleRulesSim> m_rules;
    CDeskReaders m_readers;
    std::vector<std::uint32_t> deleted;
};

} // namespace

// Above module version 5 the reader reads the groups too; closing makes the terminal current again.
TEST_F(CardInfoDeviceTest, ModuleReadsByVersionAndTheDeviceIsRestored) {
    struct Case {
        int version;
        QString userId;
        QStringList groups;
    };
    const Case cases[] = {{7, "1234", {"Lobby"}}, {5, "UserID:1234", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        AddModuleReader(c.version);
        {
            CSmartCardInfoLogic dlg(m_readers, 0);
            dlg.Open();
            ASSERT_EQ(dlg.state().deviceNames, (QStringList{"talonis", "smart"}));
            dlg.OnDeviceChanged(1);
            ASSERT_EQ(InSession([] { return theApp.CurrentDeviceRecord()->nDeviceID; }), 9u);
            dlg.OnThroughDeviceChanged(true);
            EXPECT_TRUE(dlg.state().buttonsEnabled) << "a smart-card reader (module type 2)";
            dlg.OnRead();
            EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:439041101"));
            EXPECT_EQ(dlg.state().wiegandText, QStringLiteral("00000000 000009a4"));
            EXPECT_EQ(dlg.state().userIdText, c.userId);
            EXPECT_EQ(dlg.state().levelText, QStringLiteral("3/1,000,000"));
            EXPECT_EQ(dlg.state().duress1Text, QStringLiteral("예"));
            EXPECT_EQ(dlg.state().template1[0], 0x21);
            EXPECT_EQ(dlg.state().template2[0], 0) << "one template: the second picture cleared";
            EXPECT_EQ(dlg.state().groupNames, c.groups);
            dlg.OnFormat();
            EXPECT_TRUE(deleted.empty()) << "formatting through a device deletes nothing";
            EXPECT_EQ(m_status.ids.back(), 2052);
        }
        EXPECT_EQ(InSession([] { return theApp.CurrentDeviceRecord()->nDeviceID; }), 1u)
            << "the dialog's close restores the device";
        MQ_CloseSocket();
        g_DeviceMap.Remove(9);
        g_MQReaderConfigCache.Remove(9);
    }
}

// Live monitoring polls a reader on another line while the dialog reads cards through the smart-card
// reader: each card read reaches the smart-card reader, each log poll the other reader.
TEST_F(CardInfoDeviceTest, CardReadsBesideTheMonitoringWorkerReachTheirDevice) {
    constexpr uint8_t kReadCardWithGroups = 183;
    constexpr uint8_t kReadLogCache = 236;
    AddModuleReader(7); // device 9, the smart-card reader
    auto otherLine = portavia::sim::ModuleSim::CreateTcp(false);
    otherLine->AddModule(5, true);
    portavia::sim::ModuleRulesSim otherRules(*otherLine);
    Register(5, QStringLiteral("door"), kFamilyModuleReader, 3, otherLine->Port()); // not a card model
    g_DeviceMap.Lookup(5)->nStatus = 7; // connected: monitoring polls it
    g_DeviceMap.Lookup(1)->nStatus = 0; // the terminal and the smart-card reader are not polled
    g_DeviceMap.Lookup(9)->nStatus = 0;

    CSmartCardInfoLogic dlg(m_readers, 0);
    dlg.Open();
    ASSERT_EQ(dlg.state().deviceNames, (QStringList{"talonis", "smart"}));
    dlg.OnDeviceChanged(1);
    dlg.OnThroughDeviceChanged(true);
    ASSERT_TRUE(dlg.state().buttonsEnabled);
    m_modules->ClearRequests();

    theApp.m_bPolling = 1;
    // The engine is made on the main thread, as the program makes it (a QObject made first on a
    // plain thread would belong to that thread once it has ended).
    MonitorEngine();
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread worker([&] {
        while (!stop) {
            MonitorEngine().PollDeviceLogCaches();
            ++passes;
        }
    });
    // Reads until both sides have had their turns; a busy machine may give the worker few turns
    // in the first reads, so the bound is a time, not a number of reads.
    int reads = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (; (reads < 6 || passes < 6) && std::chrono::steady_clock::now() < giveUp; ++reads) {
        dlg.OnRead();
        ASSERT_EQ(dlg.state().serialText, QStringLiteral("S/N:439041101")) << "read " << reads;
        ASSERT_EQ(dlg.state().groupNames, QStringList{"Lobby"});
    }
    stop = true;
    worker.join();
    theApp.m_bPolling = 0;
    EXPECT_GE(passes, 6);

    int cardReads = 0;
    for (const auto& request : m_modules->Requests()) {
        EXPECT_NE(request.command, kReadLogCache) << "a log poll reached the smart-card reader";
        cardReads += request.command == kReadCardWithGroups ? 1 : 0;
    }
    EXPECT_EQ(cardReads, reads);
    int polls = 0;
    for (const auto& request : otherLine->Requests()) {
        EXPECT_NE(request.command, kReadCardWithGroups) << "a card read reached the other reader";
        polls += request.command == kReadLogCache ? 1 : 0;
    }
    EXPECT_GE(polls, 6);
    dlg.Close();
    MQ_CloseSocket();
}

TEST_F(CardInfoDeviceTest, TerminalReadEnablesTheTerminalAfterAFailure) {
    m_terminals.with(1, [](portavia::sim::SimTerminal& t) {
        auto& store = t.state<portavia::sim::MifareStore>();
        store.cardPresent = false;
    });
    CSmartCardInfoLogic dlg(m_readers, 1);
    dlg.Open();
    dlg.OnDeviceChanged(0);
    dlg.OnThroughDeviceChanged(true);
    ASSERT_TRUE(dlg.state().buttonsEnabled);
    m_prompter.AnswerMessage(IDABORT);
    dlg.OnRead();
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_TRUE(m_prompter.asked[0].text.startsWith(QStringLiteral("카드 읽기 실패\r\n")));
    std::vector<uint16_t> seen;
    for (const auto& f : m_terminals.frames()) {
        if (f.header.command == kCardInfoCmdDisable || f.header.command == kCardInfoCmdEnable) {
            seen.push_back(f.header.command);
        }
    }
    EXPECT_EQ(seen, (std::vector<uint16_t>{kCardInfoCmdDisable, kCardInfoCmdEnable}));

    // With the card there: header, user, name equal to the ID's digits (shown empty), no known group.
    m_terminals.with(1, [](portavia::sim::SimTerminal& t) {
        auto& store = t.state<portavia::sim::MifareStore>();
        store.cardPresent = true;
        store.card.assign(92 + 254, 0);
        store.card[0] = 0x11;
        store.card[4] = 77;
        store.card[13] = 1;
        store.card[15] = 3;
        store.card[24] = 6;
        store.card[25] = store.card[26] = store.card[27] = 0xFF;
        store.card[28] = '7';
        store.card[29] = '7';
        store.templateSize = 254;
    });
    dlg.OnRead();
    EXPECT_EQ(dlg.state().serialText, QStringLiteral("S/N:17"));
    EXPECT_EQ(dlg.state().userIdText, QStringLiteral("UserID:77"));
    EXPECT_EQ(dlg.state().levelText, QStringLiteral("보통 (1/100,000)"));
    EXPECT_TRUE(dlg.state().nameText.isEmpty());
    EXPECT_EQ(dlg.state().groupNames, QStringList{"No group"});
    EXPECT_EQ(m_status.ids.back(), 2067);
}

// Quillet Plus readers: the Mifare configuration is read once into the reader's cache, and the
// buttons work only while option word 1 says Mifare cards are in use.
TEST_F(CardInfoDeviceTest, QuilletPlusButtonsFollowTheCachedMifareOption) {
    for (auto [id, option] : {std::pair{6u, 0u}, std::pair{7u, 1u}}) {
        m_terminals.addTerminal(id, 17);
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        std::memcpy(info.data() + 60, "1.12", 4);    // firmware
        std::memcpy(info.data() + 76, "QLP-100", 7); // model
        m_terminals.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[81] = info;
            auto& store = t.state<portavia::sim::MifareStore>();
            store.configuration[4] = static_cast<uint8_t>(option);
        });
        Register(id, QStringLiteral("plus%1").arg(id), kFamilyQL2Reader, 17, m_terminalPort);
    }
    CSmartCardInfoLogic dlg(m_readers, 1);
    dlg.Open();
    ASSERT_EQ(dlg.state().deviceNames, (QStringList{"talonis", "plus6", "plus7"}));
    dlg.OnThroughDeviceChanged(true);
    dlg.OnDeviceChanged(1);
    ASSERT_EQ(InSession([] { return theApp.CurrentDeviceRecord()->nDeviceID; }), 6u);
    EXPECT_TRUE(dlg.state().buttonsEnabled);
    dlg.OnDeviceChanged(2);
    EXPECT_FALSE(dlg.state().buttonsEnabled) << "option word 1 set: Mifare cards not used";
    dlg.OnDeviceChanged(1);
    EXPECT_TRUE(dlg.state().buttonsEnabled);
    int reads = 0;
    for (const auto& f : m_terminals.frames()) {
        reads += f.header.terminalId == 6 && f.header.command == 177 ? 1 : 0;
    }
    EXPECT_EQ(reads, 1) << "read once into the cache";
}
