// Time-and-attendance rule records and the working records of the attendance calculation.
#pragma once

#include "core/IdMap.h"
#include "core/db/DbDate.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>

// Row of tb_rulecode. Times are hour * 100 + minute.
class CTnaRuleData {
  public:
    CTnaRuleData();
    CTnaRuleData(const CTnaRuleData&) = default;
    CTnaRuleData& operator=(const CTnaRuleData&) = default;
    virtual ~CTnaRuleData() = default;
    CTnaRuleData& CopyFrom(const CTnaRuleData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = 0;
    QString strName;
    int nDayStart = 600;
    int nMinWT = 0;
    int nAbsentEvent = 0;
    int nReaderType = 0;
    // Periods 1 to 5 (columns nCheckIn1 .. nEarlyOutEvent5).
    std::array<int, 5> nCheckIn{800, 0, 0, 0, 0};
    std::array<int, 5> nCheckOut{1700, 0, 0, 0, 0};
    std::array<int, 5> nLateInEvent{};
    std::array<int, 5> nEarlyOutEvent{};
    int nTermDays = 0;
    int nOTStart = 1800;
    int nOTEnd = 0;
    int nMinOT = 2;
    int bIsDefault = 0;
    QString strReaderSet1;
    QString strReaderSet2;
};

// Row of tb_rulegroup.
class CTnaRuleGroupData {
  public:
    // The two reserved holiday-group values.
    static constexpr int kHolidayGroupNone1 = 253;
    static constexpr int kHolidayGroupNone2 = 255;

    CTnaRuleGroupData();
    CTnaRuleGroupData(const CTnaRuleGroupData&) = default;
    CTnaRuleGroupData& operator=(const CTnaRuleGroupData&) = default;
    virtual ~CTnaRuleGroupData() = default;
    CTnaRuleGroupData& CopyFrom(const CTnaRuleGroupData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = 0;
    QString strName;
    int nSunRuleCode = 0;
    int nMonRuleCode = 0;
    int nTueRuleCode = 0;
    int nWedRuleCode = 0;
    int nThuRuleCode = 0;
    int nFriRuleCode = 0;
    int nSatRuleCode = 0;
    int nHolRuleCode = 0;
    int nMonthlyScheduleCode = 0;
    int nHolGroup1 = kHolidayGroupNone1;
    int nHolGroup2 = kHolidayGroupNone2;
    int bIsDefault = 0;
};

// Row of tb_monthlyschedule: six weeks of seven days.
class CMonthlyScheduleData {
  public:
    CMonthlyScheduleData();
    CMonthlyScheduleData(const CMonthlyScheduleData&) = default;
    CMonthlyScheduleData& operator=(const CMonthlyScheduleData&) = default;
    virtual ~CMonthlyScheduleData() = default;
    CMonthlyScheduleData& CopyFrom(const CMonthlyScheduleData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = 0;
    QString strName;
    std::array<int, 42> field{}; // field00 .. field41
};

// Row of tb_userevent.
class CUserEventData {
  public:
    CUserEventData() = default;
    CUserEventData(const CUserEventData&) = default;
    CUserEventData& operator=(const CUserEventData&) = default;
    virtual ~CUserEventData() = default;
    CUserEventData& CopyFrom(const CUserEventData& source);
    int MapKeyId() const { return nIndex; }
    int MatchId() const { return nIndex; }
    QString MapName() const { return strName; }

    int nIndex = -1;
    QString strName;
    int nTNAEvent = 0;
    int bUseLateEarly = 0;
    int bUseCalculateWorkTime = 0;
    int bNoWork = 0;
};

// Instants of the attendance records: whole seconds of the wall clock since 1899-12-30 00:00:00,
// without any time zone (no daylight-saving shift, the same value in every zone); 0 stands for none.
using TnaTime = int64_t;
constexpr TnaTime kTnaDay = 86400;

// The instant of a calendar date and time of day (fields out of range carry over as in DaysFromCivil).
TnaTime MakeTnaTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
// Calendar fields of an instant.
CivilTime TnaCivil(TnaTime t);
// The start of the calendar date of an instant.
inline TnaTime TnaDateOf(TnaTime t) {
    TnaTime days = t / kTnaDay;
    if (t % kTnaDay < 0) {
        --days;
    }
    return days * kTnaDay;
}
// Weekday code of the date of an instant: 1 Sunday .. 7 Saturday.
int TnaWeekday(TnaTime t);
// The instant of a date double of the database (days since 1899-12-30, the fraction the time of day),
// rounded to whole seconds.
TnaTime TnaTimeFromOleDate(double date);
// The wall-clock date and time of an instant as a QDateTime in Qt::UTC (for display), and back from the
// wall-clock fields of any QDateTime.
QDateTime TnaTimeToDateTime(TnaTime t);
TnaTime TnaTimeFromDateTime(const QDateTime& when);
// "%Y-%m-%d %H:%M:%S" and "%Y%m%d" of an instant.
QString TnaTimeText(TnaTime t);
QString TnaDateKey(TnaTime t);

// One T&A row applied to a day (a log entry of the day record).
class CTnaLogData {
  public:
    CTnaLogData() = default;
    CTnaLogData(const CTnaLogData&) = default;
    CTnaLogData& operator=(const CTnaLogData&) = default;
    virtual ~CTnaLogData() = default;
    CTnaLogData& CopyFrom(const CTnaLogData& source);

    QString strKey;              // "%d" of the row's nIndex, its key in the owning CRecordMap
    int nRowIndex = 0;           // nIndex of the tb_logrowdata row
    int bInUse = 0;              // 1 for an applied row; 0 for a placeholder entry
    TnaTime dtTNADate = 0;       // whole day of the row's dtTNADate
    TnaTime dtLogTime = 0;       // the row's T&A moment (0 for a row without device)
    TnaTime dtEffectiveTime = 0; // the moment, or the due time an excused row was moved to
    QString strEventName;        // name of the row's T&A event (empty with reader type 4)
    int nEvent = 0;              // nUserEvent (reader types 0-2) or the direction (type 4: 0 in, 1 out)
    int nRowIndex2 = 0;          // nIndex again
    int nDeviceID = 0;           // device that made the row
};

// One user's T&A day, owning the rows applied to it.
class CTnaDayData {
  public:
    CTnaDayData() = default;
    CTnaDayData(const CTnaDayData&) = delete;
    CTnaDayData& operator=(const CTnaDayData&) = delete;
    virtual ~CTnaDayData() = default;
    // Copies every member and makes a new copy of every log entry under the same key.
    CTnaDayData& CopyFrom(const CTnaDayData& source);

    // Codes of the in and out code.
    static constexpr int kOnTime = 0;
    static constexpr int kLate = 1;
    static constexpr int kEarlyLeave = 2;
    static constexpr int kShortWork = 3;
    static constexpr int kDayOffWorked = 100;
    static constexpr int kAbsent = 200;
    static constexpr int kDayOff = 250;
    // Bits of nFlags.
    static constexpr int kFlagAdminChanged = 1;
    static constexpr int kFlagResultAssigned = 2;

    QString strKey; // "%Y%m%d" of the day start, "-", "%010u" of the user ID
    int nReserved1 = 0;
    uint32_t nUserID = 0;
    TnaTime dtDayStart = 0; // start of the T&A day
    TnaTime dtInTime = 0;   // moment of the row taken as check-in
    TnaTime dtEffectiveIn = 0;
    int bInFound = 0;
    int nInCode = 0;
    QString strInEventName;
    TnaTime dtOutTime = 0; // moment of the row taken as check-out
    TnaTime dtEffectiveOut = 0;
    int bOutFound = 0;
    int nOutCode = 0;
    QString strOutEventName;
    int nWorkTime = 0;      // HHMM
    int nOverTime = 0;      // HHMM
    int nOverTimeCount = 0; // 1 when the overtime reaches the rule's minimum
    int nReserved2 = 0;
    int nFlags = 0;
    int nResult = 0; // the result an administrator assigned (a ResultCode), 0 none
    CRecordMap<CTnaLogData> logs;
};

// One summary of the T&A days: of a date or of a user.
class CTnaEventData {
  public:
    CTnaEventData(); // time stamp: now
    CTnaEventData(const CTnaEventData&) = default;
    CTnaEventData& operator=(const CTnaEventData&) = default;
    virtual ~CTnaEventData() = default;
    CTnaEventData& CopyFrom(const CTnaEventData& source);

    QString strKey; // "%Y%m%d" of the date or "%010u" of the user ID
    int nReserved = -1;
    TnaTime dtTimeStamp = 0; // day start of the first day seen (date), or when it was made (user)
    uint32_t nUserID = 0;    // 0 in a date summary
    int nLateDays = 0;
    int nEarlyLeaveDays = 0;
    int nAbsentDays = 0;
    int nOverTimeDays = 0;
    int nWorkDays = 0;
    int nHolidayWorkDays = 0;
    int nOverTimeTotal = 0;    // HHMM
    int nWorkTotal = 0;        // HHMM
    int nHolidayWorkTotal = 0; // HHMM
    int nLateTotal = 0;        // HHMM, user summaries only
    int nEarlyLeaveTotal = 0;  // HHMM, user summaries only
    int nVacationDays = 0;
    int nSickLeaveDays = 0;
    int nBusinessTripDays = 0;
};

// A row of tb_logrowdata as the calculation reads it. It has no copy operation.
class CTnaReportData {
  public:
    CTnaReportData(); // the three instants default to now
    CTnaReportData(const CTnaReportData&) = delete;
    CTnaReportData& operator=(const CTnaReportData&) = delete;
    virtual ~CTnaReportData() = default;

    int nIndex = 0;
    uint32_t nUserID = 0;
    QString strUserName;
    int nCompany = 0;
    int nDepartment = 0;
    int nTitle = 0;
    int nDeviceID = 0;
    TnaTime dtLogDateTime = 0;
    TnaTime dtTNADate = 0; // whole day of the column
    TnaTime dtTNATime = 0; // time of day of the column (seconds after midnight)
    int nEvent = 0;
    int nUserEvent = 0;
    int nUserEvent2 = 0;
    int bAdminCheck = 0;
};
