// Extraction into templates and verification, on synthetic prints and on a few public images.
#include <gtest/gtest.h>

#include <QString>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "../../../fingerprint/tools/FingerprintImageTemplate.h"
#include "Matcher.h"
#include "tests/common/TestPaths.h"

namespace {

// A synthetic print of 300 x 360 pixels: ridges 9 pixels apart with a gentle curvature, broken by
// phase dislocations (each one a ridge ending or a bifurcation), inside an ellipse on white. The
// pattern is drawn moved by (dx, dy).
fptool::GreyImage SyntheticPrint(std::uint32_t seed, int dx, int dy) {
    // The sign decides whether the ridge phase gains or loses one full period on a turn around the
    // point, so one ridge more or one less leaves it on one side.
    struct Dislocation {
        double x, y, sign;
    };
    std::vector<Dislocation> points;
    std::uint32_t state = seed;
    auto next = [&](int range) {
        // Unsigned arithmetic wraps at 32 bits, so a seed gives the same print on any platform.
        // The low 8 bits are dropped because they repeat with short periods in a generator of this
        // kind.
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 24; ++i) {
        points.push_back({60.0 + next(180), 70.0 + next(220), next(2) ? 1.0 : -1.0});
    }
    const double pi = std::acos(-1.0);
    // Drawn after the points from the same state: 0.5 to 1.49. The shift takes no part in the
    // draws, so copies with one seed differ by the move alone.
    const double bend = 0.5 + next(100) / 100.0;
    fptool::GreyImage g;
    g.width = 300;
    g.height = 360;
    g.pixels.assign(static_cast<std::size_t>(g.width) * g.height, 255);
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            // Undoing the shift here moves ridges, dislocations and ellipse together: with (5, 4),
            // pixel (155, 184) gets the value that (150, 180) has without a shift.
            const double px = x - dx;
            const double py = y - dy;
            const double ex = (px - 150) / 120.0;
            const double ey = (py - 180) / 150.0;
            if (ex * ex + ey * ey > 1.0) {
                continue;
            }
            double phase = 2 * pi * (py + bend * 900.0 / (1.0 + std::abs(px - 150) / 25.0) * 0.05) / 9.0;
            for (const Dislocation& d : points) {
                // Atan2 jumps by a whole period where its angle wraps, and the cosine below hides
                // that jump.
                phase += d.sign * std::atan2(py - d.y, px - d.x);
            }
            // The values run from 18 to 238, so they fit a byte without clamping.
            g.pixels[static_cast<std::size_t>(y) * g.width + x] =
                static_cast<std::uint8_t>(std::lround(128 + 110 * std::cos(phase)));
        }
    }
    return g;
}

// Builds a new context for each comparison, so no level carries over to the next one. The checks
// are EXPECT because ASSERT cannot be used in a function that returns a value.
int Verify(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int level) {
    MatcherContext* context = nullptr;
    EXPECT_EQ(CreateMatcher(&context), kMatcherOk);
    SetMatcherParameter(context, kMatcherSecurityLevel, &level);
    int match = 0;
    EXPECT_EQ(VerifyTemplates(context, a.data(), static_cast<int>(a.size()), b.data(),
                              static_cast<int>(b.size()), &match),
              kMatcherOk);
    DestroyMatcher(context);
    return match;
}

TEST(ExtractAndVerify, SyntheticPrintMatchesItsShiftedCopy) {
    fptool::ExtractionBuffers buffers;
    const fptool::ExtractionResult a = fptool::ExtractTemplate(SyntheticPrint(7, 0, 0), 2, 384, buffers);
    const fptool::ExtractionResult b = fptool::ExtractTemplate(SyntheticPrint(7, 5, 4), 2, 384, buffers);
    const fptool::ExtractionResult other =
        fptool::ExtractTemplate(SyntheticPrint(12345, 0, 0), 2, 384, buffers);
    ASSERT_EQ(a.accepted, 1);
    ASSERT_EQ(b.accepted, 1);
    EXPECT_GE(a.minutiae, 12);
    EXPECT_EQ(a.templ.size(), 384u);
    EXPECT_EQ(Verify(a.templ, b.templ, 4), 1);
    EXPECT_EQ(Verify(a.templ, a.templ, 7), 1);
    EXPECT_EQ(Verify(a.templ, other.templ, 4), 0);
}

TEST(ExtractAndVerify, PublicImpressionsOfOneFingerMatchMoreOftenThanOthers) {
    const std::string folder = FpDataDir() + "/FVC2002_DB1_B/";
    const char* names[] = {"102_2", "102_3", "102_4", "104_1", "104_2", "104_3", "107_1", "107_2", "107_3"};
    std::vector<std::vector<std::uint8_t>> templates;
    fptool::ExtractionBuffers buffers;
    for (const char* name : names) {
        const fptool::GreyImage image = fptool::LoadGreyImage(QString::fromStdString(folder + name + ".png"));
        if (image.width == 0) {
            // The skip leaves the test at once, so one image that fails to load skips the whole
            // comparison.
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        templates.push_back(fptool::ExtractTemplate(image, 2, 384, buffers).templ);
    }
    int genuine = 0, genuineMatches = 0, impostor = 0, impostorMatches = 0;
    for (std::size_t i = 0; i < templates.size(); ++i) {
        EXPECT_EQ(Verify(templates[i], templates[i], 7), 1) << names[i];
        for (std::size_t j = i + 1; j < templates.size(); ++j) {
            // Relies on the names standing in groups of three per finger: indices 3 to 5 all
            // divide to 1.
            const bool same = i / 3 == j / 3;
            const int match = Verify(templates[i], templates[j], 1);
            (same ? genuine : impostor) += 1;
            (same ? genuineMatches : impostorMatches) += match;
        }
    }
    // Three fingers give 3 pairs each, 9 in all; nine templates make 36 pairs, which leaves 27
    // between fingers.
    ASSERT_EQ(genuine, 9);
    ASSERT_EQ(impostor, 27);
    // Compares the two match rates without dividing: with 6 genuine matches, 6 x 27 = 162 allows
    // at most 17 impostor matches, as 18 x 9 is already 162.
    EXPECT_GT(genuineMatches * impostor, impostorMatches * genuine);
    EXPECT_GE(genuineMatches, 6);
}

} // namespace
