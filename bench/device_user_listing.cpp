// Listing the users of a simulated 1.3 terminal holding 10,000 users against 10,000 database users,
// and re-listing them from the held records when same users are hidden. Goals: the listing at most 1 s
// beyond the SDK reads; the re-listing at most 200 ms.
//
// BM_WindowPauseOfTheListing opens the device-user window offscreen, selects the terminal in its tree
// and waits until every row is shown and the window says it waits for nothing; pause_ms is the
// longest pause of the window thread's event loop meanwhile (a 5 ms timer, tests/common/LoopGapWatch.h),
// from the click until a moment after the last row. Goal: at most 100 ms. Five runs; the median and
// the worst ("max") are reported.
#include "BenchStatistics.h"
#include "DeviceUserBenchSetup.h"
#include "OffscreenBench.h"
#include "core/app/PortaviaApp.h"
#include "tests/common/LoopGapWatch.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QElapsedTimer>
#include <QLabel>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kListUsers = kDeviceBenchUsers;

struct ListingSetup : DeviceUserBenchSetup {
    ListingSetup() {
        g_UserList.Reserve(kListUsers);
        for (uint32_t id = 1; id <= kListUsers; ++id) {
            auto* user = new CUserData;
            user->nUserID = id;
            g_UserList.AddTail(user);
        }
    }
};

ListingSetup& Setup() {
    static ListingSetup setup;
    return setup;
}

void BM_ListTerminalUsers(benchmark::State& state) {
    Setup();
    CDeviceUserLogic logic;
    for (auto _ : state) {
        logic.ReadDeviceUsers(1);
        if (logic.RowCount() != int(kListUsers)) {
            state.SkipWithError("the terminal's users were not listed");
            break;
        }
    }
}
BENCHMARK(BM_ListTerminalUsers)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RelistForTheHideFlag(benchmark::State& state) {
    Setup();
    CDeviceUserLogic logic;
    logic.ReadDeviceUsers(1);
    bool hide = false;
    for (auto _ : state) {
        hide = !hide;
        logic.SetHideSameUsers(hide);
    }
}
BENCHMARK(BM_RelistForTheHideFlag)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_WindowPauseOfTheListing(benchmark::State& state) {
    Setup();
    // The tree shows the terminal as a device (an earlier run left it connected).
    g_DeviceMap.FindById(1)->nStatus = 10;
    for (auto _ : state) {
        auto window = std::make_unique<CDeviceUserDlg>();
        window->show();
        ServeFor(100); // its first paint
        auto listed = [&] {
            return window->List()->model()->rowCount() == int(kListUsers) &&
                   window->BusyLine()->text().isEmpty();
        };
        QElapsedTimer clock;
        QElapsedTimer afterDone;
        bool done = false;
        LoopGapWatch watch([&] { return !done || afterDone.elapsed() < 100; });
        clock.start();
        if (!window->SelectDevice(1)) {
            state.SkipWithError("no node of the terminal");
            break;
        }
        while (!listed() && clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double seconds = double(clock.elapsed()) / 1000.0;
        done = true;
        afterDone.start();
        ServeFor(150);
        const double pause = double(watch.LongestGapMs());
        if (!listed()) {
            state.SkipWithError("the terminal's users were not shown");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["pause_ms"] = pause;
        window.reset();
    }
}
BENCHMARK(BM_WindowPauseOfTheListing)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
