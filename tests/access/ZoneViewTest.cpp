// The zone view against simulated terminals: what it shows, "적용", "제거" and "다시 가져오기".
#include "tests/common/ConfigStoreTestAccess.h"
#include "access/ZoneView.h"

#include "core/ZoneConfig.h"
#include "terminal/TerminalConfigCommands.h"
#include "tests/access/DeviceRulesTestSupport.h"
#include "tests/common/DeviceLockProbe.h"

using namespace devicerules;
using portavia::sim::TerminalSimulator;

namespace {

// Drives the zone view against four simulated terminals and checks the state it shows, the blocks
// on the devices, the program's cache and the message boxes. The fixture fills the device and the
// cache with the same block by hand instead of connecting. Each test then shows the zone, applies
// the switches or removes a sub-zone, and compares both sides. The constant is the command number
// by which the failed-write test refuses and counts configuration writes.
constexpr uint16_t kWriteConfig = 49;

class ZoneView : public DeviceRulesFixture {
  protected:
    void SetUp() override {
        DeviceRulesFixture::SetUp();
        port = sim.listenTcp();
        // Master 1 with members 2, 3 and 4 and three sub-zones (numbers 0, 1, 2).
        Bytes master(kZoneBlockSize, 0);
        Put32(master, 0, 1);
        // Each of these bytes holds its own offset, so a shifted or overwritten one can be
        // recognised.
        for (size_t i = 11; i < 56; ++i) {
            master[i] = static_cast<uint8_t>(i); // bytes the program does not edit
        }
        master[8] = master[9] = master[10] = 1;
        Put32(master, 56, 3);
        for (int slot = 0; slot < 3; ++slot) {
            Put32(master, 88 + 4 * slot, 2 + slot);
        }
        Put32(master, 460, 3);
        const int kinds[3] = {2, 8, 2};
        for (int n = 0; n < 3; ++n) {
            const size_t record = 492 + 312 * n;
            Put32(master, record, kinds[n]);
            Put32(master, record + 4, 1);
            Put32(master, record + 12, n);
            Put32(master, record + 64, 2 + n);
        }
        AddTerminal(1, master);
        for (uint32_t id : {2u, 3u, 4u}) {
            // The filling also covers the switch bytes 8 to 10, so they start as 0x42 to 0x44.
            // Being neither 0 nor 1, they show whether an apply has reached the member.
            Bytes member(kZoneBlockSize, static_cast<uint8_t>(0x40 + id));
            Put32(member, 0, 2);
            AddTerminal(id, member);
            // The device records must agree with the master's sub-zones: devices 2 and 4 get kind
            // 2, and device 3 gets kind 8.
            g_DeviceMap.Lookup(int(id))->nSubZoneKinds = kinds[id - 2];
        }
        CDeviceGroupData zone;
        zone.nKeyID = zone.nGroupID = zone.nMasterID = 1;
        zone.strName = QStringLiteral("Lobby");
        zone.strSubZoneNames[0] = QStringLiteral("Gate");
        zone.strSubZoneNames[1] = QStringLiteral("Canteen");
        zone.strSubZoneNames[2] = QStringLiteral("Garage");
        g_DeviceGroupMap.AddCopy(zone);
        view.SetZone(g_DeviceGroupMap.Lookup(1));
    }

    // A terminal of firmware 1.5 on the simulator whose device and cache hold the block.
    void AddTerminal(uint32_t id, const Bytes& block) {
        CDeviceRecord* device = TcpTerminal(sim, port, id);
        device->nFirmwareVersion = 1500;
        CTalonisConfig* cache = g_TalonisConfigCache.FindById(int(id));
        // Marks the system, door and zone parts as loaded, because no connect has read them here.
        ConfigStoreTestAccess::SetLoaded(cache->bSysInfoLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(cache->bDoorLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(cache->bZoneLoaded, 1);
        // Copies a full kZoneBlockSize, so the caller must pass a block of at least that length.
        std::memcpy(cache->zone.data(), block.data(), kZoneBlockSize);
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[99] = block;
            return 0;
        });
    }
    Bytes DeviceBlock(uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::ConfigStore>().blocks[99];
        });
    }
    int Writes(uint32_t id) {
        return sim.with(id, [](portavia::sim::SimTerminal& t) {
            return int(t.state<portavia::sim::ConfigStore>().writes.size());
        });
    }

    TerminalSimulator sim{SimConfigWithSdkKeys()};
    uint16_t port = 0;
    CZoneViewLogic view;
};

// The device count is the three members plus the master, 4 in all, but 0 once the block lists no
// members. Rows run from the last record to the first, so row 0 is sub-zone 2, "Garage".
TEST_F(ZoneView, ShowsTheZoneWithTheMasterCountedAndTheLastSubZoneFirst) {
    CZoneViewLogic::State state = view.ShowZone();
    EXPECT_TRUE(state.enabled);
    EXPECT_TRUE(state.writeEnabled);
    EXPECT_EQ(state.name, "Lobby");
    EXPECT_EQ(state.master, "1");
    EXPECT_EQ(state.deviceCount, "4");
    EXPECT_TRUE(state.user && state.log && state.time);
    ASSERT_EQ(state.rows.size(), 3u);
    EXPECT_EQ(state.rows[0].number, 2);
    EXPECT_EQ(state.rows[0].name, "Garage");
    EXPECT_EQ(state.rows[1].kind, LoadString(30063));

    // Changes the cache only. The next ShowZone follows it, which shows that the view draws from
    // the cache and not from the device.
    TQZoneConfig(theApp.GetCachedZoneConfig(1)).SetMemberCount(0);
    TQZoneConfig(theApp.GetCachedZoneConfig(1)).SetSubZoneCount(0);
    state = view.ShowZone();
    EXPECT_EQ(state.deviceCount, "0");
    EXPECT_TRUE(state.rows.empty());

    // With this authority the zone can still be looked at, but writing and removing are switched
    // off.
    theApp.m_nManageAuthority = 16;
    state = view.ShowZone();
    EXPECT_TRUE(state.enabled);
    EXPECT_FALSE(state.writeEnabled);
    EXPECT_FALSE(state.removeEnabled);

    view.SetZone(nullptr);
    state = view.ShowZone();
    EXPECT_FALSE(state.enabled);
    EXPECT_TRUE(state.name.isEmpty());
}

// Records move up to close the gap while each keeps its own number at +12. Record 0 then holds
// number 1, record 1 holds number 2 with device 4, and record 2 is zeroed. Names are tied to these
// numbers, so renumbering would give a sub-zone another's name.
TEST_F(ZoneView, RemovingTheFirstSubZoneKeepsTheOthersNumbers) {
    m_prompter.AnswerMessage(IDYES);
    view.OnRemoveSubZone(0);
    const Bytes block = DeviceBlock(1);
    EXPECT_EQ(Get32(block.data(), 460), 2);
    EXPECT_EQ(Get32(block.data(), 492 + 12), 1);
    EXPECT_EQ(Get32(block.data(), 492 + 312 + 12), 2);
    EXPECT_EQ(Get32(block.data(), 492 + 312 + 64), 4);
    EXPECT_EQ(Get32(block.data(), 492 + 2 * 312), 0) << "the freed record is cleared";
    EXPECT_EQ(g_DeviceMap.Lookup(2)->nSubZoneKinds, 0);
    // Device 4 has the same kind as the removed sub-zone but belongs to another one, so its kind
    // must stay.
    EXPECT_EQ(g_DeviceMap.Lookup(4)->nSubZoneKinds, 2);
    EXPECT_EQ(view.ShowZone().rows.size(), 2u);
}

TEST_F(ZoneView, ThreeFailedWritesKeepTheKindBitsAndTheDevicesBlock) {
    portavia::sim::Faults faults;
    // Every configuration write is answered with code 102 until the faults are changed, so
    // repeated tries fail too.
    faults.replyCodeFor[kWriteConfig] = 102;
    sim.setFaults(faults);
    // The failure box waits with the device lock free for the background sessions.
    LockProbingPrompter probing;
    // Takes the place of the fixture's prompter until the test ends, so the answers must be queued
    // on this one.
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDYES);
    probing.AnswerMessage(IDOK);
    view.OnRemoveSubZone(0);
    EXPECT_EQ(probing.Messages().back(), QStringLiteral("장치[ID:1]로 설정값 전송에 실패하였습니다"));
    // One entry per box: the question first, then the failure message.
    EXPECT_EQ(probing.lockFreeDuringBox, (std::vector<bool>{true, true}));
    const auto frames = sim.frames();
    EXPECT_EQ(
        std::count_if(frames.begin(), frames.end(),
                      [](const auto& f) { return f.header.command == kWriteConfig && f.header.param == 99; }),
        3);
    EXPECT_EQ(g_DeviceMap.Lookup(2)->nSubZoneKinds, 2);
    // Read again from the device: the cache shows the three sub-zones once more.
    EXPECT_EQ(view.ShowZone().rows.size(), 3u);
}

TEST_F(ZoneView, NoAnswerToTheQuestionOrNoRowRemovesNothing) {
    // No answer is queued yet, because a call without a selected row is expected to return before
    // it asks.
    view.OnRemoveSubZone(-1);
    m_prompter.AnswerMessage(IDNO);
    view.OnRemoveSubZone(0);
    EXPECT_EQ(Writes(1), 0);
}

TEST_F(ZoneView, ApplyWritesTheSwitchesToTheMasterAndEveryMember) {
    view.OnApply(false, true, true);
    for (uint32_t id : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(id);
        const Bytes block = DeviceBlock(id);
        EXPECT_EQ(block[9], 0);
        EXPECT_EQ(block[8], 1);
        EXPECT_EQ(block[10], 1);
        EXPECT_EQ(static_cast<uint32_t>(Get32(block.data(), 5484)), inet_addr("127.0.0.1"));
        // The cache must match the device byte for byte after a write, as the view shows the zone
        // from it.
        EXPECT_EQ(std::memcmp(theApp.GetCachedZoneConfig(id), block.data(), kZoneBlockSize), 0);
        // The master is left out because its filling differs: its byte 11 holds 11, not 0x40 plus
        // the id.
        if (id != 1) {
            EXPECT_EQ(block[11], 0x40 + id) << "what the device held stays";
            EXPECT_EQ(block[5000], 0x40 + id);
        }
    }
}

TEST_F(ZoneView, ApplyStopsAtTheFirstDeviceItCannotReach) {
    // Changed after the setup, so the cache still holds a block for device 3 and only the read at
    // the write fails.
    g_DeviceMap.Lookup(3)->nIPPort = 1; // nobody answers there
    LockProbingPrompter probing;
    CScopedPrompter scoped(&probing);
    probing.AnswerMessage(IDOK);
    view.OnApply(false, false, false);
    EXPECT_EQ(probing.Messages(),
              QStringList{QStringLiteral("장치[ID:3]에서 설정값을 읽는데 실패하였습니다")});
    EXPECT_EQ(probing.lockFreeDuringBox, std::vector<bool>{true});
    // Members are handled in the order 2, 3, 4, and what was written before the failure is not
    // taken back. Device 4 still has its filling byte 0x44, so the apply never got to it.
    EXPECT_EQ(DeviceBlock(2)[9], 0) << "the first member keeps the new switches";
    EXPECT_EQ(DeviceBlock(4)[9], 0x44) << "the rest keep theirs";
}

} // namespace
