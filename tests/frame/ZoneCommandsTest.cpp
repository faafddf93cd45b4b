// Zone store, removal and deletion with simulated terminals and Quillet Plus readers holding zone
// blocks built here from the block layout.
#include "tests/common/ConfigStoreTestAccess.h"
#include "frame/ZoneCommands.h"

#include "RegistryTestSupport.h"
#include "core/ZoneConfig.h"
#include "core/StringTable.h"
#include "core/app/AppDialogs.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "frame/DeviceZones.h"
#include "server/ServerSimulator.h"
#include "tests/common/DeviceLockProbe.h"
#include "tests/sdk/server/ServerTestSupport.h"

using namespace registrytest;

namespace {

using portavia::sim::ConfigStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

// Runs the zone commands against simulated terminals and checks the outcome in three places: the
// zone block held by the simulator, the rows of the main database and the device and zone maps in
// memory. A test builds a block with MasterBlock, plants it through AddDevice, which also
// registers a matching device record, and lets LoadZones read it back over a connection. The
// command then runs directly or on a node selected in the zone tree, with the answers to its
// questions queued beforehand. Frames from loading are cleared before a command where SimWrites
// has to count just that command's writes.
void Set32(std::vector<uint8_t>& block, int offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        block[size_t(offset + i)] = uint8_t(uint32_t(value) >> (8 * i));
    }
}
// Reads back what Set32 stores, lowest byte first: the bytes 0D 0C 0B 0A give 0x0A0B0C0D. Each
// byte is widened to uint32_t before the shift, so a high top byte does not overflow a signed int.
// The block must hold at least offset + 4 bytes.
int32_t At32(const std::vector<uint8_t>& block, int offset) {
    return int32_t(uint32_t(block[size_t(offset)]) | uint32_t(block[size_t(offset + 1)]) << 8 |
                   uint32_t(block[size_t(offset + 2)]) << 16 | uint32_t(block[size_t(offset + 3)]) << 24);
}

// One sub-zone as MasterBlock writes it: the kind goes into the first int of its record, and the
// device IDs follow from byte 64 of the record in the order given here.
struct SubZone {
    int32_t kind;
    std::vector<int32_t> members;
};

// A master block: role 1, members with their two parallel ints (100 + ID and 200 + ID), sub-zones,
// option bytes 8-10 and the value at 5484.
std::vector<uint8_t> MasterBlock(const std::vector<int32_t>& members, const std::vector<SubZone>& subZones) {
    // Starting from zeros matters: unused slots read as 0, which is also what a slot must hold
    // after a member has been removed.
    std::vector<uint8_t> block(kZoneBlockSize, 0);
    Set32(block, 0, 1);
    block[8] = 1;
    block[9] = 0;
    block[10] = 1;
    // The member IDs and their two parallel arrays start at 88, 212 and 336, and the sub-zone
    // count follows at 460. Each array is therefore 124 bytes long, room for 31 members; a longer
    // list would run into the next array.
    Set32(block, 56, int32_t(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        Set32(block, 88 + 4 * int(i), members[i]);
        // The values are derived from the ID so that a test can see whether the three arrays still
        // line up after a move: device 4 carries 104 and 204 in whatever slot it ends up.
        Set32(block, 212 + 4 * int(i), 100 + members[i]);
        Set32(block, 336 + 4 * int(i), 200 + members[i]);
    }
    Set32(block, 460, int32_t(subZones.size()));
    for (size_t n = 0; n < subZones.size(); ++n) {
        // Records are 312 bytes apart, so sub-zone 0 starts at 492 and sub-zone 1 at 804. Sixteen
        // records end exactly at 5484, where the value written below begins, so a test must not
        // pass more.
        const int record = 492 + 312 * int(n);
        Set32(block, record, subZones[n].kind);
        Set32(block, record + 4, int32_t(subZones[n].members.size()));
        Set32(block, record + 12, int32_t(n));
        for (size_t i = 0; i < subZones[n].members.size(); ++i) {
            Set32(block, record + 64 + 4 * int(i), subZones[n].members[i]);
        }
    }
    // Four different bytes, so that a swapped or shifted copy would show when the members' blocks
    // are compared with this value.
    Set32(block, 5484, 0x0A0B0C0D);
    return block;
}

// Selects the zone-tree node with the item data, at any depth.
bool SelectZoneData(CDevicePaneLogic& pane, uint32_t data) {
    // The lambda calls itself, so it needs a named std::function captured by reference. A child is
    // tested before its own children, and the first match in that order wins if several nodes
    // carry the same data.
    std::function<CTreeNode*(CTreeNode*)> find = [&](CTreeNode* node) -> CTreeNode* {
        for (const auto& child : node->children) {
            if (child->data == data) {
                return child.get();
            }
            if (CTreeNode* found = find(child.get())) {
                return found;
            }
        }
        return nullptr;
    };
    CTreeNode* node = find(pane.ZoneTree().Root());
    if (node != nullptr) {
        pane.SelectZoneNode(node);
    }
    // Finding the node is not enough: the tree must report it as selected, because the commands
    // under test are given the pane and no node.
    return node != nullptr && pane.ZoneTree().Selected() == node;
}

// Each test gets its own simulator and listening port. SetUp has to finish before AddDevice is
// called, since AddDevice stores a row and copies m_port into the record.
class ZoneCommandsTest : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        m_port = m_sim.listenTcp();
    }

    // A simulated device holding a zone block (a marker block unless given) and its record.
    void AddDevice(uint32_t id, int type = 8, std::vector<uint8_t> block = {}, uint16_t port = 0) {
        if (block.empty()) {
            block.assign(kZoneBlockSize, 0);
            Set32(block, 5536, 0x5A5A); // marks a block nobody wrote
        }
        // Port 0 means the device lives in m_sim. With another port no terminal is created and the
        // record merely points there, which is how a test gets a device that cannot be reached.
        if (port == 0) {
            m_sim.addTerminal(id, uint32_t(type));
            m_sim.with(id, [&](SimTerminal& t) {
                auto& blocks = t.state<ConfigStore>().blocks;
                std::vector<uint8_t> sysInfo(kSysInfoBlockSize);
                // Neither copy includes the terminating zero; the vector is zero-filled when it is
                // created, so the text ends there.
                std::memcpy(sysInfo.data() + kSysInfoModelOffset, "TQM", 3);
                std::memcpy(sysInfo.data() + kSysInfoFirmwareOffset, "1.42", 4);
                blocks[65] = sysInfo;
                blocks[99] = block;
                return 0;
            });
        }
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = type;
        // Types from 16 up are registered as QL2 readers and the rest as Talonis, so type 8 is a
        // Talonis and type 16 a reader.
        record.nProtocol = type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
        record.nCommType = kLinkTcp;
        // inet_addr gives the address in network byte order, which is the form the record is
        // filled with here.
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port != 0 ? port : m_port;
        record.nFirmwareVersion = FirmwareVersion("1.42");
        record.bNew = 1; // a row of its own, so that a reload of the device list finds it again
        // A failed ASSERT leaves AddDevice but not the calling test, which goes on without the
        // device being registered.
        ASSERT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
    }
    // Returns a copy of what the simulator holds now, independent of the program's own cache. Call
    // it again after a command to see the change.
    std::vector<uint8_t> SimBlock(uint32_t id) {
        return m_sim.with(id, [](SimTerminal& t) { return t.state<ConfigStore>().blocks[99]; });
    }
    // Counts command 49 frames to one terminal whose header index is 0, so a write split over
    // several frames counts once. Refused writes count too, which lets a test see a retry.
    size_t SimWrites(uint32_t id) {
        size_t writes = 0;
        for (const auto& frame : m_sim.frames()) {
            writes += frame.header.command == 49 && frame.header.terminalId == id && frame.header.index == 0
                          ? 1
                          : 0;
        }
        return writes;
    }

    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// Zone 1 has device 1 as master and devices 2 and 3 as members, one in each sub-zone. Saving must
// give both members role 2 and the master's option bytes and value at 5484, and then store the
// names as rows.
TEST_F(ZoneCommandsTest, SaveZoneWritesMasterMembersAndRows) {
    const auto master = MasterBlock({2, 3}, {{2, {2}}, {4, {3}}});
    AddDevice(1, 8, master);
    AddDevice(2, 8);
    AddDevice(3, 16);
    AddDevice(4, 8); // in no zone, block never read: not written
    LoadZones();     // reads the blocks of 1, 2, 3 and 4 by connecting
    // LoadZones has just read this block, so the loaded flag is cleared by hand to put device 4
    // back into the state of a device whose block is unknown.
    g_TalonisConfigCache.Lookup(4)->bZoneLoaded.Clear();
    m_sim.clearFrames();
    // Takes a copy of the zone that LoadZones built from the master's block. The lookup is
    // dereferenced unchecked, so the zone must exist by now.
    CDeviceGroupData zone = *g_DeviceGroupMap.Lookup(1);
    // The apostrophe would end an SQL string early if the name were pasted in unescaped; the row
    // below must hold it unchanged.
    zone.strName = QStringLiteral("Lobby's gate");
    zone.strSubZoneNames[0] = QStringLiteral("APB");
    zone.strSubZoneNames[1] = QStringLiteral("Limit");
    ASSERT_EQ(SaveZone(&zone), 1);

    EXPECT_EQ(At32(SimBlock(1), 0), 1);
    // The expected int at 5532 differs per member: device 2, in the sub-zone of kind 2, gets 2,
    // while device 3, a reader in the sub-zone of kind 4, gets 0.
    struct {
        uint32_t id;
        int32_t link;
    } members[] = {{2, 2}, {3, 0}};
    for (const auto& m : members) {
        SCOPED_TRACE(m.id);
        const auto block = SimBlock(m.id);
        EXPECT_EQ(At32(block, 0), 2);
        EXPECT_EQ(block[8], 1);
        EXPECT_EQ(block[9], 0);
        EXPECT_EQ(block[10], 1);
        EXPECT_EQ(At32(block, 5484), 0x0A0B0C0D);
        EXPECT_EQ(At32(block, 5532), m.link);
        // Device 2 and device 3 started with the marker 0x5A5A here, so 0 shows that the block was
        // replaced as a whole and not patched.
        EXPECT_EQ(At32(block, 5536), 0);
    }
    EXPECT_EQ(SimWrites(4), 0u);
    EXPECT_EQ(At32(SimBlock(4), 5536), 0x5A5A);

    RawDb db(MainPath());
    EXPECT_EQ(db.Rows("SELECT strGroupName, nGroupID, nMasterID, bGroup FROM tb_devicegroup"),
              (std::vector<std::vector<std::string>>{{"Lobby's gate", "1", "1", "1"}}));
    // nIndex follows the order of the sub-zones in the block, and nType is their kind, 2 and 4.
    EXPECT_EQ(db.Rows("SELECT nIndex, strZoneName, nGroupID, nType FROM tb_devicezone ORDER BY nIndex"),
              (std::vector<std::vector<std::string>>{{"0", "APB", "1", "2"}, {"1", "Limit", "1", "4"}}));
}

// Guards the order of work in SaveZone: the master's block has to be accepted before the database
// is touched. The row seeded as 'Old' would show any earlier change.
TEST_F(ZoneCommandsTest, AFailingMasterLeavesTheRowsAsTheyWere) {
    RawDb db(MainPath());
    db.Exec("INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, nTreeOrder, bGroup, nDeviceID) "
            "VALUES ('Old', 1, 1, 0, 1, 0)");
    // The one empty sub-zone is there so that a save reaching the database would leave a row in
    // tb_devicezone; the count of 0 at the end then means something.
    AddDevice(1, 8, MasterBlock({}, {{2, {}}}));
    LoadZones();
    m_sim.clearFrames();
    portavia::sim::Faults faults;
    faults.replyCodeFor[49] = 102; // every block write refused
    m_sim.setFaults(faults);
    CDeviceGroupData zone = *g_DeviceGroupMap.Lookup(1);
    zone.strName = QStringLiteral("New");
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDOK);
    EXPECT_EQ(SaveZone(&zone), 0);
    EXPECT_EQ(probing.Messages(), QStringList{QStringLiteral("자료를 DB에 저장하는데 실패하였습니다")});
    // The recorder keeps one entry per box, so this compares the number of boxes as well as the
    // state of the lock.
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true})
        << "the box waited with the device lock held";
    EXPECT_EQ(SimWrites(1), 2u) << "written once more after the first failure";
    EXPECT_EQ(db.Rows("SELECT strGroupName FROM tb_devicegroup"),
              (std::vector<std::vector<std::string>>{{"Old"}}));
    EXPECT_EQ(db.Value("SELECT count(*) FROM tb_devicezone"), "0");
}

// Device 3 sits in the middle of the member list and at the head of the first sub-zone. Taking it
// out must turn {2, 3, 4, 5} into {2, 4, 5} and {3, 2, 5} into {2, 5}, closing the gaps without
// reordering.
TEST_F(ZoneCommandsTest, RemovingAMemberKeepsTheOthersInOrderAndAligned) {
    AddDevice(1, 8, MasterBlock({2, 3, 4, 5}, {{2, {3, 2, 5}}, {8, {4}}}));
    for (uint32_t id : {2u, 3u, 4u, 5u}) {
        AddDevice(id, 8);
    }
    LoadZones();
    CDevicePaneLogic pane;
    pane.FillZoneTree();
    ASSERT_TRUE(SelectZoneData(pane, 3));
    m_prompter.AnswerMessage(IDYES);
    RemoveFromZone(pane);

    const auto master = SimBlock(1);
    EXPECT_EQ(At32(master, 56), 3);
    const int32_t expected[] = {2, 4, 5};
    for (int slot = 0; slot < 3; ++slot) {
        EXPECT_EQ(At32(master, 88 + 4 * slot), expected[slot]);
        EXPECT_EQ(At32(master, 212 + 4 * slot), 100 + expected[slot]);
        EXPECT_EQ(At32(master, 336 + 4 * slot), 200 + expected[slot]);
    }
    // The fourth slot held device 5 before the list moved up. It must be cleared, or the old ID
    // would remain behind the new count of 3.
    EXPECT_EQ(At32(master, 88 + 12), 0);
    EXPECT_EQ(At32(master, 492 + 4), 2);
    EXPECT_EQ(At32(master, 492 + 64), 2);
    EXPECT_EQ(At32(master, 492 + 68), 5);
    EXPECT_EQ(At32(master, 492 + 72), 0);
    EXPECT_EQ(At32(master, 492 + 312 + 4), 1) << "the other sub-zone is untouched";
    EXPECT_EQ(At32(SimBlock(3), 0), 0);
    // The map in memory has to follow the blocks: 0 for the device taken out, still 1 for one that
    // stays.
    EXPECT_EQ(g_DeviceMap.Lookup(3)->nZoneID, 0);
    EXPECT_EQ(g_DeviceMap.Lookup(4)->nZoneID, 1);
}

TEST_F(ZoneCommandsTest, DeletingAZoneWhoseMasterCannotBeReadKeepsEverything) {
    RawDb db(MainPath());
    db.Exec("INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, nTreeOrder, bGroup, nDeviceID) "
            "VALUES ('Kept', 7, 7, 0, 1, 0)");
    AddDevice(2, 8);
    AddDevice(7, 8, {}, 1); // nothing listens: its block is never read
    // The master's block cannot be read, so LoadZones could not supply the membership; it is set
    // by hand in both records, and the zone itself is added below before the tree is filled.
    g_DeviceMap.Lookup(7)->nZoneID = g_DeviceMap.Lookup(7)->nZoneMasterID = 7;
    g_DeviceMap.Lookup(2)->nZoneID = g_DeviceMap.Lookup(2)->nZoneMasterID = 7;
    CDeviceGroupData zone;
    zone.nKeyID = zone.nGroupID = zone.nMasterID = 7;
    zone.strName = QStringLiteral("Kept");
    AddZoneCopy(zone);
    CDevicePaneLogic pane;
    pane.FillZoneTree();
    ASSERT_TRUE(SelectZoneData(pane, 7));
    m_sim.clearFrames();
    m_prompter.AnswerMessage(IDYES);
    m_prompter.AnswerMessage(IDOK); // the master's failure
    DeleteZone(pane);
    EXPECT_TRUE(m_prompter.Messages().join(u'|').contains(
        QStringLiteral("장치[ID:7]에서 설정값을 읽는데 실패하였습니다")))
        << m_prompter.Messages().join(u'|').toStdString();
    EXPECT_EQ(db.Rows("SELECT strGroupName FROM tb_devicegroup"),
              (std::vector<std::vector<std::string>>{{"Kept"}}));
    // The failure at the master must stop the command before it reaches the other member: device 2
    // gets no write and still belongs to zone 7.
    EXPECT_EQ(SimWrites(2), 0u);
    EXPECT_EQ(g_DeviceMap.Lookup(2)->nZoneID, 7);
}

// Quillet Plus reader 21, reached through the server program, busy with another job whenever it is
// connected; registered, with a row of its own.
struct BusyReaderThroughServer {
    // The order of the members matters: the server keeps relaying to the simulator it is given by
    // pointer, so it is declared last and goes first.
    portavia::test::TempFolder folder;
    TerminalSimulator relayed{SimConfigWithSdkKeys()};
    std::unique_ptr<portavia::sim::ServerSimulator> server;

    BusyReaderThroughServer() {
        const auto& pki = portavia::test::Pki();
        // The client credentials have to be in place before TQ_OpenServer connects further down.
        portavia::test::UseTestClientCredentials(folder);
        relayed.addTerminal(21, 16);
        portavia::sim::Faults busy;
        busy.replyCodeFor[48] = 203;
        relayed.setFaults(busy);
        server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            SimConfigWithSdkKeys().keys);
        server->addTerminal({.id = 21});
        server->relayTo(&relayed);
        // A constructor cannot use the ASSERT macros, which return on failure, so a failed
        // connection is recorded and construction carries on.
        EXPECT_EQ(TQ_OpenServer("127.0.0.1", server->listen(), &theApp.m_hServer), 0);
        CDeviceRecord reader;
        reader.nDeviceID = 21;
        reader.nKeyID = 21;
        reader.nDeviceType = 16;
        reader.nProtocol = kFamilyQL2Reader;
        reader.nCommType = kLinkServer;
        reader.bNew = 1;
        EXPECT_EQ(InsertLocalDevice(&reader), 1);
        RegisterDeviceRecord(&reader);
    }
    ~BusyReaderThroughServer() {
        TQ_InitSDK();
        // theApp outlives this object, so the handle is reset before the server behind it is
        // destroyed; a later test would otherwise find a stale one.
        theApp.m_hServer = -1;
        server.reset();
        SetServerTlsConfigPath("");
        ResetServerTlsContext();
    }
};

// Taking a device out of a zone reads the zone blocks not read yet: the walk reports the busy reader
// once the command's device session is over, so that the box waits with the device lock free for the
// background sessions. Deleting a zone shows the zones from the blocks it cleared and asks no device
// after its question.
TEST_F(ZoneCommandsTest, TheWalkAfterAZoneCommandAsksWithTheDeviceLockLetGo) {
    AddDevice(1, 8, MasterBlock({2, 3}, {}));
    AddDevice(2, 8);
    AddDevice(3, 8);
    LoadZones();
    // Created after LoadZones on purpose: the reader's block is still unread when the command
    // runs, so the walk has a reason to ask it.
    BusyReaderThroughServer reader;
    CDevicePaneLogic pane;
    pane.FillDeviceTree();
    pane.FillZoneTree();

    struct Case {
        const char* command;
        uint32_t selected;
        void (*run)(CDevicePaneLogic&);
        std::function<void()> check;
        bool walks;
    };
    // The cases share one zone, so their order counts: removing device 3 leaves device 2 and the
    // zone in place, and the second case then deletes that zone.
    const Case cases[] = {
        {"remove", 3, RemoveFromZone,
         [this] { EXPECT_EQ(At32(SimBlock(1), 56), 1) << "device 3 left the zone"; }, true},
        {"delete", 1, DeleteZone,
         [] { EXPECT_TRUE(RawDb(MainPath()).Rows("SELECT strGroupName FROM tb_devicegroup").empty()); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(SelectZoneData(pane, c.selected));
        LockProbingPrompter probing;
        CScopedPrompter scoped(&probing);
        probing.AnswerMessage(IDYES);
        if (c.walks) {
            probing.AnswerMessage(IDOK);
        }
        c.run(pane);
        // Queued answers that were not used up would mean that an expected box did not appear.
        EXPECT_TRUE(probing.Exhausted());
        if (c.walks) {
            // Message 0 is the command's question, so the walk's report is message 1. value()
            // yields an empty string if it is absent, where at() would assert.
            EXPECT_EQ(probing.Messages().value(1), LoadString(60189));
        }
        EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>(c.walks ? 2 : 1, true));
        c.check();
    }
}

// The name search ignores case, so "gATE" finds "Gate", and no name gives -1. Deleting the rows of
// group 5 must leave group 6 alone.
TEST_F(ZoneCommandsTest, FindersAndRowDeletion) {
    CDeviceGroupData zone;
    zone.nKeyID = zone.nGroupID = zone.nMasterID = 5;
    zone.strName = QStringLiteral("Gate");
    EXPECT_EQ(AddZoneCopy(zone), 1);
    EXPECT_EQ(FindZoneByName(QStringLiteral("gATE")), 5);
    EXPECT_EQ(FindZoneByName(QString()), -1);
    EXPECT_EQ(FindZoneByGroupID(5)->strName, QStringLiteral("Gate"));
    EXPECT_EQ(FindZoneByGroupID(0), nullptr);
    RawDb db(MainPath());
    db.Exec("INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, nTreeOrder, bGroup, nDeviceID) "
            "VALUES ('Gate', 5, 5, 0, 1, 0), ('Other', 6, 6, 0, 1, 0)");
    EXPECT_EQ(DeleteGroupRows(5), 1);
    EXPECT_EQ(db.Rows("SELECT nGroupID FROM tb_devicegroup"), (std::vector<std::vector<std::string>>{{"6"}}));
}

} // namespace

namespace {

TEST_F(ZoneCommandsTest, NewZoneRunsTheWizardAndStoresTheZoneOnFinish) {
    AddDevice(1, 8);
    AddDevice(2, 8);
    LoadZones();
    CDevicePaneLogic pane;
    pane.FillZoneTree();
    RawDb db(MainPath());

    // Cancel: the pane reloads its devices, nothing is stored or written.
    AppDialogs().zoneWizard = [](CDeviceGroupData& zone) {
        // The name is changed before cancelling to show that edits made in the wizard are dropped;
        // the second run must start again from the default name.
        zone.strName = QStringLiteral("Other");
        return 2;
    };
    NewZone(pane);
    EXPECT_EQ(db.Value("SELECT COUNT(*) FROM tb_devicegroup"), "0");
    EXPECT_EQ(SimWrites(1), 0u);

    // Finish after it: the new zone with the first device as master is stored.
    AppDialogs().zoneWizard = [](CDeviceGroupData& zone) {
        EXPECT_EQ(zone.strName, QStringLiteral("새 구역"));
        EXPECT_EQ(zone.nMasterID, 1);
        zone.strName = QStringLiteral("Hall");
        return 12325;
    };
    NewZone(pane);
    // The hook is shared by the whole program, and the test below depends on no wizard being
    // installed.
    AppDialogs().zoneWizard = {};
    EXPECT_EQ(db.Value("SELECT strGroupName FROM tb_devicegroup WHERE nGroupID=1"), "Hall");
    const auto stored = SimBlock(1);
    EXPECT_EQ(At32(stored, 0), 1);
    EXPECT_EQ(At32(stored, 5536), 0x5A5A) << "the master's block as read, not a blank one";
}

TEST_F(ZoneCommandsTest, OldTerminalsAreNotCountedByNewZone) {
    AddDevice(1, 8);
    g_DeviceMap.Lookup(1)->nFirmwareVersion = FirmwareVersion("1.2");
    // Marks the block as loaded without any connection, so that the firmware version set above is
    // what keeps the terminal from being counted.
    ConfigStoreTestAccess::SetLoaded(g_TalonisConfigCache.Lookup(1)->bZoneLoaded, 1);
    CDevicePaneLogic pane;
    NewZone(pane); // the wizard is not installed: it ends with Cancel
    EXPECT_EQ(m_status.ids.front(), 2089);
}

} // namespace
