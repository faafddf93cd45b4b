// A terminal picture made from a camera picture: a 4000 x 3000 JPEG turned into the 320 x 240 PNG a
// terminal shows. Goal: making the picture adds at most 30 ms to decoding the JPEG. Counters:
// decode_ms (the whole JPEG decoded at full size), make_ms (MakeDevicePicture), added_ms (their
// difference; below zero when the picture costs less than the plain decoding).
#include "devconfig/MediaForm.h"

#include "CameraPicture.h"

#include <QImageReader>
#include <QTemporaryDir>

#include <chrono>

namespace {

struct PictureBenchFixture {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("camera.jpg"));
    QString target = dir.filePath(QStringLiteral("slide.png"));

    PictureBenchFixture() { WriteCameraJpeg(source); }
};

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_MakeDevicePicture(benchmark::State& state) {
    static PictureBenchFixture fixture;
    double decodeTotal = 0, makeTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        QImageReader reader(fixture.source);
        const QImage whole = reader.read();
        benchmark::DoNotOptimize(whole.constBits());
        decodeTotal += MsSince(start);
        if (whole.isNull()) {
            state.SkipWithError("cannot decode the JPEG");
            return;
        }
        start = std::chrono::steady_clock::now();
        if (!MakeDevicePicture(fixture.source, fixture.target)) {
            state.SkipWithError("picture not made");
            return;
        }
        makeTotal += MsSince(start);
        ++count;
    }
    if (count > 0) {
        const double decodeMs = decodeTotal / static_cast<double>(count);
        const double makeMs = makeTotal / static_cast<double>(count);
        state.counters["decode_ms"] = decodeMs;
        state.counters["make_ms"] = makeMs;
        state.counters["added_ms"] = makeMs - decodeMs;
    }
}
BENCHMARK(BM_MakeDevicePicture)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv) {
    return RunGuiBenchmarks(argc, argv);
}
