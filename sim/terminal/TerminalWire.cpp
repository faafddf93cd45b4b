/*
 * Turns packet fields into the bytes a terminal puts on the wire, and header bytes back into
 * fields, with multi-byte numbers stored low byte first. encodeHeader and decodeHeader share one
 * set of offsets and must change together; decodeHeader expects bytes 16-31 already decrypted.
 * buildWirePacket encodes the header, sums it with the data, encrypts when the header's flag asks
 * for it and appends the trailer. No state is kept between calls.
 */
#include "terminal/TerminalWire.h"

#include "terminal/TerminalCipher.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace portavia::sim {

uint32_t byteSum(const uint8_t* bytes, size_t size, uint32_t start) {
    uint32_t sum = start;
    for (size_t i = 0; i < size; ++i) {
        sum += bytes[i];
    }
    return sum;
}

void putU16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putU32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint16_t getU16(const uint8_t* at) {
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t getU32(const uint8_t* at) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) |
           (static_cast<uint32_t>(at[2]) << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

std::array<uint8_t, kHeaderSize> encodeHeader(const PacketHeader& h) {
    std::array<uint8_t, kHeaderSize> b{};
    std::copy(kStartMarker.begin(), kStartMarker.end(), b.begin());
    putU32(&b[4], h.terminalId);
    b[8] = h.flags;
    b[9] = h.reserved[0];
    b[10] = h.reserved[1];
    b[11] = h.reserved[2];
    putU16(&b[12], h.index);
    putU16(&b[14], h.count);
    putU32(&b[16], h.length);
    putU16(&b[20], h.command);
    putU16(&b[22], h.param);
    putU32(&b[24], h.word1);
    putU32(&b[28], h.word2);
    return b;
}

PacketHeader decodeHeader(const uint8_t* b) {
    PacketHeader h;
    h.terminalId = getU32(&b[4]);
    h.flags = b[8];
    h.reserved = {b[9], b[10], b[11]};
    h.index = getU16(&b[12]);
    h.count = getU16(&b[14]);
    h.length = getU32(&b[16]);
    h.command = getU16(&b[20]);
    h.param = getU16(&b[22]);
    h.word1 = getU32(&b[24]);
    h.word2 = getU32(&b[28]);
    return h;
}

bool commandTravelsEncrypted(uint16_t command) {
    return command != 1 && command != 259 && command != 262 && command != 263;
}

std::vector<uint8_t> buildWirePacket(const PacketHeader& header, std::span<const uint8_t> data,
                                     const PacketCipher* cipher) {
    auto plainHeader = encodeHeader(header);
    // The sum is taken before encryption and padding, so a receiver has to decrypt first and then
    // add up the plain bytes.
    uint32_t checksum = byteSum(data, byteSum(plainHeader));
    const bool encrypted = header.encrypted();
    if (encrypted && cipher == nullptr) {
        throw std::logic_error("encrypted packet without a cipher");
    }
    // Twenty bytes of encrypted data take 32 on the wire, which makes a packet of 32 + 32 + 8 = 72
    // bytes. The cipher's result must have this padded size, since body bytes are copied from it
    // below.
    const size_t body = encrypted ? roundUp16(data.size()) : data.size();
    std::vector<uint8_t> wire(kHeaderSize + body + kTrailerSize);
    std::memcpy(wire.data(), plainHeader.data(), kHeaderSize);
    if (encrypted) {
        auto tail = cipher->encrypt(std::span<const uint8_t>(plainHeader).subspan(16, 16));
        std::memcpy(wire.data() + 16, tail.data(), 16);
        if (!data.empty()) {
            auto enc = cipher->encrypt(data);
            std::memcpy(wire.data() + kHeaderSize, enc.data(), body);
        }
    } else if (!data.empty()) {
        std::memcpy(wire.data() + kHeaderSize, data.data(), body);
    }
    uint8_t* trailer = wire.data() + kHeaderSize + body;
    putU32(trailer, checksum);
    std::memcpy(trailer + 4, kEndMarker.data(), 4);
    return wire;
}

} // namespace portavia::sim
