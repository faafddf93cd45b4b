// "적용" of the pictures-and-sounds page to one terminal over loopback TCP: 16 slides and 15 sounds
// of about 64 KB each and the display block, against the floor of the same transfers made straight
// (each transfer after disabling the terminal, the slide show deleted before slide 0, one enable at
// the end). Goal: within 5 % of the floor. Counters: floor_ms, apply_ms, over_floor_pct.
#include "cipher/KeyConfig.h"
#include "core/GlobalMaps.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/MediaForm.h"
#include "frame/DeviceTree.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kTerminal = 1;
// Target size of a sound file, and of the noise in a picture before PNG encoding.
constexpr int kFileBytes = 64 * 1024;

// Builds what both passes share: the SDK and a simulated terminal with matching keys, the
// terminal's entries in the device map and configuration cache, and the source files on disk. The
// files live in dir, so the object must outlast every use of their paths.
struct Setup {
    std::unique_ptr<portavia::sim::TerminalSimulator> sim;
    QTemporaryDir dir;
    QStringList pictures;
    QStringList sounds;

    Setup() {
        TQ_InitSDK();
        const SdkKeys keys = PlaceholderSdkKeys();
        SetSdkKeys(keys);
        portavia::sim::SimulatorConfig config;
        // The simulator gets the same key bytes that were just given to the SDK, so both ends of
        // the link agree.
        std::memcpy(config.keys.packetPassPhrase.data(), keys.packetPassPhrase, 32);
        std::memcpy(config.keys.derivationBlock.data(), keys.derivationBlock, 32);
        config.frameLogLimit = 16;
        sim = std::make_unique<portavia::sim::TerminalSimulator>(config);
        // The port is known only once the simulator listens, so this comes before the device
        // record that carries it.
        const uint16_t port = sim->listenTcp();
        sim->addTerminal(kTerminal);
        CDeviceRecord device;
        device.nDeviceID = kTerminal;
        device.nKeyID = static_cast<int>(kTerminal);
        device.nProtocol = kFamilyTalonis;
        device.nCommType = kLinkTcp;
        device.nDeviceType = 7;
        device.nIPAddr = inet_addr("127.0.0.1");
        device.nIPPort = port;
        g_DeviceMap.AddCopy(device);
        auto cache = std::make_unique<CTalonisConfig>();
        cache->nKeyID = cache->nDeviceID = static_cast<int>(kTerminal);
        g_TalonisConfigCache.SetAt(static_cast<int>(kTerminal), std::move(cache));
        g_SelectedNodeKind = 3;
        theApp.m_nManageAuthority = 0x7FFFFFFF;

        // Pictures whose prepared PNG is about 64 KB: rows of noise over white, at the terminal's
        // size so that preparing keeps them as they are.
        std::mt19937 random(7);
        // A row has 320 * 3 = 960 bytes, so 65536 / 960 gives 68 rows of noise, 65280 bytes. Noise
        // hardly compresses and the white rows below shrink to almost nothing, which keeps the PNG
        // near 64 KB. The generator's fixed seed repeats the same data on every run.
        for (int k = 0; k < kMediaSlideMax; ++k) {
            QImage picture(320, 240, QImage::Format_RGB888);
            picture.fill(Qt::white);
            for (int y = 0; y < kFileBytes / (320 * 3); ++y) {
                uchar* line = picture.scanLine(y);
                for (int x = 0; x < 320 * 3; ++x) {
                    line[x] = static_cast<uchar>(random());
                }
            }
            const QString path = dir.filePath(QStringLiteral("slide%1.png").arg(k));
            picture.save(path, "PNG");
            pictures << path;
        }
        // These are plain random bytes without a WAV header; only the size and the file name
        // resemble a sound.
        for (int row = 0; row < kMediaSoundRows; ++row) {
            QByteArray bytes(kFileBytes, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            const QString path = dir.filePath(QStringLiteral("sound%1.wav").arg(row));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
            sounds << path;
        }
    }
};

// Built on the first call and kept until the process ends, so repeated runs of the benchmark reuse
// the same terminal and files.
Setup& Shared() {
    static Setup setup;
    return setup;
}

double MsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Each pass sends the same prepared files twice, first by direct SDK calls and then through the
// form's OnApply(), and adds up the two times separately. Connecting, refreshing the form and
// choosing the files happen before the loop and are not timed. Any failed step ends the run with
// an error, so no counters come from a partial transfer.
void BM_MediaApplyToOneTerminal(benchmark::State& state) {
    Setup& setup = Shared();
    theApp.ConnectDevice(g_DeviceMap.Lookup(static_cast<int>(kTerminal)));
    CMediaForm form;
    if (!form.Form().Refresh()) {
        state.SkipWithError("refresh failed");
        return;
    }
    if (form.ChoosePictures(kMediaSlides, setup.pictures) != kMediaSlideMax) {
        state.SkipWithError("slides not prepared");
        return;
    }
    for (int row = 0; row < kMediaSoundRows; ++row) {
        if (!form.ChooseSound(row, setup.sounds[row])) {
            state.SkipWithError("sound not taken");
            return;
        }
    }
    form.sendPictures = true;
    form.sendSounds = true;
    int64_t slideBytes = 0;
    for (const MediaFile& slide : form.Slides()) {
        // Measures the files the form will send, not the source pictures, so slide_kb shows what
        // really goes over the link.
        slideBytes += QFile(slide.path).size();
    }
    // Read after ConnectDevice(), so that it is the handle of the current connection.
    const int handle = theApp.m_hSdk;
    // Returns the byte array by value; the temporary lives until the end of the full expression,
    // so constData() stays valid during the SDK call.
    const auto encoded = [](const QString& path) { return QFile::encodeName(path); };
    double floorTotal = 0, applyTotal = 0;
    int64_t count = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            // Held for the direct pass only; the block closes before OnApply() runs on this same
            // thread.
            std::lock_guard lock(theApp.DeviceIoLock);
            bool ok = true;
            // Slide 0 goes as disable, delete the show, send; later slides as disable, send.
            // Deleting again at a later slide would remove those already sent. The first failure
            // stops the chain through ok.
            for (int k = 0; ok && k < kMediaSlideMax; ++k) {
                ok = theApp.EnableDevice(0, 30) == 0 && (k != 0 || TQ_DeleteSlideShow(handle) == 0) &&
                     TQ_SetSlideShow(handle, kMediaSlideMax, k,
                                     encoded(form.Slides()[static_cast<size_t>(k)].path).constData()) == 0;
            }
            for (int row = 0; ok && row < kMediaSoundRows; ++row) {
                ok = theApp.EnableDevice(0, 30) == 0 &&
                     TQ_SetSound(handle, MediaSoundRows()[static_cast<size_t>(row)].first,
                                 encoded(form.Sounds()[static_cast<size_t>(row)].path).constData()) == 0;
            }
            // The enable comes last and only if everything before it succeeded.
            ok = ok && theApp.EnableDevice(0, 30) == 0 && TQ_WriteDisplayConfig(handle, form.Display()) == 0 &&
                 theApp.EnableDevice(1, 30) == 0;
            if (!ok) {
                state.SkipWithError("floor pass failed");
                return;
            }
        }
        floorTotal += MsSince(start);
        // The clock restarts here, so the apply time contains nothing of the direct pass.
        start = std::chrono::steady_clock::now();
        if (form.Form().OnApply() != 1) {
            state.SkipWithError("apply failed");
            return;
        }
        applyTotal += MsSince(start);
        ++count;
    }
    // Guards the divisions below against a run without a completed pass.
    if (count > 0) {
        const double floorMs = floorTotal / static_cast<double>(count);
        const double applyMs = applyTotal / static_cast<double>(count);
        state.counters["slide_kb"] = static_cast<double>(slideBytes) / kMediaSlideMax / 1024.0;
        state.counters["floor_ms"] = floorMs;
        state.counters["apply_ms"] = applyMs;
        // With a floor of 400 ms and an apply of 420 ms this gives 5; a negative value means the
        // form was faster.
        state.counters["over_floor_pct"] = 100.0 * (applyMs - floorMs) / floorMs;
    }
}
BENCHMARK(BM_MediaApplyToOneTerminal)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    // Must precede the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
