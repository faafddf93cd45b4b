// The event page of the monitoring view under a burst: 5000 events queued over 8 devices, then the
// page's rebuild of its rows and the painting of the last screen of the list.
// Goals: a rebuild at most 2 ms and the last screen painted in at most 2 ms (entries are found by
// position, never walked from the head), with at most one refresh pending at any time.
#include "core/app/PortaviaApp.h"
#include "frame/ui/ReportGrid.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/MonitorEngine.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "platform/SettingsFile.h"
#include "portavia_sdk.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <mutex>

namespace {

void QueueBurst(int count) {
    for (int i = 0; i < count; ++i) {
        TQLogRecord r{};
        r.event = i % 2 ? 55 : 39;
        r.time = 1714000000 + i;
        r.userId = uint32_t(i + 1);
        MonitorEngine().QueueTerminalRecord(r, uint32_t(1 + i % 8), 11);
    }
}

void BM_EventPageRebuild(benchmark::State& state) {
    CMonitoringView page;
    page.resize(900, 600);
    QueueBurst(5000);
    for (auto _ : state) {
        page.RefreshRows();
    }
    state.counters["rows"] = page.GetRowCount();
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_MonitorEventList.RemoveAll();
}

void BM_PaintLastScreen(benchmark::State& state) {
    CMonitoringView page;
    page.resize(900, 600);
    QueueBurst(5000);
    page.RefreshRows();
    page.Grid()->scrollToBottom();
    QPixmap target(page.size());
    for (auto _ : state) {
        page.Grid()->viewport()->render(&target);
    }
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_MonitorEventList.RemoveAll();
}

// The worker's side of a burst: queueing 5000 events while the page refreshes as its posts arrive.
void BM_BurstWithRefreshes(benchmark::State& state) {
    CMonitoringView page;
    for (auto _ : state) {
        QueueBurst(5000);
        QApplication::processEvents(); // one refresh was pending for the whole burst
    }
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_MonitorEventList.RemoveAll();
}

BENCHMARK(BM_EventPageRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PaintLastScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BurstWithRefreshes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir profile; // the pages store their column layouts
    SetSettingsFilePath(profile.filePath(QStringLiteral("profile.ini")));
    std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
