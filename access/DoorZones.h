// Door zones (tb_doorzone with the member rows of tb_doorzone_set, g_DoorZoneMap).
#pragma once

#include "core/AccessRecords.h"

#include <QString>

#include <vector>

namespace doorzones {
constexpr int kMaxMembers = 100;
constexpr int kHighestIndex = 64; // new zone indexes 0..64
constexpr int kIdsStoreFailed = 2204;
constexpr int kIdsDeleteFailed = 2077;
constexpr int kIdsDeleteQuestion = 2072;
constexpr int kIdsNone = 30015;
} // namespace doorzones

// Results of LoadDoorZones.
enum class DoorZoneLoad { Loaded, ZonesFailed, MembersFailed };

// Loads the zones and, for each, its members (last inserted first, 100 at most; the other slots 0).
// The indexes go into rowIds. A failed member query shows the database's failure in the status bar and stops;
// a failed zone query shows nothing (the caller reports it).
DoorZoneLoad LoadDoorZones(bool clearFirst, std::vector<int>& rowIds);

// Store one zone with its member rows in one transaction; 1 on success (rules unsent), 0 after
// status 2204 with the previous rows kept.
int InsertDoorZone(const CDoorZoneData& zone);
int UpdateDoorZone(const CDoorZoneData& zone);
// Deletes the zone and its member rows together; a failure shows 2077 and keeps both. Always 1; only a
// success marks the rules unsent.
int DeleteDoorZone(const CDoorZoneData& zone);

// The lowest free zone index, or -1 when it would be above 64.
int NewDoorZoneIndex();

// "[ %d ] %s" with the device's name, or "[ %d ]" for a device that g_DeviceMap does not know.
QString DoorZoneMemberText(int deviceId);
// Cell texts: 0 index, 1 name, 2 first member, 3 member count.
QString DoorZoneCellText(const CDoorZoneData& zone, int column);
// The member tip: one line per known member; empty for one member or none.
QString DoorZoneMemberTip(const CDoorZoneData& zone);
