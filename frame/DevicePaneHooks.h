// Operations of the device pane that other parts of the device management provide: the add-device
// and find-controller dialogs, the device-maintenance commands of the context menus (clock,
// restart, factory defaults, logs, network, doors, server authorisation), the zone commands of the
// zone tree's menu, and the setting of a device's clock. Until its provider installs a hook, the
// dialogs answer "cancelled", the commands are disabled and do nothing, and the clock is set by
// the pane's own plain call.
#pragma once

#include <cstdint>
#include <functional>

class QString;

struct CDevicePaneHooks {
    // The add-device dialog; its result (1 OK). It registers what it finds with bNew set.
    std::function<int()> addDeviceDialog;
    // The find-controller dialog; its result (1 OK). It stores the controller and its readers.
    std::function<int()> findControllerDialog;
    // The maintenance and zone commands that reach the pane (32862, 32866, 32886, 32887, 32899,
    // 32900, 32901, 32904 to 32909, 32915): run one, and whether its menu entry is enabled.
    std::function<void(int commandId)> runCommand;
    std::function<bool(int commandId)> commandEnabled;
    // Sets the current device's clock to the PC's time (useGiven 0) or to `when`; 1 on success.
    std::function<int(int64_t when, int useGiven)> setDeviceTime;
    // Ejects the USB memory mounted at the folder; 1 on success (default: EjectUsbDrive).
    std::function<int(const QString& mountPoint)> ejectDrive;
};

CDevicePaneHooks& DevicePaneHooks();
