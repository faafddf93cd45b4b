// The stored choice of shown event kinds: "LogEvent" absent, the saved bytes, a shorter value, and
// what the choice hides.
#include "MonitorTestSupport.h"

#include "logs/monitor/EventShowFlags.h"
#include "portavia_sdk.h"

using namespace monitortest;

namespace {

// Checks how the choice of shown event kinds is saved, loaded and applied. The value holds 42
// pairs of 4-byte words, low byte first: one from g_EventShowFlags, then one from
// g_EventShowFlags2, 336 bytes in all. Both arrays are globals that the fixture fills with 1, so
// each test first changes what it wants to see altered.
class MonitorEventFlags : public MonitorFixture {};

TEST_F(MonitorEventFlags, AbsentValueShowsEverythingAndSavedBytesArePairsOfWords) {
    g_EventShowFlags[3] = 0;
    g_EventShowFlags2[5] = 0;
    LoadEventShowFlags();
    EXPECT_EQ(g_EventShowFlags[3], 1);
    EXPECT_EQ(g_EventShowFlags2[5], 1);

    g_EventShowFlags[0] = 0;
    g_EventShowFlags[41] = 0;
    g_EventShowFlags2[1] = 7; // stored as 1
    g_EventShowFlags[42] = 0; // beyond the 42 kinds: not stored
    SaveEventShowFlags();
    const QByteArray bytes = OpenSettingsFile()->value("Portavia/LogEvent").toByteArray();
    QByteArray expected;
    for (int i = 0; i < 42; ++i) {
        const char show = (i == 0 || i == 41) ? 0 : 1;
        // The explicit length matters: as a plain C string this literal would end at its first
        // zero byte.
        expected.append(QByteArray::fromRawData("\0\0\0\0", 4));
        expected[expected.size() - 4] = show;
        expected.append(QByteArray::fromRawData("\1\0\0\0", 4));
    }
    EXPECT_EQ(bytes.toHex().toStdString(), expected.toHex().toStdString());

    // With all flags back at 1, the zeros checked below can only come from the file.
    std::fill(std::begin(g_EventShowFlags), std::end(g_EventShowFlags), 1);
    LoadEventShowFlags();
    EXPECT_EQ(g_EventShowFlags[0], 0);
    EXPECT_EQ(g_EventShowFlags[41], 0);
    EXPECT_EQ(g_EventShowFlags[1], 1);
}

TEST_F(MonitorEventFlags, AShorterValueSetsOnlyThePairsItHolds) {
    // 16 bytes are two pairs of 8.
    QByteArray two(16, '\0'); // pairs 0 and 1: all 0
    OpenSettingsFile()->setValue("Portavia/LogEvent", two);
    g_EventShowFlags[2] = 0; // untouched by the short value
    LoadEventShowFlags();
    EXPECT_EQ(g_EventShowFlags[0], 0);
    EXPECT_EQ(g_EventShowFlags2[1], 0);
    EXPECT_EQ(g_EventShowFlags[2], 0);
    EXPECT_EQ(g_EventShowFlags[3], 1);
}

TEST_F(MonitorEventFlags, EveryKindNoHidesTheNamedKindsOnly) {
    for (int i = 0; i < 42; ++i) {
        g_EventShowFlags[i] = 0;
    }
    for (uint8_t code : {10, 1, 55, 39, 128, 73}) {
        EXPECT_FALSE(IsMonitorEventShown(code)) << int(code);
    }
    // These codes stay shown even with all 42 flags at 0.
    for (uint8_t code : {130, 111, 194, 250, 0}) {
        EXPECT_TRUE(IsMonitorEventShown(code)) << int(code);
    }
    TQLogRecord r{};
    r.event = 250;
    EXPECT_TRUE(MonitorEngine().QueueTerminalRecord(r, 1, 11));
    r.event = 55;
    EXPECT_FALSE(MonitorEngine().QueueTerminalRecord(r, 1, 11));
}

} // namespace
