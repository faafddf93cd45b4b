// The network tab of one Quillet Plus reader applied to 50 other readers over loopback TCP ("다른
// 장치에 적용"), against the floor of the same device work made straight: per reader the connection
// check, one read and one write of its configuration block. Counters: floor_ms, apply_ms,
// over_floor_pct.
#include "ConfigFormBench.h"

#include "devconfig/QL2NetForm.h"
#include "terminal/TerminalConfig.h"

namespace {

constexpr uint32_t kQL2NetBenchTargets = 50;

ConfigFormBench& QL2NetBenchShared() {
    static ConfigFormBench* bench = [] {
        auto* b = new ConfigFormBench(16);
        for (uint32_t id = 1; id <= kQL2NetBenchTargets + 1; ++id) {
            b->AddDevice(id, kFamilyQL2Reader, 16);
        }
        ConfigFormBench::ChooseAllButTheFirst();
        return b;
    }();
    return *bench;
}

void BM_QL2NetworkApplyToFiftyReaders(benchmark::State& state) {
    QL2NetBenchShared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    CQL2NetworkForm net;
    if (!net.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    // A reader of zeros has a fixed address of 0, which no write may carry: DHCP instead.
    net.Controls().dhcpRadio = 0;
    net.Controls().port = QStringLiteral("1471");
    std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
    MeasureApplyAgainstFloor(
        state, kQL2NetBenchTargets + 1,
        [&] {
            uint32_t size = 0;
            int rc = ReadConfigInto(theApp.m_hSdk, 80, block.data(), kQl2ConfigBlockSize, &size);
            return rc != 0 ? rc : TQ_WriteConfig(theApp.m_hSdk, 80, kQl2ConfigBlockSize, block.data());
        },
        [&] { return net.Form().OnApplyToOthers(); });
}
BENCHMARK(BM_QL2NetworkApplyToFiftyReaders)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
