// Keys and set-up shared by the packet and transport tests.
#pragma once

#include "../support/PacketBytes.h"
#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <gtest/gtest.h>

#include <cstring>

namespace portavia::test {

// SDK, reference cipher and simulator are all keyed from this phrase and the block below, so
// packets built by one can be read by the others. Changing either in one place alone would break
// every encrypted comparison.
inline constexpr const char* kTestPacketPhrase = "test packet phrase";

// Gives 32 distinct bytes, 0xA0 up to 0xBF, so a swapped or dropped byte changes the derived key.
inline std::array<uint8_t, 32> TestDerivationBlock() {
    std::array<uint8_t, 32> b{};
    for (int i = 0; i < 32; ++i) {
        b[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return b;
}

// Zeroed first, so the bytes after each copied phrase are 0.
inline SdkKeys TestSdkKeys() {
    SdkKeys k{};
    std::strcpy(reinterpret_cast<char*>(k.packetPassPhrase), kTestPacketPhrase);
    std::strcpy(reinterpret_cast<char*>(k.lanPassPhrase), "test lan phrase");
    auto block = TestDerivationBlock();
    std::memcpy(k.derivationBlock, block.data(), 32);
    return k;
}

inline RefKey TestRefKey() {
    return refDeriveKey(kTestPacketPhrase, TestDerivationBlock());
}

inline portavia::sim::SimulatorConfig TestSimConfig() {
    portavia::sim::SimulatorConfig c;
    c.keys.packetPassPhrase = portavia::sim::TerminalKeys::phrase(kTestPacketPhrase);
    c.keys.derivationBlock = TestDerivationBlock();
    return c;
}

// Starts the SDK with the test keys.
inline void StartSdk() {
    TQ_InitSDK();
    SetSdkKeys(TestSdkKeys());
}

} // namespace portavia::test
