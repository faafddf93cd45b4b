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

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

QCoreApplication& App() {
    static int argc = 1;
    static char name[] = "device_step_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app =
        QCoreApplication::instance() != nullptr ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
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
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return 7;
    });
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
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

TEST(DeviceStep, AFixedPauseOnTheWindowThreadKeepsItsLoopTurning) {
    App();
    QElapsedTimer clock;
    clock.start();
    LoopGapWatch watch;
    PauseServingWindow(300);
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(watch.LongestGapMs(), kLoopGapLimitMs);
    EXPECT_GT(watch.MeasuredTicks(), 10);
}

} // namespace
