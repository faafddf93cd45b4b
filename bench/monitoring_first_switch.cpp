// The first switch to "실시간 감시" in a run, with the program's wiring: an installation an earlier run
// stored (answering terminals and Quillet Plus readers on loopback ports of their own and one silent
// terminal that takes the link and never says a word), the program started with the command-line
// login and its start-up walk ended, then the shortcut item of the monitoring view clicked once. The
// view is built then (its door list from the devices' door blocks) and monitoring starts (each
// connected device's log cache cleared). Each run starts the program anew on the same data folder,
// nothing known about the devices.
//
// Counters: switch_ms (the click until the view is the window's current view with monitoring on),
// pause_ms (the longest pause of the window thread's event loop from the click until then and a
// moment more, tests/common/LoopGapWatch.h) and doors (the doors listed). Goal: the window never
// pauses over 100 ms, and the switch shows at once. Five runs; the median and the worst ("max").
#include "BenchSimKeys.h"
#include "OffscreenBench.h"
#include "app/ProgramSetup.h"

#include "core/GlobalMaps.h"
#include "core/app/AdminTool.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "platform/SettingsFile.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SilentPeer.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kTerminals = 4;
constexpr int kReaders = 2;
const QString kAdmin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Bench-123");

// The data folder with its administrator and the devices as the add-device dialog stores them.
struct Installation {
    QTemporaryDir dir;
    ITemplateServices templates;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    SilentPeer silent;

    Installation() {
        qputenv("PORTAVIA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("Portavia.ini")));
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&templates);
        QString error;
        if (AddMasterAdministrator(kAdmin, kPassword, &error) != 0) {
            qFatal("%s", qPrintable(error));
        }
        const auto store = [](uint32_t id, int family, int type, uint16_t port) {
            CDeviceRecord record;
            record.nDeviceID = id;
            record.nDeviceType = type;
            record.nProtocol = family;
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = port;
            record.strName = QStringLiteral("device %1").arg(id);
            record.bNew = 1;
            InsertLocalDevice(&record);
        };
        const portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        for (uint32_t id = 1; id <= uint32_t(kTerminals + kReaders); ++id) {
            const bool reader = id > uint32_t(kTerminals);
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, reader ? 1 : 0);
            store(id, reader ? kFamilyQL2Reader : kFamilyTalonis, reader ? 16 : 8, sim->listenTcp());
            sims.push_back(std::move(sim));
        }
        store(101, kFamilyTalonis, 8, silent.Port());
        theApp.ExitInstance();
    }
    ~Installation() {
        SetTemplateServices(nullptr);
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
    }
};

void ServeFor(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

void BM_FirstSwitchToMonitoring(benchmark::State& state) {
    static const bool installed = [] {
        InstallProgram(); // the program's wiring, as app/main.cpp installs it
        return true;
    }();
    (void)installed;
    // One data folder for every run; each run is a new start of the program on it.
    static Installation site;
    for (auto _ : state) {
        state.PauseTiming();
        UseCommandLineLogin(kAdmin, kPassword);
        std::unique_ptr<CMainFrame> window;
        AppFrameHooks().createMainWindow = [&window] {
            window = std::make_unique<CMainFrame>(CMainFrame::Start::InStages);
            return true;
        };
        if (!theApp.InitInstance(QStringList())) {
            state.SkipWithError("the start-up failed");
            break;
        }
        QElapsedTimer started;
        started.start();
        while ((CDeviceWalk::Running() || !window->StartupLoadDone()) && started.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ServeFor(300);
        state.ResumeTiming();

        auto* item =
            window->findChild<QAbstractButton*>(QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_MONITORING));
        if (item == nullptr) {
            state.SkipWithError("no monitoring item");
            break;
        }
        bool switching = true;
        QElapsedTimer afterSwitch;
        LoopGapWatch watch([&] { return switching || afterSwitch.elapsed() < 200; }, 0);
        ServeFor(30); // the watch ticks before the click
        QElapsedTimer clock;
        clock.start();
        QTest::mouseClick(item, Qt::LeftButton);
        while ((window->CurrentView() != kMonitoringListView || theApp.m_bMonitoring.load() != 1) &&
               clock.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const qint64 switchMs = clock.elapsed();
        switching = false;
        afterSwitch.start();
        ServeFor(250);
        state.SetIterationTime(double(switchMs) / 1000.0);
        state.counters["switch_ms"] = double(switchMs);
        state.counters["pause_ms"] = double(watch.LongestGapMs());
        {
            std::lock_guard lock(theApp.MonitorEventListLock);
            state.counters["doors"] = double(g_DoorList.GetCount());
        }

        state.PauseTiming();
        window->m_bClosing = 1;
        window->close();
        window.reset();
        AppFrameHooks().createMainWindow = nullptr;
        theApp.ExitInstance();
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        g_QL2ConfigCache.RemoveAll();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstSwitchToMonitoring)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", [](const std::vector<double>& values) {
        return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
    });

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
