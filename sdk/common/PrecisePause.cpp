#include "common/PrecisePause.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

// How late sleeps wake up, averaged over the recent ones (nanoseconds). The sleep ends early by
// twice that, within the bounds below, and the rest is waited out on the clock. The margin stays
// small: on an overloaded machine a thread that watches the clock for long is itself put aside,
// which costs more than the late wake-up it avoids.
std::atomic<int64_t> g_averageLateNs{500'000};
constexpr int64_t kMinMarginNs = 500'000;
constexpr int64_t kMaxMarginNs = 2'000'000;

} // namespace

void PauseUntil(Clock::time_point deadline) {
    const int64_t average = g_averageLateNs.load(std::memory_order_relaxed);
    const auto wake = deadline - Ns(std::clamp(2 * average, kMinMarginNs, kMaxMarginNs));
    if (Clock::now() < wake) {
        std::this_thread::sleep_until(wake);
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
