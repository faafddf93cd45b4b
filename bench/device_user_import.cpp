// Importing 10,000 checked users with two templates each from a simulated 1.3 terminal into an empty
// user database. Goal: at most 2 s beyond the device reads.
#include "BenchDatabase.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/db/AdoWrapper.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "users/DeviceUserLogic.h"
#include "users/UserData.h"

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kListUsers = 10000;

struct ListingSetup {
    QTemporaryDir dir;
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;

    ListingSetup() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        OpenBenchMainDatabase();
        OpenLocalDatabase();
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        sim->addTerminal(1, 7);
        sim->with(1, [](portavia::sim::SimTerminal& t) {
            std::vector<uint8_t> info(168, 0);
            std::memcpy(info.data() + 85, "1.3", 3);
            t.state<portavia::sim::ConfigStore>().blocks[TQ_CONFIG_SYSINFO] = info;
            auto& store = t.state<portavia::sim::UserStore>();
            store.userCapacity = kListUsers;
            for (uint32_t id = 1; id <= kListUsers; ++id) {
                TQUserHeaderEx h{};
                h.base.userId = id;
                h.base.adminLevel = 241;
                h.base.securityLevel = 260;
                h.base.accessGroups = 0xFFFFFFFEu;
                h.base.fingerCount = 2;
                auto& stored = store.users[id];
                std::memcpy(stored.header.data(), &h, sizeof h);
                stored.templates.assign(2 * 768, 0);
            }
            return 0;
        });
        CDeviceRecord record;
        record.nKeyID = 1;
        record.nDeviceID = 1;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = sim->listenTcp();
        record.nDeviceType = 7;
        g_DeviceMap.AddCopy(record);
        auto cache = std::make_unique<CTalonisConfig>();
        cache->nKeyID = cache->nDeviceID = 1;
        g_TalonisConfigCache.SetAt(1, std::move(cache));
        theApp.m_nManageAuthority = 128;
    }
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
