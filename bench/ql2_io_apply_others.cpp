// The input/output form of one Quillet Plus reader applied to 50 other readers over loopback TCP
// ("다른 장치에 적용"), against the protocol floor of the same device work made straight: per reader
// the connection, one type-80 read and one 12288-byte write. Counters: floor_ms, apply_ms,
// over_floor_pct.
#include "ConfigFormBench.h"

#include "devconfig/QL2IO.h"
#include "terminal/TerminalConfig.h"

namespace {

constexpr uint32_t kReaders = 50;

ConfigFormBench& Shared() {
    static ConfigFormBench* bench = [] {
        auto* b = new ConfigFormBench(16);
        for (uint32_t id = 1; id <= kReaders + 1; ++id) {
            b->AddDevice(id, kFamilyQL2Reader, 17);
        }
        ConfigFormBench::ChooseAllButTheFirst();
        return b;
    }();
    return *bench;
}

void BM_QL2IoApplyToFiftyReaders(benchmark::State& state) {
    Shared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    CQL2IoForm io;
    if (!io.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
    MeasureApplyAgainstFloor(
        state, kReaders + 1,
        [&] {
            uint32_t size = 0;
            int rc = ReadConfigInto(theApp.m_hSdk, 80, block.data(), kQl2ConfigBlockSize, &size);
            return rc != 0 ? rc : TQ_WriteConfig(theApp.m_hSdk, 80, kQl2ConfigBlockSize, block.data());
        },
        [&] { return io.Form().OnApplyToOthers(); });
}
BENCHMARK(BM_QL2IoApplyToFiftyReaders)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
