// Time-and-attendance rule records and the working records of the attendance calculation.
#pragma once

#include "core/IdMap.h"

#include <QDateTime>
#include <QString>

#include <array>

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

// One processed log row of the attendance calculation.
class CTnaLogData {
  public:
    CTnaLogData() = default;
    CTnaLogData(const CTnaLogData&) = default;
    CTnaLogData& operator=(const CTnaLogData&) = default;
    virtual ~CTnaLogData() = default;
    CTnaLogData& CopyFrom(const CTnaLogData& source);

    QString strKey;    // its key in the owning CRecordMap
    int nRowIndex = 0; // index of the row in tb_logrowdata
    int nFlag = 0;
    QDateTime dtLogDateTime;
    QDateTime dtTNADate;
    QDateTime dtTNATime;
    QString strText;
    int nValue = 0;
    int nRowIndex2 = 0; // the row's index again
    int nEvent = 0;     // event code
};

// One user's attendance day, owning its processed log rows.
class CTnaDayData {
  public:
    CTnaDayData() = default;
    CTnaDayData(const CTnaDayData&) = delete;
    CTnaDayData& operator=(const CTnaDayData&) = delete;
    virtual ~CTnaDayData() = default;
    // Copies every member and makes a new copy of every log row under the same key.
    CTnaDayData& CopyFrom(const CTnaDayData& source);

    QString strText1;
    int nValue = 0;
    std::array<int, 12> nValues{};
    QString strText2;
    std::array<QDateTime, 8> dtTimes;
    QString strText3;
    std::array<int, 6> nMoreValues{};
    CRecordMap<CTnaLogData> logs;
};

// An attendance event kind.
class CTnaEventData {
  public:
    CTnaEventData(); // created now
    CTnaEventData(const CTnaEventData&) = default;
    CTnaEventData& operator=(const CTnaEventData&) = default;
    virtual ~CTnaEventData() = default;
    CTnaEventData& CopyFrom(const CTnaEventData& source);

    QString strName;
    int nIndex = -1;
    QDateTime dtCreated;
    std::array<int, 15> nValues{};
};

// A row of tb_logrowdata as the report list reads it. It has no copy operation.
class CTnaReportData {
  public:
    CTnaReportData(); // the date-times default to now
    CTnaReportData(const CTnaReportData&) = delete;
    CTnaReportData& operator=(const CTnaReportData&) = delete;
    virtual ~CTnaReportData() = default;

    int nIndex = 0;
    int nUserID = 0;
    QString strUserName;
    int nCompany = 0;
    int nDepartment = 0;
    int nTitle = 0;
    int nDeviceID = 0;
    QDateTime dtLogDateTime;
    QDateTime dtTNADate;
    QDateTime dtTNATime;
    int nEvent = 0;
    int nUserEvent = 0;
    int nUserEvent2 = 0;
    int bAdminCheck = 0;
};
