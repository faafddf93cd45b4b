#include "core/TnaRecords.h"

#include "core/StringTable.h"
#include "platform/Clock.h"

CTnaRuleData::CTnaRuleData() : strName(LoadString(9011)) {}

CTnaRuleData& CTnaRuleData::CopyFrom(const CTnaRuleData& source) {
    *this = source;
    return *this;
}

CTnaRuleGroupData::CTnaRuleGroupData() : strName(LoadString(9015)) {}

CTnaRuleGroupData& CTnaRuleGroupData::CopyFrom(const CTnaRuleGroupData& source) {
    *this = source;
    return *this;
}

CMonthlyScheduleData::CMonthlyScheduleData() : strName(LoadString(9016)) {}

CMonthlyScheduleData& CMonthlyScheduleData::CopyFrom(const CMonthlyScheduleData& source) {
    *this = source;
    return *this;
}

CUserEventData& CUserEventData::CopyFrom(const CUserEventData& source) {
    *this = source;
    return *this;
}

CTnaLogData& CTnaLogData::CopyFrom(const CTnaLogData& source) {
    *this = source;
    return *this;
}

CTnaDayData& CTnaDayData::CopyFrom(const CTnaDayData& source) {
    if (this == &source) {
        return *this;
    }
    strText1 = source.strText1;
    nValue = source.nValue;
    nValues = source.nValues;
    strText2 = source.strText2;
    dtTimes = source.dtTimes;
    strText3 = source.strText3;
    nMoreValues = source.nMoreValues;
    logs.RemoveAll();
    source.logs.ForEach([this](const QString& key, const CTnaLogData& row) {
        auto copy = std::make_unique<CTnaLogData>();
        copy->CopyFrom(row);
        logs.SetAt(key, std::move(copy));
    });
    return *this;
}

CTnaEventData::CTnaEventData() : dtCreated(CurrentDateTime()) {}

CTnaEventData& CTnaEventData::CopyFrom(const CTnaEventData& source) {
    *this = source;
    return *this;
}

CTnaReportData::CTnaReportData() {
    const QDateTime now = CurrentDateTime();
    dtLogDateTime = now;
    dtTNADate = now;
    dtTNATime = now;
}
