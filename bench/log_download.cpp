// New-logs download of 1,000,000 records from one simulated terminal over loopback TCP into an empty
// table, plain and encrypted, against its floor measured in the same run: the bare reads of the same
// blocks plus one DbInsertReportRow of the same rows. Then a second download with nothing new.
// Five repetitions; the median rows are the figures (goal: ratio at most 1.10).
//
// A module reader's gap-free new-logs download of its whole log, and the share of it that the check
// for an unfinished earlier download takes (goal: at most 1 %).
//
// BM_WindowPauseOfTheDownload downloads 100,000 records of the terminal on the window's thread of an
// application, as the log view's command does (the reads in device steps on a worker, the window's
// events served meanwhile), and reports the longest pause of its event loop (a 5 ms timer,
// tests/common/LoopGapWatch.h) as pause_ms. Goal: at most 100 ms. Five runs; the median and the worst
// ("max") are reported.
#include "BenchDatabase.h"
#include "BenchStatistics.h"
#include "LoopbackTerminal.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/TimerSource.h"
#include "logs/loglist/LogList.h"
#include "platform/Prompter.h"
#include "module/ModuleLogFill.h"
#include "module/ModuleSim.h"
#include "terminal/TerminalLogCommands.h"
#include "tests/common/LoopGapWatch.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kRecords = 1000000;

struct QuietHost : ILogListHost {
    bool IsLogViewCurrent() const override { return false; }
    void ShowScheduleState(int) override {}
    int SelectDevices(bool, int&) override { return 1; }
    void RowsChanged() override {}
    int TopRow() const override { return 0; }
    std::vector<int> SelectedRows() const override { return {}; }
    void SetStatusText(const QString&) override {}
    void SetBusyCursor(bool) override {}
};

double Seconds(const std::function<void()>& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ResetTable() {
    const char sql[] = "DELETE FROM tb_reportslist";
    DbExecute(24, sql, int(sizeof sql - 1));
}

// A data folder with the main database, the SDK with the placeholder keys, and one simulated terminal
// (ID 1, over loopback TCP) holding `records` new logs, in the device map with its configuration
// cache; all of it is taken down again at the end.
class TerminalWithLogs {
  public:
    TerminalWithLogs(uint32_t records, bool encrypted) {
        m_sim = StartPlaceholderKeySimulator();
        qputenv("PORTAVIA_HOME", m_dir.path().toUtf8());
        OpenBenchMainDatabase();
        SetTemplateServices(&m_templates);
        m_sim->addTerminal(1);
        m_sim->with(1, [records](portavia::sim::SimTerminal& t) {
            auto& log = t.state<portavia::sim::LogStore>();
            for (uint32_t i = 0; i < records; ++i) {
                log.records.push_back(portavia::sim::makeLogRecord(55, 1700000000u + i, i + 1));
            }
            return 0;
        });
        RegisterLoopbackTerminal(1, m_sim->listenTcp(), 7, encrypted ? 1 : 0);
    }
    ~TerminalWithLogs() {
        ResetTable();
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        TQ_InitSDK();
        SetTemplateServices(nullptr);
        g_MainDatabase.Release();
    }
    TerminalWithLogs(const TerminalWithLogs&) = delete;
    TerminalWithLogs& operator=(const TerminalWithLogs&) = delete;

  private:
    QTemporaryDir m_dir;
    ITemplateServices m_templates;
    std::unique_ptr<portavia::sim::TerminalSimulator> m_sim;
};

void BM_NewLogsDownload(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    const TerminalWithLogs terminal(kRecords, encrypted);
    CDeviceRecord* device = g_DeviceMap.Lookup(1);

    QuietHost host;
    CFakeTimerSource timers;
    CLogListLogic logic(host, timers);
    for (auto _ : state) {
        theApp.ConnectDevice(device);
        // The floor: the same blocks read bare, then one insert of every row.
        std::vector<LogEntry> rows;
        rows.reserve(kRecords);
        std::vector<TQLogRecord> block(kLogBlockRecords);
        const double floor = Seconds([&] {
            int n = 0;
            bool next = false;
            do {
                n = 0;
                (next ? TQ_ReadNextLog : TQ_ReadLog)(theApp.m_hSdk, 0, 0, &n, block.data());
                for (int i = 0; i < n; ++i) {
                    LogEntry e;
                    e.nEvent = block[size_t(i)].event;
                    e.nTime = block[size_t(i)].time;
                    e.nUserID = block[size_t(i)].userId;
                    e.nSource = 11;
                    e.nDeviceID = 1;
                    rows.push_back(e);
                }
                next = true;
            } while (n >= 32767);
            DbInsertReportRow(24, rows.data(), int(rows.size()), 1);
        });
        ResetTable();
        const double download = Seconds([&] { logic.DownloadTalonisLogs(1, 0, 0); });
        const double again = Seconds([&] { logic.DownloadTalonisLogs(1, 0, 0); });
        state.counters["floor_s"] = floor;
        state.counters["download_s"] = download;
        state.counters["ratio"] = download / floor;
        state.counters["nothing_new_ms"] = again * 1000;
        ResetTable();
    }
}

void BM_WindowPauseOfTheDownload(benchmark::State& state) {
    constexpr uint32_t kWindowRecords = 100000;
    static int argc = 1;
    static char name[] = "log_download";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const TerminalWithLogs terminal(kWindowRecords, false);

    QuietHost host;
    CFakeTimerSource timers;
    CLogListLogic logic(host, timers);
    for (auto _ : state) {
        ResetTable();
        LoopGapWatch watch;
        const double download = Seconds([&] { logic.DownloadTalonisLogs(1, 0, 0); });
        state.SetIterationTime(download);
        state.counters["pause_ms"] = double(watch.LongestGapMs());
    }
}

void BM_ModuleGapFreeDownload(benchmark::State& state) {
    const int records = int(state.range(0));
    QTemporaryDir dir;
    qputenv("PORTAVIA_HOME", dir.path().toUtf8());
    OpenBenchMainDatabase();
    ITemplateServices templates;
    SetTemplateServices(&templates);
    auto line = portavia::sim::ModuleSim::CreateTcp(false);
    line->AddModule(8, true);
    portavia::sim::ModuleRulesSim rules(*line);
    portavia::sim::FillModuleLog(rules, 8, size_t(records), 1700000000);
    CDeviceRecord record;
    record.nDeviceID = 8;
    record.nKeyID = 8;
    record.nProtocol = kFamilyModuleReader;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = uint16_t(line->Port());
    g_DeviceMap.AddCopy(record);
    auto cache = std::make_unique<CMQReaderConfig>();
    cache->nKeyID = cache->nDeviceID = 8;
    g_MQReaderConfigCache.SetAt(8, std::move(cache));
    CDeviceRecord* device = g_DeviceMap.Lookup(8);

    QuietHost host;
    CFakeTimerSource timers;
    CLogListLogic logic(host, timers);
    for (auto _ : state) {
        ResetTable();
        theApp.ConnectDevice(device);
        const double download = Seconds([&] { logic.DownloadQuilletLogs(8); });
        // The usual download: the newest records are known, one chunk is read.
        const double again = Seconds([&] { logic.DownloadQuilletLogs(8); });
        // What the mend adds to a download without a gap: one look for a mark.
        QString mark;
        const double check = Seconds([&] { LoadLogGapMark(8, &mark); });
        state.counters["download_ms"] = download * 1000;
        state.counters["nothing_new_ms"] = again * 1000;
        state.counters["gap_check_ms"] = check * 1000;
        state.counters["gap_check_pct"] = check / download * 100;
        state.counters["gap_check_pct_nothing_new"] = check / again * 100;
    }
    ResetTable();
    g_DeviceMap.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
    MQ_CloseSocket();
    SetTemplateServices(nullptr);
    g_MainDatabase.Release();
}

} // namespace

BENCHMARK(BM_NewLogsDownload)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_ModuleGapFreeDownload)
    ->Arg(4096)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowPauseOfTheDownload)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);
BENCHMARK_MAIN();
