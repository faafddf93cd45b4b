/*
 * Turns key loads and sector authentications into reader requests, and builds the transport-key
 * try from these two steps by borrowing the directory key's slot and refilling it.
 */
#include "DeskReaderAuth.h"

#include "DeskReaderKeys.h"
#include "DualComm.h"

#include <algorithm>
#include <array>

bool LoadDeskReaderKey(int slot, const SiteKey& key) {
    // Byte 0 stays zero, byte 1 is the slot and the key follows from byte 2, which leaves room for
    // six key bytes.
    std::array<std::uint8_t, 8> record{};
    record[1] = static_cast<std::uint8_t>(slot);
    std::copy(key.begin(), key.end(), record.begin() + 2);
    const int rc = CurrentDualComm().DUAL_AM_Loadkey(kDualPort, record.data());
    std::fill(record.begin(), record.end(), 0);
    return rc == 0;
}

bool DeskReaderOpens(int slot, int block, std::uint32_t& serial) {
    std::array<std::uint8_t, kDualAuthOutputSize> out{};
    const std::uint8_t request[4] = {0, 0, static_cast<std::uint8_t>(slot), static_cast<std::uint8_t>(block)};
    if (CurrentDualComm().DUAL_AM_Req_Auth(kDualPort, request, out.data()) != 0) {
        return false;
    }
    // Low byte first: output bytes 78 56 34 12 (hex) give 0x12345678.
    serial = static_cast<std::uint32_t>(out[0]) | static_cast<std::uint32_t>(out[1]) << 8 |
             static_cast<std::uint32_t>(out[2]) << 16 | static_cast<std::uint32_t>(out[3]) << 24;
    return true;
}

bool DeskReaderOpensWithTransportKey(int block, std::uint32_t& serial, const SiteKey* loaded1,
                                     const SiteKey* loaded2) {
    const DeskReaderDefaultKeys& keys = GetDeskReaderDefaultKeys();
    for (const SiteKey* loaded : {loaded1, loaded2}) {
        if (loaded != nullptr && *loaded == keys.transportKey) {
            return false;
        }
    }
    if (!LoadDeskReaderKey(kKeySlotMad, keys.transportKey)) {
        return false;
    }
    const bool opened = DeskReaderOpens(kKeySlotMad, block, serial);
    // Reloaded even when the sector stayed shut, since later tries with this slot expect the
    // directory key.
    LoadDeskReaderKey(kKeySlotMad, keys.madKeyA);
    return opened;
}
