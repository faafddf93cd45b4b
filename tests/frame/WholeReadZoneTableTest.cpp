// The zone save against simulated terminals and a Quillet Plus reader whose zone blocks come short
// at the connect or at the save, or changed after the connect: what each device holds afterwards and
// what the user is told. The connect's reads run as the program makes them (LoadZones asks each
// terminal and reader on TCP for its block through the status walk, so "at the connect" is at the
// walk here); no loaded flag is set or cleared here.
#include "frame/ZoneCommands.h"

#include "RegistryTestSupport.h"
#include "core/ZoneConfig.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "frame/DeviceZones.h"

using namespace registrytest;

namespace {

using portavia::sim::ConfigStore;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

void Set32(std::vector<uint8_t>& block, int offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        block[size_t(offset + i)] = uint8_t(uint32_t(value) >> (8 * i));
    }
}
int32_t At32(const std::vector<uint8_t>& block, int offset) {
    return int32_t(uint32_t(block[size_t(offset)]) | uint32_t(block[size_t(offset + 1)]) << 8 |
                   uint32_t(block[size_t(offset + 2)]) << 16 | uint32_t(block[size_t(offset + 3)]) << 24);
}

// Bytes of a zone block that belong to the device, not to its zone.
constexpr int kOwnA = 20;   // between the switches and the member count
constexpr int kOwnB = 5560; // after the member word

// Master 1 of members 2 and 3 (a sub-zone of kind 2 holding 2), its address word 0x0A0B0C0D and
// device bytes of its own.
std::vector<uint8_t> MasterBlock() {
    std::vector<uint8_t> block(kZoneBlockSize, 0);
    Set32(block, TQZoneConfig::kRoleOffset, TQZoneConfig::kRoleMaster);
    block[8] = 1;
    block[10] = 1;
    Set32(block, TQZoneConfig::kMemberCountOffset, 2);
    for (int i = 0; i < 2; ++i) {
        Set32(block, TQZoneConfig::kMemberIdsOffset + 4 * i, 2 + i);
        Set32(block, TQZoneConfig::kMemberAddressesOffset + 4 * i, 102 + i);
    }
    Set32(block, TQZoneConfig::kSubZoneCountOffset, 1);
    Set32(block, TQZoneConfig::kSubZonesOffset, 2);
    Set32(block, TQZoneConfig::kSubZonesOffset + 4, 1);
    Set32(block, TQZoneConfig::kSubZonesOffset + 64, 2);
    Set32(block, TQZoneConfig::kMasterAddressOffset, 0x0A0B0C0D);
    Set32(block, kOwnA, 0x1111);
    Set32(block, kOwnB, 0x2222);
    return block;
}

// A device in no zone yet, with device bytes of its own.
std::vector<uint8_t> FreeBlock(uint32_t id) {
    std::vector<uint8_t> block(kZoneBlockSize, 0);
    Set32(block, kOwnA, int32_t(0x3300 + id));
    Set32(block, kOwnB, int32_t(0x4400 + id));
    return block;
}

std::vector<uint8_t> Cut(const std::vector<uint8_t>& block) {
    return {block.begin(), block.begin() + 100};
}

struct Row {
    const char* name;
    uint32_t device;             // the device whose block the row changes (0: none)
    bool shortAtConnect;         // its block comes 100 bytes long to LoadZones' connect
    bool shortAtSave;            // ... and to the save's read
    int32_t changedAfterConnect; // a value its device bytes (kOwnB) take after the connect (0: none)
    int saved;
    const char* message; // the box, with the device ID in it (empty: none)
    bool deviceWritten;  // whether the device was written
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

class ZoneDevices : public RegistryFixture {
  protected:
    void SetUp() override {
        RegistryFixture::SetUp();
        ASSERT_TRUE(OpenMain());
        m_port = m_sim.listenTcp();
    }
    void AddDevice(uint32_t id, int type, const std::vector<uint8_t>& block) {
        m_sim.addTerminal(id, uint32_t(type));
        Store(id, block);
        m_sim.with(id, [&](SimTerminal& t) {
            std::vector<uint8_t> sysInfo(kSysInfoBlockSize);
            std::memcpy(sysInfo.data() + kSysInfoModelOffset, "TQM", 3);
            std::memcpy(sysInfo.data() + kSysInfoFirmwareOffset, "1.42", 4);
            t.state<ConfigStore>().blocks[65] = sysInfo;
            return 0;
        });
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = type;
        record.nProtocol = type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = m_port;
        record.nFirmwareVersion = FirmwareVersion("1.42");
        record.bNew = 1;
        ASSERT_EQ(InsertLocalDevice(&record), 1);
        RegisterDeviceRecord(&record);
    }
    void Store(uint32_t id, const std::vector<uint8_t>& block) {
        m_sim.with(id, [&](SimTerminal& t) {
            t.state<ConfigStore>().blocks[99] = block;
            return 0;
        });
    }
    std::vector<uint8_t> SimBlock(uint32_t id) {
        return m_sim.with(id, [](SimTerminal& t) { return t.state<ConfigStore>().blocks[99]; });
    }
    size_t ZoneWrites(uint32_t id) {
        return m_sim.with(id, [](SimTerminal& t) {
            size_t n = 0;
            for (const auto& write : t.state<ConfigStore>().writes) {
                n += write.first == 99 ? 1 : 0;
            }
            return n;
        });
    }

    TerminalSimulator m_sim{SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

class ZoneSave : public ZoneDevices, public ::testing::WithParamInterface<Row> {};

TEST_P(ZoneSave, EachDeviceKeepsItsOwnBytesAndAShortBlockIsNeverWritten) {
    const Row& row = GetParam();
    std::map<uint32_t, std::vector<uint8_t>> blocks{{1, MasterBlock()}, {2, FreeBlock(2)}, {3, FreeBlock(3)}};
    AddDevice(1, 8, blocks[1]);
    AddDevice(2, 8, blocks[2]);
    AddDevice(3, 16, blocks[3]);
    if (row.shortAtConnect) {
        Store(row.device, Cut(blocks[row.device]));
    }
    LoadZones(); // the connect reads each device's block as the program does
    if (row.device != 0) {
        if (row.changedAfterConnect != 0) {
            Set32(blocks[row.device], kOwnB, row.changedAfterConnect);
        }
        Store(row.device, row.shortAtSave ? Cut(blocks[row.device]) : blocks[row.device]);
    }
    const auto before = SimBlock(row.device == 0 ? 1 : row.device);

    CDeviceGroupData zone;
    zone.nKeyID = zone.nGroupID = zone.nMasterID = 1;
    zone.strName = QStringLiteral("Hall");
    if (*row.message != 0) {
        m_prompter.AnswerMessage(IDOK);
    }
    EXPECT_EQ(SaveZone(&zone), row.saved);
    const QStringList expected =
        *row.message != 0 ? QStringList{QString::fromUtf8(row.message)} : QStringList{};
    EXPECT_EQ(m_prompter.Messages(), expected);

    if (row.device != 0 && !row.deviceWritten) {
        EXPECT_EQ(ZoneWrites(row.device), 0u);
        EXPECT_EQ(SimBlock(row.device), before) << "the device keeps every byte it held";
    }
    const bool masterWritten = row.device != 1 || row.deviceWritten;
    if (masterWritten) {
        const auto master = SimBlock(1);
        EXPECT_EQ(At32(master, TQZoneConfig::kRoleOffset), TQZoneConfig::kRoleMaster);
        EXPECT_EQ(At32(master, TQZoneConfig::kMemberCountOffset), 2) << "the master keeps its members";
        EXPECT_EQ(At32(master, TQZoneConfig::kSubZoneCountOffset), 1) << "and its sub-zone";
        EXPECT_EQ(At32(master, TQZoneConfig::kMasterAddressOffset), 0x0A0B0C0D);
        EXPECT_EQ(At32(master, kOwnA), 0x1111);
        EXPECT_EQ(At32(master, kOwnB), 0x2222);
    }
    for (uint32_t id : {2u, 3u}) {
        if (id == row.device && !row.deviceWritten) {
            continue;
        }
        SCOPED_TRACE(id);
        const auto member = SimBlock(id);
        if (!masterWritten) {
            EXPECT_EQ(member, FreeBlock(id)) << "no member is written for a master that was not";
            continue;
        }
        ASSERT_EQ(member.size(), size_t(kZoneBlockSize));
        EXPECT_EQ(At32(member, TQZoneConfig::kRoleOffset), TQZoneConfig::kRoleMember);
        EXPECT_EQ(At32(member, TQZoneConfig::kMasterAddressOffset), 0x0A0B0C0D);
        EXPECT_EQ(At32(member, kOwnA), int32_t(0x3300 + id));
        const int32_t own =
            id == row.device && row.changedAfterConnect != 0 ? row.changedAfterConnect : int32_t(0x4400 + id);
        EXPECT_EQ(At32(member, kOwnB), own) << "the member's own bytes as it holds them now";
    }
}

const Row kRows[] = {
    {"ReadWholeAtTheConnect", 0, false, false, 0, 1, "", true},
    {"MasterShortAtTheConnect", 1, true, false, 0, 0, "장치[ID:1]에서 설정값을 읽는데 실패하였습니다", false},
    {"MemberShortAtTheConnectAndAtTheSave", 2, true, true, 0, 0,
     "장치[ID:2]에서 설정값을 읽는데 실패하였습니다", false},
    {"MemberShortAtTheConnectWholeAtTheSave", 2, true, false, 0, 1, "", true},
    {"ReaderMemberShortAtTheSave", 3, false, true, 0, 0, "장치[ID:3]에서 설정값을 읽는데 실패하였습니다",
     false},
    {"MemberChangedAfterTheConnect", 2, false, false, 0x7777, 1, "", true},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, ZoneSave, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

// The zone deleted: each device's block is cleared over the block it holds at the deletion, read whole
// then; a block short then is not written.
struct DeleteRow {
    const char* name;
    uint32_t device;     // the device whose block changes after the connect
    bool shortAtDelete;  // its block comes 100 bytes long at the deletion (else its kOwnB changes)
    const char* message; // the box after the deletion (empty: none)
};

void PrintTo(const DeleteRow& row, std::ostream* os) {
    *os << row.name;
}

class ZoneDelete : public ZoneDevices, public ::testing::WithParamInterface<DeleteRow> {};

// Selects the zone-tree node with the item data, at any depth.
bool SelectZoneNodeWithData(CDevicePaneLogic& pane, uint32_t data) {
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
    return node != nullptr && pane.ZoneTree().Selected() == node;
}

TEST_P(ZoneDelete, EachDeviceIsClearedOverWhatItHoldsAndAShortBlockIsNeverWritten) {
    const DeleteRow& row = GetParam();
    std::map<uint32_t, std::vector<uint8_t>> blocks{{1, MasterBlock()}, {2, FreeBlock(2)}, {3, FreeBlock(3)}};
    for (uint32_t id : {2u, 3u}) {
        Set32(blocks[id], TQZoneConfig::kRoleOffset, TQZoneConfig::kRoleMember);
        Set32(blocks[id], TQZoneConfig::kMasterAddressOffset, 0x0A0B0C0D);
    }
    AddDevice(1, 8, blocks[1]);
    AddDevice(2, 8, blocks[2]);
    AddDevice(3, 16, blocks[3]);
    LoadZones(); // the connect reads each device's block as the program does
    if (row.shortAtDelete) {
        blocks[row.device] = Cut(blocks[row.device]);
    } else {
        Set32(blocks[row.device], kOwnB, 0x7777);
    }
    Store(row.device, blocks[row.device]);

    CDevicePaneLogic pane;
    pane.FillZoneTree();
    ASSERT_TRUE(SelectZoneNodeWithData(pane, 1));
    m_prompter.AnswerMessage(IDYES);
    if (*row.message != 0) {
        m_prompter.AnswerMessage(IDOK);
    }
    DeleteZone(pane);
    EXPECT_EQ(m_prompter.Messages().mid(1),
              *row.message != 0 ? QStringList{QString::fromUtf8(row.message)} : QStringList{});

    for (uint32_t id : {1u, 2u, 3u}) {
        SCOPED_TRACE(id);
        const auto now = SimBlock(id);
        if (id == row.device && row.shortAtDelete) {
            EXPECT_EQ(ZoneWrites(id), 0u) << "nothing written";
            EXPECT_EQ(now, blocks[id]) << "the device keeps every byte it held";
            continue;
        }
        ASSERT_EQ(now.size(), size_t(kZoneBlockSize));
        EXPECT_EQ(At32(now, TQZoneConfig::kRoleOffset), TQZoneConfig::kRoleNone);
        EXPECT_EQ(At32(now, TQZoneConfig::kMemberCountOffset), 0);
        EXPECT_EQ(At32(now, TQZoneConfig::kSubZoneCountOffset), 0);
        EXPECT_EQ(At32(now, kOwnA), At32(blocks[id], kOwnA)) << "the device's own bytes stay";
        EXPECT_EQ(At32(now, kOwnB), At32(blocks[id], kOwnB)) << "as the device holds them now";
    }
}

const DeleteRow kDeleteRows[] = {
    {"DeleteMemberChangedAfterTheConnect", 2, false, ""},
    {"DeleteMemberShortAtTheDeletion", 2, true, "장치[ID:2]에서 설정값을 읽는데 실패하였습니다"},
    {"DeleteReaderMemberShortAtTheDeletion", 3, true, "장치[ID:3]에서 설정값을 읽는데 실패하였습니다"},
    {"DeleteMasterChangedAfterTheConnect", 1, false, ""},
    {"DeleteMasterShortAtTheDeletion", 1, true, "장치[ID:1]에서 설정값을 읽는데 실패하였습니다"},
};

INSTANTIATE_TEST_SUITE_P(WholeReads, ZoneDelete, ::testing::ValuesIn(kDeleteRows),
                         [](const ::testing::TestParamInfo<DeleteRow>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
