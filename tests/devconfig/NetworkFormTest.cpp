// The network form: the enabling rules, RS-485 forcing, the address check before any traffic, targets
// keeping their own addresses, and the key rules of a wireless preset.
#include "DevConfigTestSupport.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/NetworkForm.h"
#include "transport/Transports.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Builds the IP block a simulated terminal starts with. The mask, the allowed value 8 and the
// server port 7000 are there so that a test can see whether a target kept them.
std::vector<uint8_t> IpBlock(const char* address, uint8_t dhcp, int port) {
    // The zero fill matters: the two text copies below bring no terminator, so the zeros after
    // them end the strings.
    std::vector<uint8_t> ip(kNetworkBlockSize, 0);
    WriteBlockField(ip.data(), kIpTypeOffset, 4, 1);
    ip[kIpDhcpOffset] = dhcp;
    WriteBlockField(ip.data(), kIpPortOffset, 4, port);
    std::memcpy(ip.data() + kIpAddressOffset, address, std::strlen(address));
    std::memcpy(ip.data() + kIpMaskOffset, "255.255.0.0", 11);
    WriteBlockField(ip.data(), kIpAllowedOffset, 4, 8);
    ip[kIpServerUseOffset] = 1;
    WriteBlockField(ip.data(), kIpServerPortOffset, 4, 7000);
    return ip;
}

// One apply may write several block types, so this picks the last write of the given type. An
// empty vector means that type was not written.
std::vector<uint8_t> Written(const ConfigStore& store, uint16_t type) {
    std::vector<uint8_t> last;
    for (const auto& [t, bytes] : store.writes) {
        if (t == type) {
            last = bytes;
        }
    }
    return last;
}

// Reads up to the first zero byte, so the field needs a zero after its text.
QString Text(const std::vector<uint8_t>& b, int offset) {
    return QString::fromLatin1(reinterpret_cast<const char*>(b.data() + offset));
}

// The port is open but no terminal is added here: tests connect their own, and the one connected
// last is the one shown.
class NetworkFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(NetworkFormTest, ControlRulesAndTheSerialBlockTheyStore) {
    Connected(m_sim, m_port, 1);
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    // A reference, so changes made by the handlers show up in c, and edits to c are what
    // StoreControls reads.
    NetworkControls& c = net.Controls();
    net.OnNetworkType(0);
    EXPECT_FALSE(c.addressGroup || c.tcpGroup || c.serverGroup || c.wirelessGroup);
    net.OnNetworkType(1);
    EXPECT_TRUE(c.tcpGroup);
    EXPECT_FALSE(c.wirelessGroup);
    c.mask = QStringLiteral("255.0.0.0");
    net.OnDhcp(1);
    EXPECT_TRUE(c.addressGroup);
    EXPECT_EQ(c.mask, QStringLiteral("255.255.255.0"));
    c.timeSync = 0;
    // Opens the server group and turns time synchronisation on, even though it was set to 0 just
    // before.
    net.OnServer(0);
    EXPECT_EQ(c.timeSync, 1);
    EXPECT_TRUE(c.serverGroup);
    net.OnDhcp(0);

    // One row per RS-485 mode: the speed chosen on the page, then the speed, network flag and role
    // the serial block must hold after storing.
    struct Case {
        int mode, chosenSpeed, speed, flag, role;
    };
    const Case cases[] = {
        {0, 38400, 135, 0, 0}, {1, 38400, 115200, 1, 1}, {2, 38400, 115200, 1, 2}, {3, 38400, 38400, 0, 1}};
    for (const Case& k : cases) {
        c.slaveId = QStringLiteral("9");
        net.OnRs485Mode(k.mode);
        // Set after the mode handler, so the forcing has to survive a later edit: in modes 1 and 2
        // the chosen 38400 is stored as 115200, while mode 3 keeps it.
        c.rs485Speed = k.chosenSpeed;
        net.StoreControls();
        const uint8_t* serial = net.Form().Working(kNetSerial);
        EXPECT_EQ(ReadBlockField(serial, kSerial485Speed, 4, true), k.speed) << k.mode;
        EXPECT_EQ(ReadBlockField(serial, kSerialNetwork, 4, true), k.flag) << k.mode;
        EXPECT_EQ(ReadBlockField(serial, kSerialRole, 4, true), k.role) << k.mode;
        // The slave number 9 is stored in modes 1 and 2; modes 0 and 3 store 0 although the field
        // held 9.
        EXPECT_EQ(ReadBlockField(serial, kSerialSlave, 4, true), k.mode == 1 || k.mode == 2 ? 9 : 0)
            << k.mode;
        EXPECT_EQ(c.rs485SpeedEnabled, k.mode == 3);
    }
    // "PC 연결 모드" with 38400 is what "적용" sends (with a port in its range: the simulated
    // terminal's blank block holds 0).
    c.port = QStringLiteral("1470");
    EXPECT_EQ(net.Form().OnApply(), 1);
    // Type 18 is the serial block. The loop ended in mode 3, which is why the chosen speed arrives
    // unforced.
    EXPECT_EQ(ReadBlockField(Written(StoreOf(m_sim, 1), 18).data(), kSerial485Speed, 4, true), 38400);
}

TEST_F(NetworkFormTest, AFixedAddressOfZeroStopsBeforeAnyTraffic) {
    Connected(m_sim, m_port, 1);
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    net.OnNetworkType(1);
    net.OnDhcp(1);
    net.Controls().ip = QStringLiteral("0.0.0.0");
    // Cleared after the refresh, so an empty list at the end means that neither apply sent a
    // frame.
    m_sim.clearFrames();
    // Two answers are queued because both ways of applying run the address check and each shows
    // the message once.
    m_prompter.AnswerMessage(IDOK);
    m_prompter.AnswerMessage(IDOK);
    ChooseDevices({1});
    EXPECT_EQ(net.Form().OnApply(), 0);
    EXPECT_EQ(net.Form().OnApplyToOthers(), 0);
    EXPECT_EQ(m_prompter.Messages(), QStringList({LoadString(40217), LoadString(40217)}));
    EXPECT_TRUE(m_sim.frames().empty());
}

TEST_F(NetworkFormTest, AWrongAddressIsRefusedAsTypedNamingItsField) {
    Connected(m_sim, m_port, 1);
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    net.OnNetworkType(1);
    net.OnDhcp(1);
    // A row names its field by a pointer to member, so one loop can spoil a different control each
    // time. The label is the string the message must quote.
    struct Case {
        QString NetworkControls::*field;
        const char* text;
        int label;
    };
    const Case cases[] = {
        {&NetworkControls::ip, "999.1.2.3", 47284},       // was written as 231.1.2.3
        {&NetworkControls::mask, "255.255.0", 47285},     // was written as 255.255.0.0
        {&NetworkControls::gateway, "10.0.0.1.5", 47286}, // was written as 10.0.0.1
        {&NetworkControls::serverIp, "10.0.0.x", 47291},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NetworkControls& controls = net.Controls();
        // Each row starts again from well-formed addresses and an empty server address, so the
        // text left by the row before cannot be the one that is refused.
        controls.ip = QStringLiteral("10.0.0.2");
        controls.mask = QStringLiteral("255.255.255.0");
        controls.gateway = QStringLiteral("10.0.0.1");
        controls.serverIp = QString();
        // The dot binds tighter than the member-pointer operator, so this reads c.field first and
        // then assigns to that member of controls.
        controls.*c.field = QString::fromLatin1(c.text);
        m_sim.clearFrames();
        m_prompter.asked.clear();
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(net.Form().OnApply(), 0);
        EXPECT_EQ(m_prompter.Messages(),
                  QStringList{BadAddressMessage(LoadString(c.label), QString::fromLatin1(c.text))});
        EXPECT_TRUE(m_sim.frames().empty());
    }
}

// A number out of its range was kept as the old value without a word (a port of 0 or 70000, a server
// port of 70000) or written cut (a slave device of 2^32 became 0). Now the field is named with its
// range, the block keeps what the terminal holds and nothing reaches the terminal.
TEST_F(NetworkFormTest, ANumberOutOfItsRangeIsRefusedNamingTheFieldAndTheRange) {
    Connected(m_sim, m_port, 1);
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    // The network type, the server setting and the RS-485 mode are chosen so that the fields in
    // the table can be edited; a field that cannot be edited is not checked.
    net.OnNetworkType(1);
    net.OnServer(0);
    net.OnRs485Mode(1); // host: the slave device can be edited
    net.Controls().ip = QStringLiteral("10.0.0.2");
    // low and high are the limits the message must print; area and offset tell where the block
    // holds the number.
    struct Case {
        QString NetworkControls::*field;
        const char* text;
        int label;
        uint64_t low, high;
        int area, offset;
    };
    const Case cases[] = {
        {&NetworkControls::port, "0", 47287, 1, 65535, kNetIp, kIpPortOffset},
        {&NetworkControls::port, "70000", 47287, 1, 65535, kNetIp, kIpPortOffset},
        {&NetworkControls::port, "", 47287, 1, 65535, kNetIp, kIpPortOffset},
        {&NetworkControls::serverPort, "70000", 47292, 0, 65535, kNetIp, kIpServerPortOffset},
        {&NetworkControls::slaveId, "4294967296", 47302, 0, 4294967295u, kNetSerial, kSerialSlave},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + LoadString(c.label).toStdString());
        NetworkControls& controls = net.Controls();
        controls.port = QStringLiteral("1470");
        controls.serverPort = QStringLiteral("7000");
        controls.slaveId = QStringLiteral("9");
        net.StoreControls();
        // Taken after the good values are stored. Reading the same place again after the bad text
        // shows that storing left the old number alone and did not write a cut one.
        const int64_t held = ReadBlockField(net.Form().Working(c.area), c.offset, 4, false);
        controls.*c.field = QString::fromLatin1(c.text);
        net.StoreControls(); // as every edit of the page does
        EXPECT_EQ(ReadBlockField(net.Form().Working(c.area), c.offset, 4, false), held);
        m_sim.clearFrames();
        m_prompter.asked.clear();
        m_prompter.AnswerMessage(IDOK);
        EXPECT_EQ(net.Form().OnApply(), 0);
        EXPECT_EQ(
            m_prompter.Messages(),
            QStringList{NumberRangeMessage(LoadString(c.label), QString::fromLatin1(c.text), c.low, c.high)});
        EXPECT_TRUE(m_sim.frames().empty());
    }
    // A field the administrator cannot edit is not checked: without RS-485 host mode the slave
    // device is 0 whatever the field held.
    net.Controls().slaveId = QStringLiteral("4294967296");
    net.OnRs485Mode(3);
    EXPECT_EQ(net.Form().OnApply(), 1);
}

TEST_F(NetworkFormTest, OtherTerminalsKeepTheirOwnAddressesAndServerSettings) {
    const char* addresses[] = {"10.0.0.2", "10.0.0.3", "10.0.0.4"};
    for (uint32_t id : {2u, 3u, 4u}) {
        Connected(m_sim, m_port, id);
        // id - 2 turns the ids 2, 3 and 4 into the indexes 0, 1 and 2, so each target has an
        // address of its own.
        SetBlock(m_sim, id, 16, IpBlock(addresses[id - 2], 0, 1470));
    }
    // Terminal 1 connects last and is the shown one. Its address differs from the three targets',
    // so a copied address would be noticed.
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, 16, IpBlock("192.168.1.5", 0, 1470));
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    net.Controls().port = QStringLiteral("5005");
    net.Controls().rs232 = 38400;
    net.Controls().usbRadio = 0;
    net.StoreControls();
    m_prompter.AnswerMessage(IDOK); // 40206
    // Counts the rebuilds of the door list: one is expected for the whole run, not one per target.
    int rebuilt = 0;
    DevConfigHooks().doorListChanged = [&] { ++rebuilt; };
    ChooseDevices({2, 3, 4});
    EXPECT_EQ(net.Form().OnApplyToOthers(), 1);
    EXPECT_EQ(m_prompter.Messages().value(0), LoadString(40206));
    EXPECT_EQ(rebuilt, 1);
    for (uint32_t id : {2u, 3u, 4u}) {
        const ConfigStore store = StoreOf(m_sim, id);
        const std::vector<uint8_t> ip = Written(store, 16);
        // Checked with ASSERT because the lines below read at fixed offsets, which an empty or
        // short block would not cover.
        ASSERT_EQ(ip.size(), size_t(kNetworkBlockSize)) << id;
        EXPECT_EQ(Text(ip, kIpAddressOffset), QString::fromLatin1(addresses[id - 2]));
        EXPECT_EQ(Text(ip, kIpMaskOffset), QStringLiteral("255.255.0.0"));
        EXPECT_EQ(ip[kIpDhcpOffset], 0);
        EXPECT_EQ(ReadBlockField(ip.data(), kIpServerPortOffset, 4, false), 7000);
        EXPECT_EQ(ReadBlockField(ip.data(), kIpAllowedOffset, 4, false), 8);
        // The port is the one value in the IP block taken from the page; the address, mask, DHCP
        // setting, server port and allowed value checked around it stay the target's own.
        EXPECT_EQ(ReadBlockField(ip.data(), kIpPortOffset, 4, false), 5005); // the shown terminal's
        EXPECT_EQ(ReadBlockField(Written(store, 18).data(), kSerial232Speed, 4, false), 38400);
        // Type 19 holds the USB choice as a byte: 0 selected on the page is written as 1.
        EXPECT_EQ(Written(store, 19).at(0), 1);
        // The store holds the IP block as the terminal confirmed it, or reads it again.
        const CTalonisConfig* element = FindTalonisConfig(id);
        if (element->bNetworkLoaded) {
            EXPECT_TRUE(std::equal(ip.begin(), ip.end(), element->network.begin())) << id;
        }
    }
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

TEST(WlanPresetRules, KeysByAuthenticationAndEncryption) {
    // status is the expected return value, 0 for success. keyForm is the number expected at offset
    // 40 and is looked at only when the preset was composed.
    struct Case {
        const char* name;
        int authentication, encryption;
        QString key, confirm;
        int status, keyForm;
    };
    const std::vector<Case> cases{
        {"keys differ", 2080, 2091, "abcde", "abcdf", 11000, 0},
        {"WEP 5 characters", 2080, 2091, "ab!de", "ab!de", 0, 2100},
        {"WEP 13 of any characters", 2081, 2091, "g!h@i#j$k%l^m", "g!h@i#j$k%l^m", 0, 2100},
        {"WEP 10 hex digits", 2081, 2091, "0123456789", "0123456789", 0, 2101},
        {"WEP 26 hex upper case", 2081, 2091, "ABCDEF0123ABCDEF0123ABCDEF", "ABCDEF0123ABCDEF0123ABCDEF", 0,
         2101},
        {"WEP 10 with a g", 2081, 2091, "012345678g", "012345678g", 11001, 0},
        {"WEP 7", 2081, 2091, "1234567", "1234567", 11001, 0},
        {"WPA 8", 2082, 2092, "12345678", "12345678", 0, 0},
        {"WPA 63", 2082, 2092, QString(63, 'x'), QString(63, 'x'), 0, 0},
        {"WPA 64", 2082, 2092, QString(64, 'x'), QString(64, 'x'), 11002, 0},
        {"WPA 7", 2082, 2092, "1234567", "1234567", 11002, 0},
        {"no encryption stores no key", 2080, 2090, "secret", "secret", 0, 0},
    };
    // With 2091 a key of 5 or 13 characters is taken as text (2100) and one of 10 or 26 hex digits
    // as hex (2101). With 2092 the length must be 8 to 63, so 7 and 64 lie just outside.
    for (const Case& c : cases) {
        uint8_t preset[kWlanPresetSize];
        // The 0xEE fill exposes fields left unwritten: a key area that is not in use must come out
        // empty and not as leftover bytes.
        std::memset(preset, 0xEE, sizeof preset);
        WlanInput in{QStringLiteral("office"),
                     QStringLiteral("ssid"),
                     c.authentication,
                     c.encryption,
                     c.key,
                     c.confirm};
        EXPECT_EQ(ComposeWlanPreset(in, preset), c.status) << c.name;
        if (c.status != 0) {
            continue;
        }
        EXPECT_EQ(ReadBlockField(preset, 32, 4, true), 2060) << c.name;
        EXPECT_EQ(ReadBlockField(preset, 40, 4, true), c.keyForm) << c.name;
        // The WEP key lies at offset 76 and the WPA key at 140, read up to the first zero. One of
        // them at most is filled; without encryption both are empty although a key was typed.
        const QByteArray wep(reinterpret_cast<const char*>(preset + 76));
        const QByteArray wpa(reinterpret_cast<const char*>(preset + 140));
        EXPECT_EQ(wep, c.encryption == 2091 ? c.key.toUtf8() : QByteArray()) << c.name;
        EXPECT_EQ(wpa, c.encryption == 2092 ? c.key.toUtf8() : QByteArray()) << c.name;
    }
    // 2080 is the one authentication of the three that can go without encryption; the other two
    // leave a single choice.
    EXPECT_EQ(AllowedEncryptions(2080), (std::vector<int>{2090, 2091}));
    EXPECT_EQ(AllowedEncryptions(2081), (std::vector<int>{2091}));
    EXPECT_EQ(AllowedEncryptions(2082), (std::vector<int>{2092}));
}

} // namespace

namespace {

// A terminal on a serial line (a pty): the speed question of the second stage, what it writes and
// whether the link is opened again at the new speed.
TEST_F(NetworkFormTest, SpeedQuestionOnASerialLine) {
    // One row per answer: the RS-232 speed written to the terminal, the baud text the connection
    // record ends up with and the RS-232 speed kept in the store.
    struct Case {
        const char* name;
        int answer;
        int written232;
        QString baud; // the record's baud text afterwards
        int cached232;
    };
    const std::vector<Case> cases{
        {"yes: RS-485 in use, its speed unchanged", IDYES, 38400, QStringLiteral("115200"), 38400},
        {"no: RS-232 in use, the line follows", IDNO, 38400, QStringLiteral("38400"), 38400},
        {"cancel: the old speeds", IDCANCEL, 115200, QStringLiteral("115200"), 115200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new simulator for each row, so the speeds and writes of one answer do not carry over
        // into the next.
        TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
        sim.addTerminal(21);
        // Both speeds start at 115200, and network 1 with role 1 is what the page reads as RS-485
        // mode 1.
        std::vector<uint8_t> serial(kSerialBlockSize, 0);
        WriteBlockField(serial.data(), kSerial485Speed, 4, 115200);
        WriteBlockField(serial.data(), kSerial232Speed, 4, 115200);
        WriteBlockField(serial.data(), kSerialNetwork, 4, 1);
        WriteBlockField(serial.data(), kSerialRole, 4, 1);
        SetBlock(sim, 21, 18, serial);
        SetBlock(sim, 21, 16, IpBlock("10.0.0.9", 1, 1470));
        SetSerialPortPath("COM5", sim.openPty());
        CDeviceRecord* record = g_DeviceMap.Lookup(21);
        // The record outlives a row: the first row adds it and later ones find it. Its fields are
        // set again because one of the answers changes the baud text.
        if (record == nullptr) {
            record = Add(21, 0);
        }
        record->nCommType = kLinkSerial;
        record->strComPort = QStringLiteral("COM5");
        record->nComPortNo = 4;
        record->strBaudrate = QStringLiteral("115200");
        // Drops the link and the loaded mark of the row before, so that Refresh reads this row's
        // simulator and not the cached block.
        InSession([&] { theApp.CloseDeviceHandle(record); });
        FindTalonisConfig(21)->bSerialLoaded.Clear();
        ASSERT_EQ(ConnectInSession(record), kConnectOk);

        CNetworkForm net;
        ASSERT_EQ(net.Form().Refresh(), 1);
        EXPECT_EQ(net.Controls().rs485Mode, 1);
        net.Controls().rs232 = 38400;
        net.StoreControls();
        m_prompter.AnswerMessage(c.answer);
        // Cancel counts as a successful apply as well: the block is still written, with the old
        // speeds in it.
        EXPECT_EQ(net.Form().OnApply(), 1);
        EXPECT_EQ(m_prompter.Messages().value(0), LoadString(2557));
        m_prompter.asked.clear();
        const ConfigStore store = StoreOf(sim, 21);
        ASSERT_FALSE(store.writes.empty());
        EXPECT_EQ(store.writes.back().first, 18);
        EXPECT_EQ(ReadBlockField(store.writes.back().second.data(), kSerial232Speed, 4, false), c.written232);
        EXPECT_EQ(record->strBaudrate, c.baud);
        EXPECT_EQ(FindTalonisConfig(21)->nBaudRate1, c.cached232);
        // nBaudRate2 is the RS-485 speed. It stays at 115200 in each row, since mode 1 does not
        // let the page change it.
        EXPECT_EQ(FindTalonisConfig(21)->nBaudRate2, 115200);
        // Closed while the simulator still exists, and only then is the port mapping dropped,
        // since it names that simulator's pty.
        InSession([&] { theApp.CloseDeviceHandle(record); });
        ClearSerialPortPaths();
    }
}

// The page of a terminal on TCP goes by "다른 장치에 적용" to a terminal on a serial line, which keeps its
// own speeds. That terminal's own page, shown again on the link the write went over, shows the speeds
// it holds, and 적용 with no edit leaves its serial block as it is.
TEST_F(NetworkFormTest, ASerialTargetsOwnPageShowsTheSpeedsItKept) {
    // The two speeds differ from each other and from the 38400 entered later, so swapped speeds or
    // a speed copied from the page would both be seen.
    std::vector<uint8_t> serial(kSerialBlockSize, 0);
    WriteBlockField(serial.data(), kSerial485Speed, 4, 115200);
    WriteBlockField(serial.data(), kSerial232Speed, 4, 57600);
    WriteBlockField(serial.data(), kSerialNetwork, 4, 1);
    WriteBlockField(serial.data(), kSerialRole, 4, 1);
    m_sim.addTerminal(21);
    SetBlock(m_sim, 21, 18, serial);
    SetBlock(m_sim, 21, 16, IpBlock("10.0.0.9", 0, 1470));
    SetSerialPortPath("COM5", m_sim.openPty());
    CDeviceRecord* target = Add(21, 0);
    target->nCommType = kLinkSerial;
    target->strComPort = QStringLiteral("COM5");
    target->nComPortNo = 4;
    target->strBaudrate = QStringLiteral("115200");
    ASSERT_EQ(ConnectInSession(target), kConnectOk);
    {
        // Brings the target's blocks into the store on this link; the page shown at the end works
        // from what is stored there.
        CNetworkForm own;
        ASSERT_EQ(own.Form().Refresh(), 1);
    }

    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, 16, IpBlock("192.168.1.5", 0, 1470));
    // Terminal 1 gets the same serial block, so the RS-232 speed edited below is the one serial
    // difference that could reach the target.
    SetBlock(m_sim, 1, 18, serial);
    CNetworkForm net;
    ASSERT_EQ(net.Form().Refresh(), 1);
    net.Controls().rs232 = 38400;
    net.StoreControls();
    m_prompter.AnswerMessage(IDOK); // 40206
    ChooseDevices({21});
    ASSERT_EQ(net.Form().OnApplyToOthers(), 1);
    ASSERT_EQ(net.Form().Results().size(), 1u);
    // The target counts as written even though its RS-232 speed was held back from the change.
    EXPECT_EQ(net.Form().Results()[0].kind, TargetLine::Written);
    const std::vector<uint8_t> held = StoreOf(m_sim, 21).blocks.at(18);
    EXPECT_EQ(ReadBlockField(held.data(), kSerial232Speed, 4, false), 57600);

    // The target's own page on the link the write went over: no read of the serial block.
    const LinkRef link = CConfigStore::DeviceLink(21);
    // Connecting again must reuse the open link. A new link would make the page read the block
    // afresh, which would hide a wrong speed left in the store.
    ASSERT_EQ(ConnectInSession(target), kConnectOk);
    ASSERT_TRUE(CConfigStore::DeviceLink(21) == link) << "the serial link was opened again";
    CNetworkForm own;
    ASSERT_EQ(own.Form().Refresh(), 1);
    EXPECT_EQ(own.Controls().rs232, 57600) << "the page shows the speed the target kept";
    // With no edit this writes back what the page took from the store, so a stale 38400 there
    // would change the block and fail the comparison that follows.
    EXPECT_EQ(own.Form().OnApply(), 1);
    EXPECT_EQ(StoreOf(m_sim, 21).blocks.at(18), held);
    InSession([&] { theApp.CloseDeviceHandle(target); });
    ClearSerialPortPaths();
}

} // namespace
