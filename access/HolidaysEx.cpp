/*
 * Moves extended holiday groups between the tb_holidayex table, the records of g_HolidayGroupMapEx
 * and the texts shown for them. An entry sits in its group as eight packed bytes; GetHolidayEntry
 * and SetHolidayEntry convert these to and from a HolidayEntry, and the save and text functions
 * read entries through the former. Loading creates the group heads first and then attaches the
 * entry rows to them. Saving and deleting change the table and mark the rules unsent, but leave
 * the registry as it is.
 */
#include "access/HolidaysEx.h"

#include "access/Holidays.h"
#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/DbTransaction.h"

namespace {
constexpr int kStatusMilliseconds = 2000;
} // namespace

// The position is not checked here, so callers test it against nEntryCount first. The year byte
// counts from 2000: 24 reads as 2024.
HolidayEntry GetHolidayEntry(const CHolidayGroupDataEx& group, int position) {
    const uint8_t* bytes = group.holidayTable.data() + position * CHolidayGroupDataEx::kEntrySize;
    HolidayEntry entry;
    entry.bOnce = bytes[0];
    entry.nYear = 2000 + bytes[1];
    entry.nMonth = bytes[2];
    entry.nDay = bytes[3];
    entry.nDuration = bytes[4];
    return entry;
}

// Writes the slot only; a caller that adds an entry must raise nEntryCount itself.
void SetHolidayEntry(CHolidayGroupDataEx& group, int position, const HolidayEntry& entry) {
    uint8_t* bytes = group.holidayTable.data() + position * CHolidayGroupDataEx::kEntrySize;
    bytes[0] = entry.bOnce == 1 ? 1 : 0;
    // One byte holds the year, so 2000 to 2255 come back unchanged from GetHolidayEntry.
    bytes[1] = uint8_t(entry.nYear - 2000);
    bytes[2] = uint8_t(entry.nMonth);
    bytes[3] = uint8_t(entry.nDay);
    bytes[4] = uint8_t(entry.nDuration);
    // PackTQHolidayEx copies the table as raw bytes, so the spare bytes are cleared instead of
    // keeping old contents.
    bytes[5] = bytes[6] = bytes[7] = 0;
}

int HolidayEntryDateCode(const HolidayEntry& entry) {
    // Each part keeps to its own byte, so codes sort by date. 25 December 2024 gives 24 * 65536 +
    // 12 * 256 + 25 = 1575961.
    return ((entry.nYear - 2000) & 0xFF) * 65536 + (entry.nMonth & 0xFF) * 256 + (entry.nDay & 0xFF);
}

QString HolidayEntryDateText(const HolidayEntry& entry, const QLocale& locale) {
    return locale.toString(QDate(entry.nYear, entry.nMonth, entry.nDay), QLocale::ShortFormat);
}

bool LoadHolidayGroupsEx(bool clearFirst, std::vector<int>& rowIds) {
    if (clearFirst) {
        g_HolidayGroupMapEx.RemoveAll();
    }
    rowIds.clear();
    // The name is repeated on every row of a group, so DISTINCT folds them into one head. A group
    // saved without entries has no row and therefore yields no head.
    const bool groups = rules::LoadGroupHeads<CHolidayGroupDataEx>(
        TABLE_HOLIDAYEX, "SELECT DISTINCT nIndex, strName FROM tb_holidayex ORDER BY nIndex DESC",
        g_HolidayGroupMapEx, rowIds);
    if (!groups) {
        return false;
    }
    return rules::ForEachRow(
        TABLE_HOLIDAYEX,
        "SELECT nIndex, nDate, nDuration, bOnce FROM tb_holidayex ORDER BY nIndex DESC, nKeyIndex",
        [](CRowReader& reader) {
            int index = 0, date = 0, duration = 0, once = 0;
            reader.ReadInt(index);
            reader.ReadInt(date);
            reader.ReadInt(duration);
            reader.ReadInt(once);
            // The heads must be in the map by now; an entry row whose group is not found there is
            // skipped.
            if (CHolidayGroupDataEx* group = g_HolidayGroupMapEx.Lookup(index)) {
                group->AddEntry(once == 1 ? 1 : 0, date, duration);
            }
        });
}

int SaveGroupEx(const CHolidayGroupDataEx& group) {
    CDbTransaction transaction;
    // The flag carries the first failure through: it ends the insert loop, and Commit is then not
    // called.
    bool stored = transaction.IsOpen() && rules::DeleteWhere(TABLE_HOLIDAYEX, "nIndex = ?", {group.nIndex});
    for (int i = 0; stored && i < group.nEntryCount && i < holidaysex::kMaxEntries; ++i) {
        const HolidayEntry entry = GetHolidayEntry(group, i);
        stored = rules::Run(
            TABLE_HOLIDAYEX,
            "INSERT INTO tb_holidayex (nIndex, strName, nDate, nDuration, bOnce) VALUES (?, ?, ?, ?, ?)",
            {group.nIndex, group.strName, HolidayEntryDateCode(entry), entry.nDuration, entry.bOnce});
    }
    if (!stored || !transaction.Commit()) {
        ShowStatusMessageById(holidays::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int DeleteHolidayGroupEx(const CHolidayGroupDataEx& group) {
    if (!rules::DeleteWhere(TABLE_HOLIDAYEX, "nIndex = ?", {group.nIndex})) {
        ShowStatusMessage(LoadString(holidays::kIdsDeleteFailed), kStatusMilliseconds);
    }
    rules::MarkUnsent();
    return 1;
}

int NewHolidayGroupExIndex() {
    // Gaps are reused: with 1, 2 and 4 in the map the result is 3. Nothing is reserved, so a
    // second call gives the same index until a record is stored under it.
    for (int index = 1; index <= holidaysex::kMaxGroups; ++index) {
        if (g_HolidayGroupMapEx.Lookup(index) == nullptr) {
            return index;
        }
    }
    return -1;
}

QString HolidayGroupExCellText(const CHolidayGroupDataEx& group, int column, const QLocale& locale) {
    switch (column) {
    case 0:
        return QString::number(group.nIndex);
    case 1:
        return group.strName;
    case 2: {
        if (group.nEntryCount <= 0) {
            return LoadString(holidays::kIdsNone);
        }
        QString text = HolidayEntryDateText(GetHolidayEntry(group, 0), locale);
        if (group.nEntryCount > 1) {
            text += QStringLiteral(", ...");
        }
        return text;
    }
    case 3:
        return QString::number(group.nEntryCount);
    default:
        return QString();
    }
}

QString HolidayGroupExTip(const CHolidayGroupDataEx& group, const QLocale& locale) {
    if (group.nEntryCount <= 1) {
        return QString();
    }
    QStringList lines;
    for (int i = 0; i < group.nEntryCount && i < holidaysex::kMaxEntries; ++i) {
        const HolidayEntry entry = GetHolidayEntry(group, i);
        const QString date = HolidayEntryDateText(entry, locale);
        lines << (entry.nDuration >= 2 ? QStringLiteral("%1 (%2)").arg(date).arg(entry.nDuration) : date);
    }
    return lines.join(QLatin1Char('\n'));
}
