/*
 * Builds LAN datagrams of one fixed size and takes them apart again. Encoding lays out the plain
 * header, sums it with the data and then encrypts bytes 16 to 31 and the data as two separate
 * messages. Decoding opens the header first, because the data length that places the checksum and
 * end marker sits in its encrypted half. Both directions must agree on the field offsets and on
 * rounding the data up to 16 bytes. The encoder can also plant chosen faults for a receiver to
 * meet.
 */
#include "lan/LanWire.h"

#include <algorithm>
#include <cstring>

namespace portavia::sim {

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
uint16_t get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

constexpr uint8_t kStart[4] = {'{', '{', '<', '<'};
constexpr uint8_t kEnd[4] = {'>', '>', '}', '}'};

} // namespace

std::vector<uint8_t> lanHeaderBytes(const LanHeader& h) {
    // The zero fill covers byte 11, which belongs to no field: the sequence ends at byte 10 and
    // the index starts at 12.
    std::vector<uint8_t> b(32, 0);
    std::memcpy(b.data(), kStart, 4);
    put32(&b[4], h.terminalId);
    b[8] = h.flags;
    put16(&b[9], h.sequence);
    put16(&b[12], h.index);
    put16(&b[14], h.count);
    put32(&b[16], h.length);
    put16(&b[20], h.command);
    put16(&b[22], h.param);
    put32(&b[24], h.word1);
    put32(&b[28], h.word2);
    return b;
}

uint32_t lanChecksum(std::span<const uint8_t> plainHeader, std::span<const uint8_t> data) {
    uint32_t sum = 0;
    for (uint8_t x : plainHeader) {
        sum += x;
    }
    for (uint8_t x : data) {
        sum += x;
    }
    return sum;
}

std::vector<uint8_t> encodeLanDatagram(LanHeader header, std::span<const uint8_t> data,
                                       const LanCipher& cipher, const LanEncodeFaults& faults) {
    // Longer data is cut without an error, which keeps the trailer inside the datagram: 32 + 928 +
    // 8 = 968 of 982 bytes.
    data = data.first(std::min<size_t>(data.size(), lanwire::kMaxData));
    header.length = faults.lengthField >= 0 ? static_cast<uint32_t>(faults.lengthField)
                                            : static_cast<uint32_t>(data.size());
    header.flags = faults.plain ? 0 : 1;
    std::vector<uint8_t> plainHeader = lanHeaderBytes(header);
    // Taken once length and flags are final and before encryption, since the receiver sums the
    // header it has decrypted.
    uint32_t sum = lanChecksum(plainHeader, data) + (faults.badChecksum ? 1 : 0);

    std::vector<uint8_t> out(lanwire::kDatagramSize, 0);
    std::copy(plainHeader.begin(), plainHeader.end(), out.begin());
    // 20 data bytes give (20 + 15) / 16 * 16 = 32, so the checksum lands at byte 64. A faulty
    // length field does not move it, as the real data size is used here.
    size_t padded = (data.size() + 15) / 16 * 16;
    if (faults.plain) {
        std::copy(data.begin(), data.end(), out.begin() + 32);
    } else {
        std::vector<uint8_t> tail = cipher.encrypt(std::span<const uint8_t>(plainHeader).subspan(16, 16));
        std::copy(tail.begin(), tail.end(), out.begin() + 16);
        std::vector<uint8_t> body = cipher.encrypt(data);
        std::copy(body.begin(), body.end(), out.begin() + 32);
    }
    put32(&out[32 + padded], sum);
    std::memcpy(&out[36 + padded], kEnd, 4);
    if (faults.badEndMarker) {
        out[39 + padded] = ']';
    }
    return out;
}

LanDecoded decodeLanDatagram(std::span<const uint8_t> bytes, const LanCipher& cipher) {
    LanDecoded d;
    if (bytes.size() != lanwire::kDatagramSize) {
        d.status = LanDatagramStatus::WrongSize;
        return d;
    }
    if (std::memcmp(bytes.data(), kStart, 4) != 0) {
        d.status = LanDatagramStatus::BadStartMarker;
        return d;
    }
    std::vector<uint8_t> plain(bytes.begin(), bytes.begin() + 32);
    // The flag byte lies in the half that stays plain, so it can be read before anything is
    // decrypted.
    if (plain[8] & 1) {
        std::vector<uint8_t> tail = cipher.decrypt(bytes.subspan(16, 16));
        std::copy(tail.begin(), tail.end(), plain.begin() + 16);
    }
    LanHeader& h = d.header;
    h.terminalId = get32(&plain[4]);
    h.flags = plain[8];
    h.sequence = get16(&plain[9]);
    h.index = get16(&plain[12]);
    h.count = get16(&plain[14]);
    h.length = get32(&plain[16]);
    h.command = get16(&plain[20]);
    h.param = get16(&plain[22]);
    h.word1 = get32(&plain[24]);
    h.word2 = get32(&plain[28]);
    // The length comes off the wire and must be bounded before it is used as an offset below.
    if (h.length > lanwire::kMaxData) {
        d.status = LanDatagramStatus::Oversized;
        return d;
    }
    size_t padded = (h.length + 15) / 16 * 16;
    if (h.flags & 1) {
        d.data = cipher.decrypt(bytes.subspan(32, padded));
    } else {
        d.data.assign(bytes.begin() + 32, bytes.begin() + 32 + static_cast<long>(padded));
    }
    // Drops the padding, which the checksum does not cover.
    d.data.resize(h.length);
    d.checksumField = get32(&bytes[32 + padded]);
    if (std::memcmp(&bytes[36 + padded], kEnd, 4) != 0) {
        d.status = LanDatagramStatus::BadEndMarker;
    } else if (d.checksumField != lanChecksum(plain, d.data)) {
        d.status = LanDatagramStatus::BadChecksum;
    }
    return d;
}

} // namespace portavia::sim
