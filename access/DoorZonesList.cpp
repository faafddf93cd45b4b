/*
 * Connects door zones to the shared access list: the traits describe the table, columns and index
 * range, and the overrides pass storing, loading and cell texts on to the door-zone functions. The
 * constructor hands the base g_DoorZoneMap, the registry in which GetTip later finds a row's zone.
 */
#include "access/DoorZonesList.h"

#include "access/DoorZones.h"
#include "core/GlobalMaps.h"
#include "core/db/DbSchema.h"

namespace {

AccessListTraits DoorZoneTraits() {
    AccessListTraits t;
    t.profileKey = QStringLiteral("DoorZone");
    t.tableId = TABLE_DOORZONE;
    t.columns = {{401, 100}, {402, 100}, {403, 120}, {404, 120}};
    t.defaultNameId = 231;
    t.deleteQuestionId = doorzones::kIdsDeleteQuestion;
    t.firstIndex = 0;
    t.highestIndex = doorzones::kHighestIndex;
    t.containerView = 4;
    return t;
}

} // namespace

CDoorZoneRecord::CDoorZoneRecord(const CAccessListBase& list) : CAccessListRow(list, 3) {
    // Adds the closing number cell, the member count, so that the row matches the four columns in
    // the traits.
    AddItem(CReportItem(CReportItemNumber{}));
}

CDoorZoneListView::CDoorZoneListView() : CAccessList(DoorZoneTraits(), g_DoorZoneMap) {
    // During construction this virtual call resolves to this class's version, so an override in a
    // further derived class would not be used here.
    m_templateRow = MakeTemplateRow();
}

int CDoorZoneListView::InsertRecord(CDoorZoneData& record) {
    return InsertDoorZone(record);
}

int CDoorZoneListView::UpdateRecord(CDoorZoneData& record) {
    return UpdateDoorZone(record);
}

int CDoorZoneListView::DeleteRecord(CDoorZoneData& record) {
    return DeleteDoorZone(record);
}

bool CDoorZoneListView::GetTip(int row, int column, QString& title, QString& text) const {
    const CDoorZoneData* zone = column == 2 ? Registry().Lookup(RowId(row)) : nullptr;
    if (zone == nullptr) {
        return false;
    }
    text = DoorZoneMemberTip(*zone);
    title = zone->strName;
    // A zone with one member or none yields an empty text, so no tip is reported even though title
    // has been set.
    return !text.isEmpty();
}

int CDoorZoneListView::LoadRows() {
    switch (LoadDoorZones(false, m_RowIds)) {
    case DoorZoneLoad::Loaded:
        return 1;
    case DoorZoneLoad::ZonesFailed:
        return 0;
    case DoorZoneLoad::MembersFailed:
        break;
    }
    // The results differ because of what the user has seen: 0 means the zone query failed
    // silently, -1 that a member failure is already in the status bar.
    return -1;
}

QString CDoorZoneListView::RecordCellText(const CDoorZoneData& record, int column) const {
    return DoorZoneCellText(record, column);
}

std::unique_ptr<CAccessListRow> CDoorZoneListView::MakeTemplateRow() const {
    return std::make_unique<CDoorZoneRecord>(*this);
}

CDoorZoneData CDoorZoneListView::NewRecord() const {
    return CDoorZoneData();
}
