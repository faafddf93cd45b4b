// Time of one extraction of a captured image (resampling, equalisation, trimming and every stage), on
// a public fingerprint image taken as a 500-dpi capture, and of the orientation stages alone.
// BM_ExtractPublicImages/<v> extracts every public image once per iteration (per_image: seconds per image)
// and BM_ExtractStages/<v> gives the time of each stage group as counters (ms per extraction); <v> 0 runs the
// per-pixel forms of the stages, the anchor that the vector forms (1, the default where the processor has
// AVX2) are measured against in the same run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QImage>
#include <QString>

#include <ctime>
#include <map>
#include <string>

#include <memory>
#include <vector>

#include "Extract.h"
#include "ExtractParams.h"
#include "MinutiaeSet.h"
#include "Template.h"
#include "Normalize.h"
#include "Orientation.h"
#include "PipelineStages.h"
#include "VectorStages.h"
#include "tests/common/TestPaths.h"

namespace {

struct Capture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

Capture LoadCapture(const QString& path = QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B/102_1.png")) {
    Capture c;
    QImage picture(path);
    if (picture.isNull()) {
        return c;
    }
    picture = picture.convertToFormat(QImage::Format_Grayscale8);
    c.width = picture.width();
    c.height = picture.height();
    c.pixels.resize(static_cast<std::size_t>(c.width) * c.height);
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
        SetupExtractParams(2, &params);
        benchmark::DoNotOptimize(ExtractCapturedImage(2, &params, capture.pixels.data(), capture.width,
                                                      capture.height, set.get(), &singular, 384));
    }
}
BENCHMARK(BM_ExtractCapturedImage)->Unit(benchmark::kMillisecond);

// Minutiae buffers of the engine's capacity.
struct SetBuffers {
    SetBuffers()
        : x(kMinutiaeCapacity), y(kMinutiaeCapacity), angle(kMinutiaeCapacity), quality(kMinutiaeCapacity),
          type(kMinutiaeCapacity) {
        set.x = x.data();
        set.y = y.data();
        set.angle = angle.data();
        set.quality = quality.data();
        set.type = type.data();
    }
    std::vector<std::int16_t> x, y, angle;
    std::vector<std::uint8_t> quality, type;
    MinutiaeSet set{};
    SingularPoints singular{};
};

// Switches the stage forms for one benchmark run and back to the default afterwards.
struct StageForms {
    explicit StageForms(bool vector) { SetVectorStages(vector); }
    ~StageForms() { SetVectorStages(true); }
};

void BM_ExtractPublicImages(benchmark::State& state) {
    const StageForms forms(state.range(0) != 0);
    if (state.range(0) != 0 && !VectorStagesOn()) {
        state.SkipWithError("no vector forms on this processor");
        return;
    }
    const QDir folder(QString::fromStdString(FpDataDir() + "/FVC2002_DB1_B"));
    std::vector<Capture> captures;
    for (const QString& name : folder.entryList({QStringLiteral("*.png")}, QDir::Files)) {
        captures.push_back(LoadCapture(folder.filePath(name)));
    }
    if (captures.empty() || captures.front().pixels.empty()) {
        state.SkipWithError("public fingerprint images not found");
        return;
    }
    auto buffers = std::make_unique<SetBuffers>();
    ExtractParams params;
    for (auto _ : state) {
        for (const Capture& c : captures) {
            SetupExtractParams(2, &params);
            benchmark::DoNotOptimize(ExtractCapturedImage(2, &params, c.pixels.data(), c.width, c.height,
                                                          &buffers->set, &buffers->singular, 384));
        }
    }
    // Seconds per image.
    state.counters["per_image"] =
        benchmark::Counter(static_cast<double>(captures.size()),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ExtractPublicImages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Times the stage groups of an extraction by the moments the pipeline reports its stages, in processor
// time of the thread (what other programs on a shared machine take does not count).
class StageClock : public PipelineObserver {
  public:
    void Start() { last_ = Now(); }
    void OnImage(const char* stage, int, int, const Image2D) override { Lap(stage); }
    void OnBlockMap(const char* stage, int, int, const std::uint8_t*) override { Lap(stage); }
    void OnOutput(const PipelineOutput*, int) override { Lap("minutiae"); }
    void Finish() { Lap("final"); }
    // Seconds spent before each reported stage, added up over the runs.
    std::map<std::string, double> seconds;

  private:
    static double Now() {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    }
    void Lap(const char* stage) {
        const double now = Now();
        seconds[stage] += now - last_;
        last_ = Now();
    }
    double last_ = 0;
};

void BM_ExtractStages(benchmark::State& state) {
    const StageForms forms(state.range(0) != 0);
    if (state.range(0) != 0 && !VectorStagesOn()) {
        state.SkipWithError("no vector forms on this processor");
        return;
    }
    const Capture capture = LoadCapture();
    if (capture.pixels.empty()) {
        state.SkipWithError("public fingerprint images not found");
        return;
    }
    auto buffers = std::make_unique<SetBuffers>();
    ExtractParams params;
    StageClock clock;
    for (auto _ : state) {
        SetupExtractParams(2, &params);
        clock.Start();
        benchmark::DoNotOptimize(ExtractCapturedImage(2, &params, capture.pixels.data(), capture.width,
                                                      capture.height, &buffers->set, &buffers->singular, 384,
                                                      &clock));
        clock.Finish();
    }
    // The groups, named after the stage that ends them: resampling, equalisation and trimming (input);
    // mean smoothing and contrast normalisation (normalised); block directions (block-directions, and
    // the block mask in block-weakness); singular candidates and pixel directions (orientation);
    // singular points and the foreground (foreground); smoothing along the flow and binarisation
    // (ridges); ridge-edge ratio, thinning and skeleton repair (skeleton); minutiae detection and
    // filtering (minutiae); final selection and quality (final).
    for (const auto& [stage, seconds] : clock.seconds) {
        state.counters[stage + "_ms"] =
            benchmark::Counter(seconds * 1000.0 / static_cast<double>(state.iterations()));
    }
}
BENCHMARK(BM_ExtractStages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_PixelOrientation(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0));
    ExtractParams params;
    SetupExtractParams(2, &params);
    Image2D image = AllocImage2D(side, side);
    Image2D orientation = AllocImage2D(side, side);
    for (auto _ : state) {
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
                image[r][c] = static_cast<std::uint8_t>((r * 7 + c * 3) % 251);
            }
        }
        PixelOrientation(&params, side, side, image, orientation, 12);
        benchmark::ClobberMemory();
    }
    FreeImage2D(image, side);
    FreeImage2D(orientation, side);
}
BENCHMARK(BM_PixelOrientation)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond);

// Ridge stages on a side x side picture of curved ridges with every pixel in the foreground.
struct RidgePicture {
    explicit RidgePicture(int side)
        : side(side), grey(AllocImage2D(side, side)), orientation(AllocImage2D(side, side)) {
        for (int r = 0; r < side; ++r) {
            for (int c = 0; c < side; ++c) {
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
        CopyImage2D(side, side, picture.grey, work);
        ThinRidges(&params, side, side, work);
        benchmark::ClobberMemory();
    }
    FreeImage2D(work, side);
}
BENCHMARK(BM_ThinRidges)->Arg(320)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
