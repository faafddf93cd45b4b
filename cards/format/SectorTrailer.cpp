/*
 * Packs and unpacks the 16 bytes of a sector trailer: bytes 0-5 key A, 6-8 access bytes, 9 zero,
 * 10-11 marker, 12-15 data.
 */
#include "SectorTrailer.h"

#include <algorithm>

SectorTrailer BuildSectorTrailer(const SiteKey& keyA, const std::uint8_t* keyBData) {
    // Zeroed first: byte 9, and without keyBData bytes 10-15, are not written again.
    SectorTrailer t{};
    std::copy(keyA.begin(), keyA.end(), t.begin());
    std::copy(std::begin(kTrailerAccessBytes), std::end(kTrailerAccessBytes), t.begin() + 6);
    if (keyBData != nullptr) {
        t[10] = kKeyBMarker;
        t[11] = kKeyBMarker;
        std::copy(keyBData, keyBData + 4, t.begin() + 12);
    }
    return t;
}

// Reads up to trailer[15], so the caller must pass 16 bytes.
std::optional<std::array<std::uint8_t, 4>> TrailerKeyBData(const std::uint8_t* trailer) {
    if (trailer[10] != kKeyBMarker || trailer[11] != kKeyBMarker) {
        return std::nullopt;
    }
    return std::array<std::uint8_t, 4>{trailer[12], trailer[13], trailer[14], trailer[15]};
}
