// The kind-1 sensor board: its vendor requests and the decoding of its nibble image stream into a
// 280 x 320 fingerprint image.
#pragma once

#include "ScannerTransport.h"

#include <array>
#include <cstdint>
#include <vector>

// Firmware requests (all with length 0).
inline constexpr uint8_t kEzUsbImageStream = 0xF1;
inline constexpr uint8_t kEzUsbWriteRegister = 0xF2;
inline constexpr uint8_t kEzUsbStreamOffset = 0xF5;
inline constexpr uint8_t kEzUsbPrepareRead = 0xF6;
inline constexpr uint8_t kEzUsbPrepareSerial = 0xFD;

inline constexpr int kEzUsbRequestBlockSize = 10;
inline constexpr int kEzUsbSerialBlockSize = 32;

// Stream layout: lines of 393 stream bytes, each carried as two transferred bytes of one nibble.
inline constexpr int kEzUsbLineBytes = 393;
inline constexpr int kEzUsbLineTransferred = 2 * kEzUsbLineBytes;
inline constexpr int kEzUsbLinePixels = 356;
inline constexpr int kEzUsbPixelOffset = 6;
inline constexpr int kEzUsbFieldWidth = 356;
inline constexpr int kEzUsbFieldHeight = 292;
inline constexpr int kEzUsbFrameLines = 304;
inline constexpr int kEzUsbProbeBytes = 1600;
inline constexpr int kEzUsbChunkBytes = 64000;
inline constexpr int kEzUsbReadBytes = 4 * kEzUsbChunkBytes;
inline constexpr int kEzUsbDecodeBytes = 239730;
inline constexpr int kEzUsbMaxStreamBytes = 119472;

// The vendor-request block: request, padding, value (LE), index (LE), length (LE), direction
// (0 to the device, 1 from it), data.
std::array<uint8_t, kEzUsbRequestBlockSize> EzUsbRequestBlock(uint8_t request, uint16_t value, uint16_t index,
                                                              uint16_t length, uint8_t direction,
                                                              uint8_t data = 0);

// Transferred-byte position of the first complete line among positions 0..785, or -1.
int FindEzUsbLine(const uint8_t* bytes, int n);

// Number of a line of stream bytes (at least 6), or -1 when its header gives none.
int EzUsbLineNumber(const uint8_t* line);

// Bytes to skip once the first complete line has number a (a multiple of 64), or -1 when no skip is
// due (no line, or a number past the frame).
int EzUsbStreamOffset(int lineNumber);

// Reusable storage of the decoder, so that decoding allocates nothing per image.
struct EzUsbWorkspace {
    std::vector<uint8_t> field = std::vector<uint8_t>(kEzUsbFieldWidth * kEzUsbFieldHeight);
    std::vector<uint8_t> stream = std::vector<uint8_t>(kEzUsbReadBytes);
};

// Decodes n transferred bytes into a 280 x 320 image. Returns 1, or 0 when no line sync was found.
int DecodeEzUsbImage(const uint8_t* bytes, int n, uint8_t* image, EzUsbWorkspace& workspace);
int DecodeEzUsbImage(const uint8_t* bytes, int n, uint8_t* image);

// The 356 x 292 field of lines to the 280 x 320 image.
void CorrectEzUsbImage(const uint8_t* field, uint8_t* image);

// Request helpers over an open board.
bool SetImageStream(EzUsbPort& port, bool on);
bool WriteSensorRegister(EzUsbPort& port, int reg, int value);
bool SetStreamOffset(EzUsbPort& port, uint32_t value);
// 0xF6 then a bulk read of n bytes; returns the bytes read.
int ReadStream(EzUsbPort& port, uint8_t* buffer, int n);
// 0xFD then a bulk read of the 32-byte serial block; true when all 32 bytes came.
bool ReadSerialBlock(EzUsbPort& port, uint8_t* block);

// Reads one image: stream on, 1600 bytes to find the line, the offset, four reads of 64000, stream
// off, decode 239730 bytes. Returns 1 with a 280 x 320 image, 0 when no line sync was found.
int ReadEzUsbImage(EzUsbPort& port, uint8_t* image, EzUsbWorkspace& workspace);
