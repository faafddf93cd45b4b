// Statistics the benchmarks add to Google Benchmark's mean, median and deviation rows.
#ifndef PORTAVIA_BENCH_BENCH_STATISTICS_H
#define PORTAVIA_BENCH_BENCH_STATISTICS_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

// The best of the repetitions: the figure least disturbed by a busy machine.
inline double MinOfRuns(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::min_element(values.begin(), values.end());
}

// The worst of the repetitions, for goals that every run must meet.
inline double MaxOfRuns(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

// `Runs` repetitions of one manually timed iteration each, reported with their median and their worst
// ("max"): `BENCHMARK(BM_X)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);`.
template <int Runs> void WorstOfRuns(benchmark::internal::Benchmark* b) {
    b->UseManualTime()->Iterations(1)->Repetitions(Runs)->ComputeStatistics("max", MaxOfRuns);
}

#endif
