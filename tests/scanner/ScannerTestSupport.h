// Images and streams that the scanner tests build by hand from the device layouts.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace scannertest {

// Dark and light stripes (period 8) over the whole image: texture in every probe window.
inline std::vector<uint8_t> Ridges(int width, int height) {
    std::vector<uint8_t> image(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double phase = (x + 0.5 * y) * 2.0 * 3.14159265358979 / 8.0;
            image[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(128 + 110 * std::sin(phase));
        }
    }
    return image;
}

// One line of the kind-1 stream (393 bytes): sync, code, number with stray bits set, pixels, end.
inline std::vector<uint8_t> BoardLine(uint8_t code, int number, uint8_t pixel) {
    std::vector<uint8_t> line(393, 0x22);
    line[0] = 0xFF;
    line[1] = 0xFF;
    line[2] = 0x00;
    line[3] = code;
    line[4] = static_cast<uint8_t>(0x80 | (((number >> 6) & 0x3f) << 1) | 1);
    line[5] = static_cast<uint8_t>(0x80 | ((number & 0x3f) << 1) | 1);
    for (int c = 0; c < 356; ++c) {
        line[6 + c] = pixel;
    }
    line[362] = 0xFF;
    line[363] = 0xFF;
    line[364] = 0x00;
    line[365] = 0x80;
    return line;
}

// Stream bytes as transferred: one nibble per byte, high nibble first, junk in the high bits.
inline void AppendTransferred(std::vector<uint8_t>& out, const std::vector<uint8_t>& streamBytes) {
    for (uint8_t b : streamBytes) {
        out.push_back(static_cast<uint8_t>(0x50 | (b >> 4)));
        out.push_back(static_cast<uint8_t>(0xE0 | (b & 0x0f)));
    }
}

inline uint8_t CodeFor(int number) {
    if (number == 0) {
        return 0xC7;
    }
    if (number == 1 || number == 2) {
        return 0xAB;
    }
    static constexpr uint8_t kCodes[3] = {0x9D, 0xB6, 0xDA};
    return kCodes[number % 3];
}

// Polls a condition until it holds or the limit passes; true when it held.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace scannertest
