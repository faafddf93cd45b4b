// The photo dialog's scaling: a 4000 x 3000 JPEG drawn into the photo frame and saved as PNG.
// Goal: at most 300 ms.
#include "users/ui/UserSheetPhoto.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

struct PhotoBenchFixture {
    QTemporaryDir dir;
    QString source;
    QString target;

    PhotoBenchFixture() {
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
        source = dir.filePath(QStringLiteral("photo.jpg"));
        target = dir.filePath(QStringLiteral("0000000001_new.png"));
        if (!picture.save(source, "JPG", 90)) {
            std::fprintf(stderr, "cannot write the JPEG\n");
            std::abort();
        }
    }
};

void BM_ScaleToPng(benchmark::State& state) {
    static PhotoBenchFixture fixture;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ScaleToPng(fixture.source, fixture.target, QSize(110, 138)));
    }
}
BENCHMARK(BM_ScaleToPng)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
