// Time zones of both models: a time code for each day of the week and for holidays, in tb_timezone
// (classic: one holiday group) and tb_timezoneex (extended: two holiday groups, each with its own time
// code). Both registries hold the fixed entries 254 "항상 적용" and 253 "사용 안함".
#pragma once

#include "access/AccessList.h"
#include "core/AccessRecords.h"

// A reference to another rule below 0 or above 65534 is "none" (shown as 30015).
bool IsNoneReference(int id);
// The text of a time-code reference in a cell: "없음" for none, the name, or empty when unknown.
QString TimeCodeReferenceText(int id);

// The time code of a day of a classic time zone (0 Sunday .. 6 Saturday).
int& ClassicDayCode(CTimeZoneData& zone, int day);
int ClassicDayCode(const CTimeZoneData& zone, int day);
// The nine codes of an extended time zone (0..6 days, 7 holiday 1, 8 holiday 2).
int& ExtendedDayCode(CTimeZoneDataEx& zone, int day);
// Fills the period block of an extended time zone from g_TimeCodeMap.
void ComputePeriodBlock(CTimeZoneDataEx& zone);

class CTimeZoneRecord : public CAccessListRow {
  public:
    explicit CTimeZoneRecord(const CAccessListBase& list) : CAccessListRow(list, 10) {}
};

class CTimeZoneRecordEx : public CAccessListRow {
  public:
    explicit CTimeZoneRecordEx(const CAccessListBase& list) : CAccessListRow(list, 11) {}
};

class CTimeZoneListView : public CAccessList<CTimeZoneData> {
  public:
    static constexpr int kTableId = 14;
    static constexpr int kLimit = 64;

    CTimeZoneListView();
    int InsertRecord(CTimeZoneData& record) override;
    int UpdateRecord(CTimeZoneData& record) override;
    int DeleteRecord(CTimeZoneData& record) override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CTimeZoneData& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
};

class CTimeZoneListViewEx : public CAccessList<CTimeZoneDataEx> {
  public:
    static constexpr int kTableId = 36;
    static constexpr int kLimit = 64;

    CTimeZoneListViewEx();
    int InsertRecord(CTimeZoneDataEx& record) override;
    int UpdateRecord(CTimeZoneDataEx& record) override;
    int DeleteRecord(CTimeZoneDataEx& record) override;

  protected:
    int LoadRows() override;
    QString RecordCellText(const CTimeZoneDataEx& record, int column) const override;
    std::unique_ptr<CAccessListRow> MakeTemplateRow() const override;
};
