// Sending 1,000 users with two templates each from the database to a simulated module reader on a
// pseudo-terminal (115200 baud, firmware 01.70: access groups and blacklist options), through the
// transfer engine with its marking, against the floor of the same MQ_ exchanges made bare one after
// the other (the reader's lists and blacklist, then per user the check, two enrolments, groups,
// level, entrance limit and authentication type). Goal: within 5 % of that floor.
//
// Counters: floor_ms and over_floor_pct.
#include "tests/common/ConfigStoreTestAccess.h"
#include "bench/TransferBenchDatabase.h"
#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/DeviceRegistry.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "portavia_sdk.h"
#include "users/UserListLogic.h"
#include "users/UserSendEngine.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

namespace {

constexpr int kReaderUsers = 1000;
constexpr uint32_t kReaderId = 1;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Users 1..kReaderUsers of the reader benchmark.
std::string ReaderUsersInsert() {
    // The recursive step tests the previous number, so the last row made is kReaderUsers itself,
    // not one more. The closing values 2, 5 and 3 are the template count, security level and
    // authentication limit; the bare exchanges hard-code the same two slots, level 5 and limit 3,
    // so a change here must be made there too.
    return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
           std::to_string(kReaderUsers) +
           ") INSERT INTO tb_userinfo (nUserID, strUserName, nCompany, nDepartment, nTitle, dtBirthday, "
           "strEMail, strPhone, strMobile, dtIssuingdate, dtExpiredate, nCardNo, strCustom1, bActive, "
           "strTNACode, strUserPassword, nTNAGroup, nAdminLevel, nTQSecurityLevel, bUseWiegandStr, "
           "strWiegandStr, nTemplateNum, nSecurityLevel, nAuthLimit) SELECT i, 'user' || i, 0, 0, 0, "
           "'1980-05-17 00:00:00', '', '', '', '2007-01-01 00:00:00', '2030-12-31 23:59:59', 0, '', 1, '', "
           "'', "
           "1, 241, 260, 0, '', 2, 5, 3 FROM n";
}

// Member order matters: the rules and user simulators are built on the module simulator and are
// declared after it, so they are destroyed before it. The database comes first and therefore
// outlives all the others.
struct ReaderSetup {
    TransferBenchDatabase database{ReaderUsersInsert()};
    ITemplateServices templates;
    std::unique_ptr<portavia::sim::ModuleSim> sim;
    std::unique_ptr<portavia::sim::ModuleRulesSim> rules;
    std::unique_ptr<portavia::sim::ModuleUsersSim> users;
    CDeviceRecord* device = nullptr;

    ReaderSetup() {
        SetTemplateServices(&templates);
        sim = portavia::sim::ModuleSim::CreatePty(115200, false);
        sim->AddModule(kReaderId);
        sim->With([](auto& modules, auto&) {
            // Four ASCII characters are packed with the first in the highest byte: '0', '1', '7',
            // '0' become 0x30, 0x31, 0x37, 0x30, that is 0x30313730. The cached firmware version
            // below is packed the same way, and the two must agree.
            modules.front().params[110] =
                int32_t('0') << 24 | int32_t('1') << 16 | int32_t('7') << 8 | int32_t('0');
            return 0;
        });
        rules = std::make_unique<portavia::sim::ModuleRulesSim>(*sim);
        users = std::make_unique<portavia::sim::ModuleUsersSim>(*sim, rules.get());
        users->With([](portavia::sim::ModuleUsersSim& u) {
            // The benchmark stores 1,000 users with two templates each, 2,000 in all, so 5000
            // leaves room for the whole transfer.
            u.State(kReaderId).templateCapacity = 5000;
            return 0;
        });
        CDeviceRecord record;
        record.nKeyID = int(kReaderId);
        record.nDeviceID = kReaderId;
        record.strName = QStringLiteral("reader");
        record.nProtocol = kFamilyModuleReader;
        record.nCommType = kLinkSerial;
        record.strComPort = QString::fromStdString(sim->SlavePath());
        record.strBaudrate = QStringLiteral("115200");
        record.nDeviceType = 2;
        record.bSelected = 1;
        // The record must be registered before the lookup, because the benchmark works on the
        // registered record and not on this local one.
        RegisterDeviceRecord(&record);
        device = g_DeviceMap.Lookup(int(kReaderId));
        // The module information is filled in by hand and marked as loaded, with the same firmware
        // version as the simulator reports. If there is no cache entry for the reader, the step is
        // skipped.
        if (CMQReaderConfig* config = g_MQReaderConfigCache.FindById(int(kReaderId))) {
            ConfigStoreTestAccess::SetLoaded(config->bModuleInfoLoaded, 1);
            config->nModuleType = 2;
            config->nModuleVersion = 7;
            config->nFirmwareVersion = int('0') << 24 | int('1') << 16 | int('7') << 8 | int('0');
        }
        // The engine is told to send checked users, so each user in the list has to be checked for
        // all 1,000 to go out.
        for (CUserData* user : g_UserList) {
            user->bChecked = 1;
        }
    }

    // Puts the reader back to no users and an empty blacklist. It runs before the engine's
    // transfer and again before the bare exchanges, so both start from the same state.
    void Empty() {
        users->With([](portavia::sim::ModuleUsersSim& u) {
            u.State(kReaderId).users.clear();
            return 0;
        });
        rules->With([](portavia::sim::ModuleRulesSim& r) {
            r.State(kReaderId).blacklist.clear();
            return 0;
        });
    }
    size_t Stored() {
        return users->With([](portavia::sim::ModuleUsersSim& u) { return u.State(kReaderId).users.size(); });
    }
};

// The same exchanges as the engine's, bare.
void BareExchanges() {
    // Seven calls come before the loop and seven are made for each user: one check, two enrolments
    // and four settings. For 1,000 users that is 7,007 calls. If the engine's sequence changes,
    // this one has to follow, or the percentage compares different work.
    int capacity = 0;
    MQ_GetMaxNumOfTemplate(&capacity);
    std::vector<MQUserInfoEx> list(MQ_USER_LIST_MAX_ENTRIES);
    int count = 0;
    int entries = 0;
    MQ_GetAllUserInfoEx(list.data(), &count, &entries);
    std::vector<uint8_t> blacklist(MQ_BLACKLIST_MAX_BYTES + 8);
    std::vector<uint32_t> ids(MQ_AUTH_TYPE_MAX_IDS);
    MQ_GetBlacklist(&count, blacklist.data());
    MQ_GetUserIDByAuthType(1, &count, ids.data());
    MQ_GetUserIDByAuthType(3, &count, ids.data());
    MQ_GetBlacklist(&count, blacklist.data());
    MQ_DeleteAllBlacklist();
    for (CUserData* user : g_UserList) {
        // The templates must be loaded before the enrolments below, which take their data from
        // pTemplate. The time of loading is thereby part of the floor as well.
        g_UserListLogic.LoadTemplates(user);
        int held = 0;
        MQ_CheckTemplate(user->nUserID, &held);
        for (int slot = 0; slot < 2; ++slot) {
            uint32_t out = 0;
            MQ_EnrollMultipleTemplatesEx(user->nUserID, 0x71, 1, 2, kTemplateBytes,
                                         user->pTemplate[slot].get(), &out);
        }
        const uint8_t groups[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        MQ_SetUserAccessGroup(user->nUserID, 4, groups);
        MQ_SetSecurityLevel(user->nUserID, 5);
        MQ_SetEntranceLimit(user->nUserID, 3);
        MQ_SetAuthType(user->nUserID, 0);
    }
}

void BM_SendToReader(benchmark::State& state) {
    static ReaderSetup setup;
    CUserSendEngine& engine = UserSendEngine();
    engine.m_bSendChecked = true;
    engine.m_bSyncAll = false;
    double floorMs = 0;
    double totalMs = 0;
    for (auto _ : state) {
        setup.Empty();
        setup.device->bSelected = 1;
        const auto start = Clock::now();
        engine.SendUsersToDevices();
        const double ms = MsSince(start);
        // A transfer counts only if the reader holds all the users and the engine reports exactly
        // one result with string 2156. Otherwise the run ends before the floor is measured,
        // floorMs stays 0 and no percentage is given.
        if (setup.Stored() != size_t(kReaderUsers) || engine.m_results.size() != 1 ||
            engine.m_results[0].stringId != 2156) {
            state.SkipWithError("the transfer failed");
            break;
        }
        totalMs += ms;
        // The benchmark uses manual time, given in seconds, so a transfer of 2500 ms is reported
        // as 2.5. The emptying, the check and the bare exchanges stay out of it.
        state.SetIterationTime(ms / 1000.0);

        state.PauseTiming();
        setup.Empty();
        const auto bare = Clock::now();
        BareExchanges();
        // The floor is replaced on each pass while totalMs adds up, so with more than the one
        // iteration set below, the average transfer would be compared with the last floor.
        floorMs = MsSince(bare);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kReaderUsers);
    state.counters["floor_ms"] = floorMs;
    if (state.iterations() > 0 && floorMs > 0) {
        // An average transfer of 105 ms against a floor of 100 ms gives 5.
        state.counters["over_floor_pct"] = (totalMs / double(state.iterations()) / floorMs - 1) * 100;
    }
}
BENCHMARK(BM_SendToReader)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

// The main function is written out because a QCoreApplication has to exist while the benchmarks
// run and because global state is released afterwards. The static setup is destroyed only after
// main returns, so the port is closed while the simulator at its other end still exists.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TQ_InitSDK();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MQ_CloseCommPort();
    g_UserList.RemoveAll();
    g_MainDatabase.Release();
    return 0;
}
