/*
 * Runs thinning, gap bridging, branch tracing and junction clean-up on small drawn canvases and
 * checks which pixels survive, along with the pixel measures and line helpers. Ridges are 0 on
 * white 255, and the stages edit the picture in place, so a pixel count to compare with has to be
 * taken before the call. Drawing calls and Ridge take x first, whereas the skeleton itself and
 * CrossingNumber are indexed row first. The orientation picture starts as all foreground; filling
 * it with 0x80 makes it background.
 */
#include <gtest/gtest.h>

#include "ExtractParams.h"
#include "StageTestSupport.h"

namespace {

using stagetest::Canvas;

ExtractParams Kind2() {
    ExtractParams p;
    SetupExtractParams(2, &p);
    return p;
}

TEST(CrossingNumberTest, EndingLineAndFork) {
    Canvas c(7, 7);
    c.Path({{1, 3}, {5, 3}});
    EXPECT_EQ(CrossingNumber(c.skeleton.get(), 3, 1), 1);
    EXPECT_EQ(CrossingNumber(c.skeleton.get(), 3, 3), 2);
    c.Line(3, 3, 3, 1);
    EXPECT_EQ(CrossingNumber(c.skeleton.get(), 3, 3), 3);
}

TEST(RidgeEdgeRatioTest, ShareOfForegroundPixelsOnAnEdge) {
    Canvas c(10, 10);
    c.Line(0, 5, 9, 5);
    // Inner pixels: 64; rows 4..6 touch the line: 24 of them.
    EXPECT_EQ(RidgeEdgeRatio(10, 10, c.skeleton.get(), c.orientation.get()), 24 * 255 / 64);
    // With no foreground pixel left the share would be 0 / 0; the result has to be 0.
    c.orientation.Fill(0x80);
    EXPECT_EQ(RidgeEdgeRatio(10, 10, c.skeleton.get(), c.orientation.get()), 0);
}

TEST(Thinning, ThreePixelWideRidgeBecomesOneLine) {
    const ExtractParams p = Kind2();
    Canvas c(40, 20);
    for (int y = 9; y <= 11; ++y) {
        c.Line(5, y, 34, y);
    }
    ThinRidges(&p, 40, 20, c.skeleton.get());
    // The ridge spans columns 5 to 34; three at each end are left out, so the check does not
    // depend on the tips. Exactly one pixel per column rules out both gaps and leftover thickness.
    for (int x = 8; x <= 31; ++x) {
        int ridge = 0;
        for (int y = 0; y < 20; ++y) {
            ridge += c.Ridge(x, y);
        }
        EXPECT_EQ(ridge, 1) << "column " << x;
    }
    EXPECT_EQ(c.CountCrossing(3), 0);
}

// The index adds one bit per neighbour, clockwise from the top: U 1, UR 2, R 4, DR 8, D 16, so U +
// UR + R is 7 and U + D is 17. In these cases the centre goes when its neighbours stay connected
// without it, and stays when it links two of them or stands alone.
TEST(Thinning, TableDecidesSinglePixels) {
    ExtractParams p = Kind2();
    p.thinPasses = 1;
    struct Case {
        const char* name;
        std::initializer_list<std::pair<int, int>> neighbours; // (dx, dy)
        bool removed;
    } cases[] = {
        {"U UR R (index 7)", {{0, -1}, {1, -1}, {1, 0}}, true},
        {"U D (index 17)", {{0, -1}, {0, 1}}, false},
        {"U UR R DR (index 15)", {{0, -1}, {1, -1}, {1, 0}, {1, 1}}, true},
        {"alone (index 0)", {}, false},
    };
    for (const Case& t : cases) {
        Canvas c(9, 9);
        c.skeleton[4][4] = 0;
        for (const auto& [dx, dy] : t.neighbours) {
            c.skeleton[4 + dy][4 + dx] = 0;
        }
        ThinRidges(&p, 9, 9, c.skeleton.get());
        EXPECT_EQ(!c.Ridge(4, 4), t.removed) << t.name;
    }
}

TEST(Thinning, StopsAfterTheAllowedPasses) {
    ExtractParams p = Kind2();
    auto thick = [](Canvas& c) {
        for (int y = 5; y <= 25; ++y) {
            c.Line(5, y, 45, y);
        }
    };
    Canvas once(50, 31);
    thick(once);
    p.thinPasses = 1;
    ThinRidges(&p, 50, 31, once.skeleton.get());
    Canvas full(50, 31);
    thick(full);
    p.thinPasses = 12;
    ThinRidges(&p, 50, 31, full.skeleton.get());
    Canvas two(50, 31);
    thick(two);
    p.thinPasses = 2;
    ThinRidges(&p, 50, 31, two.skeleton.get());
    EXPECT_GT(once.RidgePixels(), two.RidgePixels());
    EXPECT_GT(two.RidgePixels(), full.RidgePixels());
    // The block covers columns 5 to 45 and rows 5 to 25, 41 * 21 = 861 pixels, so even a single
    // pass must remove something.
    EXPECT_LT(once.RidgePixels(), 41 * 21);
}

TEST(Lines, WalkHitsAndDraws) {
    Canvas c(30, 30);
    // Coinciding end points report a hit even on a blank picture, and DrawLine at the end of this
    // test leaves such a line undrawn.
    EXPECT_EQ(LineHitsRidge(3, 3, 3, 3, c.skeleton.get()), 1);
    EXPECT_EQ(LineHitsRidge(2, 2, 20, 8, c.skeleton.get()), 0);
    c.skeleton[8][20] = 0; // the end point is not looked at
    c.skeleton[2][2] = 0;  // nor the start
    EXPECT_EQ(LineHitsRidge(2, 2, 20, 8, c.skeleton.get()), 0);
    DrawLine(2, 2, 20, 8, c.skeleton.get());
    EXPECT_EQ(c.RidgePixels(), 19);
    EXPECT_TRUE(c.Ridge(11, 5));
    Canvas d(30, 30);
    d.skeleton[5][11] = 0;
    EXPECT_EQ(LineHitsRidge(2, 2, 20, 8, d.skeleton.get()), 1);
    DrawLine(4, 4, 4, 4, d.skeleton.get());
    EXPECT_FALSE(d.Ridge(4, 4));
}

// Two horizontal ridges on row 30 with a gap between x = left end and x = right start.
void TwoRidges(Canvas& c, int leftEnd, int rightStart) {
    c.Line(5, 30, leftEnd, 30);
    c.Line(rightStart, 30, 115, 30);
}

// The reach of 15 is inclusive and measured between the end pixels: 55 - 40 = 15 is joined, 56 -
// 40 = 16 is not. The smallest case, 40 to 42, lacks a single pixel.
TEST(Bridging, FacingEndingsAreJoinedWithinReach) {
    struct Case {
        int leftEnd;
        int rightStart;
        bool joined;
    } cases[] = {{40, 51, true}, {40, 55, true}, {40, 56, false}, {40, 61, false}, {40, 42, true}};
    for (const Case& t : cases) {
        Canvas c(120, 60);
        TwoRidges(c, t.leftEnd, t.rightStart);
        BridgeRidgeGaps(120, 60, c.skeleton.get(), c.orientation.get(), 15);
        bool filled = true;
        for (int x = t.leftEnd + 1; x < t.rightStart; ++x) {
            filled &= c.Ridge(x, 30);
        }
        EXPECT_EQ(filled, t.joined) << "gap " << t.leftEnd << ".." << t.rightStart;
        // The ridges themselves are kept whatever happens.
        EXPECT_TRUE(c.Ridge(6, 30));
        EXPECT_TRUE(c.Ridge(t.leftEnd, 30));
        EXPECT_TRUE(c.Ridge(t.rightStart, 30));
    }
}

TEST(Bridging, ParallelShortAndBlockedEndingsStayApart) {
    {
        Canvas c(120, 60); // side by side
        // The endings at x = 40 are only 6 pixels apart, well within the reach of 15, so distance
        // alone would not keep them apart.
        c.Line(5, 30, 40, 30);
        c.Line(5, 36, 40, 36);
        const int before = c.RidgePixels();
        BridgeRidgeGaps(120, 60, c.skeleton.get(), c.orientation.get(), 15);
        EXPECT_EQ(c.RidgePixels(), before);
    }
    {
        Canvas c(120, 60); // a ridge of three pixels never joins
        c.Line(38, 30, 40, 30);
        c.Line(48, 30, 115, 30);
        BridgeRidgeGaps(120, 60, c.skeleton.get(), c.orientation.get(), 15);
        EXPECT_FALSE(c.Ridge(44, 30));
        EXPECT_TRUE(c.Ridge(38, 30));
    }
    {
        Canvas c(120, 60); // another ridge crosses the straight line between the endings
        TwoRidges(c, 40, 52);
        c.Line(46, 10, 46, 50);
        BridgeRidgeGaps(120, 60, c.skeleton.get(), c.orientation.get(), 15);
        EXPECT_FALSE(c.Ridge(43, 30));
        EXPECT_FALSE(c.Ridge(49, 30));
    }
    {
        Canvas c(120, 60); // background endings are not traced
        TwoRidges(c, 40, 51);
        // The same gap, 40 to 51, is bridged in FacingEndingsAreJoinedWithinReach; only the
        // background mark differs here.
        c.orientation.Fill(0x80);
        BridgeRidgeGaps(120, 60, c.skeleton.get(), c.orientation.get(), 15);
        EXPECT_FALSE(c.Ridge(45, 30));
    }
}

TEST(Branches, TraceAndClassify) {
    Canvas c(80, 80);
    c.Line(10, 40, 70, 40); // straight ridge through (40, 40)
    c.Line(40, 41, 40, 70); // side branch downwards
    const int before = c.RidgePixels();
    BranchRecord r;
    TraceBranches(c.skeleton.get(), 80, 80, 40, 40, &r, true);
    EXPECT_EQ(c.RidgePixels(), before);
    for (int b = 0; b < 3; ++b) {
        EXPECT_EQ(r.count[b], kBranchPoints) << b;
        EXPECT_EQ(r.status[b], 1) << b;
    }
    EXPECT_EQ(ClassifyBranches(&r), 1);
    // With false as the last argument the traced pixels are erased instead of kept. Each branch
    // counts the junction as its own point, so 3 * 30 - 2 = 88 distinct pixels go.
    TraceBranches(c.skeleton.get(), 80, 80, 40, 40, &r, false);
    EXPECT_EQ(c.RidgePixels(), before - 88); // three branches of 30 points, the junction shared
    // Only the angles are filled in, without a trace. 150, 105, 105 gives 2; lowering the first to
    // 140 is enough for -1, and so is 170 with a 40 beside it.
    BranchRecord fork;
    fork.angle[0] = 150;
    fork.angle[1] = 105;
    fork.angle[2] = 105;
    EXPECT_EQ(ClassifyBranches(&fork), 2);
    fork.angle[0] = 140;
    EXPECT_EQ(ClassifyBranches(&fork), -1);
    fork.angle[0] = 170;
    fork.angle[1] = 40;
    EXPECT_EQ(ClassifyBranches(&fork), -1);
}

// The upper side takes 4 + 7 + 4 = 15 steps and the lower 2 + 9 + 2 = 13, so the upper goes. What
// remains is one ridge from x = 5 to 95: no fork and two endings.
TEST(JunctionCleanUp, SmallLoopLosesItsLongerSide) {
    Canvas c(100, 100);
    c.Line(5, 50, 40, 50);
    c.Path({{40, 50}, {43, 46}, {50, 46}, {53, 50}}); // upper side, longer
    c.Path({{40, 50}, {42, 52}, {51, 52}, {53, 50}}); // lower side
    c.Line(53, 50, 95, 50);
    ASSERT_EQ(c.CountCrossing(3), 2);
    CleanBifurcations(100, 100, c.skeleton.get(), c.orientation.get(), 10, 15);
    EXPECT_FALSE(c.Ridge(46, 46));
    EXPECT_TRUE(c.Ridge(46, 52));
    EXPECT_EQ(c.CountCrossing(3), 0);
    EXPECT_EQ(c.CountCrossing(1), 2);
}

TEST(JunctionCleanUp, ShortBridgeBetweenTwoForksIsRemoved) {
    // ")-(": two ridges bent towards each other and touching through a bridge of 7 pixels.
    Canvas c(100, 100);
    c.Path({{30, 20}, {40, 50}, {30, 80}});
    c.Path({{58, 20}, {48, 50}, {58, 80}});
    c.Line(41, 50, 47, 50);
    ASSERT_EQ(c.CountCrossing(3), 2);
    CleanBifurcations(100, 100, c.skeleton.get(), c.orientation.get(), 10, 15);
    EXPECT_FALSE(c.Ridge(44, 50));
    EXPECT_EQ(c.CountCrossing(3), 0);
    EXPECT_TRUE(c.Ridge(40, 50));
    EXPECT_TRUE(c.Ridge(48, 50));
    // Two separate ridges with two endings each. The bend pixels at x = 40 and 48 must outlive the
    // bridge, or the ridges would break there and add endings.
    EXPECT_EQ(c.CountCrossing(1), 4);
}

TEST(JunctionCleanUp, ShortLinkOfAShallowCrossingIsCut) {
    // "><" drawn as two junctions 4 pixels apart, each with two branches close in direction.
    Canvas c(100, 100);
    c.Line(39, 49, 10, 40);
    c.Line(39, 51, 10, 60);
    c.Line(40, 50, 44, 50);
    c.Line(45, 49, 74, 40);
    c.Line(45, 51, 74, 60);
    ASSERT_EQ(c.CountCrossing(3), 2);
    CleanBifurcations(100, 100, c.skeleton.get(), c.orientation.get(), 10, 15);
    // Just the three pixels between the junctions go; x = 40 and 44 stay as the bends that each
    // join two branches into one ridge.
    for (int x = 41; x <= 43; ++x) {
        EXPECT_FALSE(c.Ridge(x, 50)) << x;
    }
    EXPECT_TRUE(c.Ridge(40, 50));
    EXPECT_TRUE(c.Ridge(44, 50));
    EXPECT_EQ(c.CountCrossing(3), 0);
}

TEST(JunctionCleanUp, LongBridgesAndBorderJunctionsStay) {
    {
        Canvas c(100, 100); // the same shape with a bridge of 20 pixels
        c.Path({{25, 20}, {35, 50}, {25, 80}});
        c.Path({{66, 20}, {56, 50}, {66, 80}});
        c.Line(36, 50, 55, 50);
        const int before = c.RidgePixels();
        CleanBifurcations(100, 100, c.skeleton.get(), c.orientation.get(), 10, 15);
        EXPECT_EQ(c.RidgePixels(), before);
    }
    {
        Canvas c(100, 100); // a small loop within 21 pixels of the border
        c.Line(1, 15, 10, 15);
        // This is the loop from SmallLoopLosesItsLongerSide moved by (-30, -35), so its place near
        // the border is what keeps it whole.
        c.Path({{10, 15}, {13, 11}, {20, 11}, {23, 15}});
        c.Path({{10, 15}, {12, 17}, {21, 17}, {23, 15}});
        c.Line(23, 15, 95, 15);
        const int before = c.RidgePixels();
        CleanBifurcations(100, 100, c.skeleton.get(), c.orientation.get(), 10, 15);
        EXPECT_EQ(c.RidgePixels(), before);
    }
}

} // namespace
