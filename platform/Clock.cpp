#include "platform/Clock.h"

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
        sleeper(milliseconds);
    } else if (milliseconds > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
}

void SetSleeper(std::function<void(int)> sleeper) {
    std::lock_guard<std::mutex> guard(g_sleeperLock);
    g_sleeper = std::move(sleeper);
}
