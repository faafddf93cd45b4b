/*
 * Keeps the time-code list, its registry g_TimeCodeMap and the table tb_timecode in step. Loading
 * splits each stored time into hour and minute; inserts and updates join them again and go through
 * rules::WriteNamedRow, which marks the rules unsent on success. The order of the values from
 * StoredTimes, of the columns in both statements and of the reads in LoadRows has to agree,
 * because everything is bound or read by position.
 */
#include "access/TimeCodes.h"

#include "access/RuleStatements.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/db/AdoDatabase.h"

#include <cstdlib>

namespace {

AccessListTraits TimeCodeTraits() {
    AccessListTraits t;
    t.profileKey = QStringLiteral("TimeCode");
    t.tableId = CTimeCodeListView::kTableId;
    // Seven columns: index, name and five periods. The count matches the 7 given to
    // CTimeCodeRecord and columns 0 to 6 in RecordCellText.
    for (int id = 371; id <= 377; ++id) {
        t.columns.push_back({id, 100});
    }
    t.defaultNameId = 229;
    t.deleteQuestionId = 2070;
    t.firstIndex = 0;
    t.highestIndex = CTimeCodeListView::kHighestIndex;
    t.containerView = 4;
    return t;
}

// Joins the parts in decimal: 18 h 30 min becomes 1830, and an end of 24:00 becomes 2400.
int Stored(int hour, int minute) {
    return hour * 100 + minute;
}

// The ten stored times: start 1, end 1, ..., start 5, end 5.
DbParams StoredTimes(const CTimeCodeData& r) {
    DbParams params;
    for (int p = 0; p < 5; ++p) {
        params.emplace_back(Stored(r.nStartHour[p], r.nStartMinute[p]));
        params.emplace_back(Stored(r.nEndHour[p], r.nEndMinute[p]));
    }
    return params;
}

} // namespace

QString TimeCodePeriodText(const CTimeCodeData& code, int p) {
    return QString::asprintf("%02u:%02u ~ %02u:%02u", unsigned(code.nStartHour[p]),
                             unsigned(code.nStartMinute[p]), unsigned(code.nEndHour[p]),
                             unsigned(code.nEndMinute[p]));
}

CTimeCodeListView::CTimeCodeListView() : CAccessList(TimeCodeTraits(), g_TimeCodeMap) {
    // Built here because a virtual call made in the base constructor would not reach this class's
    // MakeTemplateRow.
    m_templateRow = MakeTemplateRow();
}

std::unique_ptr<CAccessListRow> CTimeCodeListView::MakeTemplateRow() const {
    return std::make_unique<CTimeCodeRecord>(*this);
}

int CTimeCodeListView::LoadRows() {
    // With "select *" the reads below depend on the table's column order: index, name, then start
    // and end of each period. The descending sort puts the highest index first in m_RowIds.
    static const std::string sql = "select * from tb_timecode order by nIndex desc";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(kTableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        std::free(buffer);
        return 0;
    }
    m_RowIds.reserve(size_t(rows));
    // The buffer holds rows of equal size; the test avoids dividing by zero for an empty table.
    const int rowSize = rows > 0 ? bytes / rows : 0;
    for (int i = 0; i < rows; ++i) {
        CRowReader reader(buffer + size_t(i) * size_t(rowSize), rowSize);
        auto record = std::make_unique<CTimeCodeData>();
        int32_t index = 0;
        reader.ReadInt(index);
        reader.ReadString(record->strName);
        record->nIndex = index;
        for (int p = 0; p < 5; ++p) {
            uint32_t start = 0;
            uint32_t end = 0;
            reader.ReadInt(start);
            reader.ReadInt(end);
            // Reverses Stored: 1830 gives 1830 / 100 = 18 and 1830 % 100 = 30.
            record->nStartHour[p] = int(start / 100);
            record->nStartMinute[p] = int(start % 100);
            record->nEndHour[p] = int(end / 100);
            record->nEndMinute[p] = int(end % 100);
        }
        // The record is moved away here, so the row id below comes from the local index.
        m_registry.SetAt(index, std::move(record));
        m_RowIds.push_back(index);
    }
    std::free(buffer);
    return 1;
}

QString CTimeCodeListView::RecordCellText(const CTimeCodeData& record, int column) const {
    switch (column) {
    case 0:
        return QString::number(record.nIndex);
    case 1:
        return record.strName;
    default:
        // Columns 2 to 6 show periods 0 to 4; any other column is blank.
        return column >= 2 && column <= 6 ? TimeCodePeriodText(record, column - 2) : QString();
    }
}

int CTimeCodeListView::InsertRecord(CTimeCodeData& record) {
    static const std::string sql =
        "INSERT INTO tb_timecode (nIndex, strName, nStart1, nEnd1, nStart2, nEnd2, nStart3, nEnd3, "
        "nStart4, nEnd4, nStart5, nEnd5) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    return rules::WriteNamedRow(kTableId, sql, true, record.nIndex, record.strName, StoredTimes(record),
                                2204);
}

int CTimeCodeListView::UpdateRecord(CTimeCodeData& record) {
    static const std::string sql =
        "UPDATE tb_timecode SET strName=?, nStart1=?, nEnd1=?, nStart2=?, nEnd2=?, nStart3=?, nEnd3=?, "
        "nStart4=?, nEnd4=?, nStart5=?, nEnd5=? where nIndex=?";
    return rules::WriteNamedRow(kTableId, sql, false, record.nIndex, record.strName, StoredTimes(record),
                                2204);
}

int CTimeCodeListView::DeleteRecord(CTimeCodeData& record) {
    static const char condition[] = "nIndex=?";
    // The length leaves out the terminating zero of the array.
    if (DbDelete(kTableId, condition, int(sizeof(condition) - 1), {record.nIndex}) != kDbOk) {
        ShowStatusMessage(LoadString(2075), 2000);
    }
    // Reached after a failed delete too: the failure only shows a message, and the caller gets 1
    // either way.
    g_AccessRulesUnsent = 1;
    return 1;
}
