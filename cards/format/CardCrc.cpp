/*
 * Computes the cards' CRC-16 a byte at a time from a 256-entry table built at compile time, and
 * moves the result to and from its two stored bytes.
 */
#include "CardCrc.h"

#include <array>

namespace {

constexpr std::array<std::uint16_t, 256> MakeCardCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            // The low bit goes out first because the polynomial is reflected. Entry 1 runs through
            // 0x8408, 0x4204, 0x2102, 0x1081, 0x8C48, 0x4624 and 0x2312 and ends as 0x1189.
            crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0x8408) : static_cast<std::uint16_t>(crc >> 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCardCrcTable = MakeCardCrcTable();

} // namespace

std::uint16_t CardCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t start) {
    std::uint16_t crc = start;
    for (std::size_t i = 0; i < size; ++i) {
        crc = static_cast<std::uint16_t>(kCardCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    }
    return crc;
}

void PutCardCrc(std::uint8_t* out, std::uint16_t crc) {
    out[0] = static_cast<std::uint8_t>(crc & 0xFF);
    out[1] = static_cast<std::uint8_t>(crc >> 8);
}

std::uint16_t GetCardCrc(const std::uint8_t* in) {
    return static_cast<std::uint16_t>(in[0] | (in[1] << 8));
}
