// The access controller view's refresh with a cold cache over loopback TCP (mode, rate, every relay
// and switch setting read) against the floor of the same MQ_QLAC_ calls made in a bare loop.
// Counters: floor_us, refresh_us, over_floor_pct.
#include "tests/common/ConfigStoreTestAccess.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/QlacInfo.h"
#include "frame/DeviceTree.h"
#include "module/QlacSim.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// The simulator is created by its member initializer, before the constructor body runs, so the
// body can already configure it and ask for its port. The benchmark holds one static instance, so
// the SDK, the device record and the cache entry are set up once.
struct QlacBenchSetup {
    std::unique_ptr<portavia::sim::QlacSim> sim = portavia::sim::QlacSim::Create();

    QlacBenchSetup() {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        // Five relays are configured because the bare reads go up to relay 5.
        sim->With([](auto& s, auto&) {
            s.relayCount = 5;
            return 0;
        });
        CDeviceRecord device;
        device.nDeviceID = 30;
        device.nKeyID = 30;
        device.nProtocol = kFamilyQLACon;
        device.nDeviceType = 6;
        device.nCommType = kLinkTcp;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = sim->Port();
        g_DeviceMap.AddCopy(device);
        // The cache entry carries the same id as the device record, 30, and the benchmark later
        // looks it up by that id to clear its loaded flags.
        auto cache = std::make_unique<CQLAConConfig>();
        cache->nKeyID = cache->nDeviceID = 30;
        g_QLAConConfigCache.SetAt(30, std::move(cache));
        theApp.ConnectDevice(g_DeviceMap.Lookup(30));
        g_SelectedNodeKind = 2;
    }
};

double QlacMicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

// The reads of a cold refresh in one-door mode, made straight.
void QlacBareReads() {
    // The values read are overwritten from call to call and thrown away; only the time of the
    // exchanges counts.
    int value = 0, a = 0, b = 0, c = 0;
    uint8_t p = 0, q = 0;
    MQ_QLAC_Opmode(&value, 0);
    MQ_QLAC_Baudrate(&value, 0);
    MQ_QLAC_GetUnLockSetting(1, &value);
    for (int relay = 3; relay <= 5; ++relay) {
        for (int group = 0; group <= 1; ++group) {
            // Group 0 has 8 numbers and group 1 has 7, so each relay takes 15 alarm-on reads and
            // one alarm-off read. Relays 3 to 5 together make 48 calls of the 57 in this function.
            for (int number = 1; number <= (group == 0 ? 8 : 7); ++number) {
                MQ_QLAC_GetAlarmOnSetting(number, relay, group, &value, &a, &b, &c);
            }
        }
        MQ_QLAC_GetAlarmOffSetting(1, 0, relay, 1, &p, &q);
    }
    MQ_QLAC_GetStatusSetting(6, &value, &p, &a);
    MQ_QLAC_GetSwitchSetting(10, &value, &p, &q);
    MQ_QLAC_GetRTESetting(8, &value, &p);
    for (int sw = 11; sw <= 13; ++sw) {
        MQ_QLAC_GetSwitchSetting(sw, &value, &p, &q);
    }
}

void BM_ControllerColdRefresh(benchmark::State& state) {
    static QlacBenchSetup setup;
    CQlacInfoLogic view;
    CQLAConConfig* config = g_QLAConConfigCache.FindById(30);
    double floorTotal = 0, refreshTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        QlacBareReads();
        floorTotal += QlacMicrosecondsSince(start);
        // Clearing the three flags between the two timed stretches makes the cache cold again.
        // Without it, a pass after the first would find the settings already loaded and time a
        // refresh that reads less than the floor does.
        ConfigStoreTestAccess::SetLoaded(config->bOpModeLoaded, 0);
        ConfigStoreTestAccess::SetLoaded(config->bRelayLoaded, 0);
        ConfigStoreTestAccess::SetLoaded(config->bSwitchLoaded, 0);
        start = std::chrono::steady_clock::now();
        view.Refresh();
        refreshTotal += QlacMicrosecondsSince(start);
        ++count;
    }
    const double floor = floorTotal / double(count);
    const double refresh = refreshTotal / double(count);
    state.counters["floor_us"] = floor;
    state.counters["refresh_us"] = refresh;
    // With a floor of 1000 us and a refresh of 1050 us this gives 5. A floor of zero gives 0
    // instead of a division by zero.
    state.counters["over_floor_pct"] = floor > 0 ? (refresh - floor) * 100.0 / floor : 0;
}
BENCHMARK(BM_ControllerColdRefresh)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
