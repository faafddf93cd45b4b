// The summaries of the T&A days: one per T&A date and one per user.
#include "logs/attendance/TnaCalculation.h"
#include "logs/attendance/TnaRuleTime.h"

#include "core/Utilities.h"
#include "platform/Clock.h"
#include "users/UserData.h"

#include <cstdio>
#include <memory>
#include <unordered_map>

namespace {

// Adds up the day records into one summary per user and one per date. BuildSummaries empties both
// maps, walks the day records once and has SummaryFor fetch or create the two summaries a day
// belongs to. CountResult first counts the day by its result; the in and out codes then add
// further counts and the minutes. The maps own the summaries, and the plain pointers to them are
// used only during the walk.
CTnaEventData* SummaryFor(CRecordMap<CTnaEventData>& map, const QString& key, uint32_t userId,
                          TnaTime stamp) {
    if (CTnaEventData* found = map.Lookup(key)) {
        return found;
    }
    auto summary = std::make_unique<CTnaEventData>();
    summary->strKey = key;
    summary->nUserID = userId;
    summary->dtTimeStamp = stamp;
    CTnaEventData* added = summary.get();
    map.SetAt(key, std::move(summary));
    return added;
}

// One result can raise two counters: late with early leave counts as both, while late with
// overtime counts only as late. A result without a case changes nothing.
void CountResult(CTnaEventData& s, int result) {
    switch (result) {
    case kResultLate:
    case kResultLateOverTime:
        ++s.nLateDays;
        break;
    case kResultEarlyLeave:
        ++s.nEarlyLeaveDays;
        break;
    case kResultOverTime:
        ++s.nOverTimeDays;
        break;
    case kResultAbsent:
        ++s.nAbsentDays;
        break;
    case kResultVacation:
        ++s.nVacationDays;
        break;
    case kResultSickLeave:
        ++s.nSickLeaveDays;
        break;
    case kResultBusinessTrip:
        ++s.nBusinessTripDays;
        break;
    case kResultLateEarlyLeave:
        ++s.nLateDays;
        ++s.nEarlyLeaveDays;
        break;
    default:
        break;
    }
}

// Whole minutes of a positive span of seconds (integer part of span x 1440 + half a second).
int SpanMinutes(int64_t seconds) {
    // For whole seconds the half second never changes the minute: 119 gives 239 / 120 = 1 and 120
    // gives 241 / 120 = 2.
    return int((2 * seconds + 1) / 120);
}

} // namespace

void TnaCalculation::BuildSummaries() {
    // SummaryFor returns what it finds under a key, so a rebuild on filled maps would add to the
    // old totals.
    DateSummaryMap.RemoveAll();
    UserSummaryMap.RemoveAll();
    const TnaTime now = TnaTimeFromDateTime(CurrentDateTime());
    const int n = DayRecordMap.GetCount();
    int k = 0;
    m_nLastProgress = -1;
    std::unordered_map<uint32_t, CTnaEventData*> byUser;
    std::unordered_map<TnaTime, CTnaEventData*> byDayStart;
    DayRecordMap.ForEach([&](const QString&, const CTnaDayData& d) {
        // n cannot be 0 here, as this body runs only for a record.
        Progress(int(int64_t(k) * 100 / n));
        ++k;
        // The days come in date order, each date's users one after another: each user's and each day
        // start's summary is searched for once.
        CTnaEventData*& userSummary = byUser[d.nUserID];
        // A new cache slot holds null, which marks the user's first day. userSummary refers to the
        // slot itself, so the assignment below fills the cache too.
        if (!userSummary) {
            char userKey[16];
            std::snprintf(userKey, sizeof userKey, "%010u", d.nUserID);
            userSummary = SummaryFor(UserSummaryMap, QString::fromLatin1(userKey), d.nUserID, now);
        }
        CTnaEventData*& dateSummary = byDayStart[d.dtDayStart];
        // Day starts that give the same date key share one summary: the second misses this cache,
        // but SummaryFor finds the first one's entry and keeps its time stamp.
        if (!dateSummary) {
            dateSummary = SummaryFor(DateSummaryMap, TnaDateKey(d.dtDayStart), 0, d.dtDayStart);
        }
        CTnaEventData& p = *userSummary;
        CTnaEventData& q = *dateSummary;

        const int r = d.nResult;
        CountResult(p, r);
        CountResult(q, r);

        // Due times of the day, moved to the next calendar date when before the day start.
        CTnaRuleData rule;
        const TnaTime t = FindTNADay(d.dtDayStart, g_UserList.FindUserByID(d.nUserID), &rule);
        // Without a due time the late and early-leave minutes stay 0, while the days are still
        // counted.
        const bool dueValid = t != 0;
        const TnaTime checkIn = dueValid ? AtDayTime(t, rule.nCheckIn[0]) : 0;
        // With t at 06:00, a check-out of 1800 stays on that date and one of 200 becomes 02:00 on
        // the next.
        const TnaTime checkOut = dueValid ? AtDayTime(t, rule.nCheckOut[0]) : 0;

        const int c1 = d.nInCode;
        const int c2 = d.nOutCode;
        int work = 0;
        int overtime = 0;
        int holiday = 0;
        int late = 0;
        int early = 0;
        bool overtimeStep = false;
        // The branch order matters: a day off on either side wins over the codes tested below. The
        // r == 0 tests keep a day that already has a result from being counted a second time.
        if (c1 == CTnaDayData::kDayOff || c2 == CTnaDayData::kDayOff) {
            // Not counted.
        } else if ((c1 == CTnaDayData::kAbsent || c2 == CTnaDayData::kAbsent) && r == 0) {
            ++p.nAbsentDays;
            ++q.nAbsentDays;
        } else if (c1 == CTnaDayData::kDayOffWorked || c2 == CTnaDayData::kDayOffWorked) {
            // The same minutes go into the work and the holiday total. overtimeStep stays false,
            // so no overtime is added for such a day.
            holiday = work = HhmmMinutes(d.nWorkTime);
            ++p.nHolidayWorkDays;
            ++q.nHolidayWorkDays;
            ++p.nWorkDays;
            ++q.nWorkDays;
        } else if (c2 == CTnaDayData::kShortWork) {
            if (r == 0) {
                ++p.nAbsentDays;
                ++q.nAbsentDays;
            }
            overtimeStep = true;
        } else {
            if (c1 == CTnaDayData::kLate && r == 0) {
                ++p.nLateDays;
                ++q.nLateDays;
                if (dueValid && d.dtInTime > checkIn) {
                    // A check-in at 09:12:30 due at 09:00 is 750 seconds late: 1501 / 120 = 12
                    // minutes.
                    late = SpanMinutes(d.dtInTime - checkIn);
                }
            }
            if (c2 == CTnaDayData::kEarlyLeave && r == 0) {
                ++p.nEarlyLeaveDays;
                ++q.nEarlyLeaveDays;
                if (dueValid && checkOut > d.dtOutTime) {
                    early = SpanMinutes(checkOut - d.dtOutTime);
                }
            }
            work = HhmmMinutes(d.nWorkTime);
            ++p.nWorkDays;
            ++q.nWorkDays;
            overtimeStep = true;
        }
        if (overtimeStep && d.nOverTimeCount) {
            // The minutes are added whatever the result; only the day count needs r == 0.
            overtime = HhmmMinutes(d.nOverTime);
            if (r == 0) {
                ++p.nOverTimeDays;
                ++q.nOverTimeDays;
            }
        }
        for (CTnaEventData* s : {&p, &q}) {
            s->nWorkTotal = AddHhmmMinutes(s->nWorkTotal, work);
            s->nOverTimeTotal = AddHhmmMinutes(s->nOverTimeTotal, overtime);
            s->nHolidayWorkTotal = AddHhmmMinutes(s->nHolidayWorkTotal, holiday);
        }
        p.nLateTotal = AddHhmmMinutes(p.nLateTotal, late);
        p.nEarlyLeaveTotal = AddHhmmMinutes(p.nEarlyLeaveTotal, early);
    });
}
