#include "SiteKey.h"

#include <cctype>

SiteKey SiteKeyFromValue(std::uint64_t value) {
    SiteKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return key;
}

std::uint64_t SiteKeyValue(const SiteKey& key) {
    std::uint64_t value = 0;
    for (std::size_t i = key.size(); i-- > 0;) {
        value = (value << 8) | key[i];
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
        key[i / 2] = static_cast<std::uint8_t>(key[i / 2] << 4 | nibble);
    }
    return key;
}

void WipeSiteKey(SiteKey& key) {
    volatile std::uint8_t* p = key.data();
    for (std::size_t i = 0; i < key.size(); ++i) {
        p[i] = 0;
    }
}
