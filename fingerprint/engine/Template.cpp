/*
 * Converts minutiae sets to and from the native template bytes and shrinks a set that is too large
 * for its buffer. Encoding picks the most precise form that fits: 5-byte minutiae with a byte map,
 * then a nibble map, then 4-byte minutiae; if even that is too long, the map and its minutiae are
 * cropped. The choice travels between the functions in TemplateCodecParams, and header bytes 0 and
 * 2 record it for the decoder. Decoding checks the header and full length before it fills the set.
 * Re-encoding chains both directions through a temporary set and hands ISO records to the ISO
 * functions.
 */
#include "Template.h"

#include "IsoRecord.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

// Ignores the top bit, so 127 and 255 both count as empty.
bool IsEmptyBlock(uint8_t v) {
    return (v & 0x7f) == 0x7f;
}

// Rounds a direction code to the nearest multiple of 8 and keeps the quotient; 15 is reserved for
// empty. Codes from 116 up round to 120 or more and wrap to 0: 115 gives 119 / 8 = 14, while 116
// gives 120 / 8 = 15 and so 0.
uint8_t PackNibble(uint8_t v) {
    if (IsEmptyBlock(v)) {
        return 15;
    }
    int k = (v + 4) / 8;
    return static_cast<uint8_t>(k >= 15 ? 0 : k);
}

// An odd number of blocks still takes a whole last byte: 35 packed blocks need 18 bytes.
int MapBytes(int blocks, bool packed) {
    return packed ? (blocks + 1) / 2 : blocks;
}

// Fills the whole map, not just the used part, so later code can write a smaller map and leave the
// remainder empty.
void ClearSet(MinutiaeSet& set) {
    set.count = 0;
    set.mapWidth = 0;
    set.mapHeight = 0;
    std::fill(std::begin(set.blockMap), std::end(set.blockMap), kBlockEmpty);
}

} // namespace

// Leaves the crop offsets at zero and the header setting at its default; only the sensor fields
// are set, which header byte 5 combines as 9 * 8 + 2 = 74.
TemplateCodecParams ScannerTemplateParams() {
    TemplateCodecParams p;
    p.sensorCode = kTemplateSensorCode;
    p.sensorSubCode = kTemplateSensorSubCode;
    return p;
}

// The last form is returned without a test, so the result can exceed sizeLimit and the caller must
// compare. With 40 minutiae, a 20 x 20 map and a limit of 384, the sizes are 8 + 200 + 400 = 608,
// then 8 + 200 + 200 = 408, then 8 + 160 + 200 = 368, which fits.
uint16_t NativeTemplateSize(TemplateCodecParams& params, const MinutiaeSet& set, int sizeLimit) {
    const int n = set.count;
    const int m = set.mapWidth * set.mapHeight;
    params.bytesPerMinutia = 5;
    params.packedMap = 0;
    int need = kNativeHeaderLength + 5 * n + m;
    if (need <= sizeLimit) {
        return static_cast<uint16_t>(need);
    }
    params.packedMap = 1;
    need = kNativeHeaderLength + 5 * n + (m + 1) / 2;
    if (need <= sizeLimit) {
        return static_cast<uint16_t>(need);
    }
    params.bytesPerMinutia = 4;
    return static_cast<uint16_t>(kNativeHeaderLength + 4 * n + (m + 1) / 2);
}

// Works out the rectangle and the dropped minutiae first and moves the data only at the end, so
// the tests in between all use the old coordinates. True does not promise minutiae: all of them
// may have been dropped, so callers must still check the count.
bool FitToTemplateSize(TemplateCodecParams& params, MinutiaeSet& set, SingularPoints* points, int sizeLimit) {
    const int w = std::min<int>(set.mapWidth, kBlockMapMax);
    const int h = std::min<int>(set.mapHeight, kBlockMapMax);
    auto block = [&](int row, int col) { return set.blockMap[row * kBlockMapStride + col]; };
    auto columnUsed = [&](int col) {
        for (int row = 0; row < h; ++row) {
            if (!IsEmptyBlock(block(row, col))) {
                return true;
            }
        }
        return false;
    };
    // 1. The used rectangle of the block map.
    int left = 0;
    while (left < w && !columnUsed(left)) {
        ++left;
    }
    if (left == w) {
        // No usable block at all: nothing of the set can be placed in a template.
        ClearSet(set);
        return false;
    }
    int right = w - 1;
    while (right > left && !columnUsed(right)) {
        --right;
    }
    auto rowUsed = [&](int row) {
        for (int col = 0; col < w; ++col) {
            if (!IsEmptyBlock(block(row, col))) {
                return true;
            }
        }
        return false;
    };
    // A used column was found above, so at least one row is used and this search stops before h.
    int top = 0;
    while (top < h && !rowUsed(top)) {
        ++top;
    }
    int bottom = h - 1;
    while (bottom > top && !rowUsed(bottom)) {
        --bottom;
    }
    // Pixel bounds are half-open: x1 and y1 lie just past the last kept block.
    int x0 = kMapBlockPixels * left, x1 = kMapBlockPixels * (right + 1);
    int y0 = kMapBlockPixels * top, y1 = kMapBlockPixels * (bottom + 1);

    // Minutiae outside the rectangle cannot be placed; they are dropped with the empty border.
    const int n = set.count;
    // Marks minutiae instead of removing them, so the centre below can still be averaged over all
    // n and the final pass keeps their order.
    std::vector<uint8_t> dropped(n, 0);
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        if (set.x[i] < x0 || set.x[i] >= x1 || set.y[i] < y0 || set.y[i] >= y1) {
            dropped[i] = 1;
        } else {
            ++kept;
        }
    }

    // 2. The encoding for the cropped map.
    const int k = (right - left + 1) * (bottom - top + 1);
    // Same order of preference as NativeTemplateSize, but counted on the cropped map and the
    // minutiae inside it.
    params.bytesPerMinutia = 5;
    params.packedMap = 0;
    if (kNativeHeaderLength + 5 * kept + k > sizeLimit) {
        params.packedMap = 1;
        if (kNativeHeaderLength + 5 * kept + (k + 1) / 2 > sizeLimit) {
            params.bytesPerMinutia = 4;
        }
    }
    // Reads the current edges and kept count by reference, so each call reflects the strips
    // removed so far. The encoding is no longer changed; strips are removed only when the 4-byte
    // packed form is still too long.
    auto sizeNow = [&]() {
        int blocks = ((x1 - x0) / kMapBlockPixels) * ((y1 - y0) / kMapBlockPixels);
        return kNativeHeaderLength + kept * params.bytesPerMinutia + MapBytes(blocks, params.packedMap != 0);
    };

    // 3. Shrink strip by strip around the centre of the print.
    if (sizeNow() > sizeLimit) {
        int cx = 0, cy = 0;
        bool haveCentre = false;
        if (points != nullptr) {
            int cores = 0, sx = 0, sy = 0;
            for (int i = 0; i < std::min(points->count, kSingularPointsMax); ++i) {
                if (points->kind[i] == 1) {
                    ++cores;
                    sx += points->x[i];
                    sy += points->y[i];
                }
            }
            // An average of exactly (0, 0) is treated as no centre, and the minutiae average is
            // used instead.
            if (cores > 0 && (sx / cores != 0 || sy / cores != 0)) {
                cx = sx / cores;
                cy = sy / cores;
                haveCentre = true;
            }
        }
        if (!haveCentre) {
            if (n > 0) {
                long sx = 0, sy = 0;
                for (int i = 0; i < n; ++i) {
                    sx += set.x[i];
                    sy += set.y[i];
                }
                cx = static_cast<int>(sx / n);
                cy = static_cast<int>(sy / n);
            } else {
                cx = (x0 + x1) / 2;
                cy = (y0 + y1) / 2;
            }
        }
        // Rounds the centre down to a block corner, so the distances compared below are whole
        // blocks like the edges.
        cx = cx / kMapBlockPixels * kMapBlockPixels;
        cy = cy / kMapBlockPixels * kMapBlockPixels;
        // Each round removes one strip from the side farthest from the centre; ties go to left,
        // right, top, then bottom. With the centre at block 10 and edges at 4 and 20, the
        // distances are 6 and 10, so the right side goes before the left. The loop also ends when
        // the rectangle has no width or height left.
        while (sizeNow() > sizeLimit && x1 > x0 && y1 > y0) {
            const int dl = cx - x0, dr = x1 - cx, dt = cy - y0, db = y1 - cy;
            if (dl >= dr && dl >= dt && dl >= db) {
                x0 += kMapBlockPixels;
            } else if (dr >= dt && dr >= db) {
                x1 -= kMapBlockPixels;
            } else if (dt >= db) {
                y0 += kMapBlockPixels;
            } else {
                y1 -= kMapBlockPixels;
            }
            // Minutiae in the removed strip go with it, which lowers kept and so also shortens the
            // next size.
            for (int i = 0; i < n; ++i) {
                if (!dropped[i] && (set.x[i] < x0 || set.x[i] >= x1 || set.y[i] < y0 || set.y[i] >= y1)) {
                    dropped[i] = 1;
                    --kept;
                }
            }
        }
    }

    // 4. The offsets accumulate with those of earlier trimming.
    params.cropX += static_cast<uint32_t>(x0);
    params.cropY += static_cast<uint32_t>(y0);

    // 5. Keep the minutiae in their order, moved to the new origin.
    int out = 0;
    // Compacts in place: out never passes i, so no entry is overwritten before it is read.
    for (int i = 0; i < n; ++i) {
        if (dropped[i]) {
            continue;
        }
        set.x[out] = static_cast<int16_t>(set.x[i] - x0);
        set.y[out] = static_cast<int16_t>(set.y[i] - y0);
        set.angle[out] = set.angle[i];
        set.quality[out] = set.quality[i];
        set.type[out] = set.type[i];
        ++out;
    }
    set.count = out;
    if (points != nullptr) {
        // Singular points are shifted but not dropped, so those outside the crop can end up
        // negative or beyond the new map.
        for (int i = 0; i < std::min(points->count, kSingularPointsMax); ++i) {
            points->x[i] = static_cast<int16_t>(points->x[i] - x0);
            points->y[i] = static_cast<int16_t>(points->y[i] - y0);
        }
    }

    // 6. Move the kept blocks to the top-left corner.
    const int newW = std::max(x1 / kMapBlockPixels - x0 / kMapBlockPixels, 0);
    const int newH = std::max(y1 / kMapBlockPixels - y0 / kMapBlockPixels, 0);
    const int srcCol = x0 / kMapBlockPixels, srcRow = y0 / kMapBlockPixels;
    // Rows go top to bottom because a source row is never above its destination, so it is read
    // before being overwritten. Within one row the ranges may overlap, hence memmove. Everything
    // outside the new map becomes empty.
    for (int row = 0; row < kBlockMapMax; ++row) {
        uint8_t* dst = set.blockMap + row * kBlockMapStride;
        if (row < newH) {
            std::memmove(dst, set.blockMap + (srcRow + row) * kBlockMapStride + srcCol,
                         static_cast<size_t>(newW));
            std::fill(dst + newW, dst + kBlockMapStride, kBlockEmpty);
        } else {
            std::fill(dst, dst + kBlockMapStride, kBlockEmpty);
        }
    }
    set.mapWidth = static_cast<uint8_t>(newW);
    set.mapHeight = static_cast<uint8_t>(newH);
    return true;
}

// The early exits after the memset leave an all-zero buffer, whose TemplateLength is 0; that is
// how a caller recognises that nothing was stored.
void EncodeTemplate(TemplateCodecParams& params, MinutiaeSet& set, uint8_t quality, uint8_t* out,
                    int templateSize) {
    if (out == nullptr || templateSize <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<size_t>(templateSize));
    if (set.count <= 0) {
        return;
    }
    int need = NativeTemplateSize(params, set, templateSize);
    if (need > templateSize) {
        // Also chooses the encoding again for the cropped set, so params must be read only after
        // this call. Without singular points, any shrinking centres on the minutiae average.
        FitToTemplateSize(params, set, nullptr, templateSize);
        if (set.count <= 0) {
            return;
        }
    }
    const int n = set.count;
    const int w = set.mapWidth, h = set.mapHeight;
    const bool packed = params.packedMap != 0;
    const int bpm = params.bytesPerMinutia == 4 ? 4 : 5;
    need = kNativeHeaderLength + bpm * n + MapBytes(w * h, packed);
    // Counts above 255 cannot be written and a size that still does not fit cannot be stored.
    if (n > 255 || need > templateSize) {
        return;
    }

    // The upper five bits hold the header length and the lower three the bytes per minutia: 0x45
    // means 8 and 5.
    out[0] = static_cast<uint8_t>(0x40 + bpm);
    out[1] = static_cast<uint8_t>(n);
    // Bit 7 marks a map stored as bytes; the width sits in the low bits.
    out[2] = static_cast<uint8_t>(w | (packed ? 0 : 0x80));
    out[3] = static_cast<uint8_t>(h);
    out[4] = quality;
    out[5] = static_cast<uint8_t>(params.sensorCode * 8 + params.sensorSubCode);
    out[6] = params.headerSetting[0];
    out[7] = params.headerSetting[1];
    uint8_t* p = out + kNativeHeaderLength;
    for (int i = 0; i < n; ++i) {
        // Quality has seven bits in both forms; a larger value would spill into the angle or type
        // bit beside it.
        const int q = std::min<int>(set.quality[i], 127);
        if (bpm == 5) {
            // Packs x (10 bits), y (10), type (4), angle (9) and quality (7) into 40 bits. For x =
            // 301, y = 200 and type 1 the first three bytes are 75, 76 and 129.
            const unsigned x = static_cast<unsigned>(set.x[i]) & 0x3ff;
            const unsigned y = static_cast<unsigned>(set.y[i]) & 0x3ff;
            const unsigned a = static_cast<unsigned>(set.angle[i]) & 0x1ff;
            p[0] = static_cast<uint8_t>(x >> 2);
            p[1] = static_cast<uint8_t>((x & 3) << 6 | y >> 4);
            p[2] = static_cast<uint8_t>((y & 0x0f) << 4 | (set.type[i] & 0x0f));
            p[3] = static_cast<uint8_t>(a >> 1);
            p[4] = static_cast<uint8_t>((a & 1) << 7 | q);
        } else {
            // Half-resolution coordinates reach 510; a farther minutia keeps the nearest position
            // instead of wrapping round to the other side of the print.
            p[0] = static_cast<uint8_t>(std::clamp(set.x[i] / 2, 0, 255));
            p[1] = static_cast<uint8_t>(std::clamp(set.y[i] / 2, 0, 255));
            // Scales degrees by 255 / 360 with rounding, so 360 fits in a byte as 255. A degree
            // can be lost on the way back: 180 is stored as 127 and decodes to 179.
            p[2] = static_cast<uint8_t>((set.angle[i] * 70833 + 50000) / 100000);
            // Only the lowest type bit survives in this form.
            p[3] = static_cast<uint8_t>((set.type[i] & 1) << 7 | q);
        }
        p += bpm;
    }
    if (!packed) {
        for (int row = 0; row < h; ++row) {
            std::memcpy(p, set.blockMap + row * kBlockMapStride, w);
            p += w;
        }
    } else {
        // The nibble count runs on across rows without padding, so with an odd width a row can
        // start in the middle of a byte. The high half is assigned first and the low half is then
        // ORed in.
        int nibble = 0;
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const uint8_t v = PackNibble(set.blockMap[row * kBlockMapStride + col]);
                if (nibble % 2 == 0) {
                    p[nibble / 2] = static_cast<uint8_t>(v << 4);
                } else {
                    p[nibble / 2] |= v;
                }
                ++nibble;
            }
        }
    }
}

// Reads four header bytes without checking them or any buffer size; DecodeTemplate does its own
// bounded calculation instead.
int TemplateLength(const uint8_t* t) {
    if (t == nullptr) {
        return 0;
    }
    const int map = (t[2] & 0x80) ? (t[2] & 0x3f) * t[3] : (t[3] * t[2] + 1) / 2;
    return (t[0] >> 3) + t[1] * (t[0] & 7) + map;
}

// Does not look at byte 0, so the form and header length need a separate test.
int CheckTemplateHeader(const uint8_t* t) {
    if (t == nullptr) {
        return 0;
    }
    const int n = t[1], w = t[2] & 0x3f, h = t[3] & 0x3f;
    return (n >= 1 && n <= kTemplateMinutiaeMax && w >= 1 && w <= kBlockMapMax && h >= 1 && h <= kBlockMapMax)
               ? 1
               : 0;
}

// The set is cleared before any test, so a rejected template never leaves old contents behind.
bool DecodeTemplate(MinutiaeSet& set, uint8_t* quality, const uint8_t* t, int size) {
    ClearSet(set);
    if (t == nullptr || size < kNativeHeaderLength) {
        return false;
    }
    // The header length is taken from the template, so a longer header is skipped over rather than
    // refused.
    const int headerLength = t[0] >> 3;
    const int f = t[0] & 7;
    const int n = t[1];
    const int w = t[2] & 0x3f;
    const int h = t[3] & 0x3f;
    const bool bytes = (t[2] & 0x80) != 0;
    if ((f != 4 && f != 5) || headerLength < kNativeHeaderLength || !CheckTemplateHeader(t) ||
        n > set.capacity) {
        return false;
    }
    // Checked before the minutiae and map are read, so the loops below stay within size bytes.
    const int length = headerLength + n * f + MapBytes(w * h, !bytes);
    if (length > size) {
        return false;
    }
    // Written only once the checks have passed; on failure the caller's value is unchanged.
    if (quality != nullptr) {
        *quality = t[4];
    }
    set.mapWidth = static_cast<uint8_t>(w);
    set.mapHeight = static_cast<uint8_t>(h);
    const int xMax = kMapBlockPixels * w - 1, yMax = kMapBlockPixels * h - 1;
    const uint8_t* p = t + headerLength;
    for (int i = 0; i < n; ++i) {
        int x, y, a, type, q;
        if (f == 5) {
            x = p[0] << 2 | p[1] >> 6;
            // The mask removes the two low bits of x, which share this byte and would otherwise
            // land above the ten bits of y.
            y = ((p[1] << 4) & 0x3ff) | p[2] >> 4;
            type = p[2] & 0x0f;
            a = p[3] << 1 | p[4] >> 7;
            q = p[4] & 0x7f;
        } else {
            x = 2 * p[0];
            y = 2 * p[1];
            // Inverse of the encoder's scaling: 64 gives 6435416 / 70833 = 90.
            a = (p[2] * 100000 + 35416) / 70833;
            type = p[3] >> 7;
            q = p[3] & 0x7f;
        }
        // Keeps the position within the area covered by the block map.
        set.x[i] = static_cast<int16_t>(std::min(x, xMax));
        set.y[i] = static_cast<int16_t>(std::min(y, yMax));
        set.angle[i] = static_cast<int16_t>(a);
        set.type[i] = static_cast<uint8_t>(type);
        set.quality[i] = static_cast<uint8_t>(q);
        p += f;
    }
    set.count = n;
    if (bytes) {
        for (int row = 0; row < h; ++row) {
            std::memcpy(set.blockMap + row * kBlockMapStride, p, w);
            p += w;
        }
    } else {
        int nibble = 0;
        for (int row = 0; row < h; ++row) {
            for (int col = 0; col < w; ++col) {
                const uint8_t byte = p[nibble / 2];
                const int k = (nibble % 2 == 0) ? byte >> 4 : byte & 0x0f;
                // Restores multiples of 8, from 0 to 112, so a packed direction returns only
                // approximately: 115 comes back as 112.
                set.blockMap[row * kBlockMapStride + col] =
                    static_cast<uint8_t>(k == 15 ? kBlockEmpty : 8 * k);
                ++nibble;
            }
        }
    }
    return true;
}

// The size is zeroed before anything can fail, so early returns and unreadable sources report 0.
void ReencodeTemplate(const uint8_t* templ, int size, int newSize, uint8_t* out, int* outSize, int isIso) {
    if (outSize != nullptr) {
        *outSize = 0;
    }
    if (out == nullptr || newSize <= 0) {
        return;
    }
    std::memset(out, 0, static_cast<size_t>(newSize));
    TemplateCodecParams params = ScannerTemplateParams();
    MinutiaeSet* set = nullptr;
    CreateMinutiaeSet(&set, nullptr);
    uint8_t quality = 0;
    int written = 0;
    if (isIso) {
        IsoRecordInfo info;
        if (ConvertFromIsoRecord(*set, &quality, templ, size, &info)) {
            WriteIsoRecord(params, *set, quality, out, &written, newSize, info.imageWidth, info.imageHeight,
                           info.horizontalResolution);
        }
    } else if (DecodeTemplate(*set, &quality, templ, size)) {
        // May crop the set if newSize is too small for it. The length is then read from the
        // written header, which gives 0 when the encoder stored nothing.
        EncodeTemplate(params, *set, quality, out, newSize);
        written = TemplateLength(out);
    }
    if (outSize != nullptr) {
        *outSize = written;
    }
    // The temporary set belongs to this function, and both source formats reach this release.
    FreeMinutiaeSet(set, nullptr);
}
