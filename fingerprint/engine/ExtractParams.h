// The parameter block of the extraction engine, its defaults and the per-sensor set-up.
#pragma once

#include <cstdint>

#include "Image2D.h"

struct ExtractParams {
    std::uint8_t reservedA;          // carried unchanged
    std::uint8_t reservedB;          // carried unchanged
    std::int32_t bandedBinarise;     // 1 banded binarisation, 0 plain local-mean threshold
    std::uint32_t equaliseHistogram; // 1: equalise over the ridge area before anything else
    std::int32_t edgeLevel;          // gradient level of a ridge-area cell (sum >= level x 72)
    std::int32_t filterLevel;        // smoothing preset, -1 keeps the smoothing fields
    std::uint32_t trimMode;          // 0 none, 1 content rectangle, 2.. tighter rectangles
    std::uint32_t nearRadius;        // banded binarisation: near window half-width
    std::uint32_t midRadius;         // middle window half-width
    std::uint32_t farRadius;         // far window half-width
    std::uint8_t bandHigh;           // upper band limit of the ridge-edge weight
    std::uint8_t bandLow;            // lower band limit
    std::uint8_t pixelFlowFloor;     // minimum gradient energy factor of a pixel window
    std::uint8_t blockFlowFloor;     // minimum gradient energy factor of a block neighbourhood (x 512)
    std::uint8_t foregroundWeakness; // weakness below which a pixel counts as ridge area
    std::uint8_t blockWeakness;      // weakness below which a block counts as ridge area
    std::uint32_t reorientPasses;    // reorientation and smoothing passes over the ridge image
    std::uint8_t weaknessHigh;       // weakness at which the smoothing strength reaches its top
    std::uint8_t weaknessLow;        // weakness below which the strength is the base
    std::int32_t smoothBase;         // strength level of clear areas (0..7)
    std::int32_t smoothRange;        // levels added for weak areas
    std::int32_t thinPasses;         // at most this many thinning passes
    std::int32_t removeFacingPairs;  // 1: remove close pairs of opposite-facing minutiae
    std::uint32_t keepInputCopy;     // 1: keep a copy of the input for the flatness test
    std::uint32_t reservedC;         // carried unchanged
    std::uint32_t exportRidgeImage;  // 1: copy the black-and-white image into ridgeImageOut
    Image2D ridgeImageOut;           // caller's image of the working size
    std::int32_t acceptMode;         // acceptance rule 0, 1, 2 or other
    std::uint32_t workDpi;           // resolution at which the engine works
    std::uint32_t templateDpi;       // resolution of the coordinates handed back
    std::uint32_t cropX;             // left offset of the trimmed image (output)
    std::uint32_t cropY;             // top offset of the trimmed image (output)
    std::uint8_t sensorCode;         // template header
    std::uint8_t sensorSubCode;      // template header
    std::uint8_t headerSetting[2];   // template header bytes 6-7
    std::uint8_t bytesPerMinutia;    // 4 or 5
    std::uint8_t packedMap;          // block map packed 4 bits per block
};

// The installation's fixed template header setting (bytes 6 and 7 of every native template).
inline constexpr std::uint8_t kHeaderSetting[2] = {0x00, 0x00};

// Writes the defaults (crop offsets and sensor codes cleared).
void InitExtractParams(ExtractParams* params);
// Makes the smoothing fields consistent with the filter level.
void DeriveExtractParams(ExtractParams* params);
// Defaults, then the values of the sensor kind (0 and 1 share a set, 2 has its own), 550 dpi work and
// 500 dpi template resolution, the derived fields and the header setting. Returns 1, or 0 for an unknown
// kind (the defaults stay).
int SetupExtractParams(int kind, ExtractParams* params);
