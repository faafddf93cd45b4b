// The network tab of a Quillet Plus reader against simulated readers: what is read and shown, which
// bytes "적용" changes (the shown reader's own settings, the server settings of every reader), the
// checks before a write, the follow-ups on the door lists, and the rate change that reopens the line.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2NetForm.h"
#include "frame/DeviceRegistry.h"
#include "transport/Transports.h"
#include "tests/common/RawDb.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;
using namespace ql2net;

namespace {

// Fills a whole block with bytes that depend on offset and seed: with seed 5, byte 0 is 5, byte 1
// is 18 and byte 20 is 265 & 0xFF = 9. Since 13 is odd, no two bytes within 256 consecutive
// offsets are equal, so a byte that lands at a wrong offset nearby shows up in the comparisons.
// Blocks with the seeds 5, 6 and 7 differ at every offset, so bytes copied from one reader to
// another show up too.
std::vector<uint8_t> QL2NetPattern(uint8_t seed) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>((i * 13 + seed) & 0xFF);
    }
    return block;
}

// A reader block with the network fields given; every other byte a pattern.
struct QL2NetFields {
    // The stored flag and the page's radio index run opposite ways: 0 here is shown as radio 1
    // (fixed address), and 1 as radio 0 (DHCP).
    uint8_t dhcp = 0;
    std::array<uint8_t, 4> ip{10, 1, 2, 3}, gateway{10, 1, 2, 254}, subnet{255, 255, 0, 0},
        server{10, 9, 9, 9};
    int32_t port = 1470;
    // The same inversion holds for the server: flag 0 goes with serverRadio 1 and flag 1 with
    // serverRadio 0.
    uint8_t useServer = 0, sync = 1;
    int32_t mode = 3, rate = 0;
    uint8_t sio = 0;
    int32_t slave = 0;
};

// Lays the given fields over the pattern, so the seed shows only in bytes outside them. Addresses
// are copied as four bytes in the order they are read aloud, while port, mode, rate and slave go
// through WriteBlockField as 4-byte numbers.
std::vector<uint8_t> QL2NetBlock(uint8_t seed, const QL2NetFields& f) {
    std::vector<uint8_t> b = QL2NetPattern(seed);
    b[kDhcp] = f.dhcp;
    std::memcpy(b.data() + kIp, f.ip.data(), 4);
    std::memcpy(b.data() + kGateway, f.gateway.data(), 4);
    std::memcpy(b.data() + kSubnet, f.subnet.data(), 4);
    std::memcpy(b.data() + kServer, f.server.data(), 4);
    WriteBlockField(b.data(), kPort, 4, f.port);
    b[kUseServer] = f.useServer;
    b[kClockSync] = f.sync;
    WriteBlockField(b.data(), kMode, 4, f.mode);
    WriteBlockField(b.data(), kRate, 4, f.rate);
    b[kSio] = f.sio;
    WriteBlockField(b.data(), kSlave, 4, f.slave);
    return b;
}

// Byte ranges of the fields: offset and width.
const std::vector<std::pair<int, int>>& QL2NetOwnFields() {
    static const std::vector<std::pair<int, int>> own{{kDhcp, 1},   {kIp, 4},   {kGateway, 4},
                                                      {kSubnet, 4}, {kPort, 4}, {kMode, 4},
                                                      {kRate, 4},   {kSio, 1},  {kSlave, 4}};
    return own;
}
const std::vector<std::pair<int, int>>& QL2NetServerFields() {
    static const std::vector<std::pair<int, int>> server{{kUseServer, 1}, {kClockSync, 1}, {kServer, 4}};
    return server;
}

bool QL2NetInside(size_t i, const std::vector<std::pair<int, int>>& fields) {
    for (auto [offset, width] : fields) {
        // The range is half open: a field at offset 8 with width 4 would cover bytes 8 to 11, and
        // byte 12 is already outside.
        if (i >= size_t(offset) && i < size_t(offset + width)) {
            return true;
        }
    }
    return false;
}

// Puts three Quillet Plus readers (5 and 7 of type 16, 6 of type 17) and one device of another
// family, 8, behind a single simulator port, and leaves reader 5 connected. The two door
// follow-ups are replaced by counters, so a test can tell both whether they ran and how often.
class QL2NetFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        // The port has to be known before the readers are added, because their records are made
        // with it.
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        for (auto [id, type] : {std::pair{5u, 16u}, std::pair{6u, 17u}, std::pair{7u, 16u}}) {
            m_sim.addTerminal(id, type);
            // The ID serves as the seed, so the readers hold different patterns. The block names
            // port 1470 while the simulator listens on m_port; a test that writes a fixed address
            // over TCP therefore sets a reachable port first.
            SetBlock(m_sim, id, 80, QL2NetBlock(uint8_t(id), {}));
            Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
        }
        // Device 8 is there to be chosen in "다른 장치에 적용" and turned down as no target.
        Add(8, m_port, kFamilyTalonis, 8);
        m_sim.addTerminal(8, 8);
        DevConfigHooks().rebuildDoorList = [this] { ++m_doorRebuilds; };
        QL2DoorTabReloader() = [this] { ++m_doorTabFills; };
        Connect(5);
    }
    void TearDown() override {
        // The callback captures this fixture, so it is taken out before the fixture goes away.
        QL2DoorTabReloader() = nullptr;
        DevConfigFixture::TearDown();
    }
    // A failed ASSERT_EQ leaves only this helper; the calling test carries on with its next
    // statement.
    void Connect(uint32_t id) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    // Returns a copy of the block the simulated reader holds, not the program's cache, so a
    // snapshot taken before a write stays as it was.
    std::vector<uint8_t> Held(uint32_t id) { return StoreOf(m_sim, id).blocks.at(80); }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
    int m_doorRebuilds = 0;
    int m_doorTabFills = 0;
};

TEST_F(QL2NetFormTest, ShowsTheReaderAndApplyChangesOnlyItsNetworkFields) {
    QL2NetFields f;
    f.port = m_port; // the reader keeps listening where the record reaches it
    f.ip = {127, 0, 0, 1};
    SetBlock(m_sim, 5, 80, QL2NetBlock(5, f));
    CQL2NetworkForm form;
    // Frames from connecting are dropped, so the read list below holds only what Refresh asked
    // for: one read of block 80.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
    QL2NetControls& c = form.Controls();
    EXPECT_EQ(c.dhcpRadio, 1);
    EXPECT_EQ(c.ip, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(c.subnet, QStringLiteral("255.255.0.0")); // loading never puts in 255.255.255.0
    EXPECT_EQ(c.gateway, QStringLiteral("10.1.2.254"));
    EXPECT_EQ(c.server, QStringLiteral("10.9.9.9"));
    EXPECT_EQ(c.port, QString::number(m_port));
    EXPECT_TRUE(c.addressEnabled);
    // The server flag in the block is 0, so its address is shown but cannot be edited.
    EXPECT_FALSE(c.serverEnabled);
    EXPECT_EQ(FindQL2Config(5)->bNetworkLoaded, 1);

    // Every field changed; the server is not used, so the port goes only as the reader's own.
    c.gateway = QStringLiteral("192.168.7.1");
    c.subnet = QStringLiteral("255.255.255.128");
    c.server = QStringLiteral("172.16.0.20");
    c.clockSync = 0;
    c.mode = 1;
    // Box k becomes bit k of one byte: boxes 0 and 2 ticked give 1 + 4 = 0b0101, checked below.
    c.sio = {1, 0, 1, 0};
    c.slave = QStringLiteral("12");
    const std::vector<uint8_t> before = Held(5);
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> after = Held(5);
    // For the shown reader both field lists may change. All other bytes must still carry the
    // pattern, which proves that the write patches the block and does not build it anew.
    for (size_t i = 0; i < after.size(); ++i) {
        if (!QL2NetInside(i, QL2NetOwnFields()) && !QL2NetInside(i, QL2NetServerFields())) {
            ASSERT_EQ(after[i], before[i]) << i;
        }
    }
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + kGateway, after.begin() + kGateway + 4),
              (std::vector<uint8_t>{192, 168, 7, 1}));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + kSubnet, after.begin() + kSubnet + 4),
              (std::vector<uint8_t>{255, 255, 255, 128}));
    // The server address is written although use of the server is switched off.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + kServer, after.begin() + kServer + 4),
              (std::vector<uint8_t>{172, 16, 0, 20}));
    EXPECT_EQ(after[kClockSync], 0);
    EXPECT_EQ(ReadBlockField(after.data(), kMode, 4, true), 1);
    // The rate was not edited, so it must come back as the 0 it was read with.
    EXPECT_EQ(ReadBlockField(after.data(), kRate, 4, true), 0);
    EXPECT_EQ(after[kSio], 0b0101);
    EXPECT_EQ(ReadBlockField(after.data(), kSlave, 4, true), 12);
    EXPECT_EQ(m_status.ids.back(), 4509);
    // One successful write runs both door follow-ups once.
    EXPECT_EQ(m_doorRebuilds, 1);
    EXPECT_EQ(m_doorTabFills, 1);
}

TEST_F(QL2NetFormTest, CodesOutsideTheListsAndTheDefaults) {
    QL2NetFields f;
    f.mode = 9;
    f.rate = 7;
    f.dhcp = 1;
    SetBlock(m_sim, 5, 80, QL2NetBlock(5, f));
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Codes the lists do not name are kept as read and shown as such; "적용" writes them back unchanged.
    EXPECT_EQ(form.Controls().mode, 9);
    EXPECT_EQ(form.Controls().rate, 7);
    EXPECT_EQ(QL2NetModeText(9), QStringLiteral("알 수 없음 (9)"));
    EXPECT_EQ(QL2NetRateText(7), QStringLiteral("알 수 없음 (7)"));
    // Points into the store's block, not the page's. It is read again at the end of the test to
    // show that the two differ after OnDefaults.
    const uint8_t* cached = FindQL2Config(5)->config.data();
    EXPECT_EQ(ReadBlockField(cached, kRate, 4, true), 7);
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(ReadBlockField(Held(5).data(), kRate, 4, true), 7);
    EXPECT_EQ(ReadBlockField(Held(5).data(), kMode, 4, true), 9);

    // Defaults stay in the page until "적용" (the store keeps what the reader holds); the clock
    // synchronisation keeps its value.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    const QL2NetControls& c = form.Controls();
    EXPECT_EQ(c.port, QStringLiteral("1471"));
    EXPECT_EQ(c.mode, 3);
    EXPECT_EQ(c.rate, 0);
    EXPECT_EQ(c.dhcpRadio, 0);
    EXPECT_EQ(c.serverRadio, 1);
    // The block was built with synchronisation on, and the defaults leave that 1 in place.
    EXPECT_EQ(c.clockSync, 1);
    // The controls and the page's own copy of the block are checked separately, since "적용" could
    // otherwise send values that differ from those shown.
    EXPECT_EQ(PageField(form.Form(), kPort), 1471u);
    EXPECT_EQ(PageField(form.Form(), kMode), 3u);
    // The DHCP field is one byte wide, so the bytes after it are masked off. Flag 1 matches
    // dhcpRadio 0 above.
    EXPECT_EQ(PageField(form.Form(), kDhcp) & 0xFF, 1u);
    // The page now says mode 3, but the store still has the 9 that was read from and written back
    // to the reader.
    EXPECT_EQ(ReadBlockField(cached, kMode, 4, true), 9);
}

TEST_F(QL2NetFormTest, BadAddressOrPortIsRefusedBeforeAnyTraffic) {
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    int focused = 0;
    // The callbacks record a number in place of moving the focus; 0 means that neither was called.
    form.focusIp = [&] { focused = 1038; };
    form.focusPort = [&] { focused = 1012; };
    struct Case {
        const char* name;
        int dhcpRadio;
        const char* ip;
        const char* port;
        int message; // 0: written; kPortRange: the range message naming the port field
        int focus;
    };
    constexpr int kPortRange = -1;
    const Case cases[] = {
        {"fixed 0.0.0.0", 1, "0.0.0.0", "1470", 40217, 1038},
        {"fixed blank", 1, "", "1470", 40217, 1038},
        {"port 0", 0, "0.0.0.0", "0", kPortRange, 1012},
        {"port 65536", 0, "0.0.0.0", "65536", kPortRange, 1012},
        {"port blank", 0, "0.0.0.0", "", kPortRange, 1012},
        {"DHCP and port 65535", 0, "0.0.0.0", "65535", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        focused = 0;
        form.Controls().dhcpRadio = c.dhcpRadio;
        form.Controls().ip = QString::fromLatin1(c.ip);
        form.Controls().port = QString::fromLatin1(c.port);
        // An answer is queued only where a message is expected, so none is left over for the
        // accepted row.
        if (c.message != 0) {
            m_prompter.AnswerMessage(IDOK);
        }
        m_prompter.asked.clear();
        m_sim.clearFrames();
        EXPECT_EQ(form.Form().OnApply(), c.message == 0 ? 1 : 0);
        // Works in both directions: a refused row must cause neither a read nor a write, and the
        // accepted row must cause traffic.
        EXPECT_EQ(Commands(m_sim, 5, {kCmdReadConfig, kCmdWriteConfig}).empty(), c.message != 0);
        if (c.message != 0) {
            EXPECT_EQ(m_prompter.Messages().value(0),
                      c.message == kPortRange
                          ? NumberRangeMessage(LoadString(49706), QString::fromLatin1(c.port), 1, 65535)
                          : LoadString(c.message));
        }
        EXPECT_EQ(focused, c.focus);
    }
}

TEST_F(QL2NetFormTest, AWrongAddressIsRefusedAsTypedNamingItsField) {
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Pointers to members let one loop spoil a single field per round, paired with the label its
    // message has to name.
    const std::pair<QString QL2NetControls::*, int> fields[] = {
        {&QL2NetControls::ip, 49703}, {&QL2NetControls::subnet, 49704}, {&QL2NetControls::server, 49710}};
    for (const auto& [field, label] : fields) {
        SCOPED_TRACE(label);
        QL2NetControls& c = form.Controls();
        // All the inputs are set again in each round, so the bad text of the round before is gone
        // and only the field under test is wrong.
        c.dhcpRadio = 1;
        c.ip = QStringLiteral("10.0.0.5");
        c.subnet = QStringLiteral("255.255.255.0");
        c.server = QString();
        c.port = QStringLiteral("1470");
        c.*field = QStringLiteral("999.1.2.3");
        m_prompter.asked.clear();
        m_prompter.AnswerMessage(IDOK);
        m_sim.clearFrames();
        EXPECT_EQ(form.Form().OnApply(), 0);
        // The whole list is compared, so exactly one message may appear, quoting the text as
        // typed: 999 does not fit in an address byte.
        EXPECT_EQ(m_prompter.Messages(),
                  QStringList{BadAddressMessage(LoadString(label), QStringLiteral("999.1.2.3"))});
        EXPECT_TRUE(Commands(m_sim, 5, {kCmdReadConfig, kCmdWriteConfig}).empty());
    }
}

// A port typed out of its range went into the reader's cached block as typed, and a slave number
// beyond a signed 32-bit number was stored as 0, without a word. Now the cached block keeps what the
// reader holds, and "적용" names the field and its range before any traffic.
TEST_F(QL2NetFormTest, ANumberOutOfItsRangeKeepsTheCachedValueAndIsRefusedNamingTheField) {
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.OnModeChanged(1); // host: the slave number can be edited
    const uint8_t* cached = FindQL2Config(5)->config.data();
    struct Case {
        const char* text;
        // Enters the text the way the page does, through the edit handler, because the handler is
        // where a bad number could reach the cached block.
        std::function<void(const QString&)> type;
        int label, offset;
        uint64_t high;
    };
    const Case cases[] = {
        {"70000", [&](const QString& t) { form.OnPortEdited(t); }, 49706, kPort, 65535},
        {"0", [&](const QString& t) { form.OnPortEdited(t); }, 49706, kPort, 65535},
        {"2147483648",
         [&](const QString& t) {
             form.Controls().slave = t;
             form.OnAddressOrSyncChanged();
         },
         49715, kSlave, 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Good values go in first, so the bad text of the previous round does not remain in the
        // other field and cause the refusal.
        form.OnPortEdited(QString::number(m_port));
        form.Controls().slave = QStringLiteral("12");
        form.OnAddressOrSyncChanged();
        // Taken after the good values and before the bad one, so the comparison below sees the
        // effect of the bad edit alone.
        const int64_t held = ReadBlockField(cached, c.offset, 4, true);
        c.type(QString::fromLatin1(c.text));
        EXPECT_EQ(ReadBlockField(cached, c.offset, 4, true), held);
        m_prompter.asked.clear();
        m_prompter.AnswerMessage(IDOK);
        m_sim.clearFrames();
        EXPECT_EQ(form.Form().OnApply(), 0);
        // The port starts at 1 and the slave number at 0, so the lower limit in the message
        // depends on the field.
        const uint64_t low = c.label == 49706 ? 1 : 0;
        EXPECT_EQ(m_prompter.Messages(), QStringList{NumberRangeMessage(
                                             LoadString(c.label), QString::fromLatin1(c.text), low, c.high)});
        EXPECT_TRUE(Commands(m_sim, 5, {kCmdReadConfig, kCmdWriteConfig}).empty());
    }
}

TEST_F(QL2NetFormTest, ApplyToOthersSendsOnlyTheServerSettings) {
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    for (uint32_t id : {6u, 7u}) {
        Connect(id);
        // The flags are set by hand so that the check after the write can see them being cleared.
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(id)->bNetworkLoaded, 1);
    }
    // Connecting to 6 and 7 moved the current device; the form must send from reader 5.
    Connect(5);
    // The first pass has the server off and must leave the port of the others alone; the second
    // has it on, and the port may go with the server settings.
    for (bool useServer : {false, true}) {
        SCOPED_TRACE(useServer);
        QL2NetControls& c = form.Controls();
        c.serverRadio = useServer ? 0 : 1;
        c.server = QStringLiteral("10.20.30.40");
        c.port = QStringLiteral("1555");
        // Mode and DHCP are changed on the page as well, so that sending them by mistake would
        // alter the other readers' blocks.
        c.mode = 0;
        c.dhcpRadio = 0;
        c.clockSync = 0;
        std::map<uint32_t, std::vector<uint8_t>> before;
        for (uint32_t id : {6u, 7u}) {
            // Taken anew in each pass, because the first pass has already changed these blocks.
            before[id] = Held(id);
        }
        ChooseDevices({6, 7, 8});
        m_prompter.AnswerMessage(IDOK); // the warning that address settings are not sent
        m_prompter.asked.clear();
        ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
        EXPECT_EQ(m_prompter.Messages().value(0), LoadString(40206));
        for (uint32_t id : {6u, 7u}) {
            const std::vector<uint8_t> after = Held(id);
            for (size_t i = 0; i < after.size(); ++i) {
                const bool sent =
                    QL2NetInside(i, QL2NetServerFields()) || (useServer && QL2NetInside(i, {{kPort, 4}}));
                if (!sent) {
                    ASSERT_EQ(after[i], before[id][i]) << id << " byte " << i;
                }
            }
            EXPECT_EQ(after[kUseServer], useServer ? 1 : 0);
            EXPECT_EQ(after[kClockSync], 0);
            EXPECT_EQ(std::vector<uint8_t>(after.begin() + kServer, after.begin() + kServer + 4),
                      (std::vector<uint8_t>{10, 20, 30, 40}));
            // A reader written to this way has its network part marked as not loaded, so its
            // cached values no longer count as read. The flag is set again for the next pass.
            EXPECT_EQ(FindQL2Config(id)->bNetworkLoaded, 0) << id;
            ConfigStoreTestAccess::SetLoaded(FindQL2Config(id)->bNetworkLoaded, 1);
        }
        // There is one result per chosen device, including device 8, which is reported as no
        // target and gets no write.
        ASSERT_EQ(form.Form().Results().size(), 3u);
        EXPECT_EQ(form.Form().Results()[2].kind, TargetLine::NotTarget);
        EXPECT_TRUE(Commands(m_sim, 8, {kCmdWriteConfig}).empty());
        // Visiting the other readers must end with reader 5 current again.
        EXPECT_EQ(CurrentDeviceId(), 5u);
    }
    // Two passes give two calls: the follow-ups run once per operation, not once per reader, which
    // would make four.
    EXPECT_EQ(m_doorRebuilds, 2);
    EXPECT_EQ(m_doorTabFills, 2);
}

TEST_F(QL2NetFormTest, IgnoredFailureIsNoSuccessButTheDoorsFollow) {
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    RefuseWrite(m_sim, 5, 80);
    m_prompter.AnswerMessage(IDIGNORE);
    m_status.ids.clear();
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    // An attempt reads the block before writing it, so the number of reads gives the number of
    // attempts.
    EXPECT_EQ(ReadTypes(m_sim, 5).size(), 2u); // two attempts: one silent retry, then the question
    EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
    // After "ignore" the operation returns 0 and shows no 4509, yet both door follow-ups run.
    EXPECT_EQ(m_doorRebuilds, 1);
    EXPECT_EQ(m_doorTabFills, 1);
    // Abort runs no follow-up.
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_EQ(m_doorRebuilds, 1);
}

TEST_F(QL2NetFormTest, PortAndFixedAddressOfATcpReaderReachItsRecord) {
    // The simulator listens on a second port too, so the reader can be reached after its port has
    // changed.
    const uint16_t otherPort = m_sim.listenTcp();
    CDeviceRecord* record = g_DeviceMap.Lookup(5);
    record->bNew = 1;
    // The record needs a row in tb_localdevice, or the query below would have nothing to find.
    ASSERT_EQ(InsertLocalDevice(record), 1);
    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    form.Controls().dhcpRadio = 1;
    form.Controls().ip = QStringLiteral("127.0.0.1");
    form.Controls().port = QString::number(otherPort);
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(record->nIPPort, otherPort);
    // inet_addr gives the address in network byte order, and that is the form the record keeps.
    EXPECT_EQ(record->nIPAddr, inet_addr("127.0.0.1"));
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT nIPPort FROM tb_localdevice WHERE nDeviceID=5"),
              std::to_string(otherPort));
    // The reader was reached again at its new port.
    InSession([&] { EXPECT_EQ(theApp.m_bConnected, 1); });
    // The record alone would not prove a reconnect; the open connection has to carry the new port
    // as well.
    InSession([&] { EXPECT_EQ(theApp.m_Connection->nIPPort, int32_t(otherPort)); });
}

TEST_F(QL2NetFormTest, RateChangeOnTheSerialLineIsStoredAndReopensIt) {
    QL2NetFields f;
    f.rate = 0;
    SetBlock(m_sim, 5, 80, QL2NetBlock(5, f));
    SetSerialPortPath("COM5", m_sim.openPty());
    CDeviceRecord* record = g_DeviceMap.Lookup(5);
    // The TCP connection opened by the fixture is closed while the record still describes it; only
    // then is the record turned into a serial one.
    InSession([&] { theApp.CloseDeviceHandle(record); });
    record->nCommType = kLinkSerial;
    record->strComPort = QStringLiteral("COM5");
    record->nComPortNo = 4;
    record->strBaudrate = QStringLiteral("115200");
    record->bNew = 1;
    ASSERT_EQ(InsertLocalDevice(record), 1);
    ASSERT_EQ(ConnectInSession(record), kConnectOk);

    CQL2NetworkForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Starts from code 0 beside "115200"; code 2 must reach the reader as the number 2, and the
    // record and its database row as the text "38400".
    form.Controls().rate = 2;
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(ReadBlockField(Held(5).data(), kRate, 4, true), 2);
    EXPECT_EQ(record->strBaudrate, QStringLiteral("38400"));
    EXPECT_EQ(RawDb(LocalPath()).Value("SELECT strBaudrate FROM tb_localdevice WHERE nDeviceID=5"), "38400");
    // The line was opened again at the new rate.
    InSession([&] { EXPECT_EQ(theApp.m_bConnected, 1); });
    // The rate is asked of the open connection, because an updated record could still go with a
    // line running at the old rate.
    InSession([&] { EXPECT_EQ(theApp.m_Connection->BaudText(), QStringLiteral("38400")); });
    // The line is closed before the mapping of COM5 to the simulator's pseudo-terminal is removed.
    InSession([&] { theApp.CloseDeviceHandle(record); });
    ClearSerialPortPaths();
}

TEST_F(QL2NetFormTest, EmergencyTableComesFromTheReaderWhileItsIoPartIsUnread) {
    std::vector<uint8_t> block = QL2NetBlock(5, {});
    // A marker byte in the reader's block; finding it in the cache below shows where the table
    // came from.
    block[kReaderEmergencyOffset] = 0x5A;
    SetBlock(m_sim, 5, 80, block);
    // With this flag clear the cached block does not count as read, so the load has to go to the
    // reader.
    FindQL2Config(5)->bIoLoaded.Clear();
    const EmergencySource source = QL2EmergencySource(5);
    ASSERT_EQ(LoadEmergencyTable(source), 1);
    EXPECT_EQ(FindQL2Config(5)->config[kReaderEmergencyOffset], 0x5A);
    // A read that fails shows 4511 with the reader's ID and opens nothing.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDOK);
    m_prompter.asked.clear();
    // The same source is loaded again right after a success, and it still fails on the refused
    // read: the first load did not make the I/O part count as read.
    EXPECT_EQ(LoadEmergencyTable(source), 0);
    EXPECT_EQ(m_prompter.Messages().value(0), QString::asprintf(LoadString(4511).toUtf8().constData(), 5u));
    m_sim.setFaults({});
}

} // namespace
