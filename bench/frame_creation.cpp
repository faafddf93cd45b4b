// Main window creation to its first paint, offscreen: twelve placeholder views, seven panes, the
// pop-ups and the start-up load. Goal: at most 300 ms.
#include "core/app/PortaviaApp.h"
#include "core/db/AdoDatabase.h"
#include "frame/ui/MainFrame.h"
#include "platform/SettingsFile.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

// Times three steps as one figure: the frame's constructor, the delivery of events already posted,
// and grab(), which renders the widget into a pixmap without waiting for a screen. The temporary
// profile, settings path and database are prepared once and stay outside the timing.
void BM_FrameCreationToFirstPaint(benchmark::State& state) {
    QTemporaryDir dir;
    qputenv("PORTAVIA_HOME", dir.path().toUtf8());
    SetSettingsFilePath(dir.filePath("profile.ini"));
    g_MainDatabase.Open(MakeConnectionString(dir.filePath("PortaviaData.mdb")));
    theApp.m_nViewAuthority = -1;
    theApp.m_nManageAuthority = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto frame = std::make_unique<CMainFrame>();
        QApplication::processEvents();
        const QPixmap painted = frame->grab();
        benchmark::DoNotOptimize(painted.cacheKey());
        const auto end = std::chrono::steady_clock::now();
        // The span is handed over before the frame is destroyed, so teardown is not counted.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        frame.reset();
        // Handles what the destruction left in the queue, so that it does not run inside the next
        // pass's timed span.
        QApplication::processEvents();
    }
    g_MainDatabase.Release();
    SetSettingsFilePath(QString());
}
BENCHMARK(BM_FrameCreationToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
