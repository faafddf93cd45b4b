// "적용" of the reader's LED/buzzer tab (90 event assignments and the save) and of its inputs/outputs
// tab (2 inputs, 40 event assignments and the save) on loopback TCP, against a bare loop of the same
// SDK calls. Every round changes each assignment, so that the SDK's event cache lets none of them
// out. Counters: floor_ms, apply_ms, over_floor_pct (goal: at most 5).
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/MQIo.h"
#include "devconfig/MQLed.h"
#include "frame/DeviceTree.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr uint16_t kBenchReader = 9;

struct MQBenchSetup {
    std::unique_ptr<portavia::sim::ModuleSim> sim;
    std::unique_ptr<portavia::sim::ModuleIoSim> io;

    MQBenchSetup() {
        sim = portavia::sim::ModuleSim::CreateTcp(false);
        sim->AddModule(kBenchReader, true);
        io = std::make_unique<portavia::sim::ModuleIoSim>(*sim);
        sim->With([](auto& modules, auto&) {
            modules.front().params[110] = 'S' << 24 | '1' << 16 | '8' << 8 | 'E';
        });
        CDeviceRecord device;
        device.nDeviceID = kBenchReader;
        device.nKeyID = kBenchReader;
        device.nProtocol = kFamilyModuleReader;
        device.nCommType = kLinkTcp;
        device.nDeviceType = 2;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = sim->Port();
        g_DeviceMap.AddCopy(device);
        auto cache = std::make_unique<CMQReaderConfig>();
        cache->nKeyID = cache->nDeviceID = kBenchReader;
        g_MQReaderConfigCache.SetAt(kBenchReader, std::move(cache));
        g_SelectedNodeKind = 3;
        theApp.m_nManageAuthority = 0x7FFFFFFF;
        theApp.ConnectDevice(g_DeviceMap.Lookup(kBenchReader));
    }
};

MQBenchSetup& Shared() {
    static MQBenchSetup setup;
    return setup;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The on time of round r: each round differs from the one before, so no call is skipped.
int RoundOn(int round) {
    return 100 + round % 2;
}

MQOutputEventValues RoundValues(int round) {
    MQOutputEventValues v{};
    v.value1 = 1;
    v.value2 = static_cast<uint16_t>(RoundOn(round));
    return v;
}

void Counters(benchmark::State& state, double floorMs, double applyMs) {
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["apply_ms"] = applyMs / n;
    state.counters["over_floor_pct"] = floorMs > 0 ? (applyMs - floorMs) * 100.0 / floorMs : 0;
}

// Both benchmarks: every event of every output assigned, then per iteration one round of the bare
// calls and the save (the floor), and one round of edits to the tab followed by its timed apply.
template <class Tab, class Bare, class Edit>
void MQApplyRounds(benchmark::State& state, int outputs, int rows, Bare bare, Edit edit) {
    Shared();
    Tab tab;
    tab.Refresh();
    for (int output = 0; output < outputs; ++output) {
        for (int row = 0; row < rows; ++row) {
            tab.Assign(output, row);
        }
    }
    double floorMs = 0;
    double applyMs = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        auto start = std::chrono::steady_clock::now();
        bare(round);
        MQ_Save();
        floorMs += MsSince(start);

        ++round;
        edit(tab, round);
        start = std::chrono::steady_clock::now();
        if (tab.OnApply() != 1) {
            state.SkipWithError("apply failed");
            return;
        }
        applyMs += MsSince(start);
    }
    Counters(state, floorMs, applyMs);
}

void BM_MQLedApply(benchmark::State& state) {
    const auto table = MQLedEventTable();
    MQApplyRounds<CMQLedTab>(
        state, kMQLedPorts, kMQLedEventRows,
        [&](int round) {
            for (int port = 0; port < kMQLedPorts; ++port) {
                for (int row = 0; row < kMQLedEventRows; ++row) {
                    MQ_SetOutputEvent(kMQLedFirstOutput + port, table[static_cast<size_t>(row)].code,
                                      RoundValues(round));
                }
            }
        },
        [](CMQLedTab& tab, int round) {
            const MQEventEdits edits{0, RoundOn(round), 0, 1};
            for (int row = 0; row < kMQLedEventRows; ++row) {
                for (int port = 0; port < kMQLedPorts; ++port) {
                    tab.Select(port, row);
                }
                tab.CommitEdits({edits, edits, edits});
            }
        });
}

void BM_MQIoApply(benchmark::State& state) {
    const auto table = MQIoEventTable();
    MQApplyRounds<CMQIoTab>(
        state, 2, kMQIoEventRows,
        [&](int round) {
            for (int input = 0; input < 2; ++input) {
                MQ_SetInputFunction(input, 16, RoundOn(round));
            }
            for (int output = 0; output < 2; ++output) {
                for (int row = 0; row < kMQIoEventRows; ++row) {
                    MQ_SetOutputEvent(output, table[static_cast<size_t>(row)].code, RoundValues(round));
                }
            }
        },
        [](CMQIoTab& tab, int round) {
            MQIoControls controls;
            controls.function = {1, 1};
            controls.minTime = {RoundOn(round), RoundOn(round)};
            controls.edits = {MQEventEdits{0, RoundOn(round), 0, 1}, MQEventEdits{0, RoundOn(round), 0, 1}};
            for (int row = 0; row < kMQIoEventRows; ++row) {
                tab.Select(0, row);
                tab.Select(1, row);
                tab.CommitEdits(controls);
            }
        });
}

} // namespace

BENCHMARK(BM_MQLedApply)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_MQIoApply)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_MAIN();
