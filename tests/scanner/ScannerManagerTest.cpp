// The scanner manager on simulated scanners: start-up, parameters, captures, aborts and plug and play.
#include "DigentLibrary.h"
#include "ScannerManagerFixture.h"
#include "tests/common/TestPaths.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <filesystem>
#include <future>

using namespace scannertest;
using simscanner::BlankShot;
using simscanner::ImageShot;
using simscanner::MissingShot;

namespace {

// Builds a library with one device per serial, added in the order of the list. An empty list gives
// a library without devices.
std::shared_ptr<simscanner::SimDigentLibrary> LibraryWith(const std::vector<std::string>& serials) {
    auto library = std::make_shared<simscanner::SimDigentLibrary>();
    for (const std::string& serial : serials) {
        auto device = std::make_shared<simscanner::SimDigentLibrary::Device>();
        device->serial = serial;
        library->AddDevice(device);
    }
    return library;
}

TEST_F(ScannerManagerTest, InitOpensCamerasThenBoardsThenLibraryScanners) {
    // The devices are added in the reverse of the expected order of kinds, so the order found
    // below must come from InitScanners and not from the order of adding.
    backend->SetDigentLibrary(LibraryWith({"LIB-0"}));
    backend->AddEzUsbBoard("BOARD-0");
    backend->AddCamera("CAM-0", 0);
    backend->AddCamera("CAM-1", 1);
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_EQ(Count(), 4);
    // Pairs of kind and identifier by scanner index. Within one kind the order of adding is kept:
    // CAM-0 before CAM-1.
    const std::pair<int, const char*> expected[] = {{2, "CAM-0"}, {2, "CAM-1"}, {1, "BOARD-0"}, {0, "LIB-0"}};
    for (int i = 0; i < 4; ++i) {
        const ScannerEntryInfo info = Info(Handle(i));
        EXPECT_EQ(info.kind, expected[i].first);
        EXPECT_EQ(info.scannerId, expected[i].second);
        EXPECT_TRUE(info.cipherReady);
        EXPECT_EQ(info.imageResolution, 500);
        // The width depends on the kind, 288 for cameras and 280 for boards and library scanners,
        // while the height is 320 for all four.
        EXPECT_EQ(info.imageWidth, info.kind == 2 ? 288 : 280);
        EXPECT_EQ(info.imageHeight, 320);
        EXPECT_EQ(info.templateSize, 384);
        EXPECT_EQ(info.timeout, 5000);
    }
    EXPECT_EQ(Info(Handle(0)).sensorName, "Venmark VX2 Sensor");
    EXPECT_EQ(Info(Handle(2)).sensorName, "Venmark Sensor");
    EXPECT_EQ(Info(Handle(3)).sensorName, "Digent Sensor");
    // Start-up and shutdown do not nest: a second start gets -201, one shutdown then empties the
    // table, and a second shutdown gets -202.
    EXPECT_EQ(InitScanners(), -201);
    EXPECT_EQ(UninitScanners(), 0);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(UninitScanners(), -202);
}

// Six cameras and five boards make eleven, one more than the table holds. The whole start-up is
// taken back instead of keeping the first ten.
TEST_F(ScannerManagerTest, ElevenDevicesLeaveNoScannerOpen) {
    for (int i = 0; i < 6; ++i) {
        backend->AddCamera("CAM-" + std::to_string(i), 0);
    }
    for (int i = 0; i < 5; ++i) {
        backend->AddEzUsbBoard("BOARD-" + std::to_string(i));
    }
    EXPECT_EQ(InitScanners(), -203);
    EXPECT_EQ(Count(), 0);
    EXPECT_EQ(UninitScanners(), -202); // not initialised
    ScannerHandle h = nullptr;
    // A failed start-up leaves index 0 without a scanner, so the lookup is refused and the output
    // stays null.
    EXPECT_EQ(GetScannerHandle(0, &h), -112);
    EXPECT_EQ(h, nullptr);
}

// A missing library is no start-up error: the board is opened and InitScanners still returns 0.
TEST_F(ScannerManagerTest, WithoutLibraryTheKindZeroScannersAreSkipped) {
    backend->AddEzUsbBoard("BOARD-0");
    ASSERT_EQ(InitScanners(), 0);
    EXPECT_EQ(Count(), 1);
}

TEST_F(ScannerManagerTest, SerialTextsAreCutPerKind) {
    backend->SetDigentLibrary(LibraryWith({std::string(200, 'L')}));
    backend->AddCamera(std::string(32, 'C'), 1); // 32 bytes without a terminating zero
    ASSERT_EQ(InitScanners(), 0);
    // The camera comes first although the library was set earlier. Its 32 characters are kept
    // whole, while the 200 of the library serial are cut to 16.
    EXPECT_EQ(Info(Handle(0)).scannerId, std::string(32, 'C'));
    EXPECT_EQ(Info(Handle(1)).scannerId, std::string(16, 'L'));
    EXPECT_EQ(Info(Handle(1)).serialBlock, std::string(16, 'L'));
}

// The shared-object stand-in for the scanner library, reached through its own control functions.
class FakeLibrary {
  public:
    // dlopen shares one instance per file within a process, so state set through this handle is
    // seen by the manager when it loads the same path. RTLD_NOW makes an unresolved symbol fail
    // here and not at a later call.
    explicit FakeLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~FakeLibrary() {
        if (handle_ != nullptr) {
            // Gives back only this object's reference; the library stays loaded while another
            // handle holds it.
            dlclose(handle_);
        }
    }
    bool Loaded() const { return handle_ != nullptr; }
    // F is a function type such as void(int). It has to match the real signature, because dlsym
    // supplies a bare address and nothing checks the type. Loaded must be true before the first
    // call.
    template <class F> F* Get(const char* name) { return reinterpret_cast<F*>(dlsym(handle_, name)); }

  private:
    void* handle_;
};

TEST_F(ScannerManagerTest, LibraryWithoutSerialEntryOpensScannersWithEmptyIdentifiers) {
    FakeLibrary fake(BuiltFile("portavia_fake_digent_noserial"));
    ASSERT_TRUE(fake.Loaded());
    // The number of devices has to be set before InitScanners, which looks for them.
    fake.Get<void(int)>("FakeDigent_Reset")(2);
    backend->SetDigentLibraryPath(BuiltFile("portavia_fake_digent_noserial"));
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_EQ(Count(), 2);
    // Without the serial function the scanners still open and get an empty identifier. Index and
    // handle are then what tells them apart.
    EXPECT_EQ(Info(Handle(0)).scannerId, "");
    EXPECT_EQ(Info(Handle(1)).kind, 0);
}

TEST_F(ScannerManagerTest, LibraryCaptureWhoseDeviceCannotBeOpenedLeavesTheLockFree) {
    FakeLibrary fake(BuiltFile("portavia_fake_digent"));
    ASSERT_TRUE(fake.Loaded());
    fake.Get<void(int)>("FakeDigent_Reset")(2);
    fake.Get<void(int, const char*)>("FakeDigent_SetSerial")(0, std::string(300, 'S').c_str());
    const std::vector<uint8_t> finger = Ridges(280, 320);
    // Only device 1 gets an image, as the capture on device 0 is meant to fail before it needs
    // one.
    fake.Get<void(int, const unsigned char*)>("FakeDigent_SetImage")(1, finger.data());
    backend->SetDigentLibraryPath(BuiltFile("portavia_fake_digent"));
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_EQ(Count(), 2);
    EXPECT_EQ(Info(Handle(0)).scannerId, std::string(16, 'S')); // a long serial is cut, not overrun
    // Switched on after start-up, so that device 0 gets into the table normally and fails only
    // when the capture opens it again.
    fake.Get<void(int, int)>("FakeDigent_SetOpenFails")(0, 1);
    EXPECT_EQ(CaptureImage(Handle(0)), -212);
    ScannerHandle other = Handle(1);
    // Runs on a thread of its own, so a lock still held after the failed capture shows as a missed
    // five-second limit.
    auto capture = std::async(std::launch::async, [other] { return CaptureImage(other); });
    ASSERT_EQ(capture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(capture.get(), 0);
    // Neither the failed capture nor the successful one may leave a device open in the library.
    EXPECT_EQ(fake.Get<int()>("FakeDigent_OpenHandles")(), 0);
}

// Needs no manager, so it uses no fixture. A relative or empty path is reported as not absolute; a
// missing file is reported only for an absolute path.
TEST(DigentLibraryPathTest, OnlyAbsolutePathsNobodyElseCanWrite) {
    EXPECT_EQ(CheckLibraryPath("libfake.so"), LibraryPathCheck::kNotAbsolute);
    EXPECT_EQ(CheckLibraryPath(""), LibraryPathCheck::kNotAbsolute);
    EXPECT_EQ(CheckLibraryPath("/nonexistent/libfake.so"), LibraryPathCheck::kMissing);
    EXPECT_EQ(LoadDigentLibrary(""), nullptr);
    namespace fs = std::filesystem;
    // mkdtemp replaces the X characters in place, so the pattern must be a writable array and not
    // a string literal.
    char pattern[] = "/tmp/scanner-lib-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path folder = pattern;
    const fs::path copy = folder / "libfake.so";
    fs::copy_file(BuiltFile("portavia_fake_digent"), copy);
    // The modes are set explicitly, so the result does not depend on the umask or on the mode of
    // the copied file.
    chmod(folder.c_str(), 0755);
    chmod(copy.c_str(), 0755);
    EXPECT_EQ(CheckLibraryPath(copy.string()), LibraryPathCheck::kLibraryUsable);
    EXPECT_NE(LoadDigentLibrary(copy.string()), nullptr);
    // 0775 differs from 0755 only by write access for the group, which is already enough for a
    // refusal.
    chmod(copy.c_str(), 0775);
    EXPECT_EQ(CheckLibraryPath(copy.string()), LibraryPathCheck::kWritableByOthers);
    EXPECT_EQ(LoadDigentLibrary(copy.string()), nullptr);
    // The file goes back to 0755 before the folder is opened to others, so the next refusal can
    // come only from the folder: whoever can write there can replace the file.
    chmod(copy.c_str(), 0755);
    chmod(folder.c_str(), 0757);
    EXPECT_EQ(CheckLibraryPath(copy.string()), LibraryPathCheck::kWritableByOthers);
    chmod(folder.c_str(), 0700);
    fs::remove_all(folder);
}

// Out-of-range values are not refused: the call returns 0 and stores the nearest allowed value, so
// a caller has to read the field back to learn what holds.
TEST_F(ScannerManagerTest, ParametersAreClampedAndStored) {
    backend->AddCamera("CAM-0", 0);
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    struct Case {
        int id;
        int value;
        int status;
        // A pointer to member, so one loop can check a different field for each case.
        int ScannerEntryInfo::*field;
        int stored;
    };
    // Template sizes are kept within 256 to 1024 and rounded down: 300 becomes 288 and 1000
    // becomes 992, while 100 becomes 256 and 2000 becomes 1024. The core check value 5 is stored
    // as it is.
    const Case cases[] = {
        {302, 300, 0, &ScannerEntryInfo::templateSize, 288},
        {302, 1000, 0, &ScannerEntryInfo::templateSize, 992},
        {302, 100, 0, &ScannerEntryInfo::templateSize, 256},
        {302, 2000, 0, &ScannerEntryInfo::templateSize, 1024},
        {201, -5, 0, &ScannerEntryInfo::timeout, 0},
        {201, 1234, 0, &ScannerEntryInfo::timeout, 1234},
        {203, 9, 0, &ScannerEntryInfo::sensitivity, 7},
        {203, -1, 0, &ScannerEntryInfo::sensitivity, 0},
        {202, 300, 0, &ScannerEntryInfo::brightness, 255},
        {202, -3, 0, &ScannerEntryInfo::brightness, 0},
        {301, 5, 0, &ScannerEntryInfo::coreCheck, 5},
        {311, 1, 0, &ScannerEntryInfo::isoOutput, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Set(h, c.id, c.value), c.status) << c.id << " " << c.value;
        // Read back after each call, since later cases overwrite the same field.
        EXPECT_EQ(Info(h).*c.field, c.stored) << c.id << " " << c.value;
    }
    // 204 is refused with -112 for each value tried, unlike the unknown numbers 205 and 0 below,
    // which give -1.
    for (int value : {0, 1, -1, 1000}) {
        EXPECT_EQ(Set(h, 204, value), -112);
    }
    EXPECT_EQ(Set(h, 205, 1), -1);
    EXPECT_EQ(Set(h, 0, 1), -1);
    // A null handle and a null value give the same code, so the status does not tell which
    // argument was at fault.
    EXPECT_EQ(Set(nullptr, 201, 1), -112);
    EXPECT_EQ(SetScannerParameter(h, 201, nullptr), -112);
}

TEST_F(ScannerManagerTest, NullAndForeignHandlesAreRefused) {
    int value = 0;
    uint8_t templ[1024];
    int size = 0;
    int quality = 0;
    // 0x12345 points to no scanner, so reading through it would crash. The calls must therefore
    // look a handle up among the open scanners before using it.
    for (ScannerHandle h : {ScannerHandle(nullptr), reinterpret_cast<ScannerHandle>(uintptr_t{0x12345})}) {
        EXPECT_EQ(ClearImage(h), -112);
        EXPECT_EQ(CaptureImage(h), -112);
        EXPECT_EQ(IsCapturing(h, &value), -112);
        EXPECT_EQ(AbortCapture(h), -112);
        EXPECT_EQ(IsFingerPresent(h, &value), -112);
        EXPECT_EQ(ExtractTemplate(h, templ, &size, &quality), -112);
    }
    EXPECT_EQ(SetScannerCallback(nullptr, nullptr), -112);
    // Starts as a non-null value, so the null found afterwards proves that the refused call
    // cleared the output.
    ScannerHandle out = reinterpret_cast<ScannerHandle>(uintptr_t{1});
    EXPECT_EQ(GetScannerHandle(-1, &out), -112);
    EXPECT_EQ(out, nullptr);
}

TEST_F(ScannerManagerTest, NoFingerFailsAfterTheTimeoutWithAnEmptyBuffer) {
    auto camera = backend->AddCamera("CAM-0", 0);
    const std::vector<uint8_t> finger = Ridges(288, 320);
    // A revision 0 camera needs two frames for a capture. The first capture uses up both images,
    // and the second finds only blank frames.
    camera->script().Set({ImageShot(finger, 288, 320), ImageShot(finger, 288, 320), BlankShot()});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    ASSERT_EQ(CaptureImage(h), 0);
    EXPECT_EQ(Info(h).imageEmpty, 0);
    // Shortened after the first capture, which so keeps the default limit of 5000.
    Set(h, 201, 100);
    EXPECT_EQ(CaptureImage(h), -212);
    // The earlier capture filled this buffer, so the zeros show that a failed capture wipes the
    // old print instead of leaving it to be extracted again.
    const std::vector<uint8_t> image = Info(h).image;
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t v) { return v == 0; }));
    EXPECT_EQ(Info(h).imageEmpty, 1);
}

TEST_F(ScannerManagerTest, AbortEndsAnUnlimitedCaptureAndASecondCaptureIsRefused) {
    backend->AddCamera("CAM-0", 1);
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    // 0 means no time limit, so nothing but the abort can end the capture.
    Set(h, 201, 0);
    auto capture = std::async(std::launch::async, [h] { return CaptureImage(h); });
    int running = 0;
    // The abort must meet a capture that is already running, and the second capture must find the
    // scanner busy, so the test waits for the running flag first.
    ASSERT_TRUE(WaitUntil([&] { return IsCapturing(h, &running) == 0 && running == 1; }));
    EXPECT_EQ(CaptureImage(h), -211);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(AbortCapture(h), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)); // returns at once
    ASSERT_EQ(capture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // An aborted capture returns the same -212 as one that timed out; the status alone does not
    // tell them apart.
    EXPECT_EQ(capture.get(), -212);
    EXPECT_EQ(IsCapturing(h, &running), 0);
    EXPECT_EQ(running, 0);
}

TEST_F(ScannerManagerTest, AnImageOfAnotherSizeKeepsTheBuffer) {
    ASSERT_EQ(InitScanners(), 0);
    // Scanners opened by hand take the next free index: the matching sensor gets 0 and the odd one
    // gets 1.
    ASSERT_EQ(OpenScannerWithSensor(0, std::make_shared<SizedSensor>(280, 320)), 0);
    ASSERT_EQ(OpenScannerWithSensor(0, std::make_shared<SizedSensor>(100, 120)), 0);
    ScannerHandle good = Handle(0);
    ASSERT_EQ(CaptureImage(good), 0);
    EXPECT_EQ(Info(good).image, Ridges(280, 320));
    EXPECT_EQ(Info(good).scannerId, "TEST-280x320");
    ScannerHandle odd = Handle(1);
    const std::vector<uint8_t> before = Info(odd).image;
    // 100 by 120 does not fit the scanner's buffer, so the image is dropped with -1. Unlike after
    // a timeout, the buffer keeps its content.
    EXPECT_EQ(CaptureImage(odd), -1);
    EXPECT_EQ(Info(odd).image, before);
    EXPECT_EQ(Info(odd).imageEmpty, 1);
    // Starts at 1, so the 0 proves that the busy mark was taken back although the capture failed.
    int running = 1;
    IsCapturing(odd, &running);
    EXPECT_EQ(running, 0);
}

// Revision 0 accepts a print after two images, revision 1 after three. After a missing frame one
// earlier image still counts: revision 0 then needs one more, 1 + 1 + 1 = 3 frames, and revision 1
// needs two more, 2 + 1 + 2 = 5 frames.
TEST_F(ScannerManagerTest, CameraStabilityCountsFramesByRevision) {
    const std::vector<uint8_t> finger = Ridges(288, 320);
    const auto image = [&] { return ImageShot(finger, 288, 320); };
    struct Case {
        int revision;
        std::vector<simscanner::Shot> script;
        int frames;
    };
    const Case cases[] = {
        {0, {image()}, 2},
        {1, {image()}, 3},
        {0, {image(), MissingShot(), image()}, 3},
        {1, {image(), image(), MissingShot(), image()}, 5},
    };
    for (const Case& c : cases) {
        // Each case gets a new backend and camera, so the frame count starts from zero. The swap
        // happens while the manager is shut down.
        auto local = std::make_shared<simscanner::SimScannerBackend>();
        SetScannerBackend(local);
        auto camera = local->AddCamera("CAM", c.revision);
        camera->script().Set(c.script);
        ASSERT_EQ(InitScanners(), 0);
        EXPECT_EQ(CaptureImage(Handle(0)), 0);
        EXPECT_EQ(camera->FramesRequested(), c.frames) << "revision " << c.revision;
        // Without this shutdown the next round's InitScanners would be refused with -201.
        ASSERT_EQ(UninitScanners(), 0);
    }
}

TEST_F(ScannerManagerTest, BoardRegistersFollowTheBrightnessAtTheNextCapture) {
    auto board = backend->AddEzUsbBoard("BOARD-0");
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    // Two changes come before the capture, and only the later one, 100, decides what the board
    // receives.
    Set(h, 202, 60);
    Set(h, 202, 100);
    EXPECT_EQ(board->Register(35), -1); // pending until the capture
    board->script().Set({ImageShot(Ridges(280, 320), 280, 320)});
    EXPECT_EQ(CaptureImage(h), 0);
    EXPECT_EQ(board->Register(36), 0);
    EXPECT_EQ(board->Register(34), 0);
    // The register does not hold the brightness itself: 100 arrives as 120, with 0 in registers 36
    // and 34.
    EXPECT_EQ(board->Register(35), 120);
    const std::vector<uint8_t> image = Info(h).image;
    // The image came through the nibble stream, its skip and its correction: ridges, not blank.
    long long sum = 0;
    // Needs 64 bits: 280 x 320 = 89600 pixels of up to 255 x 255 = 65025 can add up to about 5.8
    // billion, too much for 32 bits.
    long long squares = 0;
    for (uint8_t v : image) {
        sum += v;
        squares += v * v;
    }
    const double mean = static_cast<double>(sum) / image.size();
    // The variance, as mean of squares minus square of mean. A uniform image gives 0, while half
    // black and half white gives 32512.5 - 16256.25 = 16256.25, so 1000 separates ridges from a
    // blank.
    EXPECT_GT(static_cast<double>(squares) / image.size() - mean * mean, 1000.0);
}

TEST_F(ScannerManagerTest, ABoardThatStopsAnsweringEndsTheCaptureAtOnce) {
    auto board = backend->AddEzUsbBoard("BOARD-0");
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    Set(h, 201, 0); // no limit: only the failure can end it
    // The blank frame keeps the capture going, so the board falls silent in the middle of it. A
    // silent camera, by contrast, is asked again until the time limit.
    board->script().Set({BlankShot(), simscanner::StopShot()});
    EXPECT_EQ(CaptureImage(h), -212);
}

TEST_F(ScannerManagerTest, ACameraThatStopsAnsweringIsRetriedUntilTheTimeout) {
    auto camera = backend->AddCamera("CAM-0", 0);
    const std::vector<uint8_t> finger = Ridges(288, 320);
    // Slow frames still count; after the stop nothing arrives any more.
    camera->script().Set(
        {ImageShot(finger, 288, 320, 20), ImageShot(finger, 288, 320, 20), simscanner::StopShot()});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    EXPECT_EQ(CaptureImage(h), 0);
    // The first capture has used the two slow images, so this one meets only silence. It needs a
    // limit, because a silent camera does not end the capture by itself.
    Set(h, 201, 100);
    EXPECT_EQ(CaptureImage(h), -212);
    int present = 1;
    // A silent camera counts as no finger: the call succeeds and writes 0 over the starting 1.
    EXPECT_EQ(IsFingerPresent(h, &present), 0);
    EXPECT_EQ(present, 0);
}

TEST_F(ScannerManagerTest, CameraBrightnessCodeReachesRegister48) {
    auto camera = backend->AddCamera("CAM-0", 1);
    camera->script().Set({ImageShot(Ridges(288, 320), 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    Set(h, 202, 120);
    ASSERT_EQ(CaptureImage(h), 0);
    // The register holds a code and not the brightness: 120 becomes 11. It is read after the
    // capture, when the setting has reached the camera.
    EXPECT_EQ(camera->Register(48), 11);
    // The part of the exposure above its low 16 bits: 380000 = 5 x 65536 + 52320, so the register
    // holds 5.
    EXPECT_EQ(camera->Register(37), 380000 >> 16); // revision 1 exposure
    int present = 0;
    EXPECT_EQ(IsFingerPresent(h, &present), 0);
    EXPECT_EQ(present, 1);
}

TEST_F(ScannerManagerTest, APluggedCameraIsReportedOnTheNotificationThread) {
    backend->AddCamera("CAM-0", 0);
    ASSERT_EQ(InitScanners(), 0);
    // Plugging from a separate thread makes three threads that can be told apart: the test's, the
    // plugging one and the one that runs the callback.
    std::thread plug([this] { backend->PlugCamera("CAM-PLUGGED", 1); });
    // Taken before the join, because a joined thread object no longer has an id.
    const std::thread::id plugger = plug.get_id();
    plug.join();
    ASSERT_TRUE(log.WaitEvents(1));
    const ScannerEvent event = log.Events()[0];
    EXPECT_EQ(event.scannerId, "CAM-PLUGGED");
    EXPECT_EQ(event.attached, 1);
    EXPECT_NE(event.thread, std::this_thread::get_id());
    EXPECT_NE(event.thread, plugger);
    // When the callback reports the camera, it is already in the table, at the end, so index 1 can
    // be used at once.
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Info(Handle(1)).scannerId, "CAM-PLUGGED");
}

TEST_F(ScannerManagerTest, RemovingScannerZeroMovesTheOtherAndStalesBothHandles) {
    auto first = backend->AddCamera("CAM-0", 0);
    backend->AddCamera("CAM-1", 0);
    ASSERT_EQ(InitScanners(), 0);
    // Both handles are taken before the removal, to see what becomes of them.
    ScannerHandle h0 = Handle(0);
    ScannerHandle h1 = Handle(1);
    std::thread([&] { backend->UnplugCamera(first->identifier()); }).join();
    ASSERT_TRUE(log.WaitEvents(1));
    EXPECT_EQ(log.Events()[0].scannerId, "CAM-0");
    EXPECT_EQ(log.Events()[0].attached, 0);
    EXPECT_EQ(Count(), 1);
    // CAM-1 moves down from index 1 to 0.
    EXPECT_EQ(Info(Handle(0)).scannerId, "CAM-1");
    int running = 0;
    EXPECT_EQ(IsCapturing(h0, &running), -112);
    // CAM-1 is still connected, yet its old handle is refused as well. After a removal, callers
    // must fetch new handles for the scanners that remain.
    EXPECT_EQ(IsCapturing(h1, &running), -112);
    EXPECT_EQ(CaptureImage(h1), -112);
}

TEST_F(ScannerManagerTest, ACameraPluggedIntoAFullTableIsRefused) {
    // Ten boards fill the table exactly. Start-up accepts them; eleven devices would make it fail.
    for (int i = 0; i < 10; ++i) {
        backend->AddEzUsbBoard("BOARD-" + std::to_string(i));
    }
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_EQ(Count(), 10);
    backend->PlugCamera("CAM-LATE", 0);
    // Waiting for the message first makes sure the plugging has been dealt with before the event
    // list is checked for being empty.
    ASSERT_TRUE(log.WaitMessages(1));
    EXPECT_EQ(log.Messages()[0], "Device number is exceeded.");
    EXPECT_TRUE(log.Events().empty());
    EXPECT_EQ(Count(), 10);
}

TEST_F(ScannerManagerTest, WithoutHotplugStartUpCamerasStillWork) {
    // Has to precede InitScanners, which sets up the plug notifications and reports their failure
    // as a message while still returning 0.
    backend->SetHotplugSupported(false);
    auto camera = backend->AddCamera("CAM-0", 0);
    camera->script().Set({ImageShot(Ridges(288, 320), 288, 320)});
    ASSERT_EQ(InitScanners(), 0);
    ASSERT_TRUE(log.WaitMessages(1));
    EXPECT_EQ(log.Messages()[0], "CreateWindowEx is failed");
    EXPECT_EQ(CaptureImage(Handle(0)), 0);
    backend->PlugCamera("CAM-LATE", 0);
    // Without notifications the late camera does not enter the table, so the count stays at the
    // one found at start-up.
    EXPECT_EQ(Count(), 1);
}

TEST_F(ScannerManagerTest, UnpluggingACapturingCameraEndsTheCaptureBeforeTheSensorGoes) {
    auto camera = backend->AddCamera("CAM-0", 0);
    ASSERT_EQ(InitScanners(), 0);
    ScannerHandle h = Handle(0);
    // Without a time limit, the end of the capture can come only from the unplugging.
    Set(h, 201, 0);
    auto capture = std::async(std::launch::async, [h] { return CaptureImage(h); });
    // A requested frame proves that the capture is at work inside the sensor, which is the moment
    // when removing it matters.
    ASSERT_TRUE(WaitUntil([&] { return camera->FramesRequested() > 0; }));
    backend->UnplugCamera(camera->identifier());
    ASSERT_EQ(capture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(capture.get(), -212);
    // The event is awaited before counting, since the removal is reported from another thread.
    ASSERT_TRUE(log.WaitEvents(1));
    EXPECT_EQ(Count(), 0);
}

TEST_F(ScannerManagerTest, UninitAbortsRunningCapturesAndWaitsForThem) {
    auto camera = backend->AddCamera("CAM-0", 1);
    backend->AddEzUsbBoard("BOARD-0");
    ASSERT_EQ(InitScanners(), 0);
    std::vector<std::future<int>> captures;
    // Index 0 is the camera and index 1 the board, so both kinds of capture are covered.
    for (int i = 0; i < 2; ++i) {
        ScannerHandle h = Handle(i);
        Set(h, 201, 0);
        captures.push_back(std::async(std::launch::async, [h] { return CaptureImage(h); }));
    }
    int running = 0;
    // Both captures must be running before the shutdown; one that started later would be refused
    // and not aborted.
    for (int i = 0; i < 2; ++i) {
        ScannerHandle h = Handle(i);
        ASSERT_TRUE(WaitUntil([&] { return IsCapturing(h, &running) == 0 && running == 1; }));
    }
    // Returns 0 although two captures without a limit are running, so it has to end them itself
    // before the scanners go.
    EXPECT_EQ(UninitScanners(), 0);
    for (auto& capture : captures) {
        ASSERT_EQ(capture.wait_for(std::chrono::seconds(5)), std::future_status::ready);
        EXPECT_EQ(capture.get(), -212);
    }
    EXPECT_EQ(Count(), 0);
}

// Plugging, unplugging, capturing and aborting from several threads at once, in bounded rounds.
TEST_F(ScannerManagerTest, PlugUnplugCaptureAndAbortFromManyThreads) {
    const std::vector<uint8_t> finger = Ridges(288, 320);
    // This camera stays at index 0 and delivers blank frames, so its captures run into the time
    // limit. Index 1 exists only while the plugging thread has a camera connected.
    backend->AddCamera("CAM-BASE", 0)->script().Set({BlankShot()});
    ASSERT_EQ(InitScanners(), 0);
    std::atomic<bool> stop{false};
    std::thread plugger([&] {
        for (int round = 0; round < 20 && !stop; ++round) {
            // The revision alternates between 0 and 1, so both capture variants meet the removal.
            auto camera = backend->PlugCamera("CAM-" + std::to_string(round), round % 2);
            camera->script().Set({ImageShot(finger, 288, 320)});
            std::this_thread::yield();
            backend->UnplugCamera(camera->identifier());
        }
    });
    std::thread capturer([&] {
        for (int round = 0; round < 40 && !stop; ++round) {
            ScannerHandle h = nullptr;
            // Round parity switches between the lasting scanner and the one that comes and goes. A
            // failed lookup is normal here and just skips the round.
            if (GetScannerHandle(round % 2, &h) == 0) {
                int timeout = 30;
                SetScannerParameter(h, 201, &timeout);
                const int r = CaptureImage(h);
                // Four results are legal: 0 for an image, -212 for a time limit, abort or removal,
                // -211 for a busy scanner, and -112 when the handle went stale after the lookup.
                EXPECT_TRUE(r == 0 || r == -212 || r == -211 || r == -112) << r;
            }
        }
    });
    std::thread aborter([&] {
        for (int round = 0; round < 200 && !stop; ++round) {
            ScannerHandle h = nullptr;
            if (GetScannerHandle(round % 2, &h) == 0) {
                const int r = AbortCapture(h);
                // -112 is accepted because the camera can vanish between lookup and abort. Most
                // other rounds may find no capture running, and that must give 0 as well.
                EXPECT_TRUE(r == 0 || r == -112) << r;
            }
            std::this_thread::yield();
        }
    });
    // All three threads are joined before the shutdown, because they use local variables of this
    // test and the manager itself.
    plugger.join();
    capturer.join();
    aborter.join();
    EXPECT_EQ(UninitScanners(), 0);
    EXPECT_EQ(Count(), 0);
}

} // namespace
