// Matching engine on sets whose answer is known by construction, and its integer helpers.
#include "MatcherEngine.h"
#include "SyntheticPrints.h"

#include <gtest/gtest.h>

#include <iterator>

#include <cmath>
#include <numbers>
#include <memory>

using synthetic::MakePrint;
using synthetic::NewSet;
using synthetic::SetPtr;
using synthetic::Transform;

namespace {

// Bundles what a match call needs. The workspace is allocated first because InitMatchParams is
// handed it along with the parameters. Native and Iso write into the same result, so a test must
// read the rotation or pairing of one call before making the next.
struct Engine {
    MatchParams params;
    std::unique_ptr<MatchWorkspace> ws{new MatchWorkspace()};
    MatchResult result;
    Engine() { InitMatchParams(&params, ws.get()); }
    int Native(const MinutiaeSet& a, const MinutiaeSet& b) {
        return MatchMinutiae(a, b, *ws, params, result, 1);
    }
    int Iso(const MinutiaeSet& a, const MinutiaeSet& b) {
        return MatchIsoMinutiae(a, b, *ws, params, result, 1);
    }
};

} // namespace

TEST(MatchTables, IntSqrtRoundsDownBelowTwoToTheTwenty) {
    for (uint32_t v = 0; v < (1u << 20); ++v) {
        const int r = IntSqrt(v);
        // Both bounds together allow one answer only: for 15, r must be 3, since 9 <= 15 < 16.
        // With v below 2^20, r stays at or under 1023, so r * r fits an int.
        ASSERT_TRUE(static_cast<uint32_t>(r * r) <= v && static_cast<uint64_t>(r + 1) * (r + 1) > v) << v;
    }
}

TEST(MatchTables, AtanDegreesQuadrantsAndRounding) {
    struct Case {
        int dx, dy, degrees;
    } cases[] = {
        {0, 0, 0},     {5, 0, 0},        {0, 5, 90},    {-5, 0, 180}, {0, -5, 270},
        {3, 3, 45},    {-3, 3, 135},     {-3, -3, 225}, {3, -3, 315}, {100, 58, 30},
        {58, 100, 60}, {-100, -58, 210}, {200, -1, 0}, // a step just above the x axis is 0, not 360
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AtanDegrees(c.dx, c.dy), c.degrees) << c.dx << "," << c.dy;
    }
    for (int dx = -300; dx <= 300; dx += 7) {
        for (int dy = -300; dy <= 300; dy += 11) {
            if (dx == 0 && dy == 0) {
                continue;
            }
            const int got = AtanDegrees(dx, dy);
            ASSERT_GE(got, 0);
            ASSERT_LT(got, 360);
            double want = std::atan2(dy, dx) * 180.0 / std::numbers::pi;
            // atan2 gives -180 to 180 while got is 0 to 359, so 720 is added to keep the fmod
            // argument positive. The next line folds the result to the shorter way round: got 359
            // against want -0.6 gives 359.6, then 0.4.
            double diff = std::fabs(std::fmod(got - want + 720.0, 360.0));
            diff = std::min(diff, 360.0 - diff);
            ASSERT_LE(diff, 1.0) << dx << "," << dy;
        }
    }
}

TEST(MatchMinutiae, SetAgainstItselfReachesLevelSeven) {
    Engine e;
    for (int n : {12, 30, 60}) {
        SetPtr a = MakePrint(7 + n, n);
        // MakePrint stops after a fixed number of tries, so it can return fewer minutiae than
        // asked for.
        ASSERT_EQ(a->count, n);
        EXPECT_GE(e.Native(*a, *a), 640) << n;
        EXPECT_EQ(e.result.rotation, 0);
        EXPECT_EQ(e.result.tx, 0);
        EXPECT_EQ(e.result.ty, 0);
        for (int i = 0; i < n; ++i) {
            // A minutia may stay unpaired (-1), but pairing it with a different one is an error.
            EXPECT_TRUE(e.result.pairing[i] == i || e.result.pairing[i] == -1) << i;
        }
        EXPECT_GE(e.Iso(*a, *a), 560) << n;
    }
}

TEST(MatchMinutiae, TurnedAndMovedCopiesReachLevelSeven) {
    struct Case {
        double degrees;
        int dx, dy;
    } cases[] = {
        {0, 25, -10}, {10, 0, 0}, {-15, 30, 20}, {30, 40, 10}, {-45, 60, 40}, {80, 80, 60}, {-85, 60, 80},
    };
    Engine e;
    for (uint32_t seed : {1u, 2u, 3u}) {
        SetPtr a = MakePrint(seed, 35);
        for (const Case& c : cases) {
            SetPtr b = Transform(*a, c.degrees, c.dx, c.dy);
            // Transform drops minutiae that leave the 640 x 640 frame; at most five of the 35 may
            // be lost here.
            ASSERT_GE(b->count, 30);
            const int native = e.Native(*a, *b);
            EXPECT_GE(native, 640) << "seed " << seed << " turn " << c.degrees;
            // The rotation found is the one applied (engine's convention), within a few degrees.
            const int turn = static_cast<int>(std::lround(c.degrees + 360)) % 360;
            int diff = std::abs(e.result.rotation - turn);
            // Differences are taken around the circle: a found rotation of 359 for a turn of 0
            // gives 359, then 1.
            diff = std::min(diff, 360 - diff);
            EXPECT_LE(diff, 3) << "seed " << seed << " turn " << c.degrees;
            // Runs after the rotation check because it overwrites e.result.
            EXPECT_GE(e.Iso(*a, *b), 560) << "seed " << seed << " turn " << c.degrees;
        }
    }
}

TEST(MatchMinutiae, DegenerateSetsScoreZero) {
    Engine e;
    SetPtr a = MakePrint(5, 30);
    // Fewer than four minutiae on either side.
    SetPtr three = MakePrint(5, 3);
    EXPECT_EQ(e.Native(*three, *three), 0);
    EXPECT_EQ(e.Native(*a, *three), 0);
    EXPECT_EQ(e.Iso(*three, *a), 0);
    // All minutiae within 10 pixels of each other: no pair is long enough to vote.
    SetPtr tight = NewSet();
    // Map size and block map match those of the print, so the minutiae are what sets this set
    // apart.
    tight->mapWidth = 19;
    tight->mapHeight = 22;
    std::copy(std::begin(a->blockMap), std::end(a->blockMap), tight->blockMap);
    // Fills a 3 x 3 grid with 3-pixel steps, less its last point. The widest gap is between (106,
    // 120) and (100, 126), about 8.5 pixels.
    for (int i = 0; i < 8; ++i) {
        tight->x[i] = static_cast<int16_t>(100 + (i % 3) * 3);
        tight->y[i] = static_cast<int16_t>(120 + (i / 3) * 3);
        tight->angle[i] = static_cast<int16_t>(i * 40);
        tight->quality[i] = 60;
        tight->type[i] = 0;
    }
    tight->count = 8;
    EXPECT_EQ(e.Native(*tight, *tight), 0);
    EXPECT_EQ(e.Iso(*tight, *tight), 0);
    // The same positions with every direction turned by 180 degrees: no minutia is compatible.
    SetPtr flipped = NewSet();
    CopyMinutiaeSet(*a, flipped.get());
    for (int i = 0; i < flipped->count; ++i) {
        // The modulo keeps angles in 0 to 359: 350 becomes 170.
        flipped->angle[i] = static_cast<int16_t>((a->angle[i] + 180) % 360);
    }
    EXPECT_EQ(e.Native(*a, *flipped), 0);
    EXPECT_EQ(e.Iso(*a, *flipped), 0);
}

TEST(MatchMinutiae, RefusesSetsTheWorkspaceCannotHold) {
    Engine e;
    SetPtr big = MakePrint(9, 201, 8);
    ASSERT_EQ(big->count, 201);
    EXPECT_EQ(e.Native(*big, *big), 0);
    // Lowering the count hides the last minutia and leaves the arrays as they were, so the same
    // print now differs only in size from the refused one.
    big->count = 200;
    // 200 is the workspace's size; minutiae of index 128 and above pair as well as the others.
    EXPECT_GE(e.Native(*big, *big), 640);
    int pairedHigh = 0;
    for (int i = 128; i < 200; ++i) {
        pairedHigh += e.result.pairing[i] == i ? 1 : 0;
    }
    // Indices 128 to 199 are 72 minutiae, so up to eleven may stay unpaired or pair elsewhere.
    EXPECT_GT(pairedHigh, 60);
    SetPtr out = MakePrint(9, 20);
    // One past 639, the last column of a 640-pixel frame. A single such coordinate must refuse the
    // whole set, though its count of 20 is acceptable.
    out->x[3] = 640;
    EXPECT_EQ(e.Native(*out, *out), 0);
}
