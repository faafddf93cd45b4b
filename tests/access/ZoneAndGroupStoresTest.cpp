// Door zones and the access groups of both models, on a temporary database.
#include "access/AccessGroups.h"
#include "access/AccessGroupsEx.h"
#include "access/DoorZones.h"
#include "tests/access/RuleStoresTestSupport.h"

#include <vector>

namespace {

// Checks that door zones, access groups and extended access groups survive the trip to the
// database and back, and that a failed save or delete leaves the earlier rows in place. The tests
// save through the program's functions, look at the tables with raw SQL, then load the global maps
// and check the entries and the texts made from them. Failures are forced with database triggers
// set by FailOn, which stay active until they are dropped. Successful changes also raise the flag
// for access data not yet sent.
constexpr int kIdsZoneStoreFailed = 2204;
constexpr int kIdsGroupDeleteFailed = 2078;

using Rows = std::vector<std::vector<std::string>>;

class ZoneGroupStoreTest : public RuleStoreTest {};

// Members come back in the reverse of the order they were stored, and the texts follow the loaded
// order. The apostrophe in the name would break a statement that pasted the name in unescaped.
TEST_F(ZoneGroupStoreTest, DoorZoneMembersReadBackLastInsertedFirst) {
    AddDevice(11, QStringLiteral("A"));
    AddDevice(12, QStringLiteral("B"));
    AddDevice(13, QStringLiteral("C"));
    CDoorZoneData zone;
    zone.nIndex = NewDoorZoneIndex();
    zone.strName = QStringLiteral("lobby's");
    // A 0 marks a free slot, so three members are followed by a 0 when read back.
    zone.nMembers.fill(0);
    zone.nMembers[0] = 11;
    zone.nMembers[1] = 12;
    zone.nMembers[2] = 13;
    ASSERT_EQ(InsertDoorZone(zone), 1);
    EXPECT_EQ(theApp.bAccessDataUnsent, 1);

    std::vector<int> rowIds;
    ASSERT_EQ(LoadDoorZones(true, rowIds), DoorZoneLoad::Loaded);
    const CDoorZoneData* loaded = g_DoorZoneMap.Lookup(0);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->strName, zone.strName);
    EXPECT_EQ(std::vector<int>(loaded->nMembers.begin(), loaded->nMembers.begin() + 4),
              (std::vector<int>{13, 12, 11, 0}));
    EXPECT_EQ(loaded->nMemberCount, 3);
    // The cell shows the first loaded member and stands "..." for the others, while the tip lists
    // them all.
    EXPECT_EQ(DoorZoneCellText(*loaded, 2), QStringLiteral("[ 13 ] C, ..."));
    EXPECT_EQ(DoorZoneMemberTip(*loaded), QStringLiteral("[ 13 ] C\n[ 12 ] B\n[ 11 ] A"));
    // Names are looked up when the text is made. With device 13 gone from the map its id is still
    // shown, and the loaded zone itself is unchanged.
    g_DeviceMap.Remove(13);
    EXPECT_EQ(DoorZoneCellText(*loaded, 2), QStringLiteral("[ 13 ], ..."));
}

TEST_F(ZoneGroupStoreTest, DoorZoneFailuresKeepThePreviousRows) {
    CDoorZoneData zone;
    zone.nIndex = 2;
    zone.strName = QStringLiteral("old");
    zone.nMembers.fill(0);
    zone.nMembers[0] = 5;
    ASSERT_EQ(InsertDoorZone(zone), 1);

    // An update that fails at its second member row.
    zone.strName = QStringLiteral("new");
    zone.nMembers[0] = 6;
    zone.nMembers[1] = 7;
    // Only the row for device 7 is refused, so the update is already under way when it fails. Both
    // the old name and the old member row must come back.
    FailOn("INSERT", "tb_doorzone_set", "NEW.nDeviceID = 7");
    EXPECT_EQ(UpdateDoorZone(zone), 0);
    EXPECT_EQ(m_status.ids.back(), kIdsZoneStoreFailed);
    EXPECT_EQ(Raw().Rows("SELECT strName FROM tb_doorzone"), (Rows{{"old"}}));
    EXPECT_EQ(Raw().Rows("SELECT nDeviceID, nDoorZone FROM tb_doorzone_set"), (Rows{{"5", "2"}}));

    // An insert whose member rows fail leaves no zone row behind.
    zone.nIndex = 3;
    // The zone still carries device 7 and the trigger is still set, so this insert fails as well.
    EXPECT_EQ(InsertDoorZone(zone), 0);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_doorzone WHERE nIndex = 3"), "0");

    // A failed delete keeps the zone with its members; a successful one takes both.
    FailOn("DELETE", "tb_doorzone_set", "OLD.nDoorZone = 2");
    // Reset because the successful insert above raised it; the check after the delete would
    // otherwise prove nothing.
    theApp.bAccessDataUnsent = 0;
    zone.nIndex = 2;
    // The result is 1 here and also for the delete that succeeds below. The flag and the rows tell
    // the two apart.
    EXPECT_EQ(DeleteDoorZone(zone), 1);
    EXPECT_EQ(theApp.bAccessDataUnsent, 0);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_doorzone WHERE nIndex = 2"), "1");
    // The trigger's name follows the count of FailOn calls in this test, so another call placed
    // above would change which name has to be dropped.
    Raw().Exec("DROP TRIGGER fail_2");
    EXPECT_EQ(DeleteDoorZone(zone), 1);
    EXPECT_EQ(theApp.bAccessDataUnsent, 1);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_doorzone"), "0");
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_doorzone_set"), "0");
}

// Devices 1 to 101 are stored in rising order and read newest first. Slot 0 therefore holds 101
// and slot 99 holds 2, and device 1, the first stored, is the one left out.
TEST_F(ZoneGroupStoreTest, DoorZoneOfMoreThan100MembersKeepsTheFirst100) {
    Raw().Exec("INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (1, 'z', 1)");
    Raw().Exec("BEGIN");
    for (int id = 1; id <= 101; ++id) {
        Raw().Exec("INSERT INTO tb_doorzone_set (nDeviceID, nDoorZone) VALUES (" + std::to_string(id) +
                   ", 1)");
    }
    Raw().Exec("COMMIT");
    std::vector<int> rowIds;
    ASSERT_EQ(LoadDoorZones(true, rowIds), DoorZoneLoad::Loaded);
    const CDoorZoneData* zone = g_DoorZoneMap.Lookup(1);
    EXPECT_EQ(zone->nMemberCount, 100);
    EXPECT_EQ(zone->nMembers[0], 101);
    EXPECT_EQ(zone->nMembers[99], 2);
}

// Each list is stored as one comma-separated text in slot order. The time zones 5 and 2 are
// deliberately unsorted, so a load that sorted them would fail here.
TEST_F(ZoneGroupStoreTest, AccessGroupListsRoundTripThroughTheirTexts) {
    CAccessGroupData group;
    group.nIndex = NewAccessGroupIndex();
    group.strName = QStringLiteral("O'Brien");
    group.nTimeZones[0] = 5;
    group.nTimeZones[1] = 2;
    group.nDoorZones[0] = 1;
    group.nDoorZones[1] = 7;
    group.nDoorZones[2] = 9;
    ASSERT_EQ(InsertAccessGroup(group), 1);
    EXPECT_EQ(Raw().Rows("SELECT nIndex, strName, nTimeZone, nDoorZone, bActive FROM tb_accessgroupcode"),
              (Rows{{"0", "O'Brien", "5,2", "1,7,9", "1"}}));
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadAccessGroups(true, rowIds));
    // The two fixed groups come after the database's rows. They do not count for the next free
    // index, which is 1 below and not 255.
    AddFixedAccessGroups(rowIds);
    EXPECT_EQ(rowIds, (std::vector<int>{0, 254, 253}));
    const CAccessGroupData* loaded = g_AccessGroupMap.Lookup(0);
    EXPECT_EQ(loaded->nTimeZones, group.nTimeZones);
    EXPECT_EQ(loaded->nDoorZones, group.nDoorZones);
    EXPECT_EQ(loaded->nTimeZoneCount, 2);
    EXPECT_EQ(loaded->nDoorZoneCount, 3);
    EXPECT_EQ(g_AccessGroupMap.LookupName(254), QStringLiteral("전체 출입"));
    EXPECT_EQ(g_AccessGroupMap.LookupName(253), QStringLiteral("전체 제한"));
    EXPECT_EQ(NewAccessGroupIndex(), 1);

    CTimeZoneData zone;
    zone.nIndex = 5;
    zone.strName = QStringLiteral("주간");
    // Only time zone 5 gets a name. The cell still shows "..." for the second entry, but the tip
    // has just the one name, since time zone 2 is not in the map.
    g_TimeZoneMap.AddCopy(zone);
    EXPECT_EQ(AccessGroupCellText(*loaded, 2), QStringLiteral("주간, ..."));
    EXPECT_EQ(AccessGroupCellText(*g_AccessGroupMap.Lookup(254), 2), QStringLiteral("없음"));
    EXPECT_EQ(AccessGroupTip(*loaded, 2), QStringLiteral("주간"));
}

TEST_F(ZoneGroupStoreTest, GroupDeletesRunTheirConditionWithBoundValues) {
    Raw().Exec("INSERT INTO tb_accessgroupcode (nIndex, strName) VALUES (1, 'a'), (2, 'b'), (3, 'c')");
    // The values fill the question marks in order, so groups 1 and 3 go and group 2 stays.
    EXPECT_EQ(DeleteAccessGroups(QStringLiteral("DELETE FROM tb_accessgroupcode WHERE nIndex=? OR nIndex=?"),
                                 {1, 3}),
              1);
    EXPECT_EQ(Raw().Rows("SELECT nIndex FROM tb_accessgroupcode"), (Rows{{"2"}}));
    EXPECT_EQ(theApp.bAccessDataUnsent, 1);
    FailOn("DELETE", "tb_accessgroupcodeex");
    // The trigger fires per deleted row, so the table needs a matching row for the delete to fail
    // at all.
    Raw().Exec("INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES (1, "
               "'a', 1, 0, 1)");
    m_prompter.AnswerMessage(IDOK);
    EXPECT_EQ(DeleteAccessGroupsEx(QStringLiteral("DELETE FROM tb_accessgroupcodeex WHERE nIndex=?"), {1}),
              0);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_EQ(m_prompter.asked[0].text, LoadString(kIdsGroupDeleteFailed));
}

// An extended group is stored as one row per pair, each repeating the group's name. Its ids start
// at 1, while those of the plain groups start at 0.
TEST_F(ZoneGroupStoreTest, ExtendedGroupSaveReplacesItsRowsOrKeepsThemOnAFailure) {
    CAccessGroupDataEx group;
    group.nIndex = NewAccessGroupExId();
    EXPECT_EQ(group.nIndex, 1);
    group.strName = QStringLiteral("first");
    // The time zone comes first and the device second: 254 with 0 is stored as nTimeZone 254 and
    // nDoorZone 0.
    group.AddPair(254, 0);
    group.AddPair(3, 7);
    ASSERT_EQ(SaveGroup(group), 1);
    EXPECT_EQ(Raw().Rows("SELECT nIndex, strName, nTimeZone, nDoorZone, bActive FROM tb_accessgroupcodeex "
                         "ORDER BY nKeyIndex"),
              (Rows{{"1", "first", "254", "0", "1"}, {"1", "first", "3", "7", "1"}}));

    group.strName = QStringLiteral("second");
    group.AddPair(4, 8);
    // The refused pair is the third, after two that are acceptable. Finding "first" twice
    // afterwards shows that no part of the new save remained.
    FailOn("INSERT", "tb_accessgroupcodeex", "NEW.nTimeZone = 4");
    EXPECT_EQ(SaveGroup(group), 0);
    EXPECT_EQ(m_status.ids.back(), kIdsZoneStoreFailed);
    EXPECT_EQ(Raw().Value("SELECT group_concat(strName) FROM tb_accessgroupcodeex"), "first,first");

    std::vector<int> rowIds;
    ASSERT_TRUE(LoadAccessGroupsEx(true, rowIds));
    AddFixedAccessGroupsEx(rowIds);
    EXPECT_EQ(rowIds, (std::vector<int>{1, 254, 253}));
    EXPECT_EQ(g_AccessGroupMapEx.Lookup(1)->nDoorZoneCount, 2);
    EXPECT_EQ(NewAccessGroupExId(), 2);

    // Saved without pairs, the group has no rows left.
    CAccessGroupDataEx emptied;
    emptied.nIndex = 1;
    ASSERT_EQ(SaveGroup(emptied), 1);
    EXPECT_EQ(Raw().Value("SELECT count(*) FROM tb_accessgroupcodeex"), "0");
}

// Time zones 254 and 253 have fixed texts and device 0 stands for all devices. A device that is
// not in the map, such as 9, is shown by its id alone.
TEST_F(ZoneGroupStoreTest, PairTextsNameTheDeviceAndTheTimeZone) {
    AddDevice(7, QStringLiteral("정문"));
    CTimeZoneDataEx zone;
    zone.nIndex = 3;
    zone.strName = QStringLiteral("근무");
    g_TimeZoneMapEx.AddCopy(zone);
    EXPECT_EQ(AccessGroupPairText(254, 7), QStringLiteral("정문[7] : 항상 적용"));
    EXPECT_EQ(AccessGroupPairText(253, 0), QStringLiteral("모든 장치 : 사용 안함"));
    EXPECT_EQ(AccessGroupPairText(3, 9), QStringLiteral("[9] : 근무"));
    CAccessGroupDataEx group;
    group.AddPair(3, 0);
    EXPECT_EQ(AccessGroupExCellText(group, 2), QStringLiteral("모든 장치 : 근무"));
    // With a single pair the cell already shows everything, and the tip is empty. From the second
    // pair on it lists them all.
    EXPECT_EQ(AccessGroupExTip(group), QString());
    group.AddPair(254, 7);
    EXPECT_EQ(AccessGroupExCellText(group, 2), QStringLiteral("모든 장치 : 근무, ..."));
    EXPECT_EQ(AccessGroupExTip(group), QStringLiteral("모든 장치 : 근무\n정문[7] : 항상 적용"));
    EXPECT_EQ(AccessGroupExCellText(CAccessGroupDataEx(), 2), QStringLiteral("없음"));
}

// Rows are read in the order they were stored, unlike door zone members. Time zones 0 to 31 fill
// the 32 slots and the 33rd row, time zone 32, is left out.
TEST_F(ZoneGroupStoreTest, AnExtendedGroupOfMoreThan32RowsKeepsItsFirst32) {
    Raw().Exec("BEGIN");
    for (int i = 0; i < 33; ++i) {
        Raw().Exec("INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES "
                   "(4, 'g', " +
                   std::to_string(i) + ", 0, 1)");
    }
    Raw().Exec("COMMIT");
    std::vector<int> rowIds;
    ASSERT_TRUE(LoadAccessGroupsEx(true, rowIds));
    EXPECT_EQ(g_AccessGroupMapEx.Lookup(4)->nDoorZoneCount, 32);
    EXPECT_EQ(g_AccessGroupMapEx.Lookup(4)->nTimeZones[31], 31);
}

} // namespace
