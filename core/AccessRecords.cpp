/*
 * Gives new access records their default names and packs rule data into fixed-size tables. The
 * CopyFrom methods are plain member-wise assignments. AddPair and AddEntry append at the current
 * count and refuse when full, while SetPeriod writes to a place computed from day and period, so
 * it can be called in any order. FillZonePeriods in the header drives DayTimeCode and SetPeriod to
 * build a whole table.
 */
#include "core/AccessRecords.h"

#include "core/StringTable.h"
#include "platform/Clock.h"

CTimeCodeData::CTimeCodeData() : strName(LoadString(229)) {}

CTimeCodeData& CTimeCodeData::CopyFrom(const CTimeCodeData& source) {
    *this = source;
    return *this;
}

CTimeZoneData::CTimeZoneData() : strName(LoadString(230)) {}

CTimeZoneData& CTimeZoneData::CopyFrom(const CTimeZoneData& source) {
    *this = source;
    return *this;
}

CHolidayData::CHolidayData() : strName(LoadString(227)) {
    const QDate today = CurrentDateTime().date();
    // The month goes above the low byte and the day into it: 25 December gives 12 * 256 + 25 =
    // 3097. The year is not kept.
    dtDate = today.month() * 256 + today.day();
}

CHolidayData& CHolidayData::CopyFrom(const CHolidayData& source) {
    *this = source;
    return *this;
}

CHolidayGroupData::CHolidayGroupData() : strName(LoadString(228)) {}

CHolidayGroupData& CHolidayGroupData::CopyFrom(const CHolidayGroupData& source) {
    *this = source;
    return *this;
}

CDoorZoneData::CDoorZoneData() : strName(LoadString(231)) {}

CDoorZoneData& CDoorZoneData::CopyFrom(const CDoorZoneData& source) {
    *this = source;
    return *this;
}

CAccessGroupData::CAccessGroupData() : strName(LoadString(232)) {}

CAccessGroupData& CAccessGroupData::CopyFrom(const CAccessGroupData& source) {
    *this = source;
    return *this;
}

CAccessGroupDataEx::CAccessGroupDataEx() : strName(LoadString(232)) {}

CAccessGroupDataEx& CAccessGroupDataEx::CopyFrom(const CAccessGroupDataEx& source) {
    *this = source;
    return *this;
}

bool CAccessGroupDataEx::AddPair(int timeZoneId, int doorZoneId) {
    // Both counts are tested before either array is written, so a pair is stored whole or not at
    // all. The two halves of a pair share a slot number only while the counts stay equal.
    if (nTimeZoneCount >= kMaxPairs || nDoorZoneCount >= kMaxPairs) {
        return false;
    }
    nTimeZones[static_cast<size_t>(nTimeZoneCount++)] = timeZoneId;
    nDoorZones[static_cast<size_t>(nDoorZoneCount++)] = doorZoneId;
    return true;
}

CHolidayGroupDataEx::CHolidayGroupDataEx() : strName(LoadString(228)) {}

CHolidayGroupDataEx& CHolidayGroupDataEx::CopyFrom(const CHolidayGroupDataEx& source) {
    *this = source;
    return *this;
}

bool CHolidayGroupDataEx::AddEntry(int bOnce, int nDate, int nDuration) {
    // The count is a public field, and a negative one would place the entry before the start of
    // the table.
    if (nEntryCount < 0 || nEntryCount >= kMaxEntries) {
        return false;
    }
    uint8_t* entry = holidayTable.data() + nEntryCount * kEntrySize;
    const auto date = static_cast<uint32_t>(nDate);
    entry[0] = bOnce == 1 ? 1 : 0;
    // Only the low 24 bits of the date are kept: 0x123456 is stored as 12, 34, 56 hex.
    entry[1] = static_cast<uint8_t>(date >> 16);
    entry[2] = static_cast<uint8_t>(date >> 8);
    entry[3] = static_cast<uint8_t>(date);
    entry[4] = static_cast<uint8_t>(nDuration);
    entry[5] = entry[6] = entry[7] = 0;
    ++nEntryCount;
    return true;
}

CTimeZoneDataEx::CTimeZoneDataEx() : strName(LoadString(230)) {}

CTimeZoneDataEx& CTimeZoneDataEx::CopyFrom(const CTimeZoneDataEx& source) {
    *this = source;
    return *this;
}

// An unknown day gives -1, the same as an empty slot, so FillZonePeriods skips both alike.
int CTimeZoneDataEx::DayTimeCode(int day) const {
    switch (day) {
    case 0:
        return tCodeSun;
    case 1:
        return tCodeMon;
    case 2:
        return tCodeTue;
    case 3:
        return tCodeWed;
    case 4:
        return tCodeThu;
    case 5:
        return tCodeFri;
    case 6:
        return tCodeSat;
    case 7:
        return tCodeHol1;
    case 8:
        return tCodeHol2;
    default:
        return -1;
    }
}

void CTimeZoneDataEx::SetPeriod(int day, int period, int startMinutes, int endMinutes) {
    if (day < 0 || day >= kDays || period < 0 || period >= kPeriods) {
        return;
    }
    // Each period takes 4 bytes and each day 5 periods: day 1, period 2 starts at (1 * 5 + 2) * 4
    // = 28. The range check above keeps the last write within the table's 180 bytes.
    uint8_t* at = ZonePeriodTable.data() + (day * kPeriods + period) * 4;
    // A start of 09:00 is 540 minutes, 0x021C, stored as 1C 02 hex.
    at[0] = static_cast<uint8_t>(startMinutes);
    at[1] = static_cast<uint8_t>(startMinutes >> 8);
    at[2] = static_cast<uint8_t>(endMinutes);
    at[3] = static_cast<uint8_t>(endMinutes >> 8);
}

CDeviceGroupData& CDeviceGroupData::CopyFrom(const CDeviceGroupData& source) {
    *this = source;
    return *this;
}
