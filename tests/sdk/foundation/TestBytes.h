// Small helpers for byte strings in the foundation tests.
#ifndef PORTAVIA_TESTS_FOUNDATION_TEST_BYTES_H
#define PORTAVIA_TESTS_FOUNDATION_TEST_BYTES_H

#include <cstdint>
#include <string>
#include <vector>

// Takes two digits at a time, so "0aff" gives 0x0A, 0xFF. An odd last digit is dropped, and
// std::stoi throws on a pair such as "zz".
inline std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string ToHex(const uint8_t* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // High half first: 0x2C gives '2', then 'c'.
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string ToHex(const std::vector<uint8_t>& v) {
    return ToHex(v.data(), v.size());
}

#endif
