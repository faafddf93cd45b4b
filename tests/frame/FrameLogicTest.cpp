// Scanner bookkeeping, packet-trace lines and the frame's minimum size.
#include "core/app/PortaviaApp.h"
#include "frame/FrameLogic.h"

#include <gtest/gtest.h>

#include "SimScanners.h"
#include "fingerprint/engine/Matcher.h"

#include <condition_variable>
#include <mutex>

namespace {

// Counts the scanner manager's reports, which arrive on its notification thread.
struct Reports {
    // Guards count, which the notification thread raises while the test thread reads it.
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    // Waits for a running total, not for the next event, so a report that arrived before the call
    // still counts. Gives up with false after five seconds.
    bool WaitFor(int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return count >= n; });
    }
};

int Record(const char*, int, void* user) {
    // The pointer is the Reports object handed to StartScannersAndMatcher together with this
    // callback.
    auto* reports = static_cast<Reports*>(user);
    std::lock_guard lock(reports->mutex);
    ++reports->count;
    reports->changed.notify_all();
    return 1;
}

class FrameScanners : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_shared<simscanner::SimScannerBackend>();
        SetScannerBackend(backend);
        // An empty hook keeps the scanner messages from appearing during the tests.
        SetScannerMessageHook([](const char*) {});
    }
    void TearDown() override {
        // Stop first, while the simulated backend is still installed, and only then take the
        // backend away.
        StopScannersAndMatcher(scanners);
        SetScannerBackend(nullptr);
        SetScannerMessageHook(nullptr);
        theApp.UseISOTemplate = 0;
    }
    static int IsoOutput(ScannerHandle handle) {
        ScannerEntryInfo info;
        // -1 marks a handle that cannot be queried, distinct from the settings 0 and 1.
        return GetScannerEntryInfo(handle, &info) == 0 ? info.isoOutput : -1;
    }
    std::shared_ptr<simscanner::SimScannerBackend> backend;
    ScannerSlots scanners;
    Reports reports;
};

TEST_F(FrameScanners, StartWithoutScannerKeepsTheMatcher) {
    // No camera has been added, so there is no scanner handle, yet the matcher must exist for work
    // that needs no scanner.
    StartScannersAndMatcher(scanners, &reports, &Record);
    EXPECT_EQ(scanners.count, 0);
    EXPECT_EQ(scanners.scanner, nullptr);
    EXPECT_NE(scanners.matcher, nullptr);
    StopScannersAndMatcher(scanners);
    EXPECT_EQ(scanners.matcher, nullptr);
}

TEST_F(FrameScanners, UnpluggingTheOnlyScannerAndPluggingOneAgain) {
    // Set before the start, which passes the choice on to both the scanner and the matcher. The
    // scanner plugged in later must get it too.
    theApp.UseISOTemplate = 1;
    auto camera = backend->AddCamera("CAM-0", 0);
    StartScannersAndMatcher(scanners, &reports, &Record);
    ASSERT_EQ(scanners.count, 1);
    ASSERT_NE(scanners.scanner, nullptr);
    EXPECT_EQ(IsoOutput(scanners.scanner), 1);
    EXPECT_EQ(scanners.matcher->isoTemplates, 1);

    backend->UnplugCamera(camera->identifier());
    // The unplugging is reported from another thread, so the test waits for the report before it
    // has the slots brought up to date.
    ASSERT_TRUE(reports.WaitFor(1));
    OnScannerCountChanged(scanners);
    EXPECT_EQ(scanners.count, 0);
    EXPECT_EQ(scanners.scanner, nullptr);

    backend->PlugCamera("CAM-1", 1);
    // The total is 2 because the unplugging was report 1.
    ASSERT_TRUE(reports.WaitFor(2));
    OnScannerCountChanged(scanners);
    EXPECT_EQ(scanners.count, 1);
    ASSERT_NE(scanners.scanner, nullptr);
    EXPECT_EQ(IsoOutput(scanners.scanner), 1);

    // A second scanner keeps the handle of scanner 0.
    const ScannerHandle kept = scanners.scanner;
    backend->PlugCamera("CAM-2", 0);
    ASSERT_TRUE(reports.WaitFor(3));
    OnScannerCountChanged(scanners);
    EXPECT_EQ(scanners.count, 2);
    EXPECT_EQ(scanners.scanner, kept);
}

TEST(PacketTrace, LengthByFirstByte) {
    uint8_t packet[32];
    for (int i = 0; i < 32; ++i) {
        // Each byte shows its position, so a wrong length or offset is visible in the text.
        packet[i] = uint8_t(0xA0 + i);
    }
    packet[0] = 0x40;
    // First byte 0x40 gives 13 bytes, the last being ac.
    EXPECT_EQ(FormatPacketTrace(true, packet), "Send:    40 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac");
    packet[0] = 0x42;
    const QString thirty = FormatPacketTrace(false, packet);
    EXPECT_TRUE(thirty.startsWith("Receive: 42 a1 "));
    // Nine characters of prefix, then 30 bytes of two digits and a space, less the final space:
    // 98.
    EXPECT_EQ(thirty.size(), 9 + 30 * 3 - 1);
    packet[0] = 0x0F;
    // A first byte of 0x0F gives 15 bytes, so 53 characters.
    EXPECT_EQ(FormatPacketTrace(false, packet).size(), 9 + 15 * 3 - 1);
}

TEST(FrameSize, DraggedEdgeIsMovedBackToTheMinimum) {
    const QRect start(100, 50, 900, 800);
    QRect left = start;
    left.setLeft(start.left() + 50); // 850 wide
    // The right edge stays where it was: 100 + 900 = 1000, and 1000 - 896 puts the left edge at
    // 104.
    EXPECT_EQ(ApplyMinimumSize(left, kEdgeLeft), QRect(104, 50, 896, 800));
    QRect right = start;
    right.setWidth(850);
    EXPECT_EQ(ApplyMinimumSize(right, kEdgeRight), QRect(100, 50, 896, 800));
    QRect top = start;
    top.setTop(start.top() + 100); // 700 high
    // The bottom edge stays at 50 + 800 = 850, so a height of 740 puts the top at 110.
    EXPECT_EQ(ApplyMinimumSize(top, kEdgeTop), QRect(100, 110, 900, 740));
    QRect corner(0, 0, 500, 500);
    // The bottom right corner is the dragged one, so the origin stays and both sizes grow.
    EXPECT_EQ(ApplyMinimumSize(corner, kEdgeBottomRight), QRect(0, 0, 896, 740));
    // A frame already above the minimum comes back unchanged.
    EXPECT_EQ(ApplyMinimumSize(start, kEdgeLeft), start);
}

TEST(FrameSize, DefaultPlacementIsCentred) {
    const QRect r = DefaultFramePlacement(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(r.size(), QSize(896, 740));
    EXPECT_EQ(r.center(), QRect(0, 0, 1920, 1080).center());
}

} // namespace
