// Singular points by the Poincare index, their grouping, position and direction; the foreground mask.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "ExtractParams.h"
#include "ExtractTestSupport.h"
#include "Foreground.h"
#include "Orientation.h"
#include "Singular.h"

using fptest::OwnedImage;

namespace {

// Direction code of a flow field around (cx, cy): the flow angle is turns x (angle towards the pixel)
// plus offset degrees. turns 0.5 gives a core (loop), 1 a whorl, -0.5 a delta.
int FieldCode(double turns, double offset, double cx, double cy, int x, int y) {
    const double phi = std::atan2(y - cy, x - cx) * 180.0 / M_PI;
    double theta = std::fmod(turns * phi + offset, 180.0);
    if (theta < 0) {
        theta += 180.0;
    }
    return static_cast<int>(std::lround(theta / 1.5)) % 120;
}

struct Field {
    int width, height;
    OwnedImage orientation;
    std::vector<std::uint8_t> blocks;
    int bw, bh;
    Field(int w, int h, double turns, double offset, double cx, double cy)
        : width(w), height(h), orientation(w, h), bw(w / 16), bh(h / 16) {
        orientation.Paint([&](int x, int y) { return FieldCode(turns, offset, cx, cy, x, y); });
        blocks.resize(static_cast<std::size_t>(bw) * bh);
        for (int by = 0; by < bh; ++by) {
            for (int bx = 0; bx < bw; ++bx) {
                blocks[static_cast<std::size_t>(by) * bw + bx] =
                    static_cast<std::uint8_t>(FieldCode(turns, offset, cx, cy, bx * 16 + 8, by * 16 + 8));
            }
        }
    }
};

TEST(PoincareTest, IndexOfClosedPaths) {
    const int loop[8] = {0, 15, 30, 45, 60, 75, 90, 105};
    EXPECT_EQ(PoincareIndex(8, loop), 1);
    const int delta[8] = {105, 90, 75, 60, 45, 30, 15, 0};
    EXPECT_EQ(PoincareIndex(8, delta), -1);
    const int whorl[8] = {0, 30, 60, 90, 0, 30, 60, 90};
    EXPECT_EQ(PoincareIndex(8, whorl), 2);
    const int calm[8] = {20, 22, 25, 21, 18, 119, 2, 19};
    EXPECT_EQ(PoincareIndex(8, calm), 0);
    // Neighbouring codes exactly 60 apart make the path undefined: index 0 whatever the rest.
    const int square[8] = {0, 15, 75, 90, 105, 0, 15, 30};
    EXPECT_EQ(PoincareIndex(8, square), 0);
    const int closing[4] = {100, 110, 0, 40};
    EXPECT_EQ(PoincareIndex(4, closing), 0); // 40 -> 100 closes the path with a step of 60
}

TEST(SingularTest, LoopWhorlAndDeltaFields) {
    struct Case {
        const char* what;
        double turns, offset;
        int kind;
        int direction; // expected direction in degrees, -1 when not checked
    };
    const Case cases[] = {
        {"loop", 0.5, 0.0, 1, 180},
        {"whorl", 1.0, 90.0, 2, -1},
        {"delta", -0.5, 0.0, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Field f(160, 160, c.turns, c.offset, 80.5, 72.5);
        SingularList candidates;
        FindSingularCandidates(f.bw, f.bh, f.blocks.data(), &candidates);
        ASSERT_GE(candidates.count, 1);
        for (int i = 0; i < candidates.count; ++i) {
            EXPECT_EQ(candidates.kind[i], c.kind);
            EXPECT_LE(std::abs(candidates.x[i] * 16 + 8 - 80), 24);
            EXPECT_LE(std::abs(candidates.y[i] * 16 + 8 - 72), 24);
        }
        SingularList points;
        LocateSingularPoints(160, 160, f.orientation.get(), &candidates, &points);
        ASSERT_EQ(points.count, 1);
        EXPECT_EQ(points.kind[0], c.kind);
        EXPECT_LE(std::abs(points.x[0] - 80), 2);
        EXPECT_LE(std::abs(points.y[0] - 72), 2);
        if (c.direction >= 0) {
            EXPECT_LE(std::abs(points.direction[0] - c.direction), 6);
        }
        for (int i = 0; i < candidates.count; ++i) {
            EXPECT_EQ(candidates.kind[i], 0);
        }
    }
}

TEST(SingularTest, OuterBlockRowsAndColumnsNeverQualify) {
    // A core inside the inner ring of the blocks of column 1 only: the outer rings of column 2 enclose it
    // too, but their inner rings do not, so no block qualifies.
    Field f(160, 160, 0.5, 0.0, 12.5, 80.5);
    SingularList candidates;
    FindSingularCandidates(f.bw, f.bh, f.blocks.data(), &candidates);
    EXPECT_EQ(candidates.count, 0);
    // A map with an unusable block in a ring: no candidate there either.
    Field g(160, 160, 0.5, 0.0, 80.5, 80.5);
    for (int by = 3; by <= 6; ++by) {
        for (int bx = 3; bx <= 6; ++bx) {
            g.blocks[static_cast<std::size_t>(by) * g.bw + bx] = 255;
        }
    }
    FindSingularCandidates(g.bw, g.bh, g.blocks.data(), &candidates);
    EXPECT_EQ(candidates.count, 0);
}

TEST(SingularTest, MixedGroupGivesNoPointAndIsNotReconsidered) {
    OwnedImage orientation(200, 200);
    orientation.Fill(30);
    SingularList candidates{};
    auto add = [&](int x, int y, int kind) {
        const int k = candidates.count++;
        candidates.x[k] = static_cast<std::int16_t>(x);
        candidates.y[k] = static_cast<std::int16_t>(y);
        candidates.direction[k] = -1;
        candidates.kind[k] = static_cast<std::int8_t>(kind);
    };
    add(4, 4, 1);
    add(5, 5, -1); // touches the first diagonally
    add(9, 9, 1);
    SingularList points;
    LocateSingularPoints(200, 200, orientation.get(), &candidates, &points);
    ASSERT_EQ(points.count, 1);
    EXPECT_EQ(points.kind[0], 1);
    // A flat field: the first pixel of the member's block wins.
    EXPECT_EQ(points.x[0], 144);
    EXPECT_EQ(points.y[0], 144);
    EXPECT_EQ(candidates.kind[0], 0);
    EXPECT_EQ(candidates.kind[1], 0);
}

TEST(SingularTest, NearSingularAndSpread) {
    SingularList list{};
    list.count = 1;
    list.x[0] = 10;
    list.y[0] = 20;
    EXPECT_EQ(NearSingular(&list, 20, 11, 4), 1);
    EXPECT_EQ(NearSingular(&list, 21, 11, 4), 1);
    EXPECT_EQ(NearSingular(&list, 22, 10, 4), 0);
    EXPECT_EQ(NearSingular(&list, 20 + 15, 10, 256), 1);
    EXPECT_EQ(NearSingular(&list, 20 + 16, 10, 256), 0);

    OwnedImage o(9, 9);
    o.Fill(0);
    o[4][4] = 127;
    EXPECT_EQ(OrientationSpread(o.get(), 4, 4), 0);
    o[4][4] = 60;
    o[2][2] = 127;
    o[6][6] = 0x80 | 100; // the background bit is ignored
    // 22 neighbours at distance 60, the one at 100 at distance 40, the centre 0.
    EXPECT_EQ(OrientationSpread(o.get(), 4, 4), 22 * 60 + 40);
}

TEST(ForegroundTest, UniformWeaknessHasNoForeground) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    OwnedImage orientation(80, 60);
    orientation.Fill(kNoDirection);
    OwnedImage weakness(80, 60);
    weakness.Fill(255);
    SingularList none{};
    EXPECT_EQ(ForegroundMask(&p, 80, 60, orientation.get(), weakness.get(), &none, 16), 255);
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 80; ++x) {
            ASSERT_EQ(orientation[y][x], 0x80 | kNoDirection);
        }
    }
}

TEST(ForegroundTest, RidgeAreaAndPixelsNearSingularPointsStay) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    OwnedImage orientation(120, 100);
    orientation.Fill(30);
    OwnedImage weakness(120, 100);
    weakness.Paint([](int x, int) { return x < 60 ? 40 : 250; });
    SingularList points{};
    points.count = 1;
    points.x[0] = 100;
    points.y[0] = 50;
    const int mean = ForegroundMask(&p, 120, 100, orientation.get(), weakness.get(), &points, 16);
    EXPECT_EQ(orientation[50][20], 30);         // clear ridge area
    EXPECT_EQ(orientation[10][110], 0x80 | 30); // weak and far from the point
    EXPECT_EQ(orientation[50][115], 30);        // 15 pixels from the point
    EXPECT_EQ(orientation[50][116], 0x80 | 30); // 16 pixels: background
    EXPECT_EQ(orientation[50 + 15][100], 30);
    EXPECT_EQ(orientation[50 + 16][100], 0x80 | 30);
    EXPECT_EQ(weakness[50][110], 250); // the weakness image is not changed
    // Foreground: the clear columns plus the weak pixels that the window or the point keeps.
    EXPECT_GT(mean, 40);
    EXPECT_LT(mean, 250);
}

} // namespace
