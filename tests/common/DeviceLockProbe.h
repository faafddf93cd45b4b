// Whether another thread can take the application's device lock (as a background session does) within
// the given time; it lets the lock go again at once.
#pragma once

#include "core/app/PortaviaApp.h"

#include <chrono>
#include <thread>

inline bool DeviceLockFreeForOthers(std::chrono::milliseconds within) {
    bool taken = false;
    std::thread other([&taken, within] {
        const auto until = std::chrono::steady_clock::now() + within;
        while (!taken && std::chrono::steady_clock::now() < until) {
            taken = theApp.DeviceIoLock.try_lock();
            if (!taken) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (taken) {
            theApp.DeviceIoLock.unlock();
        }
    });
    other.join();
    return taken;
}
