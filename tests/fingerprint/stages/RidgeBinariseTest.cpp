/*
 * Checks the steps that turn a grey ridge image into black ridges on white. Line kernels, one per
 * orientation code, drive the smoothing along ridges; local means then set the thresholds, a
 * strength map says how often a pixel is smoothed again, and a majority vote cleans the result.
 * Codes 0 to 119 cover half a turn in steps of 1.5 degrees, 127 means no direction, and bit 7
 * marks background. Several steps write into the image they read, so the tests take copies,
 * repaint or use a new image before comparing.
 */
#include <gtest/gtest.h>

#include "ExtractParams.h"
#include "StageTestSupport.h"

namespace {

using fptest::OwnedImage;

// The band tests take their limits from these parameters, so they follow a change of the settings;
// the strength test sets its own numbers.
ExtractParams Kind2() {
    ExtractParams p;
    SetupExtractParams(2, &p);
    return p;
}

TEST(LineKernels, EveryCodeCoversElevenPixelsAlongItsLine) {
    int centre = 0;
    int dy[18], dx[18], w[18];
    for (int code = 0; code < 120; ++code) {
        SCOPED_TRACE(code);
        const int n = LineKernel(code, &centre, dy, dx, w);
        ASSERT_GE(n, 5);
        ASSERT_LE(n, 15);
        long total = centre;
        for (int k = 0; k < n; ++k) {
            // The kernel lists only the taps before the centre in reading order. The other half is
            // its point mirror, which is why each weight is added twice below.
            EXPECT_TRUE(dy[k] < 0 || (dy[k] == 0 && dx[k] < 0));
            EXPECT_GE(dy[k], -6);
            EXPECT_LE(dx[k], 6);
            EXPECT_GE(dx[k], -6);
            total += 2L * w[k];
        }
        // One sum for all codes, 11 x 10201, lets a pixel far from the border be divided by a
        // constant, so flat areas keep their brightness whatever the direction.
        EXPECT_EQ(total, 112211);
    }
    // Code 120 would be code 0 again, but it is outside the table and yields no taps.
    EXPECT_EQ(LineKernel(120, &centre, dy, dx, w), 0);
}

TEST(LineKernels, HorizontalVerticalAndDiagonalRowsAreTheListedOnes) {
    int centre = 0;
    int dy[18], dx[18], w[18];
    // Five taps, their five mirrors and the centre make eleven equal pixels along the row.
    ASSERT_EQ(LineKernel(0, &centre, dy, dx, w), 5);
    EXPECT_EQ(centre, 10201);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(dy[k], 0);
        EXPECT_EQ(dx[k], k - 5);
        EXPECT_EQ(w[k], 10201);
    }
    ASSERT_EQ(LineKernel(60, &centre, dy, dx, w), 5);
    EXPECT_EQ(centre, 10201);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(dy[k], k - 5);
        EXPECT_EQ(dx[k], 0);
        EXPECT_EQ(w[k], 10201);
    }
    // A diagonal passes between pixels, so its weight is spread over neighbours. The taps add up
    // to 51434; twice that plus the centre 9343 is again 112211.
    const int expected[12][3] = {{-4, -4, 3106}, {-4, -3, 2550}, {-3, -4, 2550}, {-3, -3, 9242},
                                 {-3, -2, 2550}, {-2, -3, 2550}, {-2, -2, 9343}, {-2, -1, 2550},
                                 {-1, -2, 2550}, {-1, -1, 9343}, {-1, 0, 2550},  {0, -1, 2550}};
    ASSERT_EQ(LineKernel(30, &centre, dy, dx, w), 12);
    EXPECT_EQ(centre, 9343);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(dy[k], expected[k][0]) << k;
        EXPECT_EQ(dx[k], expected[k][1]) << k;
        EXPECT_EQ(w[k], expected[k][2]) << k;
    }
}

TEST(LineKernels, MirroredCodesHaveMirroredKernels) {
    // Code 120 - c is code c reflected about the horizontal axis.
    for (int code = 1; code < 60; ++code) {
        int c1 = 0, c2 = 0;
        int dy1[18], dx1[18], w1[18], dy2[18], dx2[18], w2[18];
        const int n1 = LineKernel(code, &c1, dy1, dx1, w1);
        const int n2 = LineKernel(120 - code, &c2, dy2, dx2, w2);
        ASSERT_EQ(n1, n2) << code;
        EXPECT_EQ(c1, c2) << code;
        for (int k = 0; k < n1; ++k) {
            bool found = false;
            // Reflection changes the reading order of the taps, so the partner is searched for
            // rather than taken at the same index.
            for (int j = 0; j < n2 && !found; ++j) {
                // (dy, dx) reflects to (-dy, dx), kept as its point mirror (dy, -dx) unless dy is 0.
                const int mirroredDx = dy1[k] == 0 ? dx1[k] : -dx1[k];
                found = dy2[j] == dy1[k] && dx2[j] == mirroredDx && w2[j] == w1[k];
            }
            EXPECT_TRUE(found) << code << " tap " << k;
        }
    }
}

TEST(DirectionProfileTable, QuarterPeriodAndNoDirection) {
    const int quarter[31] = {100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89,
                             88,  87,  86,  85, 84, 83, 82, 81, 80, 79, 79, 79, 78, 78, 78};
    // The profile is highest along the axes (codes 0 and 60) and lowest on the diagonal (code 30),
    // and it is symmetric about both, so 31 values check codes 0 to 90.
    for (int c = 0; c <= 30; ++c) {
        EXPECT_EQ(DirectionProfile(c), quarter[c]) << c;
        EXPECT_EQ(DirectionProfile(60 - c), quarter[c]) << c;
        EXPECT_EQ(DirectionProfile(60 + c), quarter[c]) << c;
    }
    EXPECT_EQ(DirectionProfile(127), 0);
    // Sine and cosine are whole numbers scaled by 100 and take degrees, not orientation codes.
    EXPECT_EQ(Sin100(90), 100);
    EXPECT_EQ(Cos100(180), -100);
    EXPECT_EQ(Sin100(30), 50);
}

TEST(SmoothAlongCodeTest, NoDirectionTakesTheClippedThreeByThreeMean) {
    OwnedImage img(8, 8);
    img.Paint([](int x, int y) { return x * 10 + y * 3; });
    // Inside: 9 pixels; corner: 4 pixels.
    EXPECT_EQ(SmoothAlongCode(8, 8, img.get(), 4, 4, 127), 40 + 12);
    EXPECT_EQ(SmoothAlongCode(8, 8, img.get(), 0, 0, 127), (0 + 10 + 3 + 13) / 4);
}

TEST(SmoothAlongCodeTest, HorizontalRidgesStayAlongCodeZero) {
    OwnedImage img(40, 40);
    img.Paint([](int, int y) { return (y / 3) % 2 ? 230 : 20; });
    OwnedImage orientation(40, 40);
    orientation.Fill(0);
    OwnedImage original(40, 40);
    // OrientedSmooth overwrites its input, so the comparison needs a copy made beforehand.
    CopyImage2D(40, 40, img.get(), original.get());
    OrientedSmooth(40, 40, img.get(), orientation.get());
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            ASSERT_EQ(img[y][x], original[y][x]) << x << "," << y;
        }
    }
}

TEST(SmoothAlongCodeTest, NearTheBorderOnlyTheTapsInsideCount) {
    OwnedImage img(30, 20);
    // The ramp exceeds a byte from column 13 on (260); the pixels tested read no further than
    // column 11.
    img.Paint([](int x, int) { return 20 * x; });
    // Column 4: the tap at -5 falls outside; columns 0..9 remain, weight 10 x 10201.
    EXPECT_EQ(SmoothAlongCode(30, 20, img.get(), 10, 4, 0), 20 * 45 * 10201 / (10 * 10201));
    // Column 6 and beyond: the whole kernel, divided by 112211.
    EXPECT_EQ(SmoothAlongCode(30, 20, img.get(), 10, 6, 0), 120);
    // The background bit does not stop the smoothing.
    OwnedImage orientation(30, 20);
    // Bit 7 with code 0 must still select the horizontal kernel. The 90 below also shows that
    // pixels are computed from unsmoothed neighbours: column 0 alone would otherwise count as 50
    // instead of 0.
    orientation.Fill(0x80);
    OrientedSmooth(30, 20, img.get(), orientation.get());
    EXPECT_EQ(img[10][4], 90);
}

TEST(Thresholds, LocalMeanThresholdComparesWithTheClippedWindowMean) {
    OwnedImage img(5, 1);
    const int values[5] = {10, 20, 30, 40, 50};
    img.Paint([&](int x, int) { return values[x]; });
    LocalMeanThreshold(5, 1, img.get(), 1);
    // Means: 15, 20, 30, 40, 45.
    const int expected[5] = {0, 255, 255, 255, 255};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(img[0][x], expected[x]) << x;
    }
}

TEST(Thresholds, BandedThresholdChoosesTheWindowByWeight) {
    const ExtractParams p = Kind2();
    // Centre 100; 0 within radius 3; 200 at radius 4..5; 0 at radius 6..7:
    // 7 x 7 mean 2, 11 x 11 mean 119, 15 x 15 mean 64.
    auto paint = [](int x, int y) {
        // The larger of the two offsets makes square rings, which line up with the square windows.
        const int r = std::max(std::abs(x - 15), std::abs(y - 15));
        if (r == 0) {
            return 100;
        }
        return r >= 4 && r <= 5 ? 200 : 0;
    };
    // From bandHigh up the 7 x 7 window decides (100 against 2, white), from bandLow to just below
    // bandHigh the 11 x 11 one (100 against 119, black), and under bandLow the 15 x 15 one (100
    // against 64, white). The cases sit on both sides of each limit.
    struct Case {
        int weight;
        int expected;
    } cases[] = {{p.bandHigh, 255}, {p.bandHigh + 20, 255}, {p.bandHigh - 1, 0},
                 {p.bandLow, 0},    {p.bandLow - 1, 255},   {0, 255}};
    for (const Case& c : cases) {
        // The threshold works in place, so each case starts from a freshly painted image.
        OwnedImage img(31, 31);
        img.Paint(paint);
        OwnedImage weight(31, 31);
        weight.Fill(static_cast<std::uint8_t>(c.weight));
        BandedThreshold(&p, 31, 31, img.get(), weight.get());
        EXPECT_EQ(img[15][15], c.expected) << "weight " << c.weight;
    }
}

TEST(Thresholds, BandedBinariseUsesTheNearAndFarMeans) {
    const ExtractParams p = Kind2();
    OwnedImage grey(31, 31);
    // Near mean 0, far mean 64: threshold (0 + 64) >> 1 = 32.
    grey.Paint([](int x, int y) {
        const int r = std::max(std::abs(x - 15), std::abs(y - 15));
        return r == 0 ? 32 : (r >= 4 && r <= 5 ? 200 : 0);
    });
    OwnedImage out(31, 31);
    BandedBinarise(&p, 31, 31, grey.get(), out.get());
    EXPECT_EQ(out[15][15], 255);
    // One grey level below the threshold of 32 turns black, while 32 itself was white. The far
    // mean stays 64, since the centre is one of 225 pixels.
    grey[15][15] = 31;
    BandedBinarise(&p, 31, 31, grey.get(), out.get());
    EXPECT_EQ(out[15][15], 0);
    EXPECT_EQ(grey[15][15], 31);
}

TEST(Thresholds, RidgeFrequencyWeightCountsMixedForegroundPixels) {
    OwnedImage bw(40, 40);
    bw.Paint([](int, int y) { return (y / 2) % 2 ? 255 : 0; }); // every pixel touches an edge
    OwnedImage orientation(40, 40);
    orientation.Fill(0); // code 0: profile 100
    RidgeFrequencyWeight(40, 40, bw.get(), orientation.get(), 16);
    EXPECT_EQ(bw[20][20], 255);
    OwnedImage flat(40, 40);
    flat.Fill(255);
    orientation.Fill(30); // profile 78, but no mixed pixel
    RidgeFrequencyWeight(40, 40, flat.get(), orientation.get(), 16);
    EXPECT_EQ(flat[20][20], 0);
    orientation.Fill(0x80); // all background
    // The first call replaced the stripes with weights, so they are painted again; the 0 then
    // comes from the background alone.
    bw.Paint([](int, int y) { return (y / 2) % 2 ? 255 : 0; });
    RidgeFrequencyWeight(40, 40, bw.get(), orientation.get(), 16);
    EXPECT_EQ(bw[20][20], 0);
}

TEST(Strength, WeaknessGradesTheStrength) {
    ExtractParams p = Kind2();
    p.smoothBase = 0;
    p.smoothRange = 2;
    p.weaknessHigh = 25;
    p.weaknessLow = 20;
    // Up to weaknessLow nothing is added, from weaknessHigh on the full range of 2 is, and the
    // values between climb through 1.
    const int cases[][2] = {{0, 0}, {20, 0}, {21, 1}, {23, 1}, {24, 2}, {25, 2}, {200, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(SmoothingStrength(&p, c[0]), c[1]) << "weakness " << c[0];
    }
    // The base is added to the graded part, so the result runs from 3 to 3 + 2 = 5.
    p.smoothBase = 3;
    EXPECT_EQ(SmoothingStrength(&p, 0), 3);
    EXPECT_EQ(SmoothingStrength(&p, 25), 5);
}

TEST(Strength, SingularPointsAndBackgroundAreNotSmoothed) {
    ExtractParams p = Kind2(); // base 0, range 2
    OwnedImage bw(40, 40);
    bw.Fill(255); // flat: weakness 255, the top strength
    OwnedImage orientation(40, 40);
    orientation.Fill(10);
    orientation[5][5] = 0x80 | 10;
    OwnedImage strength(40, 40);
    // The strength sits in the low three bits. Starting from all ones shows that the other five
    // bits survive the call.
    strength.Fill(0xff);
    SingularList singular{};
    singular.count = 1;
    singular.x[0] = 20;
    singular.y[0] = 20;
    WeaknessStrength(&p, 40, 40, bw.get(), orientation.get(), strength.get(), &singular, 12);
    // Around a singular point smoothing is off while the squared distance is at most 8, and it is
    // back at 9.
    EXPECT_EQ(strength[20][22] & 7, 0); // squared distance 4
    EXPECT_EQ(strength[22][22] & 7, 0); // 8
    EXPECT_EQ(strength[20][23] & 7, 2); // 9
    EXPECT_EQ(strength[30][30] & 7, 2);
    EXPECT_EQ(strength[5][5] & 7, 0);
    EXPECT_EQ(strength[30][30] & 0xf8, 0xf8);
    // The recomputed code (none on a flat image) replaces the orientation; background keeps bit 7.
    EXPECT_EQ(orientation[30][30], 127);
    EXPECT_EQ(orientation[5][5], 0x80 | 127);
}

TEST(Strength, EachLevelIsOneMoreSmoothing) {
    OwnedImage img(9, 9);
    img.Paint([](int x, int y) { return (x * 37 + y * 91) % 256; });
    // Reference: pass 1 smooths (4, 4) and (4, 5) from the original; pass 2 smooths (4, 4) again from
    // the image after pass 1.
    OwnedImage pass1(9, 9);
    CopyImage2D(9, 9, img.get(), pass1.get());
    pass1[4][4] = static_cast<std::uint8_t>(SmoothAlongCode(9, 9, img.get(), 4, 4, 127));
    // Reads the original image, not pass1, where (4, 4) has already changed: within a pass no
    // pixel may see a neighbour's new value.
    pass1[4][5] = static_cast<std::uint8_t>(SmoothAlongCode(9, 9, img.get(), 4, 5, 127));
    const int twice = SmoothAlongCode(9, 9, pass1.get(), 4, 4, 127);
    const int neighbour = pass1[4][5];
    OwnedImage orientation(9, 9);
    orientation.Fill(127);
    OwnedImage strength(9, 9);
    strength.Fill(0x40);
    // The low bits ask for two passes here and one at (4, 5); 0x40 stands for bits that must come
    // through unchanged.
    strength[4][4] = 0x42;
    strength[4][5] = 0x41;
    StrengthSmooth(9, 9, img.get(), orientation.get(), strength.get());
    EXPECT_EQ(img[4][4], twice);
    EXPECT_EQ(img[4][5], neighbour);
    // The count is used up by the passes and ends at 0 with the upper bits kept, so the map has to
    // be built anew before it can smooth again.
    EXPECT_EQ(strength[4][4], 0x40);
    EXPECT_EQ(strength[4][5], 0x40);
    EXPECT_EQ(img[0][0], (0 * 37 + 0 * 91) % 256);
}

TEST(Majority, LonePixelsGoAndTheFrameIsWhite) {
    OwnedImage img(10, 10);
    img.Fill(0);
    img[5][5] = 255; // a lone valley pixel in a ridge
    img[2][2] = 255;
    img[2][3] = 255;
    img[3][2] = 255;
    img[3][3] = 255;
    // With this pixel (3, 3) has a bare majority of white, five of nine, and stays white; (5, 5)
    // has one of nine and turns black.
    img[2][4] = 255; // five of nine around (3, 3) are white
    MajorityClean(10, 10, img.get());
    EXPECT_EQ(img[5][5], 0);
    EXPECT_EQ(img[3][3], 255);
    // The input frame was black, so white here shows that the border is set outright and not voted
    // on.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(img[0][i], 255);
        EXPECT_EQ(img[9][i], 255);
        EXPECT_EQ(img[i][0], 255);
        EXPECT_EQ(img[i][9], 255);
    }
}

} // namespace
