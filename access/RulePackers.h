// The access-rule records that the readers and terminals take, packed field by field from the
// records in memory. Every record is little-endian, without gaps, zero-filled before packing; a
// period is {start, end} in minutes of the day (hour * 60 + minute), five periods make a day block.
// Names are UTF-8 of at most 31 bytes in a 32-byte field whose remaining bytes stay zero.
#pragma once

#include "core/AccessRecords.h"
#include "portavia_sdk.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little,
              "the record layouts are written as the host holds them");

#pragma pack(push, 1)
struct RulePeriod {
    uint16_t start;
    uint16_t end;
};
struct RuleDayBlock {
    RulePeriod periods[5];
};
struct RuleName {
    char bytes[32];
};

// Module records.
struct MQHolidayRecord {
    int32_t index;
    int32_t count;
    uint16_t dates[32];
    RuleDayBlock periods;
};
struct MQTimeScheduleRecord {
    int32_t index;
    RuleDayBlock days[7]; // Sunday .. Saturday
    int32_t holidayGroup;
};
struct MQAccessGroupRecord {
    int32_t index;
    int32_t count;
    int32_t timeZones[16];
};
// Terminal records: the module record and the name.
struct TQHolidayRecord {
    MQHolidayRecord body;
    RuleName name;
};
struct TQTimeScheduleRecord {
    MQTimeScheduleRecord body;
    RuleName name;
};
struct TQAccessGroupRecord {
    MQAccessGroupRecord body;
    RuleName name;
};
// Extended terminal records.
struct TQHolidayExRecord {
    int32_t index;
    RuleName name;
    int32_t count;
    uint8_t entries[CHolidayGroupDataEx::kMaxEntries * CHolidayGroupDataEx::kEntrySize];
    uint8_t reserved[8];
};
struct TQTimeScheduleExRecord {
    int32_t index;
    RuleName name;
    int32_t holiday1;
    int32_t holiday2;
    RuleDayBlock days[9]; // Sunday .. Saturday, holiday 1, holiday 2
    uint8_t reserved[8];
};
struct TQAccessGroupExRecord {
    int32_t index;
    RuleName name;
    int32_t count;
    int32_t devices[32];
    int32_t timeZones[32];
    uint8_t reserved[16];
};
#pragma pack(pop)

static_assert(sizeof(RuleDayBlock) == 20);
static_assert(sizeof(MQHolidayRecord) == 92 && sizeof(MQHolidayRecord) == sizeof(MQHoliday));
static_assert(offsetof(MQHolidayRecord, dates) == 8 && offsetof(MQHolidayRecord, periods) == 72);
static_assert(sizeof(MQTimeScheduleRecord) == 148 && sizeof(MQTimeScheduleRecord) == sizeof(MQTimeSchedule));
static_assert(offsetof(MQTimeScheduleRecord, days) == 4 &&
              offsetof(MQTimeScheduleRecord, holidayGroup) == 144);
static_assert(sizeof(MQAccessGroupRecord) == 72 && sizeof(MQAccessGroupRecord) == sizeof(MQAccessGroup));
static_assert(offsetof(MQAccessGroupRecord, timeZones) == 8);
static_assert(sizeof(TQHolidayRecord) == 124 && sizeof(TQHolidayRecord) == sizeof(TQHoliday));
static_assert(offsetof(TQHolidayRecord, name) == 92);
static_assert(sizeof(TQTimeScheduleRecord) == 180 && sizeof(TQTimeScheduleRecord) == sizeof(TQTimeSchedule));
static_assert(offsetof(TQTimeScheduleRecord, name) == 148);
static_assert(sizeof(TQAccessGroupRecord) == 104 && sizeof(TQAccessGroupRecord) == sizeof(TQAccessGroup));
static_assert(offsetof(TQAccessGroupRecord, name) == 72);
static_assert(sizeof(TQHolidayExRecord) == 304 && sizeof(TQHolidayExRecord) == sizeof(TQHolidayEx));
static_assert(offsetof(TQHolidayExRecord, name) == 4 && offsetof(TQHolidayExRecord, count) == 36 &&
              offsetof(TQHolidayExRecord, entries) == 40 && offsetof(TQHolidayExRecord, reserved) == 296);
static_assert(sizeof(TQTimeScheduleExRecord) == 232 &&
              sizeof(TQTimeScheduleExRecord) == sizeof(TQTimeScheduleEx));
static_assert(offsetof(TQTimeScheduleExRecord, holiday1) == 36 &&
              offsetof(TQTimeScheduleExRecord, holiday2) == 40 &&
              offsetof(TQTimeScheduleExRecord, days) == 44 &&
              offsetof(TQTimeScheduleExRecord, reserved) == 224);
static_assert(sizeof(TQAccessGroupExRecord) == 312 &&
              sizeof(TQAccessGroupExRecord) == sizeof(TQAccessGroupEx));
static_assert(offsetof(TQAccessGroupExRecord, count) == 36 &&
              offsetof(TQAccessGroupExRecord, devices) == 40 &&
              offsetof(TQAccessGroupExRecord, timeZones) == 168 &&
              offsetof(TQAccessGroupExRecord, reserved) == 296);
static_assert(sizeof(CTimeZoneDataEx::ZonePeriodTable) == 9 * sizeof(RuleDayBlock));

// Time zones and access groups with an index above 252 are the lists' fixed entries: never sent.
constexpr int kHighestSentRuleIndex = 252;

// The name as UTF-8 in a 32-byte field: at most 31 bytes, a longer name keeps its leading whole
// characters, the rest of the field zero.
void PackRuleName(const QString& name, RuleName& field);
// The five periods of a time code of g_TimeCodeMap; zero when the index names none.
void PackTimeCodePeriods(int timeCodeIndex, RuleDayBlock& block);

// Classic records, from g_HolidayMap, g_TimeCodeMap and g_HolidayGroupMap as they are now.
MQHolidayRecord PackMQHoliday(const CHolidayGroupData& group);
TQHolidayRecord PackTQHoliday(const CHolidayGroupData& group);
MQTimeScheduleRecord PackMQTimeSchedule(const CTimeZoneData& zone);
TQTimeScheduleRecord PackTQTimeSchedule(const CTimeZoneData& zone);
MQAccessGroupRecord PackMQAccessGroup(const CAccessGroupData& group);
TQAccessGroupRecord PackTQAccessGroup(const CAccessGroupData& group);

// Extended records. The time zone's period block is computed again from g_TimeCodeMap first (a day
// whose time code is gone gets zero periods) and kept in the zone.
TQHolidayExRecord PackTQHolidayEx(const CHolidayGroupDataEx& group);
TQTimeScheduleExRecord PackTQTimeScheduleEx(CTimeZoneDataEx& zone);
TQAccessGroupExRecord PackTQAccessGroupEx(const CAccessGroupDataEx& group);

// True when one of the group's door zones lists the device (a device ID of 0, or one that is not in
// g_DeviceMap, gives false).
bool IsGroupForDevice(const CAccessGroupData& group, uint32_t deviceId);
