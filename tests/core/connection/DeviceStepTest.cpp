// A device step of a sending loop runs on a worker in a session while the window thread's loop
// turns; what the user does to the windows meanwhile is refused, and afterwards is served again.
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "platform/Clock.h"

#include "tests/common/LoopGapWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "device_step_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() != nullptr ? QCoreApplication::instance()
                                                                           : new QCoreApplication(argc, argv);
    return *app;
}

class InputCounter : public QObject {
  public:
    int presses = 0;
    bool event(QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            ++presses;
            return true;
        }
        return QObject::event(event);
    }
};

TEST(DeviceStep, RunsOnAWorkerInASessionWhileTheLoopTurnsAndRefusesInputMeanwhile) {
    App();
    constexpr int kStepMs = 1000; // the step's own time: the window would stand still for all of it
    InputCounter target;
    bool lockTakenByWorker = false;
    bool sessionInStep = false;
    std::thread::id stepThread;
    LoopGapWatch watch;
    // Half-way through the step the window thread gets a key press and looks at the device lock.
    QTimer::singleShot(150, [&] {
        std::unique_lock held(theApp.DeviceIoLock, std::try_to_lock);
        lockTakenByWorker = !held.owns_lock();
        QEvent press(QEvent::KeyPress);
        QCoreApplication::sendEvent(&target, &press);
    });
    const int result = RunDeviceStepFor([&] {
        stepThread = std::this_thread::get_id();
        sessionInStep = CDeviceSession::HeldByThisThread();
        EXPECT_TRUE(DeviceStepRunning());
        std::this_thread::sleep_for(std::chrono::milliseconds(kStepMs));
        return 7;
    });
    EXPECT_LT(watch.LongestGapMs(), LoopGapLimitFor(kStepMs));
    EXPECT_EQ(result, 7);
    EXPECT_NE(stepThread, std::this_thread::get_id());
    EXPECT_TRUE(sessionInStep);
    EXPECT_TRUE(lockTakenByWorker);
    EXPECT_EQ(target.presses, 0);
    EXPECT_FALSE(DeviceStepRunning());

    QEvent press(QEvent::KeyPress);
    QCoreApplication::sendEvent(&target, &press);
    EXPECT_EQ(target.presses, 1);
}

TEST(DeviceStep, RunsInPlaceUnderTheCallersSessionAndPassesFailuresOn) {
    App();
    {
        CDeviceSession held;
        std::thread::id stepThread;
        RunDeviceStep([&] { stepThread = std::this_thread::get_id(); });
        EXPECT_EQ(stepThread, std::this_thread::get_id()); // the lock could not be handed over
    }
    EXPECT_THROW(RunDeviceStep([] { throw std::runtime_error("link lost"); }), std::runtime_error);
    EXPECT_FALSE(CDeviceSession::HeldByThisThread());
    std::unique_lock free(theApp.DeviceIoLock, std::try_to_lock);
    EXPECT_TRUE(free.owns_lock());
}

// The server link is shared with the walks' and relay workers' sessions: the check of "Reload all"
// asks it (and closes it when it does not answer) only once the worker that holds the device lock
// has let go of it, while the window's loop turns.
TEST(DeviceStep, TheServerCheckWaitsForTheSessionThatHoldsTheLink) {
    App();
    SetSleeper([](int) {});
    std::atomic<bool> holding{false};
    std::atomic<bool> checked{false};
    std::thread walker([&] {
        CDeviceSession session(CDeviceSession::Background);
        holding = true;
        for (int i = 0; i < 100 && !checked; ++i) { // a second at most
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        holding = false;
    });
    while (!holding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int previous = theApp.m_hServer;
    theApp.m_hServer = -1; // no server: the check fails and closes the link
    LoopGapWatch watch;
    EXPECT_EQ(theApp.CheckServerConnection(), 2);
    const bool askedWhileHeld = holding;
    checked = true;
    walker.join();
    theApp.m_hServer = previous;
    SetSleeper({});
    EXPECT_FALSE(askedWhileHeld) << "the server link was used beside another session";
    EXPECT_LT(watch.LongestGapMs(), LoopGapLimitFor(1000)) << "the window stood still while the session held";
}

TEST(DeviceStep, AFixedPauseOnTheWindowThreadKeepsItsLoopTurning) {
    App();
    QElapsedTimer clock;
    clock.start();
    LoopGapWatch watch;
    PauseServingWindow(1000);
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(watch.LongestGapMs(), LoopGapLimitFor(1000));
    EXPECT_GT(watch.MeasuredTicks(), 10);
}

} // namespace
