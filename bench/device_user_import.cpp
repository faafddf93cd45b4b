// Importing 10,000 checked users with two templates each from a simulated 1.3 terminal into an empty
// user database. Goal: at most 2 s beyond the device reads.
//
// BM_WindowPauseOfTheImport opens the device-user window offscreen, lists the terminal's users, checks
// them all and clicks "가져오기"; pause_ms is the longest pause of the window thread's event loop (a
// 5 ms timer, tests/common/LoopGapWatch.h) from the click until the import has returned (the users
// listed again) and a moment more. Goal: at most 100 ms. Three runs; the median and the worst ("max")
// are reported.
#include "BenchStatistics.h"
#include "DeviceUserBenchSetup.h"
#include "OffscreenBench.h"
#include "core/app/PortaviaApp.h"
#include "tests/common/LoopGapWatch.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"
#include "users/ui/DeviceUserDlg.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace {

constexpr uint32_t kListUsers = kDeviceBenchUsers;

struct ListingSetup : DeviceUserBenchSetup {
    ListingSetup() { theApp.m_nManageAuthority = 128; }
};

ListingSetup& Setup() {
    static ListingSetup setup;
    return setup;
}

void BM_ImportCheckedUsers(benchmark::State& state) {
    Setup();
    for (auto _ : state) {
        state.PauseTiming();
        sqlite3_exec(g_MainDatabase.Handle(), "DELETE FROM tb_userinfo; DELETE FROM tb_template", nullptr,
                     nullptr, nullptr);
        g_UserList.RemoveAll();
        CDeviceUserLogic logic;
        logic.ReadDeviceUsers(1);
        logic.CheckAll();
        state.ResumeTiming();
        logic.OnImport();
        if (g_UserList.GetCount() != kListUsers) {
            state.SkipWithError("the users were not imported");
            break;
        }
    }
}
BENCHMARK(BM_ImportCheckedUsers)->Unit(benchmark::kSecond)->Iterations(1);

void BM_WindowPauseOfTheImport(benchmark::State& state) {
    Setup();
    // The tree shows the terminal as a device (an earlier run left it connected).
    g_DeviceMap.FindById(1)->nStatus = 10;
    for (auto _ : state) {
        sqlite3_exec(g_MainDatabase.Handle(), "DELETE FROM tb_userinfo; DELETE FROM tb_template", nullptr,
                     nullptr, nullptr);
        g_UserList.RemoveAll();
        auto window = std::make_unique<CDeviceUserDlg>();
        window->show();
        ServeFor(100); // its first paint
        const auto idle = [&] { return !window->Logic().Filling() && window->BusyLine()->text().isEmpty(); };
        if (!window->SelectDevice(1)) {
            state.SkipWithError("no node of the terminal");
            break;
        }
        QElapsedTimer clock;
        clock.start();
        while (!(window->List()->model()->rowCount() == int(kListUsers) && idle()) &&
               clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        window->Button(1247)->click(); // check all
        ServeFor(50);
        bool done = false;
        QElapsedTimer afterDone;
        LoopGapWatch watch([&] { return !done || afterDone.elapsed() < 100; });
        clock.restart();
        window->Button(1489)->click();
        while (!idle() && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const double seconds = double(clock.elapsed()) / 1000.0;
        done = true;
        afterDone.start();
        ServeFor(150);
        const double pause = double(watch.LongestGapMs());
        if (g_UserList.GetCount() != kListUsers) {
            state.SkipWithError("the users were not imported");
            break;
        }
        state.SetIterationTime(seconds);
        state.counters["pause_ms"] = pause;
        window.reset();
    }
}
BENCHMARK(BM_WindowPauseOfTheImport)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<3>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
