// Time of one extraction of a captured image (resampling, equalisation, trimming and every stage), on
// a public fingerprint image taken as a 500-dpi capture, and of the orientation stages alone.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QString>

#include <memory>
#include <vector>

#include "Extract.h"
#include "ExtractParams.h"
#include "MinutiaeSet.h"
#include "Template.h"
#include "Normalize.h"
#include "Orientation.h"
#include "PipelineStages.h"
#include "tests/common/TestPaths.h"

namespace {

// Times fingerprint extraction at two scales: the whole ExtractCapturedImage call on a picture
// read from disk, and single stages on square synthetic pictures that need no file. Each benchmark
// allocates its buffers once before the loop. The stages differ in how their input is renewed
// between iterations, and in whether that work is timed, so their figures should be read with that
// in mind. Pictures from AllocImage2D are released with the same side they were made with.
struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Returns a Capture with no pixels when the picture cannot be read, which the caller checks before
// timing anything.
Capture LoadCapture() {
    Capture c;
    QImage picture(QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B/102_1.png"));
    if (picture.isNull()) {
        return c;
    }
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
    c.width = picture.width();
    c.height = picture.height();
    c.pixels.resize(static_cast<std::size_t>(c.width) * c.height);
    // Copies row by row because QImage pads each scan line to a multiple of 4 bytes, while pixels
    // is packed. A picture 270 wide has lines of 272 bytes, and a single block copy would shift
    // every row after the first.
    for (int y = 0; y < c.height; ++y) {
        std::copy(picture.constScanLine(y), picture.constScanLine(y) + c.width,
                  c.pixels.begin() + static_cast<std::ptrdiff_t>(y) * c.width);
    }
    return c;
}

void BM_ExtractCapturedImage(benchmark::State& state) {
    const Capture capture = LoadCapture();
    if (capture.pixels.empty()) {
        state.SkipWithError("public fingerprint images not found");
        return;
    }
    // The set only points into these vectors, so they must outlive it and must not be resized
    // while it is in use.
    std::vector<std::int16_t> x(kMinutiaeCapacity), y(kMinutiaeCapacity), angle(kMinutiaeCapacity);
    std::vector<std::uint8_t> quality(kMinutiaeCapacity), type(kMinutiaeCapacity);
    auto set = std::make_unique<MinutiaeSet>();
    set->x = x.data();
    set->y = y.data();
    set->angle = angle.data();
    set->quality = quality.data();
    set->type = type.data();
    SingularPoints singular{};
    ExtractParams params;
    for (auto _ : state) {
        // Sets the parameters afresh for each run, since the extraction gets them by a non-const
        // pointer; every run then starts from the same settings. This setup is part of the
        // measured time.
        SetupExtractParams(2, &params);
        benchmark::DoNotOptimize(ExtractCapturedImage(2, &params, capture.pixels.data(), capture.width,
                                                      capture.height, set.get(), &singular, 384));
    }
}
BENCHMARK(BM_ExtractCapturedImage)->Unit(benchmark::kMillisecond);

void BM_PixelOrientation(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    ExtractParams params;
    SetupExtractParams(2, &params);
    Image2D image = AllocImage2D(side, side);
    Image2D orientation = AllocImage2D(side, side);
    for (auto _ : state) {
        // The picture is refilled inside the timed loop, so the reported time includes this fill.
        // The values stay within 0 to 250; row 10, column 20 gets 130.
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                image[r][c] = static_cast<std::uint8_t>((r * 7 + c * 3) % 251);
            }
        }
        PixelOrientation(&params, side, side, image, orientation, 12);
        // Makes the compiler treat the written pixels as used, so that it cannot drop the writes.
        benchmark::ClobberMemory();
    }
    FreeImage2D(image, side);
    FreeImage2D(orientation, side);
}
// Doubling the side gives four times the pixels, so the two sizes show how the time grows with the
// area.
BENCHMARK(BM_PixelOrientation)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

// Ridge stages on a side x side picture of curved ridges with every pixel in the foreground.
struct RidgePicture {
    explicit RidgePicture(int side)
        : side(side), grey(AllocImage2D(side, side)), orientation(AllocImage2D(side, side)) {
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                // Curved bands 5 steps of d wide, alternating between 220 and 30. At row 40,
                // column 40, d is 200 + 13 = 213, band 42 is even, and the pixel becomes 30. The
                // orientation there is (40 + 80) % 120 = 0.
                const int d = (r * r + c * c) / 16 + c / 3;
                grey[r][c] = static_cast<std::uint8_t>((d / 5) % 2 ? 220 : 30);
                orientation[r][c] = static_cast<std::uint8_t>((r + 2 * c) % 120);
            }
        }
    }
    ~RidgePicture() {
        FreeImage2D(grey, side);
        FreeImage2D(orientation, side);
    }
    int side;
    Image2D grey;
    Image2D orientation;
};

void BM_OrientedSmooth(benchmark::State& state) {
    RidgePicture picture(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The picture is built once, so each call works on whatever the call before it left there.
        OrientedSmooth(picture.side, picture.side, picture.grey, picture.orientation);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_OrientedSmooth)->Arg(320)->Unit(benchmark::kMillisecond);

void BM_ReorientAndSmooth(benchmark::State& state) {
    RidgePicture picture(static_cast<int>(state.range(0)));
    ExtractParams params;
    SetupExtractParams(2, &params);
    for (auto _ : state) {
        // Thresholding prepares the picture for the stage, and the pause keeps its cost out of the
        // result.
        state.PauseTiming();
        LocalMeanThreshold(picture.side, picture.side, picture.grey, 5);
        state.ResumeTiming();
        ReorientAndSmooth(&params, picture.side, picture.side, picture.grey, 12);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ReorientAndSmooth)->Arg(320)->Unit(benchmark::kMillisecond);

void BM_ThinRidges(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    RidgePicture picture(side);
    ExtractParams params;
    SetupExtractParams(2, &params);
    Image2D work = AllocImage2D(side, side);
    LocalMeanThreshold(side, side, picture.grey, 5);
    for (auto _ : state) {
        // Each run thins a new copy, so the thresholded picture stays intact and every run has the
        // same work to do. The copy is timed along with the thinning.
        CopyImage2D(side, side, picture.grey, work);
        ThinRidges(&params, side, side, work);
        benchmark::ClobberMemory();
    }
    FreeImage2D(work, side);
}
BENCHMARK(BM_ThinRidges)->Arg(320)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
