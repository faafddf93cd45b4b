// Native template codec: sizes and encodings, minutia and block-map byte forms, fitting, header checks.
#include "Template.h"
#include "SyntheticPrints.h"

#include <gtest/gtest.h>

#include <iterator>

#include <memory>
#include <vector>

namespace {

using synthetic::NewSet;
using synthetic::SetPtr;

// A set of n minutiae spread over a w x h block map whose blocks all hold direction codes.
SetPtr MakeSet(int n, int w, int h) {
    SetPtr s = NewSet();
    s->mapWidth = static_cast<uint8_t>(w);
    s->mapHeight = static_cast<uint8_t>(h);
    for (int r = 0; r < h; ++r) {
        for (int c = 0; c < w; ++c) {
            s->blockMap[r * kBlockMapStride + c] = static_cast<uint8_t>((r * 7 + c * 13) % 120);
        }
    }
    for (int i = 0; i < n; ++i) {
        s->x[i] = static_cast<int16_t>((i * 37) % (16 * w));
        s->y[i] = static_cast<int16_t>((i * 53 + 11) % (16 * h));
        s->angle[i] = static_cast<int16_t>((i * 47) % 360);
        s->quality[i] = static_cast<uint8_t>(40 + i % 80);
        s->type[i] = static_cast<uint8_t>(i % 2);
    }
    s->count = n;
    return s;
}

} // namespace

TEST(NativeTemplateSize, ChoosesTheFirstEncodingThatFits) {
    struct Case {
        int n, w, h, limit, need, bytesPerMinutia, packed;
    } cases[] = {
        {20, 19, 22, 526, 526, 5, 0}, // 8 + 100 + 418
        {20, 19, 22, 525, 317, 5, 1}, // 8 + 100 + 209
        {20, 19, 22, 384, 317, 5, 1},
        {60, 19, 22, 384, 457, 4, 1}, // 726 and 517 do not fit; 457 is returned although above the limit
        {60, 19, 22, 726, 726, 5, 0},
        {60, 19, 22, 517, 517, 5, 1},
    };
    for (const Case& c : cases) {
        SetPtr s = MakeSet(c.n, c.w, c.h);
        TemplateCodecParams p;
        EXPECT_EQ(NativeTemplateSize(p, *s, c.limit), c.need) << c.n << " " << c.limit;
        EXPECT_EQ(p.bytesPerMinutia, c.bytesPerMinutia) << c.n << " " << c.limit;
        EXPECT_EQ(p.packedMap, c.packed) << c.n << " " << c.limit;
    }
}

TEST(EncodeTemplate, TwentyMinutiaeIn384BytesUseFiveByteMinutiaeAndAPackedMap) {
    SetPtr s = MakeSet(20, 19, 22);
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(384, 0xAA);
    EncodeTemplate(p, *s, 77, t.data(), 384);
    const std::vector<uint8_t> header{
        0x45, 20, 19, 22, 77, 0x4A, kTemplateHeaderSetting[0], kTemplateHeaderSetting[1]};
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 8), header);
    EXPECT_EQ(TemplateLength(t.data()), 317);
    for (int i = 317; i < 384; ++i) {
        ASSERT_EQ(t[i], 0) << i;
    }
    EXPECT_EQ(p.cropX, 0u); // no fitting was needed
}

TEST(EncodeTemplate, SixtyMinutiaeAreFittedInto384Bytes) {
    SetPtr s = MakeSet(60, 19, 22);
    const SetPtr original = MakeSet(60, 19, 22);
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(384);
    EncodeTemplate(p, *s, 0, t.data(), 384);
    ASSERT_EQ(t[0], 0x44);
    EXPECT_EQ(t[2] & 0x80, 0);
    const int length = TemplateLength(t.data());
    EXPECT_LE(length, 384);
    EXPECT_GT(t[1], 0);
    EXPECT_LT(t[1], 60);
    EXPECT_LE(t[2] & 0x3f, 19);
    EXPECT_LE(t[3], 22);
    EXPECT_EQ(p.cropX % 16, 0u);
    EXPECT_EQ(p.cropY % 16, 0u);
    // Every kept minutia is an original one moved by the crop offsets, in the original order.
    SetPtr d = NewSet();
    ASSERT_TRUE(DecodeTemplate(*d, nullptr, t.data(), 384));
    int j = 0;
    for (int i = 0; i < d->count; ++i) {
        const int ox = d->x[i] + static_cast<int>(p.cropX), oy = d->y[i] + static_cast<int>(p.cropY);
        while (j < 60 && !(original->x[j] / 2 * 2 == ox && original->y[j] / 2 * 2 == oy)) {
            ++j;
        }
        ASSERT_LT(j, 60) << "minutia " << i << " is not an original one";
        ++j;
    }
}

TEST(EncodeTemplate, FiveByteMinutiaBytes) {
    SetPtr s = NewSet();
    s->mapWidth = 40;
    s->mapHeight = 40;
    std::fill(std::begin(s->blockMap), std::end(s->blockMap), 16);
    s->x[0] = 1023;
    s->y[0] = 1023;
    s->angle[0] = 359;
    s->type[0] = 1;
    s->quality[0] = 200;
    s->count = 1;
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(1024);
    EncodeTemplate(p, *s, 5, t.data(), 1024); // 8 + 5 + 1600 bytes do not fit: the map is packed
    EXPECT_EQ(std::vector<uint8_t>(t.begin(), t.begin() + 6),
              (std::vector<uint8_t>{0x45, 1, 40, 40, 5, 0x4A}));
    EXPECT_EQ(std::vector<uint8_t>(t.begin() + 8, t.begin() + 13),
              (std::vector<uint8_t>{0xFF, 0xFF, 0xF1, 0xB3, 0xFF}));
    EXPECT_EQ(t[13], 0x22); // block value 16 is nibble 2
    SetPtr d = NewSet();
    uint8_t quality = 0;
    ASSERT_TRUE(DecodeTemplate(*d, &quality, t.data(), 1024));
    EXPECT_EQ(quality, 5);
    ASSERT_EQ(d->count, 1);
    EXPECT_EQ(d->quality[0], 127);
    EXPECT_EQ(d->angle[0], 359);
    EXPECT_EQ(d->type[0], 1);
    EXPECT_EQ(d->x[0], 639); // limited to the 40-block map
    EXPECT_EQ(d->y[0], 639);
}

TEST(EncodeTemplate, FourByteMinutiaBytesAndAngles) {
    // 50 minutiae with a 1 x 1 map do not fit 256 bytes with 5-byte minutiae (259), with 4 they do (209).
    SetPtr s = MakeSet(50, 1, 1);
    s->x[0] = 10;
    s->y[0] = 13;
    s->angle[0] = 180;
    s->type[0] = 1;
    s->quality[0] = 90;
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(256);
    EncodeTemplate(p, *s, 0, t.data(), 256);
    ASSERT_EQ(t[0], 0x44);
    EXPECT_EQ(TemplateLength(t.data()), 209);
    EXPECT_EQ(std::vector<uint8_t>(t.begin() + 8, t.begin() + 12),
              (std::vector<uint8_t>{5, 6, 127, 0x80 | 90}));
    SetPtr d = NewSet();
    ASSERT_TRUE(DecodeTemplate(*d, nullptr, t.data(), 256));
    EXPECT_EQ(d->x[0], 10);
    EXPECT_EQ(d->y[0], 12);
    EXPECT_EQ(d->angle[0], 179);
    EXPECT_EQ(d->type[0], 1);
    EXPECT_EQ(d->quality[0], 90);
    // Beyond the reach of half-resolution coordinates the nearest position is kept: 50 minutiae on a
    // 40 x 1 map need 278 bytes with 5-byte minutiae and 228 with 4-byte ones.
    SetPtr wide = MakeSet(50, 40, 1);
    wide->x[0] = 600;
    std::vector<uint8_t> wt(256);
    TemplateCodecParams wp = ScannerTemplateParams();
    EncodeTemplate(wp, *wide, 0, wt.data(), 256);
    ASSERT_EQ(wt[0], 0x44);
    ASSERT_EQ(wt[1], 50);
    EXPECT_EQ(wt[8], 255);
    // Angle bytes 254 and 255 decode to 359 and 360.
    t[10] = 254;
    t[14] = 255;
    ASSERT_TRUE(DecodeTemplate(*d, nullptr, t.data(), 256));
    EXPECT_EQ(d->angle[0], 359);
    EXPECT_EQ(d->angle[1], 360);
}

TEST(EncodeTemplate, PackedBlockValues) {
    // 45 minutiae on a 5 x 5 map: unpacked 258 bytes, packed 246 for a 256-byte template.
    SetPtr s = MakeSet(45, 5, 5);
    const uint8_t row0[5] = {119, 255, 127, 8, 115};
    const uint8_t row4[5] = {116, 3, 4, 11, 12};
    std::copy(row0, row0 + 5, s->blockMap);
    std::copy(row4, row4 + 5, s->blockMap + 4 * kBlockMapStride);
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(256);
    EncodeTemplate(p, *s, 0, t.data(), 256);
    ASSERT_EQ(t[0], 0x45);
    ASSERT_EQ(t[2], 5); // bit 7 clear: packed
    ASSERT_EQ(TemplateLength(t.data()), 246);
    const uint8_t* map = t.data() + 8 + 45 * 5;
    // Row 0 gives nibbles 0 15 15 1 14; row 4 (nibbles 20..24) gives 0 0 1 1 2, the last low nibble is 0.
    EXPECT_EQ(map[0], 0x0F);
    EXPECT_EQ(map[1], 0xF1);
    EXPECT_EQ(map[2] >> 4, 14);
    EXPECT_EQ(map[10], 0x00);
    EXPECT_EQ(map[11], 0x11);
    EXPECT_EQ(map[12], 0x20);
    SetPtr d = NewSet();
    ASSERT_TRUE(DecodeTemplate(*d, nullptr, t.data(), 256));
    const uint8_t decoded0[5] = {0, 255, 255, 8, 112};
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(d->blockMap[c], decoded0[c]) << c;
    }
}

TEST(EncodeTemplate, EmptySetGivesZeroBytes) {
    SetPtr s = NewSet();
    s->mapWidth = 19;
    s->mapHeight = 22;
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> t(384, 0xAA);
    EncodeTemplate(p, *s, 9, t.data(), 384);
    EXPECT_EQ(t, std::vector<uint8_t>(384, 0));
    EXPECT_EQ(TemplateLength(t.data()), 0);
}

TEST(EncodeTemplate, RoundTripsAtEveryTemplateSize) {
    for (int size = kTemplateSizeMin; size <= kTemplateSizeMax; size += 32) {
        SetPtr s = MakeSet(40, 19, 22);
        TemplateCodecParams p = ScannerTemplateParams();
        std::vector<uint8_t> t(size, 0xAA);
        EncodeTemplate(p, *s, 33, t.data(), size);
        const int length = TemplateLength(t.data());
        ASSERT_GT(length, 8) << size;
        ASSERT_LE(length, size) << size;
        for (int i = length; i < size; ++i) {
            ASSERT_EQ(t[i], 0) << size << " " << i;
        }
        SetPtr d = NewSet();
        uint8_t quality = 0;
        ASSERT_TRUE(DecodeTemplate(*d, &quality, t.data(), size)) << size;
        EXPECT_EQ(quality, 33);
        // What was encoded comes back: the (possibly fitted) set, with 4-byte coordinates halved.
        ASSERT_EQ(d->count, s->count) << size;
        ASSERT_EQ(d->mapWidth, s->mapWidth);
        ASSERT_EQ(d->mapHeight, s->mapHeight);
        const bool four = t[0] == 0x44;
        for (int i = 0; i < d->count; ++i) {
            EXPECT_EQ(d->x[i], four ? s->x[i] / 2 * 2 : s->x[i]) << size << " " << i;
            EXPECT_EQ(d->y[i], four ? s->y[i] / 2 * 2 : s->y[i]) << size << " " << i;
            EXPECT_NEAR(d->angle[i], s->angle[i], four ? 1 : 0) << size << " " << i;
            EXPECT_EQ(d->type[i], s->type[i]);
            EXPECT_EQ(d->quality[i], std::min<int>(s->quality[i], 127));
        }
        // Encoding the decoded set again gives the same bytes.
        TemplateCodecParams p2 = ScannerTemplateParams();
        std::vector<uint8_t> again(size);
        EncodeTemplate(p2, *d, 33, again.data(), size);
        EXPECT_EQ(again, t) << size;
    }
}

TEST(FitToTemplateSize, CropsToTheUsedBlocksAndDropsStripsFromTheFarthestEdge) {
    // A 6 x 3 map whose outer ring is empty: the used rectangle is columns 1..4, row 1.
    SetPtr s = NewSet();
    s->mapWidth = 6;
    s->mapHeight = 3;
    for (int c = 1; c <= 4; ++c) {
        s->blockMap[kBlockMapStride + c] = 30;
    }
    s->blockMap[kBlockMapStride + 2] = 127; // counted as empty, but inside the rectangle
    const int xs[] = {20, 40, 60, 70, 72};
    for (int i = 0; i < 5; ++i) {
        s->x[i] = static_cast<int16_t>(xs[i]);
        s->y[i] = 24;
        s->angle[i] = 10;
    }
    s->count = 5;
    TemplateCodecParams p;
    p.cropX = 8;
    p.cropY = 4;
    // Limit 8 + 25 + 4 = 37: fits once cropped, nothing is dropped.
    ASSERT_TRUE(FitToTemplateSize(p, *s, nullptr, 37));
    EXPECT_EQ(p.bytesPerMinutia, 5);
    EXPECT_EQ(p.packedMap, 0);
    EXPECT_EQ(p.cropX, 8u + 16);
    EXPECT_EQ(p.cropY, 4u + 16);
    EXPECT_EQ(s->mapWidth, 4);
    EXPECT_EQ(s->mapHeight, 1);
    EXPECT_EQ(s->count, 5);
    EXPECT_EQ(s->x[0], 4);
    EXPECT_EQ(s->y[0], 8);
    EXPECT_EQ(s->blockMap[0], 30);
    EXPECT_EQ(s->blockMap[1], 127);
    EXPECT_EQ(s->blockMap[4], 255);
    EXPECT_EQ(s->blockMap[kBlockMapStride], 255);

    // Now limit 30. Packed 5-byte (8 + 25 + 2 = 35) does not fit, so 4-byte minutiae: 8 + 20 + 2 = 30 fits.
    ASSERT_TRUE(FitToTemplateSize(p, *s, nullptr, 30));
    EXPECT_EQ(p.bytesPerMinutia, 4);
    EXPECT_EQ(p.packedMap, 1);
    EXPECT_EQ(s->count, 5);

    // Limit 25: mean x = (4 + 24 + 44 + 54 + 56) / 5 = 36, centre 32; the left edge (32 away) is the
    // farthest (right 32, top 0, bottom 16) and wins the tie: left goes
    // first, dropping x = 4 (size 8 + 16 + 2 = 26); then right (32) beats left (16): x1 = 48 drops 54, 56
    // (size 8 + 8 + 1 = 17).
    ASSERT_TRUE(FitToTemplateSize(p, *s, nullptr, 25));
    EXPECT_EQ(p.cropX, 8u + 16 + 16);
    EXPECT_EQ(p.cropY, 4u + 16);
    EXPECT_EQ(s->mapWidth, 2);
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->x[0], 8);
    EXPECT_EQ(s->x[1], 28);
    EXPECT_EQ(s->blockMap[0], 127);
    EXPECT_EQ(s->blockMap[1], 30);
    EXPECT_EQ(s->blockMap[2], 255);
}

TEST(FitToTemplateSize, CentresOnTheCoresWhenGiven) {
    SetPtr s = MakeSet(30, 10, 1);
    SingularPoints points;
    points.count = 2;
    points.kind[0] = -1; // a delta does not count
    points.x[0] = 0;
    points.kind[1] = 1;
    points.x[1] = 150;
    points.y[1] = 5;
    TemplateCodecParams p;
    // Limit 8 + 30 x 4 + 5 - 1: one strip must go. Centre 144 from the core: left (144) is removed.
    ASSERT_TRUE(FitToTemplateSize(p, *s, &points, 8 + 120 + 4));
    EXPECT_EQ(p.cropX, 16u);
    EXPECT_EQ(points.x[1], 134);
    EXPECT_EQ(points.x[0], -16);
}

TEST(FitToTemplateSize, RefusesAMapWithoutUsableBlocks) {
    SetPtr s = MakeSet(10, 5, 5);
    std::fill(std::begin(s->blockMap), std::end(s->blockMap), 255);
    s->blockMap[3] = 127;
    TemplateCodecParams p;
    EXPECT_FALSE(FitToTemplateSize(p, *s, nullptr, 384));
    EXPECT_EQ(s->count, 0);
    EXPECT_EQ(s->mapWidth, 0);
    std::vector<uint8_t> t(384, 0xAA);
    SetPtr s2 = MakeSet(100, 5, 5);
    std::fill(std::begin(s2->blockMap), std::end(s2->blockMap), 255);
    EncodeTemplate(p, *s2, 0, t.data(), 384); // needs fitting, which empties the set
    EXPECT_EQ(t, std::vector<uint8_t>(384, 0));
}

TEST(CheckTemplateHeader, CountAndMapLimits) {
    struct Case {
        uint8_t count, width, height;
        int ok;
    } cases[] = {
        {200, 19, 22, 1}, {201, 19, 22, 0}, {0, 19, 22, 0}, {1, 0, 22, 0},        {1, 41, 22, 0},
        {1, 40, 40, 1},   {1, 19, 0, 0},    {1, 19, 41, 0}, {1, 0x80 | 40, 1, 1}, {1, 0xC0 | 19, 22, 1},
    };
    for (const Case& c : cases) {
        const uint8_t t[8] = {0x45, c.count, c.width, c.height, 0, 0, 0, 0};
        EXPECT_EQ(CheckTemplateHeader(t), c.ok)
            << int(c.count) << " " << int(c.width) << " " << int(c.height);
    }
}

TEST(DecodeTemplate, RefusesHeadersItCannotReadAndTemplatesLongerThanTheBuffer) {
    SetPtr s = MakeSet(20, 19, 22);
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> good(384);
    EncodeTemplate(p, *s, 0, good.data(), 384); // 317 bytes used
    struct Case {
        const char* what;
        int offset;
        uint8_t value;
        int size;
    } cases[] = {
        {"as written", 0, 0x45, 384},
        {"exact length", 0, 0x45, 317},
        {"one byte short", 0, 0x45, 316},
        {"3 bytes per minutia", 0, 0x43, 384},
        {"6 bytes per minutia", 0, 0x46, 384},
        {"header of 7 bytes", 0, 0x3D, 384},
        {"count 0", 1, 0, 384},
        {"count 201", 1, 201, 384},
        {"count 60 past the buffer", 1, 60, 384},
        {"width 0", 2, 0, 384},
        {"width 41", 2, 41, 384},
        {"height 41", 3, 41, 384},
        {"unpacked map past the buffer", 2, 0x80 | 19, 384},
        {"buffer below the header", 0, 0x45, 7},
    };
    const bool expected[] = {true,  true,  false, false, false, false, false,
                             false, false, false, false, false, false, false};
    int i = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> t = good;
        t[c.offset] = c.value;
        SetPtr d = NewSet();
        EXPECT_EQ(DecodeTemplate(*d, nullptr, t.data(), c.size), expected[i]) << c.what;
        if (!expected[i]) {
            EXPECT_EQ(d->count, 0) << c.what;
        }
        ++i;
    }
}

TEST(ReencodeTemplate, NativeToASmallerSizeKeepsAFittedTemplate) {
    SetPtr s = MakeSet(60, 19, 22);
    TemplateCodecParams p = ScannerTemplateParams();
    std::vector<uint8_t> big(1024);
    EncodeTemplate(p, *s, 12, big.data(), 1024);
    ASSERT_EQ(big[1], 60);
    std::vector<uint8_t> small(256, 0xAA);
    int outSize = -1;
    ReencodeTemplate(big.data(), 1024, 256, small.data(), &outSize, 0);
    EXPECT_EQ(outSize, TemplateLength(small.data()));
    EXPECT_LE(outSize, 256);
    EXPECT_LT(small[1], 60);
    EXPECT_EQ(small[4], 12);
    EXPECT_EQ(small[5], 0x4A);
    // An unreadable source leaves a zero buffer and size 0.
    std::vector<uint8_t> junk(384, 0);
    ReencodeTemplate(junk.data(), 384, 256, small.data(), &outSize, 0);
    EXPECT_EQ(outSize, 0);
    EXPECT_EQ(small, std::vector<uint8_t>(256, 0));
}

namespace {
// A parameter block laid out as the extraction engine's, with the header setting as one 16-bit value.
struct OtherParams {
    uint32_t cropX = 5, cropY = 7;
    uint8_t sensorCode = 9, sensorSubCode = 2;
    uint16_t headerSetting = 0x0201;
    uint8_t bytesPerMinutia = 4, packedMap = 1;
};
} // namespace

TEST(EncodeTemplate, AcceptsAnotherParameterBlockWithTheSameFields) {
    SetPtr s = MakeSet(60, 19, 22);
    OtherParams p;
    std::vector<uint8_t> t(384);
    EncodeTemplate(p, *s, 3, t.data(), 384);
    EXPECT_EQ(t[5], 0x4A);
    EXPECT_EQ(t[6], 0x01);
    EXPECT_EQ(t[7], 0x02);
    EXPECT_EQ(t[0], 0x40 + p.bytesPerMinutia); // the chosen encoding is handed back
    EXPECT_GE(p.cropX, 5u);                    // and the crop offsets accumulate
    // The pointer form the extraction engine uses.
    SetPtr s2 = MakeSet(60, 19, 22);
    OtherParams p2;
    EXPECT_TRUE(FitToTemplateSize(&p2, s2.get(), nullptr, 384));
    EXPECT_EQ(s2->count, s->count);
    EXPECT_EQ(p2.cropX, p.cropX);
}
