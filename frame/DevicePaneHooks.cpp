/*
 * Holds the pane's hooks in one shared object and chains menu commands: each added command wraps
 * the handlers installed before it and passes other IDs on.
 */
#include "frame/DevicePaneHooks.h"

#include <utility>

CDevicePaneHooks& DevicePaneHooks() {
    static CDevicePaneHooks hooks;
    return hooks;
}

void AddDevicePaneCommand(int commandId, std::function<void()> run, std::function<bool()> enabled) {
    CDevicePaneHooks& hooks = DevicePaneHooks();
    // Adding an ID a second time puts the newer handler in front, and the older is no longer
    // reached.
    hooks.runCommand = [commandId, run = std::move(run), before = std::move(hooks.runCommand)](int id) {
        if (id == commandId) {
            if (run) {
                run();
            }
        } else if (before) {
            before(id);
        }
    };
    hooks.commandEnabled = [commandId, enabled = std::move(enabled),
                            before = std::move(hooks.commandEnabled)](int id) {
        if (id == commandId) {
            return enabled ? enabled() : true;
        }
        return before ? before(id) : false;
    };
}
