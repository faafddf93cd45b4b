// The first switch to "실시간 감시" in a run, with the program's wiring, in two cases.
//
// BM_FirstSwitchToMonitoring: an installation an earlier run stored (answering terminals and Quillet
// Plus readers on loopback ports of their own and one silent terminal that takes the link and never
// says a word), the program started with the command-line login and its start-up walk ended, then
// the shortcut item of the monitoring view clicked once. The view is built then (its door list from
// the devices' door blocks) and monitoring starts (each connected device's log cache cleared). Each
// run starts the program anew on the same data folder, nothing known about the devices.
//
// BM_FirstSwitchToMonitoringAfterAdding: the same installation, and in the run two more terminals
// and a Quillet Plus reader added through "새 장치 추가" (the dialog filled and its search run as a
// user does); the second of them then falls silent (the program still shows it connected), and the
// monitoring item is clicked once. Their rows go again at the end of each run.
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
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "logs/monitor/MonitorData.h"
#include "platform/SettingsFile.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SilentPeer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kTerminals = 4;
constexpr int kReaders = 2;
// Added in a run: two terminals, the second of which falls silent, and a Quillet Plus reader.
constexpr std::array<uint32_t, 3> kAddedIds = {201, 202, 203};
const QString kAdmin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Bench-123");

// The data folder with its administrator and the devices as the add-device dialog stores them.
struct Installation {
    QTemporaryDir dir;
    ITemplateServices templates;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    SilentPeer silent;
    // Devices that no run stores: two terminals and a Quillet Plus reader that a run adds, and the
    // ports of their simulators.
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> toAdd;
    std::vector<uint16_t> toAddPorts;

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
        for (const uint32_t id : kAddedIds) {
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, id == kAddedIds.back() ? 1 : 0);
            toAddPorts.push_back(sim->listenTcp());
            toAdd.push_back(std::move(sim));
        }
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

void InstallOnce() {
    static const bool installed = [] {
        InstallProgram(); // the program's wiring, as app/main.cpp installs it
        return true;
    }();
    (void)installed;
}

// Adds the devices one search finds through "새 장치 추가" as a user does: the kind's radio button
// ("1039" Talonis, "1041" Quillet Plus), TCP/IP on the loopback address and the port, "검색", then
// "확인" once the search has found them. False when the dialog did not end that way.
bool AddDevicesOverTcp(CMainFrame& window, const QString& kindButton, uint16_t port) {
    bool searched = false;
    bool accepted = false;
    QPointer<QWidget> addDialog;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr) {
            return;
        }
        if (addDialog != nullptr && dialog != addDialog) {
            // A question on the way (the access model, for a new Quillet Plus reader): its "no",
            // which changes nothing.
            if (auto* question = qobject_cast<QDialog*>(dialog)) {
                question->reject();
            }
            return;
        }
        addDialog = dialog;
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("1"));
        if (!searched) {
            searched = true;
            const auto click = [dialog](const QString& name) {
                if (auto* button = dialog->findChild<QAbstractButton*>(name)) {
                    button->click();
                }
            };
            click(kindButton);
            click(QStringLiteral("1236")); // TCP/IP
            // Typed, as the dialog takes what the user types.
            const auto type = [dialog](const QString& name, const QString& text) {
                if (auto* edit = dialog->findChild<QLineEdit*>(name)) {
                    edit->setFocus();
                    edit->selectAll();
                    QTest::keyClick(edit, Qt::Key_Delete);
                    QTest::keyClicks(edit, text);
                }
            };
            type(QStringLiteral("1038"), QStringLiteral("127.0.0.1"));
            type(QStringLiteral("1238"), QString::number(port));
            click(QStringLiteral("1234")); // 검색
        } else if (!accepted && ok != nullptr && ok->isEnabled()) {
            accepted = true;
            // Clicked from the event loop, not from this slot: the questions the click asks need this
            // timer again.
            QMetaObject::invokeMethod(ok, &QPushButton::click, Qt::QueuedConnection);
        }
    });
    driver.start(20);
    auto* devices =
        window.findChild<QAbstractButton*>(QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_DEVICES));
    if (devices == nullptr) {
        return false;
    }
    QTest::mouseClick(devices, Qt::LeftButton);
    window.DevicePane()->Logic().AddDevice();
    return accepted;
}

// One run: the program started on the installation, `prepare` (after the start-up walk), then the
// click on the monitoring item, measured.
// `finish` runs before the program ends.
bool MeasureFirstSwitch(benchmark::State& state, const std::function<bool(CMainFrame&)>& prepare,
                        const std::function<void()>& finish = {}) {
    state.PauseTiming();
    UseCommandLineLogin(kAdmin, kPassword);
    std::unique_ptr<CMainFrame> window;
    AppFrameHooks().createMainWindow = [&window] {
        window = std::make_unique<CMainFrame>(CMainFrame::Start::InStages);
        return true;
    };
    if (!theApp.InitInstance(QStringList())) {
        state.SkipWithError("the start-up failed");
        return false;
    }
    QElapsedTimer started;
    started.start();
    while ((CDeviceWalk::Running() || !window->StartupLoadDone()) && started.elapsed() < 120000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ServeFor(300);
    if (prepare && !prepare(*window)) {
        state.SkipWithError("the devices were not added");
        return false;
    }
    ServeFor(300);
    state.ResumeTiming();

    auto* item =
        window->findChild<QAbstractButton*>(QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_MONITORING));
    if (item == nullptr) {
        state.SkipWithError("no monitoring item");
        return false;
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
    if (finish) {
        finish();
    }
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
    return true;
}

// One data folder for every run; each run is a new start of the program on it.
Installation& Site() {
    static Installation site;
    return site;
}

void BM_FirstSwitchToMonitoring(benchmark::State& state) {
    InstallOnce();
    Site();
    for (auto _ : state) {
        if (!MeasureFirstSwitch(state, {})) {
            break;
        }
    }
}

void BM_FirstSwitchToMonitoringAfterAdding(benchmark::State& state) {
    InstallOnce();
    Installation& site = Site();
    for (auto _ : state) {
        const auto add = [&site](CMainFrame& window) {
            bool added = true;
            for (size_t n = 0; n < kAddedIds.size(); ++n) {
                const bool reader = n + 1 == kAddedIds.size();
                added = added &&
                        AddDevicesOverTcp(window, reader ? QStringLiteral("1041") : QStringLiteral("1039"),
                                          site.toAddPorts[n]);
            }
            // The second terminal falls silent; the program still shows it connected.
            site.toAdd[1]->with(kAddedIds[1],
                                [](portavia::sim::SimTerminal& t) { return t.answersLeft = 0; });
            return added;
        };
        // The next run adds them afresh.
        const auto forget = [&site] {
            for (const uint32_t id : kAddedIds) {
                DeleteLocalDeviceRow(int(id));
            }
            site.toAdd[1]->with(kAddedIds[1],
                                [](portavia::sim::SimTerminal& t) { return t.answersLeft = -1; });
        };
        if (!MeasureFirstSwitch(state, add, forget)) {
            break;
        }
    }
}

double Worst(const std::vector<double>& values) {
    return values.empty() ? 0.0 : *std::max_element(values.begin(), values.end());
}

BENCHMARK(BM_FirstSwitchToMonitoring)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", Worst);
BENCHMARK(BM_FirstSwitchToMonitoringAfterAdding)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("max", Worst);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
