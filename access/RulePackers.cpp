// Packing of the access-rule records for the devices.
#include "access/RulePackers.h"

#include "core/GlobalMaps.h"

#include <algorithm>
#include <cstring>

// Clearing the field first supplies both the padding and the terminating zero. The limit counts
// bytes, not characters: Hangul syllables take 3 bytes each in UTF-8, so ten of them (30 bytes)
// fit and an eleventh is dropped whole.
void PackRuleName(const QString& name, RuleName& field) {
    std::memset(field.bytes, 0, sizeof(field.bytes));
    const QByteArray text = name.toUtf8();
    // A name that does not fit leaves its leading whole characters in the field; byte 32 stays zero.
    TQ_ConvertToUTF8(text.constData(), field.bytes, static_cast<int>(sizeof(field.bytes)) - 1);
}

void PackTimeCodePeriods(int timeCodeIndex, RuleDayBlock& block) {
    // Cleared before the lookup, so an unknown time code leaves zero periods and callers need not
    // prepare the block.
    std::memset(&block, 0, sizeof(block));
    const CTimeCodeData* code = g_TimeCodeMap.Lookup(timeCodeIndex);
    if (code == nullptr) {
        return;
    }
    for (int p = 0; p < 5; ++p) {
        // Minutes of the day: 8:30 becomes 8 * 60 + 30 = 510.
        block.periods[p].start = static_cast<uint16_t>(code->nStartHour[p] * 60 + code->nStartMinute[p]);
        block.periods[p].end = static_cast<uint16_t>(code->nEndHour[p] * 60 + code->nEndMinute[p]);
    }
}

MQHolidayRecord PackMQHoliday(const CHolidayGroupData& group) {
    MQHolidayRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = group.nIndex;
    record.count = group.nHolidayCount;
    // Keeps the loop inside the 32 date slots, whatever count the group holds.
    const int listed = std::clamp(group.nHolidayCount, 0, 32);
    for (int i = 0; i < listed; ++i) {
        const CHolidayData* holiday = g_HolidayMap.Lookup(group.nHolidays[static_cast<size_t>(i)]);
        // A holiday that is no longer in the map leaves 0 in its own slot, so later dates keep the
        // positions they have in the group.
        record.dates[i] = holiday == nullptr ? 0 : static_cast<uint16_t>(holiday->dtDate);
    }
    PackTimeCodePeriods(group.nTimeCode, record.periods);
    return record;
}

// No clearing is needed here: the 92-byte body and the 32-byte name together fill all 124 bytes.
// The other two records made of a body and a name work the same way.
TQHolidayRecord PackTQHoliday(const CHolidayGroupData& group) {
    TQHolidayRecord record;
    record.body = PackMQHoliday(group);
    PackRuleName(group.strName, record.name);
    return record;
}

MQTimeScheduleRecord PackMQTimeSchedule(const CTimeZoneData& zone) {
    MQTimeScheduleRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = zone.nIndex;
    // The record expects Sunday first, so this order fixes which day each block applies to.
    const int days[7] = {zone.tCodeSun, zone.tCodeMon, zone.tCodeTue, zone.tCodeWed,
                         zone.tCodeThu, zone.tCodeFri, zone.tCodeSat};
    for (int d = 0; d < 7; ++d) {
        PackTimeCodePeriods(days[d], record.days[d]);
    }
    const CHolidayGroupData* holidays = g_HolidayGroupMap.Lookup(zone.tCodeHol);
    // The index is taken from the group found, so a zone that refers to a deleted group sends -1
    // and not the stale number.
    record.holidayGroup = holidays == nullptr ? -1 : holidays->nIndex;
    return record;
}

TQTimeScheduleRecord PackTQTimeSchedule(const CTimeZoneData& zone) {
    TQTimeScheduleRecord record;
    record.body = PackMQTimeSchedule(zone);
    PackRuleName(zone.strName, record.name);
    return record;
}

MQAccessGroupRecord PackMQAccessGroup(const CAccessGroupData& group) {
    MQAccessGroupRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = group.nIndex;
    record.count = group.nTimeZoneCount;
    const int entries = std::clamp(group.nTimeZoneCount, 0, 16);
    int slot = 0;
    for (int i = 0; i < entries; ++i) {
        const int zone = group.nTimeZones[static_cast<size_t>(i)];
        // Entries of 255 are left out and later ones move up: 5, 255, 7 is packed as 5, 7, and the
        // remaining slots stay zero.
        if (zone != 255) {
            record.timeZones[slot++] = zone;
        }
    }
    return record;
}

TQAccessGroupRecord PackTQAccessGroup(const CAccessGroupData& group) {
    TQAccessGroupRecord record;
    record.body = PackMQAccessGroup(group);
    PackRuleName(group.strName, record.name);
    return record;
}

TQHolidayExRecord PackTQHolidayEx(const CHolidayGroupDataEx& group) {
    TQHolidayExRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = group.nIndex;
    PackRuleName(group.strName, record.name);
    record.count = group.nEntryCount;
    // The copy below takes the whole table, used or not, so the build must stop if the two sizes
    // ever differ. The entry bytes go out exactly as SetHolidayEntry laid them out.
    static_assert(sizeof(record.entries) == sizeof(group.holidayTable));
    std::memcpy(record.entries, group.holidayTable.data(), sizeof(record.entries));
    return record;
}

TQTimeScheduleExRecord PackTQTimeScheduleEx(CTimeZoneDataEx& zone) {
    // Must run before the copy of ZonePeriodTable below, which would otherwise carry periods from
    // before the last time code change. It updates the zone itself, hence the non-const parameter.
    zone.FillZonePeriods([](int id) -> const CTimeCodeData* { return g_TimeCodeMap.Lookup(id); });
    TQTimeScheduleExRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = zone.nIndex;
    PackRuleName(zone.strName, record.name);
    record.holiday1 = zone.Holiday1ID;
    record.holiday2 = zone.Holiday2ID;
    std::memcpy(record.days, zone.ZonePeriodTable.data(), sizeof(record.days));
    return record;
}

TQAccessGroupExRecord PackTQAccessGroupEx(const CAccessGroupDataEx& group) {
    TQAccessGroupExRecord record;
    std::memset(&record, 0, sizeof(record));
    record.index = group.nIndex;
    PackRuleName(group.strName, record.name);
    record.count = group.nDoorZoneCount;
    const int devices = std::clamp(group.nDoorZoneCount, 0, CAccessGroupDataEx::kMaxPairs);
    const int zones = std::clamp(group.nTimeZoneCount, 0, CAccessGroupDataEx::kMaxPairs);
    // Every slot is written, and unused ones get -1 in place of the zero from the memset. The two
    // lists are bounded separately: with 2 door zones and 1 time zone, slot 1 holds a door zone
    // and a time zone of -1.
    for (int k = 0; k < CAccessGroupDataEx::kMaxPairs; ++k) {
        record.devices[k] = k < devices ? group.nDoorZones[static_cast<size_t>(k)] : -1;
        record.timeZones[k] = k < zones ? group.nTimeZones[static_cast<size_t>(k)] : -1;
    }
    return record;
}

// Goes from the group to its door zones and from those to their member devices, and stops at the
// first match. The device itself must still be registered, even if a door zone lists it.
bool IsGroupForDevice(const CAccessGroupData& group, uint32_t deviceId) {
    if (deviceId == 0 || g_DeviceMap.FindById(static_cast<int>(deviceId)) == nullptr) {
        return false;
    }
    // Both counts are clamped to their array sizes, so a count out of range cannot lead the loops
    // past the arrays.
    const int zones = std::clamp(group.nDoorZoneCount, 0, static_cast<int>(group.nDoorZones.size()));
    for (int i = 0; i < zones; ++i) {
        const CDoorZoneData* zone = g_DoorZoneMap.Lookup(group.nDoorZones[static_cast<size_t>(i)]);
        // A door zone that no longer exists is passed over; the remaining ones can still list the
        // device.
        if (zone == nullptr) {
            continue;
        }
        const int members = std::clamp(zone->nMemberCount, 0, static_cast<int>(zone->nMembers.size()));
        for (int m = 0; m < members; ++m) {
            if (zone->nMembers[static_cast<size_t>(m)] == static_cast<int>(deviceId)) {
                return true;
            }
        }
    }
    return false;
}
