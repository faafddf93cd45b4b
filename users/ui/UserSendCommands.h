// Connects the user pane's transfer tasks to the transfer engine: sending the checked users (174),
// synchronising every user (135) and deleting the checked users from devices (239), with the device
// choice and the result dialog.
#pragma once

// Installs the frame's transfer hooks and the engine's dialogs; called by InstallUserManagement.
void InstallUserSendCommands();

// Task 239: the deletion of the checked users from the devices the administrator chooses.
void DeleteCheckedUsersFromDevices();
