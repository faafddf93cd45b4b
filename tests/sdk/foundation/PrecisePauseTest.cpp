#include "common/PrecisePause.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The margin the pause sleeps short by is learnt from the wake-ups of every thread that pauses:
// whatever it learns, no pause may end before its deadline.
TEST(PrecisePause, NoPauseEndsEarlyWhileSeveralThreadsPause) {
    std::vector<std::thread> threads;
    std::vector<int> early(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&early, t] {
            for (int i = 0; i < 40; ++i) {
                const auto deadline = Clock::now() + std::chrono::microseconds(500 + 250 * ((i + t) % 8));
                PauseUntil(deadline);
                if (Clock::now() < deadline)
                    ++early[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(early, std::vector<int>(4, 0));
}

TEST(PrecisePause, ADeadlineAlreadyPastReturnsWithoutSleeping) {
    const auto before = Clock::now();
    PauseUntil(before - std::chrono::seconds(1));
    PausePrecisely(0);
    PausePrecisely(-5);
    // Far below any sleep of the pauses above (a whole second and more).
    EXPECT_LT(Clock::now() - before, std::chrono::milliseconds(500));
}

} // namespace
