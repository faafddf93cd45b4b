// Live monitoring and the log download of the same terminals: the cache clears that keep monitoring
// from showing an event twice never touch the devices' logs, so a new-logs download after
// monitoring stores every recorded event exactly once, including those the view lost to a full
// cache.
#include "LogTestSupport.h"

#include "core/db/DbDate.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/MonitorEngine.h"
#include "terminal/TerminalLogCommands.h"
#include "tests/common/SessionHelpers.h"

#include <mutex>
#include <set>

using namespace logtest;
using portavia::sim::LogStore;
using portavia::sim::makeLogRecord;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalSimulator;

namespace {

uint32_t EventAt(int day, int hour, int minute, int second = 0) {
    return uint32_t(DeviceTimeOfFields(24, 3, day, hour, minute, second));
}

class MonitorThenDownload : public LogFixture {
  protected:
    void SetUp() override {
        LogFixture::SetUp();
        std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
        ClearEvents();
        theApp.m_bPolling = 1;
    }
    void TearDown() override {
        theApp.m_bPolling = 0;
        ClearEvents();
        LogFixture::TearDown();
    }
    static void ClearEvents() {
        std::lock_guard lock(theApp.MonitorEventListLock);
        g_MonitorEventList.RemoveAll();
    }
    static size_t EventCount() {
        std::lock_guard lock(theApp.MonitorEventListLock);
        return g_MonitorEventList.GetCount();
    }
    // An event the terminal records now, into its log and its cache; remembered as its stored row.
    void Record(TerminalSimulator& sim, uint32_t id, uint8_t event, uint32_t time, uint32_t user,
                uint32_t source) {
        sim.with(id, [&](SimTerminal& t) {
            t.state<LogStore>().record(makeLogRecord(event, time, user));
            return 0;
        });
        recorded.push_back(std::to_string(id) + "/" + std::to_string(event) + "/" + std::to_string(user) +
                           "/" + std::to_string(source));
    }
    // The stored rows as "device/event/user/source".
    std::multiset<std::string> Stored() {
        std::multiset<std::string> out;
        for (const std::string& row : StoredRows()) {
            size_t cut = 0;
            for (int fields = 0; fields < 4; ++fields) {
                cut = row.find('/', cut) + 1;
            }
            out.insert(row.substr(0, cut - 1));
        }
        return out;
    }

    std::vector<std::string> recorded;
};

TEST_F(MonitorThenDownload, EveryRecordedEventIsStoredExactlyOnce) {
    TerminalSimulator sim(SimKeys());
    const uint16_t port = sim.listenTcp();
    sim.addTerminal(3);
    sim.addTerminal(4);
    sim.addTerminal(5, 16);
    for (uint32_t id : {3u, 4u, 5u}) {
        CDeviceRecord* record = AddDevice(id, id == 5 ? kFamilyQL2Reader : kFamilyTalonis, kLinkTcp, port);
        record->nDeviceType = id == 5 ? 16 : 7;
        ASSERT_EQ(ConnectInSession(record), kConnectOk);
        record->nStatus = id == 5 ? 13 : 7;
    }
    for (const uint32_t id : {3u, 4u, 5u}) {
        ASSERT_TRUE(MonitorEngine().ClearDeviceLogCache(int(id))) << id;
    }

    // Monitoring: events between passes, one terminal recording more than its cache holds.
    int minute = 0;
    for (int round = 0; round < 4; ++round) {
        for (uint32_t id : {3u, 4u, 5u}) {
            ++minute;
            Record(sim, id, round % 2 ? 39 : 55, EventAt(15, 9, minute), uint32_t(100 + minute),
                   id == 5 ? 12 : 11);
        }
        MonitorEngine().PollDeviceLogCaches();
    }
    for (int i = 0; i < 70; ++i) {
        Record(sim, 4, 55, EventAt(15, 10, i % 60, i / 60), uint32_t(200 + i), 11);
    }
    MonitorEngine().PollDeviceLogCaches();
    MonitorEngine().PollDeviceLogCaches();
    EXPECT_EQ(EventCount(), 12u + 64u); // the view lost the overrun's 6 oldest
    EXPECT_EQ(sim.with(4, [](SimTerminal& t) { return t.state<LogStore>().cache.size(); }), 0u);

    // The download after monitoring: each event once.
    host.choose = {3, 4, 5};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(Stored(), std::multiset<std::string>(recorded.begin(), recorded.end()));

    // More monitoring, then the next download adds only the new events.
    for (uint32_t id : {3u, 5u}) {
        Record(sim, id, 55, EventAt(16, 8, int(id)), 300 + id, id == 5 ? 12 : 11);
    }
    MonitorEngine().PollDeviceLogCaches();
    EXPECT_EQ(EventCount(), 12u + 64u + 2u);
    host.choose = {3, 4, 5};
    EXPECT_EQ(logic->DownloadNewLogs(), 1);
    EXPECT_EQ(Stored(), std::multiset<std::string>(recorded.begin(), recorded.end()));
    EXPECT_EQ(StoredCount(), int(recorded.size()));
}

} // namespace
