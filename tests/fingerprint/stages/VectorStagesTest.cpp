// The vector forms of the extraction stages give the same bytes as the plain per-pixel forms: whole
// extractions of the public images, each vector stage on pictures of awkward sizes, and the flow rule on
// sums up to the largest that a window can hold.
#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../../../fingerprint/tools/CandidateChecksum.h"
#include "../../../fingerprint/tools/FingerprintImageTemplate.h"
#include "../extract/ExtractTestSupport.h"
#include "DirectionSums.h"
#include "FlowRule.h"
#include "Normalize.h"
#include "Orientation.h"
#include "PipelineStages.h"
#include "VectorStages.h"

namespace {

// Switches to the vector forms for a test and back to the default afterwards.
class VectorStagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetVectorStages(true);
        if (!VectorStagesOn()) {
            GTEST_SKIP() << "no vector forms on this processor or compiler";
        }
    }
    void TearDown() override { SetVectorStages(true); }
};

// Everything one extraction produces: every stage picture and block map, the candidates, the minutiae.
struct ExtractionBytes {
    std::map<std::string, std::vector<std::uint8_t>> frames;
    std::vector<std::uint8_t> candidates;
    std::vector<std::uint8_t> minutiae;
    int accepted = -1;
};

ExtractionBytes Extract(const fptool::GreyImage& image, int kind, bool vector) {
    SetVectorStages(vector);
    ExtractionBytes out;
    ExtractParams p;
    SetupExtractParams(kind, &p);
    fptest::OwnedSet set;
    SingularPoints singular{};
    fptest::StageRecorder recorder;
    out.accepted = ExtractCapturedImage(kind, &p, image.pixels.data(), image.width, image.height, set.get(),
                                        &singular, 384, &recorder);
    for (auto& [stage, frame] : recorder.frames) {
        out.frames[stage] = frame.bytes;
    }
    if (recorder.output) {
        const PipelineOutput& o = *recorder.output;
        out.candidates = {o.ridgeEdgeRatio, o.mapWidth, o.mapHeight};
        out.candidates.insert(out.candidates.end(), o.blockMap, o.blockMap + kBlockMapBytes);
        const std::uint64_t digest = CandidateChecksum(o);
        const auto* d = reinterpret_cast<const std::uint8_t*>(&digest);
        out.candidates.insert(out.candidates.end(), d, d + sizeof digest);
        out.candidates.push_back(static_cast<std::uint8_t>(o.candidateCount));
        out.candidates.push_back(static_cast<std::uint8_t>(o.singular.count));
        out.candidates.push_back(static_cast<std::uint8_t>(recorder.meanWeakness));
    }
    // The final minutiae and the singular points (with the image quality).
    const MinutiaeSet& m = *set.get();
    for (int i = 0; i < m.count; ++i) {
        for (const int value :
             {int{m.x[i]}, int{m.y[i]}, int{m.angle[i]}, int{m.quality[i]}, int{m.type[i]}}) {
            out.minutiae.push_back(static_cast<std::uint8_t>(value & 0xff));
            out.minutiae.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    out.minutiae.push_back(singular.ridgeEdgeRatio);
    out.minutiae.push_back(singular.imageQuality);
    for (int i = 0; i < singular.count; ++i) {
        for (const int value :
             {int{singular.x[i]}, int{singular.y[i]}, int{singular.direction[i]}, int{singular.kind[i]}}) {
            out.minutiae.push_back(static_cast<std::uint8_t>(value & 0xff));
            out.minutiae.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    SetVectorStages(true);
    return out;
}

TEST_F(VectorStagesTest, PublicImagesGiveTheSameStagesCandidatesAndMinutiae) {
    const QStringList names = QDir(QString::fromStdString(fptest::PublicImagePath("")))
                                  .entryList({QStringLiteral("*.png")}, QDir::Files);
    if (names.isEmpty()) {
        GTEST_SKIP() << "public fingerprint images not found at " << FpDataDir();
    }
    // Kind 2 thresholds by local means, kind 0 by bands; kind 1 also resamples by 1.08.
    for (const int kind : {0, 1, 2}) {
        for (int i = kind; i < names.size(); i += kind == 2 ? 2 : 4) {
            const std::string name = names[i].toStdString();
            SCOPED_TRACE(name + " kind " + std::to_string(kind));
            const fptool::GreyImage image =
                fptool::LoadGreyImage(QString::fromStdString(fptest::PublicImagePath(name)));
            ASSERT_GT(image.width, 0);
            const ExtractionBytes plain = Extract(image, kind, false);
            const ExtractionBytes vector = Extract(image, kind, true);
            ASSERT_EQ(plain.frames.size(), 9u); // the input and every stage
            for (const auto& [stage, bytes] : plain.frames) {
                EXPECT_TRUE(vector.frames.at(stage) == bytes) << stage;
            }
            EXPECT_TRUE(vector.candidates == plain.candidates);
            EXPECT_EQ(vector.accepted, plain.accepted);
            EXPECT_TRUE(vector.minutiae == plain.minutiae);
        }
    }
}

// A picture of ridges with noise, background pixels (bit 7 of the orientation) and every direction code
// including "no direction", for the stage checks below.
struct StagePicture {
    StagePicture(int width, int height, unsigned seed)
        : grey(width, height), orientation(width, height), strength(width, height) {
        std::mt19937 random(seed);
        grey.Paint([&](int x, int y) {
            const int ridge = fptest::WhorlGrey(width / 3, height / 2, x, y);
            return std::clamp(ridge + static_cast<int>(random() % 61) - 30, 0, 255);
        });
        orientation.Paint([&](int x, int y) {
            int code = (x * 7 + y * 3 + static_cast<int>(random() % 9)) % 128;
            if (code >= 120) {
                code = kNoDirection;
            }
            return code | (random() % 5 == 0 ? 0x80 : 0);
        });
        strength.Paint([&](int, int) { return static_cast<int>(random() % 256); });
    }
    fptest::OwnedImage grey;
    fptest::OwnedImage orientation;
    fptest::OwnedImage strength;
};

std::vector<std::uint8_t> Bytes(const fptest::OwnedImage& image) {
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < image.height(); ++y) {
        bytes.insert(bytes.end(), image[y], image[y] + image.width());
    }
    return bytes;
}

// Runs `stage` on fresh copies of the picture in both forms; returns the bytes of every image after it.
template <typename Stage> void ExpectSameBothWays(int width, int height, Stage stage) {
    std::vector<std::uint8_t> results[2];
    for (const bool vector : {false, true}) {
        SetVectorStages(vector);
        StagePicture picture(width, height, static_cast<unsigned>(width * 1000 + height));
        stage(picture);
        for (const fptest::OwnedImage* image : {&picture.grey, &picture.orientation, &picture.strength}) {
            const std::vector<std::uint8_t> bytes = Bytes(*image);
            results[vector].insert(results[vector].end(), bytes.begin(), bytes.end());
        }
    }
    SetVectorStages(true);
    EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(VectorStagesTest, EveryVectorStageMatchesOnAwkwardSizes) {
    ExtractParams params;
    SetupExtractParams(2, &params);
    SingularList singular{};
    singular.count = 1;
    singular.x[0] = 20;
    singular.y[0] = 15;
    // Sizes around the groups of 8 and 16 pixels, the 6-pixel kernel margins and the window radii.
    for (const int width : {1, 2, 7, 12, 13, 17, 24, 28, 29, 31, 33, 40, 45, 61}) {
        for (const int height : {1, 3, 12, 13, 14, 26, 37}) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                PixelOrientation(&params, width, height, p.grey.get(), p.orientation.get(), 12);
            });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                PixelOrientation(&params, width, height, p.grey.get(), p.orientation.get(), 3);
            });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                OrientedSmooth(width, height, p.grey.get(), p.orientation.get());
            });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                ReorientAndSmooth(&params, width, height, p.grey.get(), 12);
            });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                WeaknessStrength(&params, width, height, p.grey.get(), p.orientation.get(), p.strength.get(),
                                 &singular, 12);
            });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                StrengthSmooth(width, height, p.grey.get(), p.orientation.get(), p.strength.get());
            });
            ExpectSameBothWays(width, height,
                               [&](StagePicture& p) { LocalMeanThreshold(width, height, p.grey.get(), 5); });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                LocalMeanThreshold(width, height, p.grey.get(), 5);
                ThinRidges(&params, width, height, p.grey.get());
            });
            ExpectSameBothWays(width, height,
                               [&](StagePicture& p) { BoxMean(width, height, p.grey.get(), 16); });
            ExpectSameBothWays(width, height, [&](StagePicture& p) {
                // The strength picture stands in for the local means.
                NormaliseContrast(width, height, p.grey.get(), p.strength.get(), 16);
            });
        }
    }
}

// The rule on a row of sums against the scalar rule, window by window.
void ExpectRowMatches(const std::vector<std::int32_t>& h, const std::vector<std::int32_t>& d1,
                      const std::vector<std::int32_t>& v, const std::vector<std::int32_t>& d2,
                      std::int64_t floor) {
    const int n = static_cast<int>(h.size());
    std::vector<std::uint8_t> code(n), weakness(n), codeOnly(n);
    FlowRow<true>(n, h.data(), d1.data(), v.data(), d2.data(), floor, code.data(), weakness.data());
    FlowRow<false>(n, h.data(), d1.data(), v.data(), d2.data(), floor, codeOnly.data(), nullptr);
    for (int i = 0; i < n; ++i) {
        const FlowEstimate f = FlowFromSums(h[i], d1[i], v[i], d2[i]);
        ASSERT_EQ(code[i], f.code) << h[i] << " " << d1[i] << " " << v[i] << " " << d2[i];
        ASSERT_EQ(codeOnly[i], f.code) << h[i] << " " << d1[i] << " " << v[i] << " " << d2[i];
        ASSERT_EQ(weakness[i], floor >= f.largest ? 255 : f.weakness)
            << h[i] << " " << d1[i] << " " << v[i] << " " << d2[i];
    }
}

TEST_F(VectorStagesTest, FlowRuleMatchesOnSumsUpToTheLargestWindow) {
    // The largest sum a window of radius 16 (the largest that DirectionRowsFit) can hold.
    constexpr std::int32_t kLargest = 33 * 33 * 510;
    ASSERT_TRUE(DirectionRowsFit(16));
    ASSERT_FALSE(DirectionRowsFit(17));
    std::mt19937 random(7);
    std::vector<std::int32_t> h, d1, v, d2;
    auto add = [&](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d) {
        h.push_back(a);
        d1.push_back(b);
        v.push_back(c);
        d2.push_back(d);
    };
    // Corners of the range: equal sums (no direction), zeros, ties between pairs, the largest sums.
    const std::int32_t corners[] = {0, 1, 2, 100, 101, kLargest * 71 / 100, kLargest - 1, kLargest};
    for (std::int32_t a : corners) {
        for (std::int32_t b : corners) {
            for (std::int32_t c : corners) {
                for (std::int32_t d : corners) {
                    add(a, b, c, d);
                }
            }
        }
    }
    // Nearly flat windows, whose steps leave -200..200 (the scalar lanes), and random windows of every scale.
    for (int i = 0; i < 200000; ++i) {
        const std::int32_t scale = static_cast<std::int32_t>(random() % kLargest) + 1;
        if (i % 4 == 0) {
            const std::int32_t base = static_cast<std::int32_t>(random() % (kLargest - 8));
            add(base + static_cast<std::int32_t>(random() % 3),
                base + static_cast<std::int32_t>(random() % 3),
                base + static_cast<std::int32_t>(random() % 3),
                base + static_cast<std::int32_t>(random() % 3));
        } else {
            add(static_cast<std::int32_t>(random() % scale), static_cast<std::int32_t>(random() % scale),
                static_cast<std::int32_t>(random() % scale), static_cast<std::int32_t>(random() % scale));
        }
    }
    ExpectRowMatches(h, d1, v, d2, -1);
    ExpectRowMatches(h, d1, v, d2, 27500);
}

} // namespace
