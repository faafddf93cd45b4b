// One polling pass of live monitoring over 8 terminals, 2 Quillet Plus readers and 2 module readers
// on loopback, with empty caches. Each iteration runs the pass twice, alternately: with the fixed
// pauses skipped (the bare exchanges) and with them slept. Goal: the real pass at most 10 % above
// the bare exchanges plus the pauses. Counters: bare_ms, pauses_ms, pass_ms and over_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "logs/monitor/MonitorEngine.h"
#include "module/ModuleSim.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

namespace {

struct MatchingTemplates : ITemplateServices {
    int DeviceTemplateFormatMatches() override { return 1; }
    int SetDeviceTemplateFormat(CDeviceRecord&) override { return 0; }
    int CheckDeviceEncryption(CDeviceRecord&) override { return 1; }
};

struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    std::unique_ptr<portavia::sim::ModuleSim> modules;
    MatchingTemplates templates;

    void Add(uint32_t id, int family, int type, uint16_t port) {
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nKeyID = int(id);
        device.nProtocol = family;
        device.nDeviceType = type;
        device.nCommType = kLinkTcp;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = port;
        g_DeviceMap.AddCopy(device);
        if (family == kFamilyTalonis) {
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = int(id);
            g_TalonisConfigCache.SetAt(int(id), std::move(cache));
        } else if (family == kFamilyQL2Reader) {
            auto cache = std::make_unique<CQL2Config>();
            cache->nKeyID = cache->nDeviceID = int(id);
            g_QL2ConfigCache.SetAt(int(id), std::move(cache));
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        if (family != kFamilyModuleReader) {
            theApp.ConnectDevice(record);
        }
        record->nStatus = family == kFamilyQL2Reader ? 13 : 7;
    }

    Setup() {
        TQ_InitSDK();
        SetTemplateServices(&templates);
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        const uint16_t port = sim->listenTcp();
        for (uint32_t id = 1; id <= 8; ++id) {
            sim->addTerminal(id);
            Add(id, kFamilyTalonis, 7, port);
        }
        for (uint32_t id = 11; id <= 12; ++id) {
            sim->addTerminal(id, 16);
            Add(id, kFamilyQL2Reader, 16, port);
        }
        modules = portavia::sim::ModuleSim::CreateTcp(false);
        for (uint16_t id = 21; id <= 22; ++id) {
            modules->AddModule(id, true);
            Add(id, kFamilyModuleReader, 2, uint16_t(modules->Port()));
        }
        theApp.m_bPolling = 1;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PollingPass(benchmark::State& state) {
    Shared();
    double bare = 0, pauses = 0, real = 0;
    int64_t count = 0;
    int paused = 0;
    for (auto _ : state) {
        SetSleeper([](int) {});
        auto start = std::chrono::steady_clock::now();
        MonitorEngine().PollDeviceLogCaches();
        bare += MillisecondsSince(start);
        paused = 0;
        SetSleeper([&paused](int ms) {
            paused += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        start = std::chrono::steady_clock::now();
        MonitorEngine().PollDeviceLogCaches();
        real += MillisecondsSince(start);
        pauses += paused;
        ++count;
    }
    SetSleeper(nullptr);
    if (count > 0) {
        state.counters["bare_ms"] = bare / double(count);
        state.counters["pauses_ms"] = pauses / double(count);
        state.counters["pass_ms"] = real / double(count);
        state.counters["over_pct"] = (real - bare - pauses) * 100.0 / (bare + pauses);
    }
}

BENCHMARK(BM_PollingPass)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

BENCHMARK_MAIN();
