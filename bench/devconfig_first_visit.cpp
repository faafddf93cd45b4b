// The configuration forms of one terminal over loopback TCP: the first visit of the set-up, network,
// authentication-limit, input/output and door forms (their blocks read into the cache) against the
// floor of the same reads made straight on the handle, and a second visit, which sends only what
// the forms read on every visit (the serial settings and the terminal's schedules of the
// input/output and door forms; the door block stays as the connection cached it). Counters: floor_us,
// first_visit_us, over_floor_pct, second_visit_us.
#include "tests/common/ConfigStoreTestAccess.h"
#include "LoopbackTerminal.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/AuthLimitForm.h"
#include "devconfig/DoorForm.h"
#include "devconfig/IoForm.h"
#include "devconfig/NetworkForm.h"
#include "devconfig/SetupForm.h"
#include "frame/DeviceTree.h"
#include "terminal/TerminalConfig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    CDeviceRecord* record = nullptr;

    Setup() {
        sim = StartPlaceholderKeySimulator();
        sim->addTerminal(1);
        record = RegisterLoopbackTerminal(1, sim->listenTcp());
        theApp.ConnectDevice(record);
        record->nFirmwareVersion = 1400;
        g_SelectedNodeKind = 3;
        theApp.m_nManageAuthority = 0x7FFFFFFF;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

void BM_FirstAndSecondVisit(benchmark::State& state) {
    Setup& s = Shared();
    CSetupForm setup;
    CNetworkForm network;
    CAuthLimitForm limits;
    CIoForm io;
    CDoorForm door;
    const std::vector<std::pair<int, uint32_t>> reads{{1, 48},   {2, 276},  {3, 48},    {16, 204},
                                                      {17, 820}, {18, 32},  {19, 32},   {51, 12288},
                                                      {18, 32},  {97, 832}, {98, 6528}, {18, 32}};
    std::vector<TQTimeSchedule> schedules(TQ_MAX_TIME_SCHEDULES);
    std::vector<uint8_t> buffer(12288);
    double floorTotal = 0, firstTotal = 0, secondTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (auto [type, capacity] : reads) {
            uint32_t size = 0;
            if (ReadConfigInto(s.record->hSdk, type, buffer.data(), capacity, &size) != 0) {
                state.SkipWithError("read failed");
                return;
            }
        }
        for (int i = 0; i < 2; ++i) { // the input/output and door forms' schedule lists
            int scheduleCount = 0;
            TQ_GetAllTimeSchedule(s.record->hSdk, &scheduleCount, schedules.data());
        }
        floorTotal += MicrosecondsSince(start);
        CTalonisConfig* element = g_TalonisConfigCache.Lookup(1);
        setup.Form().ClearFlags(*element);
        network.Form().ClearFlags(*element);
        limits.Form().ClearFlags(*element);
        io.Form().ClearFlags(*element);
        ConfigStoreTestAccess::SetLoaded(element->bDoorLoaded, 1);
        start = std::chrono::steady_clock::now();
        if (!setup.Form().Refresh() || !network.Form().Refresh() || !limits.Form().Refresh() ||
            !io.Form().Refresh() || !door.Form().Refresh()) {
            state.SkipWithError("refresh failed");
            return;
        }
        firstTotal += MicrosecondsSince(start);
        start = std::chrono::steady_clock::now();
        setup.Form().Refresh();
        network.Form().Refresh();
        limits.Form().Refresh();
        io.Form().Refresh();
        door.Form().Refresh();
        secondTotal += MicrosecondsSince(start);
        ++count;
    }
    if (count > 0) {
        const double floorUs = floorTotal / static_cast<double>(count);
        const double firstUs = firstTotal / static_cast<double>(count);
        state.counters["floor_us"] = floorUs;
        state.counters["first_visit_us"] = firstUs;
        state.counters["over_floor_pct"] = 100.0 * (firstUs - floorUs) / floorUs;
        state.counters["second_visit_us"] = secondTotal / static_cast<double>(count);
    }
}
BENCHMARK(BM_FirstAndSecondVisit)->Unit(benchmark::kMicrosecond)->Iterations(200);

} // namespace

BENCHMARK_MAIN();
