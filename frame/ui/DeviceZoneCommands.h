// Installs the zone commands of the device pane, the device locking, the lock-password and
// reset-code dialogs and the firmware-upgrade dialog into the hooks that reach them.
#pragma once

void InstallDeviceZoneCommands();
