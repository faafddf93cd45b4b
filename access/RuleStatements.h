// Small helpers that the rule stores share for their statements on the main database.
#pragma once

#include "core/db/AdoDatabase.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace rules {

// Runs one statement with bound values; true on success.
inline bool Run(int tableId, const std::string& sql, const DbParams& params = {}) {
    return DbExecute(tableId, sql.data(), int(sql.size()), params) == kDbOk;
}

// Deletes the rows of the table of tableId that meet the condition; true on success.
inline bool DeleteWhere(int tableId, const std::string& condition, const DbParams& params = {}) {
    return DbDelete(tableId, condition.data(), int(condition.size()), params) == kDbOk;
}

// Runs a query and hands a reader of each row to readRow; false when the query failed.
template <typename F>
bool ForEachRow(int tableId, const std::string& sql, F&& readRow, const DbParams& params = {}) {
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes, params) != kDbOk) {
        std::free(buffer);
        return false;
    }
    const int rowSize = rows > 0 ? bytes / rows : 0;
    for (int i = 0; i < rows; ++i) {
        CRowReader reader(buffer + size_t(i) * size_t(rowSize), rowSize);
        readRow(reader);
    }
    std::free(buffer);
    return true;
}

// The lowest index that the map does not hold yet, or -1 when that is above highest.
template <class Map> int LowestFreeIndex(const Map& map, int highest) {
    int index = 0;
    while (map.Lookup(index) != nullptr) {
        ++index;
    }
    return index > highest ? -1 : index;
}

// Reads the heads (nIndex, strName) of the groups stored as several rows each into map; the
// indexes that the map did not hold yet are added to rowIds in the order read. False when the query
// failed.
template <class Data, class Map>
bool LoadGroupHeads(int tableId, const std::string& sql, Map& map, std::vector<int>& rowIds) {
    return ForEachRow(tableId, sql, [&map, &rowIds](CRowReader& reader) {
        Data group;
        reader.ReadInt(group.nIndex);
        reader.ReadString(group.strName);
        if (map.Lookup(group.nIndex) == nullptr) {
            rowIds.push_back(group.nIndex);
        }
        map.AddCopy(group);
    });
}

// Notes that stored rules differ from what the devices hold.
void MarkUnsent();

// Writes a named rule row with one statement: an insert binds (nIndex, strName, values...), an update
// binds (strName, values..., nIndex). On success the rules are marked unsent and 1 is returned; on
// failure the status bar shows failureMessageId and 0 is returned.
int WriteNamedRow(int tableId, const std::string& sql, bool insert, int index, const QString& name,
                  const DbParams& values, int failureMessageId);

} // namespace rules
