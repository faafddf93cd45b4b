// PC fingerprint scanners: the per-frame work of the camera and the kind-1 board, capture to template on
// a simulated camera, and the time from a simulated camera arrival to the manager's callback.
//   BM_CameraFrame            CorrectVX2Frame and FingerTest of one frame (goal: at most 1 ms)
//   BM_BoardImage             DecodeEzUsbImage with CorrectEzUsbImage of one image (goal: at most 1 ms)
//   BM_ExtractOnly            ExtractCapturedImage of the print alone
//   BM_CaptureAndExtract      CaptureImage and ExtractTemplate of the same print, frames at once
//                             (goal: at most 4 ms above BM_ExtractOnly)
//   BM_ArrivalToCallback      plug to callback (goal: at most 100 ms)
#include <benchmark/benchmark.h>

#include "Extract.h"
#include "ExtractParams.h"
#include "EzUsbImage.h"
#include "MinutiaeSet.h"
#include "ScannerApi.h"
#include "SensorTables.h"
#include "SimScanners.h"
#include "tests/common/TestPaths.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The result of the load is not passed on: callers recognise a missing picture by the empty vector
// and skip their benchmark.
std::vector<uint8_t> Print() {
    std::vector<uint8_t> image;
    simscanner::LoadScannerImage(FpDataDir() + "/FVC2002_DB1_B/102_1.png", 288, 320, &image);
    return image;
}

void BM_CameraFrame(benchmark::State& state) {
    std::vector<uint8_t> frame(kCameraFrameBytes + kCameraTrailerBytes);
    for (size_t i = 0; i < frame.size(); ++i) {
        // A wave between 28 and 228, which fits a byte without wrapping and starts again every 640
        // bytes.
        frame[i] = static_cast<uint8_t>(128 + 100 * std::sin(static_cast<double>(i % 640) * 0.8));
    }
    std::vector<uint8_t> image(kVx2ImageWidth * kVx2ImageHeight);
    for (auto _ : state) {
        CorrectVX2Frame(frame.data(), image.data());
        // Tests the image that the line above has just corrected, so the order of the two calls
        // matters.
        FingerTestResult r = FingerTest(kSensorVx2, image.data(), 7, 600);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_CameraFrame)->Unit(benchmark::kMicrosecond);

void BM_BoardImage(benchmark::State& state) {
    // A stream of 304 lines laid out as the board sends them.
    std::vector<uint8_t> stream;
    for (int m = 0; m < 330; ++m) {
        const int n = m % 304;
        uint8_t line[393];
        // The fill stays visible only in the last 27 bytes, 366 to 392; everything before them is
        // overwritten below.
        std::memset(line, 0x22, sizeof line);
        line[0] = 0xFF;
        line[1] = 0xFF;
        line[2] = 0x00;
        line[3] = n == 0 ? 0xC7 : (n < 3 ? 0xAB : 0x9D);
        // The line number travels as two six-bit halves, each shifted up by one: 303 becomes 4 and
        // 47, sent as 8 and 94. Neither byte can exceed 126, so it is never taken for the 0xFF of
        // a marker.
        line[4] = static_cast<uint8_t>(((n >> 6) & 0x3f) << 1);
        line[5] = static_cast<uint8_t>((n & 0x3f) << 1);
        for (int c = 0; c < 356; ++c) {
            line[6 + c] = static_cast<uint8_t>((c * 7 + n * 3) & 0xff);
        }
        line[362] = 0xFF;
        line[363] = 0xFF;
        line[364] = 0x00;
        line[365] = 0x80;
        for (uint8_t b : line) {
            // Each byte becomes two stream entries, high half first: 0xC7 gives 0x0C, then 0x07. A
            // line of 393 bytes thus takes 786 entries.
            stream.push_back(static_cast<uint8_t>(b >> 4));
            stream.push_back(static_cast<uint8_t>(b & 0x0f));
        }
    }
    // Brings the stream to exactly the length handed to the decoder, cutting the surplus or
    // padding with zeros.
    stream.resize(kEzUsbDecodeBytes);
    EzUsbWorkspace workspace;
    std::vector<uint8_t> image(kEzUsbImageWidth * kEzUsbImageHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(DecodeEzUsbImage(stream.data(), kEzUsbDecodeBytes, image.data(), workspace));
    }
}
BENCHMARK(BM_BoardImage)->Unit(benchmark::kMicrosecond);

void BM_ExtractOnly(benchmark::State& state) {
    const std::vector<uint8_t> print = Print();
    if (print.empty()) {
        state.SkipWithError("public fingerprint images not found");
        return;
    }
    ExtractParams params{};
    MinutiaeSet* set = nullptr;
    SingularPoints* points = nullptr;
    CreateMinutiaeSet(&set, &points);
    for (auto _ : state) {
        // The extraction receives the parameters through a pointer to non-const, so filling them
        // anew gives every round the same start. This small cost is part of the measured time.
        SetupExtractParams(2, &params);
        benchmark::DoNotOptimize(ExtractCapturedImage(2, &params, print.data(), 288, 320, set, points, 384));
    }
    FreeMinutiaeSet(set, points);
}
BENCHMARK(BM_ExtractOnly)->Unit(benchmark::kMillisecond);

void BM_CaptureAndExtract(benchmark::State& state) {
    const std::vector<uint8_t> print = Print();
    if (print.empty()) {
        state.SkipWithError("public fingerprint images not found");
        return;
    }
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    // The camera and its picture are in place before InitScanners, so that handle 0 can be fetched
    // right after it.
    backend->AddCamera("BENCH", 0)->script().Set({simscanner::ImageShot(print, 288, 320)});
    SetScannerBackend(backend);
    InitScanners();
    ScannerHandle h = nullptr;
    GetScannerHandle(0, &h);
    std::vector<uint8_t> templ(384);
    for (auto _ : state) {
        int size = 0;
        int quality = 0;
        if (CaptureImage(h) != 0) {
            state.SkipWithError("capture failed");
            // Leaves by break, not return, so that the scanners are still shut down and the
            // simulated backend is removed before the next benchmark.
            break;
        }
        // Takes only the handle and no image, so it depends on the CaptureImage call just before
        // it.
        benchmark::DoNotOptimize(ExtractTemplate(h, templ.data(), &size, &quality));
    }
    UninitScanners();
    SetScannerBackend(nullptr);
}
BENCHMARK(BM_CaptureAndExtract)->Unit(benchmark::kMillisecond);

// Shared by the callback and the waiting benchmark. The count only accumulates over the rounds and
// is read and changed under the mutex.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable came;
    int count = 0;
};

int OnArrival(const char*, int attached, void* user) {
    auto* a = static_cast<Arrivals*>(user);
    std::lock_guard lock(a->mutex);
    // A call with attached 0 leaves the count alone; it still wakes the waiter, whose condition
    // then sends it back to sleep.
    a->count += attached;
    a->came.notify_all();
    return 0;
}

void BM_ArrivalToCallback(benchmark::State& state) {
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    SetScannerBackend(backend);
    Arrivals arrivals;
    // Registered before InitScanners, ahead of the first plug. The callback keeps a pointer to the
    // local arrivals, so UninitScanners must run before this function returns.
    SetScannerCallback(OnArrival, &arrivals);
    InitScanners();
    int round = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto camera = backend->PlugCamera("ARRIVAL-" + std::to_string(round), 1);
        {
            std::unique_lock lock(arrivals.mutex);
            // Round 0 waits for a count of 1, round 1 for 2. A callback that comes before the wait
            // begins is not lost, because the condition is checked first.
            arrivals.came.wait(lock, [&] { return arrivals.count > round; });
        }
        const auto end = std::chrono::steady_clock::now();
        // Only the span from plug to wake-up is reported, in seconds; the unplugging below stays
        // out of it thanks to UseManualTime.
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        backend->UnplugCamera(camera->identifier());
        ++round;
    }
    UninitScanners();
    SetScannerBackend(nullptr);
}
BENCHMARK(BM_ArrivalToCallback)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
