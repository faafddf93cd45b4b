// The door-zone tab of the classic access view.
#pragma once

#include "access/AccessList.h"
#include "core/AccessRecords.h"

// Template row: a number, two texts, a number.
class CDoorZoneRecord : public CAccessListRow {
  public:
    explicit CDoorZoneRecord(const CAccessListBase& list);
};

class CDoorZoneListView : public CAccessList<CDoorZoneData> {
  public:
    CDoorZoneListView();
    int InsertRecord(CDoorZoneData& record) override;
    int UpdateRecord(CDoorZoneData& record) override;
    int DeleteRecord(CDoorZoneData& record) override;
    // ShowMemberTip: the members of the clicked row's zone, from the member column.
    bool GetTip(int row, int column, QString& title, QString& text) const override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CDoorZoneData& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
    CDoorZoneData NewRecord() const override;
};
