/*
 * Inserts a name into a code table and finds the index the row was given. The table name becomes
 * part of the SQL text, so it must first match one of the fixed names; the code's own name is
 * passed as a parameter. The read-back then reports every row with that name.
 */
#include "core/CodeTable.h"

#include "core/db/AdoDatabase.h"

#include <cstdlib>
#include <string>

int CodeTableId(const QString& tableName) {
    if (tableName == QLatin1String("tb_companycode")) {
        return TABLE_COMPANYCODE;
    }
    if (tableName == QLatin1String("tb_departmentcode")) {
        return TABLE_DEPARTMENTCODE;
    }
    if (tableName == QLatin1String("tb_titlecode")) {
        return TABLE_TITLECODE;
    }
    return 0;
}

int InsertCodeRow(const QString& tableName, const QString& name,
                  const std::function<void(int index, const QString& name)>& onRow) {
    const int tableId = CodeTableId(tableName);
    if (tableId == 0) {
        return -1;
    }
    const std::string table = tableName.toStdString();
    const std::string insert = "INSERT INTO " + table + " (strName) VALUES (?)";
    if (DbExecute(tableId, insert.data(), int(insert.size()), {name}) != kDbOk) {
        return -1;
    }
    // The insert's own row: last_insert_rowid() is the nIndex just given out on this connection.
    const std::string select =
        "SELECT nIndex, strName, last_insert_rowid() FROM " + table + " WHERE strName = ? ORDER BY nIndex";
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(tableId, select.data(), int(select.size()), &buffer, &rows, &bytes, {name}) != kDbOk) {
        // The buffer is released on this path too; it starts as null, which free accepts.
        std::free(buffer);
        return -1;
    }
    int result = -1;
    for (int i = 0; i < rows; ++i) {
        // Rows have equal size: 3 rows in 120 bytes put row 2 at byte 80. With no rows the
        // division is not reached.
        CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
        int32_t index = 0;
        QString stored;
        int32_t inserted = 0;
        reader.ReadInt(index);
        reader.ReadString(stored);
        reader.ReadInt(inserted);
        if (onRow) {
            onRow(index, stored);
        }
        // Names may repeat: if rows 4 and 9 match and 9 was just inserted, onRow gets both and 9
        // is returned.
        if (index == inserted) {
            result = index;
        }
    }
    std::free(buffer);
    return result;
}
