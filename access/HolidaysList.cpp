/*
 * Connects the classic and the extended holiday groups to the shared list class. Each view hands
 * its traits and its global registry to CAccessList and overrides the steps that differ. The
 * overrides for storing, loading and texts forward to the holiday functions, so column numbers and
 * index ranges here must agree with those functions. Classic groups refer to holidays kept
 * separately, which are reloaded along with them; extended groups carry their own entries.
 */
#include "access/HolidaysList.h"

#include "access/DialogLines.h"
#include "access/Holidays.h"
#include "access/HolidaysEx.h"
#include "core/GlobalMaps.h"
#include "core/db/DbSchema.h"

namespace {

AccessListTraits ClassicTraits() {
    AccessListTraits t;
    t.profileKey = QStringLiteral("Holiday");
    t.tableId = TABLE_HOLIDAY_CODELIST;
    t.columns = {{411, 100}, {412, 100}, {413, 100}, {414, 120}, {415, 120}};
    t.defaultNameId = holidays::kIdsNewGroup;
    t.deleteQuestionId = holidays::kIdsDeleteQuestion;
    t.countLimit = holidays::kMaxGroups;
    t.limitMessageId = holidays::kIdsGroupLimit;
    // Index 0 is a real classic group, which is why PackMQTimeSchedule writes -1 and not 0 for a
    // missing one.
    t.firstIndex = 0;
    t.highestIndex = holidays::kHighestGroupIndex;
    t.containerView = 4;
    t.keepTopRow = true;
    return t;
}

AccessListTraits ExtendedTraits() {
    AccessListTraits t;
    t.profileKey = QStringLiteral("HolidayEx");
    t.tableId = TABLE_HOLIDAYEX;
    // Four columns, numbered 0 to 3 in the cases of HolidayGroupExCellText.
    t.columns = {{411, 100}, {412, 100}, {414, 120}, {415, 120}};
    t.defaultNameId = holidays::kIdsNewGroup;
    t.deleteQuestionId = holidays::kIdsDeleteQuestion;
    t.countLimit = holidaysex::kMaxGroups;
    t.limitMessageId = holidays::kIdsGroupLimit;
    // Together with highestIndex this is the same 1..32 range that NewHolidayGroupExIndex
    // searches.
    t.firstIndex = 1;
    t.highestIndex = holidaysex::kMaxGroups;
    t.containerView = 4;
    t.keepTopRow = true;
    return t;
}

} // namespace

// The base class supplies the leading number and three texts; the number added here is the fifth
// item, matching the five columns of ClassicTraits. The two must change together.
CHolidayGroupRecord::CHolidayGroupRecord(const CAccessListBase& list) : CAccessListRow(list, 4) {
    AddItem(CReportItem(CReportItemNumber{}));
}

CHolidayGroupRecordEx::CHolidayGroupRecordEx(const CAccessListBase& list) : CAccessListRow(list, 3) {
    AddItem(CReportItem(CReportItemNumber{}));
}

CHolidayListView::CHolidayListView() : CAccessList(ClassicTraits(), g_HolidayGroupMap) {
    // Called here and not in the base constructor, where a virtual call would not reach this
    // class's MakeTemplateRow.
    m_templateRow = MakeTemplateRow();
}

int CHolidayListView::InsertRecord(CHolidayGroupData& record) {
    return InsertHolidayGroup(record);
}

int CHolidayListView::UpdateRecord(CHolidayGroupData& record) {
    return UpdateHolidayGroup(record);
}

int CHolidayListView::DeleteRecord(CHolidayGroupData& record) {
    return DeleteHolidayGroup(record);
}

int CHolidayListView::ReloadForContainer(int clearFirst) {
    ReloadHolidays(clearFirst != 0);
    return Reload(clearFirst);
}

bool CHolidayListView::GetTip(int row, int column, QString& title, QString& text) const {
    // Other columns skip the lookup and end in the null test below.
    const CHolidayGroupData* group = column == 3 ? Registry().Lookup(RowId(row)) : nullptr;
    if (group == nullptr) {
        return false;
    }
    text = HolidayGroupTip(*group);
    // The title is set even when the text is empty, so a caller has to go by the result.
    title = group->strName;
    return !text.isEmpty();
}

int CHolidayListView::LoadRows() {
    return LoadHolidayGroups(false, m_RowIds) ? 1 : 0;
}

QString CHolidayListView::RecordCellText(const CHolidayGroupData& record, int column) const {
    return HolidayGroupCellText(record, column);
}

std::unique_ptr<CAccessListRow> CHolidayListView::MakeTemplateRow() const {
    return std::make_unique<CHolidayGroupRecord>(*this);
}

void CHolidayListView::ReloadAfterChange(bool afterDelete) {
    if (afterDelete) {
        Reload(1);
        return;
    }
    // The top row is read before the reload can change it; -1 means there is no grid, and nothing
    // is restored afterwards.
    const int top = m_host ? m_host->TopRow() : -1;
    ReloadHolidays(true);
    Reload(1);
    if (top >= 0 && m_host) {
        m_host->SetTopRow(top);
    }
}

CHolidayListViewEx::CHolidayListViewEx() : CAccessList(ExtendedTraits(), g_HolidayGroupMapEx) {
    m_templateRow = MakeTemplateRow();
}

int CHolidayListViewEx::InsertRecord(CHolidayGroupDataEx& record) {
    // SaveGroupEx deletes the group's rows before inserting, so it serves new and changed groups
    // alike; a new index has nothing to delete.
    return SaveGroupEx(record);
}

int CHolidayListViewEx::UpdateRecord(CHolidayGroupDataEx& record) {
    return SaveGroupEx(record);
}

int CHolidayListViewEx::DeleteRecord(CHolidayGroupDataEx& record) {
    return DeleteHolidayGroupEx(record);
}

bool CHolidayListViewEx::GetTip(int row, int column, QString& title, QString& text) const {
    const CHolidayGroupDataEx* group = column == 2 ? Registry().Lookup(RowId(row)) : nullptr;
    if (group == nullptr) {
        return false;
    }
    text = HolidayGroupExTip(*group);
    title = group->strName;
    return !text.isEmpty();
}

int CHolidayListViewEx::LoadRows() {
    // With false the load does not clear the registry, but m_RowIds is still emptied before it is
    // filled again.
    return LoadHolidayGroupsEx(false, m_RowIds) ? 1 : 0;
}

QString CHolidayListViewEx::RecordCellText(const CHolidayGroupDataEx& record, int column) const {
    return HolidayGroupExCellText(record, column);
}

std::unique_ptr<CAccessListRow> CHolidayListViewEx::MakeTemplateRow() const {
    return std::make_unique<CHolidayGroupRecordEx>(*this);
}

void CHolidayListViewEx::OnNoFreeIndex() {
    AfxMessageBox(FormatNumber(holidays::kIdsGroupLimit, holidaysex::kMaxGroups), MB_OK);
}
