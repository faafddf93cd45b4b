// Window means, contrast normalisation, equalisation and the orientation field.
#include <gtest/gtest.h>

#include <vector>

#include "ExtractParams.h"
#include "ExtractTestSupport.h"
#include "Normalize.h"
#include "Orientation.h"

using fptest::OwnedImage;

namespace {

TEST(NormalizeTest, WindowMeansAverageOnlyPixelsInsideTheImage) {
    OwnedImage img(3, 3);
    img[0][0] = 90;
    // Works in place, yet each mean has to come from the original pixels: if the 22 written to the
    // corner were summed again, the inside pixel could not reach 90 / 9 = 10. The divisor is the
    // number of window pixels inside the image.
    SmoothMean3x3(3, 3, img.get());
    EXPECT_EQ(img[0][0], 22); // 90 / 4 at a corner
    EXPECT_EQ(img[0][1], 15); // 90 / 6 on an edge
    EXPECT_EQ(img[1][1], 10); // 90 / 9 inside
    EXPECT_EQ(img[2][2], 0);

    OwnedImage flat(50, 40);
    flat.Fill(255);
    BoxMean(50, 40, flat.get(), 16);
    EXPECT_EQ(flat[0][0], 255);
    EXPECT_EQ(flat[39][49], 255);
}

TEST(NormalizeTest, ContrastStretchesAroundTheLocalMean) {
    OwnedImage grey(3, 1);
    OwnedImage mean(3, 1);
    const int g[3] = {70, 100, 80};
    for (int c = 0; c < 3; ++c) {
        grey[0][c] = static_cast<std::uint8_t>(g[c]);
        mean[0][c] = 80;
    }
    // Spread d = (10 + 20 + 0) / 3 = 10: lo 70, hi 90.
    NormaliseContrast(3, 1, grey.get(), mean.get(), 16);
    // 100 lies above hi and is clipped to 255, while 80 gives (80 - 70) x 255 / 20 = 127.5,
    // truncated to 127.
    EXPECT_EQ(mean[0][0], 0);
    EXPECT_EQ(mean[0][1], 255);
    EXPECT_EQ(mean[0][2], 127);

    // No variation in the window: the grey value stays.
    OwnedImage flatGrey(20, 20);
    OwnedImage flatMean(20, 20);
    flatGrey.Fill(100);
    flatMean.Fill(100);
    NormaliseContrast(20, 20, flatGrey.get(), flatMean.get(), 16);
    EXPECT_EQ(flatMean[7][9], 100);
}

TEST(NormalizeTest, EqualisationWorksOnTheRidgeAreaOnly) {
    ExtractParams p;
    SetupExtractParams(2, &p);
    // Uniform: no ridge cell, nothing changes.
    OwnedImage flat(64, 64);
    flat.Fill(90);
    EqualiseHistogram(&p, flat.get(), flat.get(), 64, 64);
    EXPECT_EQ(flat[30][30], 90);

    // Stripes on the left half: those cells (and one grown column) are equalised, the rest is copied.
    OwnedImage img(64, 64);
    // Greys are 60, 100, 140 or 180 in two-pixel columns that shift with each row: x 0, y 10 gives
    // 60 + ((0 + 10) % 4) x 40 = 140, the value checked at the end.
    img.Paint([](int x, int y) { return x < 32 ? 60 + ((x / 2 + y) % 4) * 40 : 128; });
    OwnedImage out(64, 64);
    EqualiseHistogram(&p, img.get(), out.get(), 64, 64);
    int highest = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 32; ++x) {
            highest = std::max<int>(highest, out[y][x]);
            // The mapping keeps the order of grey values.
            if (x > 0 && img[y][x] > img[y][x - 1]) {
                // Strictly greater, so two source greys such as 60 and 100 must not merge into
                // one. The drop from 180 back to 60 fails the condition and is skipped.
                EXPECT_GT(out[y][x], out[y][x - 1]);
            }
        }
    }
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(out[10][63], 128);
    // Column 47 still has the copied 128 while column 33 does not, so the growth beyond the
    // stripes' edge at x = 32 ends between them.
    EXPECT_EQ(out[10][47], 128);
    EXPECT_NE(out[10][33], 128); // the grown column
    EXPECT_EQ(img[10][0], 140);  // the source is left alone
}

TEST(OrientationTest, SumsToCodeAndWeakness) {
    // The four sums belong to directions 30 codes (45 degrees) apart, and the smallest marks the
    // flow: a minimum in first to fourth place gives 0, 30, 60 or 90. Equal sums have no minimum,
    // hence no direction and a weakness of 255.
    const FlowEstimate flat = FlowFromSums(40, 40, 40, 40);
    EXPECT_EQ(flat.code, kNoDirection);
    EXPECT_EQ(flat.weakness, 255);
    // Horizontal ridges interpolate to 120, stored as 0.
    const FlowEstimate horizontal = FlowFromSums(0, 50, 100, 50);
    EXPECT_EQ(horizontal.code, 0);
    EXPECT_EQ(horizontal.weakness, 0);
    EXPECT_EQ(FlowFromSums(100, 50, 0, 50).code, 60);
    EXPECT_EQ(FlowFromSums(50, 0, 50, 100).code, 30);
    EXPECT_EQ(FlowFromSums(50, 100, 50, 0).code, 90);
    // Between two directions: a clear pattern near code 15.
    const FlowEstimate between = FlowFromSums(10, 10, 100, 100);
    EXPECT_EQ(between.code, 15);
    EXPECT_LT(between.weakness, 60);
}

TEST(OrientationTest, UniformImageHasNoDirection) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    OwnedImage img(64, 48);
    img.Fill(255);
    int bw = 0, bh = 0;
    // Blocks are 16 pixels square, so 64 x 48 gives 4 x 3 = 12 entries for each vector below. The
    // ASSERTs stop the test before a larger grid could write past them.
    BlockGrid(64, 48, &bw, &bh);
    ASSERT_EQ(bw, 4);
    ASSERT_EQ(bh, 3);
    std::vector<std::uint8_t> dirs(12), weak(12);
    BlockOrientation(&p, 64, 48, img.get(), bw, bh, dirs.data(), weak.data());
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(dirs[i], kNoDirection);
        EXPECT_EQ(weak[i], 255);
    }
    OwnedImage orientation(64, 48);
    // Overwrites the picture with the weakness of each pixel, so it has to run after
    // BlockOrientation has read the same image.
    PixelOrientation(&p, 64, 48, img.get(), orientation.get(), 12);
    for (int y = 0; y < 48; y += 7) {
        for (int x = 0; x < 64; x += 5) {
            EXPECT_EQ(orientation[y][x], kNoDirection);
            EXPECT_EQ(img[y][x], 255);
        }
    }
}

TEST(OrientationTest, StraightStripesReadTheirCodes) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    for (int code : {0, 30, 60, 90}) {
        SCOPED_TRACE(code);
        OwnedImage img(128, 128);
        img.Paint([code](int x, int y) { return fptest::StripeGrey(code, x, y); });
        std::vector<std::uint8_t> dirs(64), weak(64);
        BlockOrientation(&p, 128, 128, img.get(), 8, 8, dirs.data(), weak.data());
        BlockMask(&p, 8, 8, dirs.data(), weak.data());
        // Leaves out the outer ring: BlockMask wants five clear blocks in a 3 x 3 neighbourhood,
        // and a corner block has only four of those inside the map.
        for (int by = 1; by < 7; ++by) {
            for (int bx = 1; bx < 7; ++bx) {
                EXPECT_EQ(dirs[by * 8 + bx], code) << bx << "," << by;
                EXPECT_LT(weak[by * 8 + bx], p.blockWeakness);
            }
        }
        OwnedImage orientation(128, 128);
        PixelOrientation(&p, 128, 128, img.get(), orientation.get(), 12);
        for (int y = 14; y < 114; y += 3) {
            for (int x = 14; x < 114; x += 3) {
                ASSERT_EQ(orientation[y][x], code) << x << "," << y;
                ASSERT_LT(img[y][x], p.foregroundWeakness) << x << "," << y;
            }
        }
    }
}

TEST(OrientationTest, BlockMaskNeedsFiveClearBlocks) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    for (int clear : {4, 5}) {
        std::vector<std::uint8_t> dirs(9, 30), weak(9, 255);
        for (int i = 0; i < clear; ++i) {
            // Steps of two mark blocks 0, 2, 4, 6 and, for five, 8. The centre block 4 is clear in
            // both rounds, so its own weakness cannot be what costs it its direction when only
            // four are clear.
            weak[static_cast<std::size_t>(i) * 2 % 9] = static_cast<std::uint8_t>(p.blockWeakness - 1);
        }
        BlockMask(&p, 3, 3, dirs.data(), weak.data());
        EXPECT_EQ(dirs[4], clear == 5 ? 30 : 255) << clear;
    }
}

} // namespace
