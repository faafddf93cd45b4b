// Zones of devices: the zone list g_DeviceGroupMap rebuilt from the zone blocks (TQZoneConfig) that
// the terminals and Quillet Plus readers keep in their configuration caches.
#pragma once

#include <QString>

constexpr int kNewZoneNameString = 263;    // "새 구역"
constexpr int kNewSubZoneNameString = 264; // "새 관리 구역"

// Rebuilds g_DeviceGroupMap and the devices' zone fields from the cached zone blocks of the
// terminals and Quillet Plus readers reached by TCP/IP or through the server: each block as read or
// as seen (a status walk's read on a link of its own). A device whose block was neither read nor
// seen yet is connected first (that reads it) when askDevices is set; one that still has
// none is passed over. Without askDevices no device is asked: the zones come from what the caches
// hold (after a status walk, which reads the blocks, or before the start-up's walk). Returns 1.
int LoadZones(bool askDevices = true);

class CDeviceRecord;
// Whether LoadZones would ask the device for its zone block: a terminal or Quillet Plus reader with
// a device ID, reached by TCP/IP or through the server, whose cached block was neither read nor seen. The
// program's commands ask such devices in the pane's walk (CDevicePaneLogic::LoadZonesAskingUnread),
// which shows its progress and can be cancelled, and then call LoadZones without askDevices.
bool ZoneBlockUnread(const CDeviceRecord& record);

// The base name, or "%s(%d)" with the base and 2, 3, ... until no zone of g_DeviceGroupMap has that
// name; names are compared without regard to letter case.
QString UniqueZoneName(const QString& base);
