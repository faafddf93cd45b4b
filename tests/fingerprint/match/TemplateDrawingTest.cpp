// Layout of a drawn template: block marks and minutiae scaled into the rectangle.
#include "IsoRecord.h"
#include "Template.h"
#include "TemplateDrawing.h"

#include <gtest/gtest.h>

#include <iterator>

#include <vector>

namespace {

DrawPrimitive Prim(DrawShape shape, int x1, int y1, int x2, int y2, int width, DrawColor pen,
                   bool filled = false) {
    DrawPrimitive p;
    p.shape = shape;
    p.x1 = x1;
    p.y1 = y1;
    p.x2 = x2;
    p.y2 = y2;
    p.penWidth = width;
    p.pen = pen;
    p.filled = filled;
    if (filled) {
        p.brush = kMinutiaBrushColor;
    }
    return p;
}

// A hand-made native template: 2 minutiae, a 3 x 1 map of bytes 255, 127, 60.
std::vector<uint8_t> HandTemplate() {
    std::vector<uint8_t> t(384, 0);
    const uint8_t bytes[] = {
        0x45,
        2,
        0x80 | 3,
        1,
        0,
        0x4A,
        0,
        0,
        // (10, 5), bifurcation, angle 90, quality 0: x 0000001010, y 0000000101
        0x02,
        0x80,
        0x51,
        45,
        0x00,
        // (16, 8), ending, angle 0
        0x04,
        0x00,
        0x80,
        0,
        0x00,
        255,
        127,
        60,
    };
    std::copy(std::begin(bytes), std::end(bytes), t.begin());
    return t;
}

} // namespace

TEST(TemplateDrawing, NativeTemplateBlocksAndMinutiae) {
    const std::vector<uint8_t> t = HandTemplate();
    std::vector<DrawPrimitive> out;
    // 96 x 32 pixels for a 3 x 1 map: scale 2.
    ASSERT_TRUE(PlanTemplateDrawing(t.data(), 384, 0, 0, 96, 32, 0, out));
    const std::vector<DrawPrimitive> expected{
        Prim(DrawShape::Rectangle, 15, 15, 17, 17, 1, kBlockPenColor), // 255: a small square at (16, 16)
        Prim(DrawShape::Line, 47, 15, 50, 18, 1, kBlockPenColor),      // 127: a cross at (48, 16)
        Prim(DrawShape::Line, 47, 17, 50, 14, 1, kBlockPenColor),
        Prim(DrawShape::Line, 80, 32, 80, 0, 1, kBlockPenColor),     // 60 = 90 degrees through (80, 16)
        Prim(DrawShape::Line, 20, -20, 20, 10, 2, kMinutiaPenColor), // angle 90 points up from (20, 10)
        Prim(DrawShape::Ellipse, 10, 0, 30, 20, 2, kMinutiaPenColor, true),
        Prim(DrawShape::Line, 62, 16, 32, 16, 2, kMinutiaPenColor), // angle 0 points right from (32, 16)
        Prim(DrawShape::Ellipse, 22, 6, 42, 26, 2, kMinutiaPenColor, true),
    };
    ASSERT_EQ(out.size(), expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i], expected[i]) << i;
    }
}

TEST(TemplateDrawing, IsoRecordDrawsOnlyMinutiaeAndBadInputDrawsNothing) {
    MinutiaeSet* set = nullptr;
    CreateMinutiaeSet(&set, nullptr);
    set->count = 1;
    set->x[0] = 31; // map extent 2 x 1
    set->y[0] = 8;
    set->angle[0] = 180;
    std::vector<uint8_t> r(384);
    int size = 0;
    ConvertToIsoRecord(TemplateCodecParams{}, *set, 0, r.data(), &size, 384, 280, 320, 500);
    FreeMinutiaeSet(set, nullptr);
    std::vector<DrawPrimitive> out;
    ASSERT_TRUE(PlanTemplateDrawing(r.data(), 384, 10, 10, 74, 42, 1, out)); // scale 2
    ASSERT_EQ(out.size(), 2u);
    // cos 180 x 30 + 0.5 = -29.5 cuts towards zero: the line starts 29 pixels left of (72, 26).
    EXPECT_EQ(out[0], Prim(DrawShape::Line, 43, 26, 72, 26, 2, kMinutiaPenColor));
    EXPECT_EQ(out[1].shape, DrawShape::Ellipse);

    std::vector<uint8_t> empty(384, 0);
    EXPECT_FALSE(PlanTemplateDrawing(empty.data(), 384, 0, 0, 100, 100, 0, out));
    EXPECT_TRUE(out.empty());
}
