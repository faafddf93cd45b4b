// Setting the clocks of a subtree of 200 terminals on loopback TCP, against its floor: the same
// terminals connected and set with a bare ConnectDevice and TQ_SetTime loop. The terminals are
// connected once beforehand, so both reuse their handles. Counters: floor_ms, subtree_ms and
// over_floor_pct (the goal is at most 5).
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceOps.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kTerminals = 200;

// All 200 terminals live in one simulator behind one TCP port, and their device records differ
// only in their ids. The ids are kept in a list so that the bare loop and the subtree call cover
// the same terminals in the same order.
struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    std::vector<uint32_t> ids;

    Setup() {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        // The simulator gets the same two 32-byte keys as the SDK, because both ends of the link
        // must use the same ones to understand each other.
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        // The listener has to be running before the loop, since each record needs its port and
        // each terminal is connected as soon as its record and cache entry exist.
        const uint16_t port = sim->listenTcp();
        for (uint32_t id = 1; id <= kTerminals; ++id) {
            sim->addTerminal(id);
            CDeviceRecord device;
            device.nDeviceID = id;
            device.nKeyID = static_cast<int>(id);
            device.nProtocol = kFamilyTalonis;
            device.nCommType = kLinkTcp;
            device.nIPAddr = inet_addr("127.0.0.1");
            device.nIPPort = port;
            g_DeviceMap.AddCopy(device);
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
            g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
            // This first connection is made during setup, so its cost shows up in neither total.
            theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id)));
            ids.push_back(id);
        }
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration runs the bare loop and the subtree once each, so that the load of the machine
// weighs on both alike.
void BM_SetTimeOfSubtree(benchmark::State& state) {
    Setup& s = Shared();
    double floorTotal = 0;
    double subtreeTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const uint32_t id : s.ids) {
            CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(id));
            // The handle is used only after ConnectDevice has succeeded for this terminal: the
            // second half of the condition is not evaluated when the first has already failed. The
            // current time is read anew for each terminal, not once for the loop.
            if (theApp.ConnectDevice(record) != kConnectOk ||
                TQ_SetTime(theApp.m_hSdk, static_cast<uint32_t>(TQ_ConvertToLocalTime(
                                               CurrentDateTime().toSecsSinceEpoch()))) != 0) {
                state.SkipWithError("bare loop failed");
                return;
            }
        }
        floorTotal += MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        const auto results = SetTimeOfSubtree(s.ids);
        subtreeTotal += MillisecondsSince(start);
        // The outcomes are checked after the clock has been read, so the check adds nothing to the
        // subtree's time. A single terminal that was not set ends the run with an error, as a
        // partial run would look too fast.
        for (const CTimeSetResult& r : results) {
            if (r.outcome != CTimeSetResult::Set) {
                state.SkipWithError("a terminal was not set");
                return;
            }
        }
        // Only a pass in which both halves succeeded is counted, so both totals are divided by the
        // same number.
        ++count;
    }
    if (count > 0) {
        const double floorMs = floorTotal / static_cast<double>(count);
        const double subtreeMs = subtreeTotal / static_cast<double>(count);
        state.counters["floor_ms"] = floorMs;
        state.counters["subtree_ms"] = subtreeMs;
        // A subtree time of 105 ms against a floor of 100 ms gives 5; a negative figure means the
        // subtree call was faster than the bare loop.
        state.counters["over_floor_pct"] = (subtreeMs / floorMs - 1.0) * 100.0;
    }
}
// The library picks the number of iterations to fill five seconds and may start the function more
// than once. The totals are local and begin at zero each time, while the connected terminals are
// kept.
BENCHMARK(BM_SetTimeOfSubtree)->MinTime(5.0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
