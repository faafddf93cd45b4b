// The access-group tabs: classic (view 4) and extended (view 12). Their m_RowIds (every index, the
// fixed groups included, highest first) are what other parts read for the groups' order.
#pragma once

#include "access/AccessList.h"
#include "core/AccessRecords.h"

class CAccessGroupRecord : public CAccessListRow {
  public:
    explicit CAccessGroupRecord(const CAccessListBase& list) : CAccessListRow(list, 4) {}
};

class CAccessGroupRecordEx : public CAccessListRow {
  public:
    explicit CAccessGroupRecordEx(const CAccessListBase& list) : CAccessListRow(list, 3) {}
};

class CAccessGroupListView : public CAccessList<CAccessGroupData> {
  public:
    CAccessGroupListView();
    int InsertRecord(CAccessGroupData& record) override;
    int UpdateRecord(CAccessGroupData& record) override;
    int DeleteRecord(CAccessGroupData& record) override;
    // Runs one batch of the delete walk.
    virtual int DeleteGroups(const QString& statement, const DbParams& params);
    // ShowGroupTip: the time zones (column 2) or door zones (column 3) of the clicked row's group.
    bool GetTip(int row, int column, QString& title, QString& text) const override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CAccessGroupData& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
    // The selected groups go in batches; a fixed row (2243) drops what is pending and ends the walk.
    void DeleteRows(const std::vector<int>& rows) override;
};

class CAccessGroupListViewEx : public CAccessList<CAccessGroupDataEx> {
  public:
    CAccessGroupListViewEx();
    // Both replace the group's rows through SaveGroup.
    int InsertRecord(CAccessGroupDataEx& record) override;
    int UpdateRecord(CAccessGroupDataEx& record) override;
    int DeleteRecord(CAccessGroupDataEx& record) override;
    virtual int DeleteGroups(const QString& statement, const DbParams& params);
    bool GetTip(int row, int column, QString& title, QString& text) const override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CAccessGroupDataEx& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
    void DeleteRows(const std::vector<int>& rows) override;
};
