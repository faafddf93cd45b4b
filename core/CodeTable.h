// The three code tables (tb_companycode, tb_departmentcode, tb_titlecode): nIndex counter, strName text.
#pragma once

#include <QString>

#include <functional>

// The table number of a code table's name (TABLE_COMPANYCODE ...), 0 for any other name.
int CodeTableId(const QString& tableName);

// Inserts a name into a code table and reads back the rows that now carry the name, handing each to
// onRow(index, name). Returns the inserted row's index, or -1 when the table is no code table, the insert
// failed, or the read-back failed or did not return the inserted row.
int InsertCodeRow(const QString& tableName, const QString& name,
                  const std::function<void(int index, const QString& name)>& onRow);
