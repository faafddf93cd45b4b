// Rule times of the T&A rules as instants.
#pragma once

#include "core/TnaRecords.h"

// A rule time (hour x 100 + minute) on the calendar date of `date`, counted as minutes after the date's
// midnight: 2400 is the next date's 00:00 and a minute part above 59 runs into the next hour.
inline TnaTime AtRuleTime(TnaTime date, int hhmm) {
    return TnaDateOf(date) + (int64_t(hhmm / 100) * 60 + hhmm % 100) * 60;
}

// A rule time of the T&A day that starts at dayStart: on the T&A date, or one day later when that lies
// before the day start (a time after midnight belongs to the next calendar date).
inline TnaTime AtDayTime(TnaTime dayStart, int hhmm) {
    const TnaTime t = AtRuleTime(dayStart, hhmm);
    return t < dayStart ? t + kTnaDay : t;
}
