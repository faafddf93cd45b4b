// The photo dialog's scaling: a 4000 x 3000 JPEG drawn into the photo frame and saved as PNG.
// Goal: at most 300 ms.
#include "CameraPicture.h"
#include "users/ui/UserSheetPhoto.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QTemporaryDir>

namespace {

struct PhotoBenchFixture {
    QTemporaryDir dir;
    QString source = dir.filePath(QStringLiteral("photo.jpg"));
    QString target = dir.filePath(QStringLiteral("0000000001_new.png"));

    PhotoBenchFixture() { WriteCameraJpeg(source); }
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
    return RunOffscreenBenchmarks(argc, argv);
}
