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
#include "BenchStatistics.h"
#include "OffscreenBench.h"
#include "ProgramBench.h"

#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "logs/monitor/MonitorData.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SilentPeer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

namespace {

constexpr int kTerminals = 4;
constexpr int kReaders = 2;
// Added in a run: two terminals, the second of which falls silent, and a Quillet Plus reader.
constexpr std::array<uint32_t, 3> kAddedIds = {201, 202, 203};

// The data folder with its administrator and the devices as the add-device dialog stores them.
struct Installation {
    StoredDataFolder folder;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    SilentPeer silent;
    // Devices that no run stores: two terminals and a Quillet Plus reader that a run adds, and the
    // ports of their simulators.
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> toAdd;
    std::vector<uint16_t> toAddPorts;

    Installation() {
        const portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        for (uint32_t id = 1; id <= uint32_t(kTerminals + kReaders); ++id) {
            const bool reader = id > uint32_t(kTerminals);
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, reader ? 1 : 0);
            StoredDataFolder::StoreDevice(id, reader ? kFamilyQL2Reader : kFamilyTalonis, reader ? 16 : 8,
                                          sim->listenTcp(), QStringLiteral("device %1").arg(id));
            sims.push_back(std::move(sim));
        }
        StoredDataFolder::StoreDevice(101, kFamilyTalonis, 8, silent.Port(), QStringLiteral("device 101"));
        for (const uint32_t id : kAddedIds) {
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, id == kAddedIds.back() ? 1 : 0);
            toAddPorts.push_back(sim->listenTcp());
            toAdd.push_back(std::move(sim));
        }
        theApp.ExitInstance();
    }
};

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
    std::unique_ptr<CMainFrame> window = StartProgram();
    if (!window) {
        state.SkipWithError("the start-up failed");
        return false;
    }
    ServeUntilStartupWalkEnds(*window);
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
    StopProgram(window);
    state.ResumeTiming();
    return true;
}

// One data folder for every run; each run is a new start of the program on it.
Installation& Site() {
    static Installation site;
    return site;
}

void BM_FirstSwitchToMonitoring(benchmark::State& state) {
    InstallProgramOnce();
    Site();
    for (auto _ : state) {
        if (!MeasureFirstSwitch(state, {})) {
            break;
        }
    }
}

void BM_FirstSwitchToMonitoringAfterAdding(benchmark::State& state) {
    InstallProgramOnce();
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

BENCHMARK(BM_FirstSwitchToMonitoring)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);
BENCHMARK(BM_FirstSwitchToMonitoringAfterAdding)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
