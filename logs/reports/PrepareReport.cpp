/*
 * Copies a report grid into tb_preparereport with one parameterised insert per row, after emptying
 * the table in the same transaction. The report kind decides which cells feed the fixed date, ID
 * and name columns and which visible columns become numbered fields. The statement is built once,
 * and each row's parameters must follow its column order.
 */
#include "logs/reports/PrepareReport.h"

#include "core/db/AdoWrapper.h"

#include <string>

namespace {

enum class Grid { Day, DailySummary, Summary };

Grid GridOfKind(int kind) {
    return kind == 2 ? Grid::DailySummary : kind == 3 ? Grid::Summary : Grid::Day;
}

// Leaves out cells that already go into a fixed column: the date (item 0) for kinds 0 and 4, ID
// and name (items 1 and 4) for kind 1.
bool BecomesField(int kind, int item) {
    switch (kind) {
    case 0:
    case 4:
        return item != 0;
    case 1:
        return item != 1 && item != 4;
    default:
        return true;
    }
}

} // namespace

int FillPrepareReport(CAdoWrapper& db, int kind, const std::vector<PrepareColumn>& visible, int rowCount,
                      const std::function<QString(int row, int item)>& text, QStringList* captions) {
    constexpr int kNothingToPreview = 8002;
    constexpr int kPrepareFailed = 8001;
    if (visible.empty() || rowCount < 1) {
        return kNothingToPreview;
    }
    std::vector<int> fieldItems;
    std::string fields;
    for (const PrepareColumn& column : visible) {
        if (!BecomesField(kind, column.item)) {
            continue;
        }
        fieldItems.push_back(column.item);
        if (!fields.empty()) {
            fields += ",";
        }
        // Numbers have no gaps: for kind 1, visible items 0, 1, 2, 4, 5 give field1 to field3 from
        // items 0, 2 and 5.
        fields += "field" + std::to_string(fieldItems.size());
        captions->append(column.caption);
    }
    const Grid grid = GridOfKind(kind);
    std::string sql = grid == Grid::DailySummary
                          ? "insert into tb_preparereport (field_Date"
                          : "insert into tb_preparereport (field_Date, field_UserID, field_Name";
    if (!fields.empty()) {
        sql += ", " + fields;
    }
    sql += ") values (?";
    const size_t fixed = grid == Grid::DailySummary ? 1 : 3;
    // Starts at 1 because the first placeholder is already written: 3 fixed columns and 2 fields
    // make 5.
    for (size_t i = 1; i < fixed + fieldItems.size(); ++i) {
        sql += ", ?";
    }
    sql += ")";

    if (!db.Execute("BEGIN")) {
        return kPrepareFailed;
    }
    auto fail = [&db] {
        db.Execute("ROLLBACK");
        return kPrepareFailed;
    };
    if (!db.Execute("delete from tb_preparereport")) {
        return fail();
    }
    for (int row = 0; row < rowCount; ++row) {
        DbParams params;
        switch (grid) {
        case Grid::Day:
            params = {text(row, 0), text(row, 1).toInt(), text(row, 4)};
            break;
        case Grid::DailySummary:
            params = {text(row, 0)};
            break;
        case Grid::Summary:
            // A summary row has no date, so a null string holds its place.
            params = {QString(), text(row, 0).toInt(), text(row, 3)};
            break;
        }
        for (int item : fieldItems) {
            params.push_back(text(row, item));
        }
        if (!db.Execute(sql, params)) {
            return fail();
        }
    }
    if (!db.Execute("COMMIT")) {
        return fail();
    }
    return 0;
}
