// Live monitoring over 8 terminals, 2 Quillet Plus readers and 2 module readers on loopback.
//
// BM_PollingPass: one polling pass with empty caches. Each iteration runs the pass twice,
// alternately: with the fixed pauses skipped (the bare exchanges) and with them slept. Goal: the
// real pass at most 10 % above the bare exchanges plus the pauses. Counters: bare_ms, pauses_ms,
// pass_ms and over_pct.
//
// BM_EventToRow: the worker thread runs its passes with real pauses; an event recorded on one of the
// simulated terminals at a random moment is timed until it is the last row of the event page's grid
// (the page's posted refresh handled on this thread). Goal: at most one pass plus 50 ms. Counters:
// pass_ms (mean pass of the worker in the same run), mean_ms and max_ms (event to row), goal_ms.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "core/app/AppHooks.h"
#include "logs/monitor/MonitorData.h"
#include "logs/monitor/MonitorEngine.h"
#include "logs/monitor/ui/MonitoringListView.h"
#include "frame/ui/ReportGrid.h"
#include "module/ModuleSim.h"
#include "platform/SettingsFile.h"
#include "terminal/TerminalLogCommands.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <QApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Builds one set of simulated devices on loopback and times the monitoring engine against it. The
// set is created on first use and shared by both benchmarks, since devices, caches and keys live
// in program-wide globals. The first benchmark calls the engine directly on its own thread and
// swaps the sleeper between passes. The second lets a worker thread poll through a hook while the
// main thread records events and pumps Qt until the grid shows them. Sleeper and hook are global
// too and capture locals by reference, so each benchmark resets them before it returns.
struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    std::unique_ptr<portavia::sim::ModuleSim> modules;
    ITemplateServices templates;

    void Add(uint32_t id, int family, int type, uint16_t port) {
        CDeviceRecord device;
        device.nDeviceID = id;
        device.nKeyID = int(id);
        device.nProtocol = family;
        device.nDeviceType = type;
        device.nCommType = kLinkTcp;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = port;
        g_DeviceMap.AddCopy(device);
        if (family == kFamilyTalonis) {
            auto cache = std::make_unique<CTalonisConfig>();
            cache->nKeyID = cache->nDeviceID = int(id);
            g_TalonisConfigCache.SetAt(int(id), std::move(cache));
        } else if (family == kFamilyQL2Reader) {
            auto cache = std::make_unique<CQL2Config>();
            cache->nKeyID = cache->nDeviceID = int(id);
            g_QL2ConfigCache.SetAt(int(id), std::move(cache));
        }
        // The map holds its own copy, so the connection and status must go to the record looked up
        // here; changes to the local device would no longer reach it.
        CDeviceRecord* record = g_DeviceMap.Lookup(int(id));
        // Module readers get neither a config cache nor a connection here, only the status below.
        if (family != kFamilyModuleReader) {
            theApp.ConnectDevice(record);
        }
        // Written after the connect, so this value stands whatever the connect left: 13 for
        // Quillet Plus readers, 7 for the rest.
        record->nStatus = family == kFamilyQL2Reader ? 13 : 7;
    }

    // Order matters: the SDK is initialised and both sides hold the same keys before the first
    // Add, because Add connects at once.
    Setup() {
        TQ_InitSDK();
        // Only the address is handed over, so this object has to outlive its use; the static in
        // Shared() keeps it alive until the program exits.
        SetTemplateServices(&templates);
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        std::memcpy(config.keys.builtInKey.data(), keys.builtInKey, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        // All ten terminals and readers of this simulator share one port and differ by id; the
        // module readers use the port of their own simulator.
        const uint16_t port = sim->listenTcp();
        for (uint32_t id = 1; id <= 8; ++id) {
            sim->addTerminal(id);
            Add(id, kFamilyTalonis, 7, port);
        }
        for (uint32_t id = 11; id <= 12; ++id) {
            sim->addTerminal(id, 16);
            Add(id, kFamilyQL2Reader, 16, port);
        }
        modules = portavia::sim::ModuleSim::CreateTcp(false);
        for (uint16_t id = 21; id <= 22; ++id) {
            modules->AddModule(id, true);
            Add(id, kFamilyModuleReader, 2, uint16_t(modules->Port()));
        }
        theApp.m_bPolling = 1;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_PollingPass(benchmark::State& state) {
    Shared();
    double bare = 0, pauses = 0, real = 0;
    int64_t count = 0;
    int paused = 0;
    for (auto _ : state) {
        SetSleeper([](int) {});
        auto start = std::chrono::steady_clock::now();
        MonitorEngine().PollDeviceLogCaches();
        bare += MillisecondsSince(start);
        paused = 0;
        // Adds up the pauses as requested, not as slept, so any oversleeping by the system counts
        // towards over_pct.
        SetSleeper([&paused](int ms) {
            paused += ms;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        });
        start = std::chrono::steady_clock::now();
        MonitorEngine().PollDeviceLogCaches();
        real += MillisecondsSince(start);
        pauses += paused;
        ++count;
    }
    // The sleeper still refers to the local paused, so it must be dropped before this function
    // returns.
    SetSleeper(nullptr);
    if (count > 0) {
        state.counters["bare_ms"] = bare / double(count);
        state.counters["pauses_ms"] = pauses / double(count);
        state.counters["pass_ms"] = real / double(count);
        // Works on totals, as the count cancels out. With bare 40, pauses 100 and real 147 ms, the
        // excess is 7 ms over 140, or 5 %.
        state.counters["over_pct"] = (real - bare - pauses) * 100.0 / (bare + pauses);
    }
}

void BM_EventToRow(benchmark::State& state) {
    Setup& setup = Shared();
    SetSleeper(nullptr);
    std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
    InstallMonitoring();
    // The worker's passes, timed.
    std::atomic<int64_t> passMicros{0};
    std::atomic<int> passes{0};
    // Runs on the worker thread, hence the atomics. It refers to locals of this function, so it
    // may be removed only once the worker has been joined.
    AppFrameHooks().pollDeviceLogCaches = [&] {
        const auto start = std::chrono::steady_clock::now();
        MonitorEngine().PollDeviceLogCaches();
        passMicros += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start)
                          .count();
        ++passes;
    };
    CMonitoringView page;
    CReportModel* rows = page.Grid()->ReportModel();
    theApp.m_nManageAuthority = 256;
    theApp.m_bStopMonitorThread = 0;
    // Must exist before the worker starts, as it is shared with this thread and released at the
    // end to let the worker finish.
    theApp.m_pMonitorSemaphore = std::make_unique<CMonitorSemaphore>(0, 1);
    std::thread worker([] { theApp.MonitorThreadProc(); });
    theApp.StartMonitoring();

    // The fixed seed repeats the same waits and terminals in every run, which keeps results
    // comparable.
    std::mt19937 random(11);
    double total = 0, longest = 0;
    int64_t count = 0;
    // Each event gets a fresh number, so the row of an earlier event can't be taken for the new
    // one.
    uint32_t user = 1;
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 700)); // a random moment
        // Gives 1 to 8, the ids of the terminals alone; readers never get an event.
        const uint32_t terminal = 1 + random() % 8;
        const uint32_t expected = user++;
        const auto start = std::chrono::steady_clock::now();
        setup.sim->with(terminal, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::LogStore>().record(portavia::sim::makeLogRecord(55, 1714000000, expected));
            return 0;
        });
        bool shown = false;
        while (!shown) {
            // The page's refresh is posted to this thread, so without pumping events here the row
            // would never appear.
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            const int n = rows->rowCount();
            // The row count is tested first because an empty grid has no last row; column 4 is
            // compared as text with the number just recorded.
            shown = n > 0 && rows->index(n - 1, 4).data().toString() == QString::number(expected);
            if (!shown) {
                // Keeps the wait from spinning at full load, at the cost of up to about 0.2 ms of
                // added delay.
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        const double ms = MillisecondsSince(start);
        // Manual time is given in seconds, so 37 ms is passed as 0.037. The random wait before the
        // event is left out.
        state.SetIterationTime(ms / 1000.0);
        total += ms;
        longest = std::max(longest, ms);
        ++count;
    }
    theApp.StopMonitoring();
    // The flag is set before the release, so a worker woken by the semaphore already finds it set.
    theApp.m_bStopMonitorThread = 1;
    theApp.m_pMonitorSemaphore->Release();
    worker.join();
    theApp.m_bStopMonitorThread = 0;
    AppFrameHooks() = {};
    if (count > 0 && passes > 0) {
        // Microseconds to a mean in milliseconds: 600000 over 4 passes gives 150, and so a goal of
        // 200.
        const double pass = double(passMicros) / 1000.0 / double(passes);
        state.counters["pass_ms"] = pass;
        state.counters["mean_ms"] = total / double(count);
        state.counters["max_ms"] = longest;
        state.counters["goal_ms"] = pass + 50;
    }
}

BENCHMARK(BM_PollingPass)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_EventToRow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(30);

} // namespace

int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which picks its platform then; a value set
    // by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir profile; // the event page stores its column layout
    SetSettingsFilePath(profile.filePath(QStringLiteral("profile.ini")));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
