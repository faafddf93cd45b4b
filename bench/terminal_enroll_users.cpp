// Enrolling 1000 users with two templates each (one finger, 884 bytes with the short header, 916
// with the extended one) to a simulated terminal over loopback TCP, against the protocol's floor:
// for every enrolment call two round trips (announcement and final reply) and 20 ms after every data
// packet. The round trip is measured on the same link with user-figure queries.
//
// Counters: floor_ms, rtt_us and over_floor_pct (how much the enrolment took beyond the floor).
#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr int kUsers = 1000;
constexpr int kBatch = 8; // users per TQ_EnrollMultipleUserEx, as the transfer engine sends them
constexpr double kPacketPauseMs = 20.0;

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Setup {
    portavia::sim::TerminalSimulator sim;
    int handle = -1;

    static portavia::sim::SimulatorConfig Config() {
        portavia::sim::SimulatorConfig c;
        c.keys.packetPassPhrase = portavia::sim::TerminalKeys::phrase("bench packet phrase");
        c.frameLogLimit = 16;
        return c;
    }

    Setup() : sim(Config()) {
        TQ_InitSDK();
        SdkKeys keys{};
        std::strcpy(reinterpret_cast<char*>(keys.packetPassPhrase), "bench packet phrase");
        SetSdkKeys(keys);
        sim.addTerminal(1);
        sim.with(1, [](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::UserStore>().userCapacity = 5000;
        });
        TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &handle);
    }

    // Mean time of one simple exchange on the link, in ms.
    double RoundTripMs() {
        int users = 0;
        const auto start = Clock::now();
        for (int i = 0; i < 200; ++i)
            TQ_GetUserDBInfo(handle, &users, nullptr);
        return MsSince(start) / 200;
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

uint32_t Packets(uint32_t bytes, bool encrypted) {
    const uint32_t chunk = encrypted ? 2048 : 4096;
    return (bytes + chunk - 1) / chunk;
}

// range(0): 1 = encrypted handle; range(1): users per call (1 or kBatch).
void BM_EnrollThousandUsers(benchmark::State& state) {
    const bool encrypted = state.range(0) == 1;
    const int perCall = static_cast<int>(state.range(1));
    Setup& s = Shared();
    TQ_SetDeviceID(s.handle, 1, encrypted ? 1 : 0);
    std::vector<TQUserHeaderEx> headers(kUsers);
    for (int i = 0; i < kUsers; ++i) {
        headers[i] = TQUserHeaderEx{};
        headers[i].base.userId = static_cast<uint32_t>(i + 1);
        headers[i].base.fingerCount = 1;
        std::strcpy(headers[i].base.name, "사용자");
    }
    std::vector<uint8_t> templates(static_cast<size_t>(kUsers) * TQ_FINGER_SIZE);
    for (size_t i = 0; i < templates.size(); ++i)
        templates[i] = static_cast<uint8_t>(i * 13 + (i >> 7));

    const double rtt = s.RoundTripMs();
    double floorMs = 0;
    for (int first = 0; first < kUsers; first += perCall) {
        const int n = std::min(perCall, kUsers - first);
        floorMs +=
            2 * rtt + Packets(static_cast<uint32_t>(n) * (148 + TQ_FINGER_SIZE), encrypted) * kPacketPauseMs;
    }

    double totalMs = 0;
    for (auto _ : state) {
        TQ_DeleteAllUser(s.handle);
        const auto start = Clock::now();
        int rc = TQ_OK;
        for (int first = 0; first < kUsers && rc == TQ_OK; first += perCall) {
            const int n = std::min(perCall, kUsers - first);
            const uint8_t* t = templates.data() + static_cast<size_t>(first) * TQ_FINGER_SIZE;
            rc = n == 1 ? TQ_EnrollUserEx(s.handle, &headers[first], t)
                        : TQ_EnrollMultipleUserEx(s.handle, n, &headers[first], t);
        }
        const double ms = MsSince(start);
        int stored = 0;
        TQ_GetUserDBInfo(s.handle, &stored, nullptr);
        if (rc != TQ_OK || stored != kUsers) {
            state.SkipWithError("enrolment failed");
            break;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kUsers);
    state.counters["floor_ms"] = floorMs;
    state.counters["rtt_us"] = rtt * 1000;
    if (state.iterations() > 0)
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / floorMs - 1) * 100;
}

BENCHMARK(BM_EnrollThousandUsers)
    ->ArgNames({"encrypted", "per_call"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, kBatch})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
