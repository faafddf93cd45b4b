// Polling passes against the simulators: the terminal cache read and its clear, failures counted
// to the unreachable state, Quillet Plus readers and module readers, the selection rules.
#include "MonitorTestSupport.h"

using namespace monitortest;

namespace {

// Runs polling passes against simulated devices and checks both the queued events and the commands
// the devices received. A test connects or registers a device, puts records into its cache, calls
// Passes and compares QueuedEvents, whose last number is the source: 11 for terminals, 12 for
// Quillet Plus readers, the record's own for module readers. A read that returns records is
// followed by a clear, and a refused clear stays owed until it succeeds. Recorded frames include
// those of connecting, so tests that count them clear them first.
class MonitorPoll : public MonitorFixture {
  protected:
    void SetUp() override {
        MonitorFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(MonitorPoll, AnEventShowsOnceAndEachReadWithRecordsIsCleared) {
    ConnectedTerminal(m_sim, m_port, 3);
    m_sim.clearFrames();
    Record(m_sim, 3, 55, 7);
    // The first pass reads the event and clears the cache; the other two find it empty and send no
    // clear. That makes three reads and one clear.
    Passes(3);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"3/55/7/11"}));
    EXPECT_EQ(CountFrames(m_sim, 3, kCmdReadLogCache), 3);
    EXPECT_EQ(CountFrames(m_sim, 3, kCmdClearLogCache), 1);
    // The clear came right after the read that returned the record.
    std::vector<uint16_t> order;
    for (const auto& f : m_sim.frames()) {
        if (f.header.command == kCmdReadLogCache || f.header.command == kCmdClearLogCache) {
            order.push_back(f.header.command);
        }
    }
    EXPECT_EQ(order, (std::vector<uint16_t>{17, 16, 17, 17}));

    Record(m_sim, 3, 39, 8);
    Record(m_sim, 3, 55, 9);
    Passes(2);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"3/55/7/11", "3/39/8/11", "3/55/9/11"}));
}

TEST_F(MonitorPoll, MoreEventsThanTheCacheHoldsLoseTheOldestFromTheViewOnly) {
    ConnectedTerminal(m_sim, m_port, 3);
    // The cache holds 64 records, so 70 events push out users 1 to 6 and the view starts at user
    // 7. The terminal's own log still keeps all 70.
    for (uint32_t u = 1; u <= 70; ++u) {
        Record(m_sim, 3, 55, u);
    }
    Passes(1);
    const auto shown = QueuedEvents();
    ASSERT_EQ(shown.size(), 64u);
    EXPECT_EQ(shown.front(), "3/55/7/11");
    EXPECT_EQ(shown.back(), "3/55/70/11");
    EXPECT_EQ(m_sim.with(3, [](SimTerminal& t) { return t.state<LogStore>().records.size(); }), 70u);
}

TEST_F(MonitorPoll, AFailedClearIsMadeBeforeTheNextRead) {
    ConnectedTerminal(m_sim, m_port, 3);
    Record(m_sim, 3, 55, 7);
    portavia::sim::Faults faults;
    // The read still works, so the event is queued while the terminal's cache goes on holding it.
    faults.replyCodeFor[kCmdClearLogCache] = 105;
    m_sim.setFaults(faults);
    Passes(1);
    EXPECT_EQ(QueuedEvents().size(), 1u);

    // Still refused: the next poll reads nothing and counts a failure.
    m_sim.clearFrames();
    Passes(1);
    EXPECT_EQ(CountFrames(m_sim, 3, kCmdReadLogCache), 0);
    // A failed poll is followed by a status probe, and an answer to it sets the count back to 0.
    // Refused clears alone therefore don't make a terminal unreachable.
    EXPECT_EQ(g_DeviceMap.Lookup(3)->nFailCount, 0); // the probe answered

    // Accepted again: the owed clear goes first, then the read; the shown event never comes twice.
    m_sim.setFaults({});
    m_sim.clearFrames();
    Passes(1);
    ASSERT_FALSE(m_sim.frames().empty());
    EXPECT_EQ(m_sim.frames().front().header.command, kCmdClearLogCache);
    Record(m_sim, 3, 39, 8);
    Passes(2);
    // Had the owed clear been skipped, 3/55/7 would still be in the cache and appear a second
    // time.
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"3/55/7/11", "3/39/8/11"}));
}

TEST_F(MonitorPoll, TenFailuresInARowMakeTheTerminalUnreachable) {
    CDeviceRecord* t = ConnectedTerminal(m_sim, m_port, 3);
    int changed = 0;
    // The lambda refers to a local variable while the engine outlives the test, so the connection
    // must be cut before the test returns.
    QObject::connect(&MonitorEngine(), &CMonitorEngine::deviceStateChanged, [&changed](int id) {
        EXPECT_EQ(id, 3);
        ++changed;
    });
    portavia::sim::Faults faults;
    faults.replyCode = 105; // every command refused, the status probe too
    m_sim.setFaults(faults);
    // Nine is one short of the limit, so the status has to stay 7.
    Passes(9);
    EXPECT_EQ(t->nFailCount, 9);
    EXPECT_EQ(t->nStatus, 7);

    // One good probe in between resets the count.
    faults.replyCode.reset();
    // Now only the cache read fails. The probe gets through, and one pass brings the count from 9
    // to 0.
    faults.replyCodeFor[kCmdReadLogCache] = 105;
    m_sim.setFaults(faults);
    Passes(1);
    EXPECT_EQ(t->nFailCount, 0);

    faults.replyCode = 105;
    m_sim.setFaults(faults);
    // The count starts again at 0, so all ten failures are needed. The tenth sets status 9, drops
    // the handle, resets the count and emits the signal once.
    Passes(10);
    EXPECT_EQ(t->nStatus, 9);
    EXPECT_EQ(t->hSdk, -1);
    EXPECT_EQ(t->nFailCount, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_NE(std::find(m_pauses.begin(), m_pauses.end(), 100), m_pauses.end());

    // No longer polled.
    m_sim.setFaults({});
    m_sim.clearFrames();
    Passes(2);
    EXPECT_TRUE(m_sim.frames().empty());
    // With no receiver given, this removes every connection to the signal, not just the one made
    // here.
    QObject::disconnect(&MonitorEngine(), &CMonitorEngine::deviceStateChanged, nullptr, nullptr);
}

TEST_F(MonitorPoll, QuilletPlusReaderCarriesSource12AndItsEncryption) {
    CDeviceRecord* r = ConnectedTerminal(m_sim, m_port, 5, 16);
    r->bPlus = 1;
    Record(m_sim, 5, 55, 1);
    Passes(2);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"5/55/1/12"}));
    bool encrypted = false;
    for (const auto& f : m_sim.frames()) {
        if (f.header.command == kCmdReadLogCache) {
            // Overwritten by each read, so the value checked is that of the last one.
            encrypted = f.header.encrypted();
        }
    }
    EXPECT_TRUE(encrypted);

    // A reader that was silent delivers what its cache kept.
    portavia::sim::Faults faults;
    faults.silent = true;
    m_sim.setFaults(faults);
    Record(m_sim, 5, 39, 2);
    // A short timeout keeps the silent reader from holding up the pass for the full default wait.
    TQ_SetDefaultTimeout(r->hSdk, 200);
    Passes(1);
    EXPECT_EQ(QueuedEvents().size(), 1u);
    m_sim.setFaults({});
    Passes(1);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"5/55/1/12", "5/39/2/12"}));
}

TEST_F(MonitorPoll, ModuleReadersOnALineAndBehindAControllerOverTcp) {
    auto line = portavia::sim::ModuleSim::CreatePty(115200, false);
    line->AddModule(7, true);
    auto tcp = portavia::sim::ModuleSim::CreateTcp(false);
    tcp->AddModule(8, true);
    portavia::sim::ModuleRulesSim rulesLine(*line);
    portavia::sim::ModuleRulesSim rulesTcp(*tcp);
    ModuleReader(*line, 7, false);
    CDeviceRecord* attached = ModuleReader(*tcp, 8, true);
    // An event with source 10 is reported under this parent number: 8's first record becomes
    // 40/55/12/10, while the one with source 2 stays under 8.
    attached->bHasParent = 40;
    attached->nStatus = 3; // polled whatever its state
    rulesLine.With([](portavia::sim::ModuleRulesSim& s) {
        s.State(7).AddLog(ModuleRecord(55, 1, 11));
        return 0;
    });
    rulesTcp.With([](portavia::sim::ModuleRulesSim& s) {
        s.State(8).AddLog(ModuleRecord(55, 10, 12));
        s.State(8).AddLog(ModuleRecord(39, 2, 13));
        return 0;
    });
    Passes(2);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"7/55/11/1", "40/55/12/10", "8/39/13/2"}));
    // The slow link of a reader behind a controller waits 20 ms before it is made current.
    EXPECT_NE(std::find(m_pauses.begin(), m_pauses.end(), 20), m_pauses.end());
    EXPECT_NE(std::find(m_pauses.begin(), m_pauses.end(), 100), m_pauses.end());
}

TEST_F(MonitorPoll, AModuleReaderThatComesBackDeliversWhatItsCacheKept) {
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    ModuleReader(*line, 8, true);
    line->With([](auto&, portavia::sim::ModuleFaults& faults) {
        faults.silent = true;
        return 0;
    });
    // The record goes straight into the simulated reader's state, so it is stored although the
    // line gives no answers.
    rules.With([](portavia::sim::ModuleRulesSim& s) {
        s.State(8).AddLog(ModuleRecord(55, 1, 1));
        return 0;
    });
    Passes(1);
    EXPECT_TRUE(QueuedEvents().empty());
    line->With([](auto&, portavia::sim::ModuleFaults& faults) {
        faults.silent = false;
        return 0;
    });
    rules.With([](portavia::sim::ModuleRulesSim& s) {
        s.State(8).AddLog(ModuleRecord(39, 1, 2));
        return 0;
    });
    Passes(2);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"8/55/1/1", "8/39/2/1"}));
}

TEST_F(MonitorPoll, OnlyConnectedDevicesOfPolledFamiliesArePolled) {
    ConnectedTerminal(m_sim, m_port, 3);
    CDeviceRecord* off = ConnectedTerminal(m_sim, m_port, 4);
    off->nStatus = 9;
    CDeviceRecord* stick = ConnectedTerminal(m_sim, m_port, 6);
    // The link type is changed only after a normal connection, so nothing but this field keeps
    // terminal 6 out of the pass.
    stick->nCommType = kLinkUsbMemory;
    AddRecord(20, kFamilyQLACon, kLinkTcp, m_port, 6); // a controller
    for (uint32_t id : {3u, 4u, 6u}) {
        Record(m_sim, id, 55, id);
    }
    m_sim.clearFrames();
    Passes(1);
    EXPECT_EQ(QueuedEvents(), (std::vector<std::string>{"3/55/3/11"}));
    EXPECT_EQ(CountFrames(m_sim, 4, kCmdReadLogCache) + CountFrames(m_sim, 6, kCmdReadLogCache), 0);

    // The polling flag ends a pass before the next device.
    theApp.m_bPolling = 0;
    // Terminal 3 is still connected and has a new record waiting, so the missing frames can only
    // be due to the flag.
    m_sim.clearFrames();
    Record(m_sim, 3, 39, 3);
    Passes(1);
    EXPECT_TRUE(m_sim.frames().empty());
}

} // namespace
