// The zone commands of the zone tree (new, edit, delete zone, remove a device from its zone) and
// the store of an edited zone on its devices and in the database.
#pragma once

#include <QString>

#include <functional>

class CDeviceGroupData;
class CDevicePaneLogic;

// Zone-tree commands.
constexpr int ID_NEW_ZONE = 32904;
constexpr int ID_DELETE_ZONE = 32905;
constexpr int ID_EDIT_ZONE = 32906;
constexpr int ID_REMOVE_FROM_ZONE = 32907;

// The key of the zone with that name (letter case ignored); -1 for none or an empty text.
int FindZoneByName(const QString& name);
// The zone with that group ID; null for 0 or none.
CDeviceGroupData* FindZoneByGroupID(int groupId);
// Stores a copy of the zone in g_DeviceGroupMap under its key; 1 on success.
int AddZoneCopy(const CDeviceGroupData& zone);
// Deletes the zone's rows of tb_devicegroup; 1 on success.
int DeleteGroupRows(int groupId);

// Stores the zone: its rows (zone and sub-zone names) in one transaction kept once the master's
// block is written, the master's block, then the block of every other device whose block was
// read. Every failure is reported; 1 when all succeeded, else 0.
int SaveZone(CDeviceGroupData* zone);

// Once a zone change is stored: the zones built again from the blocks the program holds (the ones
// just written among them), and the zone tree filled from them, so that the tree and the zone view
// show the stored zone at once (no device is asked).
void ShowStoredZones(CDevicePaneLogic& pane);

// The commands on the pane's zone tree.
void NewZone(CDevicePaneLogic& pane);
void EditZone(CDevicePaneLogic& pane);
void DeleteZone(CDevicePaneLogic& pane);
void RemoveFromZone(CDevicePaneLogic& pane);
bool ZoneCommandEnabled(const CDevicePaneLogic& pane, int commandId);

// Puts the four commands into the pane's hooks; other command ids go on to what was installed
// before. The function finds the pane (null: none, the commands do nothing).
void InstallZoneCommands(std::function<CDevicePaneLogic*()> findPane);
