/*
 * Stores extended access groups as one table row per pair of time zone and device, with the
 * group's index and name repeated on each row. Loading therefore takes two passes, first the
 * groups and then their pairs, while saving replaces all rows of a group in one transaction. The
 * store and delete functions leave g_AccessGroupMapEx alone and mark the rules unsent after
 * success. The text functions turn pairs into readable lines for the list and the dialog.
 */
#include "access/AccessGroupsEx.h"

#include "access/AccessGroups.h"
#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/DbTransaction.h"

namespace {
constexpr int kStatusMilliseconds = 2000;
} // namespace

bool LoadAccessGroupsEx(bool clearFirst, std::vector<int>& rowIds) {
    if (clearFirst) {
        g_AccessGroupMapEx.RemoveAll();
    }
    rowIds.clear();
    // This pass must come first, because the second one only attaches pairs to groups already in
    // the map. DISTINCT folds the rows of a group into one head.
    const bool groups = rules::LoadGroupHeads<CAccessGroupDataEx>(
        TABLE_ACCESSGROUPCODEEX,
        "SELECT DISTINCT nIndex, strName FROM tb_accessgroupcodeex ORDER BY nIndex DESC", g_AccessGroupMapEx,
        rowIds);
    if (!groups) {
        return false;
    }
    return rules::ForEachRow(
        TABLE_ACCESSGROUPCODEEX,
        "SELECT nIndex, nTimeZone, nDoorZone FROM tb_accessgroupcodeex ORDER BY nIndex DESC, nKeyIndex",
        [](CRowReader& reader) {
            int index = 0, timeZone = 0, device = 0;
            reader.ReadInt(index);
            reader.ReadInt(timeZone);
            reader.ReadInt(device);
            // A row whose group is not in the map is skipped. Within a group, nKeyIndex sets the
            // order of the pairs and so which one the list cell shows.
            if (CAccessGroupDataEx* group = g_AccessGroupMapEx.Lookup(index)) {
                group->AddPair(timeZone, device);
                group->bActive = 1;
            }
        });
}

// Call this after the load, which empties rowIds. The fixed groups get no pairs here.
void AddFixedAccessGroupsEx(std::vector<int>& rowIds) {
    for (auto [id, name] : {std::pair{accessgroups::kAllowAll, accessgroups::kIdsAllowAll},
                            std::pair{accessgroups::kDenyAll, accessgroups::kIdsDenyAll}}) {
        CAccessGroupDataEx group;
        group.nIndex = id;
        group.strName = LoadString(name);
        g_AccessGroupMapEx.AddCopy(group);
        rowIds.push_back(id);
    }
}

// Deletes the group's rows and inserts the current pairs anew, so three pairs mean one delete and
// three inserts. A group without pairs ends up with no rows, and a later load will not find it.
int SaveGroup(const CAccessGroupDataEx& group) {
    CDbTransaction transaction;
    bool stored =
        transaction.IsOpen() && rules::DeleteWhere(TABLE_ACCESSGROUPCODEEX, "nIndex = ?", {group.nIndex});
    for (int i = 0; stored && i < group.nDoorZoneCount && i < accessgroupsex::kMaxPairs; ++i) {
        stored = rules::Run(
            TABLE_ACCESSGROUPCODEEX,
            "INSERT INTO tb_accessgroupcodeex (nIndex, strName, nTimeZone, nDoorZone, bActive) VALUES (?, ?, "
            "?, ?, 1)",
            {group.nIndex, group.strName, group.nTimeZones[size_t(i)], group.nDoorZones[size_t(i)]});
    }
    // The first failed statement ends the loop and Commit is not called. The rules are marked
    // unsent only once the commit has succeeded.
    if (!stored || !transaction.Commit()) {
        ShowStatusMessageById(accessgroups::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

int DeleteAccessGroupsEx(const QString& statement, const DbParams& params) {
    const std::string sql = statement.toStdString();
    if (!rules::Run(TABLE_ACCESSGROUPCODEEX, sql, params)) {
        AfxMessageBox(accessgroups::kIdsDeleteFailed, MB_OK);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

// Finds the first gap from 1 up: with 1, 2 and 4 taken it gives 3. The fixed ids 253 and 254 are
// passed over only if they have been added to the map.
int NewAccessGroupExId() {
    int id = 1;
    while (g_AccessGroupMapEx.Lookup(id) != nullptr) {
        ++id;
    }
    return id;
}

// Time-zone ids 254 and 253 get fixed texts and are not looked up in the map. A device 7 named
// Gate with a zone named Day gives "Gate[7] : Day".
QString AccessGroupPairText(int timeZoneId, int deviceId) {
    QString zone;
    if (timeZoneId == accessgroups::kAllowAll) {
        zone = LoadString(accessgroupsex::kIdsAlways);
    } else if (timeZoneId == accessgroups::kDenyAll) {
        zone = LoadString(accessgroupsex::kIdsNotUsed);
    } else {
        zone = g_TimeZoneMapEx.LookupName(timeZoneId);
    }
    if (deviceId <= 0) {
        return QStringLiteral("%1 : %2").arg(LoadString(accessgroupsex::kIdsAllDevices), zone);
    }
    return QStringLiteral("%1[%2] : %3")
        .arg(g_DeviceMap.LookupName(deviceId))
        .arg(uint32_t(deviceId))
        .arg(zone);
}

QString AccessGroupExCellText(const CAccessGroupDataEx& group, int column) {
    switch (column) {
    case 0:
        return QString::number(group.nIndex);
    case 1:
        return group.strName;
    case 2: {
        // A negative first slot means the group has no pairs; this must be tested before the pair
        // text is built from slot 0.
        if (group.nTimeZones[0] < 0) {
            return LoadString(accessgroups::kIdsNone);
        }
        QString text = AccessGroupPairText(group.nTimeZones[0], group.nDoorZones[0]);
        if (group.nDoorZoneCount > 1) {
            text += QStringLiteral(", ...");
        }
        return text;
    }
    default:
        return QString();
    }
}

// One pair needs no tip, since the cell already shows it in full. From two pairs on, each pair
// gets its own line, including the first.
QString AccessGroupExTip(const CAccessGroupDataEx& group) {
    if (group.nDoorZoneCount <= 1) {
        return QString();
    }
    QStringList lines;
    for (int i = 0; i < group.nDoorZoneCount && i < accessgroupsex::kMaxPairs; ++i) {
        lines << AccessGroupPairText(group.nTimeZones[size_t(i)], group.nDoorZones[size_t(i)]);
    }
    return lines.join(QLatin1Char('\n'));
}
