// The device pane's status walk over 50 terminals on loopback TCP, each on a port of its own: 40
// simulated terminals that answer and 10 silent peers that accept the link and never say a word.
// Goal: the walk ends within twice one device's reply time-out (measured in the same run), and the
// window thread's event loop never stands still for more than 100 ms meanwhile.
//
// BM_WalkBefore is the walk as it was: every device connected in turn on the window's thread (a
// foreground session and ConnectDevice each); BM_WalkAfter is the pane's walk now. Counters:
// walk_ms, one_timeout_ms (one silent device asked alone), walk_per_timeout (their ratio),
// answering_known_ms (until the 40 answering devices were known), longest_gap_ms (the longest pause
// of a 5 ms timer on the walking thread) and connected.
//
// BM_WalkManySilent/<answering>/<silent> is the pane's walk over more silent terminals than the old
// pool of 32 workers held (each on a TCP link of its own): goal, still within twice one time-out.
//
// BM_WalkManySilentBehindTheServer/<answering>/<silent> is the pane's walk over terminals behind the
// server program (a simulated one over TLS), of which <silent> take every relayed request and answer
// none: goal, within twice one server time-out (server_timeout_ms: one silent terminal asked alone
// on a server connection of its own) whatever their number.
#include "BenchSimKeys.h"
#include "OffscreenBench.h"

#include "core/GlobalMaps.h"
#include "core/app/DeviceSession.h"
#include "core/app/OwnServerLink.h"
#include "core/app/PortaviaApp.h"
#include "core/app/TemplateServices.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTree.h"
#include "frame/DeviceTreePane.h"
#include "frame/DeviceWalk.h"
#include "portavia_sdk.h"
#include "sim/module/QlacSim.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalSimulator.h"
#include "tests/sdk/server/ServerTestSupport.h"
#include "tests/common/LoopGapWatch.h"
#include "tests/common/SessionHelpers.h"
#include "tests/common/SilentPeer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int kAnswering = 40;
constexpr int kSilent = 10;

// The installation: simulators with one terminal each (40 by default) and silent ports (10).
struct Installation {
    ITemplateServices templates;
    std::vector<std::unique_ptr<portavia::sim::TerminalSimulator>> sims;
    std::vector<std::unique_ptr<SilentPeer>> silent;
    std::vector<std::pair<uint32_t, uint16_t>> devices; // ID and port

    explicit Installation(int answering = kAnswering, int silentCount = kSilent) {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&templates);
        portavia::sim::SimulatorConfig config = PlaceholderKeySimConfig();
        config.frameLogLimit = 8;
        for (uint32_t id = 1; id <= uint32_t(answering); ++id) {
            auto sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
            sim->addTerminal(id, 8);
            devices.emplace_back(id, sim->listenTcp());
            sims.push_back(std::move(sim));
        }
        for (uint32_t id = 1001; id < 1001 + uint32_t(silentCount); ++id) {
            silent.push_back(std::make_unique<SilentPeer>());
            devices.emplace_back(id, silent.back()->Port());
        }
    }
    ~Installation() {
        SetTemplateServices(nullptr);
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        TQ_InitSDK();
    }
    // Fresh records and cache entries: nothing read from the devices yet.
    void Register() const {
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        for (const auto& [id, port] : devices) {
            CDeviceRecord record;
            record.nDeviceID = id;
            record.nKeyID = static_cast<int>(id);
            record.nDeviceType = 8;
            record.nProtocol = kFamilyTalonis;
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = port;
            record.strName = QStringLiteral("terminal %1").arg(id);
            record.nStatus = 9;
            RegisterDeviceRecord(&record);
        }
    }
    static int Connected() {
        int connected = 0;
        g_DeviceMap.ForEach([&](int, const CDeviceRecord& r) { connected += r.nStatus == 10 ? 1 : 0; });
        return connected;
    }
};

// One silent device asked alone on a link of its own: one reply time-out.
double OneTimeoutMs(const Installation& site) {
    CWalkProbe probe;
    probe.key = probe.deviceId = 1001;
    probe.family = kFamilyTalonis;
    probe.ipAddr = inet_addr("127.0.0.1");
    probe.port = site.silent.front()->Port();
    QElapsedTimer clock;
    clock.start();
    RunWalkProbe(probe);
    return static_cast<double>(clock.elapsed());
}

// The counters of a walk that took `walkMs`: its time as the iteration's, one silent device's
// time-out and their ratio, the longest pause of the walking thread and the devices connected.
void ReportWalk(benchmark::State& state, double walkMs, double timeoutMs, double longestGapMs) {
    state.SetIterationTime(walkMs / 1000.0);
    state.counters["walk_ms"] = walkMs;
    state.counters["one_timeout_ms"] = timeoutMs;
    state.counters["walk_per_timeout"] = walkMs / timeoutMs;
    state.counters["longest_gap_ms"] = longestGapMs;
    state.counters["connected"] = Installation::Connected();
}

struct PaneWalk {
    double ms = 0;
    double answeringKnownMs = 0; // until a status line showed the answering devices known (0: never)
    double longestGapMs = 0;
};

// The device pane's status walk over the devices registered, the window thread's pauses watched.
// `answeringKnown` tells from a status line that the answering devices are known.
PaneWalk WalkThePane(const std::function<bool(const QString& status)>& answeringKnown = {}) {
    CDevicePaneLogic pane;
    pane.FillDeviceTree();
    PaneWalk walk;
    QElapsedTimer clock;
    if (answeringKnown) {
        StatusBarTextHook() = [&](const QString& text) {
            if (walk.answeringKnownMs == 0 && answeringKnown(text)) {
                walk.answeringKnownMs = static_cast<double>(clock.elapsed());
            }
        };
    }
    LoopGapWatch watch;
    clock.start();
    pane.RefreshDeviceTree();
    walk.ms = static_cast<double>(clock.elapsed());
    StatusBarTextHook() = nullptr;
    walk.longestGapMs = static_cast<double>(watch.LongestGapMs());
    return walk;
}

void BM_WalkBefore(benchmark::State& state) {
    Installation site;
    const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        site.Register();
        std::vector<int> keys = SnapshotDeviceIds();
        LoopGapWatch watch;
        QElapsedTimer clock;
        clock.start();
        for (int key : keys) {
            CDeviceSession session;
            CDeviceRecord* record = g_DeviceMap.Lookup(key);
            const int result = theApp.ConnectDevice(record); // on the walking thread, one by one
            record->nStatus = StateImageFor(StateFamily::Terminal, kLinkTcp, result);
        }
        QCoreApplication::processEvents();
        ReportWalk(state, static_cast<double>(clock.elapsed()), timeout,
                   static_cast<double>(watch.LongestGapMs()));
        const CDeviceSession closing; // the links are closed as the program closes them
        theApp.CloseMQConnection();
        std::vector<int> handles;
        g_DeviceMap.ForEach([&](int, const CDeviceRecord& r) {
            if (r.hSdk != -1) {
                handles.push_back(r.hSdk);
            }
        });
        for (int handle : handles) {
            theApp.CloseTQHandle(handle);
        }
    }
}
BENCHMARK(BM_WalkBefore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WalkAfter(benchmark::State& state) {
    Installation site;
    const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        site.Register();
        const PaneWalk walk = WalkThePane(
            [](const QString& text) { return text == WalkProgressText(kAnswering, kAnswering + kSilent); });
        ReportWalk(state, walk.ms, timeout, walk.longestGapMs);
        state.counters["answering_known_ms"] = walk.answeringKnownMs;
    }
}
BENCHMARK(BM_WalkAfter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WalkManySilent(benchmark::State& state) {
    const int answering = static_cast<int>(state.range(0));
    const int silentCount = static_cast<int>(state.range(1));
    Installation site(answering, silentCount);
    const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        site.Register();
        const PaneWalk walk = WalkThePane();
        ReportWalk(state, walk.ms, timeout, walk.longestGapMs);
    }
}
BENCHMARK(BM_WalkManySilent)
    ->Args({10, 40})
    ->Args({10, 70})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// Terminals behind the simulated server program: the first <answering> answer, the others take every
// relayed request and answer none.
struct ServerInstallation {
    ITemplateServices templates;
    portavia::test::TempFolder credentials;
    portavia::sim::TerminalSimulator relayed{PlaceholderKeySimConfig()};
    std::unique_ptr<portavia::sim::ServerSimulator> server;
    std::vector<uint32_t> ids;
    uint32_t firstSilent = 0;

    ServerInstallation(int answering, int silentCount) {
        TQ_InitSDK();
        SetSdkKeys(PlaceholderSdkKeys());
        SetTemplateServices(&templates);
        portavia::test::UseTestClientCredentials(credentials);
        const auto& pki = portavia::test::Pki();
        server = std::make_unique<portavia::sim::ServerSimulator>(
            portavia::sim::ServerIdentity{pki.server.certificatePem, pki.server.keyPem, pki.caPem},
            PlaceholderKeySimConfig().keys);
        for (uint32_t id = 1; id <= uint32_t(answering + silentCount); ++id) {
            relayed.addTerminal(id, 8);
            if (id > uint32_t(answering)) {
                relayed.with(id, [](portavia::sim::SimTerminal& t) { return t.answersLeft = 0; });
            }
            server->addTerminal({.id = id, .deviceType = 8});
            ids.push_back(id);
        }
        firstSilent = uint32_t(answering) + 1;
        server->relayTo(&relayed);
        theApp.ServerIP = int(0x7F000001);
        theApp.ServerPort = server->listen();
    }
    ~ServerInstallation() {
        InSession([] { theApp.CloseServerConnection(); });
        theApp.ServerIP = 0;
        theApp.ServerPort = 0;
        SetTemplateServices(nullptr);
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        server.reset();
        TQ_InitSDK();
    }
    void Register() const {
        InSession([] { theApp.CloseServerConnection(); });
        g_DeviceMap.RemoveAll();
        g_TalonisConfigCache.RemoveAll();
        for (uint32_t id : ids) {
            CDeviceRecord record;
            record.nDeviceID = id;
            record.nKeyID = static_cast<int>(id);
            record.nDeviceType = 8;
            record.nProtocol = kFamilyTalonis;
            record.nCommType = kLinkServer;
            record.strName = QStringLiteral("terminal %1").arg(id);
            record.nStatus = kImageServerTerminalOffline;
            RegisterDeviceRecord(&record);
        }
    }
    static int Connected() {
        int connected = 0;
        g_DeviceMap.ForEach([&](int, const CDeviceRecord& r) {
            connected += r.nStatus == kImageServerTerminalConnected ? 1 : 0;
        });
        return connected;
    }
    // One silent terminal asked alone on a server connection of its own: one server time-out.
    double OneTimeoutMs() const {
        QElapsedTimer clock;
        clock.start();
        int handle = -1;
        if (OpenOwnServerLink(ServerAddressText(theApp.ServerIP), theApp.ServerPort, firstSilent, 0,
                              &handle) == 0) {
            TQ_CheckSystemStatus(handle);
            TQ_CloseServer(handle);
        }
        return static_cast<double>(clock.elapsed());
    }
};

void BM_WalkManySilentBehindTheServer(benchmark::State& state) {
    ServerInstallation site(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const double timeout = site.OneTimeoutMs();
    for (auto _ : state) {
        site.Register();
        CDevicePaneLogic pane;
        pane.FillDeviceTree();
        QElapsedTimer clock;
        LoopGapWatch watch;
        clock.start();
        pane.RefreshDeviceTree();
        const double walk = static_cast<double>(clock.elapsed());
        state.SetIterationTime(walk / 1000.0);
        state.counters["walk_ms"] = walk;
        state.counters["server_timeout_ms"] = timeout;
        state.counters["walk_per_timeout"] = walk / timeout;
        state.counters["longest_gap_ms"] = static_cast<double>(watch.LongestGapMs());
        state.counters["connected"] = ServerInstallation::Connected();
    }
}
BENCHMARK(BM_WalkManySilentBehindTheServer)
    ->Args({1, 5})
    ->Args({1, 10})
    ->Args({10, 40})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The same 50 terminals beside an answering controller and two silent controllers and two silent
// module readers (silent peers). Those share the program's one module link, so they are connected in
// turn on the walk's worker, beside the terminals: the walk takes about four of their time-outs, and
// the window's loop keeps turning. module_timeout_ms is one silent controller connected alone.
void BM_WalkWithSilentModuleDevices(benchmark::State& state) {
    Installation site;
    auto controller = portavia::sim::QlacSim::Create();
    controller->With(
        [](portavia::sim::QlacState& s, portavia::sim::QlacFaults&) { return s.controllerId = 301; });
    std::vector<std::unique_ptr<SilentPeer>> silentModules;
    for (int i = 0; i < 4; ++i) {
        silentModules.push_back(std::make_unique<SilentPeer>());
    }
    const auto addModuleDevices = [&] {
        const auto add = [](uint32_t id, int family, int port) {
            CDeviceRecord record;
            record.nDeviceID = id;
            record.nKeyID = static_cast<int>(id);
            record.nDeviceType = family == kFamilyQLACon ? 6 : 2;
            record.nProtocol = family;
            record.nCommType = kLinkTcp;
            record.nIPAddr = inet_addr("127.0.0.1");
            record.nIPPort = port;
            record.strName = QStringLiteral("module device %1").arg(id);
            record.nStatus = 9;
            RegisterDeviceRecord(&record);
        };
        add(301, kFamilyQLACon, controller->Port());
        for (int i = 0; i < 4; ++i) {
            add(static_cast<uint32_t>(201 + i), i < 2 ? kFamilyQLACon : kFamilyModuleReader,
                silentModules[static_cast<size_t>(i)]->Port());
        }
    };
    double moduleTimeout = 0;
    {
        site.Register();
        addModuleDevices();
        CDeviceSession session;
        QElapsedTimer clock;
        clock.start();
        theApp.ConnectDevice(g_DeviceMap.Lookup(201));
        moduleTimeout = static_cast<double>(clock.elapsed());
        theApp.CloseMQConnection();
    }
    const double timeout = OneTimeoutMs(site);
    for (auto _ : state) {
        site.Register();
        g_QLAConConfigCache.RemoveAll();
        g_MQReaderConfigCache.RemoveAll();
        addModuleDevices();
        const PaneWalk walk =
            WalkThePane([](const QString&) { return Installation::Connected() >= kAnswering; });
        ReportWalk(state, walk.ms, timeout, walk.longestGapMs);
        state.counters["module_timeout_ms"] = moduleTimeout;
        state.counters["walk_per_module_timeout"] = walk.ms / moduleTimeout;
        state.counters["answering_known_ms"] = walk.answeringKnownMs;
        InSession([] { theApp.CloseMQConnection(); });
    }
    g_QLAConConfigCache.RemoveAll();
    g_MQReaderConfigCache.RemoveAll();
}
BENCHMARK(BM_WalkWithSilentModuleDevices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
