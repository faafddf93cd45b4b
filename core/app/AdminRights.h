// The rights bits of administrator profiles (tb_adminprofile.nViewAuthority / nManageAuthority)
// and what each one opens. A mask of -1 grants every bit.
#pragma once

// View rights.
constexpr int kViewUsers = 2;               // user list view and user pane
constexpr int kViewAccess = 32;             // access views and pane
constexpr int kViewSmartCards = 64;         // smart-card view and pane, card layout and Wiegand tasks
constexpr int kViewDevices = 128;           // device views and pane, status check and refresh
constexpr int kViewUsersByDevice = 256;     // users-by-device task of the user pane
constexpr int kViewLogs = 512;              // log and monitoring views, log tasks, live monitoring
constexpr int kViewReports = 1024;          // reports view and pane
constexpr int kViewReportTasks = 16384;     // task panel of the reports pane
constexpr int kViewUserLogs = 65536;        // log views and pane with the event filter panel
constexpr int kViewUserReports = 131072;    // reports view and pane
constexpr int kViewUserMonitoring = 262144; // log pane and monitoring view

// Manage rights.
constexpr int kManageAdministrators = 1; // administrator accounts command
constexpr int kManageUsers = 2;          // user list and pane, adding, deleting, importing users, codes
constexpr int kManageAccess = 16;        // access views, pane, rule tasks and commands
constexpr int kManageSmartCards = 32;    // smart-card view, pane and tasks
constexpr int kManageDevices = 64;       // device views, pane, adding, removing, locking, time, firmware
constexpr int kManageDeviceUsers = 128;  // sending users to devices, deleting them there, synchronising
constexpr int kManageLogs = 256;         // log and monitoring views, log tasks and deletion, monitoring
constexpr int kManageReports = 512;      // reports view and pane
constexpr int kManageReportTasks = 2048; // task panel of the reports pane
constexpr int kManageOptions = 4096;     // options command
constexpr int kManageBackup = 8192;      // backup, restore message, old-file imports, automatic backup

// The rights of every profile of a master administrator, and of the read-only profile.
constexpr int kAllRights = -1;
constexpr int kReadOnlyManageRights = 0;
// The view rights of a user-table login (user level 240); it gets no manage right.
constexpr int kUserLoginViewRights = kViewUserLogs | kViewUserReports | kViewUserMonitoring; // 0x70000
constexpr int kUserLoginAdminLevel = 240;
