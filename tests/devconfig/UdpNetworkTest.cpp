// The Quillet Plus network dialog's work against simulated readers on the LAN UDP link.
#include "devconfig/UdpNetwork.h"

#include "DevConfigTestSupport.h"
#include "core/StringTable.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"

using namespace devconfigtest;

namespace {

using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanFaults;
using portavia::sim::LanPeerSimulator;

constexpr uint32_t kUdpReaderId = 1234;

// The status recorder that also keeps the texts shown.
class UdpStatusTexts : public StatusRecorder {
  public:
    void ShowStatusMessage(const QString& text, int) override { texts << text; }
    QStringList texts;
};

std::vector<uint8_t> UdpSysBlock(uint32_t id) {
    std::vector<uint8_t> block(0xEC, 0);
    for (int i = 0; i < 4; ++i) {
        block[size_t(32 + i)] = uint8_t(id >> (8 * i));
    }
    const uint8_t mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0xfe};
    std::memcpy(block.data() + 36, mac, 6);
    return block;
}

// A configuration block worked out by hand: fixed address 192.168.0.20, gateway 192.168.0.1,
// subnet 255.255.0.0, server 10.1.2.3, port 1471, server used, clock kept in step, and marker bytes
// around the fields that must come back as they were.
std::vector<uint8_t> UdpConfigBlock() {
    std::vector<uint8_t> block(0x3000, 0xA5);
    const uint8_t fields[] = {
        0,    0,    0, 0,  // +100 DHCP off, 3 spare
        192,  168,  0, 20, // +104
        192,  168,  0, 1,  // +108
        255,  255,  0, 0,  // +112
        10,   1,    2, 3,  // +116
        0xBF, 0x05, 0, 0,  // +120 1471
        1,    1,           // +124, +125
    };
    std::memcpy(block.data() + 100, fields, sizeof fields);
    return block;
}

class UdpNetworkTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        const SdkKeys keys = PlaceholderSdkKeys();
        std::array<uint8_t, 32> phrase{};
        std::array<uint8_t, 32> block{};
        std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
        std::memcpy(block.data(), keys.derivationBlock, 32);
        m_lan = std::make_unique<LanPeerSimulator>(LanCipher::derive(phrase, block));
        LanDeviceConfig reader;
        reader.terminalId = kUdpReaderId;
        reader.address = "127.0.0.2";
        reader.blocks[80] = UdpConfigBlock();
        reader.blocks[81] = UdpSysBlock(kUdpReaderId);
        m_lan->addDevice(reader);
        LanDeviceConfig linkLocal;
        linkLocal.terminalId = 77;
        linkLocal.address = "127.0.0.3";
        linkLocal.linkLocal = true;
        linkLocal.blocks[80] = UdpConfigBlock();
        linkLocal.blocks[81] = UdpSysBlock(77);
        m_lan->addDevice(linkLocal);
        SetLanPort(m_lan->start());
        SetLanBroadcastAddress(inet_addr("127.255.255.255"));
        ASSERT_EQ(TQ_OpenInternalUDP(&m_handle), 0);
        m_logic.SetTarget(m_handle, kUdpReaderId, inet_addr("127.0.0.2"));
        SetMainFrameSink(&m_texts);
    }
    void TearDown() override {
        TQ_CloseInternalUDP(m_handle);
        m_lan.reset();
        ResetLanSettings();
        DevConfigFixture::TearDown();
    }
    std::vector<uint8_t> Stored() { return m_lan->block(kUdpReaderId, 80).value_or(std::vector<uint8_t>{}); }

    std::unique_ptr<LanPeerSimulator> m_lan;
    UdpStatusTexts m_texts;
    int m_handle = -1;
    CQLPlusNetworkLogic m_logic;
};

TEST_F(UdpNetworkTest, OpensWithTheReadersIdentityAndNetwork) {
    m_logic.OnInitDialog();
    const UdpNetworkControls& c = m_logic.Controls();
    EXPECT_EQ(c.target, QStringLiteral("127.0.0.2(1234)"));
    EXPECT_EQ(c.id, kUdpReaderId);
    EXPECT_EQ(c.mac, QStringLiteral("00:1a:2b:3c:4d:fe"));
    EXPECT_FALSE(c.dhcp);
    EXPECT_EQ(c.ip, QStringLiteral("192.168.0.20"));
    EXPECT_EQ(c.gateway, QStringLiteral("192.168.0.1"));
    EXPECT_EQ(c.subnet, QStringLiteral("255.255.0.0"));
    EXPECT_EQ(c.server, QStringLiteral("10.1.2.3"));
    EXPECT_EQ(c.port, QStringLiteral("1471"));
    EXPECT_TRUE(c.useServer && c.clockSync && c.serverEnabled && c.addressEnabled);

    // The enabling rules: DHCP off puts the usual subnet in at once; "새로 고침" of the network
    // group sets the clock check's state with the server address's.
    m_logic.Controls().dhcp = true;
    m_logic.OnDhcpChanged();
    EXPECT_FALSE(m_logic.Controls().addressEnabled);
    EXPECT_EQ(m_logic.Controls().subnet, QStringLiteral("255.255.0.0"));
    m_logic.Controls().dhcp = false;
    m_logic.OnDhcpChanged();
    EXPECT_EQ(m_logic.Controls().subnet, QStringLiteral("255.255.255.0"));
    m_logic.Controls().useServer = false;
    m_logic.OnServerChanged();
    EXPECT_FALSE(m_logic.Controls().serverEnabled);
    m_logic.OnRefreshNetwork();
    EXPECT_TRUE(m_logic.Controls().serverEnabled);
}

TEST_F(UdpNetworkTest, SaveWritesTheFieldsAndTheKnownReaderTakesThemInMemory) {
    CDeviceRecord record;
    record.nKeyID = int(kUdpReaderId);
    record.nDeviceID = kUdpReaderId;
    record.nProtocol = kFamilyQL2Reader;
    record.nDeviceType = 16;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.2");
    record.nIPPort = 1471;
    record.bNew = 1;
    ASSERT_EQ(InsertLocalDevice(&record), 1);
    RegisterDeviceRecord(&record);
    RawDb local(LocalPath());
    const auto rowBefore = local.Rows("SELECT nIPAddr, nIPPort, nCommType FROM tb_localdevice");

    m_logic.OnInitDialog();
    UdpNetworkControls& c = m_logic.Controls();
    c.dhcp = true; // the address controls are written as they stand, disabled but filled
    m_logic.OnDhcpChanged();
    c.ip = QStringLiteral("10.0.0.5");
    c.port = QStringLiteral("5000");
    c.useServer = true;
    c.clockSync = false;
    ASSERT_EQ(m_logic.OnSave(), 1);

    std::vector<uint8_t> expected = UdpConfigBlock();
    expected[100] = 1;
    const uint8_t ip[4] = {10, 0, 0, 5};
    std::memcpy(expected.data() + 104, ip, 4);
    expected[120] = 0x88; // 5000
    expected[121] = 0x13;
    expected[125] = 0;
    EXPECT_EQ(Stored(), expected);

    const CDeviceRecord* known = g_DeviceMap.Lookup(int(kUdpReaderId));
    EXPECT_EQ(known->nIPAddr, inet_addr("10.0.0.5"));
    EXPECT_EQ(known->nIPPort, 5000);
    EXPECT_EQ(known->nCommType, kLinkServer);
    EXPECT_EQ(local.Rows("SELECT nIPAddr, nIPPort, nCommType FROM tb_localdevice"), rowBefore);
    EXPECT_TRUE(m_prompter.asked.empty()) << "no message on success";
}

TEST_F(UdpNetworkTest, RefusedInputAndARefusedWriteSendNothing) {
    // A refused field is named with what was typed (and a number with its range); a wrong address is
    // never written as 0.0.0.0 or any other address.
    struct Case {
        const char* name;
        QString ip, gateway, server, port;
        QString message; // the whole text, or its start and the range it names
        QString range;
        int focused; // the field that takes the focus: 1 IP, 2 port, 0 none
    } cases[] = {
        {"fixed address 0",
         QStringLiteral("0.0.0.0"),
         {},
         {},
         QStringLiteral("1471"),
         LoadString(40217),
         {},
         1},
        {"address 999.1.2.3",
         QStringLiteral("999.1.2.3"),
         {},
         {},
         QStringLiteral("1471"),
         QStringLiteral("IP 주소: \"999.1.2.3\""),
         {},
         0},
        {"gateway with an octet over 255",
         QStringLiteral("192.168.0.20"),
         QStringLiteral("192.168.0.256"),
         {},
         QStringLiteral("1471"),
         QStringLiteral("게이트웨이: \"192.168.0.256\""),
         {},
         0},
        {"server address of three parts",
         QStringLiteral("192.168.0.20"),
         {},
         QStringLiteral("10.1.2"),
         QStringLiteral("1471"),
         QStringLiteral("서버 IP 주소: \"10.1.2\""),
         {},
         0},
        {"port 0",
         QStringLiteral("192.168.0.20"),
         {},
         {},
         QStringLiteral("0"),
         QStringLiteral("포트: 0"),
         QStringLiteral("1에서 65535"),
         2},
        {"port 65536",
         QStringLiteral("192.168.0.20"),
         {},
         {},
         QStringLiteral("65536"),
         QStringLiteral("포트: 65536"),
         QStringLiteral("1에서 65535"),
         2},
        {"port of 21 digits",
         QStringLiteral("192.168.0.20"),
         {},
         {},
         QStringLiteral("100000000000000001471"),
         QStringLiteral("포트: 100000000000000001471"),
         QStringLiteral("1에서 65535"),
         2},
        {"port left empty",
         QStringLiteral("192.168.0.20"),
         {},
         {},
         QString(),
         QStringLiteral("포트: "),
         QStringLiteral("1에서 65535"),
         2},
    };
    m_logic.OnInitDialog();
    const UdpNetworkControls shown = m_logic.Controls();
    int focused = 0;
    m_logic.focusIp = [&] { focused = 1; };
    m_logic.focusPort = [&] { focused = 2; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focused = 0;
        m_prompter.AnswerMessage(IDOK);
        UdpNetworkControls& controls = m_logic.Controls();
        controls = shown;
        controls.ip = c.ip;
        controls.gateway = c.gateway.isNull() ? shown.gateway : c.gateway;
        controls.server = c.server.isNull() ? shown.server : c.server;
        controls.port = c.port;
        EXPECT_EQ(m_logic.OnSave(), 0);
        const QString message = m_prompter.Messages().value(m_prompter.Messages().size() - 1);
        EXPECT_TRUE(message.startsWith(c.message)) << message.toStdString();
        EXPECT_TRUE(message.contains(c.range)) << message.toStdString();
        EXPECT_EQ(focused, c.focused);
        EXPECT_EQ(Stored(), UdpConfigBlock());
        EXPECT_EQ(controls.ip, c.ip) << "the typed text stays for the user to mend";
    }

    LanFaults faults;
    faults.finalReplyCode = 105;
    m_lan->setFaults(kUdpReaderId, faults);
    m_logic.Controls().port = QStringLiteral("1500");
    EXPECT_EQ(m_logic.OnSave(), 0);
    EXPECT_EQ(m_texts.texts.value(m_texts.texts.size() - 1),
              QString::asprintf(LoadString(4512).toUtf8().constData(), kUdpReaderId));
}

TEST_F(UdpNetworkTest, RestartIsCountedOnceAndTheLinkLocalReaderIsReached) {
    m_logic.OnRestart();
    EXPECT_EQ(m_lan->resetCount(kUdpReaderId), 1);
    EXPECT_EQ(m_texts.ids.back(), 2152);

    // The reader at the link-local address answers through the broadcast.
    CQLPlusNetworkLogic linkLocal;
    linkLocal.SetTarget(m_handle, 77, inet_addr("169.254.10.1"));
    linkLocal.OnInitDialog();
    EXPECT_EQ(linkLocal.Controls().target, QStringLiteral("169.254.10.1(77)"));
    EXPECT_EQ(linkLocal.Controls().id, 77u);
}

TEST_F(UdpNetworkTest, ASilentReaderOpensEmptyAndSaveSaysItCouldNotReadIt) {
    LanFaults faults;
    faults.silent = true;
    m_lan->setFaults(kUdpReaderId, faults);
    EXPECT_FALSE(m_logic.OnInitDialog()) << "a reader that answered nothing is no dialog to open";
    EXPECT_EQ(m_logic.Controls().id, 0u);
    EXPECT_TRUE(m_logic.Controls().mac.isEmpty());
    EXPECT_EQ(m_logic.ReadFailedText(),
              QString::asprintf(LoadString(4511).toUtf8().constData(), kUdpReaderId));
    m_logic.Controls().ip = QStringLiteral("10.0.0.9");
    EXPECT_EQ(m_logic.OnSave(), 0);
    EXPECT_TRUE(m_prompter.asked.empty());
    // "저장" ends with the reason, never silently.
    EXPECT_EQ(m_texts.texts,
              QStringList{QString::asprintf(LoadString(4511).toUtf8().constData(), kUdpReaderId)});
    EXPECT_EQ(Stored(), UdpConfigBlock());
}

// A block that comes shorter than the reader's is a failed read, whatever it holds: nothing of it is
// shown as the reader's values, and a save, which would write the rest of the block as zeros, is
// refused.
TEST_F(UdpNetworkTest, AShortBlockIsAFailedRead) {
    const std::vector<uint8_t> system = UdpSysBlock(kUdpReaderId);
    const std::vector<uint8_t> config = UdpConfigBlock();
    const std::vector<uint8_t> shortConfig(config.begin(), config.begin() + 0x80); // every field inside
    m_lan->setBlock(kUdpReaderId, 81, std::vector<uint8_t>(system.begin(), system.begin() + 0x40));
    m_lan->setBlock(kUdpReaderId, 80, shortConfig);
    const QString failed = QString::asprintf(LoadString(4511).toUtf8().constData(), kUdpReaderId);

    EXPECT_FALSE(m_logic.OnInitDialog());
    const UdpNetworkControls& c = m_logic.Controls();
    EXPECT_EQ(c.id, 0u);
    EXPECT_TRUE(c.mac.isEmpty());
    EXPECT_TRUE(c.ip.isEmpty());
    EXPECT_TRUE(c.port.isEmpty());
    EXPECT_EQ(c.outcome, failed);
    m_logic.OnRefreshNetwork();
    m_logic.OnRefreshSysInfo();
    EXPECT_TRUE(c.ip.isEmpty());
    EXPECT_EQ(c.id, 0u);
    EXPECT_EQ(c.outcome, failed);

    m_logic.Controls().ip = QStringLiteral("10.0.0.9");
    m_logic.Controls().port = QStringLiteral("1471");
    EXPECT_EQ(m_logic.OnSave(), 0);
    EXPECT_EQ(m_texts.texts, QStringList{failed});
    EXPECT_EQ(Stored(), shortConfig);
}

} // namespace

namespace {

// Fields never read are never written. Each row opens the dialog on the reader (its network block
// coming short, or whole), lets the reader answer, then the user types into some fields and saves:
// what the user did not edit keeps on the reader what the reader holds, also when another hand
// changed the reader between the opening and the save.
TEST_F(UdpNetworkTest, SaveWritesOnlyWhatWasReadAndEdited) {
    const QString failed = QString::asprintf(LoadString(4511).toUtf8().constData(), kUdpReaderId);
    const uint8_t typedIp[4] = {10, 0, 0, 9};
    struct Row {
        const char* name;
        bool shortAtOpen;      // the network block's read comes short at the opening
        bool changedMeanwhile; // gateway 172.16.0.1 and clock sync off set on the reader after the opening
    } rows[] = {
        {"network block short at the opening, then the reader answers", true, false},
        {"network block short at the opening, changed on the reader meanwhile", true, true},
        {"network block read whole (control)", false, false},
        {"network block read whole, changed on the reader meanwhile", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_lan->setBlock(kUdpReaderId, 80, UdpConfigBlock());
        m_texts.texts.clear();
        LanFaults faults;
        if (row.shortAtOpen) {
            faults.shortReads[80] = 0x80; // every network field inside, the rest missing
        }
        m_lan->setFaults(kUdpReaderId, faults);
        CQLPlusNetworkLogic logic;
        logic.SetTarget(m_handle, kUdpReaderId, inet_addr("127.0.0.2"));
        ASSERT_TRUE(logic.OnInitDialog()) << "the identity block answered";
        m_lan->setFaults(kUdpReaderId, LanFaults{}); // the reader answers from now on
        std::vector<uint8_t> held = UdpConfigBlock();
        if (row.changedMeanwhile) {
            const uint8_t gateway[4] = {172, 16, 0, 1};
            std::memcpy(held.data() + 108, gateway, 4);
            held[125] = 0;
            m_lan->setBlock(kUdpReaderId, 80, held);
        }
        UdpNetworkControls& c = logic.Controls();
        EXPECT_EQ(c.id, kUdpReaderId);
        if (row.shortAtOpen) {
            EXPECT_TRUE(c.ip.isEmpty() && c.gateway.isEmpty() && c.subnet.isEmpty() && c.server.isEmpty() &&
                        c.port.isEmpty());
            EXPECT_EQ(c.outcome, failed);
        }

        // The user types the IP and the port only.
        c.ip = QStringLiteral("10.0.0.9");
        c.port = QStringLiteral("5000");
        std::vector<uint8_t> expected = held;
        if (row.shortAtOpen) {
            // Refused and said why: nothing was read in this visit to save over.
            EXPECT_EQ(logic.OnSave(), 0);
            EXPECT_EQ(c.outcome, failed);
            EXPECT_EQ(m_texts.texts, QStringList{failed});
            EXPECT_EQ(Stored(), held);
            // Once the network block is read, the same edit writes the IP and the port and nothing else.
            logic.OnRefreshNetwork();
            EXPECT_EQ(c.gateway, BlockAddressText(held.data() + 108));
            c.ip = QStringLiteral("10.0.0.9");
            c.port = QStringLiteral("5000");
            std::memcpy(expected.data() + 104, typedIp, 4);
            expected[120] = 0x88; // 5000
            expected[121] = 0x13;
        } else {
            // The control edits the IP only: the port typed as it was read is no edit.
            c.port = QStringLiteral("1471");
            std::memcpy(expected.data() + 104, typedIp, 4);
        }
        EXPECT_EQ(logic.OnSave(), 1);
        EXPECT_EQ(c.outcome, LoadString(4509));
        EXPECT_EQ(Stored(), expected);
    }
}

} // namespace
