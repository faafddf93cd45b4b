// Importing 10,000 checked users with two templates each from a simulated 1.3 terminal into an empty
// user database. Goal: at most 2 s beyond the device reads.
#include "DeviceUserBenchSetup.h"
#include "core/app/PortaviaApp.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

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

} // namespace

BENCHMARK_MAIN();
