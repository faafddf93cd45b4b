// The one table that decides whether a frame command is enabled (and checked). Menus read it when
// they open; a command arriving any other way (accelerator, pane, another window) is checked
// against the same table before it runs and does nothing when its rule fails.
#pragma once

#include "frame/FrameRights.h"

// What the rules look at.
struct CommandContext {
    RightsMasks rights;
    int currentView = 0;
    int selectionKind = 0;     // kind of the node selected in the device tree
    int deviceRecordCount = 0; // records in g_DeviceMap
    int currentFamily = 0;     // family of the current device, 0 without one
    bool deviceConnected = false;
    bool useAccessGroupEx = false;
    // For the check marks.
    int themeIndex = 2;
    bool lastItemVisible = false;
    bool toolbarVisible = false;
    bool fieldChooserVisible = false;
};

struct CommandState {
    bool known = false; // the table has a rule for the id
    bool enabled = false;
    bool checked = false;
};

// The state of a command; an id without a rule is unknown (and then not enabled).
CommandState EvaluateCommand(int commandId, const CommandContext& context);
// Shorthand for EvaluateCommand(...).enabled.
bool IsCommandEnabled(int commandId, const CommandContext& context);
