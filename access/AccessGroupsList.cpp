/*
 * Supplies the two access-group tabs with what is their own (traits, registry, table functions),
 * while CAccessList runs loading, adding, editing and deleting. Reload calls LoadRows, adds the
 * fixed groups 254 and 253 from the traits, sorts the rows and rebuilds the grid, whose cells are
 * then answered through RecordCellText. New and edited groups are stored by InsertRecord and
 * UpdateRecord; deletions go through DeleteRows, where both tabs share DeleteWalk and hand each
 * batch to DeleteGroups. The registries are global maps, so a reload here changes what other users
 * of those maps see.
 */
#include "access/AccessGroupsList.h"

#include "access/AccessGroups.h"
#include "access/AccessGroupsEx.h"
#include "core/GlobalMaps.h"
#include "core/db/DbSchema.h"

namespace {

AccessListTraits GroupTraits(bool extended) {
    AccessListTraits t;
    t.profileKey = extended ? QStringLiteral("AccessGroupEx") : QStringLiteral("AccessGroup");
    t.tableId = extended ? TABLE_ACCESSGROUPCODEEX : TABLE_ACCESSGROUPCODE;
    if (extended) {
        t.columns = {{361, 100}, {362, 100}, {366, 80}};
    } else {
        t.columns = {{361, 100}, {362, 100}, {363, 80}, {364, 120}};
    }
    t.defaultNameId = 232;
    t.deleteQuestionId = accessgroups::kIdsDeleteQuestion;
    // AddNew compares this with the registry count, which includes the two fixed groups: the
    // extended limit of 128 leaves room for 126 stored ones.
    t.countLimit = extended ? accessgroupsex::kMaxGroups : accessgroups::kMaxGroups;
    t.limitMessageId = accessgroups::kIdsLimit;
    t.firstIndex = extended ? 1 : 0;
    // Stopping at 252 keeps a new extended group from taking the index of a fixed one.
    t.highestIndex = extended ? kHighestEditableIndex : accessgroups::kHighestIndex;
    // A non-zero name ID here makes HasFixedEntries true, so Reload adds the fixed groups and
    // EditRow refuses them.
    t.fixedAllNameId = accessgroups::kIdsAllowAll;
    t.fixedNoneNameId = accessgroups::kIdsDenyAll;
    t.containerView = extended ? 12 : 4;
    t.enterEdits = !extended;
    return t;
}

// The delete walk of both group lists: batches of conditions, ended by a fixed row.
template <class Map, class Run>
void DeleteWalk(const CAccessListBase& list, const Map& map, const QString& table,
                const std::vector<int>& rows, Run run) {
    CDeleteBatcher batcher(table, run);
    for (int row : rows) {
        const int id = list.RowId(row);
        if (id > kHighestEditableIndex) {
            AfxMessageBox(2243);
            // Drops only what is still pending; batches that Add has already run stay deleted. If
            // the fixed row is the 25th selected, after 24 groups found in the registry, the first
            // 19 are deleted and the next 5 remain.
            batcher.Drop();
            return;
        }
        if (map.Lookup(id) != nullptr) {
            batcher.Add(id);
        }
    }
    batcher.Finish();
}

} // namespace

CAccessGroupListView::CAccessGroupListView() : CAccessList(GroupTraits(false), g_AccessGroupMap) {
    // The base constructor cannot reach this class's override and has made a generic row, so the
    // row is made again here.
    m_templateRow = MakeTemplateRow();
}

int CAccessGroupListView::InsertRecord(CAccessGroupData& record) {
    return InsertAccessGroup(record);
}

int CAccessGroupListView::UpdateRecord(CAccessGroupData& record) {
    return UpdateAccessGroup(record);
}

// Returns 1 whatever DeleteGroups reports, so a caller cannot detect a failed statement from the
// result.
int CAccessGroupListView::DeleteRecord(CAccessGroupData& record) {
    DeleteGroups(QStringLiteral("DELETE FROM tb_accessgroupcode WHERE nIndex=?"), {record.nIndex});
    return 1;
}

int CAccessGroupListView::DeleteGroups(const QString& statement, const DbParams& params) {
    return DeleteAccessGroups(statement, params);
}

bool CAccessGroupListView::GetTip(int row, int column, QString& title, QString& text) const {
    const CAccessGroupData* group = column == 2 || column == 3 ? Registry().Lookup(RowId(row)) : nullptr;
    if (group == nullptr) {
        return false;
    }
    text = AccessGroupTip(*group, column);
    title = group->strName;
    return !text.isEmpty();
}

int CAccessGroupListView::LoadRows() {
    return LoadAccessGroups(false, m_RowIds) ? 1 : 0;
}

QString CAccessGroupListView::RecordCellText(const CAccessGroupData& record, int column) const {
    return AccessGroupCellText(record, column);
}

std::unique_ptr<CAccessListRow> CAccessGroupListView::MakeTemplateRow() const {
    return std::make_unique<CAccessGroupRecord>(*this);
}

void CAccessGroupListView::DeleteRows(const std::vector<int>& rows) {
    DeleteWalk(*this, Registry(), QStringLiteral("tb_accessgroupcode"), rows,
               [this](const QString& sql, const DbParams& params) { DeleteGroups(sql, params); });
}

CAccessGroupListViewEx::CAccessGroupListViewEx() : CAccessList(GroupTraits(true), g_AccessGroupMapEx) {
    m_templateRow = MakeTemplateRow();
}

int CAccessGroupListViewEx::InsertRecord(CAccessGroupDataEx& record) {
    // A group is stored as one row per pair, so inserting and updating are the same operation:
    // replace all its rows.
    return SaveGroup(record);
}

int CAccessGroupListViewEx::UpdateRecord(CAccessGroupDataEx& record) {
    return SaveGroup(record);
}

int CAccessGroupListViewEx::DeleteRecord(CAccessGroupDataEx& record) {
    DeleteGroups(QStringLiteral("DELETE FROM tb_accessgroupcodeex WHERE nIndex=?"), {record.nIndex});
    return 1;
}

int CAccessGroupListViewEx::DeleteGroups(const QString& statement, const DbParams& params) {
    return DeleteAccessGroupsEx(statement, params);
}

bool CAccessGroupListViewEx::GetTip(int row, int column, QString& title, QString& text) const {
    const CAccessGroupDataEx* group = column == 2 ? Registry().Lookup(RowId(row)) : nullptr;
    if (group == nullptr) {
        return false;
    }
    text = AccessGroupExTip(*group);
    title = group->strName;
    return !text.isEmpty();
}

int CAccessGroupListViewEx::LoadRows() {
    // Passes false because Reload has already emptied the registry where asked. A 0 makes Reload
    // show the read failure. The fixed groups must not be added here, since Reload appends them
    // and their row IDs would appear twice.
    return LoadAccessGroupsEx(false, m_RowIds) ? 1 : 0;
}

QString CAccessGroupListViewEx::RecordCellText(const CAccessGroupDataEx& record, int column) const {
    return AccessGroupExCellText(record, column);
}

std::unique_ptr<CAccessListRow> CAccessGroupListViewEx::MakeTemplateRow() const {
    return std::make_unique<CAccessGroupRecordEx>(*this);
}

void CAccessGroupListViewEx::DeleteRows(const std::vector<int>& rows) {
    DeleteWalk(*this, Registry(), QStringLiteral("tb_accessgroupcodeex"), rows,
               [this](const QString& sql, const DbParams& params) { DeleteGroups(sql, params); });
}
