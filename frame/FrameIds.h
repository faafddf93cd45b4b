// Numbers the main window shares with the rest of the program: view indexes, shortcut-bar item
// ids, command ids, private messages and timers.
#pragma once

#include "core/app/ConnectionInfo.h" // DeviceFamily

// The twelve right-hand views, created once and addressed by index.
enum FrameView : int {
    kNoView = 0,
    kUserListView = 1,
    kDeviceInfoView = 2,
    kSmartCardView = 3,
    kAccessView = 4,
    kMonitoringListView = 5,
    kLogListView = 6,
    kQLAConInfoView = 7,
    kTalonisInfoView = 8,
    kReportsListView = 9,
    kQL2InfoView = 10,
    kDeviceGroupInfoView = 11,
    kAccessViewEx = 12,
    kViewCount = 12,
};

// Shortcut-bar items (the command ids of the panes).
enum ShortcutItem : int {
    ID_SHORTCUT_USERS = 32775,
    ID_SHORTCUT_DEVICES = 32776,
    ID_SHORTCUT_ACCESS = 32778,
    ID_SHORTCUT_MONITORING = 32779,
    ID_SHORTCUT_LOGS = 32783,
    ID_SHORTCUT_SMARTCARDS = 32784,
    ID_SHORTCUT_REPORTS = 32785,
    ID_SHORTCUT_SPARE = 32786,
};

// Commands of menu 128 and the commands without a menu entry.
enum FrameCommand : int {
    ID_THEME_0 = 32771,
    ID_THEME_1 = 32772,
    ID_THEME_2 = 32773,
    ID_THEME_3 = 32774,
    ID_SHORTCUT_LAST_ITEM = 32788,
    ID_VIEW_TOOLBAR = 32793,
    ID_VIEW_FIELDCHOOSER = 32794,
    ID_USER_ADD = 32830,
    ID_CODE_COMPANY = 32832,
    ID_CODE_DEPARTMENT = 32833,
    ID_CODE_TITLE = 32834,
    ID_DEVICE_ADD = 32835,
    ID_CONTROLLER_ADD = 32836,
    ID_FIRMWARE_UPGRADE = 32838,
    ID_RESET_CODE = 32839,
    ID_PASSWORD_RESET = 32840,
    ID_SITEKEY_SMART = 32841,
    ID_ADMIN_ACCOUNTS = 32842,
    ID_CUSTOM_FIELDS = 32843,
    ID_ACCESS_TIMECODE = 32844,
    ID_ACCESS_HOLIDAYGROUP = 32847,
    ID_ACCESS_GROUP = 32848,
    ID_OPTIONS = 32849,
    ID_ACCESS_DOORZONE = 32850,
    ID_DATA_BACKUP = 32852,
    ID_DATA_RESTORE = 32853,
    ID_LOCK_ALL = 32860,
    ID_UNLOCK_ALL = 32861,
    ID_IMPORT_USERS = 32864,
    ID_IMPORT_LOGS = 32865,
    ID_DEVICE_TIME = 32866,
    ID_CONTROLLER_COMMAND = 32867,
    ID_LOCK_CONTROLLER = 32869,
    ID_UNLOCK_CONTROLLER = 32870,
    ID_ACCESS_TIMEZONE = 32871,
    ID_SELECT_ALL = 32893,
    ID_RELOAD_ALL = 32901,
    ID_SITEKEY_MIFARE = 32916,
    ID_CONNECT_SERVER = 32960, // the server connection dialog, offered beside the options
    ID_EDIT_COPY = 57634,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_NEXT_PANE = 57680,
    ID_PREV_PANE = 57681,
};

// Private messages of the frame, posted to its event queue.
enum FrameMessage : int {
    WM_SCANNER_CHANGED = 0x8010,
    WM_MONITOR_COUNT = 0x8065,
    WM_STATUS_ICON_304 = 0x8066,
    WM_STATUS_ICON_303 = 0x8067,
    WM_STATUS_ICON_307 = 0x8068,
};

// One-shot timers of the pop-ups.
enum FrameTimer : int {
    kSplashTimer = 223,
    kStatusTimer = 250,
    kProgressTimer = 351,
};

// Kinds of the node selected in the device tree (kept by the device pane).
enum TreeSelectionKind : int {
    kTreeRoot = 0,
    kTreeConnection = 1,
    kTreeController = 2,
    kTreeDevice = 3,
    kTreeUsbDrive = 5,
    kTreeVirtualTerminal = 6,
    kTreeServerControl = 7,
    kTreeServerTerminal = 8,
    kTreePlusReader = 9,
    kTreeServerPlusReader = 10,
};
