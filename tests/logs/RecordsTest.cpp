// The shared log records: validity tests, date and time codes, the unique key, device times of
// calendar fields and the source texts.
#include "logs/LogData.h"
#include "logs/loglist/LogList.h"

#include "core/db/DbDate.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

TEST(LogRecords, ModuleRecordValidity) {
    // Only upper limits apply: zero passes in every field, even month and day, and hour 24 passes
    // while 25 fails. DeviceTimeOfFields carries such values over, for example hour 24 into the
    // next day.
    struct Case {
        int month, day, hour, minute, second;
        bool valid;
    } cases[] = {
        {12, 31, 24, 59, 59, true}, {0, 0, 0, 0, 0, true},   {13, 1, 0, 0, 0, false}, {1, 32, 0, 0, 0, false},
        {1, 1, 25, 0, 0, false},    {1, 1, 0, 60, 0, false}, {1, 1, 0, 0, 60, false},
    };
    for (const Case& c : cases) {
        MQLogRecord r{};
        r.month = uint8_t(c.month);
        r.day = uint8_t(c.day);
        r.hour = uint8_t(c.hour);
        r.minute = uint8_t(c.minute);
        r.second = uint8_t(c.second);
        EXPECT_EQ(IsValidLogRecord(r), c.valid)
            << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
    }
}

TEST(LogRecords, TerminalRecordValidity) {
    // A record needs both a time above zero and a nonzero event; either one missing makes it
    // invalid.
    struct Case {
        int32_t time;
        uint8_t event;
        bool valid;
    } cases[] = {{1, 1, true}, {0, 1, false}, {-5, 1, false}, {100000, 0, false}};
    for (const Case& c : cases) {
        TQLogRecord r{};
        r.time = c.time;
        r.event = c.event;
        EXPECT_EQ(IsValidLogTime(r), c.valid) << c.time << " " << int(c.event);
    }
}

TEST(LogRecords, CodesAndKeyByHand) {
    CLogData log;
    log.nYear = 24;
    log.nMonth = 3;
    log.nDay = 5;
    log.nHour = 8;
    log.nMinute = 7;
    log.nSecond = 6;
    log.nDeviceID = 12;
    log.nEvent = 55;
    // The largest 32-bit user number fills all ten digits of its part of the key and would show up
    // a signed conversion as a minus sign.
    log.nUserID = 4294967295u;
    EXPECT_EQ(log.PackedDate(), (24 << 16) | (3 << 8) | 5);
    EXPECT_EQ(log.PackedTime(), (8 << 16) | (7 << 8) | 6);
    // The parts are zero-padded: date 1573637 (24 * 65536 + 3 * 256 + 5), time 0526086 (8 * 65536
    // + 7 * 256 + 6), device 0000000012, event 055 and user 4294967295. That is 7 + 7 + 10 + 3 +
    // 10 = 37 digits.
    EXPECT_EQ(log.UniqueKey(), QStringLiteral("1573637052608600000000120554294967295"));
    EXPECT_EQ(log.UniqueKey().size(), 37);
    // The key built from a device time must equal the one built from calendar fields, or one event
    // would have two keys.
    const int64_t t = DeviceTimeOfFields(24, 3, 5, 8, 7, 6);
    EXPECT_EQ(LogKeyOfTime(t, 12, 55, 4294967295u), log.UniqueKey());
}

// Calendar fields become a device time by civil arithmetic, whatever the time zone: the hour a
// daylight-saving change skips keeps its wall-clock value, and out-of-range fields carry over.
TEST(LogRecords, DeviceTimeOfFieldsIgnoresTheTimeZone) {
    // The result is null when the variable was not set, as opposed to set but empty, and the
    // restore at the end depends on that difference.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes up the changed variable only through this call.
    tzset();
    struct Case {
        int y, mo, d, h, mi, s;
        int ey, emo, ed, eh, emi, es;
    } cases[] = {
        {24, 3, 31, 2, 30, 0, 2024, 3, 31, 2, 30, 0},  // skipped by the change in Berlin
        {24, 0, 15, 10, 0, 0, 2023, 12, 15, 10, 0, 0}, // month 0
        {24, 3, 5, 24, 0, 0, 2024, 3, 6, 0, 0, 0},     // hour 24
        {24, 3, 0, 1, 0, 0, 2024, 2, 29, 1, 0, 0},     // day 0
        {24, 13, 1, 0, 0, 0, 2025, 1, 1, 0, 0, 0},     // month 13
    };
    // The checks in this loop are EXPECT, not ASSERT, because an early return would leave the
    // Berlin time zone set for the tests that follow.
    for (const Case& c : cases) {
        // A conversion through local time could not give back 02:30 on 31 March, since clocks in
        // Berlin jump from 02:00 to 03:00 that night.
        const CivilTime got = SecondsToCivil(DeviceTimeOfFields(c.y, c.mo, c.d, c.h, c.mi, c.s));
        EXPECT_EQ(got.year, c.ey);
        EXPECT_EQ(got.month, c.emo);
        EXPECT_EQ(got.day, c.ed);
        EXPECT_EQ(got.hour, c.eh);
        EXPECT_EQ(got.minute, c.emi);
        EXPECT_EQ(got.second, c.es);
    }
    if (saved.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", saved);
    }
    tzset();
}

TEST(LogRecords, SourceTexts) {
    EXPECT_EQ(LogSourceText(0), QStringLiteral("시스템"));
    EXPECT_EQ(LogSourceText(10), QStringLiteral("콘트롤러"));
    EXPECT_EQ(LogSourceText(11), QStringLiteral("Talonis"));
    EXPECT_EQ(LogSourceText(12), QStringLiteral("Quillet Plus"));
    EXPECT_EQ(LogSourceText(15), QStringLiteral("기타"));
    // The codes with a text are not one continuous range: 15 has one, while its neighbours 14 and
    // 16 give an empty text.
    for (uint32_t none : {9u, 13u, 14u, 16u, 255u}) {
        EXPECT_TRUE(LogSourceText(none).isEmpty()) << none;
    }
}
