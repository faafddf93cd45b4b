// Listing the users of a simulated 1.3 terminal holding 10,000 users against 10,000 database users,
// and re-listing them from the held records when same users are hidden. Goals: the listing at most 1 s
// beyond the SDK reads; the re-listing at most 200 ms.
#include "DeviceUserBenchSetup.h"
#include "core/app/PortaviaApp.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"

#include <benchmark/benchmark.h>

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

} // namespace

BENCHMARK_MAIN();
