// Login to an answering main window with an installation stored by an earlier run: 40 simulated
// terminals on loopback ports of their own and 10 silent peers (they take the link and never say a
// word), all stored in tb_localdevice as the add-device dialog stores them. Goal: at most 1 s from
// the login to the window shown and serving its first event.
//
// Each iteration is the program's start-up as app/main.cpp runs it: the application object's
// start-up with the command-line login and the main window's creation. Counters: login_to_window_ms
// (the login accepted until the shown window served a queued event), startup_to_window_ms (the same
// from the start of the start-up), walk_end_ms (from the login until the start-up's device walk
// ended and every device's state was known), one_timeout_ms (one silent device asked alone) and
// connected (terminals shown connected at the end).
//
// BM_WindowPauses measures the longest pause of the window thread's event loop (a 5 ms timer on the
// window's thread, tests/common/LoopGapWatch.h) in four moments of the program as it ships, with an
// installation of 40 terminals of which 10 are silent and a LAN port where nothing answers:
// login_pause_ms (from the login accepted until the start-up walk has ended and half a second more),
// select_silent_pause_ms (a click on a silent terminal's node until its selection is handled and a
// moment more), udp_dialog_pause_ms (the Quillet Plus network dialog opened against a reader whose
// LAN link never answers, until it shows; then it is closed), reload_end_pause_ms (the longest pause
// from the end of the walk of "장치 목록 새로 고침" until the command has returned and a moment more)
// and reload_pause_ms (over the whole reload), each beside one_timeout_ms. Goal: at most 100 ms each.
// Five runs; the median and the worst ("max") are reported.
#include "BenchSimKeys.h"
#include "BenchStatistics.h"
#include "OffscreenBench.h"
#include "ProgramBench.h"

#include "frame/DeviceOps.h"
#include "frame/DeviceTree.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "portavia_sdk.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SilentPeer.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int kAnswering = 40;
constexpr int kSilent = 10;

// A UDP port on 127.0.0.1 that takes every datagram and never answers: the LAN link of a reader
// that does not answer.
class SilentUdpPort {
  public:
    SilentUdpPort() {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentUdpPort() { ::close(m_fd); }
    SilentUdpPort(const SilentUdpPort&) = delete;
    SilentUdpPort& operator=(const SilentUdpPort&) = delete;
    uint16_t Port() const { return m_port; }

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// The data folder with its administrator and the stored devices; the LAN link goes to a port where
// nothing answers.
struct StoredInstallation {
    SilentUdpPort lan;
    StoredDataFolder folder{
        QStringLiteral("[Portavia]\nLanPort=%1\nLanBroadcast=127.0.0.1\n").arg(lan.Port())};
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    std::vector<std::unique_ptr<SilentPeer>> silent;

    explicit StoredInstallation(int answering = kAnswering, int silentCount = kSilent) {
        portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        config.frameLogLimit = 8;
        const auto store = [](uint32_t id, uint16_t port) {
            StoredDataFolder::StoreDevice(id, kFamilyTalonis, 8, port, QStringLiteral("terminal %1").arg(id));
        };
        for (uint32_t id = 1; id <= static_cast<uint32_t>(answering); ++id) {
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, 8);
            store(id, sim->listenTcp());
            sims.push_back(std::move(sim));
        }
        for (uint32_t id = 101; id < 101 + static_cast<uint32_t>(silentCount); ++id) {
            silent.push_back(std::make_unique<SilentPeer>());
            store(id, silent.back()->Port());
        }
        theApp.ExitInstance();
    }
};

double OneTimeoutMs(const StoredInstallation& site) {
    TQ_InitSDK();
    CWalkProbe probe;
    probe.key = probe.deviceId = 101;
    probe.family = kFamilyTalonis;
    probe.ipAddr = inet_addr("127.0.0.1");
    probe.port = site.silent.front()->Port();
    QElapsedTimer clock;
    clock.start();
    RunWalkProbe(probe);
    return static_cast<double>(clock.elapsed());
}

int ConnectedTerminals() {
    int connected = 0;
    g_DeviceMap.ForEach([&](int, const CDeviceRecord& r) { connected += r.nStatus == 10 ? 1 : 0; });
    return connected;
}

void BM_LoginToAnsweringWindow(benchmark::State& state) {
    InstallProgramOnce();
    // One data folder for every repetition: each start-up finds it as the last one left it.
    static StoredInstallation site;
    static const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 loggedIn = -1;
        qint64 answering = -1;
        // The first event the window serves once it is shown: a queued call, started from a 1 ms timer
        // that looks for the shown window (the timer runs in whatever loop serves events meanwhile).
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (answering < 0 && qobject_cast<CMainFrame*>(top) && top->isVisible()) {
                    watch.stop();
                    QMetaObject::invokeMethod(
                        &watch, [&] { answering = clock.elapsed(); }, Qt::QueuedConnection);
                }
            }
        });
        watch.start();
        clock.start();
        std::unique_ptr<CMainFrame> window = StartProgram(&loggedIn, &clock);
        if (!window) {
            state.SkipWithError("the start-up failed");
            break;
        }
        while (answering < 0 && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        ServeUntilStartupWalkEnds(*window);
        const qint64 walkEnd = clock.elapsed();
        const double toWindow = static_cast<double>(answering - loggedIn);
        state.SetIterationTime(toWindow / 1000.0);
        state.counters["login_to_window_ms"] = toWindow;
        state.counters["startup_to_window_ms"] = static_cast<double>(answering);
        state.counters["walk_end_ms"] = static_cast<double>(walkEnd - loggedIn);
        state.counters["one_timeout_ms"] = timeout;
        state.counters["connected"] = ConnectedTerminals();
        // The next start-up begins as a new process would: nothing known about the devices.
        StopProgram(window);
    }
}
BENCHMARK(BM_LoginToAnsweringWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Clicks the node whose text holds `text` in the device pane's tree.
bool ClickNode(CMainFrame& window, const QString& text) {
    QTreeView* view = window.DevicePane()->DeviceTreeView();
    view->expandAll();
    const QModelIndexList found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                       Qt::MatchContains | Qt::MatchRecursive);
    if (found.isEmpty()) {
        return false;
    }
    view->scrollTo(found.front());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(found.front()).center());
    return true;
}

void BM_WindowPauses(benchmark::State& state) {
    InstallProgramOnce();
    static StoredInstallation site(30, 10);
    static const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qint64 loggedIn = -1;
        bool walkEnded = false;
        QElapsedTimer sinceWalkEnd;
        // Login: the longest time without a tick of a 5 ms timer from the login accepted until the
        // start-up walk has ended and half a second more (the first tick's gap counts from the login).
        qint64 lastTick = -1;
        qint64 longestLoginGap = 0;
        QTimer loginTicks;
        loginTicks.setInterval(5);
        QObject::connect(&loginTicks, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (loggedIn >= 0 && (!walkEnded || sinceWalkEnd.elapsed() < 500)) {
                longestLoginGap = std::max(longestLoginGap, now - std::max(lastTick, loggedIn));
            }
            lastTick = now;
        });
        loginTicks.start();
        std::unique_ptr<CMainFrame> window = StartProgram(&loggedIn, &clock);
        if (!window) {
            state.SkipWithError("the start-up failed");
            break;
        }
        ServeUntilStartupWalkEnds(*window);
        walkEnded = true;
        sinceWalkEnd.start();
        ServeFor(600);
        loginTicks.stop();
        const double loginPause = static_cast<double>(longestLoginGap);
        if (auto* devices = window->findChild<QAbstractButton*>(
                QStringLiteral("ShortcutItem%1").arg(ID_SHORTCUT_DEVICES))) {
            QTest::mouseClick(devices, Qt::LeftButton);
        }
        ServeFor(300);

        // Selecting a silent terminal.
        double selectPause = 0;
        {
            LoopGapWatch watch;
            ServeFor(50); // the watch ticks before the click
            if (!ClickNode(*window, QStringLiteral("terminal 101"))) {
                state.SkipWithError("no node of the silent terminal");
            }
            ServeFor(300);
            selectPause = static_cast<double>(watch.LongestGapMs());
        }
        ServeFor(200);

        // The Quillet Plus network dialog against a reader whose LAN link never answers: closed once
        // it shows.
        double udpPause = 0;
        {
            QTimer closer;
            closer.setInterval(20);
            QObject::connect(&closer, &QTimer::timeout, [] {
                if (QWidget* dialog = QApplication::activeModalWidget(); dialog && dialog->isVisible()) {
                    dialog->close();
                }
            });
            closer.start();
            LoopGapWatch watch;
            ServeFor(50);
            if (const auto& edit = DeviceOpsHooks().editReaderNetwork) {
                edit(theApp.m_hInternalUDP, 41, inet_addr("127.0.0.1"));
            }
            ServeFor(200);
            udpPause = static_cast<double>(watch.LongestGapMs());
        }

        // "장치 목록 새로 고침": the whole command, and from the walk's end on.
        double reloadPause = 0;
        double reloadEndPause = 0;
        {
            bool reloadDone = false;
            bool walkSeen = false;
            QElapsedTimer afterDone;
            LoopGapWatch whole([&] { return !reloadDone || afterDone.elapsed() < 300; }, 0);
            LoopGapWatch end(
                [&] {
                    walkSeen = walkSeen || CDeviceWalk::Running();
                    return walkSeen && !CDeviceWalk::Running() && (!reloadDone || afterDone.elapsed() < 300);
                },
                0);
            window->DevicePane()->Logic().ReloadTrees();
            reloadDone = true;
            afterDone.start();
            ServeFor(400);
            reloadPause = static_cast<double>(whole.LongestGapMs());
            reloadEndPause = static_cast<double>(end.LongestGapMs());
        }
        state.SetIterationTime(loginPause / 1000.0);
        state.counters["login_pause_ms"] = loginPause;
        state.counters["select_silent_pause_ms"] = selectPause;
        state.counters["udp_dialog_pause_ms"] = udpPause;
        state.counters["reload_end_pause_ms"] = reloadEndPause;
        state.counters["reload_pause_ms"] = reloadPause;
        state.counters["one_timeout_ms"] = timeout;
        StopProgram(window);
    }
}
BENCHMARK(BM_WindowPauses)->Unit(benchmark::kMillisecond)->Apply(WorstOfRuns<5>);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
