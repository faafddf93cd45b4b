// The zone wizard's page rules over device records and cached zone blocks.
#include "access/ZoneWizard.h"
#include "tests/common/ConfigStoreTestAccess.h"

#include "core/ZoneConfig.h"
#include "frame/DeviceZones.h"
#include "tests/access/DeviceRulesTestSupport.h"

using namespace devicerules;

namespace {

// Walks CZoneWizardModel from page to page with plain calls and checks the page each step returns,
// the cached zone blocks it wrote and the record it gathered. Zoneable registers a device and
// marks its block as read or not; Block opens that same cached block, so a test can plant bytes
// before a step and read the result after it. The steps run in page order: OpenMembers,
// ChooseMaster, ticks, MembersNext, SyncNext, ChoiceNext, then the sub-zone pages, with DoneShown
// committing a new sub-zone. Answers to questions are queued in m_prompter before the step that
// asks.
class ZoneWizard : public DeviceRulesFixture {
  protected:
    // A terminal (firmware in thousandths) or a Quillet Plus reader (type 16) on TCP, its zone block
    // as a whole read would have left it in its cache element unless `read` is false.
    static CDeviceRecord* Zoneable(uint32_t id, int firmware = 1400, int type = 7, int link = kLinkTcp,
                                   bool read = true) {
        CDeviceRecord* d = AddDevice(id, type >= 16 ? kFamilyQL2Reader : kFamilyTalonis, type, link);
        d->nFirmwareVersion = firmware;
        d->nIPAddr = 0x0A000000u + id;
        if (type >= 16) {
            ConfigStoreTestAccess::SetLoaded(g_QL2ConfigCache.FindById(int(id))->bZoneLoaded, read ? 1 : 0);
        } else {
            ConfigStoreTestAccess::SetLoaded(g_TalonisConfigCache.FindById(int(id))->bZoneLoaded,
                                             read ? 1 : 0);
        }
        return d;
    }
    // The returned object works on the cached bytes themselves: a setter called on the temporary
    // is seen by the wizard, and a Block taken earlier shows what the wizard writes later.
    static TQZoneConfig Block(uint32_t id) { return TQZoneConfig(theApp.GetCachedZoneConfig(id)); }

    // A wizard opened on a new zone of master 1 with members 2 and 3 ticked; the sub-zone page next.
    CZoneWizardModel NewZone() {
        for (uint32_t id : {1u, 2u, 3u}) {
            Zoneable(id);
        }
        CZoneWizardModel wizard;
        wizard.Snapshot();
        wizard.OpenMembers();
        wizard.ChooseMaster(1, QStringLiteral("Lobby"));
        // Ticks go by row, not by device: the master is left out of the rows, so row 0 is device 2
        // and row 1 is device 3.
        wizard.SetTicked(0, true);
        wizard.SetTicked(1, true);
        EXPECT_EQ(wizard.MembersNext(QStringLiteral("Lobby")), kPageSync);
        EXPECT_EQ(wizard.SyncNext({true, true, true}), kPageSubZoneChoice);
        return wizard;
    }
};

// The zones are built from what a walk read on sockets of its own: those blocks are seen, no read of
// the program's link, and the wizard offers their devices; a device the walk did not reach may be in
// a zone the program does not know of and is not offered.
TEST_F(ZoneWizard, TheDevicesWhoseBlocksTheWalkSawAreOffered) {
    portavia::sim::TerminalSimulator sim{SimConfigWithSdkKeys()};
    const uint16_t port = sim.listenTcp();
    for (uint32_t id : {1u, 2u, 3u}) {
        // Device 3 is sent to port 1 instead of the simulator's port, so the walk gets no block
        // from it.
        CDeviceRecord* record = TcpTerminal(sim, id == 3 ? 1 : port, id);
        record->nFirmwareVersion = 1420;
        sim.with(id, [](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::ConfigStore>().blocks[99].assign(kZoneBlockSize, 0);
        });
    }
    LoadZones();
    // The loaded flag in the configuration cache stays 0, so the candidates checked next cannot
    // have come through it; they rest on the blocks the walk saw.
    ASSERT_EQ(g_TalonisConfigCache.FindById(1)->bZoneLoaded, 0) << "the walk's socket counted as the link";
    EXPECT_EQ(CZoneWizardModel::MasterCandidates(), (std::vector<uint32_t>{1, 2}));
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    wizard.ChooseMaster(1, QStringLiteral("Lobby"));
    ASSERT_EQ(wizard.Members().size(), 1u);
    EXPECT_EQ(wizard.Members().front().id, 2u);
}

TEST_F(ZoneWizard, MastersAndMembersAreTheZoneCapableDevicesAvailable) {
    Zoneable(1);
    Zoneable(2, 1300);                 // too old for zones
    Zoneable(3, 0, 16);                // a Quillet Plus reader, whatever its firmware
    Zoneable(4, 1420, 7, kLinkSerial); // RS-232: master, never member
    Zoneable(5, 1420, 7, kLinkUsb);
    Zoneable(6)->nZoneID = 9;       // member of another zone
    Zoneable(7)->nZoneMasterID = 9; // chosen in another wizard run
    Zoneable(8, 1500, 7, kLinkServer);
    Zoneable(9, 1500, 7, kLinkTcp, false); // its zone block could not be read: it may be in a zone
    Zoneable(10, 0, 16, kLinkTcp, false);
    // Device 7 shows that the two lists differ: being picked as a member by another run bars it as
    // a master, yet it still appears as a row below. Devices 2, 6, 9 and 10 are in neither list.
    EXPECT_EQ(CZoneWizardModel::MasterCandidates(), (std::vector<uint32_t>{1, 3, 4, 5, 8}));
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    EXPECT_FALSE(wizard.NextOffered());
    wizard.ChooseMaster(1, QStringLiteral("Lobby"));
    std::vector<uint32_t> members;
    for (const auto& m : wizard.Members()) {
        members.push_back(m.id);
    }
    // Devices 4 and 5 drop out here because of their link: TCP and the server link pass for a
    // member, RS-232 and USB do not.
    EXPECT_EQ(members, (std::vector<uint32_t>{3, 7, 8}));
    EXPECT_EQ(wizard.m_Record.nGroupID, 1);
    EXPECT_EQ(wizard.m_Record.strName, "Lobby");
}

TEST_F(ZoneWizard, WithoutAnEligibleMasterOnlyCancelIsLeft) {
    Zoneable(1, 1300);
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    EXPECT_TRUE(CZoneWizardModel::MasterCandidates().empty());
    EXPECT_FALSE(wizard.NextOffered());
    EXPECT_EQ(wizard.MembersNext(QStringLiteral("Zone")), kStayOnPage);
}

TEST_F(ZoneWizard, AMasterLeadingAZoneLoadsItsRecord) {
    Zoneable(1)->nZoneID = 1;
    Zoneable(2)->nZoneID = 1;
    CDeviceGroupData zone;
    zone.nKeyID = zone.nGroupID = zone.nMasterID = 1;
    zone.strName = QStringLiteral("East wing");
    zone.strSubZoneNames[0] = QStringLiteral("Gate");
    g_DeviceGroupMap.AddCopy(zone);
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    wizard.ChooseMaster(1, QStringLiteral("typed"));
    EXPECT_EQ(wizard.m_Record.strName, "East wing");
    EXPECT_EQ(wizard.m_Record.strSubZoneNames[0], "Gate");
    EXPECT_EQ(wizard.Name(), "East wing");
    ASSERT_EQ(wizard.Members().size(), 1u);
    // Device 2 comes up ticked because its nZoneID is already that of the zone being edited; a
    // device in some other master's zone is not listed.
    EXPECT_TRUE(wizard.Members()[0].ticked);
}

TEST_F(ZoneWizard, MembersNextBuildsTheMasterBlockAndMarksTheMembers) {
    for (uint32_t id : {1u, 2u, 3u, 4u}) {
        Zoneable(id);
    }
    Block(1).SetMember(5, 99, 99, 99); // a stale member beyond the new list
    Block(1).SetSubZoneCount(1);
    Block(1).SetSubZoneInt(2, TQZoneConfig::kSubZoneKind, 8); // a stale record beyond the count
    Block(1).SetMasterAddress(0x0A000001u);
    // Device 4 starts out as a member chosen for master 1, so leaving it unticked has something to
    // undo.
    Block(4).SetRole(2);
    g_DeviceMap.Lookup(4)->nZoneMasterID = 1;
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    wizard.ChooseMaster(1, QStringLiteral("Lobby"));
    wizard.SetTicked(0, true);  // 2
    wizard.SetTicked(2, true);  // 4 ...
    wizard.SetTicked(2, false); // ... unticked again
    wizard.SetTicked(1, true);  // 3
    EXPECT_EQ(wizard.MembersNext(QString()), kStayOnPage);
    EXPECT_EQ(wizard.MembersNext(QStringLiteral("Lobby")), kPageSync);

    const TQZoneConfig master = Block(1);
    EXPECT_EQ(master.Role(), 1);
    EXPECT_EQ(master.StoredMemberCount(), 2);
    EXPECT_EQ(master.MemberId(0), 2);
    EXPECT_EQ(master.MemberAddress(0), 0x0A000002u);
    EXPECT_EQ(master.MemberMark(0), -1);
    EXPECT_EQ(master.MemberId(1), 3);
    // Slot 5 and sub-zone record 2 lie past the new counts, so checking the counts alone would
    // miss bytes left over from the old zone.
    EXPECT_EQ(master.MemberId(5), 0);
    EXPECT_EQ(master.SubZoneKind(2), 0);
    for (uint32_t id : {2u, 3u}) {
        EXPECT_EQ(Block(id).Role(), 2);
        EXPECT_EQ(Block(id).MasterAddress(), 0x0A000001u);
        EXPECT_EQ(g_DeviceMap.Lookup(int(id))->nZoneMasterID, 1);
    }
    EXPECT_EQ(Block(4).Role(), 0);
    EXPECT_EQ(g_DeviceMap.Lookup(4)->nZoneMasterID, 0);
    EXPECT_EQ(wizard.m_Record.strName, "Lobby");
}

TEST_F(ZoneWizard, ANewSubZoneAsksToTurnTheSwitchesOn) {
    CZoneWizardModel wizard = NewZone();
    Block(1).SetSwitches(0, 1, 1); // time off
    // A no still leads to the next page, but the switch stays off.
    m_prompter.AnswerMessage(IDNO);
    EXPECT_EQ(wizard.ChoiceNext(kNewApb, -1), kPageApbMembers);
    EXPECT_EQ(Block(1).TimeSwitch(), 0);
    m_prompter.AnswerMessage(IDYES);
    EXPECT_EQ(wizard.ChoiceNext(kNewLimit, -1), kPageLimitMembers);
    EXPECT_EQ(Block(1).TimeSwitch(), 1);
    EXPECT_EQ(Block(1).LogSwitch(), 1);
    EXPECT_EQ(m_prompter.Messages(), (QStringList{LoadString(40213), LoadString(40213)}));
    EXPECT_EQ(wizard.ChoiceNext(kEditApb, -1), kStayOnPage);
    Block(1).SetSubZoneCount(1); // a sub-zone of no known kind cannot be edited
    EXPECT_EQ(wizard.ChoiceNext(kEditApb, 0), kStayOnPage);
    EXPECT_EQ(wizard.ChoiceNext(kNoSubZone, -1), kPageComplete);
}

TEST_F(ZoneWizard, TwoNewAntiPassbackSubZonesGetConsecutivePositionsAndNumbers) {
    CZoneWizardModel wizard = NewZone();
    // The sub-zone of kind 8 already at position 0 tells position from number: new ones start at
    // position 1, while numbers run within a kind and start at 1.
    Block(1).SetSubZoneCount(1);
    Block(1).SetSubZoneInt(0, TQZoneConfig::kSubZoneKind, 8);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(wizard.ChoiceNext(kNewApb, -1), kPageApbMembers);
        wizard.MembersPageShown(2);
        EXPECT_EQ(wizard.m_nSubZonePosition, 1 + round);
        // The arguments are kind, device and role. Round 0 puts in device 1 with role 1 and device
        // 3 with role 2; round 1 puts in device 2 under both roles.
        EXPECT_TRUE(wizard.AddToSubZone(2, round == 0 ? 1 : 2, 1));
        EXPECT_TRUE(wizard.AddToSubZone(2, 3 - round, 2));
        EXPECT_EQ(wizard.SubZoneMembersNext(2, QString()), kStayOnPage);
        EXPECT_EQ(wizard.SubZoneMembersNext(2, QStringLiteral("Gate %1").arg(round)), kPageApbSettings);
        EXPECT_EQ(wizard.ApbNext({true, 5, {}}), kPageApbDone);
        wizard.DoneShown(kPageApbDone);
        wizard.DoneShown(kPageApbDone); // showing it again commits nothing more
        EXPECT_EQ(CZoneWizardModel::DoneNext(round == 0), round == 0 ? kPageSubZoneChoice : kPageComplete);
    }
    const TQZoneConfig master = Block(1);
    EXPECT_EQ(master.SubZoneCount(), 3);
    EXPECT_EQ(master.SubZoneNumber(1), 1);
    EXPECT_EQ(master.SubZoneNumber(2), 2);
    EXPECT_EQ(master.SubZoneMode(1), 2);
    // The 5 given to ApbNext is stored times 60, as 300.
    EXPECT_EQ(master.SubZoneResetOrCount(1), 300);
    EXPECT_EQ(wizard.m_Record.strSubZoneNames[2], "Gate 1");
    // Every device sits in an anti-passback sub-zone now: none is offered again.
    EXPECT_TRUE(wizard.Available(2).empty());
    EXPECT_EQ(wizard.Available(8).size(), 3u);
    ASSERT_EQ(wizard.SubZoneRows().size(), 3u);
    // The rows run from the last position to the first, so row 0 is the second anti-passback
    // sub-zone and row 2 the planted one of kind 8.
    EXPECT_EQ(wizard.SubZoneRows()[0].number, 2);
    EXPECT_EQ(wizard.SubZoneRows()[0].kind, LoadString(30062));
    EXPECT_EQ(wizard.SubZoneRows()[2].kind, LoadString(30063));
    // Taking the master out of sub-zone 2 offers it again.
    wizard.m_nSubZonePosition = 1;
    EXPECT_TRUE(wizard.RemoveFromSubZone(2, 1));
    EXPECT_EQ(wizard.Available(2).size(), 1u);
    // Device 3 moves up into slot 0 together with its role, leaving no gap where device 1 was.
    EXPECT_EQ(master.SubZoneMemberId(1, 0), 3);
    EXPECT_EQ(master.SubZoneMemberRole(1, 0), 2);
}

TEST_F(ZoneWizard, UntickingTheMiddleWindowStoresTheOthersAndAZeroWord) {
    CZoneWizardModel wizard = NewZone();
    ASSERT_EQ(wizard.ChoiceNext(kNewLimit, -1), kPageLimitMembers);
    wizard.MembersPageShown(8);
    wizard.SubZoneMembersNext(8, QStringLiteral("Canteen"));
    CZoneWizardModel::LimitSettings settings = wizard.LimitShown();
    settings.name = QStringLiteral("Canteen");
    settings.minutes = 2;
    const char* times[3][2] = {{"0830", "1000"}, {"1130", "1330"}, {"1700", "1900"}};
    for (int w = 0; w < 3; ++w) {
        settings.windows[w] = {true, QString::fromLatin1(times[w][0]), QString::fromLatin1(times[w][1]),
                               w + 1};
    }
    wizard.LimitNext(settings);
    wizard.DoneShown(kPageLimitDone);
    ASSERT_EQ(wizard.ChoiceNext(kEditLimit, 0), kPageLimitMembers);
    wizard.MembersPageShown(8);
    settings = wizard.LimitShown();
    EXPECT_EQ(settings.windows[1].start, "1130");
    EXPECT_EQ(settings.minutes, 2);
    settings.windows[1].used = false;
    // LimitNext writes the edited settings into the block at once, so the checks below need no
    // DoneShown.
    wizard.LimitNext(settings);

    const TQZoneConfig master = Block(1);
    // The start sits in the low 16 bits and the end in the high 16: 08:30 is 8 * 60 + 30 = 510 and
    // 10:00 is 600.
    EXPECT_EQ(master.TimeWindowWord(0, 0), 510u | 600u << 16);
    EXPECT_EQ(master.TimeWindowWord(0, 1), 0u);
    EXPECT_EQ(master.TimeWindowWord(0, 2), 1020u | 1140u << 16);
    // Two windows are left in use, and the 2 minutes are stored as 120.
    EXPECT_EQ(master.SubZoneResetOrCount(0), 2);
    EXPECT_EQ(master.SubZoneMode(0), 120);
    // The third window keeps its slot and its own limit of 3; the slots do not close up over the
    // unticked one.
    EXPECT_EQ(master.SubZoneMaxAuths(0, 2), 3);
    EXPECT_FALSE(wizard.LimitShown().windows[1].used);
    EXPECT_EQ(master.SubZoneCount(), 1) << "an edited sub-zone is not committed again";
}

TEST_F(ZoneWizard, TheSummaryListsTheMasterLastAndJoinsKinds) {
    CZoneWizardModel wizard = NewZone();
    wizard.ChoiceNext(kNewApb, -1);
    wizard.MembersPageShown(2);
    wizard.AddToSubZone(2, 2, 1);
    wizard.SubZoneMembersNext(2, QStringLiteral("Gate"));
    wizard.DoneShown(kPageApbDone);
    m_prompter.AnswerMessage(IDNO); // the time switch is off: asked, and left off
    // Turned off after the first ChoiceNext, so that the queued answer goes to the question of the
    // second one.
    Block(1).SetSwitches(0, 1, 1);
    wizard.ChoiceNext(kNewLimit, -1);
    wizard.MembersPageShown(8);
    wizard.AddToSubZone(8, 2, 0);
    wizard.SubZoneMembersNext(8, QStringLiteral("Canteen"));
    wizard.DoneShown(kPageLimitDone);
    const auto rows = wizard.FinalRows();
    ASSERT_EQ(rows.size(), 3u);
    // Members come in reverse order, and device 3, which is in no sub-zone, is still listed.
    EXPECT_EQ(rows[0].device, "3");
    EXPECT_EQ(rows[1].device, "2");
    EXPECT_EQ(rows[1].subZones, "Gate,Canteen");
    EXPECT_EQ(rows[1].kinds, LoadString(30062) + "," + LoadString(30063));
    EXPECT_EQ(rows[2].device, "1");
    EXPECT_EQ(rows[2].subZones, "");
    EXPECT_EQ(wizard.BackOf(kPageComplete), kPageSubZoneChoice);
}

TEST_F(ZoneWizard, CancelPutsBackTheCachesAndTheRecords) {
    for (uint32_t id : {1u, 2u, 3u}) {
        Zoneable(id);
    }
    // Values other than zero make sure that cancelling restores what was there and does not merely
    // clear it.
    Block(2).SetRole(2);
    Block(2).SetMasterAddress(1234);
    g_DeviceMap.Lookup(3)->nSubZoneKinds = 8;
    std::vector<std::vector<uint8_t>> before;
    for (uint32_t id : {1u, 2u, 3u}) {
        const uint8_t* b = theApp.GetCachedZoneConfig(id);
        before.emplace_back(b, b + kZoneBlockSize);
    }
    CZoneWizardModel wizard;
    wizard.Snapshot();
    wizard.OpenMembers();
    wizard.ChooseMaster(1, QStringLiteral("Lobby"));
    wizard.SetTicked(1, true);
    wizard.MembersNext(QStringLiteral("Lobby"));
    wizard.SyncNext({true, false, true});
    // One switch was left off above, so ChoiceNext has a question to ask; the yes adds one more
    // change to the master block that has to be undone.
    m_prompter.AnswerMessage(IDYES);
    wizard.ChoiceNext(kNewApb, -1);
    wizard.MembersPageShown(2);
    wizard.AddToSubZone(2, 3, 1);
    wizard.RestoreSnapshot();
    for (uint32_t id : {1u, 2u, 3u}) {
        const uint8_t* b = theApp.GetCachedZoneConfig(id);
        EXPECT_EQ(std::vector<uint8_t>(b, b + kZoneBlockSize), before[id - 1]) << id;
    }
    EXPECT_EQ(g_DeviceMap.Lookup(3)->nSubZoneKinds, 8);
    EXPECT_EQ(g_DeviceMap.Lookup(3)->nZoneMasterID, 0);
}

TEST_F(ZoneWizard, ThirtyOneMembersFillAZone) {
    Zoneable(1);
    // Devices 2 to 33 give 32 rows for a zone that takes 31, one more than fits.
    for (uint32_t id = 2; id <= 33; ++id) {
        Zoneable(id);
    }
    CZoneWizardModel wizard;
    wizard.OpenMembers();
    wizard.ChooseMaster(1, QStringLiteral("Hall"));
    for (int row = 0; row < 31; ++row) {
        ASSERT_TRUE(wizard.SetTicked(row, true));
    }
    m_prompter.AnswerMessage(IDOK);
    // The refusal shows a message, hence the queued answer, and the row has to stay unticked so
    // that the list agrees with what the zone can hold.
    EXPECT_FALSE(wizard.SetTicked(31, true));
    EXPECT_FALSE(wizard.Members()[31].ticked);
}

} // namespace
