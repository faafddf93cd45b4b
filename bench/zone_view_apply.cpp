// "적용" of the zone view to a master with 31 members, all simulated terminals on loopback TCP,
// against the floor of its exchanges: per device one status exchange (making it current), the read
// and the write of its zone block, and one status exchange to make the remembered device current
// again. The floor is those exchanges made straight on a handle of the same simulator.
// Counters: floor_ms and over_floor_pct.
#include "tests/common/ConfigStoreTestAccess.h"
#include "access/ZoneView.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/ZoneConfig.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The master has ID 1 and the members IDs 2 to 32, which makes 32 terminals in all.
constexpr int kMembers = 31;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_ZoneApplyToThirtyOneMembers(benchmark::State& state) {
    TQ_InitSDK();
    const SdkKeys keys = PlaceholderSdkKeys();
    SetSdkKeys(keys);
    portavia::sim::SimulatorConfig config;
    // The simulator gets the same pass phrase and derivation block as the SDK, since both ends of
    // the link have to work with the same keys.
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    config.frameLogLimit = 16;
    portavia::sim::TerminalSimulator sim(config);
    // One port serves all 32 terminals; the device records differ in their ID, not in their
    // address.
    const uint16_t port = sim.listenTcp();
    std::vector<uint8_t> master(kZoneBlockSize, 0);
    const TQZoneConfig zone(master.data());
    zone.SetRole(1);
    zone.SetMemberCount(kMembers);
    for (int slot = 0; slot < kMembers; ++slot) {
        // Slot 0 names device 2 and slot 30 device 32, the same IDs the loop below gives to the
        // simulated terminals.
        zone.SetMember(slot, slot + 2, inet_addr("127.0.0.1"), -1);
    }
    for (int i = 0; i <= kMembers; ++i) {
        const uint32_t id = static_cast<uint32_t>(i + 1);
        sim.addTerminal(id);
        // Only the master starts with the filled zone block. The members start with zeros, so a
        // switch found set in a member later must have been written by an apply.
        std::vector<uint8_t> block = i == 0 ? master : std::vector<uint8_t>(kZoneBlockSize, 0);
        sim.with(id, [&](portavia::sim::SimTerminal& t) {
            // Block 99 is the same block that the floor measurement reads and writes below.
            t.state<portavia::sim::ConfigStore>().blocks[99] = block;
            return 0;
        });
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nKeyID = static_cast<int>(id);
        device.nProtocol = kFamilyTalonis;
        device.nDeviceType = 7;
        device.nCommType = kLinkTcp;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = port;
        device.nFirmwareVersion = 1500;
        g_DeviceMap.AddCopy(device);
        auto cache = std::make_unique<CTalonisConfig>();
        cache->nKeyID = cache->nDeviceID = static_cast<int>(id);
        // The three parts are marked as loaded although nothing was read from the terminal; the
        // cache entry holds its default values.
        ConfigStoreTestAccess::SetLoaded(cache->bSysInfoLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(cache->bDoorLoaded, 1);
        ConfigStoreTestAccess::SetLoaded(cache->bZoneLoaded, 1);
        g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
    }
    CDeviceGroupData record;
    record.nKeyID = record.nGroupID = record.nMasterID = 1;
    g_DeviceGroupMap.AddCopy(record);
    CZoneViewLogic view;
    view.SetZone(g_DeviceGroupMap.Lookup(1));
    // Device 1 is connected first so that the apply has a current device to return to. The apply
    // that follows is untimed and keeps the cost of opening the connections out of the result.
    theApp.ConnectDevice(g_DeviceMap.Lookup(1));
    view.OnApply(true, true, true); // every handle opened once

    int raw = -1;
    TQ_OpenSocket("127.0.0.1", port, &raw);
    TQ_SetDeviceID(raw, 1, 0);
    std::vector<uint8_t> block(kZoneBlockSize);
    const int n = 50;
    auto start = Clock::now();
    for (int i = 0; i < n; ++i) {
        // One round holds the status exchange, the read and the write that a single device costs;
        // 50 rounds are averaged to even out the jitter of short loopback calls.
        TQ_CheckSystemStatus(raw);
        uint32_t size = 0;
        TQ_ReadConfig(raw, 99, &size, block.data());
        TQ_WriteConfig(raw, 99, kZoneBlockSize, block.data());
    }
    const double perDevice = MsSince(start) / n;
    start = Clock::now();
    for (int i = 0; i < n; ++i) {
        TQ_CheckSystemStatus(raw);
    }
    const double status = MsSince(start) / n;
    // With 1.0 ms per device and 0.3 ms for a status exchange the floor is 32 * 1.0 + 0.3 = 32.3
    // ms.
    const double floorMs = (kMembers + 1) * perDevice + status;

    double totalMs = 0;
    bool on = false;
    for (auto _ : state) {
        // The value alternates true, false, true and so on, so after the 10 fixed iterations it is
        // false, and that is what the check below compares with.
        on = !on;
        const auto begin = Clock::now();
        view.OnApply(on, true, true);
        const double ms = MsSince(begin);
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    // Asks the simulator directly for byte 9 of the block of device 32, the last member, so an
    // apply that stopped on the way is not reported as a result.
    const bool reached = sim.with(static_cast<uint32_t>(kMembers + 1), [&](portavia::sim::SimTerminal& t) {
        return t.state<portavia::sim::ConfigStore>().blocks[99][9] == (on ? 1 : 0);
    });
    if (!reached) {
        state.SkipWithError("the last member did not take the switches");
    }
    state.counters["floor_ms"] = floorMs;
    if (state.iterations() > 0) {
        // 400 ms over 10 runs is 40 ms a run; against a floor of 32 ms that gives (40 / 32 - 1) *
        // 100 = 25 percent.
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / floorMs - 1) * 100;
    }
    TQ_InitSDK();
    // The maps are shared by the whole process, and emptying them lets another call of this
    // function start without these 32 devices.
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_DeviceGroupMap.RemoveAll();
}
BENCHMARK(BM_ZoneApplyToThirtyOneMembers)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
