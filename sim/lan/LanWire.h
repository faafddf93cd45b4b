// LAN datagrams from the device's side. Every datagram is 982 bytes:
//   0   32  header: "{{<<", terminal ID (u32), flags (1 = bytes 16-31 encrypted), sequence (u16),
//           0, index (u16), count (u16), data length L (u32), command (u16), param (u16),
//           word 1 (u32), word 2 (u32); all little-endian
//   32  L'  data, L rounded up to 16, encrypted with the LAN key
//   +L' 8   checksum (u32, byte sum of the 32 plain header bytes and the L plain data bytes), ">>}}"
//   rest    zeros up to 982
// Bytes 16-31 of the header are one 16-byte message under the LAN key, the data another.
#pragma once

#include "lan/LanCipher.h"

#include <cstdint>
#include <span>
#include <vector>

namespace portavia::sim {

namespace lanwire {
constexpr size_t kDatagramSize = 982;
constexpr uint32_t kMaxData = 928;
constexpr uint16_t kSearch = 1184;
constexpr uint16_t kFirmware = 1185;
constexpr uint16_t kReadConfig = 1186;
constexpr uint16_t kWriteConfig = 1187;
constexpr uint16_t kReset = 1188;
constexpr uint16_t kAckParam = 1;
} // namespace lanwire

struct LanHeader {
    uint32_t terminalId = 0;
    uint8_t flags = 1;
    uint16_t sequence = 0;
    uint16_t index = 0;
    uint16_t count = 1;
    uint32_t length = 0;
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

enum class LanDatagramStatus {
    Ok,
    WrongSize,      // not 982 bytes
    BadStartMarker, // no "{{<<"
    Oversized,      // data length above 928
    BadEndMarker,   // no ">>}}" after the padded data
    BadChecksum,
};

struct LanDecoded {
    LanDatagramStatus status = LanDatagramStatus::Ok;
    LanHeader header;           // plain (decrypted when flagged); valid unless WrongSize/BadStartMarker
    std::vector<uint8_t> data;  // the L plain data bytes (when the length was acceptable)
    uint32_t checksumField = 0; // as it came
};

// The 32 plain header bytes.
std::vector<uint8_t> lanHeaderBytes(const LanHeader& header);
// Byte sum of the plain header and data.
uint32_t lanChecksum(std::span<const uint8_t> plainHeader, std::span<const uint8_t> data);

// Faults applied while encoding a datagram.
struct LanEncodeFaults {
    bool badChecksum = false;  // checksum off by one
    bool badEndMarker = false; // ">>}]"
    bool plain = false;        // flag 0 and nothing encrypted
    int64_t lengthField = -1;  // a length field other than the data's size (the data stays as given)
};

// A 982-byte datagram: header.length is set from data (unless a fault says otherwise).
std::vector<uint8_t> encodeLanDatagram(LanHeader header, std::span<const uint8_t> data,
                                       const LanCipher& cipher, const LanEncodeFaults& faults = {});
LanDecoded decodeLanDatagram(std::span<const uint8_t> bytes, const LanCipher& cipher);

} // namespace portavia::sim
