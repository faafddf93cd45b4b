// The event queue fed directly: its bound, its order, positions past the end, and the coalesced
// refresh notifications of the views.
#include "MonitorTestSupport.h"

#include "portavia_sdk.h"

#include <thread>

using namespace monitortest;

namespace {

class MonitorQueue : public MonitorFixture {
  protected:
    static TQLogRecord Event(uint32_t user) {
        TQLogRecord r{};
        r.event = 55;
        r.time = 1000;
        r.userId = user;
        return r;
    }
};

TEST_F(MonitorQueue, KeepsTheNewest5000InOrder) {
    for (uint32_t u = 1; u <= 5000; ++u) {
        ASSERT_TRUE(MonitorEngine().QueueTerminalRecord(Event(u), 1, 11));
    }
    EXPECT_EQ(g_MonitorEventList.GetAt(0)->nUserID, 1u);
    MonitorEngine().QueueTerminalRecord(Event(5001), 1, 11);
    ASSERT_EQ(g_MonitorEventList.GetCount(), 5000u);
    EXPECT_EQ(g_MonitorEventList.GetAt(0)->nUserID, 2u); // the 5001st dropped the oldest

    for (uint32_t u = 10001; u <= 16000; ++u) {
        MonitorEngine().QueueTerminalRecord(Event(u), 1, 11);
    }
    ASSERT_EQ(g_MonitorEventList.GetCount(), 5000u);
    for (size_t i = 0; i < 5000; ++i) {
        ASSERT_EQ(g_MonitorEventList.GetAt(i)->nUserID, 11001u + i) << i;
    }
    EXPECT_EQ(g_MonitorEventList.GetAt(5000), nullptr);
    EXPECT_EQ(g_MonitorEventList.GetAt(size_t(-1)), nullptr);
}

TEST_F(MonitorQueue, RefreshesAreCoalescedAndNeverLost) {
    CMonitorViewSink view;
    int posts = 0;
    view.post = [&posts] { ++posts; };
    MonitorEngine().AddView(&view);
    for (uint32_t u = 1; u <= 100; ++u) {
        MonitorEngine().QueueTerminalRecord(Event(u), 1, 11);
    }
    EXPECT_EQ(posts, 1); // one pending refresh for the burst

    // The view clears its flag before it counts: an event after the count posts again.
    view.pending = 0;
    size_t counted = 0;
    {
        std::lock_guard lock(theApp.MonitorEventListLock);
        counted = g_MonitorEventList.GetCount();
    }
    MonitorEngine().QueueTerminalRecord(Event(101), 1, 11);
    EXPECT_EQ(posts, 2);
    EXPECT_EQ(counted, 100u);

    MonitorEngine().RemoveView(&view);
    view.pending = 0;
    MonitorEngine().QueueTerminalRecord(Event(102), 1, 11);
    EXPECT_EQ(posts, 2); // a view whose window is gone gets nothing
}

// A burst from a worker thread while a reader refreshes: the reader always ends with the last event.
TEST_F(MonitorQueue, AfterABurstTheViewShowsTheLastEvent) {
    CMonitorViewSink view;
    std::atomic<int> posts{0};
    view.post = [&posts] { ++posts; };
    MonitorEngine().AddView(&view);
    std::thread worker([] {
        for (uint32_t u = 1; u <= 6000; ++u) {
            MonitorEngine().QueueTerminalRecord(Event(u), 1, 11);
        }
    });
    uint32_t shownLast = 0;
    auto refresh = [&] {
        view.pending = 0;
        std::lock_guard lock(theApp.MonitorEventListLock);
        const size_t n = g_MonitorEventList.GetCount();
        shownLast = n ? g_MonitorEventList.GetAt(n - 1)->nUserID : 0;
    };
    while (shownLast != 6000) {
        if (view.pending) {
            refresh();
        }
        std::this_thread::yield();
    }
    worker.join();
    // A refresh can still be due when the last event came between the flag's clearing and the count
    // that already showed it: that refresh shows the same last event, and nothing else is pending.
    if (view.pending.load() != 0) {
        refresh();
        EXPECT_EQ(shownLast, 6000u);
    }
    EXPECT_EQ(view.pending.load(), 0);
    EXPECT_LT(posts.load(), 6000);
    MonitorEngine().RemoveView(&view);
}

} // namespace
