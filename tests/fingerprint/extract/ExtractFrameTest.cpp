// The extraction frame: parameter sets, image helpers, shared geometry, trimming, the final selection,
// rating and acceptance, and the refusals before any stage runs.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "Extract.h"
#include "ExtractParams.h"
#include "ExtractTestSupport.h"
#include "Geometry.h"
#include "Image2D.h"
#include "Pipeline.h"

using fptest::OwnedImage;
using fptest::OwnedSet;

namespace {

// Runs the extraction helpers on small inputs whose results can be worked out by hand and compares
// exact integers, so a changed rounding or an off-by-one limit shows up. The early tests check the
// parts alone: parameter sets, distances and angles, image buffers, resampling, trimming and the
// block map. The later ones fill a pipeline output by hand for selection and compaction, then send
// whole pictures through extraction. Parameters are always set up first and single fields
// overridden afterwards, because setup writes the whole set. The tests share no state; the
// selection tests get a fresh fixture.
struct KindColumn {
    int kind;
    int bandedBinarise, equaliseHistogram, edgeLevel, filterLevel, trimMode, pixelFlowFloor, blockFlowFloor;
    int foregroundWeakness, blockWeakness, reorientPasses, weaknessHigh, weaknessLow, smoothBase, smoothRange;
    int sensorCode;
};

TEST(ExtractParamsTest, SetupGivesEachKindItsColumn) {
    // Rows are filled by position, so their order must follow the field order of KindColumn. The
    // first row reads kind 0, bandedBinarise 1, equaliseHistogram 0, edgeLevel 16, filterLevel -1
    // and so on up to sensorCode 4. Inserting a field in the middle shifts all values after it
    // without a compile error. Kinds 0 and 1 differ only in the last column.
    const KindColumn columns[] = {
        {0, 1, 0, 16, -1, 1, 15, 20, 191, 203, 1, 25, 20, 0, 2, 4},
        {1, 1, 0, 16, -1, 1, 15, 20, 191, 203, 1, 25, 20, 0, 2, 9},
        {2, 0, 1, 8, -1, 1, 22, 20, 200, 206, 1, 26, 20, 0, 2, 9},
    };
    for (const KindColumn& k : columns) {
        SCOPED_TRACE(k.kind);
        ExtractParams p;
        ASSERT_EQ(SetupExtractParams(k.kind, &p), 1);
        EXPECT_EQ(p.bandedBinarise, k.bandedBinarise);
        EXPECT_EQ(static_cast<int>(p.equaliseHistogram), k.equaliseHistogram);
        EXPECT_EQ(p.edgeLevel, k.edgeLevel);
        EXPECT_EQ(p.filterLevel, k.filterLevel);
        EXPECT_EQ(static_cast<int>(p.trimMode), k.trimMode);
        EXPECT_EQ(p.pixelFlowFloor, k.pixelFlowFloor);
        EXPECT_EQ(p.blockFlowFloor, k.blockFlowFloor);
        EXPECT_EQ(p.foregroundWeakness, k.foregroundWeakness);
        EXPECT_EQ(p.blockWeakness, k.blockWeakness);
        EXPECT_EQ(static_cast<int>(p.reorientPasses), k.reorientPasses);
        EXPECT_EQ(p.weaknessHigh, k.weaknessHigh);
        EXPECT_EQ(p.weaknessLow, k.weaknessLow);
        EXPECT_EQ(p.smoothBase, k.smoothBase);
        EXPECT_EQ(p.smoothRange, k.smoothRange);
        EXPECT_EQ(p.sensorCode, k.sensorCode);
        // These three values have no column because the kinds agree on them. The working
        // resolution is still set by the setup: the plain defaults have 500 there, not 550.
        EXPECT_EQ(p.sensorSubCode, 2);
        EXPECT_EQ(p.workDpi, 550u);
        EXPECT_EQ(p.templateDpi, 500u);
        // Shared by every kind: the defaults.
        EXPECT_EQ(p.reservedA, 8);
        EXPECT_EQ(p.reservedB, 150);
        EXPECT_EQ(p.nearRadius, 3u);
        EXPECT_EQ(p.midRadius, 5u);
        EXPECT_EQ(p.farRadius, 7u);
        EXPECT_EQ(p.bandHigh, 130);
        EXPECT_EQ(p.bandLow, 115);
        EXPECT_EQ(p.thinPasses, 12);
        EXPECT_EQ(p.removeFacingPairs, 1);
        EXPECT_EQ(p.keepInputCopy, 0u);
        EXPECT_EQ(p.acceptMode, 1);
        EXPECT_EQ(p.cropX, 0u);
        EXPECT_EQ(p.cropY, 0u);
        EXPECT_EQ(p.headerSetting[0], kTemplateHeaderSetting[0]);
        EXPECT_EQ(p.headerSetting[1], kTemplateHeaderSetting[1]);
    }
}

TEST(ExtractParamsTest, UnknownKindKeepsTheDefaults) {
    ExtractParams defaults;
    InitExtractParams(&defaults);
    // The five values checked here differ from what the known kinds get, for instance filterLevel
    // 3 against -1, so a setup that merely kept the defaults could not pass both tests.
    EXPECT_EQ(defaults.filterLevel, 3);
    EXPECT_EQ(defaults.reorientPasses, 2u);
    EXPECT_EQ(defaults.smoothRange, 4);
    EXPECT_EQ(defaults.workDpi, 500u);
    EXPECT_EQ(defaults.foregroundWeakness, 196);
    ExtractParams p;
    EXPECT_EQ(SetupExtractParams(3, &p), 0);
    // Compares the raw bytes, padding included, so a refused setup must leave exactly what
    // InitExtractParams writes. A caller that ignores the 0 therefore still holds a complete
    // default set.
    EXPECT_EQ(std::memcmp(&p, &defaults, sizeof p), 0);
    EXPECT_EQ(SetupExtractParams(-1, &p), 0);
}

TEST(ExtractParamsTest, DeriveMakesTheSmoothingFieldsConsistent) {
    struct Case {
        int level, base, range, passes;
        int wantLevel, wantBase, wantRange, wantPasses;
    };
    // Levels 0 to 3 are presets that overwrite base, range and passes; 9 is capped to 3. Negative
    // levels become -1 and keep the caller's passes, while base is limited to 0..7 and range to
    // what is left up to 7: base 9 with range 4 gives 7 and 0, base -2 with range 9 gives 0 and 7.
    // The input of 5 passes matches no preset, which makes it visible whether the field was
    // replaced.
    const Case cases[] = {
        {0, 3, 3, 5, 0, 0, 0, 0},    {1, 3, 3, 5, 1, 0, 0, 1},   {2, 3, 3, 5, 2, 0, 0, 2},
        {3, 3, 3, 5, 3, 0, 4, 2},    {9, 3, 3, 5, 3, 0, 4, 2},   {-1, 9, 4, 5, -1, 7, 0, 5},
        {-7, -2, 9, 5, -1, 0, 7, 5}, {-1, 5, 1, 1, -1, 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ExtractParams p;
        InitExtractParams(&p);
        p.filterLevel = c.level;
        p.smoothBase = c.base;
        p.smoothRange = c.range;
        p.reorientPasses = static_cast<std::uint32_t>(c.passes);
        DeriveExtractParams(&p);
        EXPECT_EQ(p.filterLevel, c.wantLevel);
        EXPECT_EQ(p.smoothBase, c.wantBase);
        EXPECT_EQ(p.smoothRange, c.wantRange);
        EXPECT_EQ(static_cast<int>(p.reorientPasses), c.wantPasses);
    }
}

TEST(GeometryTest, DirectionBetweenFollowsTheImageAxes) {
    struct Case {
        int dx, dy, want;
    };
    // Angles count in degrees from the negative x axis towards growing y, which is 180 minus the
    // usual atan2(dy, dx), brought into 0..359. For (10, 4) atan2 is about 21.8, so the result is
    // 158.
    const Case cases[] = {
        {-1, 0, 0},    {0, 1, 90},   {1, 0, 180},   {0, -1, 270},   {1, 1, 135},   {-1, 1, 45},
        {-1, -1, 315}, {1, -1, 225}, {300, 0, 180}, {0, -200, 270}, {-10, 10, 45}, {10, 4, 158},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // Starting from (5, 7) instead of the origin shows that only the difference of the two
        // points counts; some end points have negative coordinates.
        EXPECT_EQ(DirectionBetween(5, 7, 5 + c.dx, 7 + c.dy), c.want);
    }
}

TEST(GeometryTest, IsNearMatchesTheDistanceConditions) {
    for (int dy = -40; dy <= 40; ++dy) {
        for (int dx = -40; dx <= 40; ++dx) {
            const int d2 = dx * dx + dy * dy;
            // An odd radius acts like the even one below it, and the limit itself is excluded: 3
            // compares with 2 squared, 7 with 6 squared, 15 with 14 squared. With radius 3 the
            // offset (1, 1) is near, since 2 < 4, but (2, 0) is not.
            ASSERT_EQ(IsNear(dx, dy, 3), d2 < 4) << dx << "," << dy;
            ASSERT_EQ(IsNear(dx, dy, 6), d2 < 36) << dx << "," << dy;
            ASSERT_EQ(IsNear(dx, dy, 7), d2 < 36) << dx << "," << dy;
            ASSERT_EQ(IsNear(dx, dy, 15), d2 < 196) << dx << "," << dy;
        }
    }
    EXPECT_FALSE(IsNear(1025, 0, 5000));
    // Both components are below 1024, yet 800² + 800² = 1,280,000 exceeds 1024² = 1,048,576. The
    // cap applies to the squared distance, however large the radius is.
    EXPECT_FALSE(IsNear(800, 800, 5000));
    EXPECT_TRUE(IsNear(1024, 0, 5000)); // the largest square of the table: no reading beyond it
}

TEST(GeometryTest, RateLinear) {
    // At or below the lower bound the rating is 0, at or above the upper bound 20. The bounds 10
    // and 30 are 20 apart, so one unit of input is worth one point here.
    EXPECT_EQ(RateLinear(10, 10, 30), 0);
    EXPECT_EQ(RateLinear(5, 10, 30), 0);
    EXPECT_EQ(RateLinear(20, 10, 30), 10);
    EXPECT_EQ(RateLinear(29, 10, 30), 19);
    EXPECT_EQ(RateLinear(30, 10, 30), 20);
    EXPECT_EQ(RateLinear(99, 10, 30), 20);
}

TEST(Image2DTest, AllocatesZeroFilledRowsOfOneBlock) {
    OwnedImage img(7, 5);
    ASSERT_NE(img.get(), nullptr);
    for (int r = 0; r < 5; ++r) {
        // Rows must follow each other without gaps, since callers may clear or fill a whole image
        // through its first row pointer, as the next test does with memset.
        EXPECT_EQ(img[r], img[0] + r * 7);
        for (int c = 0; c < 7; ++c) {
            EXPECT_EQ(img[r][c], 0);
        }
    }
    EXPECT_EQ(AllocImage2D(0, 5), nullptr);
    EXPECT_EQ(AllocImage2D(5, -1), nullptr);
    // Freeing a null image must do nothing, whatever the row count. OwnedImage relies on this, as
    // its destructor frees without checking whether the allocation succeeded.
    FreeImage2D(nullptr, 3);
}

// Freed blocks are reused: a new image must still come zero-filled, and an image made on another thread
// may be freed here.
TEST(Image2DTest, ReusedBlocksComeBackZeroFilled) {
    Image2D first = AllocImage2D(64, 64);
    ASSERT_NE(first, nullptr);
    std::memset(first[0], 7, 64 * 64);
    FreeImage2D(first, 64);
    // The new image has another shape but needs slightly fewer pixel bytes, 4000 against 4096, so
    // a block recycled from the first one could serve it. Leftover sevens or row pointers spaced
    // for 64 columns would then show.
    Image2D second = AllocImage2D(40, 100);
    ASSERT_NE(second, nullptr);
    int nonZero = 0;
    for (int r = 0; r < 100; ++r) {
        for (int c = 0; c < 40; ++c) {
            nonZero += second[r][c] != 0;
        }
    }
    EXPECT_EQ(nonZero, 0);
    FreeImage2D(second, 100);

    Image2D made = nullptr;
    // One image is freed on the thread and one outlives it. The join comes before the main thread
    // reads the pointer, and the write to the last pixel needs memory that did not vanish with the
    // thread.
    std::thread([&] {
        made = AllocImage2D(30, 30);
        Image2D kept = AllocImage2D(30, 30);
        FreeImage2D(kept, 30);
    }).join();
    ASSERT_NE(made, nullptr);
    made[29][29] = 1;
    FreeImage2D(made, 30);
}

TEST(Image2DTest, DoubleAndHalve) {
    OwnedImage small(2, 2);
    small[0][0] = 10;
    small[0][1] = 20;
    small[1][0] = 30;
    small[1][1] = 40;
    OwnedImage big(4, 4);
    DoubleImage2D(2, 2, small.get(), big.get());
    // Source pixels land on even rows and columns, and the gaps take the mean of their neighbours:
    // 15 from 10 and 20, 25 from all four. The last column and row have no further neighbour and
    // repeat the one before.
    const int want[4][4] = {{10, 15, 20, 20}, {20, 25, 30, 30}, {30, 35, 40, 40}, {30, 35, 40, 40}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(big[r][c], want[r][c]) << r << "," << c;
        }
    }
    OwnedImage back(2, 2);
    // Halving picks the top-left pixel of each 2 x 2 group instead of averaging. The first group
    // 10, 15, 20, 25 gives 10, which is why the original comes back exactly.
    HalveImage2D(4, 4, big.get(), back.get());
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(back[r][c], small[r][c]);
        }
    }
}

TEST(Image2DTest, ResampleInterpolatesWithTenFractionalBits) {
    OwnedImage row(4, 1);
    const int source[4] = {0, 100, 200, 250};
    for (int c = 0; c < 4; ++c) {
        row[0][c] = static_cast<std::uint8_t>(source[c]);
    }
    int w = 0, h = 0;
    Image2D out = ResampleImage2D(4, 1, row.get(), 2, 3, &w, &h);
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(w, 6);
    ASSERT_EQ(h, 1);
    // Output column c reads source position c * 2 / 3. Column 1 lies at 0.67 between 0 and 100 and
    // gives 67, column 4 at 2.67 between 200 and 250 gives 233. Column 5 falls at 3.33, past the
    // last pixel, and takes 250. The height 1 * 3 / 2 is cut down to 1.
    const int want[6] = {0, 67, 133, 200, 233, 250};
    for (int c = 0; c < 6; ++c) {
        EXPECT_EQ(out[0][c], want[c]) << c;
    }
    FreeImage2D(out, h);
    EXPECT_EQ(ResampleImage2D(4, 1, row.get(), 0, 3, &w, &h), nullptr);
    EXPECT_EQ(ResampleImage2D(4, 1, row.get(), 3, -1, &w, &h), nullptr);
}

TEST(Image2DTest, ScannerWorkingSizes) {
    ExtractParams p;
    SetupExtractParams(2, &p);
    struct Case {
        int kind, w, h, wantW, wantH, wantA, wantB;
    };
    // The last two columns are the resolutions to convert from and to; sizes are scaled by their
    // ratio and cut to whole pixels. For kind 2, 288 * 550 / 500 = 316.8 gives 316; for kind 1,
    // 280 * 59400 / 50000 = 332.64 gives 332.
    const Case cases[] = {
        {0, 280, 320, 308, 352, 500, 550},
        {2, 288, 320, 316, 352, 500, 550},
        {1, 280, 320, 332, 380, 50000, 59400},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0, a = 0, b = 0;
        ASSERT_TRUE(ScannerWorkSize(c.kind, &p, c.w, c.h, &w, &h, &a, &b));
        EXPECT_EQ(w, c.wantW);
        EXPECT_EQ(h, c.wantH);
        EXPECT_EQ(a, c.wantA);
        EXPECT_EQ(b, c.wantB);
        // A flat capture stays flat at the working size.
        std::vector<std::uint8_t> capture(static_cast<std::size_t>(c.w) * c.h, 77);
        OwnedImage work(w, h);
        ASSERT_TRUE(ResampleFlatImage(capture.data(), c.w, c.h, a, work.get(), w, h, b));
        EXPECT_EQ(work[0][0], 77);
        EXPECT_EQ(work[h - 1][w - 1], 77);
    }
    int w, h, a, b;
    EXPECT_FALSE(ScannerWorkSize(3, &p, 280, 320, &w, &h, &a, &b));
    EXPECT_FALSE(ScannerWorkSize(0, &p, 0, 320, &w, &h, &a, &b));
}

TEST(TrimImageTest, KeepsTheContentCornerInWholeCells) {
    // Vertical stripes in the bottom-right corner (x 104.., y 96..) of a flat 200 x 160 picture.
    OwnedImage img(200, 160);
    img.Paint([](int x, int y) { return x >= 104 && y >= 96 ? ((x / 2) % 2 ? 230 : 20) : 200; });
    // Read before the call, because trimming moves the kept rectangle to the top-left of the same
    // buffer and overwrites what was there. The allocation keeps its 200 x 160 size; only w and h
    // shrink.
    const int corner = img[96][104];
    ExtractParams p;
    SetupExtractParams(0, &p);
    int w = 200, h = 160;
    TrimImage(&p, &w, &h, img.get());
    EXPECT_EQ(p.cropX, 104u);
    EXPECT_EQ(p.cropY, 96u);
    EXPECT_EQ(w, 96);
    EXPECT_EQ(h, 64);
    EXPECT_EQ(img[0][0], corner);
    // Column 2 was x = 106 before the trim, the first bright stripe since 106 / 2 = 53 is odd.
    // This catches a crop that is shifted sideways by a stripe.
    EXPECT_EQ(img[0][2], 230);

    // Mode 0 leaves everything as it is.
    p.trimMode = 0;
    // A leftover offset from an earlier run must be reset to 0 even when nothing is trimmed, or
    // later coordinates would be taken as shifted.
    p.cropX = 9;
    w = 200;
    h = 160;
    TrimImage(&p, &w, &h, img.get());
    EXPECT_EQ(w, 200);
    EXPECT_EQ(h, 160);
    EXPECT_EQ(p.cropX, 0u);
    EXPECT_EQ(p.cropY, 0u);
}

TEST(TrimImageTest, TighterModesFallBackWhenTheRectangleGetsSmall) {
    // Stripes everywhere with strong contrast: the tight rectangle collapses, mode 1 is kept.
    OwnedImage img(128, 128);
    img.Paint([](int x, int) { return (x / 2) % 2 ? 250 : 0; });
    ExtractParams p;
    SetupExtractParams(0, &p);
    p.trimMode = 4;
    int w = 128, h = 128;
    TrimImage(&p, &w, &h, img.get());
    // Only limits are checked, not an exact rectangle: more than half of each side must remain, in
    // whole cells of 8 pixels.
    EXPECT_GT(w, 64);
    EXPECT_GT(h, 64);
    EXPECT_EQ(w % 8, 0);
    EXPECT_EQ(h % 8, 0);
}

TEST(BlockMapTest, ScaleAndCount) {
    std::uint8_t map[kBlockMapBytes];
    std::memset(map, 255, sizeof map);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // Each value spells its own row and column, so a scaled map shows which block was
            // read. Rows lie 40 entries apart whatever the map width, and 255 marks an empty
            // block.
            map[i * 40 + j] = static_cast<std::uint8_t>(10 * i + j);
        }
    }
    EXPECT_EQ(CountMapBlocks(4, 4, map), 16);
    EXPECT_EQ(CountMapBlocks(40, 40, map), 16);
    // Shrinking happens in place and copies single blocks without blending: target (1, 1) takes
    // source (2, 2), value 22. A mean of directions would be meaningless where they wrap around.
    ScaleBlockMap(4, 4, 2, 2, map);
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[1], 2);
    EXPECT_EQ(map[40], 20);
    EXPECT_EQ(map[41], 22);
    map[41] = 255;
    EXPECT_EQ(CountMapBlocks(2, 2, map), 3);
}

class SelectionTest : public testing::Test {
  protected:
    // Builds a 10 x 10 map of usable blocks with direction 30, surrounded by 255. At 16 pixels a
    // block this covers 160 x 160 pixels, so the coordinates 0 to 159 are inside.
    void SetUp() override {
        out = std::make_unique<PipelineOutput>();
        std::memset(out->blockMap, 255, sizeof out->blockMap);
        out->mapWidth = 10;
        out->mapHeight = 10;
        for (int i = 0; i < 10; ++i) {
            std::memset(out->blockMap + i * 40, 30, 10);
        }
        out->candidateCount = 0;
    }
    // Type and quality are derived from the insertion index, so a survivor can be traced back to
    // its candidate: quality 102 belongs to the third one added.
    void Add(int x, int y, int direction = 90) {
        const int k = out->candidateCount++;
        out->x[k] = static_cast<std::int16_t>(x);
        out->y[k] = static_cast<std::int16_t>(y);
        out->direction[k] = static_cast<std::int16_t>(direction);
        out->type[k] = static_cast<std::uint8_t>(k % 2);
        out->quality[k] = static_cast<std::uint8_t>(100 + k);
    }
    std::unique_ptr<PipelineOutput> out;
    OwnedSet set;
};

TEST_F(SelectionTest, DropsCandidatesWithTwoCloseNeighbours) {
    Add(60, 80);
    Add(65, 80);
    Add(70, 80);
    // Only the middle candidate has two neighbours at distance 5; the outer ones see one at 5 and
    // one at 10. With the spacing of 6 used below, nobody counts as close and all three stay.
    SelectFinalMinutiae(out.get(), set.get());
    ASSERT_EQ(set.get()->count, 2);
    EXPECT_EQ(set.x[0], 60);
    EXPECT_EQ(set.x[1], 70);
    EXPECT_EQ(set.quality[1], 102);
    EXPECT_EQ(set.type[1], 0);
    EXPECT_EQ(set.angle[1], 90);

    // Called by hand to empty the candidate list for the second half. The result set is not reset,
    // so the selection has to overwrite the earlier count.
    SetUp();
    Add(60, 80);
    Add(66, 80);
    Add(72, 80);
    SelectFinalMinutiae(out.get(), set.get());
    EXPECT_EQ(set.get()->count, 3);
}

TEST_F(SelectionTest, DropsCandidatesInCellsTouchingTheBackground) {
    out->blockMap[5 * 40 + 5] = 255; // one unusable block
    Add(75, 85);                     // block (4, 5) is ridge area, but its cell touches the hole
    Add(67, 85);                     // one cell further left: stays
    Add(2, 40);                      // cells along the map's edge touch the frame
    Add(-3, 40);                     // outside
    Add(160, 40);                    // outside
    out->blockMap[8 * 40 + 2] = 127; // a block without direction counts as background too
    // Pixel (40, 136) lies in block column 40 / 16 = 2 and row 136 / 16 = 8, the one just set to
    // 127. No candidate in this test has two close neighbours, so the drops come from the map
    // alone.
    Add(40, 136);
    SelectFinalMinutiae(out.get(), set.get());
    ASSERT_EQ(set.get()->count, 1);
    EXPECT_EQ(set.x[0], 67);
}

TEST(CompactCandidatesTest, KeepsTheUnrejectedInOrder) {
    auto out = std::make_unique<PipelineOutput>();
    // A negative direction marks a rejected candidate, whatever its value, while 0 is a valid
    // direction. Entries 0, 2 and 4 survive and move together in all the parallel arrays.
    const int dirs[5] = {10, -20, 0, -666, 359};
    for (int i = 0; i < 5; ++i) {
        out->x[i] = static_cast<std::int16_t>(i);
        out->y[i] = static_cast<std::int16_t>(10 + i);
        out->direction[i] = static_cast<std::int16_t>(dirs[i]);
        out->type[i] = static_cast<std::uint8_t>(i % 2);
        out->quality[i] = static_cast<std::uint8_t>(i * 10);
    }
    out->candidateCount = 5;
    CompactCandidates(out.get());
    ASSERT_EQ(out->candidateCount, 3);
    EXPECT_EQ(out->x[1], 2);
    EXPECT_EQ(out->y[1], 12);
    EXPECT_EQ(out->quality[2], 40);
    EXPECT_EQ(out->direction[2], 359);
}

TEST(AcceptanceTest, RulesAndQuality) {
    // The arguments are rule, mean weakness and minutiae count. The weakness limit is exclusive
    // and the count inclusive: rule 1 needs less than 160 and at least 12. The unlisted rule 7
    // falls back to the strictest limit tested, 120.
    EXPECT_EQ(AcceptExtraction(1, 159, 12), 1);
    EXPECT_EQ(AcceptExtraction(1, 159, 11), 0);
    EXPECT_EQ(AcceptExtraction(1, 160, 12), 0);
    EXPECT_EQ(AcceptExtraction(0, 179, 10), 1);
    EXPECT_EQ(AcceptExtraction(0, 180, 10), 0);
    EXPECT_EQ(AcceptExtraction(2, 139, 15), 1);
    EXPECT_EQ(AcceptExtraction(2, 139, 14), 0);
    EXPECT_EQ(AcceptExtraction(7, 119, 15), 1);
    EXPECT_EQ(AcceptExtraction(7, 120, 15), 0);
    EXPECT_EQ(AcceptExtraction(1, 255, 500), 0); // no foreground fails every rule
    EXPECT_EQ(RateImageQuality(30, 80, 40), 100);
    EXPECT_EQ(RateImageQuality(0, 0, 120), 0);
    // Twice the sum of the first two ratings, plus 20, minus the weakness rating: 2 x (10 + 10) +
    // 20 - 10 = 50. The weakness 80 lies halfway between 40 and 120 and so rates 10 of 20.
    EXPECT_EQ(RateImageQuality(20, 60, 80), 50);
}

TEST(ExtractFeaturesTest, RefusesWhatNoStageCanWorkOn) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    p.trimMode = 0;
    OwnedImage img(100, 100);
    img.Fill(128);
    OwnedSet set;
    SingularPoints sp{};
    // An arbitrary mark: if it is still there after the call, the refusal came before any result
    // was written. The set's count, which starts at full capacity, serves the same purpose.
    sp.imageQuality = 77;
    struct Case {
        const char* what;
        int width, height, scale, high, low;
    };
    // The scale divides: 100 pixels at 15 percent become 100 * 100 / 15 = 666, above the limit of
    // 640. A height of 12 is less than one 16 pixel block. The weakness bounds must differ, with
    // high above low.
    const Case cases[] = {
        {"scale 0", 100, 100, 0, 25, 20},
        {"negative scale", 100, 100, -50, 25, 20},
        {"no width", 0, 100, 100, 25, 20},
        {"no height", 100, 0, 100, 25, 20},
        {"equal weakness bounds", 100, 100, 100, 20, 20},
        {"inverted weakness bounds", 100, 100, 100, 10, 20},
        {"below one block", 100, 12, 100, 25, 20},
        {"above 640 working pixels", 100, 100, 15, 25, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.weaknessHigh = static_cast<std::uint8_t>(c.high);
        p.weaknessLow = static_cast<std::uint8_t>(c.low);
        EXPECT_EQ(ExtractFeatures(&p, c.width, c.height, img.get(), c.scale, set.get(), &sp, 0), 0);
        EXPECT_EQ(set.get()->count, kMinutiaeCapacity); // nothing filled
        EXPECT_EQ(sp.imageQuality, 77);
    }
}

TEST(ExtractFeaturesTest, CaptureComesBackAtTemplateResolution) {
    // A 280 x 320 capture of straight ridges, not trimmed: 308 x 352 working pixels, a 19 x 22 block grid,
    // and a 17 x 20 map at 500 dpi.
    std::vector<std::uint8_t> capture(280 * 320);
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 280; ++x) {
            capture[static_cast<std::size_t>(y) * 280 + x] =
                static_cast<std::uint8_t>(fptest::StripeGrey(60, x, y));
        }
    }
    ExtractParams p;
    SetupExtractParams(0, &p);
    p.trimMode = 0;
    OwnedSet set;
    SingularPoints sp{};
    fptest::StageRecorder recorder;
    // The result is 0 because acceptance rule 1 wants 12 minutiae and straight ridges yield none.
    // Unlike a refusal before the first stage, the map and the quality are still filled in.
    EXPECT_EQ(ExtractCapturedImage(0, &p, capture.data(), 280, 320, set.get(), &sp, 384, &recorder), 0);
    // Checked first because the map's index operator would insert an empty frame for a missing
    // stage, and the size checks below would then fail with a misleading 0.
    ASSERT_TRUE(recorder.frames.count("block-directions"));
    EXPECT_EQ(recorder.frames["input"].width, 308);
    EXPECT_EQ(recorder.frames["input"].height, 352);
    EXPECT_EQ(recorder.frames["block-directions"].width, 19);
    EXPECT_EQ(recorder.frames["block-directions"].height, 22);
    EXPECT_EQ(set.get()->mapWidth, 17);
    EXPECT_EQ(set.get()->mapHeight, 20);
    EXPECT_EQ(set.get()->blockMap[5 * 40 + 5], 60);
    EXPECT_EQ(sp.count, 0);
    EXPECT_LT(recorder.meanWeakness, 160);
    // No minutiae yet, a full map: 2 x (0 + 20) + 20 - rate(mean weakness).
    EXPECT_EQ(sp.imageQuality, 60 - RateLinear(recorder.meanWeakness, 40, 120));
    // An unknown kind gives -1, distinct from the 0 of a run that was carried out but not
    // accepted.
    EXPECT_EQ(ExtractCapturedImage(3, &p, capture.data(), 280, 320, set.get(), &sp, 384), -1);
}

} // namespace

namespace {

TEST(ExtractFeaturesTest, ScalePercentSetsTheWorkingFrame) {
    struct Case {
        int scale, mapSide, period;
    };
    // 160 x 160 pixels: doubled at 50 %, kept at 100 %, resampled to 80 x 80 at 200 % (with ridges twice
    // as wide, so that they survive the halving).
    const Case cases[] = {{50, 20, 8}, {100, 10, 8}, {200, 5, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        OwnedImage img(160, 160);
        // Brightness changes only with y, so the ridges run horizontally, which is direction code
        // 0 in the block map. The values stay within 28..228 and fit a byte.
        img.Paint([&](int, int y) {
            return 128 + static_cast<int>(std::lround(100 * std::cos(2 * M_PI * y / c.period)));
        });
        ExtractParams p;
        InitExtractParams(&p); // 500 dpi: no conversion to template resolution
        OwnedSet set;
        SingularPoints sp{};
        ExtractFeatures(&p, 160, 160, img.get(), c.scale, set.get(), &sp, 0);
        // One block covers 16 working pixels: 320 / 16 = 20, 160 / 16 = 10 and 80 / 16 = 5 blocks
        // a side.
        EXPECT_EQ(set.get()->mapWidth, c.mapSide);
        EXPECT_EQ(set.get()->mapHeight, c.mapSide);
        EXPECT_EQ(set.get()->blockMap[2 * 40 + 2], 0);
        EXPECT_EQ(set.get()->count, 0);
    }
}

} // namespace
