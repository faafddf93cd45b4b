// The features of one fingerprint as the extraction engine fills them: the minutiae set with its block
// map and the singular-points record. The template codec encodes and decodes the same layout.
#pragma once

#include <cstdint>

#include "ExtractParams.h"

inline constexpr int kMinutiaeCapacity = 1000;
inline constexpr int kBlockMapStride = 40;
inline constexpr int kBlockMapBytes = kBlockMapStride * kBlockMapStride;

struct MinutiaeSet {
    std::int32_t count; // minutiae in use (at most the capacity the arrays were made for)
    std::int16_t* x;    // pixels of the template's image (500 dpi), y grows downwards
    std::int16_t* y;
    std::int16_t* angle;   // whole degrees 0..359
    std::uint8_t* quality; // 0..255
    std::uint8_t* type;    // 0 ridge ending, 1 bifurcation
    std::uint8_t mapWidth; // block map size in 16 x 16 blocks, at most 40 each
    std::uint8_t mapHeight;
    std::uint8_t blockMap[kBlockMapBytes]; // row stride 40; codes 0..119, 127 no direction, 255 unusable
};

struct SingularPoints {
    std::uint8_t ridgeEdgeRatio; // 0..255
    std::uint8_t imageQuality;   // 0..100
    std::int32_t count;          // at most 100
    std::int16_t x[100];
    std::int16_t y[100];
    std::int16_t direction[100]; // degrees or -1
    std::int8_t kind[100];       // +1 core, -1 delta
};

// Fits a set to a native template of at most sizeLimit bytes (template codec).
void FitToTemplateSize(ExtractParams* params, MinutiaeSet* set, SingularPoints* points, int sizeLimit);
