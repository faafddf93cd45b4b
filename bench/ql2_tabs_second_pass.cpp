// The Quillet Plus reader view offscreen, a second pass over its form tabs after the first pass set
// the cached parts' flags: each tab refreshed and painted, against the floor of what the forms read
// on every visit, made straight on the handle (the reader's schedules for the authentication-limit,
// door and input/output tabs, the blacklist for the blacklist tab; the command-card tab is disabled
// for a type-17 reader and reads nothing). Goal: each tab within 5 ms beyond its floor.
// Counters per tab: floor_us, shown_us (refresh_us + paint_us), beyond_us; repaint_us is a second
// paint with nothing changed (what the page's widgets cost to draw at all).
#include "ConfigFormBench.h"

#include "devconfig/QL2Info.h"
#include "devconfig/ui/QL2InfoView.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QPixmap>
#include <QTabWidget>

namespace {

using Clock = std::chrono::steady_clock;

struct Setup {
    ConfigFormBench bench{64};
    portavia::sim::TerminalSimulator* sim = nullptr;

    Setup() {
        bench.AddDevice(1, kFamilyQL2Reader, 17);
        sim = bench.sim.get();
        theApp.ConnectDevice(g_DeviceMap.Lookup(1));
        g_DeviceMap.Lookup(1)->nFirmwareVersion = 1100;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double UsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// What the tab reads on every visit, made straight.
void Floor(int tab) {
    std::lock_guard lock(theApp.DeviceIoLock);
    if (tab == kQL2ACTab || tab == kQL2DoorTab || tab == kQL2IOTab) {
        static std::vector<TQTimeScheduleEx> schedules(TQ_MAX_TIME_SCHEDULES_EX);
        int count = 0;
        TQ_GetAllTimeScheduleEx(theApp.m_hSdk, &count, schedules.data());
    } else if (tab == kQL2BlackListTab) {
        static std::vector<TQBlacklistEntry> entries(TQ_MAX_BLACKLIST_ENTRIES);
        int count = 0;
        TQ_ReadBlacklist(theApp.m_hSdk, &count, entries.data());
    }
}

void BM_QL2TabSecondPass(benchmark::State& state) {
    Shared();
    const int tab = static_cast<int>(state.range(0));
    InstallQL2Views();
    CQL2InfoView view;
    view.resize(1100, 760);
    view.show();
    view.Refresh();
    // The first pass: every tab once, so the cached parts' flags are set.
    for (int t = 0; t < kQL2TabCount; ++t) {
        view.TabControl()->setCurrentIndex(t);
        QApplication::processEvents();
    }
    double floorUs = 0, shownUs = 0, refreshUs = 0, repaintUs = 0;
    int64_t count = 0;
    size_t floorRequests = 0, shownRequests = 0;
    portavia::sim::TerminalSimulator& sim = *Shared().sim;
    for (auto _ : state) {
        sim.clearFrames();
        auto start = Clock::now();
        Floor(tab);
        floorUs += UsSince(start);
        floorRequests += sim.frames().size();
        sim.clearFrames();
        start = Clock::now();
        view.RefreshTab(tab);
        const double refreshed = UsSince(start);
        const QPixmap painted = view.TabView(tab)->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        shownUs += UsSince(start);
        refreshUs += refreshed;
        shownRequests += sim.frames().size();
        start = Clock::now();
        const QPixmap again = view.TabView(tab)->grab();
        benchmark::DoNotOptimize(again.cacheKey());
        repaintUs += UsSince(start);
        ++count;
    }
    if (count > 0) {
        state.counters["floor_us"] = floorUs / static_cast<double>(count);
        state.counters["shown_us"] = shownUs / static_cast<double>(count);
        state.counters["beyond_us"] = (shownUs - floorUs) / static_cast<double>(count);
        // Of the time shown: the refresh (the read included) and the paint.
        state.counters["repaint_us"] = repaintUs / static_cast<double>(count);
        state.counters["refresh_us"] = refreshUs / static_cast<double>(count);
        state.counters["paint_us"] = (shownUs - refreshUs) / static_cast<double>(count);
        // Frames the terminal received per pass: the tab sends no more than its floor.
        state.counters["floor_frames"] = static_cast<double>(floorRequests) / static_cast<double>(count);
        state.counters["shown_frames"] = static_cast<double>(shownRequests) / static_cast<double>(count);
    }
}
BENCHMARK(BM_QL2TabSecondPass)
    ->Arg(kQL2ACTab)
    ->Arg(kQL2DoorTab)
    ->Arg(kQL2IOTab)
    ->Arg(kQL2CommandCardTab)
    ->Arg(kQL2BlackListTab)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
