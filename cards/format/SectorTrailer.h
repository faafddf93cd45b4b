// Sector trailers as this system writes them: key A, access bytes FF 07 80 (key B readable with
// key A), a 0 byte, then the key-B area, which is all zero or, in the header sector only, the marker
// 1F 1F followed by four data bytes.
#pragma once

#include "SiteKey.h"

#include <array>
#include <cstdint>
#include <optional>

using SectorTrailer = std::array<std::uint8_t, 16>;

constexpr std::uint8_t kTrailerAccessBytes[3] = {0xFF, 0x07, 0x80};
constexpr std::uint8_t kKeyBMarker = 0x1F;

// keyBData null: a zero key-B area; else 1F 1F and its four bytes.
SectorTrailer BuildSectorTrailer(const SiteKey& keyA, const std::uint8_t* keyBData);

// The four data bytes of a key-B area that starts with 1F 1F; none otherwise.
std::optional<std::array<std::uint8_t, 4>> TrailerKeyBData(const std::uint8_t* trailer);
