#include "common/PrecisePause.h"

#include <algorithm>
#include <atomic>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

// How late sleeps wake up, averaged over the recent ones (nanoseconds). The sleep ends early by
// twice that, within the bounds below, and the rest is waited out on the clock. The margin stays
// small: on an overloaded machine a thread that watches the clock for long is itself put aside,
// which costs more than the late wake-up it avoids; on a quiet machine a wake-up is late by some tens
// of microseconds, and the clock is then watched for about that long (under 1 % of a core for a 20 ms
// pause).
std::atomic<int64_t> g_averageLateNs{100'000};
constexpr int64_t kMinMarginNs = 100'000;
constexpr int64_t kMaxMarginNs = 2'000'000;

// Sleeps until wake with the thread's timer slack at its least, so that the kernel does not add its
// usual 50 microseconds to the wake-up; the slack is set back afterwards.
void SleepUntil(Clock::time_point wake) {
#ifdef __linux__
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    const bool changed = slack > 1 && prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    std::this_thread::sleep_until(wake);
    if (changed)
        prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(slack), 0, 0, 0);
#else
    std::this_thread::sleep_until(wake);
#endif
}

} // namespace

void PauseUntil(Clock::time_point deadline) {
    const int64_t average = g_averageLateNs.load(std::memory_order_relaxed);
    const auto wake = deadline - Ns(std::clamp(2 * average, kMinMarginNs, kMaxMarginNs));
    if (Clock::now() < wake) {
        SleepUntil(wake);
        const int64_t late = std::chrono::duration_cast<Ns>(Clock::now() - wake).count();
        g_averageLateNs.store(average + (std::min(late, kMaxMarginNs) - average) / 8,
                              std::memory_order_relaxed);
    }
    while (Clock::now() < deadline) {
        // At most the margin: watched on the clock, never ending early.
    }
}

void PausePrecisely(int ms) {
    if (ms > 0)
        PauseUntil(Clock::now() + std::chrono::milliseconds(ms));
}
