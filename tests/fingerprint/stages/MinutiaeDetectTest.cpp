/*
 * Checks how minutiae are found on a thinned ridge image and then sifted. Small drawn skeletons go
 * through the two direction traces and through DetectMinutiae, which scans the foreground and
 * appends candidates to a PipelineOutput; hand-made candidate lists go through FilterMinutiae. The
 * direction field also carries the verdict: 0 or more is an angle in degrees, while a negative
 * value tells which rule turned the candidate down. Candidates stay in the list after a rejection,
 * so the tests look them up by their old index. Bit 7 of an orientation pixel marks background,
 * and the code 127 means no direction.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ExtractParams.h"
#include "StageTestSupport.h"

namespace {

using fptest::OwnedImage;
using stagetest::Canvas;

// Returned by value, so a test can change one parameter without touching the others.
ExtractParams Kind2() {
    ExtractParams p;
    SetupExtractParams(2, &p);
    return p;
}

TEST(EndingTrace, NeedsTwentySteps) {
    // A line of n pixels gives n - 1 steps (the last pixel has no ridge beyond it).
    struct Case {
        // Twenty pixels make 19 steps and are refused with -20; 21 make the 20 steps needed. The
        // ridge runs to the right and the answer is 180, so an ending's direction points away from
        // its ridge.
        int length;
        int direction;
    } cases[] = {{20, -20}, {21, 180}, {40, 180}};
    for (const Case& t : cases) {
        Canvas c(80, 20);
        c.Line(10, 10, 10 + t.length - 1, 10);
        const int before = c.RidgePixels();
        EXPECT_EQ(TraceEnding(80, 20, c.skeleton.get(), 10, 10, 20, 20), t.direction) << t.length;
        // A trace has to leave the skeleton as it found it, since later traces read the same
        // pixels.
        EXPECT_EQ(c.RidgePixels(), before);
    }
    Canvas c(40, 60); // an ending whose ridge runs upwards points up
    c.Line(20, 50, 20, 10);
    // The row comes before the column in the trace calls: 50, 20 is the ending at x 20, y 50.
    EXPECT_EQ(TraceEnding(40, 60, c.skeleton.get(), 50, 20, 20, 20), 270);
}

TEST(BifurcationTrace, BisectsTheClosestBranches) {
    Canvas c(80, 80);
    c.Line(40, 40, 40, 75); // stem downwards
    c.Line(40, 40, 15, 15); // arm up-left
    c.Line(40, 40, 65, 15); // arm up-right
    const int before = c.RidgePixels();
    // The arms are 90 degrees apart and the stem is 135 from either, so the arms are the closest
    // pair and settle the direction.
    EXPECT_EQ(TraceBifurcation(80, 80, c.skeleton.get(), 40, 40, 20, 10), 270);
    EXPECT_EQ(c.RidgePixels(), before);
}

TEST(BifurcationTrace, ShortBranchOrNarrowForkIsRejected) {
    {
        Canvas c(80, 80);
        c.Line(40, 40, 40, 75);
        c.Line(40, 40, 15, 15);
        // The stem and the other arm are those of the test above, which passes, so this short arm
        // alone brings the -666.
        c.Line(40, 40, 48, 32); // 9 pixels
        EXPECT_EQ(TraceBifurcation(80, 80, c.skeleton.get(), 40, 40, 20, 10), -666);
    }
    {
        Canvas c(80, 80); // all three branches within a narrow cone: the widest angle is below 90
        c.Line(40, 40, 40, 75);
        c.Line(40, 40, 30, 75);
        // The outer branches are about 32 degrees apart (twice the arctangent of 10/35) and part
        // slowly from the stem, so either rejection code is accepted.
        c.Line(40, 40, 50, 75);
        const int d = TraceBifurcation(80, 80, c.skeleton.get(), 40, 40, 20, 10);
        EXPECT_TRUE(d == -20 || d == -666) << d;
    }
}

TEST(Consistency, SteadyFlowIsLow) {
    OwnedImage o(30, 30);
    o.Fill(40);
    EXPECT_EQ(OrientationConsistency(30, 30, o.get(), 15, 15, 10), 0);
    // A centre without a direction has nothing to be compared with and gives 0.
    o[15][15] = 127;
    EXPECT_EQ(OrientationConsistency(30, 30, o.get(), 15, 15, 10), 0);
    // Centre code 0, the window's lower rows at 60 (the most different code).
    o.Paint([](int, int y) { return y > 15 ? 60 : 0; });
    // Radius 10 around row 15 covers rows 5 to 25, 21 in all, and rows 16 to 25 are the 10 at code
    // 60. The result is the summed difference scaled so that 255 means 60 everywhere: 10 x 255 /
    // 21 = 121.
    const int windowRows = 21;
    const int rows60 = 10;
    EXPECT_EQ(OrientationConsistency(30, 30, o.get(), 15, 15, 10),
              rows60 * 21 * 60 * 255 / (windowRows * 21 * 60));
    // Codes 127 do not count; bit 7 does not matter.
    o.Paint([](int, int y) { return y > 15 ? 127 : 0x80; });
    EXPECT_EQ(OrientationConsistency(30, 30, o.get(), 15, 15, 10), 0);
}

// A candidate list on the heap that starts empty; tests fill it through Add or let DetectMinutiae
// append to it. Type 0 is an ending and 1 a bifurcation.
struct Output {
    Output() : out(std::make_unique<PipelineOutput>()) { out->candidateCount = 0; }
    void Add(int x, int y, int direction, int type) {
        const int i = out->candidateCount++;
        out->x[i] = static_cast<std::int16_t>(x);
        out->y[i] = static_cast<std::int16_t>(y);
        out->direction[i] = static_cast<std::int16_t>(direction);
        out->type[i] = static_cast<std::uint8_t>(type);
        out->quality[i] = 0;
    }
    std::unique_ptr<PipelineOutput> out;
};

TEST(Detection, LineArtGivesItsEndingsAndBifurcations) {
    Canvas c(120, 100);
    c.Line(20, 30, 100, 30); // endings at both ends
    c.Line(60, 31, 60, 80);  // a branch down: a bifurcation at (60, 30), an ending at (60, 80)
    // Eleven pixels give 10 steps, so both ends are still listed, but with direction -20.
    c.Line(20, 60, 30, 60);  // too short for a direction
    Output o;
    DetectMinutiae(120, 100, c.skeleton.get(), c.orientation.get(), o.out.get(), 20, 20, 10, 10);
    ASSERT_EQ(o.out->candidateCount, 6);
    struct Expected {
        // The rows follow the scan, top to bottom and left to right within a row; another scan
        // order would break the comparison by index.
        int x, y, type, direction;
    } expected[] = {{20, 30, 0, 180}, {60, 30, 1, 0},   {100, 30, 0, 0},
                    {20, 60, 0, -20}, {30, 60, 0, -20}, {60, 80, 0, 270}};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(o.out->x[i], expected[i].x);
        EXPECT_EQ(o.out->y[i], expected[i].y);
        EXPECT_EQ(o.out->type[i], expected[i].type);
        // The direction in the bifurcation's row of the table is not compared; it is checked
        // further down for being an angle at all.
        if (expected[i].type == 0) {
            EXPECT_EQ(o.out->direction[i], expected[i].direction);
        }
        EXPECT_EQ(o.out->quality[i], 0);
    }
    // The bifurcation points between its two closest branches: left and right are 180 apart, each
    // 90 from the branch down, so the pair (left, right) or a side pair is bisected consistently.
    EXPECT_GE(o.out->direction[1], 0);
    // Background pixels are not scanned.
    c.orientation.Fill(0x80);
    Output none;
    DetectMinutiae(120, 100, c.skeleton.get(), c.orientation.get(), none.out.get(), 20, 20, 10, 10);
    EXPECT_EQ(none.out->candidateCount, 0);
}

TEST(Filtering, CrowdedCandidatesAreRejected) {
    const ExtractParams p = Kind2();
    OwnedImage o(200, 200);
    o.Fill(0);
    for (int others : {5, 6}) {
        Output out;
        // The tested candidate at (100, 100); others on a circle of radius 13 (squared distance 169),
        // and one more at 14 pixels that does not count.
        const int ring[6][2] = {{13, 0}, {-13, 0}, {0, 13}, {0, -13}, {5, 12}, {-12, 5}};
        // The point 14 below has squared distance 196. If it counted, the case with five others
        // would reach six and be rejected too.
        std::vector<std::pair<int, int>> points = {{100, 100}, {100, 114}};
        for (int i = 0; i < others; ++i) {
            points.push_back({100 + ring[i][0], 100 + ring[i][1]});
        }
        // Sorted by row, as the scan in DetectMinutiae would list them. The tested candidate can
        // then land at different indices, so its place is noted while adding.
        std::sort(points.begin(), points.end(), [](auto a, auto b) { return a.second < b.second; });
        int tested = -1;
        for (const auto& [x, y] : points) {
            if (x == 100 && y == 100) {
                tested = out.out->candidateCount;
            }
            out.Add(x, y, 90, 0);
        }
        FilterMinutiae(&p, 200, 200, nullptr, o.get(), out.out.get(), 50);
        EXPECT_EQ(out.out->direction[tested], others == 6 ? -15 : 90) << others << " others";
    }
}

TEST(Filtering, OppositePairs) {
    const ExtractParams p = Kind2();
    OwnedImage o(200, 200);
    o.Fill(0);
    // Two bifurcations are dropped up to 5 pixels apart when their directions differ by 180 give
    // or take 27, so 153 and 207 go and 208 stays. Endings, alone or with a bifurcation, are
    // dropped at 1 pixel. Type 2 exists only in this table and means an ending followed by a
    // bifurcation.
    struct Case {
        const char* name;
        int dx, dy, type, d1, d2;
        bool rejected;
    } cases[] = {
        {"bifurcations 5 apart, 180", 5, 0, 1, 0, 180, true},
        {"bifurcations 5 apart, 207", 3, 4, 1, 10, 217, true},
        {"bifurcations 5 apart, 153", 0, 5, 1, 100, 253, true},
        {"bifurcations 5 apart, 208", 5, 0, 1, 0, 208, false},
        {"bifurcations 6 apart", 6, 0, 1, 0, 180, false},
        {"endings 5 apart", 5, 0, 0, 0, 180, false},
        {"endings 1 apart", 1, 0, 0, 0, 180, true},
        {"ending and bifurcation 1 apart", 0, 1, 2, 90, 270, true},
    };
    for (const Case& t : cases) {
        Output out;
        const int type2 = t.type == 2 ? 1 : t.type;
        out.Add(100, 100, t.d1, t.type == 2 ? 0 : t.type);
        out.Add(100 + t.dx, 100 + t.dy, t.d2, type2);
        FilterMinutiae(&p, 200, 200, nullptr, o.get(), out.out.get(), 50);
        // A facing pair goes as a whole: both members get -45, or neither does.
        EXPECT_EQ(out.out->direction[0] == -45, t.rejected) << t.name;
        EXPECT_EQ(out.out->direction[1] == -45, t.rejected) << t.name;
    }
    ExtractParams keep = p;
    // With the switch off, the same pair at 5 pixels and 180 degrees keeps its directions.
    keep.removeFacingPairs = 0;
    Output out;
    out.Add(100, 100, 0, 1);
    out.Add(105, 100, 180, 1);
    FilterMinutiae(&keep, 200, 200, nullptr, o.get(), out.out.get(), 50);
    EXPECT_EQ(out.out->direction[0], 0);
}

TEST(Filtering, NearTheBackground) {
    const ExtractParams p = Kind2();
    for (int distance : {10, 11}) {
        OwnedImage o(200, 200);
        o.Fill(0);
        // One background pixel is enough, and it is bit 7 that counts, not the code 5 below it. At
        // 10 pixels it rejects the candidate with -25, at 11 it no longer does.
        o[100][100 + distance] = 0x80 | 5;
        Output out;
        out.Add(100, 100, 45, 0);
        FilterMinutiae(&p, 200, 200, nullptr, o.get(), out.out.get(), 50);
        EXPECT_EQ(out.out->direction[0], distance == 10 ? -25 : 45) << distance;
    }
}

TEST(Filtering, FlatSurroundingsOnlyWithTheInputCopy) {
    ExtractParams p = Kind2();
    OwnedImage o(200, 200);
    o.Fill(0);
    OwnedImage flat(200, 200);
    flat.Fill(128);
    OwnedImage ridged(200, 200);
    // Vertical ridges around a minutia pointing down: the window's rows cross them.
    ridged.Paint([](int x, int) { return (x / 4) % 2 ? 230 : 20; });
    // The flat input rejects with -1 only when the copy is kept and the mean weakness is 50; at 96
    // the same window passes, and ridges pass at 50.
    struct Case {
        int keep;
        const OwnedImage* input;
        int meanWeakness;
        int expected;
    } cases[] = {{0, &flat, 50, 90}, {1, &flat, 50, -1}, {1, &flat, 96, 90}, {1, &ridged, 50, 90}};
    for (const Case& t : cases) {
        p.keepInputCopy = static_cast<std::uint32_t>(t.keep);
        Output out;
        out.Add(100, 100, 90, 0);
        FilterMinutiae(&p, 200, 200, t.input->get(), o.get(), out.out.get(), t.meanWeakness);
        EXPECT_EQ(out.out->direction[0], t.expected) << t.keep << " " << t.meanWeakness;
    }
}

TEST(FlatWindow, StripesAreNotFlat) {
    std::vector<int> window(900);
    std::vector<int> scratch(900);
    for (int j = 0; j < 30; ++j) {
        for (int k = 0; k < 30; ++k) {
            window[j * 30 + k] = (j / 3) % 2 ? 200 : 50;
        }
    }
    Mean3x3Window(window.data(), scratch.data(), 30);
    // Index 31 is row 1, column 1, the nearest pixel with a full 3 x 3 neighbourhood. The means
    // are written back into the window itself.
    EXPECT_EQ(window[0], window[31]); // the border copies its neighbours
    EXPECT_EQ(IsFlatWindow(window.data(), scratch.data(), 30), 0);
    std::fill(window.begin(), window.end(), 77);
    EXPECT_EQ(IsFlatWindow(window.data(), scratch.data(), 30), 1);
    // Ridges in the top half only.
    for (int j = 0; j < 30; ++j) {
        for (int k = 0; k < 30; ++k) {
            // The condition groups as (j < 15 and odd stripe), so rows 3 to 5 and 9 to 11 are 200
            // and the rest 50. Ridges in one half do not save the window from counting as flat.
            window[j * 30 + k] = j < 15 && (j / 3) % 2 ? 200 : 50;
        }
    }
    EXPECT_EQ(IsFlatWindow(window.data(), scratch.data(), 30), 1);
}

} // namespace
