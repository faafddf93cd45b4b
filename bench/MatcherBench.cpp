// Verification time of the matcher (VerifyTemplates on 1024-byte native templates, decoding included)
// for prints of 20, 50 and 200 minutiae, genuine and impostor pairs. Each benchmark cycles through 64
// different pairs and reports the median, 95th percentile and maximum of the single verifications.
#include "Matcher.h"
#include "SyntheticPrints.h"
#include "Template.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using synthetic::MakePrint;
using synthetic::SecondImpression;
using synthetic::SetPtr;

constexpr int kPairs = 64;
constexpr int kTemplateBytes = 1024;

// The buffer keeps its full 1024 bytes whatever the number of minutiae, and BM_Verify passes that
// same length for both templates.
std::vector<uint8_t> Encode(MinutiaeSet& set) {
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(kTemplateBytes);
    EncodeTemplate(p, set, 50, t.data(), kTemplateBytes);
    return t;
}

// All 64 pairs are encoded before the loop. Each verification is timed by its own clock pair,
// because the library's mean alone cannot give percentiles.
void BM_Verify(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool genuine = state.range(1) != 0;
    std::vector<std::vector<uint8_t>> first, second;
    for (int i = 0; i < kPairs; ++i) {
        SetPtr a = MakePrint(1000 + i, n, n > 100 ? 12 : 16);
        // A genuine partner is derived from print a itself. An impostor comes from the numbers
        // 9000 to 9063, which never meet the 1000 to 1063 of the first prints.
        SetPtr b = genuine ? SecondImpression(*a, 5000 + i) : MakePrint(9000 + i, n, n > 100 ? 12 : 16);
        first.push_back(Encode(*a));
        second.push_back(Encode(*b));
    }
    MatcherContext* ctx = nullptr;
    CreateMatcher(&ctx);
    std::vector<double> times;
    // Room for 65536 samples, so that growing the vector seldom disturbs a run; the push itself
    // lies outside the t0 to t1 span.
    times.reserve(1 << 16);
    int matched = 0, total = 0;
    int i = 0;
    for (auto _ : state) {
        int match = 0;
        const auto t0 = std::chrono::steady_clock::now();
        VerifyTemplates(ctx, first[i].data(), kTemplateBytes, second[i].data(), kTemplateBytes, &match);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(match);
        times.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        matched += match;
        ++total;
        i = (i + 1) % kPairs;
    }
    DestroyMatcher(ctx);
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
        state.counters["median_us"] = times[times.size() / 2];
        // With 1000 sorted samples the median is element 500 and the 95th percentile element 950;
        // a single sample gives element 0 for both.
        state.counters["p95_us"] = times[std::min(times.size() - 1, times.size() * 95 / 100)];
        state.counters["max_us"] = times.back();
        state.counters["match_rate"] = static_cast<double>(matched) / total;
    }
}

} // namespace

// Three sizes times two kinds of pair make six runs, each repeated for at least half a second to
// collect enough samples.
BENCHMARK(BM_Verify)
    ->ArgNames({"minutiae", "genuine"})
    ->ArgsProduct({{20, 50, 200}, {1, 0}})
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5);

BENCHMARK_MAIN();
