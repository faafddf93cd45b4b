// The holiday-group tabs: classic (view 4) and extended (view 12).
#pragma once

#include "access/AccessList.h"
#include "core/AccessRecords.h"

// Template row of the classic group list: a number, three texts, a number.
class CHolidayGroupRecord : public CAccessListRow {
  public:
    explicit CHolidayGroupRecord(const CAccessListBase& list);
};

// Template row of the extended group list: a number, two texts, a number.
class CHolidayGroupRecordEx : public CAccessListRow {
  public:
    explicit CHolidayGroupRecordEx(const CAccessListBase& list);
};

class CHolidayListView : public CAccessList<CHolidayGroupData> {
  public:
    CHolidayListView();
    int InsertRecord(CHolidayGroupData& record) override;
    int UpdateRecord(CHolidayGroupData& record) override;
    int DeleteRecord(CHolidayGroupData& record) override;
    // The access view's load: the holidays, then the groups.
    int ReloadForContainer(int clearFirst) override;
    bool GetTip(int row, int column, QString& title, QString& text) const override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CHolidayGroupData& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
    // A delete reloads the groups only; an edit or a new group reloads the holidays too and keeps
    // the grid's top row.
    void ReloadAfterChange(bool afterDelete) override;
};

class CHolidayListViewEx : public CAccessList<CHolidayGroupDataEx> {
  public:
    CHolidayListViewEx();
    // Both store the group's rows through SaveGroupEx.
    int InsertRecord(CHolidayGroupDataEx& record) override;
    int UpdateRecord(CHolidayGroupDataEx& record) override;
    int DeleteRecord(CHolidayGroupDataEx& record) override;
    bool GetTip(int row, int column, QString& title, QString& text) const override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CHolidayGroupDataEx& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
    // Fewer than 32 groups but none of 1..32 free: the limit message all the same.
    void OnNoFreeIndex() override;
};
