// A terminal picture made from a camera picture: a 4000 x 3000 JPEG turned into the 320 x 240 PNG a
// terminal shows. Goal: making the picture adds at most 30 ms to decoding the JPEG. Counters:
// decode_ms (the whole JPEG decoded at full size), make_ms (MakeDevicePicture), added_ms (their
// difference; below zero when the picture costs less than the plain decoding).
#include "devconfig/MediaForm.h"

#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

struct PictureBenchFixture {
    QTemporaryDir dir;
    QString source;
    QString target;

    PictureBenchFixture() {
        // A photograph-like picture: smooth gradients with some detail, as a camera would give.
        QImage picture(4000, 3000, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, 4000, 3000);
        gradient.setColorAt(0, QColor(30, 60, 120));
        gradient.setColorAt(1, QColor(230, 200, 160));
        painter.fillRect(picture.rect(), gradient);
        for (int k = 0; k < 400; ++k) {
            painter.setPen(QColor::fromHsv((k * 37) % 360, 180, 200));
            painter.drawEllipse(QPoint((k * 997) % 4000, (k * 613) % 3000), 20 + k % 90, 15 + k % 70);
        }
        painter.end();
        source = dir.filePath(QStringLiteral("camera.jpg"));
        target = dir.filePath(QStringLiteral("slide.png"));
        if (!picture.save(source, "JPG", 90)) {
            std::fprintf(stderr, "cannot write the JPEG\n");
            std::abort();
        }
    }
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
