#include "common/PrecisePause.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

// How late sleeps wake up, averaged over the recent ones (nanoseconds). The sleep ends early by
// twice that, within the bounds below, so that the rest is waited out on the clock instead of
// overshooting: a busy machine wakes threads later than an idle one.
std::atomic<int64_t> g_averageLateNs{1'000'000};
constexpr int64_t kMinMarginNs = 1'000'000;
constexpr int64_t kMaxMarginNs = 10'000'000;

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
