// A background worker (a monitoring poll, a device walk) that holds another device current on the
// link while the window's thread starts a run over the devices.
#pragma once

#include "core/DeviceRecord.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

// `run` starts on this thread once the worker has made `other` current in its background session; the
// worker lets the link go a little later (its session puts the window's device back as it ends).
inline void RunWhileAWorkerHolds(CDeviceRecord* other, const std::function<void()>& run) {
    std::promise<void> holding;
    std::thread worker([&] {
        const CDeviceSession session(CDeviceSession::Background);
        CQuietConnect quiet;
        EXPECT_EQ(theApp.ConnectDevice(other), kConnectOk);
        holding.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    holding.get_future().wait();
    run();
    worker.join();
}
