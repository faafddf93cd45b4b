// ISO/IEC 19794-2 finger minutiae record as this program lays it out.
#include "IsoRecord.h"
#include "SyntheticPrints.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using synthetic::NewSet;
using synthetic::SetPtr;

void Add(MinutiaeSet& s, int x, int y, int angle, int type) {
    s.x[s.count] = static_cast<int16_t>(x);
    s.y[s.count] = static_cast<int16_t>(y);
    s.angle[s.count] = static_cast<int16_t>(angle);
    s.type[s.count] = static_cast<uint8_t>(type);
    s.quality[s.count] = 99;
    ++s.count;
}

// Two minutiae, crop offsets (2, 3), quality 77, a 280 x 320 image at 500 dpi, a 384-byte buffer.
std::vector<uint8_t> TwoMinutiaRecord() {
    SetPtr s = NewSet();
    Add(*s, 10, 20, 0, 0);
    Add(*s, 300, 5, 270, 1);
    TemplateCodecParams p;
    p.cropX = 2;
    p.cropY = 3;
    std::vector<uint8_t> r(400, 0xAA);
    int outSize = 0;
    EXPECT_EQ(ConvertToIsoRecord(p, *s, 77, r.data(), &outSize, 384, 280, 320, 500), 42);
    EXPECT_EQ(outSize, 384);
    return r;
}

} // namespace

TEST(IsoRecord, GoldenBytesOfATwoMinutiaRecord) {
    const std::vector<uint8_t> r = TwoMinutiaRecord();
    const std::vector<uint8_t> golden{
        0x46, 0x4D, 0x52, 0x00,             // "FMR" and a zero byte
        0x00, 0x00, 0x01, 0x00,             // version
        0x00, 0x00, 0x00, 0x2A,             // record length 30 + 2 x 6 = 42
        0x00, 0x00,                         // capture equipment
        0x01, 0x18,                         // width 280
        0x01, 0x40,                         // height 320
        0x00, 0xC5,                         // 500 dpi = 197 pixels per cm
        0x00, 0xC5,                         //
        0x00,                               // finger views
        0x4D,                               // reserved byte: template quality 77
        0x00, 0x00,                         // finger position, view and impression
        0x64,                               // finger quality 100
        0x02,                               // minutiae
        0x40, 0x0C, 0x00, 0x17, 0x80, 0x00, // ending at (12, 23), angle 0 -> 180 degrees = 128
        0x81, 0x2E, 0x00, 0x08, 0x40, 0x00, // bifurcation at (302, 8), angle 270 -> 90 degrees = 64
        0x00, 0x00,                         // extended data length
    };
    EXPECT_EQ(std::vector<uint8_t>(r.begin(), r.begin() + 42), golden);
    // The rest of the reserved 384 bytes is cleared; bytes past it are not touched.
    for (int i = 42; i < 384; ++i) {
        ASSERT_EQ(r[i], 0) << i;
    }
    for (int i = 384; i < 400; ++i) {
        ASSERT_EQ(r[i], 0xAA) << i;
    }
}

TEST(IsoRecord, DeliberateDeparturesFromTheStandardFieldTable) {
    const std::vector<uint8_t> r = TwoMinutiaRecord();
    // Version: the standard has "20 32 30 00" (" 20"); stored records carry 00 00 01 00.
    EXPECT_NE(std::vector<uint8_t>(r.begin() + 4, r.begin() + 8),
              (std::vector<uint8_t>{0x20, 0x32, 0x30, 0x00}));
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 4, r.begin() + 8),
              (std::vector<uint8_t>{0x00, 0x00, 0x01, 0x00}));
    // Number of finger views: the standard counts the views that follow (1 here); stored records say 0.
    EXPECT_EQ(r[22], 0);
    // Reserved byte: the standard requires 0; it holds the template quality.
    EXPECT_EQ(r[23], 77);
    // Minutia quality: the standard grades 1..100; stored records write 0 for every minutia.
    EXPECT_EQ(r[28 + 5], 0);
    EXPECT_EQ(r[34 + 5], 0);
}

TEST(IsoRecord, AnglesBothWays) {
    struct Case {
        int setAngle, isoByte, decoded;
    } cases[] = {
        {0, 128, 0}, {180, 0, 180}, {90, 192, 90}, {270, 64, 270}, {359, 127, 358}, {179, 255, 178},
    };
    for (const Case& c : cases) {
        SetPtr s = NewSet();
        Add(*s, 5, 5, c.setAngle, 0);
        std::vector<uint8_t> r(384);
        int outSize = 0;
        ConvertToIsoRecord(TemplateCodecParams{}, *s, 0, r.data(), &outSize, 384, 280, 320, 500);
        EXPECT_EQ(r[32], c.isoByte) << c.setAngle;
        SetPtr d = NewSet();
        ASSERT_TRUE(ConvertFromIsoRecord(*d, nullptr, r.data(), 384));
        EXPECT_EQ(d->angle[0], c.decoded) << c.setAngle;
    }
    // An ISO angle byte of 0 decodes to 180.
    std::vector<uint8_t> r = TwoMinutiaRecord();
    r[32] = 0;
    SetPtr d = NewSet();
    ASSERT_TRUE(ConvertFromIsoRecord(*d, nullptr, r.data(), 384));
    EXPECT_EQ(d->angle[0], 180);
}

TEST(IsoRecord, DecodesPositionsTypesAndTheMapExtent) {
    const std::vector<uint8_t> r = TwoMinutiaRecord();
    SetPtr d = NewSet();
    uint8_t quality = 0;
    IsoRecordInfo info;
    ASSERT_TRUE(ConvertFromIsoRecord(*d, &quality, r.data(), 384, &info));
    EXPECT_EQ(quality, 77);
    ASSERT_EQ(d->count, 2);
    EXPECT_EQ(d->x[0], 12);
    EXPECT_EQ(d->y[0], 23);
    EXPECT_EQ(d->type[0], 0);
    EXPECT_EQ(d->x[1], 302);
    EXPECT_EQ(d->y[1], 8);
    EXPECT_EQ(d->type[1], 1);
    EXPECT_EQ(d->quality[1], 0);
    EXPECT_EQ(d->mapWidth, (302 >> 4) + 1);
    EXPECT_EQ(d->mapHeight, (23 >> 4) + 1);
    EXPECT_EQ(info.imageWidth, 280);
    EXPECT_EQ(info.imageHeight, 320);
    EXPECT_EQ(info.horizontalResolution, 197);
}

TEST(IsoRecord, ReportsTheReservedSizeAndShortensTheSet) {
    struct Case {
        int templateSize, count, length, outSize;
    } cases[] = {
        {384, 10, 90, 384},
        {256, 10, 90, 252},
        {256, 50, 30 + 6 * 37, 252},
        {384, 0, 30, 384},
    };
    for (const Case& c : cases) {
        SetPtr s = NewSet();
        for (int i = 0; i < c.count; ++i) {
            Add(*s, i, i, i, i % 2);
        }
        std::vector<uint8_t> r(c.templateSize);
        int outSize = 0;
        EXPECT_EQ(ConvertToIsoRecord(TemplateCodecParams{}, *s, 0, r.data(), &outSize, c.templateSize, 280,
                                     320, 500),
                  c.length);
        EXPECT_EQ(outSize, c.outSize);
        EXPECT_EQ(s->count, (c.length - 30) / 6);
    }
}

TEST(IsoRecord, RefusesRecordsThatDoNotHoldWhatTheyClaim) {
    struct Case {
        const char* what;
        int offset;
        uint8_t value;
        int size;
        bool ok;
    } cases[] = {
        {"as written", 0, 0x46, 384, true},
        {"buffer exactly the record", 0, 0x46, 42, true},
        {"buffer shorter than the record length", 0, 0x46, 41, false},
        {"buffer below the fixed part", 0, 0x46, 29, false},
        {"record length below its minutiae", 11, 41, 384, false},
        {"count beyond the record length", 27, 3, 384, false},
        {"x of 640", 28, 0x42, 384, false}, // 0x4280: x = 0x280 = 640
        {"y of 640", 30, 0x02, 384, false},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> r = TwoMinutiaRecord();
        r[c.offset] = c.value;
        if (c.offset == 28) {
            r[29] = 0x80;
        }
        if (c.offset == 30) {
            r[31] = 0x80;
        }
        SetPtr d = NewSet();
        EXPECT_EQ(ConvertFromIsoRecord(*d, nullptr, r.data(), c.size), c.ok) << c.what;
    }
    // 201 minutiae do not fit the matcher's workspace even when the record holds them all.
    SetPtr s = NewSet();
    for (int i = 0; i < 201; ++i) {
        Add(*s, i, i, 0, 0);
    }
    std::vector<uint8_t> r(30 + 6 * 201);
    int outSize = 0;
    ConvertToIsoRecord(TemplateCodecParams{}, *s, 0, r.data(), &outSize, static_cast<int>(r.size()), 640, 640,
                       500);
    ASSERT_EQ(r[27], 201);
    SetPtr d = NewSet();
    EXPECT_FALSE(ConvertFromIsoRecord(*d, nullptr, r.data(), static_cast<int>(r.size())));
    r[27] = 200;
    PutBigEndian32(30 + 6 * 200, r.data() + 8);
    EXPECT_TRUE(ConvertFromIsoRecord(*d, nullptr, r.data(), static_cast<int>(r.size())));
    EXPECT_EQ(d->count, 200);
}

TEST(IsoRecord, ReencodeKeepsTheStoredResolution) {
    std::vector<uint8_t> r = TwoMinutiaRecord();
    PutBigEndian16(200, r.data() + 18); // a resolution that 500 dpi would not give
    std::vector<uint8_t> out(256, 0xAA);
    int outSize = 0;
    ReencodeTemplate(r.data(), 384, 256, out.data(), &outSize, 1);
    EXPECT_EQ(outSize, 252);
    EXPECT_EQ(GetBigEndian16(out.data() + 18), 200);
    EXPECT_EQ(GetBigEndian16(out.data() + 20), 200);
    EXPECT_EQ(out[23], 77);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 27, out.begin() + 42),
              std::vector<uint8_t>(r.begin() + 27, r.begin() + 42));
    for (int i = 252; i < 256; ++i) {
        EXPECT_EQ(out[i], 0);
    }
}

TEST(IsoRecord, BigEndianHelpers) {
    uint8_t b[4];
    PutBigEndian32(0x01020304u, b);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[3], 4);
    EXPECT_EQ(GetBigEndian32(b), 0x01020304u);
    PutBigEndian16(0xBEEF, b);
    EXPECT_EQ(b[0], 0xBE);
    EXPECT_EQ(GetBigEndian16(b), 0xBEEF);
}
