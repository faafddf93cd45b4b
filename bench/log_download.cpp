// New-logs download of 1,000,000 records from one simulated terminal over loopback TCP into an empty
// table, plain and encrypted, against its floor: the bare reads of the same blocks plus one
// DbInsertReportRow of the same rows. Then a second download with nothing new.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/db/AdoDatabase.h"
#include "frame/TimerSource.h"
#include "logs/loglist/LogList.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalLogCommands.h"
#include "terminal/TerminalSimulator.h"

#include <QDir>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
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

struct Templates : ITemplateServices {
    int DeviceTemplateFormatMatches() override { return 1; }
    int SetDeviceTemplateFormat(CDeviceRecord&) override { return 0; }
    int CheckDeviceEncryption(CDeviceRecord&) override { return 1; }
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

void BM_NewLogsDownload(benchmark::State& state) {
    const bool encrypted = state.range(0) != 0;
    QTemporaryDir dir;
    qputenv("PORTAVIA_HOME", dir.path().toUtf8());
    CAdoDatabase::ResetProcessFlags();
    g_MainDatabase.Open(MakeConnectionString(QDir(dir.path()).filePath(QStringLiteral("PortaviaData.mdb"))));
    Templates templates;
    SetTemplateServices(&templates);
    TQ_InitSDK();
    SetSdkKeys(PlaceholderSdkKeys());
    const SdkKeys keys = PlaceholderSdkKeys();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    config.frameLogLimit = 16;
    portavia::sim::TerminalSimulator sim(config);
    sim.addTerminal(1);
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        auto& log = t.state<portavia::sim::LogStore>();
        for (uint32_t i = 0; i < kRecords; ++i) {
            log.records.push_back(portavia::sim::makeLogRecord(55, 1700000000u + i, i + 1));
        }
        return 0;
    });
    const uint16_t port = sim.listenTcp();
    CDeviceRecord record;
    record.nDeviceID = 1;
    record.nKeyID = 1;
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    record.nIPAddr = inet_addr("127.0.0.1");
    record.nIPPort = port;
    record.nDeviceType = 7;
    record.bPlus = encrypted ? 1 : 0;
    g_DeviceMap.AddCopy(record);
    auto cache = std::make_unique<CTalonisConfig>();
    cache->nKeyID = cache->nDeviceID = 1;
    g_TalonisConfigCache.SetAt(1, std::move(cache));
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
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    TQ_InitSDK();
    SetTemplateServices(nullptr);
    g_MainDatabase.Release();
}

} // namespace

// On a busy machine run with --benchmark_repetitions=N: the "min" rows give each figure's best run.
BENCHMARK(BM_NewLogsDownload)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
BENCHMARK_MAIN();
