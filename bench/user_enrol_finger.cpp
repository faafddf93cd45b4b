// Enrolling one finger on the user sheet's fingerprint page from a simulated library scanner that
// delivers at once: two captures, two extractions, the lift check and the comparison. Goal: at most
// twice the extraction time of one image plus 10 ms; BM_CaptureAndExtract gives that time.
#include "Matcher.h"
#include "ScannerApi.h"
#include "SimScanners.h"
#include "users/Enrol.h"
#include "users/UserSheetFinger.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Holds what both benchmarks share: two images of one finger, a simulated scanner to deliver them,
// and a matcher. The device stays reachable through its shared_ptr after the library has it,
// because each benchmark rewrites its script.
struct EnrolBenchFixture {
    std::shared_ptr<simscanner::SimDigentLibrary::Device> device;
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
    ScannerHandle scanner = nullptr;
    MatcherContext* matcher = nullptr;

    // The device goes into the library and the backend is installed before InitScanners(), so that
    // handle 0 finds it. A missing image or a failed call aborts the program rather than leaving a
    // half-built fixture to be timed.
    EnrolBenchFixture() {
        const std::string folder = FpDataDir() + "/FVC2002_DB1_B/";
        if (!simscanner::LoadScannerImage(folder + "102_1.png", 280, 320, &first) ||
            !simscanner::LoadScannerImage(folder + "102_2.png", 280, 320, &second)) {
            std::fprintf(stderr, "public fingerprint images not found in %s\n", folder.c_str());
            std::abort();
        }
        auto backend = std::make_shared<simscanner::SimScannerBackend>();
        auto library = std::make_shared<simscanner::SimDigentLibrary>();
        device = std::make_shared<simscanner::SimDigentLibrary::Device>();
        device->serial = "LIB-0";
        library->AddDevice(device);
        backend->SetDigentLibrary(library);
        SetScannerBackend(backend);
        if (InitScanners() != 0 || GetScannerHandle(0, &scanner) != 0 || CreateMatcher(&matcher) != 0) {
            std::fprintf(stderr, "no simulated scanner\n");
            std::abort();
        }
        // The lambda keeps this, so the fixture must stay at one address; the static in
        // EnrolBench() provides that.
        FingerHandlesSource() = [this] { return FingerHandles{1, scanner, matcher}; };
    }
    // Takes things down in reverse order of setup; the backend goes last, after the scanners
    // opened on it.
    ~EnrolBenchFixture() {
        DestroyMatcher(matcher);
        UninitScanners();
        SetScannerBackend(nullptr);
    }
};

EnrolBenchFixture& EnrolBench() {
    static EnrolBenchFixture fixture;
    return fixture;
}

void BM_CaptureAndExtract(benchmark::State& state) {
    EnrolBenchFixture& f = EnrolBench();
    f.device->script.Set({simscanner::ImageShot(f.first, 280, 320)});
    std::vector<uint8_t> templ(384);
    for (auto _ : state) {
        // Set anew on each pass because it goes in by pointer beside the 384-byte buffer: a size
        // written by one call must not become the next call's input.
        int size = 384;
        int quality = 0;
        CaptureImage(f.scanner);
        benchmark::DoNotOptimize(ExtractTemplate(f.scanner, templ.data(), &size, &quality));
    }
}
BENCHMARK(BM_CaptureAndExtract)->Unit(benchmark::kMillisecond);

void BM_EnrolFinger(benchmark::State& state) {
    EnrolBenchFixture& f = EnrolBench();
    CUserFingerForm form;
    form.Open();
    for (auto _ : state) {
        // The blank shot between the two prints plays the lifted finger for the lift check. The
        // script is set anew so that each enrolment starts from the first print.
        f.device->script.Set({simscanner::ImageShot(f.first, 280, 320), simscanner::BlankShot(),
                              simscanner::ImageShot(f.second, 280, 320)});
        CFingerEnrolment enrolment(form);
        if (!enrolment.EnrolFinger(false, 0)) {
            state.SkipWithError("enrolment failed");
            break;
        }
    }
}
BENCHMARK(BM_EnrolFinger)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
