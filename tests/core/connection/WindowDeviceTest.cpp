// The window's copy of its current device: the device the window's own commands made current, read
// on the window's thread without a session while workers (the monitoring worker, a walk's workers)
// make their devices current inside background sessions.
#include "ConnectionTestSupport.h"

#include "core/app/DeviceSession.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

using namespace conntest;
using portavia::sim::TerminalSimulator;

namespace windowdevicetest {

constexpr uint32_t kTerminalA = 1;
constexpr uint32_t kTerminalB = 2;

using WindowDevice = ConnectionFixture;

// Runs `work` on another thread inside a session of the kind; `whileHeld` runs on this thread while
// that session is still held (after `work`), then the session ends.
void InSessionOnAnotherThread(CDeviceSession::Kind kind, const std::function<void()>& work,
                              const std::function<void()>& whileHeld) {
    std::mutex mutex;
    std::condition_variable changed;
    bool worked = false;
    bool asked = false;
    std::thread worker([&] {
        CDeviceSession session(kind);
        work();
        std::unique_lock lock(mutex);
        worked = true;
        changed.notify_all();
        changed.wait(lock, [&] { return asked; });
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return worked; });
    }
    whileHeld();
    {
        std::lock_guard lock(mutex);
        asked = true;
    }
    changed.notify_all();
    worker.join();
}

TEST_F(WindowDevice, FollowsTheWindowsCommandsOnlyAndComesBackWithTheBackgroundSessionsRestore) {
    TerminalSimulator sim(SimConfigWithSdkKeys());
    sim.addTerminal(kTerminalA);
    sim.addTerminal(kTerminalB);
    const uint16_t port = sim.listenTcp();
    CDeviceRecord* a = AddDevice(kTerminalA, kFamilyTalonis, kLinkTcp);
    CDeviceRecord* b = AddDevice(kTerminalB, kFamilyTalonis, kLinkTcp);
    a->nIPPort = port;
    b->nIPPort = port;
    {
        CDeviceSession session;
        ASSERT_EQ(theApp.ConnectDevice(a), kConnectOk);
    }
    const auto isA = [](bool connected) {
        const CAppConnection::WindowDevice d = theApp.WindowCurrentDevice();
        return d.nDeviceID == kTerminalA && d.nFamily == kFamilyTalonis && d.bConnected == connected;
    };
    EXPECT_TRUE(isA(true));

    // A worker connects B in a background session (a walk's device, a monitoring poll): while it
    // holds it the window still sees A, and A is the window's afterwards.
    InSessionOnAnotherThread(
        CDeviceSession::Background,
        [&] {
            ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk);
            EXPECT_EQ(theApp.m_Connection->nDeviceID, kTerminalB);
        },
        [&] { EXPECT_TRUE(isA(true)) << "the worker's device passed for the window's"; });
    EXPECT_TRUE(isA(true));

    // The worker closes A's link: A comes back not connected.
    InSessionOnAnotherThread(
        CDeviceSession::Background, [&] { theApp.CloseDeviceHandle(a); }, [] {});
    EXPECT_TRUE(isA(false));

    // A command of the window run on a step's worker (a foreground session) moves it.
    InSessionOnAnotherThread(
        CDeviceSession::Foreground, [&] { ASSERT_EQ(theApp.ConnectDevice(b), kConnectOk); }, [] {});
    const CAppConnection::WindowDevice now = theApp.WindowCurrentDevice();
    EXPECT_EQ(now.nDeviceID, kTerminalB);
    EXPECT_EQ(now.nFamily, kFamilyTalonis);
    EXPECT_TRUE(now.bConnected);
}

} // namespace windowdevicetest
