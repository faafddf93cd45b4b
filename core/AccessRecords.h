// Access-rule records of the classic and the extended access model, and the device zone record.
// -1 in a reference slot means the slot is empty.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// Fills every slot of an array with -1.
template <typename T, size_t N> std::array<T, N> EmptySlots() {
    std::array<T, N> empty;
    empty.fill(-1);
    return empty;
}

// Row of tb_timecode: up to five periods of a day.
class CTimeCodeData {
  public:
    CTimeCodeData();
    CTimeCodeData(const CTimeCodeData&) = default;
    CTimeCodeData& operator=(const CTimeCodeData&) = default;
    virtual ~CTimeCodeData() = default;
    CTimeCodeData& CopyFrom(const CTimeCodeData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    std::array<int, 5> nStartHour{};
    std::array<int, 5> nStartMinute{};
    std::array<int, 5> nEndHour{};
    std::array<int, 5> nEndMinute{};
};

// Row of tb_timezone: a time code for each day of the week and for holidays.
class CTimeZoneData {
  public:
    CTimeZoneData();
    CTimeZoneData(const CTimeZoneData&) = default;
    CTimeZoneData& operator=(const CTimeZoneData&) = default;
    virtual ~CTimeZoneData() = default;
    CTimeZoneData& CopyFrom(const CTimeZoneData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    int tCodeSun = -1;
    int tCodeMon = -1;
    int tCodeTue = -1;
    int tCodeWed = -1;
    int tCodeThu = -1;
    int tCodeFri = -1;
    int tCodeSat = -1;
    int tCodeHol = -1;
    int bActive = 1;
};

// Row of tb_holidays. The three flags mark pending changes in the holiday editor and are not stored.
class CHolidayData {
  public:
    CHolidayData(); // the date defaults to today
    CHolidayData(const CHolidayData&) = default;
    CHolidayData& operator=(const CHolidayData&) = default;
    virtual ~CHolidayData() = default;
    CHolidayData& CopyFrom(const CHolidayData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    int dtDate = 0; // month * 256 + day
    int bChanged = 1;
    int bRemoved = 0;
    int bAdded = 1;
};

// Row of tb_holiday_codelist: holidays and the time code applied on them.
class CHolidayGroupData {
  public:
    CHolidayGroupData();
    CHolidayGroupData(const CHolidayGroupData&) = default;
    CHolidayGroupData& operator=(const CHolidayGroupData&) = default;
    virtual ~CHolidayGroupData() = default;
    CHolidayGroupData& CopyFrom(const CHolidayGroupData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    std::array<int, 32> nHolidays = EmptySlots<int, 32>();
    int nHolidayCount = 0;
    int nTimeCode = -1;
};

// Row of tb_doorzone with its member rows in tb_doorzone_set.
class CDoorZoneData {
  public:
    CDoorZoneData();
    CDoorZoneData(const CDoorZoneData&) = default;
    CDoorZoneData& operator=(const CDoorZoneData&) = default;
    virtual ~CDoorZoneData() = default;
    CDoorZoneData& CopyFrom(const CDoorZoneData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    std::array<int, 100> nMembers = EmptySlots<int, 100>(); // member device IDs
    int nMemberCount = 0;
    int bActive = 1;
};

// Row of tb_accessgroupcode: time zones and door zones (stored as comma lists of numbers).
class CAccessGroupData {
  public:
    CAccessGroupData();
    CAccessGroupData(const CAccessGroupData&) = default;
    CAccessGroupData& operator=(const CAccessGroupData&) = default;
    virtual ~CAccessGroupData() = default;
    CAccessGroupData& CopyFrom(const CAccessGroupData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    std::array<int, 16> nTimeZones = EmptySlots<int, 16>();
    int nTimeZoneCount = 0;
    std::array<int, 64> nDoorZones = EmptySlots<int, 64>();
    int nDoorZoneCount = 0;
    int bActive = 1;
};

// All rows of one nIndex of tb_accessgroupcodeex: up to 32 (time zone, door zone) pairs.
class CAccessGroupDataEx {
  public:
    static constexpr int kMaxPairs = 32;

    CAccessGroupDataEx();
    CAccessGroupDataEx(const CAccessGroupDataEx&) = default;
    CAccessGroupDataEx& operator=(const CAccessGroupDataEx&) = default;
    virtual ~CAccessGroupDataEx() = default;
    CAccessGroupDataEx& CopyFrom(const CAccessGroupDataEx& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    // Adds the pair of one table row; false (nothing changed) when the group already holds 32 pairs.
    bool AddPair(int timeZoneId, int doorZoneId);

    int nIndex = -1;
    QString strName;
    std::array<int, kMaxPairs> nTimeZones = EmptySlots<int, kMaxPairs>();
    int nTimeZoneCount = 0;
    std::array<int, kMaxPairs> nDoorZones = EmptySlots<int, kMaxPairs>();
    int nDoorZoneCount = 0;
    int bActive = 1;
};

// All rows of one nIndex of tb_holidayex, as the 8-byte entries that the devices take.
class CHolidayGroupDataEx {
  public:
    static constexpr int kMaxEntries = 32;
    static constexpr int kEntrySize = 8;

    CHolidayGroupDataEx();
    CHolidayGroupDataEx(const CHolidayGroupDataEx&) = default;
    CHolidayGroupDataEx& operator=(const CHolidayGroupDataEx&) = default;
    virtual ~CHolidayGroupDataEx() = default;
    CHolidayGroupDataEx& CopyFrom(const CHolidayGroupDataEx& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    // Adds the entry of one table row: byte 0 the once flag (1/0), bytes 1-3 the date most significant
    // byte first, byte 4 the duration's low byte, bytes 5-7 zero. False when 32 entries are held.
    bool AddEntry(int bOnce, int nDate, int nDuration);

    int nIndex = -1;
    QString strName;
    std::array<uint8_t, kMaxEntries * kEntrySize> holidayTable{};
    int nEntryCount = 0;
};

// Row of tb_timezoneex: time codes for the week and two holiday kinds, with the periods of each day.
class CTimeZoneDataEx {
  public:
    static constexpr int kDays = 9;    // Sunday to Saturday, holiday 1, holiday 2
    static constexpr int kPeriods = 5; // periods of a time code

    CTimeZoneDataEx();
    CTimeZoneDataEx(const CTimeZoneDataEx&) = default;
    CTimeZoneDataEx& operator=(const CTimeZoneDataEx&) = default;
    virtual ~CTimeZoneDataEx() = default;
    CTimeZoneDataEx& CopyFrom(const CTimeZoneDataEx& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    // The time code of a day (0 Sunday .. 6 Saturday, 7 holiday 1, 8 holiday 2).
    int DayTimeCode(int day) const;
    // Writes the start and end minutes of a period into ZonePeriodTable (16 bits each, little-endian).
    void SetPeriod(int day, int period, int startMinutes, int endMinutes);
    // Fills ZonePeriodTable from the time codes: days without a time code (or with one that the lookup
    // does not know) keep zeros.
    template <typename TimeCodeLookup> void FillZonePeriods(const TimeCodeLookup& lookup) {
        ZonePeriodTable.fill(0);
        for (int day = 0; day < kDays; ++day) {
            const CTimeCodeData* code = DayTimeCode(day) == -1 ? nullptr : lookup(DayTimeCode(day));
            if (code == nullptr) {
                continue;
            }
            for (int p = 0; p < kPeriods; ++p) {
                SetPeriod(day, p, code->nStartHour[p] * 60 + code->nStartMinute[p],
                          code->nEndHour[p] * 60 + code->nEndMinute[p]);
            }
        }
    }

    int nIndex = -1;
    QString strName;
    int Holiday1ID = 0;
    int Holiday2ID = 0;
    int tCodeSun = -1;
    int tCodeMon = -1;
    int tCodeTue = -1;
    int tCodeWed = -1;
    int tCodeThu = -1;
    int tCodeFri = -1;
    int tCodeSat = -1;
    int tCodeHol1 = -1;
    int tCodeHol2 = -1;
    std::array<uint8_t, kDays * kPeriods * 2 * 2> ZonePeriodTable{};
    int bActive = 1;
};

// A zone of devices (element of g_DeviceGroupMap): a row of tb_devicegroup with the names of its
// sub-zones from tb_devicezone.
class CDeviceGroupData {
  public:
    static constexpr int kMaxSubZones = 16;

    CDeviceGroupData() = default;
    CDeviceGroupData(const CDeviceGroupData&) = default;
    CDeviceGroupData& operator=(const CDeviceGroupData&) = default;
    virtual ~CDeviceGroupData() = default;
    CDeviceGroupData& CopyFrom(const CDeviceGroupData& source);
    int MapKeyId() const { return nKeyID; }
    int MatchId() const { return nGroupID; }
    QString MapName() const { return strName; }

    int nKeyID = 0;  // the map key
    QString strName; // a zone without a stored name gets string 263
    int nGroupID = 0;
    int nMasterID = 0;
    int nTreeOrder = 0;
    std::array<QString, kMaxSubZones> strSubZoneNames;
};
