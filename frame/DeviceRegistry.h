// The device registry: the devices this PC knows, kept in tb_localdevice of "Client.mdb" (and, for
// devices reached through the server program, in tb_device of the main database), held in memory in
// g_DeviceMap with one entry in the configuration cache of each device's family.
//
// Every change of g_DeviceMap and the caches made here runs inside a device session, so that the
// monitoring worker and the search worker, which hold a session for each device they touch, never
// see the maps change under them.
#pragma once

#include <QString>

#include <vector>

class CDeviceRecord;

// String ids of the default device names.
constexpr int kDefaultQuilletName = 233;     // DeviceType 2 and 3
constexpr int kDefaultControllerName = 234;  // DeviceType 6
constexpr int kDefaultTalonisName = 235;     // DeviceType 7 to 9
constexpr int kDefaultQuilletPlusName = 261; // DeviceType 16 and 17
constexpr int kDataUpdateFailedString = 2542;
constexpr int kSaveFailedString = 2204;

// The default name of a device type, empty for a type without one.
QString DefaultDeviceName(int deviceType);
// The name a stored name loads as: "[%u] %s" with the device ID and the default name when the
// stored name is empty or the type's default name; any other name unchanged.
QString LoadedDeviceName(const QString& storedName, unsigned deviceId, int deviceType);

// Rebuilds g_DeviceMap and the four configuration caches from tb_localdevice, then the zones
// (LoadZones; without askDevices from the caches alone, no device asked). Open handles are closed
// first. With forgetUsbMemory (at start-up) the rows of virtual terminals on USB memories are
// deleted before loading. False when the query fails (a message box shows the local database's
// error text; the maps stay empty).
bool ReloadDevices(int forgetUsbMemory, bool askDevices = true);

// Creates or resets the record's entry in its family's configuration cache and stores a copy of the
// record in g_DeviceMap under its key; the caller keeps its record. 1, or 0 for a null record.
int RegisterDeviceRecord(CDeviceRecord* record);

// Inserts a new record (bNew set) into tb_localdevice, replacing older rows of its device ID.
// 1 when inserted (bNew is then cleared); 0 otherwise (a message box says why).
int InsertLocalDevice(CDeviceRecord* record);

// Rewrites the record's row: tb_device for a device reached through the server (inserted when the
// table has no row for it yet), else tb_localdevice. False on failure (status pop-up 2204).
bool SaveDeviceRecord(CDeviceRecord* record);
// The insert into and the update of tb_device; 1 on success.
int InsertServerDevice(CDeviceRecord* record);
int UpdateServerDevice(CDeviceRecord* record);

// Deletes the device's rows from tb_localdevice; 1 on success, 0 when the statement fails or the
// rows are still there after three further attempts a second apart.
int DeleteLocalDeviceRow(int deviceId);

// Deletes the device's rows, then its cache entry and its record from the maps (by the record's
// nKeyID); 0 when the rows could not be deleted. When the record is the one held by g_DeviceMap it
// is deleted with it, so the caller must not use it afterwards. tb_device keeps its row.
int UnregisterDeviceRecord(CDeviceRecord* record);

// Inserts every record of g_DeviceMap whose bNew is set; a record that cannot be inserted is removed
// from the maps (the database is left as it is).
void CommitNewDevices();

// Delete the entry with the key from g_QLAConConfigCache or g_QL2ConfigCache; -1 deletes every entry.
void RemoveFromQLAConCache(int key);
void RemoveFromQL2Cache(int key);

// The keys of g_DeviceMap in its order, taken inside a device session. A worker that walks the
// devices walks this list and looks each key up again inside its own session for that device: a
// device removed in between is then simply missing.
std::vector<int> SnapshotDeviceIds();

// Installs InsertLocalDevice behind the application core's hook (the USB-memory scan calls it).
void InstallDeviceRegistryHooks();
