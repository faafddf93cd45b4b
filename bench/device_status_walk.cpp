// The device pane's status walk over 200 answering terminals on loopback TCP, all under one address
// node. Goal: at most the walk's own pause of 10 ms between siblings plus 5 ms for each device.
// Counters: ms_per_device (the walk's time over the devices) and over_pause_ms_per_device (the same
// without the pauses).
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Puts 200 simulated terminals behind one loopback port, registers a record for each in the global
// device map and times the pane's refresh over them. The SDK, its keys and the template services
// are set up before the first record, and an untimed refresh comes before the measured ones. The
// records' status tells afterwards how many devices were reached, and the global state is emptied
// at the end.
constexpr int kTerminals = 200;
constexpr double kPauseMs = 10;

void BM_StatusWalk(benchmark::State& state) {
    TQ_InitSDK();
    const SdkKeys keys = PlaceholderSdkKeys();
    SetSdkKeys(keys);
    ITemplateServices templates;
    SetTemplateServices(&templates);
    portavia::sim::SimulatorConfig config;
    // The simulator gets the same 32-byte blocks that SetSdkKeys gave the SDK, so both ends of the
    // link work with equal keys.
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    config.frameLogLimit = 16;
    portavia::sim::TerminalSimulator sim(config);
    const uint16_t port = sim.listenTcp();
    for (int id = 1; id <= kTerminals; ++id) {
        sim.addTerminal(static_cast<uint32_t>(id), 8);
        CDeviceRecord record;
        record.nDeviceID = static_cast<uint32_t>(id);
        record.nKeyID = id;
        record.nDeviceType = 8;
        record.nProtocol = kFamilyTalonis;
        record.nCommType = kLinkTcp;
        record.nIPAddr = inet_addr("127.0.0.1");
        record.nIPPort = port;
        record.strName = QStringLiteral("terminal %1").arg(id);
        // Any value but 10 would do for the count after the loop: a device is counted there only
        // if its status changed since registration.
        record.nStatus = 9;
        RegisterDeviceRecord(&record);
    }
    CDevicePaneLogic pane;
    pane.FillDeviceTree();
    pane.RefreshDeviceTree(); // opens every link once
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pane.RefreshDeviceTree();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        state.counters["ms_per_device"] = ms / kTerminals;
        // 200 siblings have 199 pauses between them, 1990 ms in all. A walk of 2590 ms gives 12.95
        // ms per device, and (2590 - 1990) / 200 = 3 ms without the pauses. Each iteration
        // overwrites both counters, so the last one is reported.
        state.counters["over_pause_ms_per_device"] = (ms - kPauseMs * (kTerminals - 1)) / kTerminals;
    }
    int connected = 0;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) { connected += record.nStatus == 10 ? 1 : 0; });
    state.counters["connected"] = connected;
    // The services object is a local of this function, so the global pointer to it is cleared
    // before it goes out of scope.
    SetTemplateServices(nullptr);
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    TQ_InitSDK();
}
BENCHMARK(BM_StatusWalk)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
