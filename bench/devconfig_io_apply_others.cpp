// The input/output form of one terminal applied to 50 other terminals over loopback TCP ("다른 장치에
// 적용"), against the floor of the same device work made straight: per terminal the connection, the
// disable, the input and output writes and the enable. Counters: floor_ms, apply_ms, over_floor_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/IoForm.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kTargets = 50;

struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;

    Setup() {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        const uint16_t port = sim->listenTcp();
        for (uint32_t id = 1; id <= kTargets + 1; ++id) {
            sim->addTerminal(id);
            CDeviceRecord device;
            device.nDeviceID = id;
            device.nKeyID = static_cast<int>(id);
            device.nProtocol = kFamilyTalonis;
            device.nCommType = kLinkTcp;
            device.nDeviceType = 7;
            device.nIPAddr = inet_addr("127.0.0.1");
            device.nIPPort = port;
            g_DeviceMap.AddCopy(device);
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
            g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
        }
        g_SelectedNodeKind = 3;
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        DevConfigHooks().selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = r.nDeviceID != 1 ? 1 : 0; });
            return 1;
        };
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_IoApplyToFiftyTerminals(benchmark::State& state) {
    Shared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    g_DeviceMap.Lookup(1)->nFirmwareVersion = 1400;
    CIoForm io;
    if (!io.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    // Every target connected once, so that both passes find their system information cached.
    for (uint32_t id = 2; id <= kTargets + 1; ++id) {
        theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id)));
    }
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    double floorTotal = 0, applyTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (uint32_t id = 2; id <= kTargets + 1; ++id) {
            std::lock_guard lock(theApp.DeviceIoLock);
            if (theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id))) != kConnectOk ||
                theApp.EnableDevice(0, 30) != 0 ||
                TQ_WriteInputConfig(theApp.m_hSdk, io.Form().Working(kIoInputArea)) != 0 ||
                TQ_WriteOutputConfig(theApp.m_hSdk, io.Form().Working(kIoOutputArea)) != 0 ||
                theApp.EnableDevice(1, 30) != 0) {
                state.SkipWithError("floor pass failed");
                return;
            }
        }
        floorTotal += MsSince(start);
        theApp.ConnectDevice(g_DeviceMap.Lookup(1));
        start = std::chrono::steady_clock::now();
        if (io.Form().OnApplyToOthers() != 1) {
            state.SkipWithError("apply failed");
            return;
        }
        applyTotal += MsSince(start);
        ++count;
    }
    if (count > 0) {
        const double floorMs = floorTotal / static_cast<double>(count);
        const double applyMs = applyTotal / static_cast<double>(count);
        state.counters["floor_ms"] = floorMs;
        state.counters["apply_ms"] = applyMs;
        state.counters["over_floor_pct"] = 100.0 * (applyMs - floorMs) / floorMs;
    }
}
BENCHMARK(BM_IoApplyToFiftyTerminals)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
