/*
 * Moves classic access groups between tb_accessgroupcode and g_AccessGroupMap and makes the texts
 * for their list. The zone lists are text in the table and fixed slot arrays in memory, converted
 * on each load and store. Insert, update and delete change only the table and mark the rules
 * unsent on success, so the map has to be brought up to date separately. The fixed groups must be
 * added after LoadAccessGroups, which empties the row list and, on request, the map.
 */
#include "access/AccessGroups.h"

#include "access/IdListText.h"
#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"

namespace {

constexpr int kStatusMilliseconds = 2000;

// Shows the first entry and hints at more: slots 5, 2 with count 2 give the name of zone 5
// followed by ", ...". A negative first slot means an empty list and gives the "none" text.
template <typename Map> QString FirstName(int first, int count, const Map& map) {
    if (first <= -1) {
        return LoadString(accessgroups::kIdsNone);
    }
    QString text = map.LookupName(first);
    if (count > 1) {
        text += QStringLiteral(", ...");
    }
    return text;
}

// Goes through all slots and leaves out empty ones and ids the map no longer knows, so there can
// be fewer lines than count.
template <typename Map, size_t N>
QString Names(const std::array<int, N>& slotIds, int count, const Map& map) {
    if (count <= 1) {
        return QString();
    }
    QStringList lines;
    for (int id : slotIds) {
        if (id >= 0 && map.Lookup(id) != nullptr) {
            lines << map.LookupName(id);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// Time zones come before door zones, matching the column order in both the INSERT and the UPDATE.
DbParams ListParams(const CAccessGroupData& group) {
    return {JoinIdList(group.nTimeZones.data(), accessgroups::kTimeZoneSlots),
            JoinIdList(group.nDoorZones.data(), accessgroups::kDoorZoneSlots)};
}

} // namespace

bool LoadAccessGroups(bool clearFirst, std::vector<int>& rowIds) {
    if (clearFirst) {
        g_AccessGroupMap.RemoveAll();
    }
    rowIds.clear();
    // The map and row list may already be cleared when the query fails, so a false result does not
    // mean the old data is still there.
    return rules::ForEachRow(
        TABLE_ACCESSGROUPCODE,
        "SELECT nIndex, strName, nTimeZone, nDoorZone, bActive FROM tb_accessgroupcode ORDER BY nIndex DESC",
        [&rowIds](CRowReader& reader) {
            CAccessGroupData group;
            QString timeZones;
            QString doorZones;
            // The reads name no column, so their order has to follow the SELECT list.
            reader.ReadInt(group.nIndex);
            reader.ReadString(group.strName);
            reader.ReadString(timeZones);
            reader.ReadString(doorZones);
            group.nTimeZoneCount =
                ReadIdList(timeZones, group.nTimeZones.data(), accessgroups::kTimeZoneSlots);
            group.nDoorZoneCount =
                ReadIdList(doorZones, group.nDoorZones.data(), accessgroups::kDoorZoneSlots);
            g_AccessGroupMap.AddCopy(group);
            rowIds.push_back(group.nIndex);
        });
}

// Adds 254 first, then 253, at the end of the row list. Only index and name are set; the other
// members keep their defaults.
void AddFixedAccessGroups(std::vector<int>& rowIds) {
    for (auto [index, name] : {std::pair{accessgroups::kAllowAll, accessgroups::kIdsAllowAll},
                               std::pair{accessgroups::kDenyAll, accessgroups::kIdsDenyAll}}) {
        CAccessGroupData group;
        group.nIndex = index;
        group.strName = LoadString(name);
        g_AccessGroupMap.AddCopy(group);
        rowIds.push_back(index);
    }
}

int InsertAccessGroup(const CAccessGroupData& group) {
    DbParams params{group.nIndex, group.strName};
    for (DbValue& value : ListParams(group)) {
        params.push_back(value);
    }
    params.push_back(group.bActive);
    if (!rules::Run(TABLE_ACCESSGROUPCODE,
                    "INSERT INTO tb_accessgroupcode (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES "
                    "(?, ?, ?, ?, ?)",
                    params)) {
        // A failed write returns here, before MarkUnsent, so the rules are marked only after a
        // real change.
        ShowStatusMessageById(accessgroups::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int UpdateAccessGroup(const CAccessGroupData& group) {
    DbParams params{group.strName};
    for (DbValue& value : ListParams(group)) {
        params.push_back(value);
    }
    params.push_back(group.bActive);
    // The index goes last because its placeholder stands in the WHERE clause, after the four SET
    // values.
    params.push_back(group.nIndex);
    if (!rules::Run(TABLE_ACCESSGROUPCODE,
                    "UPDATE tb_accessgroupcode SET strName = ?, nTimeZone = ?, nDoorZone = ?, bActive = ? "
                    "WHERE nIndex = ?",
                    params)) {
        ShowStatusMessageById(accessgroups::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

// The caller supplies the whole statement, and the values in params must match its placeholders in
// number and order. A failure opens a message box, whereas insert and update use the status bar.
int DeleteAccessGroups(const QString& statement, const DbParams& params) {
    const std::string sql = statement.toStdString();
    if (!rules::Run(TABLE_ACCESSGROUPCODE, sql, params)) {
        AfxMessageBox(accessgroups::kIdsDeleteFailed, MB_OK);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int NewAccessGroupIndex() {
    return rules::LowestFreeIndex(g_AccessGroupMap, accessgroups::kHighestIndex);
}

QString AccessGroupCellText(const CAccessGroupData& group, int column) {
    switch (column) {
    case 0:
        return QString::number(group.nIndex);
    case 1:
        return group.strName;
    case 2:
        // Only slot 0 is looked at, so the slots must be packed from the start for the cell to be
        // right.
        return FirstName(group.nTimeZones[0], group.nTimeZoneCount, g_TimeZoneMap);
    case 3:
        return FirstName(group.nDoorZones[0], group.nDoorZoneCount, g_DoorZoneMap);
    default:
        return QString();
    }
}

QString AccessGroupTip(const CAccessGroupData& group, int column) {
    if (column == 2) {
        return Names(group.nTimeZones, group.nTimeZoneCount, g_TimeZoneMap);
    }
    if (column == 3) {
        return Names(group.nDoorZones, group.nDoorZoneCount, g_DoorZoneMap);
    }
    return QString();
}
