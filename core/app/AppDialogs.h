// The dialogs the application core opens, as replaceable functions: the desktop program installs
// the real dialogs (InstallCoreDialogs in core/ui/CoreDialogs.h), tests install scripted ones, and
// a dialog nobody installed answers IDCANCEL without showing anything. The dialogs of the main
// window's commands (accounts, options, about, zone wizard, firmware upgrade) are required: called
// empty they are reported (platform/RequiredHooks.h). The login and the registration are called
// through RunAppDialog: a program without them cannot start.
#pragma once

#include "platform/RequiredHooks.h"

#include <QString>
#include <functional>

class CDeviceGroupData;

struct CAppDialogs {
    // Login (dialog 221): IDOK once an administrator has logged in, else IDCANCEL.
    std::function<int()> login;
    // First-administrator registration (dialog 360): IDOK with the chosen user ID and the password
    // text to store in tb_admin.strPassword.
    std::function<int(QString& userId, QString& storedPassword)> registerAdmin;
    // Administrator accounts (dialog 284).
    std::function<int()> adminAccounts;
    // Options (dialog 268).
    std::function<int()> options;
    // About box (dialog 100).
    std::function<int()> about;
    // Zone wizard on a copy of a zone record; 12325 when it finished (filled by the access rules).
    std::function<int(CDeviceGroupData& zone)> zoneWizard;
    // Firmware upgrade of the current device (filled by the firmware dialog).
    std::function<int()> firmwareUpgrade;
};

// The installed dialogs (one set for the whole program).
CAppDialogs& AppDialogs();

// Runs a dialog function when installed; IDCANCEL (2) when not.
template <typename F, typename... Args> int RunAppDialog(const F& dialog, Args&&... args) {
    return dialog ? dialog(std::forward<Args>(args)...) : 2;
}
