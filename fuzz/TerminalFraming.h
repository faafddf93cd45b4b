// Terminal reply streams for the fuzz targets that talk to the SDK through the in-memory
// transport. The SDK runs with fixed keys; the packets are built by the tests' own reference
// (field by field, AES from OpenSSL), not by the SDK.
//
// After the two leading bytes that the targets read for themselves, the rest of an input is either
// taken as it is (raw) or, in framed mode, read as packets: each an 18-byte record (index, count,
// command, param u16; word 1, word 2 u32; data length u16) and that many data bytes (fewer when the
// input ends), made into a whole packet with its checksum and end marker, encrypted when asked.
#pragma once

#include "PacketBytes.h"
#include "cipher/KeyConfig.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace fuzz {

inline constexpr const char* kPacketPhrase = "fuzz packet phrase";

inline std::array<uint8_t, 32> DerivationBlock() {
    std::array<uint8_t, 32> b{};
    for (int i = 0; i < 32; ++i)
        b[i] = static_cast<uint8_t>(0x5A + i);
    return b;
}

// The built-in key of the fuzz targets (it also enciphers the files of USB-memory sticks).
inline const uint8_t* BuiltInKey() {
    static uint8_t key[32];
    for (int i = 0; i < 32; ++i)
        key[i] = static_cast<uint8_t>(0x21 + 3 * i);
    return key;
}

// The keys the SDK works with in the fuzz targets.
inline void InstallFuzzKeys() {
    SdkKeys k{};
    std::memcpy(k.builtInKey, BuiltInKey(), 32);
    std::strcpy(reinterpret_cast<char*>(k.packetPassPhrase), kPacketPhrase);
    std::strcpy(reinterpret_cast<char*>(k.lanPassPhrase), "fuzz lan phrase");
    const auto block = DerivationBlock();
    std::memcpy(k.derivationBlock, block.data(), 32);
    SetSdkKeys(k);
}

// The packets of a framed input for terminal terminalId; udpFrames pads each to a 4136-byte datagram.
inline portavia::test::Bytes FramePackets(const uint8_t* data, size_t size, uint32_t terminalId, bool encrypt,
                                          bool udpFrames) {
    using namespace portavia::test;
    static const RefKey key = refDeriveKey(kPacketPhrase, DerivationBlock());
    auto u16 = [](const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); };
    auto u32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    Bytes out;
    size_t at = 0;
    while (size - at >= 18) {
        const uint8_t* r = data + at;
        RefHeader h;
        h.id = terminalId;
        h.index = u16(r);
        h.count = u16(r + 2);
        h.command = u16(r + 4);
        h.param = u16(r + 6);
        h.word1 = u32(r + 8);
        h.word2 = u32(r + 12);
        const size_t length = std::min<size_t>(u16(r + 16), size - at - 18);
        const Bytes body(r + 18, r + 18 + length);
        at += 18 + length;
        Bytes packet = encrypt ? refEncryptedPacket(key, h, body) : refPacket(h, body);
        if (udpFrames)
            packet.resize(std::max<size_t>(packet.size(), 4136), 0);
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

} // namespace fuzz
