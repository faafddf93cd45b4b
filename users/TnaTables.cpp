/*
 * Loads the rule codes, monthly schedules and rule groups from their tables into the global maps
 * and inserts single new records into the same tables. The loaders build their SQL and let
 * ForEachRow run it and hand over the rows one at a time, while the inserts bind their values as
 * parameters and go through Execute. Rows are read by position, so each column list and the reads
 * that follow it must keep the same order. The loaders and inserts return 1 on success and 0 on
 * failure. Loading or inserting rule groups also maintains g_DefaultRuleGroup, the one state
 * shared beyond the maps.
 */
#include "users/TnaTables.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbTransaction.h"
#include "users/UserCodesAndPhotos.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

constexpr int kIdsNewMonthlySchedule = 9016;

// Runs a query and hands each row's reader to readRow; false when the query failed.
template <typename F> bool ForEachRow(int tableId, const std::string& sql, F&& readRow) {
    // DbQuery hands back one block that this function must release with free on both paths. It
    // starts as null, so freeing it after a failed query is harmless even if nothing was
    // allocated.
    RowBuffer* buffer = nullptr;
    int rows = 0;
    int bytes = 0;
    if (DbQuery(tableId, sql.data(), int(sql.size()), &buffer, &rows, &bytes) != kDbOk) {
        std::free(buffer);
        return false;
    }
    for (int i = 0; i < rows; ++i) {
        // Rows have equal size, so the row length is the total divided by the row count: 3 rows in
        // 600 bytes give 200 each, at offsets 0, 200 and 400. With no rows the loop body never
        // runs, so there is no division by zero, and an empty table counts as success.
        CRowReader reader(buffer + size_t(i) * size_t(bytes / rows), bytes / rows);
        readRow(reader);
    }
    std::free(buffer);
    return true;
}

// Reduces the result to success or failure. The default empty params serve statements without
// placeholders.
bool Execute(int tableId, const std::string& sql, const DbParams& params = {}) {
    return DbExecute(tableId, sql.data(), int(sql.size()), params) == kDbOk;
}

} // namespace

QString GetRuleGroupName(int index) {
    return g_RuleGroupMap.LookupName(index);
}

QString GetRuleCodeName(int index) {
    return g_RuleCodeMap.LookupName(index);
}

// A nonzero clear empties the map before the query runs, so a query that then fails leaves it
// empty. With 0, the rows are added to what is already there.
int CUserCodesAndPhotos::LoadTNARuleCodes(int clear) {
    if (clear != 0) {
        g_RuleCodeMap.RemoveAll();
    }
    static const std::string kSql =
        "SELECT nIndex, strName, nDayStart, nMinWT, nAbsentEvent, nReaderType, nCheckIn1, nCheckOut1, "
        "nLateInEvent1, nEarlyOutEvent1, nCheckIn2, nCheckOut2, nLateInEvent2, nEarlyOutEvent2, nCheckIn3, "
        "nCheckOut3, nLateInEvent3, nEarlyOutEvent3, nCheckIn4, nCheckOut4, nLateInEvent4, nEarlyOutEvent4, "
        "nCheckIn5, nCheckOut5, nLateInEvent5, nEarlyOutEvent5, nTermDays, nOTStart, nOTEnd, nMinOT, "
        "bIsDefault, strReaderSet1, strReaderSet2 FROM tb_rulecode ORDER BY nIndex DESC";
    return ForEachRow(TABLE_RULECODE, kSql,
                      [](CRowReader& reader) {
                          CTnaRuleData rule;
                          reader.ReadInt(rule.nIndex);
                          reader.ReadString(rule.strName);
                          reader.ReadInt(rule.nDayStart);
                          reader.ReadInt(rule.nMinWT);
                          reader.ReadInt(rule.nAbsentEvent);
                          reader.ReadInt(rule.nReaderType);
                          // The columns of one check-in pair lie together in the SELECT, numbered
                          // from 1, while the arrays count from 0: k = 0 takes nCheckIn1,
                          // nCheckOut1, nLateInEvent1 and nEarlyOutEvent1 before k = 1 goes on to
                          // the second set. Splitting this into one loop per array would read the
                          // wrong columns.
                          for (size_t k = 0; k < 5; ++k) {
                              reader.ReadInt(rule.nCheckIn[k]);
                              reader.ReadInt(rule.nCheckOut[k]);
                              reader.ReadInt(rule.nLateInEvent[k]);
                              reader.ReadInt(rule.nEarlyOutEvent[k]);
                          }
                          reader.ReadInt(rule.nTermDays);
                          reader.ReadInt(rule.nOTStart);
                          reader.ReadInt(rule.nOTEnd);
                          reader.ReadInt(rule.nMinOT);
                          reader.ReadInt(rule.bIsDefault);
                          reader.ReadString(rule.strReaderSet1);
                          reader.ReadString(rule.strReaderSet2);
                          g_RuleCodeMap.AddCopy(rule);
                      })
               ? 1
               : 0;
}

int CUserCodesAndPhotos::LoadMonthlySchedules(int clear) {
    if (clear != 0) {
        g_MonthlyScheduleMap.RemoveAll();
    }
    std::string sql = "SELECT nIndex";
    for (int day = 0; day < 42; ++day) {
        // The number is padded to two digits, so day 7 gives field07 and the last one is field41.
        // InsertMonthlySchedule forms the names the same way, and both must match the table.
        sql += QStringLiteral(", field%1").arg(day, 2, 10, QLatin1Char('0')).toStdString();
    }
    sql += ", strName FROM tb_monthlyschedule ORDER BY nIndex DESC";
    return ForEachRow(TABLE_MONTHLYSCHEDULE, sql,
                      [](CRowReader& reader) {
                          CMonthlyScheduleData schedule;
                          reader.ReadInt(schedule.nIndex);
                          for (int& day : schedule.field) {
                              reader.ReadInt(day);
                          }
                          reader.ReadString(schedule.strName);
                          // A schedule stored without a name gets a text from the string table, in
                          // memory only; the row keeps its empty name.
                          if (schedule.strName.isEmpty()) {
                              schedule.strName = LoadString(kIdsNewMonthlySchedule);
                          }
                          g_MonthlyScheduleMap.AddCopy(schedule);
                      })
               ? 1
               : 0;
}

// Besides filling the map, this sets g_DefaultRuleGroup from the marked rows. When no row is
// marked, the global keeps its earlier value.
int CUserCodesAndPhotos::LoadTNARuleGroups(int clear) {
    if (clear != 0) {
        g_RuleGroupMap.RemoveAll();
    }
    static const std::string kSql =
        "SELECT nIndex, strName, nSunRuleCode, nMonRuleCode, nTueRuleCode, nWedRuleCode, nThuRuleCode, "
        "nFriRuleCode, nSatRuleCode, nHolRuleCode, nMonthlyScheduleCode, bIsDefault, nHolGroup1, nHolGroup2 "
        "FROM tb_rulegroup ORDER BY nIndex DESC";
    return ForEachRow(TABLE_RULEGROUP, kSql,
                      [](CRowReader& reader) {
                          CTnaRuleGroupData group;
                          reader.ReadInt(group.nIndex);
                          reader.ReadString(group.strName);
                          reader.ReadInt(group.nSunRuleCode);
                          reader.ReadInt(group.nMonRuleCode);
                          reader.ReadInt(group.nTueRuleCode);
                          reader.ReadInt(group.nWedRuleCode);
                          reader.ReadInt(group.nThuRuleCode);
                          reader.ReadInt(group.nFriRuleCode);
                          reader.ReadInt(group.nSatRuleCode);
                          reader.ReadInt(group.nHolRuleCode);
                          reader.ReadInt(group.nMonthlyScheduleCode);
                          reader.ReadInt(group.bIsDefault);
                          reader.ReadInt(group.nHolGroup1);
                          reader.ReadInt(group.nHolGroup2);
                          // Rows come by descending nIndex: the lowest marked one is set last.
                          if (group.bIsDefault != 0) {
                              g_DefaultRuleGroup = group.nIndex;
                          }
                          g_RuleGroupMap.AddCopy(group);
                      })
               ? 1
               : 0;
}

int CUserCodesAndPhotos::InsertTNARuleCode(const CTnaRuleData* rule) {
    if (rule == nullptr) {
        return 0;
    }
    static const std::string kSql =
        "INSERT INTO tb_rulecode (strName, nDayStart, nMinWT, nReaderType, nCheckIn1, nCheckOut1, nCheckIn2, "
        "nCheckOut2, nCheckIn3, nCheckOut3, nCheckIn4, nCheckOut4, nOTStart, nOTEnd, nMinOT, bIsDefault, "
        "strReaderSet1, strReaderSet2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    // The values are bound by position and must follow the column list above, with the check-in
    // and check-out times of the first four pairs interleaved.
    const DbParams params{rule->strName,       rule->nDayStart,    rule->nMinWT,      rule->nReaderType,
                          rule->nCheckIn[0],   rule->nCheckOut[0], rule->nCheckIn[1], rule->nCheckOut[1],
                          rule->nCheckIn[2],   rule->nCheckOut[2], rule->nCheckIn[3], rule->nCheckOut[3],
                          rule->nOTStart,      rule->nOTEnd,       rule->nMinOT,      rule->bIsDefault,
                          rule->strReaderSet1, rule->strReaderSet2};
    return Execute(TABLE_RULECODE, kSql, params) ? 1 : 0;
}

int CUserCodesAndPhotos::InsertMonthlySchedule(const CMonthlyScheduleData* schedule) {
    if (schedule == nullptr) {
        return 0;
    }
    // Column names, placeholders and values grow in the same pass, so they cannot get out of step:
    // 42 fields and the name make 43 of each. The SQL text is built from the loop counter alone,
    // and the schedule's own data travels only as parameters.
    std::string columns;
    std::string values;
    DbParams params;
    for (size_t day = 0; day < schedule->field.size(); ++day) {
        if (day > 0) {
            columns += ", ";
            values += ", ";
        }
        columns += QStringLiteral("field%1").arg(int(day), 2, 10, QLatin1Char('0')).toStdString();
        values += "?";
        params.emplace_back(schedule->field[day]);
    }
    params.emplace_back(schedule->strName);
    const std::string sql =
        "INSERT INTO tb_monthlyschedule (" + columns + ", strName) VALUES (" + values + ", ?)";
    return Execute(TABLE_MONTHLYSCHEDULE, sql, params) ? 1 : 0;
}

int CUserCodesAndPhotos::InsertTNARuleGroup(const CTnaRuleGroupData* group) {
    if (group == nullptr) {
        return 0;
    }
    // True only when the group is marked and is not already the known default. With default 3, a
    // marked group 5 gives true, while a marked group 3 or an unmarked one leaves the other marks
    // alone.
    const bool newDefault = group->bIsDefault != 0 && group->nIndex != g_DefaultRuleGroup;
    // The reset of the other marks and the insert are stored together or not at all.
    CDbTransaction transaction;
    if (!transaction.IsOpen()) {
        return 0;
    }
    static const std::string kInsert =
        "INSERT INTO tb_rulegroup (strName, nSunRuleCode, nMonRuleCode, nTueRuleCode, nWedRuleCode, "
        "nThuRuleCode, nFriRuleCode, nSatRuleCode, nHolRuleCode, nMonthlyScheduleCode, bIsDefault, "
        "nHolGroup1, "
        "nHolGroup2) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
    const DbParams params{
        group->strName,      group->nSunRuleCode,         group->nMonRuleCode, group->nTueRuleCode,
        group->nWedRuleCode, group->nThuRuleCode,         group->nFriRuleCode, group->nSatRuleCode,
        group->nHolRuleCode, group->nMonthlyScheduleCode, group->bIsDefault,   group->nHolGroup1,
        group->nHolGroup2};
    // The order matters: the UPDATE has no WHERE clause, so run after the insert it would also
    // clear the new row's mark. A failing step stops the chain, so nothing is committed after an
    // error.
    const bool stored = (!newDefault || Execute(TABLE_RULEGROUP, "UPDATE tb_rulegroup SET bIsDefault = 0")) &&
                        Execute(TABLE_RULEGROUP, kInsert, params) && transaction.Commit();
    if (!stored) {
        return 0;
    }
    // The globals change only after the commit has succeeded, so a failed store leaves the default
    // and the marks in memory as they were. The loop only clears marks; the inserted group is not
    // added to g_RuleGroupMap here.
    if (newDefault) {
        g_DefaultRuleGroup = group->nIndex;
        g_RuleGroupMap.ForEach([group](int, CTnaRuleGroupData& other) {
            if (other.nIndex != group->nIndex) {
                other.bIsDefault = 0;
            }
        });
    }
    return 1;
}
