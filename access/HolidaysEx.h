// Extended holiday groups (tb_holidayex, g_HolidayGroupMapEx): one table row per dated entry.
#pragma once

#include "core/AccessRecords.h"

#include <QDate>
#include <QLocale>
#include <QString>

#include <vector>

namespace holidaysex {
constexpr int kMaxGroups = 32; // groups in the registry; indexes 1..32
constexpr int kMaxEntries = CHolidayGroupDataEx::kMaxEntries;
constexpr int kIdsRepeat = 30081; // "반복"
} // namespace holidaysex

// An entry's bytes: 0 once flag, 1 year - 2000, 2 month, 3 day, 4 duration.
struct HolidayEntry {
    int bOnce = 0;
    int nYear = 2000;
    int nMonth = 1;
    int nDay = 1;
    int nDuration = 1;
};

HolidayEntry GetHolidayEntry(const CHolidayGroupDataEx& group, int position);
void SetHolidayEntry(CHolidayGroupDataEx& group, int position, const HolidayEntry& entry);
// nDate of the table: (year - 2000) * 65536 + month * 256 + day.
int HolidayEntryDateCode(const HolidayEntry& entry);
// The start date, the date alone in the locale's short form.
QString HolidayEntryDateText(const HolidayEntry& entry, const QLocale& locale = QLocale());

// Loads tb_holidayex into g_HolidayGroupMapEx (32 entries per group at most) and the group indexes into
// rowIds. False when a query failed; nothing is shown.
bool LoadHolidayGroupsEx(bool clearFirst, std::vector<int>& rowIds);

// Replaces the rows of one group in one transaction (a group without entries then has none). 1 on
// success (rules unsent); 0 after status 2204, the previous rows kept.
int SaveGroupEx(const CHolidayGroupDataEx& group);
// Deletes every row of the group; a failure shows 2079. Always 1; the rules are unsent either way.
int DeleteHolidayGroupEx(const CHolidayGroupDataEx& group);

// The lowest free index from 1 up, or -1 when 1..32 are all taken.
int NewHolidayGroupExIndex();

// Cell texts: 0 index, 1 name, 2 first entry, 3 count.
QString HolidayGroupExCellText(const CHolidayGroupDataEx& group, int column,
                               const QLocale& locale = QLocale());
// The tip of column 2: one line per entry ("%s (%d)" from a duration of 2); empty for one entry or none.
QString HolidayGroupExTip(const CHolidayGroupDataEx& group, const QLocale& locale = QLocale());
