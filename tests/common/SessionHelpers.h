// Device work of a test done as the program does it: inside a device session of the calling thread
// (the link's addressed device is read and written only there).
#pragma once

#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"

#include <utility>

// The record connected as the window's selection connects it: in a session of its own.
inline int ConnectInSession(CDeviceRecord* record) {
    const CDeviceSession session;
    return theApp.ConnectDevice(record);
}

// The work done (and its result given) inside a session.
template <typename Work> decltype(auto) InSession(Work&& work) {
    const CDeviceSession session;
    return std::forward<Work>(work)();
}
