// Terminal packet format as the terminal's firmware sees it: 32-byte header, data, 8-byte trailer.
// Written from the device side; the PC side has its own code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace portavia::sim {

class PacketCipher;

inline constexpr std::array<uint8_t, 4> kStartMarker = {'{', '{', '<', '<'};
inline constexpr std::array<uint8_t, 4> kEndMarker = {'>', '>', '}', '}'};
inline constexpr size_t kHeaderSize = 32;
inline constexpr size_t kTrailerSize = 8;
inline constexpr size_t kSinglePacketSize = kHeaderSize + kTrailerSize;
inline constexpr size_t kPlainChunk = 4096;
inline constexpr size_t kEncryptedChunk = 2048;
inline constexpr size_t kUdpFrameSize = kHeaderSize + kPlainChunk + kTrailerSize; // 4136
inline constexpr uint16_t kUdpAckParam = 111;
inline constexpr uint8_t kFlagEncrypted = 0x01;

// Header fields, always held in plain form (after decryption of bytes 16-31).
struct PacketHeader {
    uint32_t terminalId = 0;
    uint8_t flags = 0;
    std::array<uint8_t, 3> reserved{};
    uint16_t index = 0;
    uint16_t count = 1;
    uint32_t length = 0;
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;

    bool encrypted() const { return (flags & kFlagEncrypted) != 0; }
};

uint32_t byteSum(const uint8_t* bytes, size_t size, uint32_t start = 0);
inline uint32_t byteSum(std::span<const uint8_t> bytes, uint32_t start = 0) {
    return byteSum(bytes.data(), bytes.size(), start);
}

void putU16(uint8_t* at, uint16_t value);
void putU32(uint8_t* at, uint32_t value);
uint16_t getU16(const uint8_t* at);
uint32_t getU32(const uint8_t* at);

// The 32 plain header bytes of the fields.
std::array<uint8_t, kHeaderSize> encodeHeader(const PacketHeader& header);
// Fields of 32 plain header bytes (the marker is not checked here).
PacketHeader decodeHeader(const uint8_t* plain32);

// The firmware sends and accepts these commands only in plain form.
bool commandTravelsEncrypted(uint16_t command);

inline size_t roundUp16(size_t n) {
    return (n + 15) / 16 * 16;
}

// One packet as it goes on the wire: header (bytes 16-31 encrypted when the header's flag says so),
// data (encrypted and zero-padded to 16 when encrypted), trailer with the checksum of the plain bytes.
// An encrypted header needs a cipher.
std::vector<uint8_t> buildWirePacket(const PacketHeader& header, std::span<const uint8_t> data,
                                     const PacketCipher* cipher);

} // namespace portavia::sim
