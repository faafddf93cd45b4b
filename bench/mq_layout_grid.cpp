// The reader's smart-card layout grid: the 64 cells rebuilt from a layout and painted, offscreen.
// Goal: at most 2 ms per update.
#include "devconfig/MQLayoutGrid.h"
#include "devconfig/ui/MQLayoutGridWidget.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QPixmap>

#include <benchmark/benchmark.h>

namespace {

void BM_MQLayoutUpdateGridAndPaint(benchmark::State& state) {
    CMQLayoutEditor editor;
    editor.resize(800, 260);
    editor.SetEditingEnabled(true);
    editor.show();
    QApplication::processEvents();
    const uint8_t second[7] = {0x7E, 0x01, 8, 9, 24, 40, 16};
    bool flip = false;
    for (auto _ : state) {
        editor.ShowLayout(flip ? MQCardLayout::Defaults() : MQCardLayout::FromBytes(second));
        flip = !flip;
        const QPixmap painted = editor.GridWidget()->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
    }
}
BENCHMARK(BM_MQLayoutUpdateGridAndPaint)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
