/*
 * Turns log fields into a text key, display texts for events and sources, and a count of seconds,
 * using the shared event map and string table for the texts.
 */
#include "logs/LogData.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/db/DbDate.h"

#include <cstdio>

QString CLogData::UniqueKey() const {
    char key[64];
    // Widths are minimums. The device ID is printed unsigned, so -1 becomes 4294967295 and still
    // fills ten digits without a sign.
    std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", PackedDate(), PackedTime(), uint32_t(nDeviceID),
                  int(nEvent), nUserID);
    return QString::fromLatin1(key);
}

QString GetUserEventName(int index) {
    const CUserEventData* event = g_UserEventMap.Lookup(index);
    return event ? event->strName : QString();
}

QString LogSourceText(uint32_t source) {
    // Sources 0-8, 10, 15, 11 and 12 have the texts 6200-6212 in that order; 9 and the rest none.
    static constexpr int kSourceStrings[16] = {6200, 6201, 6202, 6203, 6204, 6205, 6206, 6207,
                                               6208, 0,    6209, 6211, 6212, 0,    0,    6210};
    if (source >= 16 || kSourceStrings[source] == 0) {
        return QString();
    }
    return LoadString(kSourceStrings[source]);
}

int64_t DeviceTimeOfFields(int yearSince2000, int month, int day, int hour, int minute, int second) {
    // Months outside 1-12 carry into the year first, as the C library's mktime carries them.
    int year = 2000 + yearSince2000;
    int m0 = month - 1;
    // Integer division truncates toward zero, so negative months are rounded down by hand: month 0
    // gives m0 = -1, a carry of -(12 / 12) = -1, then -1 + 12 = 11, December.
    year += m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);
    m0 -= (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12)) * 12;
    return DaysFromCivil(year, m0 + 1, 1) * 86400 + int64_t(day - 1) * 86400 + int64_t(hour) * 3600 +
           int64_t(minute) * 60 + second;
}
