// A 1 MiB transfer to a simulated terminal over loopback TCP, plain and encrypted, against the
// protocol's floor: every packet is followed by a mandated 20 ms pause.
//
// Counters: floor_ms (packets x 20 ms) and over_floor_pct (how much the transfer took beyond it).
// BM_Pause20ms shows how much the machine itself adds to a plain 20 ms sleep, BM_PausePrecisely20ms
// what is left of that in the pause the transfers take, and core_pct the share of a core it uses. Goals:
// within 0.5 % of the floor, the pause under 1 % of a core.
//
// BM_RawPackets is the anchor of the transfers: the same packets' bytes (header, data and trailer, as
// three writes) sent over loopback TCP by plain send() calls to a thread that reads them as the
// simulator does, each packet followed by the same pause. Its over_floor_pct is what this machine
// itself charges for moving a transfer's bytes, with no SDK code on the path; the transfers' figure less
// this one is what the SDK adds.
#include "TerminalBenchLink.h"
#include "common/PrecisePause.h"
#include "common/SocketWait.h"
#include "packet/TerminalExchange.h"
#include "portavia_sdk.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSize = 1 << 20;

// CPU time of the calling thread.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

struct Setup : TerminalBenchLink {
    Setup()
        : TerminalBenchLink([](portavia::sim::TerminalSimulator& sim) {
              // 9: announcement, the data, a final reply with the byte count.
              sim.setHandler(9, [](portavia::sim::CommandContext& ctx) {
                  ctx.reply(0);
                  auto data = ctx.receive(30000);
                  ctx.reply(0, data ? static_cast<uint32_t>(data->data.size()) : 0);
              });
          }) {}
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_TransferOneMiB(benchmark::State& state) {
    const bool encrypted = state.range(0) == 1;
    Setup& s = Shared();
    TQ_SetDeviceID(s.handle, 1, encrypted ? 1 : 0);
    std::vector<uint8_t> data(kSize);
    for (uint32_t i = 0; i < kSize; ++i)
        data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
    const uint32_t packets = kSize / (encrypted ? 2048 : 4096);
    const double floorMs = packets * 20.0;
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        TQReply reply;
        const int rc = TQAnnouncedTransfer(s.handle, {.command = 9, .word1 = kSize}, data.data(), kSize,
                                           30000, nullptr, &reply);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (rc != TQ_OK || reply.word1 != kSize) {
            state.SkipWithError("transfer failed");
            break;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
    state.counters["floor_ms"] = floorMs;
    if (state.iterations() > 0)
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / floorMs - 1) * 100;
}

BENCHMARK(BM_TransferOneMiB)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A loopback TCP connection: the sending end and the reading end, set up as the SDK's handle and the
// simulator's session set theirs (both without Nagle's delay).
struct RawLink {
    int sender = -1;
    int reader = -1;

    RawLink() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        sender = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (sender >= 0 && ::connect(sender, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            reader = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        const int one = 1;
        if (reader >= 0)
            ::setsockopt(reader, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The SDK's options: without Nagle's delay each write leaves at once, as the protocol's header,
        // data and trailer must.
        if (sender >= 0)
            SetStreamSocketOptions(sender);
    }
    ~RawLink() {
        ::close(sender);
        ::close(reader);
    }
    bool ok() const { return sender >= 0 && reader >= 0; }
};

bool SendRaw(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::send(fd, bytes, length, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

void BM_RawPackets(benchmark::State& state) {
    const bool encrypted = state.range(0) == 1;
    const size_t chunk = encrypted ? 2048 : 4096;
    const uint32_t packets = kSize / static_cast<uint32_t>(chunk);
    const size_t total = packets * (32 + chunk + 8);
    // The data is read from a buffer of the transfer's size, as the SDK reads the caller's.
    const std::vector<uint8_t> header(32, 0x7B), data(kSize, 0x5A), trailer(8, 0x7D);
    const double floorMs = packets * 20.0;
    double totalMs = 0;
    RawLink link;
    if (!link.ok()) {
        state.SkipWithError("no loopback connection");
        return;
    }
    for (auto _ : state) {
        // The reading end waits for bytes and reads what has come, until the transfer's last byte.
        std::thread reading([&] {
            std::vector<uint8_t> buffer(8192);
            size_t got = 0;
            while (got < total) {
                pollfd p{link.reader, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0)
                    continue;
                const ssize_t n = ::read(link.reader, buffer.data(), buffer.size());
                if (n <= 0)
                    return;
                got += static_cast<size_t>(n);
            }
        });
        const auto start = std::chrono::steady_clock::now();
        bool sent = true;
        for (uint32_t i = 0; i < packets && sent; ++i) {
            sent = SendRaw(link.sender, header.data(), header.size()) &&
                   SendRaw(link.sender, data.data() + i * chunk, chunk) &&
                   SendRaw(link.sender, trailer.data(), trailer.size());
            PausePrecisely(20);
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        reading.join();
        if (!sent) {
            state.SkipWithError("send failed");
            break;
        }
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["floor_ms"] = floorMs;
    if (state.iterations() > 0)
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / floorMs - 1) * 100;
}

BENCHMARK(BM_RawPackets)
    ->ArgName("encrypted")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What the machine adds to a 20 ms pause by itself: the part of over_floor_pct above that no
// transfer code can remove (it grows with the machine's load).
void BM_Pause20ms(benchmark::State& state) {
    double totalMs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    if (state.iterations() > 0)
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / 1000.0 - 1) * 100;
}

BENCHMARK(BM_Pause20ms)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pause the transfers take after each packet: a sleep that ends a little early, then the rest
// waited out on the clock.
void BM_PausePrecisely20ms(benchmark::State& state) {
    double totalMs = 0;
    const double cpuStart = ThreadCpuMs();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 50; ++i)
            PausePrecisely(20);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    if (state.iterations() > 0) {
        state.counters["over_floor_pct"] =
            (totalMs / static_cast<double>(state.iterations()) / 1000.0 - 1) * 100;
        // The share of a core that the pausing thread used while it paused.
        state.counters["core_pct"] = (ThreadCpuMs() - cpuStart) / totalMs * 100;
    }
}

BENCHMARK(BM_PausePrecisely20ms)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
