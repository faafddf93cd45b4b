/*
 * Converts between the database's date text, the platform's day count from 1899-12-30 and Qt's
 * QDateTime. A day count becomes text through SecondsToCivil and then the six-number
 * DbDateTimeText, which the other text writers also end in; text is read back through
 * DaysFromCivil. Those two calendar functions count from 1970-01-01, so kOleEpochOffset bridges
 * them and the day count. OleDateToDateTime lets Qt do the calendar, and COleDateCache keeps its
 * results.
 */
#include "core/db/DbDate.h"

#include <cmath>
#include <cstdio>

namespace {

// Days between 1899-12-30 and 1970-01-01.
constexpr int64_t kOleEpochOffset = 25569;
// The platform's date range in whole days: 0100-01-01 to 9999-12-31.
constexpr int64_t kOleFirstDay = -657434;
constexpr int64_t kOleLastDay = 2958465;

// Takes exactly count digits and moves the caller's p past them. *value is written only on
// success, but after a failure p may already stand behind some digits.
bool ReadDigits(const char*& p, const char* end, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (p >= end || *p < '0' || *p > '9') {
            return false;
        }
        v = v * 10 + (*p++ - '0');
    }
    *value = v;
    return true;
}

bool Expect(const char*& p, const char* end, char c) {
    if (p < end && *p == c) {
        ++p;
        return true;
    }
    return false;
}

} // namespace

// Counts years from 1 March, which puts the leap day last, in eras of 400 years or 146097 days.
// 1970-01-01 falls in year 1969 of that count: era 4, year 369, day 306, so 4 * 146097 + 135080 -
// 719468 = 0.
int64_t DaysFromCivil(int year, int month, int day) {
    const int64_t y = int64_t(year) - (month <= 2 ? 1 : 0);
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime SecondsToCivil(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // C++ division rounds towards zero, so a negative remainder is moved to the day before: -1
    // becomes day -1 and 86399 seconds, which is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(yoe + era * 400 + (m <= 2 ? 1 : 0));
    return CivilTime{y, m, d, int(rest / 3600), int(rest / 60 % 60), int(rest % 60)};
}

QString DbDateTimeText(int year, int month, int day, int hour, int minute, int second) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return QString::fromLatin1(text);
}

QString DbDateTimeText(const QDateTime& when) {
    const QDate d = when.date();
    const QTime t = when.time();
    return DbDateTimeText(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

QString DbTimeText(int hour, int minute, int second) {
    return DbDateTimeText(1899, 12, 30, hour, minute, second);
}

QDateTime OleDateToDateTime(double date) {
    static const QDate epoch(1899, 12, 30);
    const double whole = std::trunc(date);
    long long seconds = std::llround(std::fabs(date - whole) * 86400.0);
    long long days = static_cast<long long>(whole);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += date < 0 ? -1 : 1;
    }
    return QDateTime(epoch.addDays(days), QTime::fromMSecsSinceStartOfDay(int(seconds * 1000)));
}

// The reference stays good while other dates are added, but a new date that finds the map full
// clears it and ends the reference.
const QDateTime& COleDateCache::Get(double date) {
    auto it = m_dates.find(date);
    if (it != m_dates.end()) {
        return it->second;
    }
    if (m_dates.size() >= 65536) {
        m_dates.clear();
    }
    return m_dates.emplace(date, OleDateToDateTime(date)).first->second;
}

QString OleDateToDbText(double date) {
    // Outside the platform's range (or not a number) a date gives the epoch, as a null date does;
    // the range is checked before the conversion to whole days, which would overflow.
    if (!std::isfinite(date) || date <= double(kOleFirstDay - 1) || date >= double(kOleLastDay + 1)) {
        date = 0;
    }
    int64_t day = static_cast<int64_t>(date); // towards zero: the calendar day
    int64_t secs = std::llround(std::fabs(date - double(day)) * 86400.0);
    // Rounding can reach 24:00:00, which is midnight of the next day, before the epoch too:
    // -1.999999 has day -1 and 86400 seconds and becomes day 0.
    if (secs >= 86400) {
        secs -= 86400;
        ++day;
    }
    if (day > kOleLastDay) { // the last second of 9999-12-31 rounded up
        day = 0;
        secs = 0;
    }
    const CivilTime c = SecondsToCivil((day - kOleEpochOffset) * 86400 + secs);
    return DbDateTimeText(c.year, c.month, c.day, c.hour, c.minute, c.second);
}

// *date is written only on success. Leading spaces are skipped, and text after the last part read
// is ignored.
bool DbTextToOleDate(const char* text, size_t length, double* date) {
    if (!text || !date) {
        return false;
    }
    const char* p = text;
    const char* end = text + length;
    while (p < end && *p == ' ') {
        ++p;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!ReadDigits(p, end, 4, &y) || !Expect(p, end, '-') || !ReadDigits(p, end, 2, &mo) ||
        !Expect(p, end, '-') || !ReadDigits(p, end, 2, &d)) {
        return false;
    }
    if (p < end && (*p == ' ' || *p == 'T')) {
        ++p;
        if (!ReadDigits(p, end, 2, &h) || !Expect(p, end, ':') || !ReadDigits(p, end, 2, &mi)) {
            return false;
        }
        if (Expect(p, end, ':') && !ReadDigits(p, end, 2, &s)) {
            return false;
        }
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    // Before the epoch the time is taken away from the day: 1899-12-28 18:00 has day -2 and
    // fraction 0.75 and gives -2.75.
    const double days = double(DaysFromCivil(y, mo, d) + kOleEpochOffset);
    const double frac = (h * 3600 + mi * 60 + s) / 86400.0;
    *date = days >= 0 ? days + frac : days - frac;
    return true;
}
