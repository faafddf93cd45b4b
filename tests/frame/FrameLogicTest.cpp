// Scanner bookkeeping, packet-trace lines and the frame's minimum size.
#include "core/app/PortaviaApp.h"
#include "frame/FrameLogic.h"

#include <gtest/gtest.h>

namespace {

int Callback(const char*, int, void*) {
    return 1;
}

TEST(FrameScanners, StartWithoutScannerKeepsTheMatcher) {
    StandInSetScannerCount(0);
    ScannerSlots s;
    StartScannersAndMatcher(s, nullptr, &Callback);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.scanner, nullptr);
    EXPECT_NE(s.matcher, nullptr);
    StopScannersAndMatcher(s);
    EXPECT_EQ(s.matcher, nullptr);
}

TEST(FrameScanners, UnplugAndPlugAgain) {
    theApp.UseISOTemplate = 1;
    StandInSetScannerCount(1);
    ScannerSlots s;
    StartScannersAndMatcher(s, nullptr, &Callback);
    ASSERT_NE(s.scanner, nullptr);
    const int callsAtStart = StandInLastParameter().calls;
    EXPECT_EQ(StandInLastParameter().id, 311);
    EXPECT_EQ(StandInLastParameter().value, 1);

    StandInSetScannerCount(0);
    OnScannerCountChanged(s);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.scanner, nullptr);

    StandInSetScannerCount(1);
    OnScannerCountChanged(s);
    EXPECT_EQ(s.count, 1);
    EXPECT_NE(s.scanner, nullptr);
    EXPECT_EQ(StandInLastParameter().calls, callsAtStart + 1);
    EXPECT_EQ(StandInLastParameter().handle, s.scanner);

    // A second scanner keeps the handle of scanner 0 and sets nothing again.
    ScannerHandle kept = s.scanner;
    StandInSetScannerCount(2);
    OnScannerCountChanged(s);
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.scanner, kept);
    EXPECT_EQ(StandInLastParameter().calls, callsAtStart + 1);
    StopScannersAndMatcher(s);
    StandInSetScannerCount(0);
    theApp.UseISOTemplate = 0;
}

TEST(PacketTrace, LengthByFirstByte) {
    uint8_t packet[32];
    for (int i = 0; i < 32; ++i) {
        packet[i] = uint8_t(0xA0 + i);
    }
    packet[0] = 0x40;
    EXPECT_EQ(FormatPacketTrace(true, packet), "Send:    40 a1 a2 a3 a4 a5 a6 a7 a8 a9 aa ab ac");
    packet[0] = 0x42;
    const QString thirty = FormatPacketTrace(false, packet);
    EXPECT_TRUE(thirty.startsWith("Receive: 42 a1 "));
    EXPECT_EQ(thirty.size(), 9 + 30 * 3 - 1);
    packet[0] = 0x0F;
    EXPECT_EQ(FormatPacketTrace(false, packet).size(), 9 + 15 * 3 - 1);
}

TEST(FrameSize, DraggedEdgeIsMovedBackToTheMinimum) {
    const QRect start(100, 50, 900, 800);
    QRect left = start;
    left.setLeft(start.left() + 50); // 850 wide
    EXPECT_EQ(ApplyMinimumSize(left, kEdgeLeft), QRect(104, 50, 896, 800));
    QRect right = start;
    right.setWidth(850);
    EXPECT_EQ(ApplyMinimumSize(right, kEdgeRight), QRect(100, 50, 896, 800));
    QRect top = start;
    top.setTop(start.top() + 100); // 700 high
    EXPECT_EQ(ApplyMinimumSize(top, kEdgeTop), QRect(100, 110, 900, 740));
    QRect corner(0, 0, 500, 500);
    EXPECT_EQ(ApplyMinimumSize(corner, kEdgeBottomRight), QRect(0, 0, 896, 740));
    EXPECT_EQ(ApplyMinimumSize(start, kEdgeLeft), start);
}

TEST(FrameSize, DefaultPlacementIsCentred) {
    const QRect r = DefaultFramePlacement(QRect(0, 0, 1920, 1080));
    EXPECT_EQ(r.size(), QSize(896, 740));
    EXPECT_EQ(r.center(), QRect(0, 0, 1920, 1080).center());
}

} // namespace
