// Classic holidays (tb_holidays, g_HolidayMap) and holiday groups (tb_holiday_codelist,
// g_HolidayGroupMap): loading, statements, cell texts and the writing of the holiday editor's changes.
#pragma once

#include "core/AccessRecords.h"

#include <QString>

#include <vector>

namespace holidays {
constexpr int kMaxGroups = 16;         // groups in the registry
constexpr int kHighestGroupIndex = 32; // new group indexes 0..32
constexpr int kSlots = 32;             // holidays of a group
constexpr int kIdsNewHoliday = 227;
constexpr int kIdsNewGroup = 228;
constexpr int kIdsStoreFailed = 2204;
constexpr int kIdsDeleteFailed = 2079;
constexpr int kIdsDeleteQuestion = 2074;
constexpr int kIdsGroupLimit = 2178;
constexpr int kIdsHolidayLimit = 2179;
constexpr int kIdsNone = 30015;
} // namespace holidays

// The parts of a holiday date (month * 256 + day).
inline int HolidayMonth(int date) {
    return (date >> 8) & 0xFF;
}
inline int HolidayDay(int date) {
    return date & 0xFF;
}
inline int MakeHolidayDate(int month, int day) {
    return month * 256 + day;
}

// " %02d / %02d : %s" with month, day and name: a line of the holiday lists and tips.
QString HolidayLine(const CHolidayData& holiday);

// Loads tb_holidays into g_HolidayMap (every flag 0). False when the query failed, after a message with the
// database's failure.
bool ReloadHolidays(bool clearFirst);

// Loads tb_holiday_codelist into g_HolidayGroupMap and puts the indexes into rowIds (in the order read).
// False when the query failed; nothing is shown.
bool LoadHolidayGroups(bool clearFirst, std::vector<int>& rowIds);

// Store one group; 1 on success (access rules then unsent), 0 after status 2204.
int InsertHolidayGroup(const CHolidayGroupData& group);
int UpdateHolidayGroup(const CHolidayGroupData& group);
// Deletes one group's row; a failure shows 2079. Always 1; the rules are unsent either way.
int DeleteHolidayGroup(const CHolidayGroupData& group);

// The lowest free group index, or -1 when it would be above 32.
int NewHolidayGroupIndex();

// Cell text of a group row: 0 index, 1 name, 2 time code, 3 holidays, 4 count.
QString HolidayGroupCellText(const CHolidayGroupData& group, int column);
// The tip of the holiday column: one holiday line per known holiday; empty for fewer than two holidays.
QString HolidayGroupTip(const CHolidayGroupData& group);

// Writes the flagged holidays of g_HolidayMap in one transaction: deleted ones are deleted (a holiday
// added and deleted since the last load has no row and is skipped), added ones inserted, modified ones
// updated. On a failure nothing is written, status 2204 is shown, the flags stay and the result is 0.
int WriteFlaggedHolidays();
