// The ISO/IEC 19794-2:2005 finger minutiae record as this program writes it: a 28-byte header, 6 bytes
// per minutia and a 2-byte extended data length, all multi-byte fields big-endian. It departs from the
// standard on purpose in a few fields that stored records and devices rely on: version bytes 00 00 01 00,
// finger-view count 0, the template quality in the reserved byte 23 and minutia quality 0.
#pragma once

#include "MinutiaeSet.h"
#include "Template.h"

#include <cstdint>

inline constexpr int kIsoHeaderLength = 28;
inline constexpr int kIsoMinutiaLength = 6;
inline constexpr int kIsoFixedLength = 30; // header and extended data length
// Coordinates of a record must stay inside the engine's 640 x 640 pixel frame (40 x 40 blocks).
inline constexpr int kIsoCoordinateLimit = 640;

// 1 when the buffer starts with the format identifier "FMR" and a zero byte.
bool IsIsoRecord(const uint8_t* record);

void PutBigEndian32(uint32_t value, uint8_t* destination);
void PutBigEndian16(uint16_t value, uint8_t* destination);
uint32_t GetBigEndian32(const uint8_t* source);
uint16_t GetBigEndian16(const uint8_t* source);

// Writes the set (shortened to fit) as a record into out; out[0..templateSize) is zeroed first. outSize
// receives 30 + 6 x floor((templateSize - 30) / 6), the room reserved for the record. Returns the record
// length (0 and nothing written when templateSize is below 30).
int ConvertToIsoRecord(const TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                       int* outSize, int templateSize, int width, int height, int dotsPerInch);

// Header fields of a record that re-encoding carries over.
struct IsoRecordInfo {
    int imageWidth = 0;
    int imageHeight = 0;
    int horizontalResolution = 0; // pixels per centimetre as stored
};

// Reads a record of `size` bytes into the set. Returns false, leaving the set empty, when the buffer is
// shorter than its record, the record length is smaller than its minutiae need or larger than the buffer,
// the count exceeds 200, or a minutia lies at x or y of 640 or more. `quality` receives byte 23.
bool ConvertFromIsoRecord(MinutiaeSet& set, uint8_t* quality, const uint8_t* record, int size,
                          IsoRecordInfo* info = nullptr);

// As ConvertToIsoRecord, with the resolution given in pixels per centimetre as stored in a record.
int WriteIsoRecord(const TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                   int* outSize, int templateSize, int width, int height, int pixelsPerCm);
