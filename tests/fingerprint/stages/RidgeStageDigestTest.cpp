// The ridge stages on public images keep their pinned outputs (tests/data/fingerprint/ridge_stages.txt).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../../../fingerprint/tools/CandidateChecksum.h"
#include "../../../fingerprint/tools/FingerprintImageTemplate.h"
#include "../extract/ExtractTestSupport.h"
#include "tests/common/TestPaths.h"

namespace {

// Extracts with the kind 2 parameters while a recorder keeps the stage pictures, then reduces the
// run to three text lines in a fixed order: ridges, skeleton, candidates. The caller compares them
// with the stored lines as a whole vector, so a change of order, spacing or number format breaks
// the match just as a changed checksum does.
std::vector<std::string> RidgeStageLines(const std::string& name, const fptool::GreyImage& image) {
    ExtractParams p;
    SetupExtractParams(2, &p);
    fptest::OwnedSet set;
    SingularPoints singular{};
    fptest::StageRecorder recorder;
    ExtractCapturedImage(2, &p, image.pixels.data(), image.width, image.height, set.get(), &singular, 0,
                         &recorder);
    std::vector<std::string> lines;
    char text[200];
    for (const char* stage : {"ridges", "skeleton"}) {
        const auto& f = recorder.frames[stage];
        std::snprintf(text, sizeof text, "%s %s %dx%d %016llx", name.c_str(), stage, f.width, f.height,
                      static_cast<unsigned long long>(f.checksum));
        lines.emplace_back(text);
    }
    std::snprintf(text, sizeof text, "%s candidates %d %016llx ridge-edge %d minutiae %d", name.c_str(),
                  recorder.output->candidateCount,
                  static_cast<unsigned long long>(CandidateChecksum(*recorder.output)),
                  recorder.output->ridgeEdgeRatio, set.get()->count);
    lines.emplace_back(text);
    return lines;
}

TEST(RidgeStageDigests, PublicImagesKeepTheirRidgesSkeletonsAndCandidates) {
    const auto expected = fptest::ReadStoredLines("fingerprint/ridge_stages.txt");
    // An exact count keeps an empty or shortened list from passing, since the loop below would
    // then compare less or nothing.
    ASSERT_EQ(expected.size(), 4u);
    for (const auto& [name, lines] : expected) {
        const fptool::GreyImage image =
            fptool::LoadGreyImage(QString::fromStdString(fptest::PublicImagePath(name)));
        // A width of zero counts as an image that is not there. The skip leaves the whole test, so
        // later entries are not compared either.
        if (image.width == 0) {
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(RidgeStageLines(name, image), lines);
    }
}

} // namespace
