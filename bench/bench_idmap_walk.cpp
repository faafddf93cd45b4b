// A full walk by position over the device registry, as the device tree and the monitoring worker do it.
// The time per walk should grow linearly with the number of records.
#include "core/DeviceRecord.h"
#include "core/IdMap.h"

#include <benchmark/benchmark.h>

namespace {

void FillDevices(CIdMap<CDeviceRecord>& map, int count) {
    CDeviceRecord record;
    for (int i = 0; i < count; ++i) {
        // Spread the IDs so that they do not arrive in order.
        record.nDeviceID = static_cast<uint32_t>((i * 7919) % 1000003 + 1);
        map.AddCopy(record);
    }
}

void BM_GetAtWalk(benchmark::State& state) {
    CIdMap<CDeviceRecord> map;
    FillDevices(map, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const int count = map.GetCount();
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(map.GetAt(i));
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GetAtWalk)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

// A walk right after the registry changed: the first GetAt rebuilds the positions once.
void BM_GetAtWalkAfterChange(benchmark::State& state) {
    CIdMap<CDeviceRecord> map;
    FillDevices(map, static_cast<int>(state.range(0)));
    CDeviceRecord extra;
    extra.nDeviceID = 2000000;
    for (auto _ : state) {
        map.Remove(static_cast<int>(extra.nDeviceID));
        map.AddCopy(extra);
        const int count = map.GetCount();
        for (int i = 0; i < count; ++i) {
            benchmark::DoNotOptimize(map.GetAt(i));
        }
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_GetAtWalkAfterChange)->RangeMultiplier(10)->Range(1000, 100000)->Complexity(benchmark::oN);

void BM_Lookup(benchmark::State& state) {
    CIdMap<CDeviceRecord> map;
    FillDevices(map, static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Lookup((i++ * 7919) % 1000003 + 1));
    }
}
BENCHMARK(BM_Lookup)->RangeMultiplier(10)->Range(1000, 100000);

} // namespace

BENCHMARK_MAIN();
