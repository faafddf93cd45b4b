// ConnectDevice of a terminal that is connected already, over loopback TCP: the handle is reused and
// the caches are filled, so the call is one status exchange. Its floor is that exchange made straight
// on the handle. Counters: floor_us, connect_us and over_floor_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    CDeviceRecord* record = nullptr;

    Setup() {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        sim->addTerminal(1);
        CDeviceRecord device;
        device.nDeviceID = 1;
        device.nKeyID = 1;
        device.nProtocol = kFamilyTalonis;
        device.nCommType = kLinkTcp;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = sim->listenTcp();
        g_DeviceMap.AddCopy(device);
        auto cache = std::make_unique<CTalonisConfig>();
        cache->nKeyID = cache->nDeviceID = 1;
        g_TalonisConfigCache.SetAt(1, std::move(cache));
        record = g_DeviceMap.Lookup(1);
        theApp.ConnectDevice(record); // opens the link and fills the cache once
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// Each iteration makes one bare status exchange and one ConnectDevice, alternately, so that the
// load of the machine weighs on both alike.
void BM_ConnectDevice(benchmark::State& state) {
    Setup& s = Shared();
    double floorTotal = 0;
    double connectTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (TQ_CheckSystemStatus(s.record->hSdk) != 0) {
            state.SkipWithError("status exchange failed");
            break;
        }
        floorTotal += MicrosecondsSince(start);
        start = std::chrono::steady_clock::now();
        if (theApp.ConnectDevice(s.record) != kConnectOk) {
            state.SkipWithError("connect failed");
            break;
        }
        connectTotal += MicrosecondsSince(start);
        ++count;
    }
    if (count > 0) {
        const double floorUs = floorTotal / static_cast<double>(count);
        const double connectUs = connectTotal / static_cast<double>(count);
        state.counters["floor_us"] = floorUs;
        state.counters["connect_us"] = connectUs;
        state.counters["over_floor_pct"] = (connectUs / floorUs - 1.0) * 100.0;
    }
}
BENCHMARK(BM_ConnectDevice)->MinTime(3.0);

} // namespace

BENCHMARK_MAIN();
