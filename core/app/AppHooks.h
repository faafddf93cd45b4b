// What the application object asks of the main window and its panes, as replaceable functions:
// the main window fills them when it exists. They are required unless marked optional: one called
// while unset is reported (platform/RequiredHooks.h) and does nothing.
#pragma once

#include <cstdint>
#include <functional>

struct CAppFrameHooks {
    // The monitoring pane shows the monitoring state (1 on, 0 off).
    std::function<void(int on)> showMonitoringState;
    // The device pane selects the root of its device tree.
    std::function<void()> selectDeviceTreeRoot;
    // The monitoring view runs its event selection.
    std::function<void()> selectMonitorEvents;
    // One polling pass over the connected devices' log caches (filled by the log monitoring).
    std::function<void()> pollDeviceLogCaches;
    // When monitoring starts: the connected devices' log caches are to be cleared, each by the
    // polling worker before its first poll of the device (filled by the log monitoring; no device
    // call on the calling thread).
    std::function<void()> clearDeviceLogCaches;
    // Tells the monitoring views that the event list has new events (any thread; filled by the
    // log monitoring).
    std::function<void()> notifyMonitorViews;
    // Creates and shows the main window at the end of the start-up; false when that failed (the
    // start then ends). Optional: unset, the start-up goes on without creating one.
    std::function<bool()> createMainWindow;
    // Brings the published main window to the front (restoring it when minimised); false while no
    // main window has been published. Optional: unset until the window exists. Runs on the
    // user-interface thread.
    std::function<bool()> raiseMainWindow;
    // A device step on the user-interface thread could not reach the device its loop names (the
    // device's link failed: `result` is the code of the connect that failed); called there once the
    // step has ended. Optional.
    std::function<void(uint32_t deviceId, int result)> deviceUnreached;
};

CAppFrameHooks& AppFrameHooks();
