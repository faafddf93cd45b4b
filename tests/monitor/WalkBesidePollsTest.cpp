// A status walk while the monitoring worker polls: terminals on one RS-485 line (a pty) with the
// terminal simulator. The line takes one link at a time, so the walk asks on the program's own
// link to it and the two take turns; each gets its answers.
#include "MonitorTestSupport.h"

#include "frame/DeviceWalk.h"

#include <atomic>
#include <thread>

using namespace monitortest;

namespace {

class MonitorBesideWalk : public MonitorFixture {};

TEST_F(MonitorBesideWalk, AStatusWalkAndThePollsShareASerialLineAndBothGetTheirAnswers) {
    TerminalSimulator sim(registrytest::SimConfigWithSdkKeys());
    SetSerialPortPath("COM7", sim.openPty());
    const auto onLine = [&](uint32_t id, int status) {
        CDeviceRecord* record = AddRecord(id, kFamilyTalonis, kLinkSerial, 0, 8);
        record->strComPort = QStringLiteral("COM7");
        record->nComPortNo = PortNameToIndex(record->strComPort);
        record->nStatus = status;
    };
    for (uint32_t id = 61; id <= 63; ++id) {
        sim.addTerminal(id, 8);
        onLine(id, 7); // connected: polled
        Record(sim, id, 55, id + 100);
    }
    onLine(64, 9); // a device ID nobody on the line answers to: the walk waits for it, the polls do not

    // The worker polls the line over and over while the walk runs.
    std::atomic<bool> walking{true};
    std::thread monitor([&] {
        while (walking) {
            MonitorEngine().PollDeviceLogCaches();
        }
    });
    std::vector<CWalkProbe> probes;
    for (uint32_t id : {64u, 61u, 62u, 63u}) {
        probes.push_back(WalkProbeFor(*g_DeviceMap.Lookup(int(id))));
    }
    std::map<uint32_t, int> results;
    CDeviceWalk::Run(probes, [&](const CWalkOutcome& outcome, int, int, int) {
        results[outcome.deviceId] = outcome.result;
        // More events while the walk goes on.
        if (outcome.deviceId == 64) {
            for (uint32_t id = 61; id <= 63; ++id) {
                Record(sim, id, 39, id + 200);
            }
        }
    });
    MonitorEngine().PollDeviceLogCaches(); // one pass after the walk, as the worker's next one
    walking = false;
    monitor.join();

    for (uint32_t id = 61; id <= 63; ++id) {
        EXPECT_EQ(results[id], kConnectOk) << id;
        EXPECT_EQ(g_TalonisConfigCache.FindById(int(id))->bSysInfoLoaded, 1) << id;
        EXPECT_EQ(g_DeviceMap.Lookup(int(id))->nFailCount, 0) << id;
    }
    EXPECT_NE(results[64], kConnectOk);
    // Every event reached the monitoring list once.
    std::vector<std::string> events = QueuedEvents();
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<std::string>{"61/39/261/11", "61/55/161/11", "62/39/262/11", "62/55/162/11",
                                                "63/39/263/11", "63/55/163/11"}));
}

} // namespace
