// A 64-bit FNV-1a digest of images and block maps, to pin stage outputs in regression tests and tools.
#pragma once

#include <cstdint>

#include "Image2D.h"

inline std::uint64_t StageChecksum(const std::uint8_t* bytes, int count,
                                   std::uint64_t hash = 1469598103934665603ull) {
    for (int i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

inline std::uint64_t StageChecksum(int width, int height, const Image2D image) {
    std::uint64_t hash = 1469598103934665603ull;
    for (int r = 0; r < height; ++r) {
        hash = StageChecksum(image[r], width, hash);
    }
    return hash;
}
