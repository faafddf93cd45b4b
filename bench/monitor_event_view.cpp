// The event page of the monitoring view under a burst: 5000 events queued over 8 devices, then the
// page's rebuild of its rows and the painting of the last screen of the list.
// Goals: a rebuild at most 2 ms and the last screen painted in at most 2 ms (entries are found by
// position, never walked from the head, and each cell asks the list once per paint), with at most
// one refresh pending at any time.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

// A burst of 5000 events over 8 devices queued by a worker thread while this thread handles the
// page's posted refreshes as they come. Each refresh is timed; before it runs, any other refresh
// still queued for the page is delivered at once, so a second pending refresh would show as a
// nested one. Counters: rebuilds per burst, rebuild_mean_us, rebuild_max_us, rebuilds_over_2ms
// (of all bursts), max_pending (goal 1).
class RefreshProbe : public QObject {
  public:
    explicit RefreshProbe(CMonitoringView& page) : m_page(page) {}
    int rebuilds = 0;
    int depth = 0;
    int maxPending = 0;
    double longestUs = 0;
    double totalUs = 0;
    int over2ms = 0;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != &m_page || event->type() != kMonitorRefreshEvent) {
            return false;
        }
        ++depth;
        maxPending = std::max(maxPending, depth);
        QCoreApplication::sendPostedEvents(&m_page, kMonitorRefreshEvent);
        const auto start = std::chrono::steady_clock::now();
        m_page.RefreshRows();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
        longestUs = std::max(longestUs, us);
        totalUs += us;
        over2ms += us > 2000 ? 1 : 0;
        ++rebuilds;
        --depth;
        return true;
    }

  private:
    CMonitoringView& m_page;
};

void BM_BurstWithRefreshes(benchmark::State& state) {
    CMonitoringView page;
    page.resize(900, 600);
    RefreshProbe probe(page);
    page.installEventFilter(&probe);
    int64_t bursts = 0;
    for (auto _ : state) {
        std::atomic<bool> done{false};
        std::thread worker([&done] {
            QueueBurst(5000);
            done = true;
        });
        while (!done) {
            QApplication::processEvents();
        }
        worker.join();
        QApplication::processEvents();
        ++bursts;
    }
    page.removeEventFilter(&probe);
    state.counters["rebuilds"] = double(probe.rebuilds) / double(std::max<int64_t>(bursts, 1));
    state.counters["rebuild_max_us"] = probe.longestUs;
    state.counters["rebuild_mean_us"] = probe.totalUs / double(std::max(probe.rebuilds, 1));
    state.counters["rebuilds_over_2ms"] = probe.over2ms;
    state.counters["max_pending"] = probe.maxPending;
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
