/*
 * Tests the plain data records and config caches: their defaults, what CopyFrom carries over and
 * what it leaves out, and the byte tables some of them build. Firmware version parsing and the
 * time arithmetic of the attendance records are checked with worked values. A copy must own its
 * data, and handles, session state and the authentication limit block stay behind. Where a record
 * reads the current time on creation, the clock is fixed for the test and released afterwards.
 */
#include "tests/common/ConfigStoreTestAccess.h"
#include "core/AccessRecords.h"
#include "core/ConfigCaches.h"
#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/TnaRecords.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// True for a size of zero as well, so callers must pass the real size.
bool AllZero(const uint8_t* data, size_t size) {
    return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

TEST(FirmwareVersion, ParsedAsThousandthsWithoutTheLocale) {
    // Digits past the third are cut, not rounded (1.4199 gives 1419). Leading blanks are skipped,
    // and reading stops at the first character that does not fit: a comma ends the number, so
    // "1,42" is 1000, and a leading letter gives 0.
    const std::pair<const char*, int> cases[] = {
        {"1.2", 1200},      {"1.42", 1420}, {"1.409", 1409}, {"1.4199", 1419}, {"2", 2000},
        {" 1.30 TQ", 1300}, {"1,42", 1000}, {"", 0},         {"V1.4", 0},      {".5", 500},
    };
    for (const auto& [text, thousandths] : cases) {
        EXPECT_EQ(ParseFirmwareVersion(text, std::strlen(text)), thousandths) << text;
    }
    // The gates compare exactly: "1.2" passes the 1.2 gate, "1.42" passes 1.42.
    EXPECT_GE(ParseFirmwareVersion("1.2", 3), FirmwareVersion("1.2"));
    EXPECT_GE(ParseFirmwareVersion("1.42", 4), FirmwareVersion("1.42"));
    // The fraction is a decimal, not a separate minor number: 1409 is below 1410, although 409 is
    // above 41.
    EXPECT_LT(ParseFirmwareVersion("1.409", 5), FirmwareVersion("1.41"));
    // Compiles only if the gate value can be worked out at compile time.
    static_assert(FirmwareVersion("1.3") == 1300);
    // A field without a terminating zero is read only up to its size.
    const char field[4] = {'1', '.', '4', '2'};
    // Three characters cover "1.4"; the 2 behind them must not be read, or the result would be
    // 1420.
    EXPECT_EQ(ParseFirmwareVersion(field, 3), 1400);
}

TEST(DeviceRecord, DefaultsAndCopies) {
    CDeviceRecord record;
    EXPECT_EQ(record.strName, QStringLiteral("새 Quillet"));
    EXPECT_EQ(record.strDoor1Name, QStringLiteral("출입문 #0"));
    EXPECT_EQ(record.strDoor2Name, QStringLiteral("출입문 #1"));
    EXPECT_EQ(record.nDeviceID, 0xFFFFFFFFu);
    EXPECT_EQ(record.nProtocol, 1);
    EXPECT_EQ(record.bNew, 1);
    EXPECT_EQ(record.hSdk, -1);

    record.nDeviceID = 7;
    record.strName = QStringLiteral("후문");
    record.hSdk = 3;
    record.nFirmwareVersion = 1420;
    record.nCheckFlags = 1;
    CDeviceRecord copy;
    copy.CopyFrom(record);
    EXPECT_EQ(copy.nDeviceID, 7u);
    EXPECT_EQ(copy.strName, QStringLiteral("후문"));
    EXPECT_EQ(copy.nFirmwareVersion, 1420);
    EXPECT_EQ(copy.nCheckFlags, 1);
    EXPECT_EQ(copy.hSdk, -1); // handles stay with the connection manager
    copy.strName = QStringLiteral("changed");
    EXPECT_EQ(record.strName, QStringLiteral("후문"));
    // Copying into a record that has its own handle keeps that handle.
    copy.hSdk = 9;
    copy.CopyFrom(record);
    EXPECT_EQ(copy.hSdk, 9);
}

TEST(ConfigCaches, TalonisDefaultsSysInfoAndCopy) {
    auto config = std::make_unique<CTalonisConfig>();
    EXPECT_EQ(config->nDeviceID, -1);
    // Network block defaults: network type 1, DHCP 1, TCP port 1470 (little-endian).
    const uint8_t network[12] = {1, 0, 0, 0, 1, 0, 0, 0, 0xBE, 0x05, 0, 0};
    EXPECT_EQ(std::memcmp(config->network.data(), network, sizeof network), 0);
    EXPECT_EQ(config->nBaudRate1, 115200);
    EXPECT_TRUE(AllZero(config->zone.data(), config->zone.size()));

    // With neither name in the system info the type is 7. The name is read from offset 36 and the
    // version text from offset 85.
    EXPECT_EQ(config->DeviceTypeFromSysInfo(), 7);
    std::memcpy(config->sysInfo.data() + 36, "TALONIS-TQM", 11);
    std::memcpy(config->sysInfo.data() + 85, "1.42", 4);
    EXPECT_EQ(config->DeviceTypeFromSysInfo(), 8);
    EXPECT_EQ(config->FirmwareVersionFromSysInfo(), 1420);
    // The zero ends the name in front of "NIS-TQM", which is still there from the first write.
    std::memcpy(config->sysInfo.data() + 36, "TQR", 4); // with its terminating zero
    EXPECT_EQ(config->DeviceTypeFromSysInfo(), 9);
    std::memcpy(config->sysInfo.data() + 36, "TQM-TQR", 8); // both names: the later test wins
    EXPECT_EQ(config->DeviceTypeFromSysInfo(), 9);
    std::memcpy(config->sysInfo.data() + 36, "TQR-TQM", 8);
    EXPECT_EQ(config->DeviceTypeFromSysInfo(), 9);

    config->nDeviceID = 12;
    // Marks the block as loaded and fills its first and last byte, so the checks on the copy show
    // that neither flag nor data came along.
    ConfigStoreTestAccess::SetLoaded(config->bAuthLimitLoaded, 1);
    config->authLimit[0] = 0x55;
    config->authLimit[kAuthLimitBlockSize - 1] = 0x66;
    config->output[100] = 9;
    ConfigStoreTestAccess::SetLoaded(config->bZoneLoaded, 1);
    auto copy = std::make_unique<CTalonisConfig>();
    copy->CopyFrom(*config);
    EXPECT_EQ(copy->nDeviceID, 12);
    EXPECT_EQ(copy->output[100], 9);
    EXPECT_EQ(copy->bZoneLoaded, 1);
    // Flag and data have to stay behind together: a copied flag would present a block of zeros as
    // loaded.
    EXPECT_EQ(copy->bAuthLimitLoaded, 0);
    EXPECT_TRUE(AllZero(copy->authLimit.data(), copy->authLimit.size()));
    EXPECT_EQ(config->authLimit[0], 0x55);
}

TEST(ConfigCaches, OtherCachesDefaultsAndBlockSizes) {
    CQL2Config ql2;
    EXPECT_EQ(ql2.config.size(), 12288u);
    EXPECT_EQ(ql2.sysInfo.size(), 236u);
    ql2.bSessionFlag = 1;
    ConfigStoreTestAccess::SetLoaded(ql2.bConfigLoaded, 1);
    CQL2Config ql2Copy;
    ql2Copy.CopyFrom(ql2);
    EXPECT_EQ(ql2Copy.bConfigLoaded, 1);
    // Session state belongs to one object, so it is not copied, unlike the loaded flag.
    EXPECT_EQ(ql2Copy.bSessionFlag, 0);

    CQLAConConfig qlacon;
    EXPECT_EQ(qlacon.nBaudRate, 115200);
    EXPECT_EQ(qlacon.nReader1ID, -1);
    EXPECT_EQ(qlacon.relay.size(), 1160u);
    EXPECT_EQ(qlacon.switches.size(), 120u);

    CMQReaderConfig reader;
    EXPECT_EQ(reader.nModuleType, -1);
    EXPECT_EQ(reader.sysParams.nBaudIndex, -1);
    EXPECT_EQ(reader.wiegand.words[0], 1);
    EXPECT_EQ(reader.wiegand.words[1], 26);
    EXPECT_EQ(reader.wiegand.words[86], 2);
    EXPECT_EQ(reader.wiegand.words[89], 50);
    EXPECT_EQ(reader.wiegand.words[90], 2000);
    EXPECT_EQ(reader.bLayoutLoaded, 0);
    // Values deep inside the nested arrays show that the copy reaches single events, not just the
    // outer fields.
    reader.outputPorts[3].events[19].nRepeat = 77;
    reader.ledBuzzer[2].events[29].nOff = 9;
    ConfigStoreTestAccess::SetLoaded(reader.bIoLoaded, 1);
    CMQReaderConfig readerCopy;
    readerCopy.CopyFrom(reader);
    EXPECT_EQ(readerCopy.outputPorts[3].events[19].nRepeat, 77);
    EXPECT_EQ(readerCopy.ledBuzzer[2].events[29].nOff, 9);
    EXPECT_EQ(readerCopy.bIoLoaded, 1);
}

TEST(AccessRecords, Defaults) {
    CTimeZoneData zone;
    EXPECT_EQ(zone.strName, QStringLiteral("새 출입시간"));
    // CIdMap refuses -1 as a key, so a new zone refers to no stored time code on any of its days.
    for (int code : {zone.tCodeSun, zone.tCodeMon, zone.tCodeTue, zone.tCodeWed, zone.tCodeThu, zone.tCodeFri,
                     zone.tCodeSat, zone.tCodeHol}) {
        EXPECT_EQ(code, -1);
    }
    EXPECT_EQ(zone.bActive, 1);

    EXPECT_EQ(CTimeCodeData().strName, QStringLiteral("새 시간대"));
    EXPECT_EQ(CHolidayGroupData().nHolidays[31], -1);
    EXPECT_EQ(CDoorZoneData().nMembers[99], -1);
    EXPECT_EQ(CDoorZoneData().strName, QStringLiteral("새 출입구역"));
    const CAccessGroupData group;
    EXPECT_EQ(group.strName, QStringLiteral("새 출입그룹"));
    EXPECT_EQ(group.nDoorZones[63], -1);
    EXPECT_EQ(CHolidayGroupDataEx().strName, QStringLiteral("새 휴일군"));
    EXPECT_EQ(CTnaRuleGroupData().nHolGroup1, 253);
    EXPECT_EQ(CTnaRuleGroupData().nHolGroup2, 255);
    EXPECT_EQ(CTnaRuleData().nCheckOut[0], 1700);
    EXPECT_EQ(CMonthlyScheduleData().strName, QStringLiteral("새 월간 규칙"));
}

TEST(AccessRecords, NewHolidayCarriesTodayAndEventsTheCreationTime) {
    const QDateTime fixed(QDate(2026, 12, 25), QTime(8, 30));
    // Must come before the records are created, because their constructors read the clock.
    SetClock([fixed] { return fixed; });
    // Month in the high byte and day in the low byte, without a year: 12 * 256 + 25 = 3097 =
    // 0x0C19.
    EXPECT_EQ(CHolidayData().dtDate, 12 * 256 + 25);
    EXPECT_EQ(CTnaEventData().dtTimeStamp, MakeTnaTime(2026, 12, 25, 8, 30));
    // Takes the fixed clock away again, or later tests would still see 2026. EXPECT does not leave
    // the test on failure, so this line is reached either way.
    SetClock({});
    EXPECT_EQ(CHolidayData().strName, QStringLiteral("새 휴일"));
}

TEST(AccessRecords, ExtendedGroupKeepsItsFirst32Pairs) {
    CAccessGroupDataEx group;
    int added = 0;
    for (int row = 0; row < 40; ++row) {
        // AddPair returns false once 32 pairs are stored. Rows 32 to 39 are refused and change
        // neither count.
        added += group.AddPair(100 + row, 200 + row) ? 1 : 0;
    }
    EXPECT_EQ(added, 32);
    EXPECT_EQ(group.nTimeZoneCount, 32);
    EXPECT_EQ(group.nDoorZoneCount, 32);
    EXPECT_EQ(group.nTimeZones[31], 131);
    EXPECT_EQ(group.nDoorZones[31], 231);
}

TEST(AccessRecords, HolidayExEntriesAndZonePeriods) {
    CHolidayGroupDataEx holidays;
    ASSERT_TRUE(holidays.AddEntry(1, 0x07EA0C19, 0x102));
    ASSERT_TRUE(holidays.AddEntry(0, 0x0501, 3));
    // Eight bytes an entry: the first argument, the low three bytes of the date with the highest
    // first, then the low byte of the last argument and three zeros. 0x07EA0C19 loses its 07 and
    // 0x102 becomes 02.
    const uint8_t expected[16] = {0x01, 0xEA, 0x0C, 0x19, 0x02, 0, 0, 0,
                                  0x00, 0x00, 0x05, 0x01, 0x03, 0, 0, 0};
    EXPECT_EQ(std::memcmp(holidays.holidayTable.data(), expected, sizeof expected), 0);
    // Two entries are in already, so these thirty fill the table to 32 and the next one is
    // refused.
    for (int i = 2; i < 32; ++i) {
        ASSERT_TRUE(holidays.AddEntry(0, i, 1));
    }
    EXPECT_FALSE(holidays.AddEntry(0, 99, 1));
    EXPECT_EQ(holidays.nEntryCount, 32);

    CIdMap<CTimeCodeData> codes;
    CTimeCodeData code;
    code.nIndex = 4;
    code.nStartHour[0] = 9;
    code.nStartMinute[0] = 30; // 570 minutes = 0x023A
    code.nEndHour[0] = 18;     // 1080 minutes = 0x0438
    code.nEndHour[4] = 23;
    code.nEndMinute[4] = 59; // 1439 = 0x059F
    codes.AddCopy(code);
    CTimeZoneDataEx zone;
    zone.tCodeMon = 4;
    zone.tCodeHol2 = 4;
    zone.tCodeTue = 77; // unknown time code: stays zero
    // The zone stores only IDs; the function passed in turns them into time codes and gives null
    // for 77.
    zone.FillZonePeriods([&codes](int id) { return codes.Lookup(id); });
    // One row of 20 bytes a day, Sunday first: five periods of 4 bytes, each a start and an end in
    // minutes, low byte first. Monday is at 20, and the second holiday is row 8 at 160.
    const uint8_t* monday = zone.ZonePeriodTable.data() + 1 * 20;
    const uint8_t mondayPeriod1[4] = {0x3A, 0x02, 0x38, 0x04};
    EXPECT_EQ(std::memcmp(monday, mondayPeriod1, 4), 0);
    const uint8_t mondayPeriod5[4] = {0, 0, 0x9F, 0x05};
    // The fifth period begins at 4 * 4 = 16. Its start was never set and stays zero.
    EXPECT_EQ(std::memcmp(monday + 16, mondayPeriod5, 4), 0);
    EXPECT_EQ(std::memcmp(zone.ZonePeriodTable.data() + 8 * 20, monday, 20), 0);
    EXPECT_TRUE(AllZero(zone.ZonePeriodTable.data(), 20));          // Sunday
    EXPECT_TRUE(AllZero(zone.ZonePeriodTable.data() + 2 * 20, 20)); // Tuesday
}

TEST(TnaRecords, DayCopyOwnsItsOwnLogRows) {
    auto source = std::make_unique<CTnaDayData>();
    for (const char* key : {"r1", "r2", "r3"}) {
        auto row = std::make_unique<CTnaLogData>();
        row->strKey = QString::fromLatin1(key);
        row->nEvent = 5;
        // Taken before the move: within one call, reading the key through row could happen after
        // row has given up its record.
        const QString rowKey = row->strKey;
        source->logs.SetAt(rowKey, std::move(row));
    }
    source->strKey = QStringLiteral("day");
    source->dtInTime = MakeTnaTime(2008, 3, 5, 8, 55);
    auto copy = std::make_unique<CTnaDayData>();
    copy->CopyFrom(*source);
    ASSERT_EQ(copy->logs.GetCount(), 3);
    EXPECT_EQ(copy->strKey, QStringLiteral("day"));
    EXPECT_EQ(copy->dtInTime, source->dtInTime);
    for (const char* key : {"r1", "r2", "r3"}) {
        const CTnaLogData* a = source->logs.Lookup(QString::fromLatin1(key));
        const CTnaLogData* b = copy->logs.Lookup(QString::fromLatin1(key));
        ASSERT_NE(b, nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(b->nEvent, 5);
    }
    // The copy goes first. If the two shared rows, the source would now hold deleted ones.
    copy.reset();
    ASSERT_EQ(source->logs.GetCount(), 3);
    EXPECT_EQ(source->logs.Lookup(QStringLiteral("r2"))->nEvent, 5);
}

TEST(TnaRecords, InstantsAreWallClockSecondsWithoutZone) {
    // 1899-12-30 is the zero instant and a Saturday; 2008-03-05 was a Wednesday.
    EXPECT_EQ(MakeTnaTime(1899, 12, 30), 0);
    // Weekdays count from Sunday as 1 to Saturday as 7.
    EXPECT_EQ(TnaWeekday(0), 7);
    const TnaTime t = MakeTnaTime(2008, 3, 5, 21, 50, 7);
    EXPECT_EQ(TnaWeekday(t), 4);
    EXPECT_EQ(TnaTimeText(t), QStringLiteral("2008-03-05 21:50:07"));
    EXPECT_EQ(TnaDateKey(t), QStringLiteral("20080305"));
    EXPECT_EQ(TnaDateOf(t), MakeTnaTime(2008, 3, 5));
    // The day Berlin moves its clocks still has 24 hours here.
    EXPECT_EQ(MakeTnaTime(2008, 3, 31) - MakeTnaTime(2008, 3, 30), kTnaDay);
    // Day 39512 is 2008-03-05 and 0.5 is noon; the extra 0.4 seconds are rounded away.
    EXPECT_EQ(TnaTimeFromOleDate(39512.0 + 0.5 + 0.4 / 86400.0), MakeTnaTime(2008, 3, 5, 12, 0, 0));
    // In a negative OLE date the fraction still counts forward: day -1 is 12-29 and 0.25 adds six
    // hours. Plain arithmetic would give 12-28 18:00.
    EXPECT_EQ(TnaTimeFromOleDate(-1.25), MakeTnaTime(1899, 12, 29, 6, 0, 0));
    // UTC has no clock changes, so the way there and back loses nothing.
    EXPECT_EQ(TnaTimeToDateTime(t).timeSpec(), Qt::UTC);
    EXPECT_EQ(TnaTimeFromDateTime(TnaTimeToDateTime(t)), t);
}

TEST(GlobalMaps, RegistriesStartEmpty) {
    // Holds only while nothing that ran earlier in the same program has left records in these
    // shared maps.
    EXPECT_EQ(g_DeviceMap.GetCount(), 0);
    EXPECT_EQ(g_TalonisConfigCache.GetCount(), 0);
    EXPECT_EQ(g_CompanyCodeMap.GetCount(), 0);
    EXPECT_EQ(g_UserEventMap.GetCount(), 0);
}

} // namespace
