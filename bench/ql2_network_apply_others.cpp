// The network tab of one Quillet Plus reader applied to 50 other readers over loopback TCP ("다른
// 장치에 적용"), against the floor of the same device work made straight: per reader the connection
// check, one read and one write of its configuration block. Counters: floor_ms, apply_ms,
// over_floor_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/QL2NetForm.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr uint32_t kQL2BenchTargets = 50;

struct QL2BenchSetup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;

    QL2BenchSetup() {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        const uint16_t port = sim->listenTcp();
        for (uint32_t id = 1; id <= kQL2BenchTargets + 1; ++id) {
            sim->addTerminal(id, 16);
            CDeviceRecord device;
            device.nDeviceID = id;
            device.nKeyID = static_cast<int>(id);
            device.nProtocol = kFamilyQL2Reader;
            device.nCommType = kLinkTcp;
            device.nDeviceType = 16;
            device.nIPAddr = inet_addr("127.0.0.1");
            device.nIPPort = port;
            g_DeviceMap.AddCopy(device);
            auto cache = std::make_unique<CQL2Config>();
            cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
            g_QL2ConfigCache.SetAt(static_cast<int>(id), std::move(cache));
        }
        g_SelectedNodeKind = 9;
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        DevConfigHooks().selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = r.nDeviceID != 1 ? 1 : 0; });
            return 1;
        };
    }
};

QL2BenchSetup& QL2BenchShared() {
    static QL2BenchSetup setup;
    return setup;
}

double QL2BenchMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_QL2NetworkApplyToFiftyReaders(benchmark::State& state) {
    QL2BenchShared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    CQL2NetworkForm net;
    if (!net.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    // A reader of zeros has a fixed address of 0, which no write may carry: DHCP instead.
    net.Controls().dhcpRadio = 0;
    net.Controls().port = QStringLiteral("1471");
    // Every target connected once, so that both passes find their caches filled.
    for (uint32_t id = 2; id <= kQL2BenchTargets + 1; ++id) {
        theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id)));
    }
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    std::vector<uint8_t> block(kQl2ConfigBlockSize, 0);
    double floorTotal = 0, applyTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (uint32_t id = 2; id <= kQL2BenchTargets + 1; ++id) {
            std::lock_guard lock(theApp.DeviceIoLock);
            uint32_t size = 0;
            if (theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id))) != kConnectOk ||
                ReadConfigInto(theApp.m_hSdk, 80, block.data(), kQl2ConfigBlockSize, &size) != 0 ||
                TQ_WriteConfig(theApp.m_hSdk, 80, kQl2ConfigBlockSize, block.data()) != 0) {
                state.SkipWithError("floor pass failed");
                return;
            }
        }
        floorTotal += QL2BenchMsSince(start);
        theApp.ConnectDevice(g_DeviceMap.Lookup(1));
        start = std::chrono::steady_clock::now();
        if (net.Form().OnApplyToOthers() != 1) {
            state.SkipWithError("apply failed");
            return;
        }
        applyTotal += QL2BenchMsSince(start);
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
BENCHMARK(BM_QL2NetworkApplyToFiftyReaders)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
