// Firmware upgrades against the simulators over loopback TCP.
// BM_TerminalUpgrade: a 1 MiB image by TQ_UpgradeEx; its floor is the protocol's 20 ms per
// 4096-byte packet (256 packets, 5.12 s). BM_ModuleUpgrade: a 64 KiB image through the upgrade
// dialog's worker, against a bare MQ_Upgrade of the same file on the same link. Counters: floor_ms,
// upgrade_ms and over_floor_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/FirmwareUpgradeDlgLogic.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimUsers.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <QFile>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace {

// Measures two ways of upgrading firmware and reports how far each lies above its floor, in
// percent. Both write a dummy image into a temporary folder, open a link to a simulator, add up
// the time of the upgrades that succeeded and divide by their number. The terminal's floor is a
// constant, while the module's is measured in the same iteration, just before the worker's run
// over the same file.
double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The file lies in the caller's temporary folder and goes when that folder object does, so the
// folder has to outlive each upgrade that reads it.
QString WriteImage(const QTemporaryDir& dir, int bytes) {
    const QString path = dir.filePath(QStringLiteral("fw.bin"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(QByteArray(bytes, 'F'));
    return path;
}

void BM_TerminalUpgrade(benchmark::State& state) {
    TQ_InitSDK();
    const SdkKeys keys = PlaceholderSdkKeys();
    SetSdkKeys(keys);
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    config.frameLogLimit = 16;
    portavia::sim::TerminalSimulator sim(config);
    sim.addTerminal(1);
    const uint16_t port = sim.listenTcp();
    int handle = -1;
    if (TQ_OpenSocket("127.0.0.1", port, &handle) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    TQ_SetDeviceID(handle, 1, 0);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(WriteImage(dir, 1 << 20));
    // Tied to the image size written above: an image of 2 MiB would need 512 * 20 = 10240 ms here.
    constexpr double kFloorMs = 256 * 20.0;
    double total = 0;
    int64_t count = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // A failed upgrade leaves the loop before the total and the count are touched, so the
        // average covers completed upgrades only.
        if (TQ_UpgradeEx(handle, path.constData()) != 0) {
            state.SkipWithError("upgrade failed");
            break;
        }
        total += MillisecondsSince(start);
        ++count;
    }
    TQ_CloseSocket(handle);
    if (count > 0) {
        const double upgrade = total / double(count);
        state.counters["floor_ms"] = kFloorMs;
        state.counters["upgrade_ms"] = upgrade;
        // An average of 5376 ms is 256 ms above the floor of 5120 ms, which gives 5 percent.
        state.counters["over_floor_pct"] = (upgrade - kFloorMs) * 100.0 / kFloorMs;
    }
}
BENCHMARK(BM_TerminalUpgrade)->Iterations(2)->Unit(benchmark::kMillisecond);

// Discards whatever the upgrade logic reports, so no drawing is part of the worker's measured
// time.
class NullView : public IFirmwareUpgradeView {
  public:
    void SetStatusText(const QString&) override {}
    void SetProgress(int) override {}
    void SetButtons(bool, bool, bool) override {}
    void SetWaitCursor(bool) override {}
    void CloseAfter(int) override {}
};

void BM_ModuleUpgrade(benchmark::State& state) {
    auto sim = portavia::sim::ModuleSim::CreateTcp(false);
    portavia::sim::ModuleUsersSim users(*sim);
    sim->AddModule(9, false);
    // The reader is the current device: the worker reopens its link from this block.
    {
        const CDeviceSession session;
        ConnectionInfo& info = theApp.m_Connection.Get();
        info.nLinkType = kLinkTcp;
        info.nFamily = kFamilyModuleReader;
        info.nIPAddr = inet_addr("127.0.0.1");
        info.nIPPort = sim->Port();
        // The same ID as the module added to the simulator and the one given to MQ_SetProtocol
        // below.
        info.nDeviceID = 9;
    }
    // MQ_Upgrade takes no handle, so the bare upgrade in the loop depends on the link opened here.
    if (MQ_InitSocket("127.0.0.1", sim->Port(), 0) != 0 || MQ_SetProtocol(0, 9) != 0) {
        state.SkipWithError("open failed");
        return;
    }
    QTemporaryDir dir;
    const QString image = WriteImage(dir, 64 * 1024);
    const QByteArray path = QFile::encodeName(image);
    NullView view;
    std::mutex lock;
    std::deque<std::function<void()>> posted;
    // Callbacks are queued under the lock and never run, since no window thread exists here to
    // take them. The lambda holds the mutex and the queue by reference; both are declared before
    // the logic and so are destroyed after it.
    CFirmwareUpgradeLogic logic(view, [&](std::function<void()> f) {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back(std::move(f));
    });
    logic.Open();
    logic.ChooseFile(image);
    double floorTotal = 0;
    double workerTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (MQ_Upgrade(path.constData(), MQ_GetDefaultPacketSize()) != 0) {
            state.SkipWithError("bare upgrade failed");
            break;
        }
        floorTotal += MillisecondsSince(start);
        start = std::chrono::steady_clock::now();
        logic.Upgrade();
        // Upgrade() hands the work to a worker, so the time is taken once that is idle. Polling
        // every 200 microseconds adds roughly that much to the result at worst, besides the
        // scheduler's own delay.
        while (logic.WorkerBusy()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        workerTotal += MillisecondsSince(start);
        {
            std::lock_guard<std::mutex> guard(lock);
            // Dropping the callbacks after the time is taken keeps the queue from growing over the
            // iterations without adding to the measurement.
            posted.clear();
        }
        ++count;
    }
    if (count > 0) {
        const double floor = floorTotal / double(count);
        const double upgrade = workerTotal / double(count);
        state.counters["floor_ms"] = floor;
        state.counters["upgrade_ms"] = upgrade;
        state.counters["over_floor_pct"] = (upgrade - floor) * 100.0 / floor;
    }
    MQ_CloseSocket();
}
// Without manual timing, the library's own time for an iteration spans the bare upgrade and the
// worker's together; only the counters tell them apart.
BENCHMARK(BM_ModuleUpgrade)->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
