// The features of one fingerprint: its minutiae with the block direction map, and the singular
// points found beside them. The extraction engine fills a set, the template codecs encode and decode
// it and the matcher compares two of them.
#pragma once

#include <cstdint>

// Capacity of every set made by CreateMinutiaeSet.
inline constexpr int kMinutiaeCapacity = 1000;
// The block map holds at most 40 x 40 blocks of 16 x 16 pixels, stored with a row stride of 40.
inline constexpr int kBlockMapMax = 40;
inline constexpr int kBlockMapStride = 40;
inline constexpr int kBlockMapBytes = kBlockMapStride * kBlockMapMax;
inline constexpr int kMapBlockPixels = 16;
// Block values: 0..119 ridge-flow direction codes (code c = 1.5 c degrees); 255 marks a block without
// usable ridges; 127 is handled like 255 but drawn with its own mark.
inline constexpr uint8_t kBlockEmpty = 255;
inline constexpr uint8_t kBlockUnclear = 127;
inline constexpr int kSingularPointsMax = 100;

// The installation's header setting: bytes 6 and 7 of every native template this program writes.
// One fixed value for the whole installation; the extraction parameters take it as their default.
inline constexpr uint8_t kTemplateHeaderSetting[2] = {0x01, 0x00};

// A plain record: the five arrays belong to whoever set them up (InitMinutiaeSet / CreateMinutiaeSet
// allocate them, FreeMinutiaeSet releases them). Copying the record copies the pointers, not the
// minutiae; CopyMinutiaeSet copies the contents.
struct MinutiaeSet {
    int32_t count = 0;    // minutiae in use, never above capacity
    int32_t capacity = 0; // length of the arrays below
    int16_t* x = nullptr; // pixels of the template's image (500 dpi), y grows downwards
    int16_t* y = nullptr;
    int16_t* angle = nullptr;   // whole degrees 0..359
    uint8_t* quality = nullptr; // 0..255 from extraction; templates keep at most 127
    uint8_t* type = nullptr;    // 0 ridge ending, 1 bifurcation
    uint8_t mapWidth = 0;       // block map size in blocks, at most 40 each
    uint8_t mapHeight = 0;
    uint8_t blockMap[kBlockMapBytes]; // row stride 40
};

struct SingularPoints {
    uint8_t ridgeEdgeRatio = 0; // 0..255
    uint8_t imageQuality = 0;   // 0..100
    int32_t count = 0;          // at most 100
    int16_t x[kSingularPointsMax] = {};
    int16_t y[kSingularPointsMax] = {};
    int16_t direction[kSingularPointsMax] = {}; // degrees or -1
    int8_t kind[kSingularPointsMax] = {};       // +1 core, -1 delta
};

// Gives the set zero-filled arrays of the capacity (releasing arrays it made before), map size 0, a block
// map of 255 and count = capacity (the engine writes the real count).
void InitMinutiaeSet(MinutiaeSet* set, int capacity);
// Makes a set of capacity 1000 and a zero-filled SingularPoints record (either out pointer may be null).
void CreateMinutiaeSet(MinutiaeSet** out, SingularPoints** outPoints);
void FreeMinutiaeSet(MinutiaeSet* set, SingularPoints* points);
// Copies count, minutiae (up to the target's capacity) and block map into a set with its own arrays.
void CopyMinutiaeSet(const MinutiaeSet& from, MinutiaeSet* to);
