// The progress pop-up's refresh rule, the wait cursor and the fake timers the pop-up tests run on.
#include "frame/ProgressPopupState.h"
#include "frame/TimerSource.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgressRefresh, UnchangedPercentageIsSkippedForTwentyCallsAndTheCounterStartsOverAboveThirty) {
    CProgressPopupState state;
    std::vector<int> repainted;
    // Every call offers the same 40 %. Call 1 repaints, 2 to 20 are skipped, and 21 to 31 repaint.
    // After the restart the skipped run is one longer, 32 to 51, because call 31 itself repainted.
    for (int call = 1; call <= 60; ++call) {
        state.SetNew(QStringLiteral("x"), 40);
        if (state.Refresh()) {
            repainted.push_back(call);
        }
    }
    // Call 31 repaints and starts the count over, so 32 to 51 are skipped again.
    EXPECT_EQ(
        (std::vector<int>{1, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 52, 53, 54, 55, 56, 57, 58, 59, 60}),
        repainted);
}

TEST(ProgressRefresh, EndsAndEmptyTextsAlwaysAndNeverChangeWhatTheyShould) {
    CProgressPopupState state;
    state.SetNew(QStringLiteral("a"), 0);
    EXPECT_TRUE(state.Refresh());
    state.SetNew(QStringLiteral("b"), 0);
    EXPECT_TRUE(state.Refresh()); // 0 % is never skipped
    EXPECT_EQ("b", state.ShownText());
    // An empty text still repaints but leaves the text on show, so "b" survives both calls while
    // the percentage moves to 100.
    state.SetNew(QString(), 100);
    EXPECT_TRUE(state.Refresh());
    state.SetNew(QString(), 100);
    EXPECT_TRUE(state.Refresh()); // nor is 100 %
    EXPECT_EQ("b", state.ShownText());
    EXPECT_EQ(100, state.LastPercentage());
    state.ResetPercentage();
    EXPECT_EQ(0, state.LastPercentage());
    EXPECT_EQ(0, state.NewPercentage());
}

TEST(WaitCursor, IsOneStateNotACount) {
    std::vector<bool> applied;
    CWaitCursor cursor([&applied](bool on) { applied.push_back(on); });
    cursor.Begin();
    cursor.Begin();
    cursor.Begin();
    EXPECT_TRUE(cursor.IsOn());
    // One End undoes three Begins. The callback hears of changes only: five calls, two
    // notifications.
    cursor.End();
    EXPECT_FALSE(cursor.IsOn());
    cursor.End();
    EXPECT_EQ((std::vector<bool>{true, false}), applied);
}

TEST(FakeTimerSource, FiresDueTimersEarliestFirstAndOnlyOnce) {
    CFakeTimerSource timers;
    std::vector<std::pair<int, long long>> fired;
    timers.SetCallback([&](int id) {
        fired.emplace_back(id, timers.Now());
        EXPECT_FALSE(timers.IsArmed(id)); // disarmed before its callback
        // The firing is recorded before this check, so the size is 2 when timer 250 first fires at
        // 1000. At 1100 the size is 3 and it is not armed again; without that limit it would go on
        // every 100 ms.
        if (id == 250 && fired.size() == 2) {
            timers.SetTimer(250, 100); // re-armed from inside
        }
    });
    timers.SetTimer(351, 2000);
    timers.SetTimer(250, 1000);
    timers.SetTimer(223, 500);
    timers.SetTimer(223, 700); // re-arming moves it
    timers.KillTimer(351);
    // Timer 223 fires at 700, not 500. Timer 250, armed again at 1000 for 100 ms, falls due at
    // 1100, still inside this advance, and so fires within the same call.
    timers.Advance(1500);
    EXPECT_EQ((std::vector<std::pair<int, long long>>{{223, 700}, {250, 1000}, {250, 1100}}), fired);
    EXPECT_EQ(1500, timers.Now());
    EXPECT_EQ(-1, timers.Remaining(351));
    timers.Advance(10000);
    EXPECT_EQ(3u, fired.size());
}

} // namespace
