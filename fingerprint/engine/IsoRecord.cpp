/*
 * Converts between a MinutiaeSet and the big-endian minutiae record. Writing turns the resolution
 * into pixels per centimetre, shortens the set to the room available and emits header, minutiae
 * and the trailing length in order. Reading checks the lengths and the count before touching any
 * minutia, then rebuilds the set together with its map size. Both directions turn angles by half a
 * turn, so the two mappings must be changed together.
 */
#include "IsoRecord.h"

#include <algorithm>
#include <cstring>

bool IsIsoRecord(const uint8_t* r) {
    return r != nullptr && r[0] == 0x46 && r[1] == 0x4D && r[2] == 0x52 && r[3] == 0x00;
}

void PutBigEndian32(uint32_t v, uint8_t* d) {
    d[0] = static_cast<uint8_t>(v >> 24);
    d[1] = static_cast<uint8_t>(v >> 16);
    d[2] = static_cast<uint8_t>(v >> 8);
    d[3] = static_cast<uint8_t>(v);
}

void PutBigEndian16(uint16_t v, uint8_t* d) {
    d[0] = static_cast<uint8_t>(v >> 8);
    d[1] = static_cast<uint8_t>(v);
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t GetBigEndian32(const uint8_t* s) {
    return static_cast<uint32_t>(s[0]) << 24 | static_cast<uint32_t>(s[1]) << 16 |
           static_cast<uint32_t>(s[2]) << 8 | s[3];
}

uint16_t GetBigEndian16(const uint8_t* s) {
    return static_cast<uint16_t>(s[0] << 8 | s[1]);
}

int WriteIsoRecord(const TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                   int* outSize, int templateSize, int width, int height, int pixelsPerCm) {
    if (outSize != nullptr) {
        *outSize = 0;
    }
    if (out == nullptr || templateSize < kIsoFixedLength) {
        return 0;
    }
    // The whole reserved buffer is reported as the record's size, so nothing of an earlier template
    // may remain in it.
    std::memset(out, 0, static_cast<size_t>(templateSize));
    // The count is stored in one byte, hence the cap of 255. A templateSize of 100 leaves room for
    // (100 - 30) / 6 = 11 minutiae; a longer set is cut in the caller's object too.
    const int nMax = std::min((templateSize - kIsoFixedLength) / kIsoMinutiaLength, 255);
    if (set.count > nMax) {
        set.count = nMax;
    }
    const int n = std::max(set.count, 0);
    const int length = kIsoFixedLength + kIsoMinutiaLength * n;

    out[0] = 0x46;
    out[1] = 0x4D;
    out[2] = 0x52;
    out[3] = 0x00;
    out[4] = 0x00;
    out[5] = 0x00;
    out[6] = 0x01;
    out[7] = 0x00;
    PutBigEndian32(static_cast<uint32_t>(length), out + 8);
    PutBigEndian16(0, out + 12);
    PutBigEndian16(static_cast<uint16_t>(width), out + 14);
    PutBigEndian16(static_cast<uint16_t>(height), out + 16);
    PutBigEndian16(static_cast<uint16_t>(pixelsPerCm), out + 18);
    PutBigEndian16(static_cast<uint16_t>(pixelsPerCm), out + 20);
    out[22] = 0;       // finger views
    out[23] = quality; // reserved byte
    out[24] = 0;       // finger position
    out[25] = 0;       // view number and impression type
    out[26] = 100;     // finger quality
    out[27] = static_cast<uint8_t>(n);
    uint8_t* p = out + kIsoHeaderLength;
    for (int i = 0; i < n; ++i) {
        const unsigned typeBits = set.type[i] == 0 ? 0x4000u : 0x8000u;
        // The mask keeps x to 14 bits, so it cannot spill into the type bits above it.
        const unsigned x = (static_cast<unsigned>(set.x[i] + static_cast<int>(params.cropX))) & 0x3fffu;
        const unsigned y = static_cast<unsigned>(set.y[i] + static_cast<int>(params.cropY)) & 0xffffu;
        const int a = set.angle[i] < 180 ? set.angle[i] + 180 : set.angle[i] - 180;
        // Maps degrees to 256 steps: an engine angle of 270 gives a = 90 and the byte 23168 / 360
        // = 64, which reads back as 90 and then 270. Angles of 0..359 give at most 255.
        int angleByte = (a * 256 + 128) / 360;
        if (angleByte >= 256) {
            angleByte = 0;
        }
        PutBigEndian16(static_cast<uint16_t>(typeBits | x), p);
        PutBigEndian16(static_cast<uint16_t>(y), p + 2);
        p[4] = static_cast<uint8_t>(angleByte);
        p[5] = 0; // minutia quality
        p += kIsoMinutiaLength;
    }
    PutBigEndian16(0, p); // extended data block length
    // Reports the reserved room, not the used length: with templateSize 100 and 5 minutiae,
    // outSize is 96 while 60 is returned.
    if (outSize != nullptr) {
        *outSize =
            kIsoFixedLength + kIsoMinutiaLength * ((templateSize - kIsoFixedLength) / kIsoMinutiaLength);
    }
    return length;
}

// 500 dpi gives 1973504000 / 10000000 = 197. The product needs 64 bits, since 600 dpi would
// already overflow a 32-bit int.
int ConvertToIsoRecord(const TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                       int* outSize, int templateSize, int width, int height, int dotsPerInch) {
    // trunc(dpi x 0.3937008 + 0.5), in integers.
    const int ppcm = static_cast<int>((static_cast<int64_t>(dotsPerInch) * 3937008 + 5000000) / 10000000);
    return WriteIsoRecord(params, set, quality, out, outSize, templateSize, width, height, ppcm);
}

// Does not test the format identifier; VerifyTemplates does that with IsIsoRecord beforehand.
// quality and info are written only on success.
bool ConvertFromIsoRecord(MinutiaeSet& set, uint8_t* quality, const uint8_t* r, int size,
                          IsoRecordInfo* info) {
    set.count = 0;
    set.mapWidth = 0;
    set.mapHeight = 0;
    if (r == nullptr || size < kIsoFixedLength) {
        return false;
    }
    const uint32_t recordLength = GetBigEndian32(r + 8);
    const int n = r[27];
    const uint32_t need = static_cast<uint32_t>(kIsoFixedLength + kIsoMinutiaLength * n);
    // Bounds n by the set's capacity and the buffer before the loop writes or reads. A record
    // longer than its minutiae need is accepted.
    if (n > kTemplateMinutiaeMax || n > set.capacity || recordLength < need ||
        recordLength > static_cast<uint32_t>(size)) {
        return false;
    }
    int maxX = 0, maxY = 0;
    const uint8_t* p = r + kIsoHeaderLength;
    for (int i = 0; i < n; ++i, p += kIsoMinutiaLength) {
        const uint16_t first = GetBigEndian16(p);
        const int x = first & 0x3fff;
        const int y = GetBigEndian16(p + 2);
        if (x >= kIsoCoordinateLimit || y >= kIsoCoordinateLimit) {
            set.count = 0;
            return false;
        }
        const int t = p[4] * 360 / 256; // at most 358, so every angle below stays within 0..359
        set.x[i] = static_cast<int16_t>(x);
        set.y[i] = static_cast<int16_t>(y);
        // Only type bits 01 become type 0; the other three patterns become 1.
        set.type[i] = (first >> 14) == 1 ? 0 : 1;
        set.angle[i] = static_cast<int16_t>(t < 180 ? t + 180 : t - 180);
        set.quality[i] = 0;
        maxX = std::max(maxX, x);
        maxY = std::max(maxY, y);
    }
    set.count = n;
    // The map counts blocks of 16 pixels: a largest x of 639 gives 39 + 1 = 40. A record without
    // minutiae gets a 1 x 1 map.
    set.mapWidth = static_cast<uint8_t>((maxX >> 4) + 1);
    set.mapHeight = static_cast<uint8_t>((maxY >> 4) + 1);
    if (quality != nullptr) {
        *quality = r[23];
    }
    if (info != nullptr) {
        info->imageWidth = GetBigEndian16(r + 14);
        info->imageHeight = GetBigEndian16(r + 16);
        info->horizontalResolution = GetBigEndian16(r + 18);
    }
    return true;
}
