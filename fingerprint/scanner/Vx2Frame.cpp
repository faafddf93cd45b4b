/*
 * Reads the trailer of a camera frame and interleaves the data of two endpoints into one frame.
 */
#include "Vx2Frame.h"

#include <cstring>

uint32_t Vx2FrameCounter(const uint8_t* trailer) {
    return (static_cast<uint32_t>(trailer[0]) << 24) | (static_cast<uint32_t>(trailer[1]) << 16) |
           (static_cast<uint32_t>(trailer[2]) << 8) | static_cast<uint32_t>(trailer[3]);
}

bool Vx2TrailerValid(const uint8_t* trailer) {
    return std::memcmp(trailer + 4, "HV713", 5) == 0;
}

void AssembleVx2Frame(const uint8_t* first, const uint8_t* second, int frameBytes, uint8_t* out) {
    const int blocks = frameBytes / kFrameBlockBytes;
    for (int b = 0; b < blocks; ++b) {
        // Even blocks come from the first endpoint, odd ones from the second: block 5 is read at
        // offset 128 of second.
        const uint8_t* from = (b % 2 == 0 ? first : second) + (b / 2) * kFrameBlockBytes;
        std::memcpy(out + b * kFrameBlockBytes, from, kFrameBlockBytes);
    }
    std::memcpy(out + frameBytes, first + frameBytes / 2, kCameraTrailerBytes);
}
