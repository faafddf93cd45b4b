// The user transfer at the size of a large installation.
//
// - BM_SendToTerminal: 10,000 users with two templates each, loaded from the database and sent by the
//   transfer engine to a simulated 1.4 terminal over loopback TCP, marking included. Goal: within 5 %
//   of the protocol floor of the run's own exchanges, measured as terminal_enroll_users measures its
//   floor: one round trip per request and per transfer's final reply, and 20 ms after every data
//   packet (the exchanges are counted in the simulator's frame log).
// - BM_MarkInMemory: the marking's decisions for 10,000 device users against 10,000 PC users with
//   the records in memory (protocol excluded). Goal: under 1 s.
// - BM_RelayTerminals: terminals of 2,000 users each through the server simulator, one device alone
//   and eight at once. Goal: eight at most 1.5 times one.
//
// BM_SendToTerminal also reports pause_ms, the longest pause of the event loop of the thread that
// sends (the window's, in the program; a 5 ms timer, tests/common/LoopGapWatch.h). Goal: at most
// 100 ms.
//
// Counters: floor_ms, rtt_us, over_floor_pct; bare_ms and over_bare_pct (the same exchanges made
// without the engine, for what the machine adds to the floor); ratio_to_one (the relay run against
// the one-device run).
#include "tests/common/ConfigStoreTestAccess.h"
#include "bench/TransferBenchDatabase.h"
#include "bench/BenchSimKeys.h"
#include "cipher/KeyConfig.h"
#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/DeviceRegistry.h"
#include "portavia_sdk.h"
#include "server/ServerSettings.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "users/DeviceUserCompare.h"
#include "users/UserCodesAndPhotos.h"
#include "users/UserListLogic.h"
#include "users/UserSend.h"
#include "users/UserSendEngine.h"
#include "tests/common/LoopGapWatch.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

constexpr int kUsers = 10000;
constexpr int kRelayUsers = 2000;
constexpr double kPacketPauseMs = 20.0;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Users 1..count of the transfer benchmarks.
std::string TransferUsersInsert(int count) {
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(count) +
           ") INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
           "strEMail, strPhone, strMobile, dtIssuingdate, dtExpiredate, nCardNo, strCustom1, bActive, "
           "strTNACode, strUserPassword, nTNAGroup, nAdminLevel, nTQSecurityLevel, bUseWiegandStr, "
           "strWiegandStr, nTemplateNum) SELECT i, '홍길동' || i, i % 7, i % 30, i % 9, '1980-05-17 "
           "00:00:00', "
           "'', '', '', '2007-01-01 00:00:00', '2030-12-31 23:59:59', i * 3, '', 1, '', '1234', 1, 241, "
           "260, "
           "0, '', 2 FROM n";
}

ITemplateServices g_benchTemplates;

TransferBenchDatabase& Database() {
    static TransferBenchDatabase database(TransferUsersInsert(kUsers));
    return database;
}

void StartSdk() {
    static bool started = false;
    if (!started) {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&g_benchTemplates);
        started = true;
    }
}

CDeviceRecord* AddDevice(uint32_t id, int link, uint16_t port) {
    CDeviceRecord record;
    record.nKeyID = int(id);
    record.nDeviceID = id;
    record.strName = QStringLiteral("t%1").arg(id);
    record.nProtocol = kFamilyTalonis;
    record.nCommType = link;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nDeviceType = 7;
    record.nFirmwareVersion = 1400;
    record.bSelected = 1;
    RegisterDeviceRecord(&record);
    if (CTalonisConfig* config = g_TalonisConfigCache.FindById(int(id))) {
        std::memcpy(config->sysInfo.data() + kSysInfoFirmwareOffset, "1.4", 3);
        ConfigStoreTestAccess::SetLoaded(config->bSysInfoLoaded, 1);
    }
    return g_DeviceMap.Lookup(int(id));
}

void ClearRegistry() {
    TQ_InitSDK();
    SetSdkKeys(PlaceholderSdkKeys());
    theApp.m_hSdk = -1;
    theApp.m_bConnected = 0;
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
}

// The floor of what the terminal received: a round trip per request and per transfer's final reply,
// 20 ms after every data packet.
double FloorMs(const portavia::sim::TerminalSimulator& sim, double rttMs) {
    double floor = 0;
    for (const auto& f : sim.frames()) {
        if (f.data.empty()) {
            floor += rttMs;
        } else {
            floor += kPacketPauseMs;
            if (f.header.index + 1 >= f.header.count) {
                floor += rttMs;
            }
        }
    }
    return floor;
}

// The engine's exchanges for the database's users without the engine: the user count, a disable,
// batches of 8 and each user's private information, an enable; the terminal emptied first.
double BareTerminalExchanges(int handle) {
    TQ_DeleteAllUser(handle);
    std::vector<TQUserHeaderEx> headers;
    std::vector<uint8_t> templates;
    std::vector<TQPrivateInfo> infos;
    for (CUserData* user : g_UserList) {
        g_UserListLogic.LoadTemplates(user);
        headers.emplace_back();
        BuildTalonisHeaderEx(*user, FilledTemplateSlots(*user, kTemplateSlots),
                             UserHeaderOptions{1400, false}, &headers.back());
        AppendTemplateBlock(*user, kTemplateSlots, false, &templates);
        user->FreeTemplates();
        infos.emplace_back();
        FillPrivateInfo(*user, &infos.back());
    }
    const auto start = Clock::now();
    int count = 0;
    TQ_GetUserDBInfo(handle, &count, nullptr);
    TQ_Disable(handle, 30);
    size_t offset = 0;
    for (size_t first = 0; first < headers.size(); first += 8) {
        const int n = int(std::min<size_t>(8, headers.size() - first));
        TQ_EnrollMultipleUserEx(handle, n, &headers[first], templates.data() + offset);
        for (int k = 0; k < n; ++k) {
            offset += size_t(headers[first + size_t(k)].base.fingerCount) * TQ_FINGER_SIZE;
            TQ_SetPrivateInfo(handle, 0, &infos[first + size_t(k)], nullptr, 0);
        }
    }
    TQ_Enable(handle);
    return MsSince(start);
}

void BM_SendToTerminal(benchmark::State& state) {
    Database();
    StartSdk();
    portavia::sim::TerminalSimulator sim(PlaceholderKeySimConfig());
    sim.addTerminal(1);
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        auto& store = t.state<portavia::sim::UserStore>();
        store.userCapacity = 20000;
        store.templateCapacity = 100000;
        return 0;
    });
    ClearRegistry();
    CDeviceRecord* device = AddDevice(1, kLinkTcp, sim.listenTcp());
    CUserSendEngine& engine = UserSendEngine();
    engine.m_bSendChecked = true;
    engine.m_bSyncAll = false;
    for (CUserData* user : g_UserList) {
        user->bChecked = 1;
    }
    double totalMs = 0;
    double floorMs = 0;
    double rttMs = 0;
    double bareMs = 0;
    for (auto _ : state) {
        theApp.ConnectDevice(device);
        TQ_DeleteAllUser(theApp.m_hSdk);
        // The round trip of a simple exchange on the link.
        int count = 0;
        const auto probe = Clock::now();
        for (int i = 0; i < 200; ++i) {
            TQ_GetUserDBInfo(theApp.m_hSdk, &count, nullptr);
        }
        rttMs = MsSince(probe) / 200;
        sim.clearFrames();
        device->bSelected = 1;
        const auto start = Clock::now();
        LoopGapWatch watch;
        engine.SendUsersToDevices();
        const double ms = MsSince(start);
        state.counters["pause_ms"] = double(watch.LongestGapMs());
        const size_t stored = sim.with(1, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::UserStore>().users.size();
        });
        if (stored != size_t(kUsers) || engine.m_results.size() != 1 ||
            engine.m_results[0].stringId != 2156) {
            state.SkipWithError("the transfer failed");
            break;
        }
        floorMs = FloorMs(sim, rttMs);
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);

        // The same exchanges made bare from memory, for the link's own overhead beyond the floor
        // on this machine.
        state.PauseTiming();
        bareMs = BareTerminalExchanges(theApp.m_hSdk);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kUsers);
    state.counters["floor_ms"] = floorMs;
    state.counters["rtt_us"] = rttMs * 1000;
    if (state.iterations() > 0 && floorMs > 0) {
        state.counters["over_floor_pct"] = (totalMs / double(state.iterations()) / floorMs - 1) * 100;
    }
    if (state.iterations() > 0 && bareMs > 0) {
        state.counters["bare_ms"] = bareMs;
        state.counters["over_bare_pct"] = (totalMs / double(state.iterations()) / bareMs - 1) * 100;
    }
    ClearRegistry();
}
BENCHMARK(BM_SendToTerminal)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The database's share of BM_SendToTerminal: loading every user's templates once.
void BM_LoadTemplatesOfAll(benchmark::State& state) {
    Database();
    for (auto _ : state) {
        for (CUserData* user : g_UserList) {
            g_UserListLogic.LoadTemplates(user);
            user->FreeTemplates();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(g_UserList.GetCount()));
}
BENCHMARK(BM_LoadTemplatesOfAll)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_MarkInMemory(benchmark::State& state) {
    // PC users 1..10,000; the device holds 10,000 users, every other one differing and 500 the PC lacks.
    std::vector<std::unique_ptr<CUserData>> owned;
    CUserList list;
    std::vector<TQUserHeaderEx> device(kUsers);
    for (int i = 0; i < kUsers; ++i) {
        auto user = std::make_unique<CUserData>();
        user->nUserID = uint32_t(i + 1);
        user->strUserName = QStringLiteral("홍길동%1").arg(i);
        user->nTemplateNum = 2;
        user->nChecksum[0] = uint16_t(i);
        user->nChecksum[1] = 7;
        user->bChecked = 1;
        BuildTalonisHeaderEx(*user, 2, UserHeaderOptions{1400, true}, &device[size_t(i)]);
        if (i % 2 == 1) {
            device[size_t(i)].base.checksums[1] = 8;
        }
        if (i >= kUsers - 500) {
            device[size_t(i)].base.userId = uint32_t(100000 + i);
        }
        list.AddTail(user.release());
    }
    CUserTransfer marking;
    marking.m_bSendChecked = true;
    marking.m_bOverwrite = true;
    for (auto _ : state) {
        int marked = 0;
        for (const TQUserHeaderEx& h : device) {
            CUserData* user = list.FindUserByID(h.base.userId);
            int sendPrivate = 0;
            const bool same =
                user != nullptr && CompareTalonisUser(user, &h, nullptr, 1400, &sendPrivate) != 0;
            marking.DecideResendInPlace(h.base.userId, user, same, user == nullptr || user->bActive != 0);
            marked += user != nullptr ? user->nSendMark : 0;
        }
        benchmark::DoNotOptimize(marked);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kUsers);
}
BENCHMARK(BM_MarkInMemory)->Unit(benchmark::kMillisecond);

// The server program in front of eight terminals; the users are those of the database.
struct RelaySetup {
    portavia::test::TempFolder folder;
    portavia::sim::TerminalSimulator terminals{PlaceholderKeySimConfig()};
    std::unique_ptr<portavia::sim::ServerSimulator> server;

    RelaySetup() {
        ResetServerTlsContext();
        ResetServerTlsSettings();
        ClearServerTlsCredentials();
        const auto& pki = portavia::test::Pki();
        SetServerTlsConfigPath(portavia::test::WriteClientCredentials(
            folder, pki.caPem, pki.client.certificatePem, pki.clientKeyEncryptedPem, pki.passPhrase));
        server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            PlaceholderKeySimConfig().keys);
        for (uint32_t id = 1; id <= 8; ++id) {
            terminals.addTerminal(id);
            server->addTerminal({.id = id});
        }
        server->relayTo(&terminals);
        theApp.ServerIP = int(0x7F000001);
        theApp.ServerPort = server->listen();
    }
};

double RunRelay(int devices) {
    ClearRegistry();
    for (uint32_t id = 1; id <= uint32_t(devices); ++id) {
        AddDevice(id, kLinkServer, 0);
    }
    CUserSendEngine& engine = UserSendEngine();
    engine.m_bSendChecked = true;
    engine.m_bSyncAll = false;
    const auto start = Clock::now();
    engine.SendUsersToDevices();
    const double ms = MsSince(start);
    for (const TransferResult& r : engine.m_results) {
        if (r.stringId != 2156) {
            return -1;
        }
    }
    return ms;
}

void BM_RelayTerminals(benchmark::State& state) {
    Database();
    StartSdk();
    static RelaySetup setup;
    int n = 0;
    for (CUserData* user : g_UserList) {
        user->bChecked = n++ < kRelayUsers ? 1 : 0;
    }
    const int devices = int(state.range(0));
    double one = 0;
    double total = 0;
    for (auto _ : state) {
        if (devices > 1 && one == 0) {
            state.PauseTiming();
            one = RunRelay(1);
            state.ResumeTiming();
        }
        const double ms = RunRelay(devices);
        if (ms < 0) {
            state.SkipWithError("a relay device failed");
            break;
        }
        total += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    if (devices > 1 && one > 0 && state.iterations() > 0) {
        state.counters["ratio_to_one"] = total / double(state.iterations()) / one;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRelayUsers * devices);
    ClearRegistry();
}
BENCHMARK(BM_RelayTerminals)
    ->ArgName("devices")
    ->Arg(1)
    ->Arg(8)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ClearRegistry();
    g_UserList.RemoveAll();
    g_MainDatabase.Release();
    return 0;
}
