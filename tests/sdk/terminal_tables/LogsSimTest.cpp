// Terminal logs against the terminal simulator, plain and encrypted.
#include "TablesTestSupport.h"

#include "terminal/TerminalLogs.h"

using namespace portavia::test;
using portavia::sim::LogStore;
using portavia::sim::makeLogRecord;

namespace {

using TerminalLogs = TerminalOnTcp;

// Ten events at times 1000, 1010, ... 1090, user IDs 1..10.
void FillLog(LogStore& log) {
    // For example, i = 2 gives event 3 at time 1020 for user 3. Events go in through record(),
    // which also feeds the cache read in a later test.
    for (uint32_t i = 0; i < 10; ++i) {
        log.record(makeLogRecord(static_cast<uint8_t>(i + 1), 1000 + 10 * i, i + 1));
    }
}

// Reads only the first count records, because the buffers are larger than the replies. The count
// must not exceed the vector's size.
std::vector<uint32_t> UsersOf(const std::vector<TQLogRecord>& records, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(records[static_cast<size_t>(i)].userId);
    }
    return out;
}

TEST_P(TerminalLogs, LogComesInBlocksOfTheTerminalsSize) {
    onState<LogStore>([](LogStore& log) {
        FillLog(log);
        // Both ends of the range count: 1020 to 1080 covers users 3 to 9. Seven events in blocks
        // of three arrive as 3, 3 and 1.
        log.blockSize = 3;
    });
    std::vector<TQLogRecord> records(TQ_MAX_LOG_BLOCK_RECORDS);
    int count = -1;
    ASSERT_EQ(TQ_ReadLog(h, 1020, 1080, &count, records.data()), TQ_OK);
    EXPECT_EQ(UsersOf(records, count), (std::vector<uint32_t>{3, 4, 5}));
    EXPECT_EQ(records[0].event, 3);
    EXPECT_EQ(records[0].time, 1020);
    // Each block starts again at the front of the buffer, so a caller has to use or copy the
    // records before asking for the next block.
    ASSERT_EQ(TQ_ReadNextLog(h, 1020, 1080, &count, records.data()), TQ_OK);
    EXPECT_EQ(UsersOf(records, count), (std::vector<uint32_t>{6, 7, 8}));
    ASSERT_EQ(TQ_ReadNextLog(h, 1020, 1080, &count, records.data()), TQ_OK);
    EXPECT_EQ(UsersOf(records, count), (std::vector<uint32_t>{9}));
    // The end of the log is a successful read with no records, not an error, so a read loop has to
    // stop on count 0.
    ASSERT_EQ(TQ_ReadNextLog(h, 1020, 1080, &count, records.data()), TQ_OK);
    EXPECT_EQ(count, 0);

    // The first read asks with param 0, the next ones with param 1, each with the same times.
    const auto reads = framesOf(18);
    ASSERT_EQ(reads.size(), 4u);
    for (size_t i = 0; i < reads.size(); ++i) {
        EXPECT_EQ(reads[i].header.param, i == 0 ? 0u : 1u);
        EXPECT_EQ(reads[i].header.word1, 1020u);
        EXPECT_EQ(reads[i].header.word2, 1080u);
    }
}

TEST_P(TerminalLogs, LargeBlockSpansManyPackets) {
    // Puts the events directly into the log and gives the last one distinct values in several
    // fields, so a wrong offset in the reassembled data shows up.
    onState<LogStore>([](LogStore& log) {
        for (uint32_t i = 0; i < 3000; ++i) {
            log.records.push_back(makeLogRecord(1, 5000 + i, i, static_cast<uint16_t>(i), 2, 9));
        }
    });
    std::vector<TQLogRecord> records(TQ_MAX_LOG_BLOCK_RECORDS);
    int count = -1;
    // Zero for both times sets no limits: events from 5000 to 7999 all come back.
    ASSERT_EQ(TQ_ReadLog(h, 0, 0, &count, records.data()), TQ_OK);
    ASSERT_EQ(count, 3000);
    EXPECT_EQ(records[2999].userId, 2999u);
    EXPECT_EQ(records[2999].tnaEvent, 2999);
    EXPECT_EQ(records[2999].subEvent, 2);
    EXPECT_EQ(records[2999].deviceId, 9u);
}

TEST_P(TerminalLogs, EmptyReplyCarriesNoRecordsWhateverItsWordSays) {
    // The reply announces 5 records but carries none. The buffer below has room for 4, so
    // believing the word would either give a false count or fail for lack of room.
    onState<LogStore>([](LogStore& log) { log.announcedCount = 5; });
    std::vector<TQLogRecord> records(4);
    int count = -1;
    ASSERT_EQ(tq::ReadLog(h, 0, 0, &count, records.data(), 4), TQ_OK);
    EXPECT_EQ(count, 0);
    const auto reads = framesOf(18);
    ASSERT_EQ(reads.size(), 1u);
}

TEST_P(TerminalLogs, CacheHoldsTheEventsSinceItWasCleared) {
    onState<LogStore>(FillLog);
    std::vector<TQLogRecord> records(TQ_MAX_LOG_CACHE_RECORDS);
    int count = -1;
    ASSERT_EQ(TQ_ReadLogCache(h, &count, records.data()), TQ_OK);
    EXPECT_EQ(UsersOf(records, count), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(TQ_ClearLogCache(h), TQ_OK);
    // Clearing leaves the cache working: the next event is the only one in it, and the ten earlier
    // ones don't return.
    onState<LogStore>([](LogStore& log) { log.record(makeLogRecord(40, 2000, 77)); });
    ASSERT_EQ(TQ_ReadLogCache(h, &count, records.data()), TQ_OK);
    EXPECT_EQ(UsersOf(records, count), (std::vector<uint32_t>{77}));

    // A cache reply of more than 1024 bytes is refused without writing past the records.
    onState<LogStore>([](LogStore& log) {
        // The capacity of 100 leaves room for the 70 events added here. A record takes 16 bytes,
        // so they alone make 1120 bytes, against the 1024 that 64 records fill.
        log.cacheCapacity = 100;
        for (int i = 0; i < 7; ++i) {
            FillLog(log);
        }
    });
    // The extra element is a guard after the documented room, and its ID must survive the refused
    // reply.
    std::vector<TQLogRecord> guarded(TQ_MAX_LOG_CACHE_RECORDS + 1);
    guarded.back().userId = 0xABCD;
    EXPECT_EQ(TQ_ReadLogCache(h, &count, guarded.data()), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(guarded.back().userId, 0xABCDu);
}

TEST_P(TerminalLogs, CountDeleteAndMonitoring) {
    onState<LogStore>(FillLog);
    uint32_t n = 0;
    ASSERT_EQ(TQ_GetLogCount(h, &n), TQ_OK);
    EXPECT_EQ(n, 10u);
    uint32_t deleted = 0;
    // Deletes 4 of the 10 events and reports how many went, so the delete of all that follows has
    // to report the remaining 6.
    ASSERT_EQ(TQ_DeleteLog(h, 4, &deleted), TQ_OK);
    EXPECT_EQ(deleted, 4u);
    // The 123 must not reach the terminal: word 1 is the number of events to delete, and only 0
    // there clears the whole log.
    ASSERT_EQ(TQ_DeleteAllLog(h, 123, &deleted), TQ_OK);
    EXPECT_EQ(deleted, 6u);
    const auto deletes = framesOf(19);
    ASSERT_EQ(deletes.size(), 2u);
    EXPECT_EQ(deletes[0].header.word1, 4u);
    EXPECT_EQ(deletes[1].header.word1, 0u); // not the ignored argument
    ASSERT_EQ(TQ_GetLogCount(h, &n), TQ_OK);
    EXPECT_EQ(n, 0u);

    ASSERT_EQ(TQ_StartLogMonitoring(h), TQ_OK);
    EXPECT_TRUE(onState<LogStore>([](LogStore& log) { return log.monitoring; }));
}

// On UDP a block of several datagrams is acknowledged packet by packet, and so is a whole
// extended table written to the terminal.
TEST(TerminalLogsOnUdp, BlocksAndTablesSpanSeveralDatagrams) {
    // This test doesn't use the TCP fixture, so it starts the SDK, adds the terminal and closes
    // the handle itself. It runs once, without encryption.
    StartSdk();
    portavia::sim::TerminalSimulator sim{TestSimConfig()};
    sim.addTerminal(1);
    int h = -1;
    ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", sim.listenUdp(), &h), TQ_OK);
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        // 700 records of 16 bytes are 11200 bytes, enough to need several datagrams.
        for (uint32_t i = 0; i < 700; ++i) {
            t.state<LogStore>().records.push_back(makeLogRecord(1, 100 + i, i));
        }
    });
    std::vector<TQLogRecord> records(TQ_MAX_LOG_BLOCK_RECORDS);
    int count = -1;
    ASSERT_EQ(TQ_ReadLog(h, 0, 0, &count, records.data()), TQ_OK);
    ASSERT_EQ(count, 700);
    EXPECT_EQ(records[699].userId, 699u);

    // Now the other direction: 40 groups of 312 bytes are 12480 bytes sent to the terminal, then
    // read back.
    std::vector<TQAccessGroupEx> groups(40);
    for (uint32_t i = 0; i < groups.size(); ++i) {
        groups[i] = MakeRecord<TQAccessGroupEx>(i + 1);
    }
    ASSERT_EQ(TQ_SetAllAccessGroupEx(h, 40, groups.data()), TQ_OK);
    std::vector<TQAccessGroupEx> back(TQ_MAX_ACCESS_GROUPS_EX);
    ASSERT_EQ(TQ_GetAllAccessGroupEx(h, &count, back.data()), TQ_OK);
    ASSERT_EQ(count, 40);
    // The last record is the one to compare, since a lost or misplaced datagram would shift or cut
    // the end of the table.
    EXPECT_EQ(BytesOf(back[39]), BytesOf(groups[39]));
    EXPECT_EQ(TQ_CloseSocketUDP(h), TQ_OK);
}

INSTANTIATE_TEST_SUITE_P(Terminal, TerminalLogs, ::testing::Values(0, 1), EncryptionName);

} // namespace
