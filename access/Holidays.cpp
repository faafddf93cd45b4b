/*
 * Moves holidays and holiday groups between the database and their registries, and builds the
 * texts shown for them. Groups are written directly, one statement per call. Holidays are edited
 * in g_HolidayMap first, where flags record the pending changes; WriteFlaggedHolidays turns these
 * into statements, and ReloadHolidays must follow to reset the flags and replace placeholder
 * indexes.
 */
#include "access/Holidays.h"

#include "access/IdListText.h"
#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/DbTransaction.h"
#include "core/db/DbFailureText.h"

namespace {

constexpr int kStatusMilliseconds = 2000;

} // namespace

QString HolidayLine(const CHolidayData& holiday) {
    // The date 3097 is 12 * 256 + 25 and gives " 12 / 25 : ". The name is appended outside the
    // format string, so a percent sign in it stays plain text.
    return QString::asprintf(" %02d / %02d : ", HolidayMonth(holiday.dtDate), HolidayDay(holiday.dtDate)) +
           holiday.strName;
}

bool ReloadHolidays(bool clearFirst) {
    // The old entries are gone before the query runs, so a failed read does not bring them back.
    if (clearFirst) {
        g_HolidayMap.RemoveAll();
    }
    const bool read = rules::ForEachRow(
        TABLE_HOLIDAYS, "SELECT nIndex, strName, dtDate FROM tb_holidays ORDER BY nIndex DESC",
        [](CRowReader& reader) {
            CHolidayData holiday;
            reader.ReadInt(holiday.nIndex);
            reader.ReadString(holiday.strName);
            reader.ReadInt(holiday.dtDate);
            // Clear flags mean that the entry matches its row, and WriteFlaggedHolidays passes
            // over it.
            holiday.bChanged = 0;
            holiday.bRemoved = 0;
            holiday.bAdded = 0;
            g_HolidayMap.AddCopy(holiday);
        });
    if (!read) {
        AfxMessageBox(DbReadFailureText(), MB_OK);
    }
    return read;
}

bool LoadHolidayGroups(bool clearFirst, std::vector<int>& rowIds) {
    if (clearFirst) {
        g_HolidayGroupMap.RemoveAll();
    }
    // Unlike the registry, rowIds is emptied whatever clearFirst says, so it holds only the rows
    // of this read.
    rowIds.clear();
    return rules::ForEachRow(
        TABLE_HOLIDAY_CODELIST,
        "SELECT nIndex, strName, nHolidayCodes, nTimeCode FROM tb_holiday_codelist ORDER BY nIndex DESC",
        [&rowIds](CRowReader& reader) {
            CHolidayGroupData group;
            QString codes;
            reader.ReadInt(group.nIndex);
            reader.ReadString(group.strName);
            reader.ReadString(codes);
            reader.ReadInt(group.nTimeCode);
            // The members share one text column. Their count has no column of its own and is taken
            // from the parsed list on loading.
            group.nHolidayCount = ReadIdList(codes, group.nHolidays.data(), holidays::kSlots);
            g_HolidayGroupMap.AddCopy(group);
            rowIds.push_back(group.nIndex);
        });
}

int InsertHolidayGroup(const CHolidayGroupData& group) {
    static const std::string kSql =
        "INSERT INTO tb_holiday_codelist (nIndex, strName, nHolidayCodes, nTimeCode) VALUES (?, ?, ?, ?)";
    if (!rules::Run(TABLE_HOLIDAY_CODELIST, kSql,
                    {group.nIndex, group.strName, JoinIdList(group.nHolidays.data(), holidays::kSlots),
                     group.nTimeCode})) {
        ShowStatusMessageById(holidays::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int UpdateHolidayGroup(const CHolidayGroupData& group) {
    static const std::string kSql =
        "UPDATE tb_holiday_codelist SET strName = ?, nHolidayCodes = ?, nTimeCode = ? WHERE nIndex = ?";
    // The values follow the order of the question marks, so the index comes last here, for the
    // WHERE clause, but first in the insert.
    if (!rules::Run(TABLE_HOLIDAY_CODELIST, kSql,
                    {group.strName, JoinIdList(group.nHolidays.data(), holidays::kSlots), group.nTimeCode,
                     group.nIndex})) {
        ShowStatusMessageById(holidays::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int DeleteHolidayGroup(const CHolidayGroupData& group) {
    if (!rules::DeleteWhere(TABLE_HOLIDAY_CODELIST, "nIndex = ?", {group.nIndex})) {
        ShowStatusMessage(LoadString(holidays::kIdsDeleteFailed), kStatusMilliseconds);
    }
    rules::MarkUnsent();
    return 1;
}

int NewHolidayGroupIndex() {
    return rules::LowestFreeIndex(g_HolidayGroupMap, holidays::kHighestGroupIndex);
}

QString HolidayGroupCellText(const CHolidayGroupData& group, int column) {
    switch (column) {
    case 0:
        return QString::number(group.nIndex);
    case 1:
        return group.strName;
    case 2:
        return group.nTimeCode == -1 ? QString() : g_TimeCodeMap.LookupName(group.nTimeCode);
    case 3: {
        // Looking at slot 0 alone is enough as long as the members are packed to the front, with
        // -1 in the unused slots.
        if (group.nHolidays[0] == -1) {
            return LoadString(holidays::kIdsNone);
        }
        QString text = g_HolidayMap.LookupName(group.nHolidays[0]);
        // A group of three shows the first holiday's name followed by ", ...".
        if (group.nHolidayCount > 1) {
            text += QStringLiteral(", ...");
        }
        return text;
    }
    case 4:
        return QString::number(group.nHolidayCount);
    default:
        return QString();
    }
}

QString HolidayGroupTip(const CHolidayGroupData& group) {
    if (group.nHolidayCount <= 1) {
        return QString();
    }
    QStringList lines;
    for (int index : group.nHolidays) {
        if (index < 0) {
            continue;
        }
        // A member missing from g_HolidayMap gets no line, so the tip can have fewer lines than
        // nHolidayCount.
        if (const CHolidayData* holiday = g_HolidayMap.Lookup(index)) {
            lines << HolidayLine(*holiday);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

int WriteFlaggedHolidays() {
    CDbTransaction transaction;
    // If the transaction did not open, this starts as false and no statement runs.
    bool written = transaction.IsOpen();
    g_HolidayMap.ForEach([&written](int, const CHolidayData& holiday) {
        // The callback cannot end the walk, so after the first failure it passes over the
        // remaining holidays.
        if (!written) {
            return;
        }
        // The order of the tests matters. Removal comes first, so a holiday that was added,
        // changed and removed causes no statement. Added comes before changed, so a new holiday
        // modified afterwards is inserted once with its current values, instead of updating a row
        // that does not exist.
        if (holiday.bRemoved != 0) {
            // A holiday added since the last load has no row yet; its index is only a placeholder.
            if (holiday.bAdded == 0) {
                written = rules::DeleteWhere(TABLE_HOLIDAYS, "nIndex = ?", {holiday.nIndex});
            }
        } else if (holiday.bAdded != 0) {
            // The insert leaves nIndex out, so the placeholder never reaches the table; the stored
            // index is known only after a reload.
            written = rules::Run(TABLE_HOLIDAYS, "INSERT INTO tb_holidays (strName, dtDate) VALUES (?, ?)",
                                 {holiday.strName, holiday.dtDate});
        } else if (holiday.bChanged != 0) {
            written =
                rules::Run(TABLE_HOLIDAYS, "UPDATE tb_holidays SET strName = ?, dtDate = ? WHERE nIndex = ?",
                           {holiday.strName, holiday.dtDate, holiday.nIndex});
        }
    });
    // Commit is attempted only when no statement failed. The flags are not reset here, even on
    // success.
    if (!written || !transaction.Commit()) {
        ShowStatusMessageById(holidays::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    return 1;
}
