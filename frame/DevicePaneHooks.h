// Operations of the device pane that live in the widget library or in other work: the add-device
// and find-controller dialogs, the zone commands of the zone tree's menu, and the ejection of a USB
// memory. The program installs them at start-up (frame/ui/DeviceManagementInstall.h). Until a hook
// is installed, the dialogs answer "cancelled" and a zone command is disabled and does nothing.
// The two dialogs are required (reported when called empty, platform/RequiredHooks.h); runCommand,
// commandEnabled and ejectDrive are optional.
#pragma once

#include <functional>

class QString;

struct CDevicePaneHooks {
    // The add-device dialog; its result (1 OK). It registers what it finds with bNew set.
    std::function<int()> addDeviceDialog;
    // The find-controller dialog; its result (1 OK). It stores the controller and its readers.
    std::function<int()> findControllerDialog;
    // Commands of the pane's menus that the pane does not run itself (the zone commands 32904 to
    // 32907): run one, and whether its menu entry is enabled. Add them with AddDevicePaneCommand.
    std::function<void(int commandId)> runCommand;
    std::function<bool(int commandId)> commandEnabled;
    // Ejects the USB memory mounted at the folder; 1 on success (default: EjectUsbDrive).
    std::function<int(const QString& mountPoint)> ejectDrive;
};

CDevicePaneHooks& DevicePaneHooks();

// Adds one command to runCommand and commandEnabled; commands added before keep their handlers.
// A null enabled means always enabled.
void AddDevicePaneCommand(int commandId, std::function<void()> run, std::function<bool()> enabled = {});
