// Entry point for the benchmark programs that build widgets: Google Benchmark inside an offscreen
// QApplication. The teardown runs while the application still exists, so widgets and databases that
// the fixtures keep are released before it goes.
#ifndef PORTAVIA_BENCH_OFFSCREEN_BENCH_H
#define PORTAVIA_BENCH_OFFSCREEN_BENCH_H

#include <QApplication>

#include <benchmark/benchmark.h>

#include <functional>

inline int RunOffscreenBenchmarks(int argc, char** argv, const std::function<void()>& teardown = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (teardown) {
        teardown();
    }
    return 0;
}

#endif
