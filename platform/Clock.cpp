/*
 * Supplies the current time and the program's pauses, each through a replaceable function with its
 * own mutex. Without an installed function, the system clock and a real sleep serve.
 */
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace {
std::mutex g_clockLock;
std::function<QDateTime()> g_clock;
} // namespace

QDateTime CurrentDateTime() {
    std::function<QDateTime()> clock;
    {
        // The function is copied under the lock and called after its release, so an installed
        // clock may itself call SetClock without deadlock.
        std::lock_guard<std::mutex> guard(g_clockLock);
        clock = g_clock;
    }
    return clock ? clock() : QDateTime::currentDateTime();
}

void SetClock(std::function<QDateTime()> clock) {
    std::lock_guard<std::mutex> guard(g_clockLock);
    g_clock = std::move(clock);
}

namespace {
std::mutex g_sleeperLock;
std::function<void(int)> g_sleeper;
} // namespace

void SleepMilliseconds(int milliseconds) {
    std::function<void(int)> sleeper;
    {
        std::lock_guard<std::mutex> guard(g_sleeperLock);
        sleeper = g_sleeper;
    }
    if (sleeper) {
        // A sleeper receives zero and negative values too; the real sleep skips them.
        sleeper(milliseconds);
    } else if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void SetSleeper(std::function<void(int)> sleeper) {
    std::lock_guard<std::mutex> guard(g_sleeperLock);
    g_sleeper = std::move(sleeper);
}

bool OnWindowThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void PauseServingWindow(int milliseconds) {
    bool sleeperSet = false;
    {
        std::lock_guard<std::mutex> guard(g_sleeperLock);
        sleeperSet = static_cast<bool>(g_sleeper);
    }
    if (sleeperSet || !OnWindowThread()) {
        SleepMilliseconds(milliseconds);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    // The rest is measured anew each round, because a served event may take longer than its 10 ms
    // limit. With 3 ms left, the sleep is cut from 5 to 3.
    for (qint64 left = milliseconds; left > 0; left = milliseconds - clock.elapsed()) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, static_cast<int>(std::min<qint64>(left, 10)));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min<qint64>(left, 5)));
    }
}
