// From a print on a simulated scanner to a template: capture, extraction, ISO records, drawing.
#include "Matcher.h"
#include "QtTemplatePainter.h"
#include "ScannerManagerFixture.h"
#include "tests/common/TestPaths.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace scannertest;

namespace {

// The loader's outcome is not looked at. The vector is returned as the call left it, and SetUp
// takes an empty one to mean that the image could not be had.
std::vector<uint8_t> PublicPrint(int width, int height) {
    std::vector<uint8_t> image;
    simscanner::LoadScannerImage(FpDataDir() + "/FVC2002_DB1_B/101_1.png", width, height, &image);
    return image;
}

class ScannerEndToEndTest : public ScannerManagerTest {
  protected:
    void SetUp() override {
        // The base SetUp comes first because the tests use the backend it creates and the hooks it
        // installs.
        ScannerManagerTest::SetUp();
        // 288 by 320 is repeated in the ImageShot calls and is the buffer size of a camera
        // scanner, so the three have to change together.
        print = PublicPrint(288, 320);
        if (print.empty()) {
            // A skip raised in SetUp keeps the test body from running, while TearDown still runs
            // and takes the hooks down again.
            GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
        }
    }
    std::vector<uint8_t> print;
};

TEST_F(ScannerEndToEndTest, CapturedPrintGivesATemplateThatMatchesItself) {
    // One shot is enough although a capture takes several frames: once the script is used up, its
    // last shot is delivered again.
    backend->AddCamera("CAM-0", 0)->script().Set({simscanner::ImageShot(print, 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    ASSERT_EQ(CaptureImage(h), 0);
    // 384 is the template size of a newly opened scanner. A larger parameter 302 would need a
    // larger buffer.
    std::vector<uint8_t> templ(384, 0);
    int size = 0;
    // Starts outside 0 to 100, so the range check below also proves that a quality was written.
    int quality = -1;
    ASSERT_EQ(ExtractTemplate(h, templ.data(), &size, &quality), 0);
    EXPECT_GT(size, 8);
    EXPECT_LE(size, 384);
    EXPECT_GE(quality, 0);
    EXPECT_LE(quality, 100);
    // The buffer started as zeros, so one nonzero byte among the first two shows that the template
    // itself was written and not just its size.
    EXPECT_EQ(templ[0] != 0 || templ[1] != 0, true);

    MatcherContext* matcher = nullptr;
    ASSERT_EQ(CreateMatcher(&matcher), 0);
    // The parameter is passed by address, so the level needs a variable of its own.
    const int level = 7;
    SetMatcherParameter(matcher, kMatcherSecurityLevel, &level);
    int match = 0;
    // The return value tells whether the comparison ran, and match carries its verdict. Both are
    // checked, since a status of 0 alone does not mean that the templates agree.
    EXPECT_EQ(VerifyTemplates(matcher, templ.data(), 384, templ.data(), 384, &match), 0);
    EXPECT_EQ(match, 1);
    DestroyMatcher(matcher);

    // The flat re-encoding to a smaller size.
    std::vector<uint8_t> smaller(256, 0);
    int smallerSize = 0;
    ReencodeTemplate(templ.data(), 384, 256, smaller.data(), &smallerSize, 0);
    EXPECT_GT(smallerSize, 8);
    EXPECT_LE(smallerSize, 256);
}

TEST_F(ScannerEndToEndTest, IsoRecordsReportTheirReservedSize) {
    backend->AddCamera("CAM-0", 1)->script().Set({simscanner::ImageShot(print, 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    ASSERT_EQ(CaptureImage(h), 0);
    // 311 turns on isoOutput. It is set after the capture, and the stored image then serves both
    // extractions below.
    Set(h, 311, 1);
    // The reported size can be below the requested one: 384 comes back as 384, but 256 comes back
    // as 252.
    for (const auto& [templateSize, reported] : {std::pair{384, 384}, std::pair{256, 252}}) {
        Set(h, 302, templateSize);
        // 1024 is the largest value that parameter 302 accepts, so the record fits whatever size
        // is set.
        std::vector<uint8_t> record(1024, 0);
        int size = 0;
        int quality = 0;
        ASSERT_EQ(ExtractTemplate(h, record.data(), &size, &quality), 0);
        EXPECT_EQ(size, reported);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(record.data()), 3), "FMR");
    }
}

TEST_F(ScannerEndToEndTest, CoreCheckWritesTheTemplateWhateverItsVerdict) {
    backend->AddCamera("CAM-0", 0)->script().Set({simscanner::ImageShot(print, 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    ASSERT_EQ(CaptureImage(h), 0);
    // 301 is the core check. It adds a verdict to the extraction, so a negative status here does
    // not mean that no template came out.
    Set(h, 301, 1);
    std::vector<uint8_t> templ(384, 0);
    int size = 0;
    int quality = 0;
    const int status = ExtractTemplate(h, templ.data(), &size, &quality);
    // Both ends of the range belong to it: -351 and -359 pass, -350 and -360 fail.
    EXPECT_TRUE(status == 0 || (status <= -351 && status >= -359)) << status;
    EXPECT_GT(size, 8);
    const ScannerEntryInfo info = Info(h);
    // -351 goes with a core position of -1, -1. For other results the status is worked out again
    // from the stored position, so verdict and position cannot drift apart.
    if (status == -351) {
        EXPECT_EQ(info.coreX, -1);
        EXPECT_EQ(info.coreY, -1);
    } else {
        EXPECT_EQ(CoreCheckStatus(info.coreX, info.coreY, 288, 320), status);
    }
}

TEST_F(ScannerEndToEndTest, ABlankImageIsRefusedWithItsQuality) {
    // No device was added, so start-up succeeds with an empty table and the sensor opened next
    // gets index 0.
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_EQ(OpenScannerWithSensor(0, std::make_shared<SizedSensor>(280, 320)), 0);
    ScannerHandle h = Handle(0);
    // Nothing captured: the buffer is all zeros.
    std::vector<uint8_t> templ(384, 0xEE);
    // -7 and the 0xEE filling are marks: after the refusal, size and template must still hold
    // them, while the quality must have been replaced.
    int size = -7;
    int quality = -7;
    EXPECT_EQ(ExtractTemplate(h, templ.data(), &size, &quality), -302);
    EXPECT_EQ(size, -7);
    EXPECT_GE(quality, 0);
    EXPECT_EQ(templ[0], 0xEE);
}

// Records what DrawTemplate asks of the painter.
class RecordingPainter : public TemplatePainter {
  public:
    // Pens are kept in call order, so front and back tell which was set first and which last.
    void SetPen(DrawColor color, int width) override { pens.emplace_back(color, width); }
    void SetBrush(DrawColor) override { ++brushes; }
    void ClearBrush() override {}
    void Line(int, int, int, int) override { ++lines; }
    void Rectangle(int, int, int, int) override { ++rectangles; }
    void Ellipse(int, int, int, int) override { ++ellipses; }
    std::vector<std::pair<DrawColor, int>> pens;
    int brushes = 0, lines = 0, rectangles = 0, ellipses = 0;
};

TEST_F(ScannerEndToEndTest, DrawTemplatePaintsBlocksAndMinutiae) {
    backend->AddCamera("CAM-0", 0)->script().Set({simscanner::ImageShot(print, 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    ASSERT_EQ(CaptureImage(h), 0);
    std::vector<uint8_t> templ(384, 0);
    int size = 0;
    int quality = 0;
    ASSERT_EQ(ExtractTemplate(h, templ.data(), &size, &quality), 0);

    RecordingPainter recorder;
    DrawTemplate(templ.data(), 384, recorder, 0, 0, 300, 330, 0);
    EXPECT_GT(recorder.ellipses, 0);
    // The order matters: blocks are drawn first and minutiae last, so that the minutiae lie on
    // top.
    EXPECT_EQ(recorder.pens.front().first, kBlockPenColor);
    EXPECT_EQ(recorder.pens.back().first, kMinutiaPenColor);
    EXPECT_EQ(recorder.pens.back().second, 2);

    QImage surface(300, 330, QImage::Format_RGB32);
    surface.fill(Qt::white);
    {
        // The inner block ends the painter before the pixels are read. The image is declared
        // outside it, because a paint device must outlive its QPainter.
        QPainter painter(&surface);
        QtTemplatePainter adapter(painter);
        DrawTemplate(templ.data(), 384, adapter, 0, 0, 300, 330, 0);
    }
    int brushPixels = 0;
    for (int y = 0; y < surface.height(); ++y) {
        for (int x = 0; x < surface.width(); ++x) {
            // Both sides carry an alpha of 255, as an RGB32 image reports its pixels opaque, so
            // whole values can be compared.
            brushPixels += surface.pixel(x, y) == qRgb(55, 205, 255) ? 1 : 0;
        }
    }
    EXPECT_GT(brushPixels, 0);

    RecordingPainter nothing;
    // Two inputs must draw nothing: bytes that are no template, and a good template with a stated
    // size of 0. One recorder takes both calls, so a stroke from either shows.
    std::vector<uint8_t> garbage(384, 0xFF);
    DrawTemplate(garbage.data(), 384, nothing, 0, 0, 300, 330, 0);
    DrawTemplate(templ.data(), 0, nothing, 0, 0, 300, 330, 0);
    EXPECT_TRUE(nothing.pens.empty());
    EXPECT_EQ(nothing.lines + nothing.ellipses + nothing.rectangles, 0);
}

} // namespace
