#include "common/PrecisePause.h"

#include <algorithm>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;
using Ns = std::chrono::nanoseconds;

// How late sleeps wake up, kept for the most recent ones (nanoseconds). The sleep ends early by the
// margin, the rest is waited out on the clock. The margin is the third quartile of the recent
// lateness plus a little: wake-ups on a virtual machine are late by a steady amount most of the time
// and now and then by milliseconds. An average would be pulled up by those rare ones and keep the
// clock watched needlessly for many pauses after; the quartile follows the usual wake-up. A wake-up
// later than the margin costs only its own excess, once. The margin also stays small because on an
// overloaded machine a thread that watches the clock for long is itself put aside.
constexpr int kRecentWakeUps = 32;
constexpr int64_t kMarginAboveQuartileNs = 10'000;
constexpr int64_t kMinMarginNs = 20'000;
constexpr int64_t kMaxMarginNs = 2'000'000;

class WakeUpLateness {
  public:
    int64_t margin() {
        std::lock_guard lock(m_mutex);
        return m_margin;
    }
    void add(int64_t lateNs) {
        std::lock_guard lock(m_mutex);
        m_recent[m_next] = std::min(lateNs, kMaxMarginNs);
        m_next = (m_next + 1) % kRecentWakeUps;
        m_count = std::min(m_count + 1, kRecentWakeUps);
        int64_t sorted[kRecentWakeUps] = {};
        std::copy(m_recent, m_recent + m_count, sorted);
        int64_t* quartile = sorted + (m_count - 1) * 3 / 4;
        std::nth_element(sorted, quartile, sorted + m_count);
        m_margin = std::clamp(*quartile + kMarginAboveQuartileNs, kMinMarginNs, kMaxMarginNs);
    }

  private:
    std::mutex m_mutex;
    int64_t m_recent[kRecentWakeUps] = {};
    int m_next = 0;
    int m_count = 0;
    int64_t m_margin = 200'000; // until the first wake-ups are measured
};

WakeUpLateness g_lateness;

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
    const auto wake = deadline - Ns(g_lateness.margin());
    if (Clock::now() < wake) {
        SleepUntil(wake);
        g_lateness.add(std::chrono::duration_cast<Ns>(Clock::now() - wake).count());
    }
    while (Clock::now() < deadline) {
        // At most the margin: watched on the clock, never ending early.
    }
}

void PausePrecisely(int ms) {
    if (ms > 0)
        PauseUntil(Clock::now() + std::chrono::milliseconds(ms));
}
