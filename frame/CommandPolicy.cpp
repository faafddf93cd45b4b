/*
 * Decides from a constant rule table whether a frame command is enabled and whether it carries a
 * check mark. EvaluateCommand finds the rule by command id and tests its conditions against the
 * CommandContext the caller filled in; all of them must hold. Conditions left at their defaults do
 * not restrict, so a rule with only an id is enabled everywhere. Nothing is stored between calls,
 * so the answer is only as current as the context passed in.
 */
#include "frame/CommandPolicy.h"

#include "frame/FrameIds.h"

#include <initializer_list>

namespace {

// Selects which context field gives a command its check mark; kNoCheck leaves it unchecked.
enum Check { kNoCheck, kCheckTheme, kCheckLastItem, kCheckToolbar, kCheckFieldChooser };

// Packs small indexes into a mask, one bit per value: Bits({2, 7, 8, 10}) is 4 + 128 + 256 + 1024
// = 1412. Values must lie in 0 to 31, the width InSet accepts.
constexpr unsigned Bits(std::initializer_list<int> values) {
    unsigned bits = 0;
    for (int v : values) {
        bits |= 1u << v;
    }
    return bits;
}

// One table row. The rows name only the fields they need, so a new field needs a default that
// means "no condition", or existing commands change their state.
struct CommandRule {
    int id;
    // Disabled while the current view is kMonitoringListView.
    bool notView5 = false;
    int viewMask = 0;   // view rights needed (0: none)
    int manageMask = 0; // manage rights needed (0: none)
    unsigned views = 0; // allowed current views (bit per index), 0 any
    bool needDeviceRecord = false;
    unsigned kinds = 0;          // allowed tree selection kinds, 0 any
    unsigned forbiddenKinds = 0; // tree selection kinds that disable
    bool notController = false;  // the current device is not an access controller
    // Disabled when the context says useAccessGroupEx.
    bool accessModelClassic = false;
    bool needConnection = false;
    Check check = kNoCheck;
};

constexpr unsigned kDeviceViews = Bits({2, 7, 8, 10});

// clang-format off
const CommandRule kRules[] = {
    {.id = ID_ADMIN_ACCOUNTS, .notView5 = true, .manageMask = 1},
    {.id = ID_DATA_BACKUP, .notView5 = true, .manageMask = 8192},
    {.id = ID_DATA_RESTORE, .notView5 = true, .manageMask = 8192},
    {.id = ID_LOCK_ALL, .notView5 = true, .manageMask = 64},
    {.id = ID_UNLOCK_ALL, .notView5 = true, .manageMask = 64},
    {.id = ID_IMPORT_USERS, .notView5 = true, .manageMask = 8192},
    {.id = ID_IMPORT_LOGS, .notView5 = true, .manageMask = 8192},
    {.id = ID_OPTIONS, .notView5 = true, .manageMask = 4096},
    {.id = ID_CONNECT_SERVER, .notView5 = true, .manageMask = 4096},
    {.id = ID_APP_ABOUT},
    {.id = ID_APP_EXIT},
    {.id = ID_USER_ADD, .notView5 = true, .manageMask = 2},
    {.id = ID_CODE_COMPANY, .notView5 = true, .manageMask = 2},
    {.id = ID_CODE_DEPARTMENT, .notView5 = true, .manageMask = 2},
    {.id = ID_CODE_TITLE, .notView5 = true, .manageMask = 2},
    {.id = ID_CUSTOM_FIELDS, .notView5 = true, .manageMask = 2},
    {.id = ID_DEVICE_ADD, .notView5 = true, .manageMask = 64},
    {.id = ID_CONTROLLER_ADD, .notView5 = true, .manageMask = 64},
    {.id = ID_DEVICE_TIME, .manageMask = 64, .views = kDeviceViews, .needDeviceRecord = true,
     .forbiddenKinds = Bits({kTreeUsbDrive, kTreeVirtualTerminal})},
    {.id = ID_FIRMWARE_UPGRADE, .manageMask = 64, .views = Bits({2, 8, 10}),
     .kinds = Bits({kTreeDevice, kTreeServerTerminal, kTreePlusReader, kTreeServerPlusReader}),
     .notController = true},
    {.id = ID_RESET_CODE, .notView5 = true, .manageMask = 64, .needDeviceRecord = true},
    {.id = ID_PASSWORD_RESET, .notView5 = true, .manageMask = 64, .needDeviceRecord = true},
    {.id = ID_SITEKEY_SMART, .notView5 = true, .manageMask = 64, .needDeviceRecord = true},
    {.id = ID_SITEKEY_MIFARE, .notView5 = true, .manageMask = 64, .needDeviceRecord = true},
    {.id = ID_ACCESS_TIMECODE, .notView5 = true, .manageMask = 16},
    {.id = ID_ACCESS_HOLIDAYGROUP, .notView5 = true, .manageMask = 16},
    {.id = ID_ACCESS_TIMEZONE, .notView5 = true, .manageMask = 16},
    {.id = ID_ACCESS_DOORZONE, .notView5 = true, .manageMask = 16, .accessModelClassic = true},
    {.id = ID_ACCESS_GROUP, .notView5 = true, .manageMask = 16},
    {.id = ID_THEME_0, .check = kCheckTheme},
    {.id = ID_THEME_1, .check = kCheckTheme},
    {.id = ID_THEME_2, .check = kCheckTheme},
    {.id = ID_THEME_3, .check = kCheckTheme},
    {.id = ID_SHORTCUT_LAST_ITEM, .check = kCheckLastItem},
    {.id = ID_CONTROLLER_COMMAND, .views = Bits({7}), .kinds = Bits({kTreeController}),
     .needConnection = true},
    {.id = ID_LOCK_CONTROLLER},
    {.id = ID_UNLOCK_CONTROLLER},
    {.id = ID_RELOAD_ALL, .notView5 = true},
    {.id = ID_VIEW_TOOLBAR, .check = kCheckToolbar},
    {.id = ID_VIEW_FIELDCHOOSER, .check = kCheckFieldChooser},
    {.id = ID_NEXT_PANE},
    {.id = ID_PREV_PANE},
    {.id = ID_SELECT_ALL},
    {.id = ID_EDIT_COPY},
};
// clang-format on

const CommandRule* FindRule(int id) {
    // The first match wins, so a second row for the same id would have no effect.
    for (const CommandRule& rule : kRules) {
        if (rule.id == id) {
            return &rule;
        }
    }
    return nullptr;
}

// The range test comes before the shift, which is undefined for a negative count or one of 32 and
// more. Such a value is in no set: it fails an allowed list but passes a forbidden one.
bool InSet(unsigned set, int value) {
    return value >= 0 && value < 32 && (set & (1u << value)) != 0;
}

} // namespace

CommandState EvaluateCommand(int commandId, const CommandContext& c) {
    CommandState state;
    const CommandRule* rule = FindRule(commandId);
    if (!rule) {
        return state;
    }
    // Set before the conditions are tested, so callers can tell a disabled command from an id
    // without a rule.
    state.known = true;
    bool ok = true;
    ok = ok && !(rule->notView5 && c.currentView == kMonitoringListView);
    ok = ok && c.rights.View(rule->viewMask) && c.rights.Manage(rule->manageMask);
    ok = ok && (rule->views == 0 || InSet(rule->views, c.currentView));
    ok = ok && (!rule->needDeviceRecord || c.deviceRecordCount > 0);
    ok = ok && (rule->kinds == 0 || InSet(rule->kinds, c.selectionKind));
    ok = ok && !InSet(rule->forbiddenKinds, c.selectionKind);
    // Without a current device the family is 0, so this condition alone does not disable the
    // command; the rule's views and kinds have to do that.
    ok = ok && (!rule->notController || c.currentFamily != kFamilyQLACon);
    ok = ok && (!rule->accessModelClassic || !c.useAccessGroupEx);
    ok = ok && (!rule->needConnection || c.deviceConnected);
    state.enabled = ok;
    // The mark does not depend on enabled: a disabled command can still show as checked.
    switch (rule->check) {
    case kCheckTheme:
        // Relies on the theme ids being consecutive from ID_THEME_0: with themeIndex 2 only the id
        // two above it is checked.
        state.checked = commandId - ID_THEME_0 == c.themeIndex;
        break;
    case kCheckLastItem:
        state.checked = c.lastItemVisible;
        break;
    case kCheckToolbar:
        state.checked = c.toolbarVisible;
        break;
    case kCheckFieldChooser:
        state.checked = c.fieldChooserVisible;
        break;
    case kNoCheck:
        break;
    }
    return state;
}

bool IsCommandEnabled(int commandId, const CommandContext& context) {
    // False for an unknown id as well, since its state keeps the defaults.
    return EvaluateCommand(commandId, context).enabled;
}
