// The first switch to "실시간 감시" in a run, with the program's wiring: an installation an earlier run
// stored (answering terminals and Quillet Plus readers on loopback ports of their own and one silent
// terminal that takes the link and never says a word), the program started with the command-line
// login and its start-up walk ended, then the shortcut item of the monitoring view clicked once. The
// view is built then (its door list from the devices' door blocks) and monitoring starts (each
// connected device's log cache cleared). Each run starts the program anew on the same data folder,
// nothing known about the devices.
//
// Counters: switch_ms (the click until the view is the window's current view with monitoring on),
// pause_ms (the longest pause of the window thread's event loop from the click until then and a
// moment more, tests/common/LoopGapWatch.h) and doors (the doors listed). Goal: the window never
// pauses over 100 ms, and the switch shows at once. Five runs; the median and the worst ("max").
#include "BenchSimKeys.h"
#include "BenchStatistics.h"
#include "OffscreenBench.h"
#include "ProgramBench.h"

#include "frame/FrameIds.h"
#include "logs/monitor/MonitorData.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SilentPeer.h"

#include <QAbstractButton>
#include <QTest>

#include <mutex>
#include <vector>

namespace {

constexpr int kTerminals = 4;
constexpr int kReaders = 2;

// The data folder with its administrator and the devices as the add-device dialog stores them.
struct Installation {
    StoredDataFolder folder;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    SilentPeer silent;

    Installation() {
        const portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        for (uint32_t id = 1; id <= uint32_t(kTerminals + kReaders); ++id) {
            const bool reader = id > uint32_t(kTerminals);
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, reader ? 1 : 0);
            StoredDataFolder::StoreDevice(id, reader ? kFamilyQL2Reader : kFamilyTalonis, reader ? 16 : 8,
                                          sim->listenTcp(), QStringLiteral("device %1").arg(id));
            sims.push_back(std::move(sim));
        }
        StoredDataFolder::StoreDevice(101, kFamilyTalonis, 8, silent.Port(), QStringLiteral("device 101"));
        theApp.ExitInstance();
    }
};

void BM_FirstSwitchToMonitoring(benchmark::State& state) {
    InstallProgramOnce();
    // One data folder for every run; each run is a new start of the program on it.
    static Installation site;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<CMainFrame> window = StartProgram();
        if (!window) {
            state.SkipWithError("the start-up failed");
            break;
        }
        ServeUntilStartupWalkEnds(*window);
        ServeFor(300);
        state.ResumeTiming();

        auto* item =
            window->findChild<QAbstractButton*>(QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_MONITORING));
        if (item == nullptr) {
            state.SkipWithError("no monitoring item");
            break;
        }
        bool switching = true;
        QElapsedTimer afterSwitch;
        LoopGapWatch watch([&] { return switching || afterSwitch.elapsed() < 200; }, 0);
        ServeFor(30); // the watch ticks before the click
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(item, Qt::LeftButton);
        while ((window->CurrentView() != kMonitoringListView || theApp.m_bMonitoring.load() != 1) &&
               clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const qint64 switchMs = clock.elapsed();
        switching = false;
        afterSwitch.start();
        ServeFor(250);
        state.SetIterationTime(double(switchMs) / 1000.0);
        state.counters["switch_ms"] = double(switchMs);
        state.counters["pause_ms"] = double(watch.LongestGapMs());
        {
            std::lock_guard lock(theApp.MonitorEventListLock);
            state.counters["doors"] = double(g_DoorList.GetCount());
        }

        state.PauseTiming();
        StopProgram(window);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSwitchToMonitoring)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
