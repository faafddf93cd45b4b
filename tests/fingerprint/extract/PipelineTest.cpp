// The pipeline's first stages on pictures whose answer is known by construction, and the stage outputs
// of a few public fingerprint images against stored digests.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "Extract.h"
#include "ExtractParams.h"
#include "ExtractTestSupport.h"
#include "Orientation.h"
#include "Pipeline.h"
#include "tests/common/TestPaths.h"

using fptest::OwnedImage;
using fptest::StageRecorder;

namespace {

// Holds what one pipeline run leaves behind. The mean starts at -1, a value no average of
// weaknesses in 0..255 can take, so a mean that was never set cannot pass for a real one.
struct StageRun {
    StageRecorder stages;
    std::unique_ptr<PipelineOutput> output = std::make_unique<PipelineOutput>();
    int mean = -1;
};

void RunOn(OwnedImage& img, StageRun& run) {
    ExtractParams p;
    SetupExtractParams(0, &p);
    run.mean = RunExtractionPipelineObserved(&p, img.width(), img.height(), img.get(), run.output.get(),
                                             &run.stages);
}

TEST(PipelineTest, UniformImageHasNoForeground) {
    OwnedImage img(160, 176);
    img.Fill(255);
    StageRun run;
    RunOn(img, run);
    EXPECT_EQ(run.mean, 255);
    EXPECT_EQ(run.output->singular.count, 0);
    EXPECT_EQ(run.output->candidateCount, 0);
    EXPECT_EQ(run.output->mapWidth, 10);
    EXPECT_EQ(run.output->mapHeight, 11);
    // Counts over the full 40 x 40 map, not just the 10 x 11 blocks in use: rows lie 40 entries
    // apart whatever the picture's size, as the index by * 40 + bx in the stripes test shows.
    EXPECT_EQ(CountMapBlocks(40, 40, run.output->blockMap), 0);
    const auto& normalised = run.stages.frames["normalised"];
    const auto& foreground = run.stages.frames["foreground"];
    for (int y = 0; y < 176; y += 5) {
        for (int x = 0; x < 160; x += 5) {
            ASSERT_EQ(normalised.at(x, y), 255);
            // Background is bit 7 set on top of the code, so a direction stays readable in the low
            // seven bits.
            ASSERT_EQ(foreground.at(x, y), 0x80 | kNoDirection);
        }
    }
}

TEST(PipelineTest, StraightStripesGiveTheirCodes) {
    for (int code : {0, 30, 60, 90}) {
        SCOPED_TRACE(code);
        OwnedImage img(192, 192);
        img.Paint([code](int x, int y) { return fptest::StripeGrey(code, x, y); });
        StageRun run;
        RunOn(img, run);
        EXPECT_EQ(run.output->singular.count, 0);
        EXPECT_LT(run.mean, 100);
        // Away from the borders, where the clipped windows of the normalisation bend the flow a little.
        for (int by = 2; by < 10; ++by) {
            for (int bx = 2; bx < 10; ++bx) {
                EXPECT_EQ(run.output->blockMap[by * 40 + bx], code) << bx << "," << by;
            }
        }
        const auto& orientation = run.stages.frames["foreground"];
        for (int y = 40; y < 152; y += 4) {
            for (int x = 40; x < 152; x += 4) {
                ASSERT_EQ(orientation.at(x, y), code) << x << "," << y; // foreground, bit 7 clear
            }
        }
    }
}

TEST(PipelineTest, LoopAndWhorlPictures) {
    struct Case {
        const char* what;
        int kind;
        std::function<int(int, int)> grey;
    };
    const Case cases[] = {
        {"loop", 1, [](int x, int y) { return fptest::LoopGrey(128, 100, x, y); }},
        {"whorl", 2, [](int x, int y) { return fptest::WhorlGrey(128, 128, x, y); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OwnedImage img(256, 256);
        img.Paint(c.grey);
        StageRun run;
        RunOn(img, run);
        // Fatal, since the checks below read entry 0, which means nothing when the list is empty.
        ASSERT_EQ(run.output->singular.count, 1);
        EXPECT_EQ(run.output->singular.kind[0], c.kind);
        // Repeats the centres given to LoopGrey and WhorlGrey above, so the two places have to
        // change together. The tolerance of 8 pixels is half a 16-pixel block.
        const int cy = c.kind == 1 ? 100 : 128;
        EXPECT_LE(std::abs(run.output->singular.x[0] - 128), 8);
        EXPECT_LE(std::abs(run.output->singular.y[0] - cy), 8);
        if (c.kind == 1) {
            // The loop opens downwards.
            EXPECT_LE(std::abs(run.output->singular.direction[0] - 90), 10);
        }
        EXPECT_LT(run.mean, 160);
    }
}

} // namespace

namespace {

// Stage digests of public images, as stored in tests/data/fingerprint/extract_stages.txt.
std::vector<std::string> StageLines(const std::string& name, const QImage& picture) {
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    std::vector<std::uint8_t> capture(static_cast<std::size_t>(grey.width()) * grey.height());
    // QImage pads each scan line to a multiple of four bytes, while the capture buffer is packed.
    // Copying row by row drops the padding: a picture 301 pixels wide has 304-byte lines, and one
    // block copy would shift the rows after the first.
    for (int y = 0; y < grey.height(); ++y) {
        std::copy(grey.constScanLine(y), grey.constScanLine(y) + grey.width(),
                  capture.begin() + static_cast<std::ptrdiff_t>(y) * grey.width());
    }
    ExtractParams p;
    SetupExtractParams(2, &p);
    fptest::OwnedSet set;
    SingularPoints singular{};
    StageRecorder recorder;
    ExtractCapturedImage(2, &p, capture.data(), grey.width(), grey.height(), set.get(), &singular, 0,
                         &recorder);
    std::vector<std::string> lines;
    char text[160];
    // The order here is the order of lines in the stored file, as the test compares the two lists
    // entry by entry. Renaming or moving a stage means storing the file anew.
    for (const char* stage : {"input", "normalised", "block-directions", "block-weakness", "orientation",
                              "weakness", "foreground"}) {
        const auto& f = recorder.frames[stage];
        // snprintf cuts a line at 159 characters instead of running past the buffer. The cast
        // makes the argument match %llx, and the 016 keeps leading zeros.
        std::snprintf(text, sizeof text, "%s %s %dx%d %016llx", name.c_str(), stage, f.width, f.height,
                      static_cast<unsigned long long>(f.checksum));
        lines.emplace_back(text);
    }
    std::snprintf(text, sizeof text, "%s result %d %u %u", name.c_str(), recorder.meanWeakness, p.cropX,
                  p.cropY);
    lines.emplace_back(text);
    const SingularList& s = recorder.output->singular;
    // One line per point, at the end: a lost or extra point changes the length of the list and
    // fails the comparison as surely as a moved one.
    for (int i = 0; i < s.count; ++i) {
        std::snprintf(text, sizeof text, "%s singular %d %d %d %d", name.c_str(), s.x[i], s.y[i],
                      s.direction[i], s.kind[i]);
        lines.emplace_back(text);
    }
    return lines;
}

TEST(PipelineTest, PublicImagesKeepTheirStageOutputs) {
    const auto expected = fptest::ReadStoredLines("fingerprint/extract_stages.txt");
    // Without this check an empty result would leave the loop below nothing to do, and the test
    // would pass.
    ASSERT_EQ(expected.size(), 4u);
    for (const auto& [name, lines] : expected) {
        QImage picture(QString::fromStdString(fptest::PublicImagePath(name)));
        if (picture.isNull()) {
            // Leaves the whole test, not just this round, so one missing picture also ends the
            // check of those after it.
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
        SCOPED_TRACE(name);
        EXPECT_EQ(StageLines(name, picture), lines);
    }
}

} // namespace
