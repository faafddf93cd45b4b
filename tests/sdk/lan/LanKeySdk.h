// The SDK and a LAN peer simulator both keyed with the test's LAN key (LanReference.h), so that the
// reference, the SDK and the simulator read each other's datagrams.
#pragma once

#include "LanReference.h"

#include "cipher/KeyConfig.h"
#include "lan/LanPeerSimulator.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <memory>

namespace portavia::test::lan {

// Starts the SDK anew with `key`'s pass phrase and derivation block in place of the placeholder
// ones; gives a simulator that shares the key.
inline std::unique_ptr<portavia::sim::LanPeerSimulator> StartSdkWithLanKey(const RefKey& key) {
    TQ_InitSDK();
    SdkKeys keys = PlaceholderSdkKeys();
    std::copy(key.passPhrase.begin(), key.passPhrase.end(), keys.lanPassPhrase);
    std::copy(key.block.begin(), key.block.end(), keys.derivationBlock);
    SetSdkKeys(keys);
    return std::make_unique<portavia::sim::LanPeerSimulator>(
        portavia::sim::LanCipher::derive(key.passPhrase, key.block));
}

} // namespace portavia::test::lan
