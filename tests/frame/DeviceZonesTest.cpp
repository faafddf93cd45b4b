// Zones from cached zone blocks built by the tests, the zone block view, and unique zone names.
#include "tests/common/ConfigStoreTestAccess.h"
#include "frame/DeviceZones.h"

#include "RegistryTestSupport.h"
#include "core/StringTable.h"
#include "core/ZoneConfig.h"
#include "frame/DeviceRegistry.h"

using namespace registrytest;

namespace {

// Little-endian int at a byte offset, written and read without the view under test.
void Put32(uint8_t* block, int offset, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        block[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
int32_t Get32(const uint8_t* block, int offset) {
    return static_cast<int32_t>(block[offset] | block[offset + 1] << 8 | block[offset + 2] << 16 |
                                static_cast<uint32_t>(block[offset + 3]) << 24);
}

struct SubZoneRow {
    int32_t kind;
    std::vector<int32_t> members;
};

// A master's block: role 1, the members and the sub-zones (offsets of the zone block layout).
void FillMaster(uint8_t* block, const std::vector<int32_t>& members,
                const std::vector<SubZoneRow>& subZones) {
    std::memset(block, 0, kZoneBlockSize);
    Put32(block, 0, 1);
    Put32(block, 56, static_cast<int32_t>(members.size()));
    for (size_t i = 0; i < members.size(); ++i) {
        Put32(block, 88 + 4 * int(i), members[i]);
    }
    Put32(block, 460, static_cast<int32_t>(subZones.size()));
    for (size_t n = 0; n < subZones.size(); ++n) {
        const int record = 492 + 312 * int(n);
        Put32(block, record, subZones[n].kind);
        Put32(block, record + 4, static_cast<int32_t>(subZones[n].members.size()));
        Put32(block, record + 12, int32_t(n));
        for (size_t i = 0; i < subZones[n].members.size(); ++i) {
            Put32(block, record + 64 + 4 * int(i), subZones[n].members[i]);
        }
    }
}

class DeviceZones : public RegistryFixture {
  protected:
    // A terminal (types 7-9) or Quillet Plus reader (16, 17) with a cache entry whose zone block is
    // loaded; returns the cached block.
    static uint8_t* ZoneDevice(uint32_t id, int type = 7, int link = kLinkTcp) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = type;
        record.nCommType = link;
        record.nProtocol = type >= 16 ? kFamilyQL2Reader : kFamilyTalonis;
        g_DeviceMap.AddCopy(record);
        if (type >= 16) {
            auto config = std::make_unique<CQL2Config>();
            config->nKeyID = config->nDeviceID = int(id);
            ConfigStoreTestAccess::SetLoaded(config->bZoneLoaded, 1);
            uint8_t* block = config->zone.data();
            g_QL2ConfigCache.SetAt(int(id), std::move(config));
            return block;
        }
        auto config = std::make_unique<CTalonisConfig>();
        config->nKeyID = config->nDeviceID = int(id);
        ConfigStoreTestAccess::SetLoaded(config->bZoneLoaded, 1);
        uint8_t* block = config->zone.data();
        g_TalonisConfigCache.SetAt(int(id), std::move(config));
        return block;
    }

    static const CDeviceRecord& Device(int id) { return *g_DeviceMap.Lookup(id); }

    static std::vector<int> ZoneKeys() {
        std::vector<int> keys;
        g_DeviceGroupMap.ForEach([&](int key, const CDeviceGroupData&) { keys.push_back(key); });
        return keys;
    }
};

TEST_F(DeviceZones, MastersMembersAndSubZoneKindsComeFromTheBlocks) {
    ASSERT_TRUE(OpenMain());
    RawDb main(MainPath());
    main.Exec("INSERT INTO tb_devicegroup (strGroupName, nGroupID, nMasterID, nTreeOrder, bGroup, nDeviceID) "
              "VALUES ('Lobby', 1, 1, 0, 1, 0)");
    main.Exec("INSERT INTO tb_devicezone (nIndex, strZoneName, nGroupID, nType) VALUES (0, 'APB', 1, 2)");
    FillMaster(ZoneDevice(1), {2, 0, 3}, {{2, {2}}, {8, {2, 3}}, {0, {}}});
    ZoneDevice(2, 8, kLinkServer);
    ZoneDevice(3, 16);
    FillMaster(ZoneDevice(10, 9), {11}, {});
    ZoneDevice(11, 17, kLinkServer);
    FillMaster(ZoneDevice(20, 7, kLinkSerial), {21}, {}); // not reached by TCP/IP or the server
    ZoneDevice(21);
    FillMaster(ZoneDevice(0), {22}, {}); // device ID 0
    ZoneDevice(22);

    ASSERT_EQ(LoadZones(), 1);
    EXPECT_EQ(ZoneKeys(), (std::vector<int>{1, 10}));
    const CDeviceGroupData& lobby = *g_DeviceGroupMap.Lookup(1);
    EXPECT_EQ(lobby.strName, QStringLiteral("Lobby"));
    EXPECT_EQ(lobby.nGroupID, 1);
    EXPECT_EQ(lobby.nMasterID, 1);
    EXPECT_EQ(lobby.strSubZoneNames[0], QStringLiteral("APB"));
    EXPECT_EQ(lobby.strSubZoneNames[1], QString()) << "no tb_devicezone row";
    EXPECT_EQ(g_DeviceGroupMap.Lookup(10)->strName, QString()) << "no tb_devicegroup row";

    const struct {
        int id, zone, role, master, kinds;
    } devices[] = {
        {1, 1, 1, 1, 0},    {2, 1, 2, 1, 2 | 8}, {3, 1, 2, 1, 8},  {10, 10, 1, 10, 0},
        {11, 10, 2, 10, 0}, {20, 0, 0, 0, 0},    {21, 0, 0, 0, 0}, {22, 0, 0, 0, 0},
    };
    for (const auto& d : devices) {
        const CDeviceRecord& r = Device(d.id);
        EXPECT_EQ(r.nZoneID, d.zone) << d.id;
        EXPECT_EQ(r.nZoneRole, d.role) << d.id;
        EXPECT_EQ(r.nZoneMasterID, d.master) << d.id;
        EXPECT_EQ(r.nSubZoneKinds, d.kinds) << d.id;
    }

    // A second load after a member left a sub-zone drops that sub-zone's kind.
    FillMaster(g_TalonisConfigCache.Lookup(1)->zone.data(), {2, 3}, {{2, {2}}, {8, {3}}});
    LoadZones();
    EXPECT_EQ(Device(2).nSubZoneKinds, 2);
    EXPECT_EQ(Device(3).nSubZoneKinds, 8);
}

TEST_F(DeviceZones, FailedNameQueriesGiveUniqueDefaultNames) {
    // The main database is not open: every name query fails.
    FillMaster(ZoneDevice(1), {}, {{2, {}}, {8, {}}});
    FillMaster(ZoneDevice(2, 16), {}, {});
    LoadZones();
    EXPECT_EQ(g_DeviceGroupMap.Lookup(1)->strName, QStringLiteral("새 구역"));
    EXPECT_EQ(g_DeviceGroupMap.Lookup(2)->strName, QStringLiteral("새 구역(2)"));
    EXPECT_EQ(g_DeviceGroupMap.Lookup(1)->strSubZoneNames[1], QStringLiteral("새 관리 구역 (1)"));
}

TEST_F(DeviceZones, OverlongCountsAreReadWithoutOverrun) {
    ASSERT_TRUE(OpenMain());
    for (int id = 1; id <= 60; ++id) {
        ZoneDevice(uint32_t(id));
    }
    uint8_t* block = g_TalonisConfigCache.Lookup(1)->zone.data();
    FillMaster(block, {}, {});
    // 40 members: the slots behind the 31 member IDs are the members' addresses.
    Put32(block, 56, 40);
    for (int slot = 0; slot < 31; ++slot) {
        Put32(block, 88 + 4 * slot, 2);
    }
    Put32(block, 212, 40); // first address slot, as an ID it would name device 40
    // 20 sub-zones; in sub-zone 0 a count of 40 reaches into the entry/exit marks (int 47 on).
    Put32(block, 460, 20);
    Put32(block, 492, 8);
    Put32(block, 492 + 4, 40);
    Put32(block, 492 + 64, 3);
    Put32(block, 492 + 4 * 47, 50);
    Put32(block, 492 + 312 * 15, 2); // the last sub-zone the block holds
    Put32(block, 492 + 312 * 15 + 4, 1);
    Put32(block, 492 + 312 * 15 + 64, 4);
    Put32(block, 5484, 2); // where a 17th record would begin
    Put32(block, 5484 + 4, 1);
    Put32(block, 5484 + 64, 5);

    LoadZones();
    EXPECT_EQ(Device(2).nZoneRole, 2);
    EXPECT_EQ(Device(40).nZoneRole, 0);
    EXPECT_EQ(Device(3).nSubZoneKinds, 8);
    EXPECT_EQ(Device(50).nSubZoneKinds, 0);
    EXPECT_EQ(Device(4).nSubZoneKinds, 2);
    EXPECT_EQ(Device(5).nSubZoneKinds, 0);
}

TEST_F(DeviceZones, UniqueNamesIgnoreLetterCase) {
    const auto addZone = [](int key, const char* name) {
        CDeviceGroupData zone;
        zone.nKeyID = zone.nGroupID = key;
        zone.strName = QString::fromUtf8(name);
        g_DeviceGroupMap.AddCopy(zone);
    };
    const QString base = LoadString(kNewZoneNameString);
    EXPECT_EQ(UniqueZoneName(base), base);
    addZone(1, "새 구역");
    addZone(2, "새 구역(2)");
    EXPECT_EQ(UniqueZoneName(base), QStringLiteral("새 구역(3)"));
    addZone(3, "GATE");
    addZone(4, "gate(2)");
    EXPECT_EQ(UniqueZoneName(QStringLiteral("Gate")), QStringLiteral("Gate(3)"));
    EXPECT_EQ(UniqueZoneName(QStringLiteral("%1")), QStringLiteral("%1"));
}

TEST_F(DeviceZones, ABlockNotYetReadIsReadByConnecting) {
    ASSERT_TRUE(OpenMain());
    portavia::sim::TerminalSimulator sim(SimConfigWithSdkKeys());
    const uint16_t port = sim.listenTcp();
    const auto sysInfo = [](const char* firmware) {
        std::vector<uint8_t> block(kSysInfoBlockSize);
        std::memcpy(block.data() + kSysInfoModelOffset, "TQM", 3);
        std::memcpy(block.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
        return block;
    };
    std::vector<uint8_t> zone(kZoneBlockSize);
    FillMaster(zone.data(), {8}, {});
    for (uint32_t id : {7u, 9u}) {
        sim.addTerminal(id, 8);
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            auto& blocks = t.state<portavia::sim::ConfigStore>().blocks;
            blocks[65] = sysInfo(id == 7 ? "1.42" : "1.2"); // 1.2 keeps no zone block
            blocks[99] = zone;
            return 0;
        });
    }
    for (uint32_t id : {7u, 8u, 9u}) {
        CDeviceRecord record;
        record.nDeviceID = id;
        record.nKeyID = int(id);
        record.nDeviceType = 8;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = id == 8 ? kLinkSerial : kLinkTcp; // 8 is only a member, never connected
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.bNew = 0;
        RegisterDeviceRecord(&record); // the zone block is not loaded yet
    }
    LoadZones();
    EXPECT_EQ(ZoneKeys(), (std::vector<int>{7}));
    // The walk read 7's block on a socket of its own: the zones show it, but it is no read of the
    // program's link to 7 (a page or a write reads it again).
    EXPECT_TRUE(g_TalonisConfigCache.Lookup(7)->bZoneLoaded.ReadOrSeen());
    EXPECT_EQ(g_TalonisConfigCache.Lookup(7)->bZoneLoaded, 0);
    EXPECT_FALSE(g_TalonisConfigCache.Lookup(9)->bZoneLoaded.ReadOrSeen());
    EXPECT_EQ(Device(8).nZoneMasterID, 7);
    EXPECT_EQ(Device(9).nZoneRole, 0) << "passed over";
}

TEST(ZoneConfigView, FieldsSitAtTheirOffsetsLittleEndian) {
    Block<kZoneBlockSize> block{};
    const TQZoneConfig zone(block);
    zone.SetRole(2);
    zone.SetSwitches(1, 0, 1);
    zone.SetMemberCount(3);
    zone.SetMember(30, 0x01020304, 0x0A00A8C0u, -1);
    zone.SetSubZoneCount(16);
    zone.SetSubZoneInt(15, TQZoneConfig::kSubZoneKind, 8);
    zone.SetTimeWindow(15, 3, 8 * 60 + 30, 18 * 60);
    zone.SetMasterAddress(0x0A00A8C0u);
    zone.SetSubZoneLink(2);
    zone.SetMemberWord(0);

    const uint8_t* b = block.data();
    EXPECT_EQ(Get32(b, 0), 2);
    EXPECT_EQ(b[8], 1);
    EXPECT_EQ(b[9], 0);
    EXPECT_EQ(b[10], 1);
    EXPECT_EQ(Get32(b, 56), 3);
    EXPECT_EQ(b[88 + 120], 0x04); // member ID slot 30, least significant byte first
    EXPECT_EQ(b[88 + 123], 0x01);
    EXPECT_EQ(Get32(b, 212 + 120), int32_t(0x0A00A8C0));
    EXPECT_EQ(Get32(b, 336 + 120), -1);
    EXPECT_EQ(Get32(b, 460), 16);
    const int last = 492 + 312 * 15;
    EXPECT_EQ(Get32(b, last), 8);
    EXPECT_EQ(Get32(b, last + 4 * 13), (1080 << 16) | 510);
    EXPECT_EQ(Get32(b, 5484), int32_t(0x0A00A8C0));
    EXPECT_EQ(Get32(b, 5532), 2);

    const TQZoneConfigConst view(block);
    EXPECT_EQ(view.TimeWindowStart(15, 3), 510);
    EXPECT_EQ(view.TimeWindowEnd(15, 3), 1080);
    EXPECT_EQ(view.MemberId(30), 0x01020304);

    // Slots and records outside the block's lists read as 0 and are not written.
    const Block<kZoneBlockSize> before = block;
    zone.SetMember(31, 9, 9, 9);
    zone.SetMember(-1, 9, 9, 9);
    zone.SetSubZoneInt(16, 0, 9);
    zone.SetSubZoneInt(0, 78, 9);
    zone.SetTimeWindow(0, 4, 1, 1);
    EXPECT_EQ(block, before);
    EXPECT_EQ(view.MemberId(31), 0);
    EXPECT_EQ(view.SubZoneMemberId(0, 31), 0);
    EXPECT_EQ(view.SubZoneKind(16), 0);
}

} // namespace
