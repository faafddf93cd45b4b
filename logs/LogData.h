// One log in memory, its date and time codes and its unique key, and the names of the T&A event kinds.
#pragma once

#include <QString>

#include <cstdint>

// m_Date = (year - 2000) << 16 | month << 8 | day; m_Time = hour << 16 | minute << 8 | second.
constexpr int32_t PackLogDate(int yearSince2000, int month, int day) {
    return int32_t((uint32_t(yearSince2000 & 0xFF) << 16) | (uint32_t(month & 0xFF) << 8) |
                   uint32_t(day & 0xFF));
}
constexpr int32_t PackLogTime(int hour, int minute, int second) {
    return int32_t((uint32_t(hour & 0xFF) << 16) | (uint32_t(minute & 0xFF) << 8) | uint32_t(second & 0xFF));
}

// One log. It has no constructor: whoever creates one fills every field.
class CLogData {
  public:
    uint8_t nYear; // year - 2000
    uint8_t nMonth;
    uint8_t nDay;
    uint8_t nHour;
    uint8_t nMinute;
    uint8_t nSecond;
    uint32_t nUserID;
    int32_t nDeviceID;
    uint8_t nEvent; // event code
    uint8_t nSource;
    int32_t nPosition; // position in the list it was loaded into; the T&A conversion keeps nIndex here
    uint8_t nTNAEvent; // T&A event, 255 = none

    int32_t PackedDate() const { return PackLogDate(nYear, nMonth, nDay); }
    int32_t PackedTime() const { return PackLogTime(nHour, nMinute, nSecond); }
    // "%07d%07d%010u%03d%010u" of m_Date, m_Time, device ID, event code and user ID (37 characters).
    QString UniqueKey() const;
};

// The name of the T&A event kind with that index in g_UserEventMap, or an empty text.
QString GetUserEventName(int index);

// Sources of a log (nSource): reader-side values 0-10 and 15, 11 a terminal, 12 a Quillet Plus reader.
constexpr uint32_t kSourceTalonis = 11;
constexpr uint32_t kSourceQuilletPlus = 12;
// The text the log list and the CSV export show for a source; empty for values without one.
QString LogSourceText(uint32_t source);

// A device time (seconds since 1970-01-01 of the device's wall clock) of calendar fields, by civil
// arithmetic without a time zone. Fields out of range carry over (month 0 is December of the year
// before, day 0 the last day of the month before, hour 24 the next day).
int64_t DeviceTimeOfFields(int yearSince2000, int month, int day, int hour, int minute, int second);
