// The records of both models against bytes worked out by hand from their layouts.
#include "access/RulePackers.h"

#include "tests/access/DeviceRulesTestSupport.h"

using namespace devicerules;

namespace {

// Gives two of the day's periods, 08:30-18:00 and 20:00-24:00. The other periods keep their
// defaults and pack as zeros. Only the index varies, so each test can file the same hours under
// the number it needs.
CTimeCodeData OfficeHours(int index) {
    CTimeCodeData code;
    code.nIndex = index;
    code.strName = QStringLiteral("office");
    code.nStartHour[0] = 8;
    code.nStartMinute[0] = 30;
    code.nEndHour[0] = 18;
    code.nEndMinute[0] = 0;
    code.nStartHour[1] = 20;
    code.nEndHour[1] = 24; // the end of the day
    return code;
}

// The day block of OfficeHours at a byte offset.
void PutOfficeHours(Bytes& b, size_t at) {
    // A period is a start and an end in minutes since midnight: 8 * 60 + 30 = 510, 18 * 60 = 1080,
    // 20 * 60 = 1200. An end at 24:00 goes out as 1440 and does not wrap to 0.
    Put16(b, at, 510);
    Put16(b, at + 2, 1080);
    Put16(b, at + 4, 1200);
    Put16(b, at + 6, 1440);
}

// The packers look up time codes and holidays in global maps, so these are emptied on both sides
// of each test. Otherwise a record left by one test would change the bytes of the next.
class RulePackers : public ::testing::Test {
  protected:
    void SetUp() override { ClearAllMaps(); }
    void TearDown() override { ClearAllMaps(); }
};

TEST_F(RulePackers, HolidayGroupCountsADeletedHolidayWithDateZero) {
    g_TimeCodeMap.AddCopy(OfficeHours(4));
    CHolidayData newYear;
    newYear.nIndex = 1;
    // A date is month * 256 + day, so 1 January is 0x0101 and 25 December is 0x0C19.
    newYear.dtDate = 1 * 256 + 1;
    g_HolidayMap.AddCopy(newYear);
    CHolidayData christmas;
    christmas.nIndex = 3;
    christmas.dtDate = 12 * 256 + 25;
    g_HolidayMap.AddCopy(christmas);
    CHolidayGroupData group;
    group.nIndex = 7;
    group.strName = QStringLiteral("Holidays");
    group.nHolidays[0] = 1;
    group.nHolidays[1] = 2; // deleted meanwhile
    group.nHolidays[2] = 3;
    group.nHolidayCount = 3;
    group.nTimeCode = 4;

    // Index and count take 8 bytes, the dates run from 8 to 71 at two bytes each, the periods take
    // 20 bytes from 72 and the name 32 bytes from 92: 124 in all.
    Bytes expected(124, 0);
    Put32(expected, 0, 7);
    Put32(expected, 4, 3);
    Put16(expected, 8, 0x0101);
    // The deleted holiday keeps its slot as a zero date. Christmas therefore stays at offset 12
    // and the count stays 3.
    Put16(expected, 10, 0);
    Put16(expected, 12, 0x0C19);
    PutOfficeHours(expected, 72);
    PutText(expected, 92, "Holidays");
    EXPECT_EQ(BytesOf(PackTQHoliday(group)), expected);
    // The MQ record equals the TQ record without the 32 name bytes at its end, so the same
    // expectation is cut short and used again.
    expected.resize(92);
    EXPECT_EQ(BytesOf(PackMQHoliday(group)), expected);

    // Without its time code the periods are zero.
    g_TimeCodeMap.Remove(4);
    const MQHolidayRecord bare = PackMQHoliday(group);
    EXPECT_EQ(Bytes(reinterpret_cast<const uint8_t*>(&bare.periods),
                    reinterpret_cast<const uint8_t*>(&bare.periods) + 20),
              Bytes(20, 0));
}

TEST_F(RulePackers, TimeScheduleHasAZeroWednesdayAndMinusOneForAMissingHolidayGroup) {
    g_TimeCodeMap.AddCopy(OfficeHours(2));
    CTimeZoneData zone;
    zone.nIndex = 5;
    zone.strName = QStringLiteral("Weekdays");
    zone.tCodeMon = 2;
    zone.tCodeTue = 2;
    zone.tCodeWed = -1;
    zone.tCodeThu = 9; // a time code that is gone
    zone.tCodeFri = 2;
    zone.tCodeHol = 3; // no such holiday group
    // Index 4, seven day blocks of 20, holiday group 4 and name 32 make 180 bytes. Day 0 is
    // Sunday, so Monday starts at 4 + 20 * 1 = 24 and Friday at 104. Wednesday (-1) and Thursday
    // (missing code 9) both stay zero.
    Bytes expected(180, 0);
    Put32(expected, 0, 5);
    PutOfficeHours(expected, 4 + 20 * 1);
    PutOfficeHours(expected, 4 + 20 * 2);
    PutOfficeHours(expected, 4 + 20 * 5);
    Put32(expected, 144, -1);
    PutText(expected, 148, "Weekdays");
    EXPECT_EQ(BytesOf(PackTQTimeSchedule(zone)), expected);

    CHolidayGroupData holidays;
    // An empty group is enough: the packer needs index 3 to be present in the map, and then sends
    // 3 instead of -1.
    holidays.nIndex = 3;
    g_HolidayGroupMap.AddCopy(holidays);
    Put32(expected, 144, 3);
    expected.resize(148);
    EXPECT_EQ(BytesOf(PackMQTimeSchedule(zone)), expected);
}

TEST_F(RulePackers, AccessGroupLeavesOut255AndKeepsTheStoredCount) {
    CAccessGroupData group;
    group.nIndex = 2;
    group.strName = QStringLiteral("Staff");
    group.nTimeZones[0] = 1;
    group.nTimeZones[1] = 255;
    group.nTimeZones[2] = 3;
    group.nTimeZoneCount = 3;
    Bytes expected(104, 0);
    Put32(expected, 0, 2);
    // The count is copied as stored, 3, although only two zones follow. Zone 3 moves up into the
    // slot of the skipped 255, at offset 12, and the rest is zero.
    Put32(expected, 4, 3);
    Put32(expected, 8, 1);
    Put32(expected, 12, 3);
    PutText(expected, 72, "Staff");
    EXPECT_EQ(BytesOf(PackTQAccessGroup(group)), expected);
    expected.resize(72);
    EXPECT_EQ(BytesOf(PackMQAccessGroup(group)), expected);
}

TEST_F(RulePackers, NamesKeepWholeCharactersWithinThirtyOneBytes) {
    struct Case {
        const char* name;
        const char* sent;
    };
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz01234", "abcdefghijklmnopqrstuvwxyz01234"}, // exactly 31 bytes
        {"abcdefghijklmnopqrstuvwxyz012345", "abcdefghijklmnopqrstuvwxyz01234"},
        // Eleven three-byte characters are 33 bytes: ten fit (30), the eleventh is left out.
        {"가나다라마바사아자차카", "가나다라마바사아자차"},
        {"", ""},
    };
    for (const Case& c : cases) {
        RuleName field;
        // The field starts out dirty, so a byte that PackRuleName fails to overwrite shows up as
        // 0x55 where zero is expected.
        std::memset(field.bytes, 0x55, sizeof(field.bytes));
        PackRuleName(QString::fromUtf8(c.name), field);
        Bytes expected(32, 0);
        PutText(expected, 0, c.sent);
        EXPECT_EQ(Bytes(field.bytes, field.bytes + 32), expected) << c.name;
    }
}

TEST_F(RulePackers, ExtendedGroupPairsDevicesWithTimeZonesAndFillsMinusOne) {
    CAccessGroupDataEx group;
    group.nIndex = 9;
    group.strName = QStringLiteral("Night");
    // AddPair takes the time zone first and the device second, while the record lists the devices
    // from offset 40 and the time zones from 168.
    group.AddPair(3, 12);  // device 12 with time zone 3
    group.AddPair(254, 0); // every device, always
    Bytes expected(312, 0);
    Put32(expected, 0, 9);
    PutText(expected, 4, "Night");
    Put32(expected, 36, 2);
    // Unused slots must be -1 and not 0, since 0 is a real device value here. The 32 slots of the
    // second list end at 296, and the last 16 bytes stay zero.
    for (int k = 0; k < 32; ++k) {
        Put32(expected, 40 + 4 * k, -1);
        Put32(expected, 168 + 4 * k, -1);
    }
    Put32(expected, 40, 12);
    Put32(expected, 44, 0);
    Put32(expected, 168, 3);
    Put32(expected, 172, 254);
    EXPECT_EQ(BytesOf(PackTQAccessGroupEx(group)), expected);
}

TEST_F(RulePackers, ExtendedHolidayGroupCarriesItsEntriesAsHeld) {
    CHolidayGroupDataEx group;
    group.nIndex = 4;
    group.strName = QStringLiteral("Closures");
    group.AddEntry(1, 0x18'0C'19, 2); // once, 2024-12-25, two days
    group.AddEntry(0, 0x00'01'01, 1); // every year, 1 January
    Bytes expected(304, 0);
    Put32(expected, 0, 4);
    PutText(expected, 4, "Closures");
    Put32(expected, 36, 2);
    // An entry takes 8 bytes: the repeat flag, then year, month and day in that order, then the
    // number of days. A yearly entry has year 0.
    const uint8_t first[8] = {1, 0x18, 0x0C, 0x19, 2, 0, 0, 0};
    const uint8_t second[8] = {0, 0x00, 0x01, 0x01, 1, 0, 0, 0};
    std::memcpy(expected.data() + 40, first, 8);
    std::memcpy(expected.data() + 48, second, 8);
    EXPECT_EQ(BytesOf(PackTQHolidayEx(group)), expected);
}

TEST_F(RulePackers, ExtendedScheduleComputesTheDaysFromTheTimeCodesAsTheyAreNow) {
    g_TimeCodeMap.AddCopy(OfficeHours(1));
    CTimeZoneDataEx zone;
    zone.nIndex = 6;
    zone.strName = QStringLiteral("Shifts");
    zone.Holiday1ID = 2;
    zone.Holiday2ID = 0;
    zone.tCodeMon = 1;
    zone.tCodeHol1 = 1;
    zone.tCodeSat = 8; // a code deleted after the list loaded: its stale periods must not survive
    // Plants 01:00-02:00 on day 6, Saturday, as a leftover of the deleted code 8.
    zone.SetPeriod(6, 0, 60, 120);
    Bytes expected(232, 0);
    Put32(expected, 0, 6);
    PutText(expected, 4, "Shifts");
    Put32(expected, 36, 2);
    Put32(expected, 40, 0);
    // The day blocks start at 44, after the name and the two holiday IDs. Block 1 is Monday, and
    // block 7 belongs to the first holiday.
    PutOfficeHours(expected, 44 + 20 * 1);
    PutOfficeHours(expected, 44 + 20 * 7);
    // Packing changes its argument: it recomputes the period table inside the zone, so the planted
    // Saturday period is gone from there too.
    EXPECT_EQ(BytesOf(PackTQTimeScheduleEx(zone)), expected);
    // The zone keeps what was computed.
    EXPECT_EQ(zone.ZonePeriodTable[6 * 20], 0);
}

// This test does not use the fixture, so it clears the maps itself at both ends.
TEST(RuleDevices, GroupsApplyToTheDevicesOfTheirDoorZones) {
    ClearAllMaps();
    CDeviceRecord device;
    device.nDeviceID = 12;
    device.nKeyID = 12;
    g_DeviceMap.AddCopy(device);
    CDoorZoneData zone;
    zone.nIndex = 1;
    zone.nMembers[0] = 11;
    zone.nMembers[1] = 12;
    zone.nMembers[2] = 13;
    zone.nMemberCount = 1; // only the first slot counts
    g_DoorZoneMap.AddCopy(zone);
    CAccessGroupData group;
    group.nIndex = 1;
    // A missing door zone must be passed over without ending the search, or door zone 1 behind it
    // would not be found.
    group.nDoorZones[0] = 5; // gone
    group.nDoorZones[1] = 1;
    group.nDoorZoneCount = 2;
    EXPECT_FALSE(IsGroupForDevice(group, 12));
    zone.nMemberCount = 2;
    // Adding under index 1 again replaces the stored zone. With a count of 2, slot 1 and its
    // device 12 now belong to the zone.
    g_DoorZoneMap.AddCopy(zone);
    EXPECT_TRUE(IsGroupForDevice(group, 12));
    EXPECT_FALSE(IsGroupForDevice(group, 0));
    EXPECT_FALSE(IsGroupForDevice(group, 11)) << "listed, but not a known device";
    ClearAllMaps();
}

} // namespace
