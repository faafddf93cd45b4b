// Stand-ins for the user record's decoding until the user record lands (K1a: HexToBytes).
#pragma once

#include <cstdint>

namespace pending {

// Hexadecimal text to bytes, two characters per byte, high digit first: NUL counts as the digit 0,
// "A"-"F" and "a"-"f" give 10-15, any other character c gives c - '0' kept to 8 bits. No character
// is rejected. Reads exactly 2 * count characters.
inline void HexToBytes(const char* text, uint8_t* bytes, int count) {
    auto digit = [](char c) -> int {
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c == '\0') {
            return 0;
        }
        return static_cast<uint8_t>(c - '0');
    };
    for (int i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(digit(text[2 * i]) * 16 + digit(text[2 * i + 1]));
    }
}

} // namespace pending
