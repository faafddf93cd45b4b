/*
 * Keeps one shared instance of each option and hook object, built on its first use, so a hook can
 * be installed even during static initialization.
 */
#include "core/app/DeviceViewHooks.h"
#include "core/app/LockingHooks.h"
#include "core/app/TemplateOptions.h"

CTemplateOptions& TemplateOptions() {
    static CTemplateOptions options;
    return options;
}

CLockingHooks& LockingHooks() {
    static CLockingHooks hooks;
    return hooks;
}

std::function<void(CDeviceRecord& record)>& InsertLocalDeviceHook() {
    static std::function<void(CDeviceRecord & record)> hook;
    return hook;
}

void InsertLocalDevice(CDeviceRecord& record) {
    if (InsertLocalDeviceHook()) {
        InsertLocalDeviceHook()(record);
    }
}

// Test the returned function before calling it: an empty std::function throws.
std::function<void()>& RefreshReaderInfoViewHook() {
    static std::function<void()> hook;
    return hook;
}
