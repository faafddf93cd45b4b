// Access-table, blacklist and log commands against an in-memory transport: the bytes of one
// command of each exchange pattern, pinned by hand-worked packets, and the reply times.
#include "../packet/PacketTestSupport.h"
#include "../support/FakeTransport.h"

#include "common/HandleTable.h"
#include "terminal/TerminalAccessTables.h"
#include "terminal/TerminalLogs.h"

#include <functional>

using namespace portavia::test;

namespace {

// These four bytes add up to 123 + 123 + 60 + 60 = 366, the number that each hand-worked checksum
// below starts with.
const Bytes kMarker = bytes({0x7B, 0x7B, 0x3C, 0x3C});
// Follows the checksum and is not part of the sum.
const Bytes kEnd = bytes({0x3E, 0x3E, 0x7D, 0x7D});
// The packet count is the only byte here that isn't zero, which gives the + 1 in the sums below.
const Bytes kSingleToTerminal0 = bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}); // ID, flags, index, count 1

// No device ID is set on the handle, so the packets go to terminal 0 unencrypted and can be
// written out byte by byte.
struct TablesWire : ::testing::Test {
    FakeTransport fake;
    int h = -1;

    void SetUp() override {
        StartSdk();
        FakeTransport::Install(TQ_HANDLE_TCP);
        h = fake.Open(TQ_HANDLE_TCP);
    }

    // Time-outs of the receive calls, in order.
    std::vector<int> receiveTimeouts() const {
        // The time-outs are matched to the recorded calls by position, and sends take a place too.
        // For the calls send, receive, receive the result is the time-outs at positions 1 and 2;
        // other kinds of call don't move the position.
        std::vector<int> out;
        const auto timeouts = fake.Timeouts();
        size_t i = 0;
        for (const auto& call : fake.Calls()) {
            if (call == "receive" || call == "send") {
                if (call == "receive" && i < timeouts.size()) {
                    out.push_back(timeouts[i]);
                }
                ++i;
            }
        }
        return out;
    }
};

TEST_F(TablesWire, DeleteAllAccessGroupsIsOneSimpleExchange) {
    // Reply: command 87, code 0. Sum 366 + 1 + 87 = 454 = 0x1C6.
    fake.QueueReceive(
        concat({kMarker, kSingleToTerminal0, bytes({0, 0, 0, 0, 87, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                bytes({0xC6, 0x01, 0, 0}), kEnd}));
    // The reply had to be queued first, because this one call both sends the command and waits for
    // the answer.
    ASSERT_EQ(TQ_DeleteAllAccessGroup(h), TQ_OK);
    // Command 87 with 0xFFFF in both words: 366 + 1 + 87 + 4 x 255 = 1474 = 0x5C2.
    const Bytes expected = concat({kMarker, kSingleToTerminal0,
                                   bytes({0, 0, 0, 0, 87, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0}),
                                   bytes({0xC2, 0x05, 0, 0}), kEnd});
    // Comparing all that was sent also shows that there is no second packet: the ID travels in the
    // header words, without data.
    EXPECT_EQ(fake.Sent(), expected);
}

TEST_F(TablesWire, AddBlacklistIsAnAnnouncedTransfer) {
    // Reply to the announcement and the final reply: command 182, code 0. 366 + 1 + 182 = 549 = 0x225.
    const Bytes reply =
        concat({kMarker, kSingleToTerminal0, bytes({0, 0, 0, 0, 0xB6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                bytes({0x25, 0x02, 0, 0}), kEnd});
    // One reply answers the announcement and the other the data. With only the first, the call
    // would still be waiting for its final reply.
    fake.QueueReceive(concat({reply, reply}));
    // The values make the byte order visible: 0x01020304 goes out as 04 03 02 01, and 1000, which
    // is 0x3E8, as E8 03 00 00.
    const TQBlacklistEntry entries[3] = {{1, {}, 0x01020304}, {2, {}, 1000}, {1, {}, 7}};
    ASSERT_EQ(TQ_AddBlacklist(h, 3, entries), TQ_OK);

    // Announcement: command 182, word 1 = 3, word 2 = 24. 366 + 1 + 182 + 3 + 24 = 576 = 0x240.
    const Bytes announcement =
        concat({kMarker, kSingleToTerminal0, bytes({0, 0, 0, 0, 0xB6, 0, 0, 0, 3, 0, 0, 0, 24, 0, 0, 0}),
                bytes({0x40, 0x02, 0, 0}), kEnd});
    // Data packet: length 24, same command and words. Header 366 + 1 + 24 + 182 + 3 + 24 = 600;
    // entries 11 + 237 + 8 = 256; total 856 = 0x358.
    const Bytes data =
        concat({kMarker, kSingleToTerminal0, bytes({24, 0, 0, 0, 0xB6, 0, 0, 0, 3, 0, 0, 0, 24, 0, 0, 0}),
                bytes({1, 0, 0, 0, 0x04, 0x03, 0x02, 0x01}), bytes({2, 0, 0, 0, 0xE8, 0x03, 0, 0}),
                bytes({1, 0, 0, 0, 7, 0, 0, 0}), bytes({0x58, 0x03, 0, 0}), kEnd});
    EXPECT_EQ(fake.Sent(), concat({announcement, data}));
}

TEST_F(TablesWire, ReadLogCacheIsARequestedTransfer) {
    // Reply: one packet, length 32, command 17, code 0, word 1 = 2. Header 366 + 1 + 32 + 17 + 2 =
    // 418; records 140 + 54; total 612 = 0x264.
    fake.QueueReceive(concat(
        {kMarker, kSingleToTerminal0, bytes({32, 0, 0, 0, 17, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}),
         bytes({1, 0, 2, 0, 0, 0, 0, 0x5F, 42, 0, 0, 0, 0, 0, 0, 0}),
         bytes({0x30, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 0}), bytes({0x64, 0x02, 0, 0}), kEnd}));
    std::vector<TQLogRecord> records(TQ_MAX_LOG_CACHE_RECORDS);
    int count = -1;
    // The reply brings its records along, so the exchange ends there: the request is the only
    // packet the SDK sends.
    ASSERT_EQ(TQ_ReadLogCache(h, &count, records.data()), TQ_OK);
    // Request: command 17. 366 + 1 + 17 = 384 = 0x180.
    EXPECT_EQ(fake.Sent(),
              concat({kMarker, kSingleToTerminal0, bytes({0, 0, 0, 0, 17, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                      bytes({0x80, 0x01, 0, 0}), kEnd}));
    ASSERT_EQ(count, 2);
    // The first record starts with 1, 0, 2, 0: one byte of event, one of sub-event, then a
    // two-byte T&A event with the low byte first. The time follows in four bytes, 00 00 00 5F,
    // which is 0x5F000000.
    EXPECT_EQ(records[0].event, 1);
    EXPECT_EQ(records[0].subEvent, 0);
    EXPECT_EQ(records[0].tnaEvent, 2);
    EXPECT_EQ(records[0].time, 0x5F000000);
    EXPECT_EQ(records[0].userId, 42u);
    EXPECT_EQ(records[1].event, 0x30);
    EXPECT_EQ(records[1].subEvent, 1);
    // Only the second byte of the time is set, giving 1 x 256, and only the third of the user ID,
    // giving 1 x 65536. A swapped byte order would give other numbers.
    EXPECT_EQ(records[1].time, 256);
    EXPECT_EQ(records[1].userId, 65536u);
    EXPECT_EQ(records[1].deviceId, 3u);
}

// The time each read waits for its reply on TCP (default time-out 4000 ms).
TEST_F(TablesWire, ReplyTimes) {
    int count = 0;
    // One buffer of 1 MiB is cast to the record type of each call, so the cases need no arrays of
    // their own.
    std::vector<uint8_t> room(1 << 20);
    uint32_t n = 0;
    // Pairs a call with the time-out expected for its first receive. The functions hold references
    // to the locals above, so they are valid only inside this test.
    struct Case {
        const char* call;
        std::function<int()> run;
        int wait;
    };
    // The classic tables wait longer the more bytes a full table has. For the schedules the extra
    // time is 351.56 ms, cut to 351, so 10351 in all. The other calls have fixed times.
    const Case cases[] = {
        // time-out for 64 x 180 = 11520 bytes: 11520 x 8000 / 262144 + 10000
        {"GetAllTimeSchedule",
         [&] { return TQ_GetAllTimeSchedule(h, &count, reinterpret_cast<TQTimeSchedule*>(room.data())); },
         10351},
        {"GetAllHoliday",
         [&] { return TQ_GetAllHoliday(h, &count, reinterpret_cast<TQHoliday*>(room.data())); }, 10060},
        {"GetAllAccessGroup",
         [&] { return TQ_GetAllAccessGroup(h, &count, reinterpret_cast<TQAccessGroup*>(room.data())); },
         10203},
        {"GetAllHolidayEx",
         [&] { return TQ_GetAllHolidayEx(h, &count, reinterpret_cast<TQHolidayEx*>(room.data())); }, 4000},
        {"ReadBlacklist",
         [&] { return TQ_ReadBlacklist(h, &count, reinterpret_cast<TQBlacklistEntry*>(room.data())); }, 4000},
        {"ReadLog", [&] { return TQ_ReadLog(h, 1, 2, &count, reinterpret_cast<TQLogRecord*>(room.data())); },
         20000},
        {"ReadNextLog",
         [&] { return TQ_ReadNextLog(h, 1, 2, &count, reinterpret_cast<TQLogRecord*>(room.data())); }, 20000},
        {"GetLogCount", [&] { return TQ_GetLogCount(h, &n); }, 4000},
        {"StartLogMonitoring", [&] { return TQ_StartLogMonitoring(h); }, 8000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Drops the calls and time-outs of the previous case; otherwise waits[0] would still be
        // the first case's value.
        fake.ClearRecord();
        EXPECT_NE(c.run(), TQ_OK); // nothing comes back
        const auto waits = receiveTimeouts();
        // Has to stop the test here, since waits[0] on an empty vector would be undefined.
        ASSERT_FALSE(waits.empty());
        EXPECT_EQ(waits[0], c.wait);
    }

    // Extended writes: 5000 ms for the reply to the announcement and for the final reply.
    fake.ClearRecord();
    // A single reply lets the announcement succeed. The call then sends its data and fails while
    // waiting for the final reply, so both waits are recorded.
    fake.QueueReceive(refPacket({.command = 90}));
    const TQHolidayEx none{};
    EXPECT_NE(TQ_SetAllHolidayEx(h, 1, &none), TQ_OK);
    // The first receive waits for the reply to the announcement, the last one for the final reply.
    EXPECT_EQ(receiveTimeouts().front(), 5000);
    EXPECT_EQ(receiveTimeouts().back(), 5000);
}

TEST_F(TablesWire, BadArgumentsSendNothing) {
    int count = 0;
    TQLogRecord record{};
    EXPECT_EQ(TQ_AddTimeSchedule(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_GetAllHoliday(h, nullptr, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_AddAccessGroupEx(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    // A negative count is refused as such, while the next line has a valid count but no entries to
    // go with it.
    EXPECT_EQ(TQ_AddBlacklist(h, -1, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_AddBlacklist(h, 2, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadLog(h, 0, 0, &count, nullptr), TQ_ERR_OUT_OF_RANGE);
    // The pointers are good here; only the capacity of -1 is wrong.
    EXPECT_EQ(tq::ReadLogCache(h, &count, &record, -1), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_GetLogCount(h, nullptr), TQ_ERR_OUT_OF_RANGE);
    // Checked once for all the calls above: the handle is open, so any packet sent before the
    // arguments were checked would appear here.
    EXPECT_TRUE(fake.Sent().empty());

    // The record pointer is null as well, yet the handle error is the one returned, so the handle
    // is checked first.
    EXPECT_EQ(TQ_GetAllTimeScheduleEx(-1, &count, nullptr), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_DeleteHolidayEx(300, 1), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_ClearLogCache(17), TQ_ERR_INVALID_HANDLE);
}

} // namespace
