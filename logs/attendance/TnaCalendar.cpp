// The T&A calendar: the rule group of a user, the rule of a date, T&A day starts, holidays and
// scheduled days off.
#include "logs/attendance/TnaCalculation.h"
#include "logs/attendance/TnaRuleTime.h"

#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "users/UserData.h"

#include <algorithm>

namespace {

// One decoded entry of a group's holiday table. With once == 1 the full start date counts;
// otherwise the month and day recur and the year merely anchors the span arithmetic in EntryHolds.
struct HolidayEntry {
    int once;
    int year; // full year
    int month;
    int day;
    int length;
};

// The index is not checked here; GroupHolds keeps it below kMaxEntries. The year byte is an offset
// from 2000, so 24 gives 2024.
HolidayEntry ReadHolidayEntry(const CHolidayGroupDataEx& group, int i) {
    const uint8_t* e = group.holidayTable.data() + size_t(i) * CHolidayGroupDataEx::kEntrySize;
    return {e[0], 2000 + e[1], e[2], e[3], e[4]};
}

// Both ends are inclusive: length 3 from 30 December holds 30 and 31 December and 1 January. A
// length of 0 or 1 means the start day alone.
bool InSpan(TnaTime test, TnaTime start, int length) {
    if (length <= 1) {
        return test == start;
    }
    return start <= test && test <= start + int64_t(length - 1) * kTnaDay;
}

// The entry test of a date. A yearly entry recurs on its month and day every year; one whose span
// crosses the year end also holds the following year's days of that span.
bool EntryHolds(const HolidayEntry& e, int year, int month, int day) {
    const TnaTime start = MakeTnaTime(e.year, e.month, e.day);
    if (e.once == 1) {
        return InSpan(MakeTnaTime(year, month, day), start, e.length);
    }
    // The asked year is ignored: the date is placed in the entry's own year and in the one after.
    // For a three-day span from 30 December, 1 January lies before the start in the first test and
    // inside the span in the second.
    return InSpan(MakeTnaTime(e.year, month, day), start, e.length) ||
           InSpan(MakeTnaTime(e.year + 1, month, day), start, e.length);
}

bool GroupHolds(const CHolidayGroupDataEx& group, int year, int month, int day, bool onceInYearOnly) {
    // The stored count is capped so that a larger value cannot lead ReadHolidayEntry past the
    // entries a table may have.
    const int count = std::min(group.nEntryCount, CHolidayGroupDataEx::kMaxEntries);
    for (int i = 0; i < count; ++i) {
        const HolidayEntry e = ReadHolidayEntry(group, i);
        // With onceInYearOnly a one-time entry counts just for dates in the year it starts; yearly
        // entries are not affected.
        if (onceInYearOnly && e.once == 1 && e.year != year) {
            continue;
        }
        if (EntryHolds(e, year, month, day)) {
            return true;
        }
    }
    return false;
}

bool ExtendedModel() {
    // Selects the holiday source: the extended model reads the group tables in
    // g_HolidayGroupMapEx, the other one the plain list in g_HolidayMap.
    return theApp.UseAccessGroupEx != 0;
}

} // namespace

// Has a side effect: a user without a group (0) gets the default group written into the user
// record. The user must not be null, so callers test that first.
CTnaRuleGroupData* TnaCalculation::RuleGroupOf(CUserData* user) {
    if (user->nTNAGroup == 0) {
        user->nTNAGroup = g_DefaultRuleGroup;
    }
    CTnaRuleGroupData* group = g_RuleGroupMap.Lookup(user->nTNAGroup);
    // An unknown group code falls back to the group at position 0. The result can still be null,
    // which callers check.
    return group ? group : g_RuleGroupMap.GetAt(0);
}

// Picks the group's rule code by weekday or holiday, then looks the rule up. The group must not be
// null; null comes back when neither the code nor position 0 gives a rule.
const CTnaRuleData* TnaCalculation::RuleOfDate(TnaTime date, CUserData* user, CTnaRuleGroupData* group) {
    int code = TnaWeekday(date);
    const CivilTime c = TnaCivil(date);
    const bool holiday =
        ExtendedModel() ? IsGroupHoliday(c.month, c.day, c.year, user) : IsHoliday(c.month, c.day, c.year);
    if (holiday) {
        // Code 8 lies outside the weekday codes 1 (Sunday) to 7, so a holiday replaces the
        // weekday's rule whatever day it falls on.
        code = 8;
    }
    int ruleCode = group->nMonRuleCode;
    switch (code) {
    case 1:
        ruleCode = group->nSunRuleCode;
        break;
    case 2:
        ruleCode = group->nMonRuleCode;
        break;
    case 3:
        ruleCode = group->nTueRuleCode;
        break;
    case 4:
        ruleCode = group->nWedRuleCode;
        break;
    case 5:
        ruleCode = group->nThuRuleCode;
        break;
    case 6:
        ruleCode = group->nFriRuleCode;
        break;
    case 7:
        ruleCode = group->nSatRuleCode;
        break;
    case 8:
        ruleCode = group->nHolRuleCode;
        break;
    default:
        break;
    }
    const CTnaRuleData* rule = g_RuleCodeMap.Lookup(ruleCode);
    return rule ? rule : g_RuleCodeMap.GetAt(0);
}

TnaTime TnaCalculation::GetDayStart(TnaTime date, CUserData* user) {
    if (!user || g_RuleGroupMap.GetCount() == 0) {
        return 0;
    }
    CTnaRuleGroupData* group = RuleGroupOf(user);
    if (!group) {
        return 0;
    }
    const CTnaRuleData* rule = RuleOfDate(date, user, group);
    if (!rule) {
        return date;
    }
    return AtRuleTime(date, rule->nDayStart);
}

// Compares the moment with the day start of its own calendar date and goes back at most one date.
// Each date has its own rule, since a weekday and a holiday next to each other may start at
// different times.
TnaTime TnaCalculation::FindTNADay(TnaTime moment, CUserData* user, CTnaRuleData* rule) {
    if (!user || g_RuleGroupMap.GetCount() == 0) {
        return 0;
    }
    CTnaRuleGroupData* group = RuleGroupOf(user);
    if (!group) {
        return 0;
    }
    const TnaTime current = TnaDateOf(moment);
    const TnaTime previous = current - kTnaDay;
    const CTnaRuleData* rulePrevious = RuleOfDate(previous, user, group);
    const CTnaRuleData* ruleCurrent = RuleOfDate(current, user, group);
    // Both rules must exist, even though just one of them ends up being used.
    if (!rulePrevious || !ruleCurrent) {
        return 0;
    }
    const TnaTime startCurrent = AtRuleTime(current, ruleCurrent->nDayStart);
    const TnaTime startPrevious = AtRuleTime(previous, rulePrevious->nDayStart);
    // With a day start of 05:00 on both dates, 03:00 on Tuesday belongs to Monday's T&A day and
    // gets Monday's rule; exactly 05:00 already belongs to Tuesday.
    if (startCurrent > moment) {
        if (rule) {
            rule->CopyFrom(*rulePrevious);
        }
        return startPrevious;
    }
    if (rule) {
        rule->CopyFrom(*ruleCurrent);
    }
    return startCurrent;
}

bool TnaCalculation::IsHoliday(int month, int day, int year) {
    // Every holiday of the list in turn (the list is small; the first match decides).
    bool holiday = false;
    if (!ExtendedModel()) {
        g_HolidayMap.ForEach([&](int, const CHolidayData& h) {
            // The plain list packs the month into bits 8 to 15 and the day into the low byte, so
            // 0x0C19 is 25 December. The year is not compared, so these holidays recur yearly.
            holiday = holiday || (((h.dtDate >> 8) & 0xFF) == month && (h.dtDate & 0xFF) == day);
        });
        return holiday;
    }
    g_HolidayGroupMapEx.ForEach([&](int, const CHolidayGroupDataEx& group) {
        holiday = holiday || GroupHolds(group, year, month, day, false);
    });
    return holiday;
}

bool TnaCalculation::IsGroupHoliday(int month, int day, int year, CUserData* user) {
    if (!user) {
        return false;
    }
    CTnaRuleGroupData* group = RuleGroupOf(user);
    if (!group || !ExtendedModel()) {
        return false;
    }
    const int g1 = group->nHolGroup1;
    const int g2 = group->nHolGroup2;
    // 255 stands for no group in either slot.
    if (g1 == 255 && g2 == 255) {
        return false;
    }
    bool examined = false;
    if (g1 != 253 && g1 != 255) {
        const CHolidayGroupDataEx* first = g_HolidayGroupMapEx.Lookup(g1);
        if (!first) {
            // A first group that cannot be found ends the search with false; the second group is
            // then not consulted.
            return false;
        }
        examined = true;
        if (GroupHolds(*first, year, month, day, true)) {
            return true;
        }
    }
    // From here the second group decides alone, and one that cannot be found means no holiday.
    if (g2 != 255) {
        const CHolidayGroupDataEx* second = g_HolidayGroupMapEx.Lookup(g2);
        return second && GroupHolds(*second, year, month, day, false);
    }
    if (examined) {
        return false;
    }
    // G1 is 253 (every holiday group) and there is no second group.
    return IsHoliday(month, day, year);
}

bool TnaCalculation::IsScheduledDayOff(TnaTime date, CUserData* user) {
    if (!user || g_RuleGroupMap.GetCount() == 0) {
        return false;
    }
    const CTnaRuleGroupData* group = RuleGroupOf(user);
    if (!group || group->nMonthlyScheduleCode < 1) {
        return false;
    }
    const CMonthlyScheduleData* schedule = g_MonthlyScheduleMap.Lookup(group->nMonthlyScheduleCode);
    if (!schedule) {
        return false;
    }
    // The schedule is a grid of weeks by weekdays, Sunday first, without regard to the month. In a
    // month starting on a Wednesday, the 10th is a Friday in week 2: 7 * 1 + 5 = cell 12. A cell
    // beyond the stored field counts as a working day.
    const int cell = 7 * (GetWeekOfMonth(date) - 1) + (TnaWeekday(date) - 1);
    return cell >= 0 && cell < int(schedule->field.size()) && schedule->field[size_t(cell)] != 0;
}

int TnaCalculation::GetWeekOfMonth(TnaTime date) {
    const CivilTime c = TnaCivil(date);
    const int first = TnaWeekday(MakeTnaTime(c.year, c.month, 1));
    // Weeks begin on Sunday, and the first may be partial. If the 1st is a Saturday (7), day 1
    // gives 6 / 7 + 1 = 1 and day 2 gives 7 / 7 + 1 = 2; day 31 then falls into week 6.
    return (c.day + first - 2) / 7 + 1;
}

// Combines the monthly schedule with the holidays of the active model. ProcessTNARow stores the
// result in DayDue::off, which suppresses overtime and the minimum-work test.
bool TnaCalculation::IsDayOff(TnaTime dayStart, CUserData* user) {
    if (IsScheduledDayOff(dayStart, user)) {
        return true;
    }
    const CivilTime c = TnaCivil(dayStart);
    return ExtendedModel() ? IsGroupHoliday(c.month, c.day, c.year, user) : IsHoliday(c.month, c.day, c.year);
}
