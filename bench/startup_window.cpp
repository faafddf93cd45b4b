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
#include "BenchSimKeys.h"
#include "app/ProgramSetup.h"
#include "OffscreenBench.h"

#include "core/GlobalMaps.h"
#include "core/app/AdminTool.h"
#include "core/app/AppDialogs.h"
#include "core/app/AppHooks.h"
#include "core/app/CommandLineLogin.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/ui/MainFrame.h"
#include "platform/SettingsFile.h"
#include "portavia_sdk.h"
#include "tests/common/SilentPeer.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

constexpr int kAnswering = 40;
constexpr int kSilent = 10;
const QString kAdmin = QStringLiteral("admin");
const QString kPassword = QStringLiteral("Bench-123");

// The data folder with its administrator and the stored devices.
struct StoredInstallation {
    QTemporaryDir dir;
    ITemplateServices templates;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    std::vector<std::unique_ptr<SilentPeer>> silent;

    StoredInstallation() {
        qputenv("PORTAVIA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        SetSettingsFilePath(dir.filePath(QStringLiteral("Portavia.ini")));
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&templates);
        QString error;
        if (AddMasterAdministrator(kAdmin, kPassword, &error) != 0) {
            qFatal("%s", qPrintable(error));
        }
        portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        config.frameLogLimit = 8;
        auto store = [](uint32_t id, uint16_t port) {
            CDeviceRecord record;
            record.nDeviceID = id;
            record.nDeviceType = 8;
            record.nProtocol = kFamilyTalonis;
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = port;
            record.strName = QStringLiteral("terminal %1").arg(id);
            record.bNew = 1;
            InsertLocalDevice(&record);
        };
        for (uint32_t id = 1; id <= kAnswering; ++id) {
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, 8);
            store(id, sim->listenTcp());
            sims.push_back(std::move(sim));
        }
        for (uint32_t id = 101; id < 101 + kSilent; ++id) {
            silent.push_back(std::make_unique<SilentPeer>());
            store(id, silent.back()->Port());
        }
        theApp.ExitInstance();
    }
    ~StoredInstallation() {
        SetTemplateServices(nullptr);
        SetSettingsFilePath(QString());
        qunsetenv("PORTAVIA_HOME");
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
    static const bool installed = [] {
        InstallProgram(); // the program's wiring, as app/main.cpp installs it
        return true;
    }();
    (void)installed;
    // One data folder for every repetition: each start-up finds it as the last one left it.
    static StoredInstallation site;
    static const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        QElapsedTimer clock;
        qint64 loggedIn = -1;
        qint64 answering = -1;
        UseCommandLineLogin(kAdmin, kPassword);
        auto login = AppDialogs().login;
        AppDialogs().login = [&, login] {
            const int result = login();
            loggedIn = clock.elapsed();
            return result;
        };
        std::unique_ptr<CMainFrame> window;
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
        AppFrameHooks().createMainWindow = [&window] {
            window = std::make_unique<CMainFrame>();
            return true;
        };
        watch.start();
        clock.start();
        if (!theApp.InitInstance(QStringList())) {
            state.SkipWithError("the start-up failed");
            break;
        }
        while (answering < 0 && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        // The start-up's device walk to its end: every device's state known.
        while ((CDeviceWalk::Running() || !window->StartupLoadDone()) && clock.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        const qint64 walkEnd = clock.elapsed();
        const double toWindow = static_cast<double>(answering - loggedIn);
        state.SetIterationTime(toWindow / 1000.0);
        state.counters["login_to_window_ms"] = toWindow;
        state.counters["startup_to_window_ms"] = static_cast<double>(answering);
        state.counters["walk_end_ms"] = static_cast<double>(walkEnd - loggedIn);
        state.counters["one_timeout_ms"] = timeout;
        state.counters["connected"] = ConnectedTerminals();
        window->m_bClosing = 1;
        window->close();
        window.reset();
        AppFrameHooks().createMainWindow = nullptr;
        theApp.ExitInstance();
        // The next start-up begins as a new process would: nothing known about the devices.
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_LoginToAnsweringWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
