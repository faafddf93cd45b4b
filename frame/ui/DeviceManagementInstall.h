// Connects the device management's parts to each other and to the main window: the device pane's
// dialogs, the device commands' way back to the pane, the found-devices list of the add-device
// dialog and the pictures of the device-selection tree. The program calls it once at start-up,
// before the main window is made; the hooks find the main window's device pane when they run.
#pragma once

class CDevicePaneLogic;

void InstallDeviceManagement();

// The device pane the commands report to: the main window's, or null without a main window.
CDevicePaneLogic* InstalledDevicePane();
