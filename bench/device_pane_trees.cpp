// The device pane offscreen. Filling the device and zone trees from 1,000 devices on 250
// addresses in 50 zones (goal: at most 50 ms, linear in the devices), and removing all of 1,000
// stored devices with the pane's "remove everything" (goal: at most 2 s).
#include "core/GlobalMaps.h"
#include "core/app/ConnectionInfo.h"
#include "core/db/AdoWrapper.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceTreePane.h"
#include "frame/ui/DevicePane.h"
#include "platform/Prompter.h"
#include "bench/OffscreenBench.h"

#include <QApplication>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// Ids 1 to 50 double as zone ids, so a zone and its master device share one number.
constexpr int kZones = 50;

// Makes a record from the id alone. addresses is used as a divisor and must not be zero.
CDeviceRecord BenchDevice(int id, int addresses) {
    CDeviceRecord record;
    record.nDeviceID = static_cast<uint32_t>(id);
    record.nKeyID = id;
    record.nDeviceType = 8;
    record.nProtocol = kFamilyTalonis;
    record.nCommType = kLinkTcp;
    // Ids that leave the same remainder share an address: with 250 addresses, devices 1, 251, 501
    // and 751 all get offset 2 from the base. htonl stores the result in network byte order.
    record.nIPAddr = htonl(0x0A000000u + static_cast<uint32_t>(id % addresses) + 1);
    record.nIPPort = 1; // nothing answers there
    record.strComPort = QStringLiteral("COM1");
    record.strBaudrate = QStringLiteral("115200");
    record.strName = QStringLiteral("device %1").arg(id);
    record.nStatus = 9;
    record.nFirmwareVersion = 1420;
    return record;
}

// 1,000 devices on 250 addresses; the first 50 are zone masters, every other device a member.
void MakeDeviceMap(int devices) {
    // Both maps are global, so they are emptied first. The divisor devices / 4 puts about four
    // devices on each address and needs at least four devices.
    g_DeviceMap.RemoveAll();
    g_DeviceGroupMap.RemoveAll();
    for (int id = 1; id <= devices; ++id) {
        CDeviceRecord record = BenchDevice(id, devices / 4);
        if (id <= kZones) {
            record.nZoneID = record.nZoneMasterID = id;
            CDeviceGroupData zone;
            zone.nKeyID = zone.nGroupID = zone.nMasterID = id;
            zone.strName = QStringLiteral("zone %1").arg(id);
            g_DeviceGroupMap.AddCopy(zone);
        } else if (id % 2 == 0) {
            // Only even ids get here, so id % 50 is even and the zone number odd: device 52 joins
            // zone 3, device 100 zone 1. With 1,000 devices the 25 odd zones have 19 members each,
            // and the even zones hold just their master.
            record.nZoneID = record.nZoneMasterID = 1 + id % kZones;
        }
        g_DeviceMap.AddCopy(record);
    }
}

// The maps are filled and the pane shown before the loop, so an iteration measures only refilling
// the same pane.
void BM_FillDeviceAndZoneTrees(benchmark::State& state) {
    const int devices = static_cast<int>(state.range(0));
    MakeDeviceMap(devices);
    CDevicePane pane(QStringLiteral("devices"));
    pane.resize(260, 700);
    pane.show();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        pane.FillDeviceTree();
        // Runs inside the measured span so that the layout and paint work the fill has queued is
        // counted too.
        QApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        // UseManualTime makes the benchmark report this value, so it has to be set in every
        // iteration.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.counters["device nodes"] = pane.Logic().DeviceTree().NodeCount();
    state.counters["zone nodes"] = pane.Logic().ZoneTree().NodeCount();
    state.SetComplexityN(devices);
    g_DeviceMap.RemoveAll();
    g_DeviceGroupMap.RemoveAll();
}
BENCHMARK(BM_FillDeviceAndZoneTrees)
    ->Arg(250)
    ->Arg(1000)
    ->Arg(4000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Each iteration stores the devices again, loads them into the map and the tree, and then times
// only their removal.
void BM_RemoveAllDevices(benchmark::State& state) {
    constexpr int kDevices = 1000;
    QTemporaryDir dir;
    qputenv("PORTAVIA_HOME", dir.path().toUtf8());
    if (!OpenLocalDatabase()) {
        std::fprintf(stderr, "cannot open Client.mdb\n");
        std::abort();
    }
    CScriptedPrompter prompter;
    CScopedPrompter scope(&prompter);
    CDevicePane pane(QStringLiteral("devices"));
    pane.resize(260, 700);
    pane.show();
    for (auto _ : state) {
        state.PauseTiming();
        // Serial records: reloading TCP terminals would first try to connect to each one for its
        // zone block, which is not what this measures.
        g_LocalDatabase.Execute("BEGIN");
        for (int id = 1; id <= kDevices; ++id) {
            CDeviceRecord record = BenchDevice(id, kDevices / 4);
            // Only the name, id and address come from the record. The link type is written as 0
            // here, in place of the TCP link BenchDevice sets.
            g_LocalDatabase.Execute(
                "INSERT INTO tb_localdevice (strName, nDeviceType, nDeviceID, strComPort, "
                "strBaudrate, nIPAddr, nIPPort, nCommType, nStatus, nProtocol, bHasParent, "
                "nReader1ID, nReader2ID) VALUES (?, 8, ?, 'COM1', '115200', ?, 1, 0, 9, 3, 0, 0, 0)",
                {record.strName, id, static_cast<int>(record.nIPAddr)});
        }
        g_LocalDatabase.Execute("COMMIT");
        // The order matters: the reload fills g_DeviceMap from the table, and the tree is then
        // filled from that map.
        ReloadDevices(0);
        pane.FillDeviceTree();
        pane.SelectNode(0);
        // The answer is lined up before the removal starts, because nobody is there to reply to a
        // message.
        prompter.AnswerMessage(IDOK);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        pane.Logic().RemoveAllDevices();
        QApplication::processEvents();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Checks the map and the tree after the clock has stopped. An empty tree still has one
        // node, so the expected count is 1, not 0.
        if (g_DeviceMap.GetCount() != 0 || pane.Logic().DeviceTree().NodeCount() != 1) {
            state.SkipWithError("devices left");
            break;
        }
    }
    // Reached after the break as well, and comes before dir goes out of scope, so the database is
    // closed before its folder is removed.
    g_LocalDatabase.Release();
}
BENCHMARK(BM_RemoveAllDevices)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

// The pane is a widget and needs a running Qt application, so the start-up goes through the
// offscreen helper and not through BENCHMARK_MAIN.
int main(int argc, char** argv) {
    return RunOffscreenBenchmarks(argc, argv);
}
