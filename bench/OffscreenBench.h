// Entry point for the benchmark programs that build widgets: Google Benchmark inside an offscreen
// QApplication. The teardown runs while the application still exists, so widgets and databases that
// the fixtures keep are released before it goes. ServeFor serves the window thread's events meanwhile.
#ifndef PORTAVIA_BENCH_OFFSCREEN_BENCH_H
#define PORTAVIA_BENCH_OFFSCREEN_BENCH_H

#include <QApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <functional>

// Serves the thread's events for `milliseconds`.
inline void ServeFor(qint64 milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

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
