// Evaluation of a T&A day: one T&A row applied to the day record of its user and T&A day, then the
// day's work time, overtime and minimum-work result computed again.
#include "logs/attendance/TnaCalculation.h"
#include "logs/attendance/TnaRuleTime.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "logs/LogData.h"
#include "users/UserData.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// The non-working periods of a day's rule. A period before the day start lies on the next calendar
// date, as the due check-out does; one whose end still lies before its start ends on the next date.
struct ExcludedPeriods {
    struct Period {
        TnaTime start;
        TnaTime end;
    };
    std::array<Period, 3> periods{};
    int count = 0;

    // Slots 1 to 3 of the rule's check-in and check-out times hold the non-working periods; slot 0
    // is the due check-in and check-out, which ProcessTNARow reads.
    ExcludedPeriods(const CTnaRuleData& rule, TnaTime dayStart) {
        for (size_t k = 1; k <= 3; ++k) {
            // Equal start and end times mark an unused slot.
            if (rule.nCheckIn[k] == rule.nCheckOut[k]) {
                continue;
            }
            Period p{AtDayTime(dayStart, rule.nCheckIn[k]), AtDayTime(dayStart, rule.nCheckOut[k])};
            // With a day start of 06:00, a period from 05:00 to 07:00 gets its start on the next
            // date but its end on the day's own date, so the end needs one more day.
            if (p.end < p.start) {
                p.end += kTnaDay;
            }
            periods[size_t(count++)] = p;
        }
    }

    // Clips [a, b] by each period in turn and gives the sum of the excluded spans.
    int64_t Clip(TnaTime& a, TnaTime& b) const {
        int64_t excluded = 0;
        for (int i = 0; i < count; ++i) {
            const Period& p = periods[size_t(i)];
            // The strict comparisons leave an edge that already lies on this period's boundary
            // where it is. If both edges lie inside the period, a ends up after b, which callers
            // must treat as an empty span.
            if (a > p.start && a < p.end) {
                a = p.end;
            }
            if (b > p.start && b < p.end) {
                b = p.start;
            }
            // Tested after the edges have moved, so a period that was cut off at an edge is not
            // subtracted a second time. For 09:00 to 18:00 with a break from 12:00 to 13:00 this
            // gives 3600; for 09:00 to 12:30, b becomes 12:00 and the sum stays 0.
            if (a <= p.start && b >= p.end) {
                excluded += p.end - p.start;
            }
        }
        return excluded;
    }
};

int64_t TotalHours(int64_t seconds) {
    // Integer part of span x 24 + half a second.
    return (2 * seconds + 1) / 7200;
}

// What a day is measured against. ProcessTNARow fills it anew for each row: dayStart and off
// first, the four instants once the day record is at hand.
struct DayDue {
    TnaTime dayStart;
    bool off;
    TnaTime checkIn;
    TnaTime checkOut;
    TnaTime otStart;
    TnaTime otEnd;
};

// For reader type 4 nEvent holds the direction that ProcessTNARow stored (0 in, 1 out), not an
// event code. For other types an unknown event kind is neither a start nor an end.
bool IsStartEntry(const CTnaLogData& entry, int readerType) {
    if (readerType == 4) {
        return entry.nEvent == 0;
    }
    const CUserEventData* event = g_UserEventMap.Lookup(entry.nEvent);
    return event && event->bUseCalculateWorkTime;
}

// A kind that counts as work time can also be an end, when its nTNAEvent is 2, or 4 with
// bUseLateEarly. Such an entry does not open the next span as well, because EvaluateDay looks for
// starts strictly after the last end.
bool IsEndEntry(const CTnaLogData& entry, int readerType) {
    if (readerType == 4) {
        return entry.nEvent == 1;
    }
    const CUserEventData* event = g_UserEventMap.Lookup(entry.nEvent);
    return event && (!event->bUseCalculateWorkTime || event->nTNAEvent == 2 ||
                     (event->bUseLateEarly && event->nTNAEvent == 4));
}

// Work time, overtime and the minimum-work result of a day.
void EvaluateDay(CTnaDayData& day, const CTnaRuleData& rule, const DayDue& due) {
    // Without both a check-in and a check-out the totals go back to zero, which also clears values
    // left from an earlier row. The in and out codes stay as they are.
    if (!day.bInFound || !day.bOutFound) {
        day.nWorkTime = 0;
        day.nOverTime = 0;
        day.nOverTimeCount = 0;
        return;
    }
    const ExcludedPeriods excluded(rule, due.dayStart);
    int64_t work = 0;
    int64_t overtime = 0;
    const int type = rule.nReaderType;
    if (type == 0 || type == 1) {
        TnaTime a = day.dtEffectiveIn;
        TnaTime b = day.dtEffectiveOut;
        const int64_t spans = excluded.Clip(a, b);
        // The clipped edges go back into the record, so the next evaluation of the day starts from
        // them unless a new row sets them again.
        day.dtEffectiveIn = a;
        day.dtEffectiveOut = b;
        work = a < b ? (b - a) - spans : 0;
        // These types give overtime only if the overtime window opens within the effective span
        // and the day is not off. With a span of 09:00 to 20:30 and a window of 19:00 to 23:00,
        // the result is 1 h 30 min.
        if (due.otStart < a || due.off || due.otStart >= b) {
            overtime = 0;
        } else {
            TnaTime otA = due.otStart;
            TnaTime otB = b;
            if (due.otEnd < otB) {
                otB = due.otEnd;
            }
            const int64_t f = excluded.Clip(otA, otB);
            overtime = std::max<int64_t>(0, otB - otA - f);
        }
    } else if (type == 2 || type == 4) {
        // Scans all entries of the day instead of relying on their order, because they are keyed
        // by row index and not by time. Gives no value when nothing is accepted.
        auto earliest = [&day](auto&& accept) {
            std::optional<TnaTime> best;
            day.logs.ForEach([&](const QString&, const CTnaLogData& e) {
                if (accept(e) && (!best || e.dtEffectiveTime < *best)) {
                    best = e.dtEffectiveTime;
                }
            });
            return best;
        };
        auto candidate = [type](const CTnaLogData& e) { return type == 4 || e.bInUse != 0; };
        // Starts must lie strictly after the day start, which also passes over entries stored with
        // time 0.
        TnaTime lower = due.dayStart;
        // Pairs each start with the nearest later end and continues after that end: 09:00 in,
        // 12:00 out, 13:00 in, 18:00 out gives 3 h + 5 h. The loop terminates because lower grows
        // with each full pair.
        for (;;) {
            const std::optional<TnaTime> sw = earliest([&](const CTnaLogData& e) {
                return candidate(e) && IsStartEntry(e, type) && e.dtEffectiveTime > lower;
            });
            std::optional<TnaTime> ew;
            bool last = false;
            if (sw) {
                ew = earliest([&](const CTnaLogData& e) {
                    return candidate(e) && IsEndEntry(e, type) && e.dtEffectiveTime > *sw;
                });
                if (!ew) {
                    // A start without a later end takes the earliest in-use entry at or after it.
                    // That can be the start itself, in which case the span is empty and adds
                    // nothing. Either way this is the last pair.
                    ew = earliest(
                        [&](const CTnaLogData& e) { return e.bInUse != 0 && e.dtEffectiveTime >= *sw; });
                    last = true;
                }
            }
            if (!sw || !ew) {
                break;
            }
            lower = *ew;
            TnaTime a = *sw;
            TnaTime b = *ew;
            const int64_t spans = excluded.Clip(a, b);
            if (a < b) {
                work += (b - a) - spans;
            }
            if (due.off) {
                overtime = 0;
            } else if (due.otStart < b) {
                // Overtime is the part of this pair inside the overtime window, summed over the
                // pairs. The maximum with 0 below absorbs pairs that do not reach into the window
                // or are clipped away.
                TnaTime otA = std::max(a, due.otStart);
                TnaTime otB = std::min(b, due.otEnd);
                const int64_t f = excluded.Clip(otA, otB);
                overtime += std::max<int64_t>(0, otB - otA - f);
            }
            if (last) {
                break;
            }
        }
    }
    day.nWorkTime = ToHHMM(work);
    day.nOverTime = ToHHMM(overtime);
    // nMinOT is in whole hours and nOverTime is HHMM, where one hour is 100, hence the factor.
    day.nOverTimeCount = day.nOverTime >= rule.nMinOT * 100 ? 1 : 0;
    // Replaces the code that the check-out set. Hours are cut to whole ones, so 7 h 59 min counts
    // as 7 and falls short of an nMinWT of 8. An nMinWT of 0 turns the test off.
    if (rule.nMinWT != 0 && TotalHours(work) < rule.nMinWT && !due.off) {
        day.nOutCode = CTnaDayData::kShortWork;
    }
}

enum class RowAction { None, CheckIn, CheckOut };

// Maps an event kind's nTNAEvent to its effect on the day. A row with None can still enter the
// day's log but changes neither check-in nor check-out.
RowAction ActionOfKind(int tnaEvent) {
    switch (tnaEvent) {
    case 1:
    case 3:
        return RowAction::CheckIn;
    case 2:
    case 4:
        return RowAction::CheckOut;
    default:
        return RowAction::None;
    }
}

} // namespace

int HhmmMinutes(int hhmm) {
    return (hhmm / 100) * 60 + hhmm % 100;
}

// The result is a total and does not wrap at midnight: 830 plus 45 minutes is 915, and 2350 plus
// 20 is 2410.
int AddHhmmMinutes(int hhmm, int minutes) {
    const int u = HhmmMinutes(hhmm) + minutes;
    return (u / 60) * 100 + u % 60;
}

int ToHHMM(int64_t seconds) {
    // Integer parts of span x 1440 + half a second and span x 24 + half a second.
    const int64_t minutes = (2 * seconds + 1) / 120;
    // Each full hour is 60 in the minute count and must be 100 in HHMM, so 40 is added per hour:
    // 30600 seconds are 510 minutes and 8 hours, 510 + 320 = 830.
    return int(minutes + 40 * TotalHours(seconds));
}

// The fixed widths make text order equal to order by date and then by user: 5 March 2024 and user
// 42 give 20240305-0000000042.
QString TnaDayKey(const CivilTime& date, uint32_t userId) {
    if (date.year < 0 || date.year > 9999 || date.month < 0 || date.month > 99 || date.day < 0 ||
        date.day > 99) {
        // Values that do not fit the fixed widths take this slower path, as the direct writer
        // below would drop their leading digits. Three full-length ints, the dash, ten digits and
        // the terminator need 45 bytes.
        char text[48];
        std::snprintf(text, sizeof text, "%04d%02d%02d-%010u", date.year, date.month, date.day, userId);
        return QString::fromLatin1(text);
    }
    // "%04d%02d%02d-%010u" written directly: one key for each row and each day of the period.
    QString key(19, Qt::Uninitialized);
    QChar* out = key.data();
    auto put = [&out](uint32_t value, int digits) {
        // Fills the field from the right, so short values get leading zeros.
        for (int i = digits - 1; i >= 0; --i) {
            out[i] = QChar(char16_t(u'0' + value % 10));
            value /= 10;
        }
        out += digits;
    };
    put(uint32_t(date.year), 4);
    put(uint32_t(date.month), 2);
    put(uint32_t(date.day), 2);
    *out++ = QChar(u'-');
    put(userId, 10);
    return key;
}

// Finds the row's T&A day, updates that day's record and evaluates it again. Results depend on the
// order of the calls: the first check-in is kept, while each later check-out replaces the one
// before.
void TnaCalculation::ProcessTNARow(const CTnaReportData& row) {
    CUserData* user = g_UserList.FindUserByID(row.nUserID);
    if (!user) {
        return;
    }
    CTnaRuleData rule;
    const TnaTime dayStart = FindTNADay(row.dtLogDateTime, user, &rule);
    if (dayStart == 0) {
        return;
    }
    const CivilTime date = TnaCivil(dayStart);
    // Year, month and day packed as one number compare like dates, with both ends of the period
    // included. The T&A day is tested and not the log's own date, so a log from the early morning
    // after the last day can still count.
    const int ymd = date.year * 10000 + date.month * 100 + date.day;
    int y1 = 0, m1 = 0, d1 = 0, y2 = 0, m2 = 0, d2 = 0;
    m_dtPeriodStart.date().getDate(&y1, &m1, &d1);
    m_dtPeriodEnd.date().getDate(&y2, &m2, &d2);
    if (ymd < y1 * 10000 + m1 * 100 + d1 || ymd > y2 * 10000 + m2 * 100 + d2) {
        return;
    }
    DayDue due{dayStart, IsDayOff(dayStart, user), 0, 0, 0, 0};

    CTnaDayData* day = nullptr;
    // While ReadAndApplyRows is running, new records are collected outside DayRecordMap; otherwise
    // the record is found or created in the map directly.
    if (m_applying.active) {
        day = MadeDayOf(dayStart, date, row.nUserID);
    } else {
        const QString key = TnaDayKey(date, row.nUserID);
        day = DayRecordMap.FindOrAdd(key, [&key, dayStart] {
            auto created = std::make_unique<CTnaDayData>();
            created->strKey = key;
            created->dtDayStart = dayStart;
            return created;
        });
    }
    day->nUserID = row.nUserID;
    if (row.bAdminCheck != 0) {
        day->nFlags |= CTnaDayData::kFlagAdminChanged;
    }
    // The last row with a nonzero value determines the assigned result; a zero leaves an earlier
    // one in place.
    if (row.nUserEvent2 != 0) {
        day->nFlags |= CTnaDayData::kFlagResultAssigned;
        day->nResult = row.nUserEvent2;
    }

    // Due instants: a time before the day start belongs to the next calendar date.
    due.checkIn = AtDayTime(dayStart, rule.nCheckIn[0]);
    due.checkOut = AtDayTime(dayStart, rule.nCheckOut[0]);
    due.otStart = AtDayTime(dayStart, rule.nOTStart);
    due.otEnd = AtDayTime(dayStart, rule.nOTEnd);

    // The day was chosen by dtLogDateTime, but the times stored and compared from here on are
    // built from the T&A date and time columns.
    const TnaTime moment = row.dtTNADate + row.dtTNATime;
    const int type = rule.nReaderType;
    // Type 4 gets no event kind on purpose of its direction test: with event null, the device list
    // alone decides between in and out.
    const CUserEventData* event =
        (type == 0 || type == 1 || type == 2) ? g_UserEventMap.Lookup(row.nUserEvent) : nullptr;
    bool applied = false; // the row passed the device test
    int direction = 0;    // reader types 1 and 4: 0 in-device, 1 out-device
    bool emptyName = false;
    bool keepInFound = false;
    RowAction action = RowAction::None;
    switch (type) {
    case 0:
    case 2:
        // A row from a device outside the list leaves check-in, check-out and the log alone,
        // though its flags and assigned result above have already been taken over.
        if (!IsIdInList(rule.strReaderSet1, row.nDeviceID)) {
            break;
        }
        applied = true;
        if (event) {
            action = ActionOfKind(event->nTNAEvent);
        } else if (type == 0) {
            // Without a known event kind, type 0 takes the first row as check-in and later ones as
            // check-out. Type 2 has no such fallback and merely logs the row.
            action = day->bInFound != 1 ? RowAction::CheckIn : RowAction::CheckOut;
            emptyName = true;
        }
        break;
    case 1:
    case 4:
        // The in-list is tested first, so a device in both lists counts as an in-device.
        if (IsIdInList(rule.strReaderSet1, row.nDeviceID)) {
            direction = 0;
        } else if (IsIdInList(rule.strReaderSet2, row.nDeviceID)) {
            direction = 1;
        } else {
            break;
        }
        applied = true;
        if (event) {
            action = ActionOfKind(event->nTNAEvent);
        } else if (direction == 0) {
            // A repeated pass at an in-device does not move the check-in, and an out-device counts
            // only after a check-in. keepInFound protects the found check-in from the reset for
            // devices 0 and 1 further down.
            action = day->bInFound != 1 ? RowAction::CheckIn : RowAction::None;
            keepInFound = type == 1 && day->bInFound == 1;
        } else {
            action = day->bInFound == 1 ? RowAction::CheckOut : RowAction::None;
            keepInFound = type == 1;
        }
        break;
    default:
        break;
    }

    // No value means the stored event name stays; an empty string overwrites it. Code 255
    // therefore clears the name just for type 0 rows without a known kind.
    auto eventName = [&]() -> std::optional<QString> {
        if (row.nUserEvent != 255) {
            return GetUserEventName(row.nUserEvent);
        }
        if (emptyName) {
            return QString();
        }
        return std::nullopt;
    };
    TnaTime effective = moment;
    if (action == RowAction::CheckIn && day->bInFound != 1) {
        day->dtInTime = day->dtEffectiveIn = moment;
        day->bInFound = 1;
        if (const auto name = eventName()) {
            day->strInEventName = *name;
        }
        if (event && event->bUseLateEarly) {
            day->nInCode = due.off ? CTnaDayData::kDayOffWorked : CTnaDayData::kOnTime;
            // Such kinds excuse lateness: with 09:00 due and 09:40 logged, dtInTime stays 09:40
            // while work counts from 09:00. An earlier arrival keeps its own time.
            if (moment > due.checkIn) {
                day->dtEffectiveIn = effective = due.checkIn;
            }
        } else if (event) {
            day->nInCode = due.off ? CTnaDayData::kDayOffWorked
                                   : (moment > due.checkIn ? CTnaDayData::kLate : CTnaDayData::kOnTime);
        } else {
            day->nInCode = moment > due.checkIn ? CTnaDayData::kLate : CTnaDayData::kOnTime;
        }
    } else if (action == RowAction::CheckOut) {
        day->dtOutTime = day->dtEffectiveOut = moment;
        day->bOutFound = 1;
        if (const auto name = eventName()) {
            day->strOutEventName = *name;
        }
        if (due.off) {
            day->nOutCode = CTnaDayData::kDayOffWorked;
        } else if (event && event->bUseLateEarly) {
            day->nOutCode = CTnaDayData::kOnTime;
            // Mirrors the check-in: leaving before the due time counts as work up to the due
            // check-out, while dtOutTime keeps the real moment.
            if (moment < due.checkOut) {
                day->dtEffectiveOut = effective = due.checkOut;
            }
        } else {
            day->nOutCode = moment < due.checkOut ? CTnaDayData::kEarlyLeave : CTnaDayData::kOnTime;
        }
    }

    const bool noDevice = row.nDeviceID == 0 || row.nDeviceID == 1;
    if (applied) {
        auto entry = std::make_unique<CTnaLogData>();
        entry->strKey = QString::number(row.nIndex);
        entry->nRowIndex = row.nIndex;
        entry->bInUse = 1;
        entry->dtTNADate = row.dtTNADate;
        // Time 0 keeps rows of devices 0 and 1 in the log while the pairing in EvaluateDay passes
        // over them.
        entry->dtLogTime = noDevice ? 0 : moment;
        entry->dtEffectiveTime = noDevice ? 0 : effective;
        entry->strEventName = type == 4 ? QString() : GetUserEventName(row.nUserEvent);
        // For type 4 the direction takes the place of the event code; IsStartEntry and IsEndEntry
        // rely on this.
        entry->nEvent = type == 4 ? direction : row.nUserEvent;
        entry->nRowIndex2 = row.nIndex;
        entry->nDeviceID = row.nDeviceID;
        // The key is copied first because the next line moves the entry away, and reading
        // entry->strKey in the same call could meet an already emptied pointer.
        const QString entryKey = entry->strKey;
        day->logs.SetAt(entryKey, std::move(entry));
        // Taking back the check-in makes EvaluateDay zero the day's totals and lets a later row
        // set a new check-in.
        if (noDevice && !keepInFound) {
            day->bInFound = 0;
        }
    }

    // Runs for rows that failed the device test too, so the totals match the record after each
    // call and the last row's evaluation stands.
    EvaluateDay(*day, rule, due);
}
