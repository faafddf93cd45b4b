/*
 * Gives the attendance records their defaults and copy operations, and converts between the
 * whole-second instants they store and calendar fields, Qt date-times, OLE dates and text. The
 * calendar conversions meet in MakeTnaTime and TnaCivil, which shift by the days between
 * 1899-12-30 and 1970-01-01 in opposite directions. Default names come from the string table,
 * default instants from the clock.
 */
#include "core/TnaRecords.h"

#include "core/StringTable.h"
#include "platform/Clock.h"

#include <cmath>
#include <cstdio>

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
    // Without this test RemoveAll below would empty the very logs that are to be copied.
    if (this == &source) {
        return *this;
    }
    strKey = source.strKey;
    nReserved1 = source.nReserved1;
    nUserID = source.nUserID;
    dtDayStart = source.dtDayStart;
    dtInTime = source.dtInTime;
    dtEffectiveIn = source.dtEffectiveIn;
    bInFound = source.bInFound;
    nInCode = source.nInCode;
    strInEventName = source.strInEventName;
    dtOutTime = source.dtOutTime;
    dtEffectiveOut = source.dtEffectiveOut;
    bOutFound = source.bOutFound;
    nOutCode = source.nOutCode;
    strOutEventName = source.strOutEventName;
    nWorkTime = source.nWorkTime;
    nOverTime = source.nOverTime;
    nOverTimeCount = source.nOverTimeCount;
    nReserved2 = source.nReserved2;
    nFlags = source.nFlags;
    nResult = source.nResult;
    logs.RemoveAll();
    source.logs.ForEach([this](const QString& key, const CTnaLogData& row) {
        auto copy = std::make_unique<CTnaLogData>();
        copy->CopyFrom(row);
        logs.SetAt(key, std::move(copy));
    });
    return *this;
}

CTnaEventData::CTnaEventData() : dtTimeStamp(TnaTimeFromDateTime(CurrentDateTime())) {}

CTnaEventData& CTnaEventData::CopyFrom(const CTnaEventData& source) {
    *this = source;
    return *this;
}

CTnaReportData::CTnaReportData() {
    // The clock is read once, so that date and time of day belong to the same instant and add up
    // to dtLogDateTime.
    const TnaTime now = TnaTimeFromDateTime(CurrentDateTime());
    dtLogDateTime = now;
    dtTNADate = TnaDateOf(now);
    dtTNATime = now - dtTNADate;
}

namespace {
// Days from 1970-01-01 back to 1899-12-30.
constexpr int64_t kOleEpochDays = 25569;
} // namespace

TnaTime MakeTnaTime(int year, int month, int day, int hour, int minute, int second) {
    // 1970-01-01 01:00:00 gives 25569 * 86400 + 3600 = 2209165200, beyond 32 bits, hence the
    // 64-bit arithmetic.
    return (DaysFromCivil(year, month, day) + kOleEpochDays) * kTnaDay + int64_t(hour) * 3600 +
           int64_t(minute) * 60 + second;
}

CivilTime TnaCivil(TnaTime t) {
    return SecondsToCivil(t - kOleEpochDays * kTnaDay);
}

int TnaWeekday(TnaTime t) {
    // 1899-12-30 was a Saturday.
    int64_t w = (TnaDateOf(t) / kTnaDay + 6) % 7;
    // A C++ remainder takes the sign of the dividend: day -7 gives (-7 + 6) % 7 = -1, which
    // becomes 6 and so code 7, Saturday, as for day 0.
    if (w < 0) {
        w += 7;
    }
    return int(w) + 1;
}

TnaTime TnaTimeFromOleDate(double date) {
    // NaN and the infinities give 0, the value for no time.
    if (!std::isfinite(date)) {
        return 0;
    }
    // Before the epoch the whole part counts back and the fraction is still the time of day.
    const double whole = std::trunc(date);
    // -1.25 means 06:00 on 1899-12-29: whole is -1, the fraction 0.25 gives 21600 seconds, and the
    // result is -86400 + 21600 = -64800. A fraction that rounds up to 86400 seconds carries into
    // the next day.
    const int64_t seconds = std::llround(std::fabs(date - whole) * double(kTnaDay));
    return int64_t(whole) * kTnaDay + seconds;
}

QDateTime TnaTimeToDateTime(TnaTime t) {
    const CivilTime c = TnaCivil(t);
    return QDateTime(QDate(c.year, c.month, c.day), QTime(c.hour, c.minute, c.second), Qt::UTC);
}

TnaTime TnaTimeFromDateTime(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // Milliseconds are dropped, not rounded.
    return MakeTnaTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QString TnaTimeText(TnaTime t) {
    const CivilTime c = TnaCivil(t);
    return DbDateTimeText(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

QString TnaDateKey(TnaTime t) {
    const CivilTime c = TnaCivil(t);
    char text[32];
    // The zero padding makes keys of four-digit years sort as text in date order.
    std::snprintf(text, sizeof text, "%04d%02d%02d", c.year, c.month, c.day);
    return QString::fromLatin1(text);
}
