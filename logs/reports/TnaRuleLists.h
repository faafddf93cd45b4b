// The three lists of the time-and-attendance tables (rules, rule groups, monthly schedules): one
// list discipline (fill, add, modify, delete) over a kind's map, table and dialog.
#pragma once

#include "core/IdMap.h"
#include "core/TnaRecords.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// Most records each of the three tables holds.
constexpr int kTnaListLimit = 1024;

struct TnaListColumn {
    int captionId; // header text
    int width;     // pixels; a negative width is the list's width plus that (the last column's rest)
};

// One list row: the record's index and its cell texts.
struct TnaListRow {
    int index = 0;
    QStringList cells;
};

// The name of the monthly schedule of that index in g_MonthlyScheduleMap; empty when there is none.
QString GetMonthlyScheduleName(int index);

// A name that no record of the map bears: the name, else "%s(%d)" from 2 up (letter case ignored).
template <class Record> QString MakeUniqueTnaName(const CIdMap<Record>& map, const QString& name) {
    auto taken = [&map](const QString& candidate) { return map.FindIdByName(candidate) >= 0; };
    QString candidate = name;
    for (int n = 2; taken(candidate); ++n) {
        candidate = QStringLiteral("%1(%2)").arg(name).arg(n);
    }
    return candidate;
}

// The smallest index from 1 up that the map does not hold.
template <class Record> int SmallestFreeTnaIndex(const CIdMap<Record>& map) {
    int candidate = 1;
    while (map.Lookup(candidate) != nullptr) {
        ++candidate;
    }
    return candidate;
}

class CTnaRecordListBase {
  public:
    virtual ~CTnaRecordListBase() = default;

    virtual std::vector<TnaListColumn> Columns() const = 0;
    // The buttons add, modify and delete need manage right 2048.
    static bool CanEdit();

    // Rebuilds the rows from the map (the rule list orders them by the number text).
    virtual void Refresh() = 0;
    // Adds a record through the dialog; the map is reloaded from the table afterwards in every case.
    virtual void OnAdd() = 0;
    // Edits the records of the given indexes (needs view right 16384).
    virtual void OnModify(const std::vector<int>& indexes) = 0;
    // Deletes the records of the given indexes after the question 9010.
    virtual void OnDelete(const std::vector<int>& indexes) = 0;

    std::vector<TnaListRow> rows;
    // Told after every refill.
    std::function<void()> rowsChanged;
};

template <class Record> class CTnaRecordList : public CTnaRecordListBase {
  public:
    // Runs the kind's dialog on a copy: (record, new record, first record) → true on OK.
    using DialogRunner = std::function<bool(Record&, bool isNew, bool isFirst)>;

    CTnaRecordList(CIdMap<Record>& map, int tableId) : m_map(map), m_tableId(tableId) {}

    DialogRunner runDialog;

    void Refresh() override;
    void OnAdd() override;
    void OnModify(const std::vector<int>& indexes) override;
    void OnDelete(const std::vector<int>& indexes) override;

    CIdMap<Record>& Map() const { return m_map; }

  protected:
    // What each kind supplies.
    virtual QStringList Cells(const Record& record) const = 0;
    virtual bool SortByNumberText() const { return false; }
    virtual int LimitMessageId() const = 0;
    virtual int DefaultNameId() const = 0;
    virtual bool HasFirstFlag() const { return true; }
    // 1 when stored.
    virtual int Insert(const Record& record) = 0;
    // True when stored (2204 shown otherwise); the kind changes the map only once stored.
    virtual bool Update(const Record& record) = 0;
    virtual void Reload() = 0;

    CIdMap<Record>& m_map;
    int m_tableId;
};

// Dialog 298: the rules (g_RuleCodeMap, tb_rulecode).
class CTnaRuleList : public CTnaRecordList<CTnaRuleData> {
  public:
    CTnaRuleList();
    std::vector<TnaListColumn> Columns() const override;
    // Stores the rule's columns; 2204 on failure.
    static bool UpdateRule(const CTnaRuleData& rule);

  protected:
    QStringList Cells(const CTnaRuleData& rule) const override;
    bool SortByNumberText() const override { return true; }
    int LimitMessageId() const override { return 9009; }
    int DefaultNameId() const override { return 9011; }
    int Insert(const CTnaRuleData& rule) override;
    bool Update(const CTnaRuleData& rule) override { return UpdateRule(rule); }
    void Reload() override;
};

// Dialog 365: the rule groups (g_RuleGroupMap, tb_rulegroup).
class CTnaRuleGroupList : public CTnaRecordList<CTnaRuleGroupData> {
  public:
    CTnaRuleGroupList();
    std::vector<TnaListColumn> Columns() const override;
    // Stores the group; a new default group clears the other marks in the same transaction, and the
    // map's marks and g_DefaultRuleGroup follow once both are stored. 2204 on failure.
    static bool UpdateGroup(const CTnaRuleGroupData& group);

  protected:
    QStringList Cells(const CTnaRuleGroupData& group) const override;
    int LimitMessageId() const override { return 9019; }
    int DefaultNameId() const override { return 9015; }
    int Insert(const CTnaRuleGroupData& group) override;
    bool Update(const CTnaRuleGroupData& group) override { return UpdateGroup(group); }
    void Reload() override;
};

// Dialog 368: the monthly schedules (g_MonthlyScheduleMap, tb_monthlyschedule).
class CMonthlyScheduleList : public CTnaRecordList<CMonthlyScheduleData> {
  public:
    CMonthlyScheduleList();
    std::vector<TnaListColumn> Columns() const override;
    static bool UpdateSchedule(const CMonthlyScheduleData& schedule);

  protected:
    QStringList Cells(const CMonthlyScheduleData& schedule) const override;
    int LimitMessageId() const override { return 9020; }
    int DefaultNameId() const override { return 9016; }
    bool HasFirstFlag() const override { return false; }
    int Insert(const CMonthlyScheduleData& schedule) override;
    bool Update(const CMonthlyScheduleData& schedule) override { return UpdateSchedule(schedule); }
    void Reload() override;
};
