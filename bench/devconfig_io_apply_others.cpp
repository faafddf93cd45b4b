// The input/output form of one terminal applied to 50 other terminals over loopback TCP ("다른 장치에
// 적용"), against the floor of the same device work made straight: per terminal the connection, the
// disable, the input and output writes and the enable. Counters: floor_ms, apply_ms, over_floor_pct.
#include "ConfigFormBench.h"

#include "devconfig/IoForm.h"

namespace {

constexpr uint32_t kTargets = 50;

ConfigFormBench& Shared() {
    static ConfigFormBench* bench = [] {
        auto* b = new ConfigFormBench(16);
        for (uint32_t id = 1; id <= kTargets + 1; ++id) {
            b->AddDevice(id, kFamilyTalonis, 7);
        }
        ConfigFormBench::ChooseAllButTheFirst();
        return b;
    }();
    return *bench;
}

void BM_IoApplyToFiftyTerminals(benchmark::State& state) {
    Shared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    g_DeviceMap.Lookup(1)->nFirmwareVersion = 1400;
    CIoForm io;
    if (!io.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    MeasureApplyAgainstFloor(
        state, kTargets + 1,
        [&] {
            if (int rc = theApp.EnableDevice(0, 30); rc != 0) {
                return rc;
            }
            if (int rc = TQ_WriteInputConfig(theApp.m_hSdk, io.Form().Working(kIoInputArea)); rc != 0) {
                return rc;
            }
            if (int rc = TQ_WriteOutputConfig(theApp.m_hSdk, io.Form().Working(kIoOutputArea)); rc != 0) {
                return rc;
            }
            return theApp.EnableDevice(1, 30);
        },
        [&] { return io.Form().OnApplyToOthers(); });
}
BENCHMARK(BM_IoApplyToFiftyTerminals)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
