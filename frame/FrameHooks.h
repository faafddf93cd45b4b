// Operations of other parts of the program that the main window starts: device locking, live
// monitoring, the server link, USB-memory terminals, the start-up loads of later subsystems and
// their dialogs. Each is a replaceable function that the program installs (app/ProgramSetup.cpp).
// They are required unless marked optional: the main window calls them through CallRequiredHook,
// so one still empty is reported (platform/RequiredHooks.h) and then does nothing (a query answers
// "nothing there"). Optional ones have a fallback of their own.
#pragma once

#include "frame/FrameFiles.h"
#include "platform/RequiredHooks.h"

#include <QString>
#include <functional>

struct CFrameHooks {
    // Device locking: all devices (Part of the locking work), the selected controller.
    std::function<void()> lockAllDevices;
    std::function<void()> unlockAllDevices;
    std::function<void()> lockController;
    std::function<void()> unlockController;
    // Live monitoring (checks the rights itself) and the monitoring settings.
    std::function<void()> startMonitoring;
    std::function<void()> stopMonitoring;
    std::function<void()> showMonitorEventSettings;
    // The server program: 1 when connected.
    std::function<int()> checkServerConnection;
    // Start-up loads of the application object.
    std::function<void(int)> loadTemplateKey;
    // Start-up loads of the user management, in the order the start-up calls them: code tables with
    // the custom-field settings, T&A rule codes, monthly schedules, rule groups, then the users (the
    // argument 1 empties each list first). They run whether or not the user view is registered.
    std::function<void()> loadCodeTables;
    std::function<void(int)> loadTnaRuleCodes;
    std::function<void(int)> loadMonthlySchedules;
    std::function<void(int)> loadRuleGroups;
    std::function<void(int)> loadUsers;
    // Menu 32864: replaces the users by those of an old user file. Optional: without it the user
    // view runs the command.
    std::function<void()> loadLegacyUserFile;
    // The code-list commands (32832 company, 32833 department, 32834 title): the list dialog on the
    // table, then the reload of its codes. Optional: without it codeListDialog (also optional) runs.
    std::function<void(int commandId)> editCodeList;
    std::function<void()> scanUsbMemoryTerminals;
    // The unsent-access-data flag of the access rules.
    std::function<bool()> accessDataUnsent;
    // The current device: saved and restored around a dialog, and whether one is connected.
    std::function<void()> saveCurrentDevice;
    std::function<void()> restoreSavedDevice;
    std::function<bool()> deviceConnected;
    // Removes a USB-memory terminal's row of tb_localdevice.
    std::function<void(unsigned deviceId)> deleteLocalDeviceRow;
    // Dialogs of later subsystems; each returns the dialog's result (1 OK).
    std::function<int(const QString& table, const QString& caption)> codeListDialog;
    std::function<int()> customFieldDialog;
    std::function<int()> resetCodeDialog;
    std::function<int()> passwordResetDialog;
    std::function<int()> siteKeyWizard;
    std::function<int()> mifareSiteKeyDialog;
    std::function<int()> usersByDeviceDialog;
    // The device-selection dialog of the user transfer: OK (1) with the option it returns.
    std::function<int(bool sendChecked, bool synchronise, int& option)> deviceSelectDialog;
    std::function<void()> sendUsersToDevices;
    // Whether any user of g_UserList is checked.
    std::function<bool()> anyUserChecked;
    // The T&A function-key dialog: 1 on OK with the 16 events.
    std::function<int(TnaFunctionKeys&)> tnaFunctionKeyDialog;
    std::function<int()> tnaRuleListDialog;
    std::function<int()> monthlyRuleListDialog;
    std::function<int()> tnaRuleGroupListDialog;
    // Loads the T&A event kinds (reload flag); true when they were loaded. The report view's start-up
    // load and the T&A event settings reach it until the report view does it itself.
    std::function<bool(int reload)> loadTnaUserEvents;
};

CFrameHooks& FrameHooks();

// Calls a hook when installed, else returns the fallback.
template <typename R, typename... A, typename... Args>
R CallHook(const std::function<R(A...)>& hook, R fallback, Args&&... args) {
    return hook ? hook(std::forward<Args>(args)...) : fallback;
}
template <typename... A, typename... Args>
void CallHook(const std::function<void(A...)>& hook, Args&&... args) {
    if (hook) {
        hook(std::forward<Args>(args)...);
    }
}
