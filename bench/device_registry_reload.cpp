// Reloading the device registry: 1,000 rows of tb_localdevice into g_DeviceMap and the caches.
// Goal: at most 50 ms per reload. The devices sit on serial ports, so no zone block is read.
#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/ConnectionInfo.h"
#include "core/db/AdoWrapper.h"
#include "frame/DeviceRegistry.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kDevices = 1000;

struct LocalDatabase {
    QTemporaryDir dir;

    LocalDatabase() {
        qputenv("PORTAVIA_HOME", dir.path().toUtf8());
        if (!OpenLocalDatabase()) {
            std::fprintf(stderr, "cannot open Client.mdb\n");
            std::abort();
        }
        // Families and types in turn: terminal, module reader, access controller, Quillet Plus.
        const int families[] = {kFamilyTalonis, kFamilyModuleReader, kFamilyQLACon, kFamilyQL2Reader};
        const int types[] = {8, 2, 6, 16};
        g_LocalDatabase.Execute("BEGIN");
        for (int i = 0; i < kDevices; ++i) {
            const int kind = i % 4;
            if (!g_LocalDatabase.Execute(
                    "INSERT INTO tb_localdevice (strName, nDeviceType, nDeviceID, strComPort, strBaudrate, "
                    "nIPAddr, "
                    "nIPPort, nCommType, nStatus, nProtocol, bHasParent, nReader1ID, nReader2ID, "
                    "strDoor1Name, "
                    "strDoor2Name) VALUES (?, ?, ?, ?, '115200', 0, 0, 0, 0, ?, 0, 0, 0, 'door 1', 'door 2')",
                    {i % 3 == 0 ? QString() : QStringLiteral("device %1").arg(i), types[kind], i + 1,
                     QStringLiteral("COM%1").arg(1 + i % 8), families[kind]})) {
                std::fprintf(stderr, "insert failed: %s\n", g_LocalDatabase.GetStatusText());
                std::abort();
            }
        }
        g_LocalDatabase.Execute("COMMIT");
    }
};

void BM_ReloadDevices(benchmark::State& state) {
    static LocalDatabase database;
    for (auto _ : state) {
        if (!ReloadDevices(0) || g_DeviceMap.GetCount() != kDevices) {
            state.SkipWithError("reload failed");
            break;
        }
    }
    state.counters["devices"] = g_DeviceMap.GetCount();
}
BENCHMARK(BM_ReloadDevices)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
