// Time codes: up to five periods of a day, in tb_timecode (times as hour * 100 + minute) and
// g_TimeCodeMap. One list serves both access views.
#pragma once

#include "access/AccessList.h"
#include "core/AccessRecords.h"

// "%02u:%02u ~ %02u:%02u" of period p (0 to 4).
QString TimeCodePeriodText(const CTimeCodeData& code, int period);

class CTimeCodeRecord : public CAccessListRow {
  public:
    explicit CTimeCodeRecord(const CAccessListBase& list) : CAccessListRow(list, 7) {}
};

class CTimeCodeListView : public CAccessList<CTimeCodeData> {
  public:
    static constexpr int kTableId = 11;
    static constexpr int kHighestIndex = 4096;

    CTimeCodeListView();

    int InsertRecord(CTimeCodeData& record) override;
    int UpdateRecord(CTimeCodeData& record) override;
    int DeleteRecord(CTimeCodeData& record) override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CTimeCodeData& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
};
