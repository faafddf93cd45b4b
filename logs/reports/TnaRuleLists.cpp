/*
 * Keeps the lists of T&A rules, rule groups and monthly schedules in step with their tables and
 * global maps. The template holds the common course of adding, modifying and deleting, while the
 * derived classes supply the columns, cells and statements for their own table. A record goes
 * through runDialog, then to the database, and into the map only if the database took it. Refresh
 * then rebuilds the shown rows from the map and calls rowsChanged.
 */
#include "logs/reports/TnaRuleLists.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "core/db/DbSchema.h"
#include "core/db/DbTransaction.h"
#include "platform/Prompter.h"
#include "users/TnaTables.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <algorithm>
#include <string>

namespace {

constexpr int kStoreFailed = 2204;
constexpr int kDeleteQuestion = 9010;

bool RunStatement(int tableId, const std::string& sql, const DbParams& params) {
    return DbExecute(tableId, sql.data(), int(sql.size()), params) == kDbOk;
}

// 830 gives "08 : 30" and 0 gives "00 : 00".
QString HhMmText(int value) {
    return QString::asprintf("%02d : %02d", value / 100, value % 100);
}

} // namespace

QString GetMonthlyScheduleName(int index) {
    return g_MonthlyScheduleMap.LookupName(index);
}

bool CTnaRecordListBase::CanEdit() {
    return theApp.HasManageAuthority(kManageReportTasks) != 0;
}

// --- the discipline ---

template <class Record> void CTnaRecordList<Record>::Refresh() {
    // The rows are rebuilt from nothing, so a position in them must not be kept across a call.
    rows.clear();
    rows.reserve(size_t(m_map.GetCount()));
    m_map.ForEach([this](int, const Record& record) { rows.push_back({record.nIndex, Cells(record)}); });
    if (SortByNumberText()) {
        std::stable_sort(rows.begin(), rows.end(), [](const TnaListRow& a, const TnaListRow& b) {
            // Compares the numbers as text, so 10 comes before 2. value(0) gives an empty string
            // for a row without cells.
            return a.cells.value(0) < b.cells.value(0);
        });
    }
    if (rowsChanged) {
        rowsChanged();
    }
}

template <class Record> void CTnaRecordList<Record>::OnAdd() {
    if (m_map.GetCount() >= kTnaListLimit) {
        // The loaded string is itself the format, so its text has to take exactly one int.
        AfxMessageBox(QString::asprintf(LoadString(LimitMessageId()).toUtf8().constData(), kTnaListLimit),
                      MB_OK);
        return;
    }
    Record record;
    record.strName = LoadString(DefaultNameId());
    // Only a proposal: the table may give the record another index, which Reload brings in.
    const int proposed = SmallestFreeTnaIndex(m_map);
    record.nIndex = proposed;
    record.strName = MakeUniqueTnaName(m_map, record.strName);
    // Worked out before the record is added, while an empty map still means that this is the first
    // one.
    const bool first = HasFirstFlag() && m_map.GetCount() == 0;
    if (runDialog && runDialog(record, true, first)) {
        if (Insert(record) == 1) {
            record.nIndex = proposed;
            m_map.AddCopy(record);
        } else {
            // The record would otherwise go missing without a word.
            ShowStatusMessageById(kStoreFailed, 2000);
        }
    }
    // The map takes the indexes the table gave.
    Reload();
    // Has to follow Reload because it reads the map. Both run after a cancelled dialog or a failed
    // insert too.
    Refresh();
}

template <class Record> void CTnaRecordList<Record>::OnModify(const std::vector<int>& indexes) {
    if (!theApp.HasViewAuthority(kViewReportTasks)) {
        return;
    }
    for (int index : indexes) {
        const Record* stored = m_map.Lookup(index);
        if (stored == nullptr) {
            continue;
        }
        // The dialog edits a copy, so cancelling leaves the map's record untouched.
        Record record(*stored);
        if (!runDialog || !runDialog(record, false, false)) {
            continue;
        }
        // A record that was not stored stays as the table holds it.
        if (Update(record)) {
            m_map.AddCopy(record);
        }
        // Inside the loop, so the list is up to date before the dialog opens for the next record.
        Refresh();
    }
}

template <class Record> void CTnaRecordList<Record>::OnDelete(const std::vector<int>& indexes) {
    if (indexes.empty()) {
        return;
    }
    if (AfxMessageBox(kDeleteQuestion, MB_OKCANCEL) != IDOK) {
        return;
    }
    static const std::string kCondition = "nIndex=?";
    for (int index : indexes) {
        // The table row goes first. If that fails, the loop ends, and this record and those after
        // it stay in the map.
        if (DbDelete(m_tableId, kCondition.data(), int(kCondition.size()), {index}) != kDbOk) {
            ShowStatusMessageById(kStoreFailed, 2000);
            return;
        }
        m_map.Remove(index);
    }
    Refresh();
}

// The template's bodies are in this source file, so other sources can link only to the types
// instantiated here; a new record type needs its own line.
template class CTnaRecordList<CTnaRuleData>;
template class CTnaRecordList<CTnaRuleGroupData>;
template class CTnaRecordList<CMonthlyScheduleData>;

// --- rules ---

CTnaRuleList::CTnaRuleList() : CTnaRecordList(g_RuleCodeMap, TABLE_RULECODE) {}

// Six entries for the six strings of Cells, in the same order; a column added to one has to be
// added to the other.
std::vector<TnaListColumn> CTnaRuleList::Columns() const {
    return {{9002, 40}, {9003, 150}, {9004, 110}, {9005, 110}, {9006, 130}, {9007, 130}};
}

QStringList CTnaRuleList::Cells(const CTnaRuleData& rule) const {
    return {QString::number(rule.nIndex), rule.strName,       HhMmText(rule.nCheckIn[0]),
            HhMmText(rule.nCheckOut[0]),  rule.strReaderSet1, rule.strReaderSet2};
}

int CTnaRuleList::Insert(const CTnaRuleData& rule) {
    return g_UserListLogic.InsertTNARuleCode(&rule);
}

void CTnaRuleList::Reload() {
    g_UserListLogic.LoadTNARuleCodes(1);
}

bool CTnaRuleList::UpdateRule(const CTnaRuleData& rule) {
    // The columns count from 1 and the arrays from 0, so nCheckIn2 takes nCheckIn[1]. Parameters
    // are bound by position: a column added to the text needs its value at the same place in
    // params, with nIndex last.
    static const std::string kSql =
        "update tb_rulecode set strName=?, nDayStart=?, nMinWT=?, nReaderType=?, nCheckIn1=?, nCheckOut1=?, "
        "nCheckIn2=?, nCheckOut2=?, nCheckIn3=?, nCheckOut3=?, nCheckIn4=?, nCheckOut4=?, nOTStart=?, "
        "nOTEnd=?, nMinOT=?, bIsDefault=?, strReaderSet1=?, strReaderSet2=? where nIndex=?";
    const DbParams params{rule.strName,       rule.nDayStart,     rule.nMinWT,      rule.nReaderType,
                          rule.nCheckIn[0],   rule.nCheckOut[0],  rule.nCheckIn[1], rule.nCheckOut[1],
                          rule.nCheckIn[2],   rule.nCheckOut[2],  rule.nCheckIn[3], rule.nCheckOut[3],
                          rule.nOTStart,      rule.nOTEnd,        rule.nMinOT,      rule.bIsDefault,
                          rule.strReaderSet1, rule.strReaderSet2, rule.nIndex};
    if (!RunStatement(TABLE_RULECODE, kSql, params)) {
        ShowStatusMessageById(kStoreFailed, 2000);
        return false;
    }
    return true;
}

// --- rule groups ---

CTnaRuleGroupList::CTnaRuleGroupList() : CTnaRecordList(g_RuleGroupMap, TABLE_RULEGROUP) {}

std::vector<TnaListColumn> CTnaRuleGroupList::Columns() const {
    return {{9017, 40}, {9003, 150}, {950, 80}, {951, 80}, {952, 80}, {953, 80},
            {954, 80},  {955, 80},   {956, 80}, {957, 80}, {958, 80}, {959, 50}};
}

// Codes are turned into names as the row is built, so a renamed rule or schedule appears here only
// after the next Refresh.
QStringList CTnaRuleGroupList::Cells(const CTnaRuleGroupData& g) const {
    return {QString::number(g.nIndex),
            g.strName,
            GetRuleCodeName(g.nSunRuleCode),
            GetRuleCodeName(g.nMonRuleCode),
            GetRuleCodeName(g.nTueRuleCode),
            GetRuleCodeName(g.nWedRuleCode),
            GetRuleCodeName(g.nThuRuleCode),
            GetRuleCodeName(g.nFriRuleCode),
            GetRuleCodeName(g.nSatRuleCode),
            GetRuleCodeName(g.nHolRuleCode),
            GetMonthlyScheduleName(g.nMonthlyScheduleCode),
            LoadString(g.bIsDefault ? 30000 : 30001)};
}

int CTnaRuleGroupList::Insert(const CTnaRuleGroupData& group) {
    return g_UserListLogic.InsertTNARuleGroup(&group);
}

void CTnaRuleGroupList::Reload() {
    g_UserListLogic.LoadTNARuleGroups(1);
}

bool CTnaRuleGroupList::UpdateGroup(const CTnaRuleGroupData& group) {
    // True when this group takes over the default mark. If g_DefaultRuleGroup is 3 and group 5 is
    // saved with the mark, the marks of the whole table are cleared before 5 is written.
    const bool newDefault = group.bIsDefault != 0 && group.nIndex != g_DefaultRuleGroup;
    static const std::string kClearMarks = "update tb_rulegroup set bIsDefault=0";
    static const std::string kSql =
        "update tb_rulegroup set strName=?, nSunRuleCode=?, nMonRuleCode=?, nTueRuleCode=?, nWedRuleCode=?, "
        "nThuRuleCode=?, nFriRuleCode=?, nSatRuleCode=?, nHolRuleCode=?, nMonthlyScheduleCode=?, "
        "bIsDefault=?, nHolGroup1=?, nHolGroup2=? where nIndex=?";
    const DbParams params{group.strName,      group.nSunRuleCode,
                          group.nMonRuleCode, group.nTueRuleCode,
                          group.nWedRuleCode, group.nThuRuleCode,
                          group.nFriRuleCode, group.nSatRuleCode,
                          group.nHolRuleCode, group.nMonthlyScheduleCode,
                          group.bIsDefault,   group.nHolGroup1,
                          group.nHolGroup2,   group.nIndex};
    // Declared outside the block so that the transaction object is gone before the message is
    // shown.
    bool stored = false;
    {
        CDbTransaction transaction;
        // Clearing has to come before kSql, or it would wipe the mark just written. Both share one
        // transaction, since a failure between them would otherwise leave the table without a
        // default group.
        stored = transaction.IsOpen() && (!newDefault || RunStatement(TABLE_RULEGROUP, kClearMarks, {})) &&
                 RunStatement(TABLE_RULEGROUP, kSql, params) && transaction.Commit();
    }
    if (!stored) {
        ShowStatusMessageById(kStoreFailed, 2000);
        return false;
    }
    if (newDefault) {
        // The other groups in the map lose their mark only after the commit. This group's own
        // entry is not touched here, so the caller has to store it.
        g_RuleGroupMap.ForEach([&group](int, CTnaRuleGroupData& other) {
            if (other.nIndex != group.nIndex) {
                other.bIsDefault = 0;
            }
        });
    }
    if (group.bIsDefault != 0) {
        g_DefaultRuleGroup = group.nIndex;
    }
    return true;
}

// --- monthly schedules ---

CMonthlyScheduleList::CMonthlyScheduleList() : CTnaRecordList(g_MonthlyScheduleMap, TABLE_MONTHLYSCHEDULE) {}

std::vector<TnaListColumn> CMonthlyScheduleList::Columns() const {
    return {{960, 200}, {961, -225}};
}

QStringList CMonthlyScheduleList::Cells(const CMonthlyScheduleData& schedule) const {
    return {QString::number(schedule.nIndex), schedule.strName};
}

int CMonthlyScheduleList::Insert(const CMonthlyScheduleData& schedule) {
    return g_UserListLogic.InsertMonthlySchedule(&schedule);
}

void CMonthlyScheduleList::Reload() {
    g_UserListLogic.LoadMonthlySchedules(1);
}

bool CMonthlyScheduleList::UpdateSchedule(const CMonthlyScheduleData& schedule) {
    // Text and parameters grow in the same loop, so they stay in step whatever the size of field.
    // The column number is padded to two digits: day 0 gives field00 and day 10 gives field10.
    // nIndex is added last, for the where clause.
    std::string sql = "update tb_monthlyschedule set strName=?";
    DbParams params{schedule.strName};
    for (size_t day = 0; day < schedule.field.size(); ++day) {
        sql += QStringLiteral(", field%1=?").arg(int(day), 2, 10, QLatin1Char('0')).toStdString();
        params.emplace_back(schedule.field[day]);
    }
    sql += " where nIndex=?";
    params.emplace_back(schedule.nIndex);
    if (!RunStatement(TABLE_MONTHLYSCHEDULE, sql, params)) {
        ShowStatusMessageById(kStoreFailed, 2000);
        return false;
    }
    return true;
}
