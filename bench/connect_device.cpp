// ConnectDevice of a terminal that is connected already, over loopback TCP: the handle is reused and
// the caches are filled, so the call is one status exchange. Its floor is that exchange made straight
// on the handle. Counters: floor_us, connect_us and over_floor_pct.
#include "LoopbackTerminal.h"
#include "core/app/PortaviaApp.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    CDeviceRecord* record = nullptr;

    Setup() {
        sim = StartPlaceholderKeySimulator();
        sim->addTerminal(1);
        record = RegisterLoopbackTerminal(1, sim->listenTcp());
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
