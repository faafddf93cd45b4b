#include "platform/Clock.h"

#include <mutex>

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
