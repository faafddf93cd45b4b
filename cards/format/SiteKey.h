// Site keys: 48-bit numbers carried as 6 bytes, least significant byte first. The reader/writer holds
// three key slots: 0 the public MIFARE application-directory key A, 1 the primary site key, 2 the
// secondary key. Blank cards carry the factory transport key.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using SiteKey = std::array<std::uint8_t, 6>;

constexpr std::uint64_t kSiteKeyMax = 0xFFFFFFFFFFFFull; // 281474976710655

enum SiteKeySlot : std::uint8_t { kKeySlotMad = 0, kKeySlotPrimary = 1, kKeySlotSecondary = 2 };

// The published defaults; the program takes both from settings that default to these values.
constexpr SiteKey kPublishedTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr SiteKey kPublishedMadKeyA = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};

// The 6 key bytes of a number; bits above 48 are dropped.
SiteKey SiteKeyFromValue(std::uint64_t value);
std::uint64_t SiteKeyValue(const SiteKey& key);

// The value of a key typed as a decimal number: whole digits (no sign), blanks around them aside, of
// value 0 to 2^48 - 1; none for anything else, an empty text included.
std::optional<std::uint64_t> SiteKeyValueFromDecimal(std::string_view text);

// A key as 12 hexadecimal digits in card byte order (the form the key settings use), and back; none
// for anything but exactly 12 hexadecimal digits.
std::string SiteKeyToHex(const SiteKey& key);
std::optional<SiteKey> SiteKeyFromHex(const std::string& text);

// Overwrites the key bytes (keys stay in memory for the run only and are wiped after use).
void WipeSiteKey(SiteKey& key);
