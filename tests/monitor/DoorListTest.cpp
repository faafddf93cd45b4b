// The door list: blocks written by hand, the build against simulated terminals and Quillet Plus
// readers (cache or read), and the door commands, directly and through the server program.
#include "tests/common/ConfigStoreTestAccess.h"
#include "MonitorTestSupport.h"

#include "core/StringTable.h"
#include "core/TextFill.h"
#include "terminal/TerminalControlCommands.h"
#include "server/ServerLink.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"
#include "tests/sdk/server/ServerTestSupport.h"

#include <cstring>

using namespace monitortest;

namespace {

// Tests the way from raw configuration blocks to the door list and on to door commands.
// Hand-written blocks go straight to the two parsers first; then RebuildDoorList works on
// simulated devices, taking a block from the cache when its loaded flag is set and reading it from
// the device otherwise. The command tests mark doors in the global g_DoorList and look at what the
// simulators received. Simulated blocks are set before connecting, since the connection itself
// fills caches.
constexpr uint16_t kCmdReadConfig = 48;

// Low byte first. Nothing checks the range, so at + 1 must lie inside the block.
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Byte i takes bits 8 * i and up, which puts the lowest byte first as in Put16.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
}

// A terminal's door block: count, and the two source words of each entry.
std::vector<uint8_t> DoorBlock(uint32_t count, uint16_t s00, uint16_t s01, uint16_t s10 = 0,
                               uint16_t s11 = 0) {
    // Starting from zeros leaves every field not written here at 0, which as a source word names
    // no device.
    std::vector<uint8_t> b(kDoorBlockSize, 0);
    Put16(b, 40, s00);
    Put16(b, 42, s01);
    // Door entries are 64 bytes apart, so the second door's source words sit at 104 and 106.
    Put16(b, 64 + 40, s10);
    Put16(b, 64 + 42, s11);
    Put32(b, 136, count);
    return b;
}
// attached is the device number that source word 2 refers to. A noDoor value of 2 suppresses the
// doors, while 0 and 1 let them through.
std::vector<uint8_t> SerialBlock(uint32_t attached, uint32_t noDoor) {
    std::vector<uint8_t> b(kSerialBlockSize, 0);
    Put32(b, 16, attached);
    Put32(b, 20, noDoor);
    return b;
}
// A reader keeps in one block what a terminal spreads over two. The entries at 7584 and 7648 are
// again 64 bytes apart with the source words at 40 and 42; only door 0's first word and door 1's
// second word are set, the other two stay 0.
std::vector<uint8_t> ReaderBlock(uint32_t count, uint32_t noDoor, uint32_t attached, uint16_t s00,
                                 uint16_t s11) {
    std::vector<uint8_t> b(kQl2ConfigBlockSize, 0);
    Put16(b, 7584 + 40, s00);
    Put16(b, 7648 + 42, s11);
    Put32(b, 7720, count);
    Put32(b, 7776, noDoor);
    Put32(b, 7792, attached);
    return b;
}

// "name:device:number:door0:door1" of each door.
std::vector<std::string> Describe(const std::vector<std::unique_ptr<CDoorData>>& doors) {
    std::vector<std::string> out;
    for (const auto& d : doors) {
        out.push_back(d->strDoorName.toStdString() + ":" + std::to_string(d->nDeviceID) + ":" +
                      std::to_string(d->nDoorNumber) + ":" + std::to_string(d->nDoor0EventDeviceID) + ":" +
                      std::to_string(d->nDoor1EventDeviceID));
    }
    return out;
}
// Describe wants a vector of owning pointers, so each door is copied; the list keeps its own
// objects.
std::vector<std::string> DescribeList() {
    std::vector<std::unique_ptr<CDoorData>> copy;
    for (size_t i = 0; i < g_DoorList.GetCount(); ++i) {
        copy.push_back(std::make_unique<CDoorData>(*g_DoorList.GetAt(i)));
    }
    return Describe(copy);
}

class MonitorDoors : public MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    static CDeviceRecord Named(uint32_t id) {
        CDeviceRecord r;
        r.nDeviceID = id;
        r.strDoor1Name = QStringLiteral("정문");
        r.strDoor2Name = QStringLiteral("후문");
        return r;
    }
    // Replaces the block the simulated terminal will answer with. Add the terminal first. The
    // tests use type 96 for the door block, 18 for the serial block and 80 for a reader's
    // configuration. The lambda returns 0 only because with() hands back the lambda's result.
    void SetBlock(uint32_t id, uint16_t type, std::vector<uint8_t> bytes) {
        m_sim.with(id, [&](SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[type] = std::move(bytes);
            return 0;
        });
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(MonitorDoors, BlocksByHand) {
    const CDeviceRecord t = Named(3);
    struct Case {
        const char* what;
        std::vector<uint8_t> door, serial;
        std::vector<std::string> doors;
    };
    // Source word 1 stands for the terminal itself, 2 for the attached device, 0 and 3 for none.
    // In the fourth row door 0 has the words 1 and 3, giving 3 and 0, and door 1 has 2 and 1,
    // giving 9 and 3.
    const Case cases[] = {
        {"no-door word 2 with two doors", DoorBlock(2, 1, 1), SerialBlock(9, 2), {}},
        {"no doors", DoorBlock(0, 1, 1), SerialBlock(9, 0), {}},
        {"one door: own and attached", DoorBlock(1, 1, 2), SerialBlock(9, 0), {"정문:3:0:3:9"}},
        {"two doors, source 3 names none",
         DoorBlock(2, 1, 3, 2, 1),
         SerialBlock(9, 1),
         {"정문:3:0:3:0", "후문:3:1:9:3"}},
        {"a count above 2 still gives two",
         DoorBlock(5, 0, 0),
         SerialBlock(0, 0),
         {"정문:3:0:0:0", "후문:3:1:0:0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Describe(DoorsFromTerminalBlocks(t, c.door.data(), c.serial.data())), c.doors);
    }
    // The temporary blocks live until the end of this full statement, so the pointers from data()
    // stay valid during the call. The doors returned must not depend on them afterwards.
    const auto doors = DoorsFromTerminalBlocks(t, DoorBlock(1, 1, 1).data(), SerialBlock(0, 0).data());
    EXPECT_EQ(doors[0]->strState, LoadString(IDS_DOOR_CLOSED));
    EXPECT_TRUE(doors[0]->strAlarm.isEmpty() && doors[0]->strLastEvent.isEmpty() && !doors[0]->bChecked);

    const CDeviceRecord r = Named(5);
    // Door 0's first word is 1, the reader's own number 5; door 1's second word is 2, the attached
    // device 8.
    EXPECT_EQ(Describe(DoorsFromReaderBlock(r, ReaderBlock(2, 0, 8, 1, 2).data())),
              (std::vector<std::string>{"정문:5:0:5:0", "후문:5:1:0:8"}));
    EXPECT_TRUE(DoorsFromReaderBlock(r, ReaderBlock(2, 2, 8, 1, 2).data()).empty());
}

TEST_F(MonitorDoors, RebuildReadsWhatTheCacheLacksAndPassesOverFailures) {
    // Blocks before the connection, which reads what it reads into the caches.
    m_sim.addTerminal(3);
    m_sim.addTerminal(4);
    m_sim.addTerminal(5, 16);
    SetBlock(3, 96, DoorBlock(2, 1, 1)); // not read: the cache holds another one
    SetBlock(3, 18, SerialBlock(0, 0));
    // Source word 2 with 44 attached makes 44 the event device of terminal 4's door, hence
    // "B1:4:0:44:0" below.
    SetBlock(4, 96, DoorBlock(1, 2, 0));
    SetBlock(4, 18, SerialBlock(44, 0));
    SetBlock(5, 80, ReaderBlock(2, 0, 0, 1, 1));
    CDeviceRecord* a = ConnectedTerminal(m_sim, m_port, 3);
    a->strDoor1Name = QStringLiteral("A1");
    CDeviceRecord* b = ConnectedTerminal(m_sim, m_port, 4);
    b->strDoor1Name = QStringLiteral("B1");
    CDeviceRecord* q = ConnectedTerminal(m_sim, m_port, 5, 16);
    q->strDoor1Name = QStringLiteral("Q1");
    q->strDoor2Name = QStringLiteral("Q2");
    // Terminal 3: its door block from the cache, its serial block read. Terminal 4 and the reader:
    // everything read.
    CTalonisConfig* cache3 = g_TalonisConfigCache.Lookup(3);
    // The cached block has one door where the terminal's own has two. A single "A1" door in the
    // result therefore proves that the cache was used.
    const auto door3 = DoorBlock(1, 1, 0);
    std::memcpy(cache3->door.data(), door3.data(), door3.size());
    ConfigStoreTestAccess::SetLoaded(cache3->bDoorLoaded, 1);
    // With this flag cleared and the door flag set, the serial block is the only thing terminal 3
    // still has to be asked for.
    cache3->bSerialLoaded.Clear();
    g_TalonisConfigCache.Lookup(4)->bDoorLoaded.Clear();
    g_TalonisConfigCache.Lookup(4)->bSerialLoaded.Clear();
    g_QL2ConfigCache.Lookup(5)->bConfigLoaded.Clear();
    // Drops the reads made while connecting, so the count below covers the rebuild alone.
    m_sim.clearFrames();
    RebuildDoorList();
    EXPECT_EQ(DescribeList(),
              (std::vector<std::string>{"A1:3:0:3:0", "B1:4:0:44:0", "Q1:5:0:5:0", "Q2:5:1:0:5"}));
    EXPECT_EQ(CountFrames(m_sim, 3, kCmdReadConfig), 1); // only the serial block

    // Reads refused: terminal 4 is passed over, the others come from their caches (the reader's
    // connection loaded its block); a rebuild clears every check mark.
    g_DoorList.GetAt(0)->bChecked = 1;
    portavia::sim::Faults faults;
    // Only configuration reads are refused; other commands still get their normal answer.
    faults.replyCodeFor[kCmdReadConfig] = 105;
    m_sim.setFaults(faults);
    // With both flags set terminal 3 needs no read, so the refusal cannot remove it from the list.
    ConfigStoreTestAccess::SetLoaded(g_TalonisConfigCache.Lookup(3)->bSerialLoaded, 1);
    RebuildDoorList();
    // If this block were not cached, the reader would have to be read and would drop out as
    // terminal 4 does.
    ASSERT_TRUE(g_QL2ConfigCache.Lookup(5)->bConfigLoaded);
    EXPECT_EQ(DescribeList(), (std::vector<std::string>{"A1:3:0:3:0", "Q1:5:0:5:0", "Q2:5:1:0:5"}));
    EXPECT_EQ(g_DoorList.GetAt(0)->bChecked, 0);
    // The device current before is current again.
    EXPECT_EQ(InSession([] { return theApp.m_Connection->nDeviceID; }), 5u);
}

TEST_F(MonitorDoors, CommandsReachOnlyCheckedDoorsOfKnownDevices) {
    m_sim.addTerminal(3);
    m_sim.addTerminal(4);
    SetBlock(3, 96, DoorBlock(2, 1, 1));
    SetBlock(3, 18, SerialBlock(0, 0));
    SetBlock(4, 96, DoorBlock(1, 1, 1));
    SetBlock(4, 18, SerialBlock(0, 0));
    ConnectedTerminal(m_sim, m_port, 3);
    ConnectedTerminal(m_sim, m_port, 4);
    RebuildDoorList();
    // The order is door 0 and door 1 of terminal 3, then door 0 of terminal 4; the indexes 0 to 2
    // used below rely on it.
    ASSERT_EQ(g_DoorList.GetCount(), 3u);

    m_sim.clearFrames();
    // Nothing is checked yet, so no door command may go out and there is no alarm to release.
    ControlCheckedDoors(kDoorActionOpen);
    EXPECT_FALSE(ReleaseCheckedAlarms());
    EXPECT_EQ(CountFrames(m_sim, 3, kCmdDoorControl) + CountFrames(m_sim, 4, kCmdDoorControl), 0);

    g_DoorList.GetAt(1)->bChecked = 1; // door 1 of terminal 3
    g_DoorList.GetAt(2)->bChecked = 1; // door 0 of terminal 4
    ControlCheckedDoors(kDoorActionOpen);
    ControlCheckedDoors(kDoorActionClose);
    // These are copies of the simulator's state, taken after both commands. Requests are in order
    // of arrival, open with action 1 and close with action 0, and word1 carries the door number.
    const auto doors3 =
        m_sim.with(3, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>(); });
    const auto doors4 =
        m_sim.with(4, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>(); });
    ASSERT_EQ(doors3.requests.size(), 2u);
    EXPECT_EQ(doors3.requests[0].word1, 1u);
    EXPECT_EQ(doors3.requests[0].action, 1);
    EXPECT_EQ(doors3.requests[1].action, 0);
    ASSERT_EQ(doors4.requests.size(), 2u);
    EXPECT_EQ(doors4.requests[0].word1, 0u);

    // A door whose device is gone is passed over.
    CDeviceRecord* gone = g_DeviceMap.Lookup(4);
    // Door 0 of terminal 4 stays in the list and stays checked; only its device record goes away.
    // The command must cope with a failed lookup, and the count of requests stays at 2.
    UnregisterDeviceRecord(gone);
    ControlCheckedDoors(kDoorActionOpen);
    EXPECT_EQ(m_sim.with(
                  4, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>().requests.size(); }),
              2u);

    // Both doors of terminal 3 get an alarm but only index 1 is checked, so index 0 must keep its
    // own.
    g_DoorList.GetAt(1)->strAlarm = LoadString(IDS_DOOR_FORCED);
    g_DoorList.GetAt(0)->strAlarm = LoadString(IDS_DOOR_FORCED);
    EXPECT_TRUE(ReleaseCheckedAlarms());
    EXPECT_TRUE(g_DoorList.GetAt(1)->strAlarm.isEmpty());
    EXPECT_FALSE(g_DoorList.GetAt(0)->strAlarm.isEmpty());

    CheckAllDoors(true);
    EXPECT_TRUE(g_DoorList.GetAt(0)->bChecked && g_DoorList.GetAt(2)->bChecked);
    CheckAllDoors(false);
    EXPECT_FALSE(g_DoorList.GetAt(1)->bChecked);
}

// A terminal behind the server program: its own server connection for each command.
class MonitorServerDoors : public MonitorFixture {
  protected:
    // The server passes traffic on to m_behind, so terminal 3 has to exist in both: in the server
    // as a known terminal, in m_behind as the one that carries out commands. The client
    // credentials are put in place before the address and port are published to theApp.
    void SetUp() override {
        MonitorFixture::SetUp();
        portavia::test::UseTestClientCredentials(m_folder);
        const auto& pki = portavia::test::Pki();
        m_server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            registrytest::SimConfigWithSdkKeys().keys);
        m_behind.addTerminal(3);
        m_server->addTerminal({.id = 3});
        m_server->relayTo(&m_behind);
        theApp.ServerIP = int(0x7F000001);
        theApp.ServerPort = m_server->listen();
    }
    // Address and port go back to 0 because the application object outlives the test and would
    // otherwise point at a server that is gone. The base part runs last, the reverse of SetUp.
    void TearDown() override {
        TQ_InitSDK();
        m_server.reset();
        SetServerTlsConfigPath("");
        ResetServerTlsContext();
        theApp.ServerIP = 0;
        theApp.ServerPort = 0;
        MonitorFixture::TearDown();
    }
    portavia::test::TempFolder m_folder;
    TerminalSimulator m_behind{registrytest::SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::ServerSimulator> m_server;
};

TEST_F(MonitorServerDoors, OpenAndCloseThroughTheServerProgram) {
    // This only registers the record and connects nothing, so the door command has to open its own
    // connection; the count of 1 below shows that it did.
    AddRecord(3, kFamilyTalonis, kLinkServer);
    auto door = std::make_unique<CDoorData>();
    door->nDeviceID = 3;
    door->nDoorNumber = 1;
    door->bChecked = 1;
    g_DoorList.AddTail(std::move(door));
    ControlCheckedDoors(kDoorActionOpen);
    const auto state =
        m_behind.with(3, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>(); });
    ASSERT_EQ(state.requests.size(), 1u);
    EXPECT_EQ(state.requests[0].word1, 1u);
    EXPECT_EQ(state.requests[0].action, 1);
    EXPECT_EQ(m_server->connections(), 1);
    EXPECT_EQ(theApp.m_hServer, -1); // the application's own server link was not used

    // A status check that fails sends no door command; the box at the end names the door.
    portavia::sim::Faults faults;
    // Just command 4 is refused. A door command would still have been accepted, so the unchanged
    // count of 1 shows that none was sent.
    faults.replyCodeFor[4] = 105;
    m_behind.setFaults(faults);
    // The answer is queued beforehand because the box comes up inside the call that follows.
    m_prompter.AnswerMessage(IDOK);
    ControlCheckedDoors(kDoorActionClose);
    EXPECT_EQ(m_behind.with(
                  3, [](SimTerminal& t) { return t.state<portavia::sim::RelayDoorState>().requests.size(); }),
              1u);
    ASSERT_EQ(m_prompter.Messages().size(), 1);
    // The box counts doors from 1, so door number 1 appears as "2". The third value is left empty
    // and only the start of the text is compared, which leaves open whatever follows.
    EXPECT_TRUE(m_prompter.Messages().first().startsWith(
        FillInOrder(LoadString(72530), {QStringLiteral("3"), QStringLiteral("2"), QString()})))
        << m_prompter.Messages().first().toStdString();
}

} // namespace
