// The commands of the device pane's context menus (menu 135 for the device tree, 167 for the zone
// tree) and what each popup holds. The handlers are members of CDevicePaneLogic, which runs the
// maintenance commands of frame/DeviceOps.h for the selected node; the zone commands reach their
// handlers through DevicePaneHooks().
#pragma once

#include "frame/PaneTasks.h"

#include <vector>

enum DevicePaneCommand : int {
    ID_DEVICE_REMOVE = 32800,
    ID_DEVICE_NEW = 32801,
    ID_PORT_REMOVE = 32817,
    ID_DEVICE_RENAME = 32818,
    ID_STATUS_ALL = 32822,
    ID_STATUS_SUBTREE = 32823,
    ID_STATUS_SELECTED = 32824,
    ID_REMOVE_ALL = 32859,
    ID_DEVICE_RESTART = 32862,
    ID_TIME_OF_SELECTED = 32866,
    ID_CONTROLLER_READERS = 32867,
    ID_CONTROLLER_LOCK = 32869,
    ID_CONTROLLER_UNLOCK = 32870,
    ID_DOORS_OPEN = 32886,
    ID_DOORS_LOCK = 32887,
    ID_USB_SAFE_REMOVE = 32888,
    ID_USB_REFRESH = 32889,
    ID_USB_DELETE_ALL = 32890,
    ID_USB_DELETE_ONE = 32891,
    ID_SERVER_AUTHORISE = 32899,
    ID_SERVER_DEAUTHORISE = 32900,
    ID_SERVER_RECONNECT = 32901,
    ID_SERVER_REMOVE = 32903,
    ID_ZONE_NEW = 32904,
    ID_ZONE_DELETE = 32905,
    ID_ZONE_EDIT = 32906,
    ID_ZONE_REMOVE_MEMBER = 32907,
    ID_READER_FACTORY_DEFAULT = 32908,
    ID_READER_NETWORK = 32909,
    ID_DELETE_ALL_LOGS = 32915,
};

// The command ids of a popup of menu 135 (0 to 12) or of menu 167 (0 to 2), in menu order; empty
// for another number.
const std::vector<int>& DeviceMenuCommands(int popup);
const std::vector<int>& ZoneMenuCommands(int popup);

// Whether the pane handles the command itself (the others go through DevicePaneHooks().runCommand,
// or to the main window for 32869, 32870 and 32901).
bool IsOwnDevicePaneCommand(int commandId);
// The device-maintenance commands among them (clock, restart, factory settings, logs, network,
// doors, server authorisation).
bool IsDeviceMaintenanceCommand(int commandId);

// What the enabled states of the pane's own commands depend on.
struct DeviceCommandState {
    int selectedKind = 0;     // kind of the selected device-tree node
    bool hasChildren = false; // the selected node has children
    bool deviceConnected = false;
    int lastSelectedKind = 0; // g_SelectedNodeKind
};
// The enabled state of one of the pane's own commands (true for those without a rule).
bool IsDeviceCommandEnabled(int commandId, const DeviceCommandState& state);

// The device pane's task panel "작업": adding and removing for manage right 64, the status check
// and the reload for manage right 64 or view right 128.
PaneTaskPanel DevicePaneTasks(const RightsMasks& rights);
