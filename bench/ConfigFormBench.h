// Simulated devices for the configuration-form benchmarks: one simulator on loopback TCP that speaks
// with the SDK's placeholder keys, device records of one family with empty cache elements, an
// administrator with every right, and "apply to others" timed against the floor of the same device
// work made straight on the handle.
#ifndef PORTAVIA_BENCH_CONFIG_FORM_BENCH_H
#define PORTAVIA_BENCH_CONFIG_FORM_BENCH_H

#include "BenchSimKeys.h"

#include "core/ConfigCaches.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/ConfigForm.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

struct ConfigFormBench {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    uint16_t port = 0;

    // The SDK started with the placeholder keys and a simulator listening on loopback TCP.
    explicit ConfigFormBench(size_t frameLogLimit) {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        config.frameLogLimit = frameLogLimit;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        port = sim->listenTcp();
        theApp.m_nManageAuthority = 0x7FFFFFFF;
    }

    // A device of the simulator with its record and an empty cache element: a Quillet Plus reader
    // (family 5) holds a system-information block with a model text and a block of zeros, a terminal
    // the simulator's defaults. The tree's selection becomes a device node of the family.
    void AddDevice(uint32_t id, int family, int type) {
        sim->addTerminal(id, static_cast<uint32_t>(type));
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nKeyID = static_cast<int>(id);
        device.nProtocol = family;
        device.nCommType = kLinkTcp;
        device.nDeviceType = type;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = port;
        g_DeviceMap.AddCopy(device);
        if (family == kFamilyQL2Reader) {
            std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
            std::memcpy(info.data() + 76, "QLP-100", 7);
            sim->with(id, [&](portavia::sim::SimTerminal& t) {
                auto& blocks = t.state<portavia::sim::ConfigStore>().blocks;
                blocks[81] = info;
                blocks[80] = std::vector<uint8_t>(kQl2ConfigBlockSize, 0);
            });
            auto cache = std::make_unique<CQL2Config>();
            cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
            g_QL2ConfigCache.SetAt(static_cast<int>(id), std::move(cache));
            g_SelectedNodeKind = 9;
        } else {
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
            g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
            g_SelectedNodeKind = 3;
        }
    }

    // "apply to others" chooses every device but device 1.
    static void ChooseAllButTheFirst() {
        DevConfigHooks().selectDevices = [] {
            g_DeviceMap.ForEach([](int, CDeviceRecord& r) { r.bSelected = r.nDeviceID != 1 ? 1 : 0; });
            return 1;
        };
    }
};

inline double BenchMsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Times "apply to others" from device 1 to devices 2..last against the floor: per target the
// connection and floorStep (the device work of one target, made straight on the current handle; 0
// on success). Every target is connected once first, so that both passes find their caches filled.
// Counters: floor_ms, apply_ms, over_floor_pct.
inline void MeasureApplyAgainstFloor(benchmark::State& state, uint32_t last,
                                     const std::function<int()>& floorStep,
                                     const std::function<int()>& applyToOthers) {
    for (uint32_t id = 2; id <= last; ++id) {
        theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id)));
    }
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    double floorTotal = 0, applyTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (uint32_t id = 2; id <= last; ++id) {
            std::lock_guard lock(theApp.DeviceIoLock);
            if (theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(id))) != kConnectOk ||
                floorStep() != 0) {
                state.SkipWithError("floor pass failed");
                return;
            }
        }
        floorTotal += BenchMsSince(start);
        theApp.ConnectDevice(g_DeviceMap.Lookup(1));
        start = std::chrono::steady_clock::now();
        if (applyToOthers() != 1) {
            state.SkipWithError("apply failed");
            return;
        }
        applyTotal += BenchMsSince(start);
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

#endif
