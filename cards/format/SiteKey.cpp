/*
 * Converts site keys between their 6 card bytes, a 48-bit number, decimal text and hexadecimal
 * text. The number form puts byte 0 lowest, while the hexadecimal form writes byte 0 first, so the
 * two read in opposite byte order. Both text parsers return none for text they refuse.
 */
#include "SiteKey.h"

#include <cctype>

SiteKey SiteKeyFromValue(std::uint64_t value) {
    SiteKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        // The value 0x0102 gives key[0] = 0x02 and key[1] = 0x01.
        key[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return key;
}

std::uint64_t SiteKeyValue(const SiteKey& key) {
    std::uint64_t value = 0;
    // The decrement sits in the condition because i is unsigned; the loop runs from 5 to 0 and
    // stops without wrapping.
    for (std::size_t i = key.size(); i-- > 0;) {
        value = (value << 8) | key[i];
    }
    return value;
}

std::optional<std::uint64_t> SiteKeyValueFromDecimal(std::string_view text) {
    const auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt; // a text that is not a number is no key, not key 0
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so value stays below 2^48 before the next multiplication and
        // cannot overflow 64 bits.
        if (value > kSiteKeyMax) {
            return std::nullopt; // leading zeros keep the value; any digit past 48 bits is too many
        }
    }
    return value;
}

std::string SiteKeyToHex(const SiteKey& key) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t b : key) {
        text += kDigits[b >> 4];
        text += kDigits[b & 0x0F];
    }
    return text;
}

std::optional<SiteKey> SiteKeyFromHex(const std::string& text) {
    if (text.size() != 12) {
        return std::nullopt;
    }
    SiteKey key{};
    for (std::size_t i = 0; i < 12; ++i) {
        const int c = std::tolower(static_cast<unsigned char>(text[i]));
        int nibble = 0;
        if (c >= '0' && c <= '9') {
            nibble = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            nibble = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        // The first digit of a pair moves to the high half when the second arrives: "A0" gives
        // 0x0A, then 0xA0.
        key[i / 2] = static_cast<std::uint8_t>(key[i / 2] << 4 | nibble);
    }
    return key;
}

void WipeSiteKey(SiteKey& key) {
    // Writes through a volatile pointer must be carried out even when the key is not read again.
    volatile std::uint8_t* p = key.data();
    for (std::size_t i = 0; i < key.size(); ++i) {
        p[i] = 0;
    }
}
