/*
 * Reads an image from the sensor board and turns its nibble stream into the final picture.
 * ReadEzUsbImage probes the stream to learn which line is passing, asks the board to skip ahead,
 * reads the frame and passes it to DecodeEzUsbImage. The decoder finds the first complete line,
 * joins nibbles into bytes, places lines by number in the field and lets CorrectEzUsbImage
 * resample it. Stream and field live in an EzUsbWorkspace, which the next image overwrites.
 */
#include "EzUsbImage.h"

#include "SensorTables.h"

#include <algorithm>
#include <cstring>

namespace {

inline int Nibble(const uint8_t* bytes, int i) {
    return bytes[i] & 0x0f;
}

// Six nibbles 15, 15, 15, 15, 0, 0: the stream bytes 0xFF 0xFF 0x00.
bool SyncAt(const uint8_t* bytes, int p) {
    return Nibble(bytes, p) == 15 && Nibble(bytes, p + 1) == 15 && Nibble(bytes, p + 2) == 15 &&
           Nibble(bytes, p + 3) == 15 && Nibble(bytes, p + 4) == 0 && Nibble(bytes, p + 5) == 0;
}

// The sync followed by 8, 0: a line end 0xFF 0xFF 0x00 0x80.
bool LineEndAt(const uint8_t* bytes, int p) {
    return SyncAt(bytes, p) && Nibble(bytes, p + 6) == 8 && Nibble(bytes, p + 7) == 0;
}

// The line-end mark sits at stream byte 362 of a line.
constexpr int kLineEndNibble = 2 * 362;

} // namespace

std::array<uint8_t, kEzUsbRequestBlockSize> EzUsbRequestBlock(uint8_t request, uint16_t value, uint16_t index,
                                                              uint16_t length, uint8_t direction,
                                                              uint8_t data) {
    return {request,
            0,
            static_cast<uint8_t>(value & 0xff),
            static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xff),
            static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xff),
            static_cast<uint8_t>(length >> 8),
            direction,
            data};
}

// Trying 786 positions covers one whole line, so the start is found wherever reading began. A
// start counts when the line-end mark also sits 724 nibbles later, which takes 732 bytes from p.
int FindEzUsbLine(const uint8_t* bytes, int n) {
    for (int p = 0; p < kEzUsbLineTransferred; ++p) {
        if (p + kLineEndNibble + 8 > n) {
            return -1;
        }
        if (!SyncAt(bytes, p)) {
            continue;
        }
        if (Nibble(bytes, p + 6) == 8 && Nibble(bytes, p + 7) == 0) {
            // The loop adds one more, four in all: a sync cannot begin at the three positions
            // between, as each would need a 15 where this mark has its first 0.
            p += 3; // a line end, not a line start
            continue;
        }
        if (LineEndAt(bytes, p + kLineEndNibble)) {
            return p;
        }
    }
    return -1;
}

int EzUsbLineNumber(const uint8_t* line) {
    if (line[0] != 0xFF || line[1] != 0xFF || line[2] != 0x00) {
        return -1;
    }
    // Six bits from each byte, without its lowest and highest bit: 0x08 and 0x58 give 4 and 44, so
    // 4 * 64 + 44 = 300.
    const int n = (((line[4] >> 1) & 0x3f) << 6) | ((line[5] >> 1) & 0x3f);
    switch (line[3]) {
    case 0x9D:
    case 0xB6:
    case 0xDA:
        return n;
    case 0xAB:
        return n == 1 || n == 2 ? n : -1;
    case 0xC7:
        return n == 0 ? 0 : -1;
    default:
        return -1;
    }
}

int EzUsbStreamOffset(int lineNumber) {
    // A number past the frame would make the skip negative: read on from where the stream is.
    if (lineNumber <= 0 || lineNumber > kEzUsbFrameLines) {
        return -1;
    }
    return (kEzUsbFrameLines - lineNumber) * kEzUsbLineTransferred / 64 * 64;
}

void CorrectEzUsbImage(const uint8_t* field, uint8_t* image) {
    std::memset(image, 255, static_cast<size_t>(kEzUsbImageWidth) * kEzUsbImageHeight);
    for (int i = 0; i < kEzUsbImageHeight; ++i) {
        // Counts sixteenths of a field row: i = 101 gives a = 1082, so r = 67 + 32 = 99 and fy =
        // 10, ten parts of row 100 to six of row 99.
        const int a = 16 * i * (i + 6600) / 10000;
        const int r = (a >> 4) + 32;
        const int fy = a & 15;
        if (r + 1 >= kEzUsbFieldHeight) {
            continue;
        }
        const uint8_t* upper = field + r * kEzUsbFieldWidth;
        const uint8_t* lower = upper + kEzUsbFieldWidth;
        uint8_t* out = image + i * kEzUsbImageWidth;
        const int w = 4 * r + 8000;
        for (int j = 0; j < kEzUsbImageWidth; ++j) {
            // Column 140 makes v zero and lands on field column 178; the step per column, w /
            // 10000, grows from 0.8128 in the top row to 0.9008 in the last. For a negative v the
            // shift rounds down and fx stays within 0..15: -1820 gives x = 64, fx = 4.
            const int v = (j * 16 * w - 2240 * w) / 10000;
            const int x = (v >> 4) + 178;
            const int fx = v & 15;
            if (x < 0 || x + 1 >= kEzUsbFieldWidth) {
                continue;
            }
            const int top = (upper[x] * (16 - fx) + upper[x + 1] * fx) >> 4;
            const int bottom = (lower[x] * (16 - fx) + lower[x + 1] * fx) >> 4;
            out[j] = static_cast<uint8_t>((top * (16 - fy) + bottom * fy) >> 4);
        }
    }
}

int DecodeEzUsbImage(const uint8_t* bytes, int n, uint8_t* image, EzUsbWorkspace& workspace) {
    const int p = FindEzUsbLine(bytes, n);
    if (p < 0) {
        return 0;
    }
    // Two transferred bytes make one stream byte. The cap is 304 lines of 393, and cutting to
    // whole lines keeps the loop from reading past n.
    int k = std::min((n - p) / 2, kEzUsbMaxStreamBytes);
    k -= k % kEzUsbLineBytes;
    uint8_t* field = workspace.field.data();
    std::memset(field, 0, workspace.field.size());
    uint8_t line[kEzUsbLineBytes];
    int previous = -1;
    for (int start = 0; start < k; start += kEzUsbLineBytes) {
        const uint8_t* src = bytes + p + 2 * start;
        for (int i = 0; i < kEzUsbLineBytes; ++i) {
            line[i] = static_cast<uint8_t>(((src[2 * i] & 0x0f) << 4) | (src[2 * i + 1] & 0x0f));
        }
        const int m = EzUsbLineNumber(line);
        // The first line may have any number; a later one that does not follow on ends decoding,
        // and the rows not reached stay 0.
        if (start > 0 && m != previous + 1) {
            break;
        }
        if (m > 9 && m < 302) {
            uint8_t* row = field + (301 - m) * kEzUsbFieldWidth;
            for (int c = 0; c < kEzUsbLinePixels; ++c) {
                row[c] = static_cast<uint8_t>(255 - line[kEzUsbPixelOffset + c]);
            }
        }
        previous = m >= 303 ? -1 : m;
    }
    CorrectEzUsbImage(field, image);
    return 1;
}

int DecodeEzUsbImage(const uint8_t* bytes, int n, uint8_t* image) {
    EzUsbWorkspace workspace;
    return DecodeEzUsbImage(bytes, n, image, workspace);
}

bool SetImageStream(EzUsbPort& port, bool on) {
    return port.VendorRequest(EzUsbRequestBlock(kEzUsbImageStream, on ? 1 : 0, 0, 0, 0).data());
}

bool WriteSensorRegister(EzUsbPort& port, int reg, int value) {
    return port.VendorRequest(EzUsbRequestBlock(kEzUsbWriteRegister, static_cast<uint16_t>(value & 0xff),
                                                static_cast<uint16_t>(reg & 0xff), 0, 0)
                                  .data());
}

bool SetStreamOffset(EzUsbPort& port, uint32_t value) {
    return port.VendorRequest(EzUsbRequestBlock(kEzUsbStreamOffset, static_cast<uint16_t>(value & 0xffff),
                                                static_cast<uint16_t>(value >> 16), 0, 0)
                                  .data());
}

int ReadStream(EzUsbPort& port, uint8_t* buffer, int n) {
    if (n <= 0 || n > 0xffff) {
        return 0;
    }
    if (!port.VendorRequest(EzUsbRequestBlock(kEzUsbPrepareRead, static_cast<uint16_t>(n), 0, 0, 1).data())) {
        return 0;
    }
    return port.BulkRead(buffer, n);
}

bool ReadSerialBlock(EzUsbPort& port, uint8_t* block) {
    if (!port.VendorRequest(EzUsbRequestBlock(kEzUsbPrepareSerial, 0, 0, 0, 1).data())) {
        return false;
    }
    return port.BulkRead(block, kEzUsbSerialBlockSize) == kEzUsbSerialBlockSize;
}

int ReadEzUsbImage(EzUsbPort& port, uint8_t* image, EzUsbWorkspace& workspace) {
    uint8_t* buffer = workspace.stream.data();
    std::memset(buffer, 0, workspace.stream.size());
    SetImageStream(port, true);
    int number = 0;
    const int got = ReadStream(port, buffer, kEzUsbProbeBytes);
    if (got > 0) {
        const int p = FindEzUsbLine(buffer, got);
        if (p >= 0) {
            uint8_t header[kEzUsbPixelOffset];
            for (int i = 0; i < kEzUsbPixelOffset; ++i) {
                header[i] =
                    static_cast<uint8_t>(((buffer[p + 2 * i] & 0x0f) << 4) | (buffer[p + 2 * i + 1] & 0x0f));
            }
            number = EzUsbLineNumber(header);
        }
    }
    const int offset = EzUsbStreamOffset(number);
    if (offset > 0) {
        SetStreamOffset(port, static_cast<uint32_t>(offset));
    }
    // The probe wrote no further than this, so the rest is still zero and a short read below
    // leaves zeros behind it.
    std::memset(buffer, 0, kEzUsbProbeBytes);
    for (int i = 0; i < 4; ++i) {
        ReadStream(port, buffer + i * kEzUsbChunkBytes, kEzUsbChunkBytes);
    }
    SetImageStream(port, false);
    // The length is 2 * 119472 bytes for a full frame plus 786, so a full frame remains even when
    // the first line starts at position 785.
    return DecodeEzUsbImage(buffer, kEzUsbDecodeBytes, image, workspace);
}
