// The add-device search over 100 devices: 100 terminals on one RS-485 line (a pseudo-terminal) and
// 100 Quillet Plus readers answering the LAN search. Each benchmark runs the bare SDK calls the
// search makes (open, search, close; LAN search and one block read per reader) and the worker's
// search of the same devices, alternately. Goals: the worker at most 5 % above the SDK calls, and
// the 100 records made in at most 10 ms (counter records_ms: first to last "found" line; on the
// serial line the records follow the search in one loop, on the LAN each follows its block read).
// Counters: sdk_s, search_s, over_sdk_pct, records_ms.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceSearch.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"
#include "transport/Transports.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Serves as the number of simulated devices and as the result both searches must reach, so an
// incomplete search fails the run and does not pass as a fast one.
constexpr int kDevices = 100;

// Times the first and last "found" line of a search.
struct TimingSink : ISearchSink {
    // Both times start out equal, so a search without any "found" line gives a span of zero.
    Clock::time_point first{};
    Clock::time_point last{};
    int found = 0;
    void EnableControls(bool) override {}
    void AppendLog(const QString& line) override {
        // Recognises a found device by the opening words of the log line alone. If the search
        // worded that line differently, found would stay 0 and records_ms would read zero.
        if (line.startsWith(QStringLiteral("장치 발견"))) {
            last = Clock::now();
            // The old count is tested before it goes up, so only the first match sets first, while
            // last moves on with each match.
            if (found++ == 0) {
                first = last;
            }
        }
    }
    void LanFound(int) override {}
    void UsbDriveAdded() override {}
    void SearchLinkLeftOpen(int) override {}
};

// Undoes a search so that the next iteration starts with no known devices: it closes the handles,
// then empties the device map and both configuration caches.
void ForgetDevices() {
    if (theApp.m_hSdk != -1) {
        theApp.CloseTQHandle(theApp.m_hSdk);
    }
    // The handles are gathered first and closed afterwards, so nothing is closed while the map is
    // still being walked.
    std::vector<int> handles;
    g_DeviceMap.ForEach([&handles](int, const CDeviceRecord& record) { handles.push_back(record.hSdk); });
    for (const int handle : handles) {
        theApp.CloseTQHandle(handle);
    }
    g_DeviceMap.RemoveAll();
    g_TalonisConfigCache.RemoveAll();
    g_QL2ConfigCache.RemoveAll();
}

// Returns the keys it has set, because each benchmark must give its simulator the same ones for
// the two sides to understand each other.
SdkKeys StartSdk() {
    TQ_InitSDK();
    const SdkKeys keys = PlaceholderSdkKeys();
    SetSdkKeys(keys);
    return keys;
}

double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes totals and divides them by runs, which must not be zero. The percentage needs no division
// by runs: totals of 4.0 s for the SDK and 4.2 s for the search give 5.
void Report(benchmark::State& state, double sdk, double search, double recordsMs, int runs) {
    state.counters["sdk_s"] = sdk / runs;
    state.counters["search_s"] = search / runs;
    state.counters["over_sdk_pct"] = 100.0 * (search - sdk) / sdk;
    state.counters["records_ms"] = recordsMs / runs;
}

void BM_SerialSearch100(benchmark::State& state) {
    const SdkKeys keys = StartSdk();
    portavia::sim::SimulatorConfig config;
    std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
    std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
    config.frameLogLimit = 16;
    portavia::sim::TerminalSimulator sim(config);
    for (int i = 1; i <= kDevices; ++i) {
        sim.addTerminal(static_cast<uint32_t>(i), 0);
    }
    // Ties the name COM1 to the simulator's pseudo-terminal, so the direct SDK calls and the
    // worker's search reach the same simulated line.
    SetSerialPortPath("COM1", sim.openPty());
    CSearchRequest request;
    request.nKind = 1;
    request.nComPortIndex = 1;
    request.connection = DefaultConnectionInfo();
    request.connection.nLinkType = kLinkSerial;
    double sdk = 0;
    double search = 0;
    double recordsMs = 0;
    int runs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        int handle = -1;
        // Fresh arrays in each iteration, so results of an earlier search cannot linger in them.
        uint32_t ids[TQ_SEARCH_MAX] = {};
        uint32_t types[TQ_SEARCH_MAX] = {};
        int count = 0;
        TQ_OpenSerial485("COM1", 115200, &handle);
        TQ_SetDeviceID(handle, 0, 0);
        TQ_SearchDevice(handle, ids, types, &count);
        // Closed before the worker starts, since its search opens the port itself. The close lies
        // inside the measured time, as it is one of the calls the search makes too.
        TQ_CloseSerial485(handle);
        sdk += Seconds(start);
        if (count != kDevices) {
            state.SkipWithError("the SDK did not find every terminal");
            break;
        }

        TimingSink sink;
        start = Clock::now();
        const int found = CDeviceSearch(request, sink).Run();
        search += Seconds(start);
        // With 100 lines this spans the 99 steps from the first to the last. The time before the
        // first line belongs to search alone.
        recordsMs += std::chrono::duration<double, std::milli>(sink.last - sink.first).count();
        ++runs;
        if (found != kDevices) {
            state.SkipWithError("the search did not add every terminal");
            break;
        }
        // Falls outside both measured spans, so the clean-up affects neither sdk_s nor search_s.
        ForgetDevices();
    }
    // A failure in the first iteration can leave runs at 0, and Report would then divide by zero.
    if (runs > 0) {
        Report(state, sdk, search, recordsMs, runs);
    }
}
// Much of a search is spent waiting for the line, which CPU time would not show, so wall-clock
// time is reported.
BENCHMARK(BM_SerialSearch100)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

// Follows the pattern of BM_SerialSearch100, with the SDK calls first and the worker second in
// each iteration, but over UDP and with one block read per reader.
void BM_LanSearch100(benchmark::State& state) {
    const SdkKeys keys = StartSdk();
    std::array<uint8_t, 32> phrase{};
    std::array<uint8_t, 32> block{};
    std::memcpy(phrase.data(), keys.lanPassPhrase, 32);
    std::memcpy(block.data(), keys.derivationBlock, 32);
    portavia::sim::LanPeerSimulator lan(portavia::sim::LanCipher::derive(phrase, block));
    std::vector<uint8_t> config(12288, 0);
    // The port is stored low byte first: 0xBE + 0x05 * 256 = 190 + 1280 = 1470.
    config[120] = 0xBE; // port 1470
    config[121] = 0x05;
    for (int i = 0; i < kDevices; ++i) {
        portavia::sim::LanDeviceConfig device;
        device.terminalId = static_cast<uint32_t>(i + 1);
        device.deviceType = 1;
        // Each reader gets a loopback address of its own, and the last part must stay within one
        // byte, which limits kDevices to 255 here.
        device.address = "127.0.1." + std::to_string(i + 1);
        // Block 80 is the one the SDK half reads from every reader below. It has the same 12288
        // bytes as the receiving buffer.
        device.blocks[80] = config;
        lan.addDevice(device);
    }
    // The simulator returns the port it listens on, so the SDK's LAN port can be set only after
    // the start. The broadcast address on the next line covers the readers' loopback addresses.
    SetLanPort(lan.start());
    SetLanBroadcastAddress(inet_addr("127.255.255.255"));
    // Opened once, before the loop, so sdk_s does not include opening the socket.
    TQ_OpenInternalUDP(&theApp.m_hInternalUDP);
    CSearchRequest request;
    request.nKind = 2;
    request.connection = DefaultConnectionInfo();
    request.connection.nLinkType = kLinkLanSearch;
    double sdk = 0;
    double search = 0;
    double recordsMs = 0;
    int runs = 0;
    std::vector<uint8_t> buffer(12288);
    for (auto _ : state) {
        auto start = Clock::now();
        uint32_t ids[TQ_LAN_SEARCH_MAX] = {};
        uint32_t types[TQ_LAN_SEARCH_MAX] = {};
        uint32_t addresses[TQ_LAN_SEARCH_MAX] = {};
        int count = 0;
        TQ_SearchDeviceInLAN(theApp.m_hInternalUDP, &count, ids, types, addresses);
        for (int i = 0; i < count; ++i) {
            // The size is passed by address, so it is set back to the full capacity before each
            // read.
            uint32_t size = static_cast<uint32_t>(buffer.size());
            TQ_ReadConfigUDP(theApp.m_hInternalUDP, addresses[i], ids[i], 80, &size, buffer.data());
        }
        sdk += Seconds(start);
        if (count != kDevices) {
            state.SkipWithError("the SDK did not find every reader");
            break;
        }

        TimingSink sink;
        start = Clock::now();
        const int found = CDeviceSearch(request, sink).Run();
        search += Seconds(start);
        recordsMs += std::chrono::duration<double, std::milli>(sink.last - sink.first).count();
        ++runs;
        if (found != kDevices) {
            state.SkipWithError("the search did not add every reader");
            break;
        }
        // The UDP handle stays open for the next iteration, and only the devices found and their
        // cached configuration are dropped.
        ForgetDevices();
    }
    if (runs > 0) {
        Report(state, sdk, search, recordsMs, runs);
    }
    // Runs after a break too. Setting the handle to -1 marks it as closed in theApp, and the LAN
    // settings changed above are reset for whatever runs next.
    TQ_CloseInternalUDP(theApp.m_hInternalUDP);
    theApp.m_hInternalUDP = -1;
    ResetLanSettings();
}
BENCHMARK(BM_LanSearch100)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
