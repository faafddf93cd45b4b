// A simulator set-up whose secrets are the SDK's placeholder keys, so that the SDK started with
// PlaceholderSdkKeys() talks to it.
#ifndef PORTAVIA_BENCH_BENCH_SIM_KEYS_H
#define PORTAVIA_BENCH_BENCH_SIM_KEYS_H

#include "cipher/KeyConfig.h"
#include "terminal/TerminalSimulator.h"

#include <cstring>

inline portavia::sim::SimulatorConfig PlaceholderKeySimConfig() {
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.lanPassPhrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    return config;
}

#endif
