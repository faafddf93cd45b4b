/*
 * Holds one selection value and two callbacks in function-local statics, returned by reference so
 * that callers share them.
 */
#include "core/app/PendingAppObject.h"
#include "core/app/PendingDeviceViews.h"

int& PendingSelectedNodeKind() {
    static int kind = -1;
    return kind;
}

std::function<void(CDeviceRecord& record)>& InsertLocalDeviceHook() {
    static std::function<void(CDeviceRecord & record)> hook;
    return hook;
}

void InsertLocalDevice(CDeviceRecord& record) {
    // Calling an empty std::function would throw.
    if (InsertLocalDeviceHook()) {
        InsertLocalDeviceHook()(record);
    }
}

std::function<void()>& RefreshReaderInfoViewHook() {
    static std::function<void()> hook;
    return hook;
}
