// Wiegand files (*.qwc) of the reader's Wiegand tab, little-endian, 212 bytes: the version word
// (0x20, written last), the 200-byte Wiegand format image, the ABA Track II flag and its digit
// count. Files of version 17 hold the version word and the image only (204 bytes).
#pragma once

#include "devconfig/WiegandLayout.h"

#include <cstdint>
#include <cstdio>
#include <vector>

class CWiegandFormatData;

// Word numbers of the reader's Wiegand record (devconfig/WiegandLayout.h has the whole map).
namespace mqw {
constexpr int kKind = 0;
constexpr int kTotal = 1;
constexpr int kBodyFirst = 2;
constexpr int kBodyLast = 60;
constexpr int kFixedValue = 61;
constexpr int kFixedFlag = 73;
constexpr int kInput = 85;
constexpr int kOutputMode = 86;
constexpr int kAbaFlag = 87;
constexpr int kAbaDigits = 88;
constexpr int kPulseWidth = 89;
constexpr int kPulseInterval = 90;
constexpr int kUseFailId = 91;
constexpr int kFailId = 92;
constexpr int kInvertParity = 93;
} // namespace mqw

constexpr int32_t kMQWiegandFileVersion = 0x20;
constexpr int32_t kMQWiegandOldFileVersion = 17;
constexpr size_t kMQWiegandFileSize = 212;

// The module's byte form of the record's format: nothing for the standard format; pass-through
// total bits, n, n (start, length) and a zero byte; custom total bits, n, n (start, length), m,
// m (type, position, mask low, mask high) and the 16-bit ID-field mask when it is not 0.
std::vector<uint8_t> BuildDeviceByteForm(const WiegandSettings& settings);

// Writes the file at the current position: 208 (the bytes after the version word), or 0 when a
// write or seek failed.
size_t SaveWiegandFile(std::FILE* file, const WiegandSettings& settings);

// Reads a file into the record, keeping its Wiegand input and output switch; the ABA flag of the
// file sets output mode 3 with its digit count, else mode 2 and no digits. A short file, an image
// the format model finds unsound, or an unmarked image with more than 12 fields, 8 parity entries
// or bits past the 64th is refused: false, and the record is unchanged.
bool LoadWiegandFile(std::FILE* file, WiegandSettings& settings);

// The record's format, fixed values, fail ID, parity inversion and pulse timing from an image
// (marked: the option flags are taken too).
void UnpackWiegandFormat(const CWiegandFormatData& data, WiegandSettings& settings);
