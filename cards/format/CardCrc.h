// The CRC-16 both on-card formats use: the reflected CCITT polynomial 0x8408, table driven, no final
// XOR. Headers start from 0xFFFF (CRC-16/MCRF4XX), templates from 0 (CRC-16/KERMIT). Cards store the
// result little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kCardCrcHeaderStart = 0xFFFF;
constexpr std::uint16_t kCardCrcTemplateStart = 0x0000;

// The CRC of `size` bytes from `start`; a size of 0 gives `start`.
std::uint16_t CardCrc16(const std::uint8_t* data, std::size_t size, std::uint16_t start);

// Stores a CRC little-endian at `out` (two bytes) / reads it back.
void PutCardCrc(std::uint8_t* out, std::uint16_t crc);
std::uint16_t GetCardCrc(const std::uint8_t* in);
