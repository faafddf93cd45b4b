// A simulated terminal as the device benchmarks use it: the SDK started anew with the placeholder keys,
// a simulator that shares them, and its terminal registered as a known Talonis device reached over
// loopback TCP.
#ifndef PORTAVIA_BENCH_LOOPBACK_TERMINAL_H
#define PORTAVIA_BENCH_LOOPBACK_TERMINAL_H

#include "BenchSimKeys.h"
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>

#include <memory>

// The SDK started anew with the placeholder keys and a simulator holding no terminal yet that talks
// with it; its frame log is kept short for long runs.
inline std::unique_ptr<portavia::sim::TerminalSimulator> StartPlaceholderKeySimulator() {
    TQ_InitSDK();
    SetSdkKeys(PlaceholderSdkKeys());
    portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
    config.frameLogLimit = 16;
    return std::make_unique<portavia::sim::TerminalSimulator>(config);
}

// Terminal `id` (its key ID the same) in the device map as a Talonis device of `deviceType` on
// 127.0.0.1:`port`, packet encryption as `plus` says, with an empty configuration cache: nothing read
// from it yet. Returns the map's record.
inline CDeviceRecord* RegisterLoopbackTerminal(uint32_t id, uint16_t port, int deviceType = -1,
                                               int plus = 0) {
    CDeviceRecord record;
    record.nDeviceID = id;
    record.nKeyID = static_cast<int>(id);
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nDeviceType = deviceType;
    record.bPlus = plus;
    g_DeviceMap.AddCopy(record);
    auto cache = std::make_unique<CTalonisConfig>();
    cache->nKeyID = cache->nDeviceID = id;
    g_TalonisConfigCache.SetAt(static_cast<int>(id), std::move(cache));
    return g_DeviceMap.Lookup(static_cast<int>(id));
}

#endif
