/*
 * Loads, stores and deletes door zones and builds their texts for the list. A zone is one row in
 * tb_doorzone plus one row per member device in tb_doorzone_set, so each write changes both tables
 * inside one transaction and marks the rules unsent only after the commit. Loading fills
 * g_DoorZoneMap in two passes, zones first and then the members of each. The cell and tip texts
 * read the loaded record and take device names from g_DeviceMap.
 */
#include "access/DoorZones.h"

#include "access/RuleStatements.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/db/DbTransaction.h"
#include "core/db/DbFailureText.h"

namespace {

constexpr int kStatusMilliseconds = 2000;

// Writes one row per used member slot; 0 and -1 mark empty slots, which are skipped without ending
// the walk. The first failed insert stops it, and the caller then does not commit.
bool InsertMembers(const CDoorZoneData& zone) {
    for (int id : zone.nMembers) {
        if (id == 0 || id == -1) {
            continue;
        }
        if (!rules::Run(TABLE_DOORZONE_SET,
                        "INSERT INTO tb_doorzone_set (nDeviceID, nDoorZone) VALUES (?, ?)",
                        {id, zone.nIndex})) {
            return false;
        }
    }
    return true;
}

// Commits only when every statement succeeded, and treats a failed commit like a failed statement:
// status message, 0, and the unsent flag left alone.
int Stored(bool stored, CDbTransaction& transaction) {
    if (!stored || !transaction.Commit()) {
        ShowStatusMessageById(doorzones::kIdsStoreFailed, kStatusMilliseconds);
        return 0;
    }
    rules::MarkUnsent();
    return 1;
}

} // namespace

DoorZoneLoad LoadDoorZones(bool clearFirst, std::vector<int>& rowIds) {
    if (clearFirst) {
        g_DoorZoneMap.RemoveAll();
    }
    rowIds.clear();
    const bool zones = rules::ForEachRow(
        TABLE_DOORZONE, "SELECT nIndex, strName, bActive FROM tb_doorzone ORDER BY nIndex DESC",
        [&rowIds](CRowReader& reader) {
            CDoorZoneData zone;
            reader.ReadInt(zone.nIndex);
            reader.ReadString(zone.strName);
            reader.ReadInt(zone.bActive);
            g_DoorZoneMap.AddCopy(zone);
            rowIds.push_back(zone.nIndex);
        });
    // Returns without a message here, unlike the member failure below, so the caller has to tell
    // the user.
    if (!zones) {
        return DoorZoneLoad::ZonesFailed;
    }
    bool members = true;
    // Visits every zone in the registry, including those kept from before when clearFirst is
    // false. ForEach is not left early, so after a failure the flag turns the remaining visits
    // into no-ops.
    g_DoorZoneMap.ForEach([&members](int id, const CDoorZoneData&) {
        if (!members) {
            return;
        }
        CDoorZoneData* zone = g_DoorZoneMap.Lookup(id);
        zone->nMembers.fill(0);
        int count = 0;
        members = rules::ForEachRow(
            TABLE_DOORZONE_SET,
            "SELECT nDeviceID FROM tb_doorzone_set WHERE nDoorZone = ? ORDER BY nIndex DESC",
            [zone, &count](CRowReader& reader) {
                int device = 0;
                reader.ReadInt(device);
                // Rows beyond kMaxMembers are read but dropped, so nMemberCount never exceeds the
                // slots filled.
                if (count < doorzones::kMaxMembers) {
                    zone->nMembers[size_t(count++)] = device;
                }
            },
            {id});
        zone->nMemberCount = count;
    });
    if (!members) {
        ShowStatusMessage(DbReadFailureText(), kStatusMilliseconds);
        return DoorZoneLoad::MembersFailed;
    }
    return DoorZoneLoad::Loaded;
}

int InsertDoorZone(const CDoorZoneData& zone) {
    CDbTransaction transaction;
    // Member rows already stored under this index are removed first; otherwise the new zone would
    // take them over.
    const bool stored =
        transaction.IsOpen() &&
        rules::Run(TABLE_DOORZONE, "INSERT INTO tb_doorzone (nIndex, strName, bActive) VALUES (?, ?, ?)",
                   {zone.nIndex, zone.strName, zone.bActive}) &&
        rules::DeleteWhere(TABLE_DOORZONE_SET, "nDoorZone = ?", {zone.nIndex}) && InsertMembers(zone);
    return Stored(stored, transaction);
}

// Replaces all member rows instead of comparing them, so devices taken out of the zone disappear
// as well.
int UpdateDoorZone(const CDoorZoneData& zone) {
    CDbTransaction transaction;
    const bool stored =
        transaction.IsOpen() && rules::DeleteWhere(TABLE_DOORZONE_SET, "nDoorZone = ?", {zone.nIndex}) &&
        InsertMembers(zone) &&
        rules::Run(TABLE_DOORZONE, "UPDATE tb_doorzone SET strName = ?, bActive = ? WHERE nIndex = ?",
                   {zone.strName, zone.bActive, zone.nIndex});
    return Stored(stored, transaction);
}

// Returns 1 even on failure; only the status message and the untouched unsent flag tell the
// difference.
int DeleteDoorZone(const CDoorZoneData& zone) {
    CDbTransaction transaction;
    const bool deleted =
        transaction.IsOpen() && rules::DeleteWhere(TABLE_DOORZONE, "nIndex = ?", {zone.nIndex}) &&
        rules::DeleteWhere(TABLE_DOORZONE_SET, "nDoorZone = ?", {zone.nIndex}) && transaction.Commit();
    if (!deleted) {
        ShowStatusMessage(LoadString(doorzones::kIdsDeleteFailed), kStatusMilliseconds);
        return 1;
    }
    rules::MarkUnsent();
    return 1;
}

int NewDoorZoneIndex() {
    return rules::LowestFreeIndex(g_DoorZoneMap, doorzones::kHighestIndex);
}

QString DoorZoneMemberText(int deviceId) {
    if (const CDeviceRecord* device = g_DeviceMap.Lookup(deviceId)) {
        return QStringLiteral("[ %1 ] %2").arg(deviceId).arg(device->strName);
    }
    return QStringLiteral("[ %1 ]").arg(deviceId);
}

QString DoorZoneCellText(const CDoorZoneData& zone, int column) {
    switch (column) {
    case 0:
        return QString::number(zone.nIndex);
    case 1:
        return zone.strName;
    case 2: {
        // The first slot alone decides whether the zone counts as empty. With devices 7 and 9 the
        // cell shows the text of 7 followed by ", ...".
        if (zone.nMembers[0] == 0 || zone.nMembers[0] == -1) {
            return LoadString(doorzones::kIdsNone);
        }
        QString text = DoorZoneMemberText(zone.nMembers[0]);
        if (zone.nMemberCount > 1) {
            text += QStringLiteral(", ...");
        }
        return text;
    }
    case 3:
        return QString::number(zone.nMemberCount);
    default:
        return QString();
    }
}

// A single member is already readable in the cell, so it gets no tip. Devices missing from
// g_DeviceMap are left out here, while the cell shows their bare ID, so the tip can have fewer
// lines than nMemberCount.
QString DoorZoneMemberTip(const CDoorZoneData& zone) {
    if (zone.nMemberCount <= 1) {
        return QString();
    }
    QStringList lines;
    for (int id : zone.nMembers) {
        if (id != 0 && id != -1 && g_DeviceMap.Lookup(id) != nullptr) {
            lines << DoorZoneMemberText(id);
        }
    }
    return lines.join(QLatin1Char('\n'));
}
