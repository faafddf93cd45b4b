// The virtual terminal's log ring, read from logs that the terminal side wrote: wrapping, blocks,
// the filter, the header pair and its checks, and the query kept per slot and terminal.
#include "VtTerminalSide.h"

#include "vt/VtLogRing.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace vtside;

namespace {

struct VtLogRing : ::testing::Test {
    Stick stick;
    std::string folder;
    // Large enough for a full block, and reused by all reads of a test. Entries past the returned
    // count may be left from an earlier read.
    std::vector<TQLogRecord> out = std::vector<TQLogRecord>(vt::kLogBlockRecords);

    void SetUp() override {
        TQ_InitSDK();
        UseTestKey();
        folder = stick.Folder(7);
    }

    // Zero in every field sets no restriction: no user, no time bounds and empty lists of events
    // and values.
    static vt::TQLogFilter AnyRecord() { return vt::TQLogFilter{}; }

    // The caller checks the count first. With n above the real count this would return users of an
    // earlier read, and above the size of out it would read past its end.
    std::vector<uint32_t> UsersOf(int n) const {
        std::vector<uint32_t> users;
        for (int i = 0; i < n; ++i)
            users.push_back(out[static_cast<size_t>(i)].userId);
        return users;
    }
};

TEST_F(VtLogRing, WrappedLogIsReadOldestFirstAcrossTheEndOfTheFile) {
    // The ring is 8,000,000 bytes, so a record of 16 bytes at 7999984 ends exactly at its end. The
    // other two follow at offsets 0 and 16.
    WriteLog(folder, 7999984, {Record(1, 10), Record(2, 11), Record(3, 12)});
    // The terminal wrote the ring; the first record of the file is the second of the log.
    const Bytes ring = ReadFile(folder + "/log/logfile");
    ASSERT_EQ(ring.size(), kRing);
    // The user number sits 8 bytes into a record, hence the + 8 at each place.
    EXPECT_EQ(GetU32(ring, 7999984 + 8), 1u);
    EXPECT_EQ(GetU32(ring, 8), 2u);
    EXPECT_EQ(GetU32(ring, 16 + 8), 3u);

    vt::VtLogQuery query;
    int count = -1;
    ASSERT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(UsersOf(3), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(out[1].time, 11);
    EXPECT_EQ(out[0].event, 1);

    // The query object carries the position from one call to the next. Here it already stands at
    // the end, which gives success and no records.
    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(VtLogRing, LongLogComesInBlocksOf32768) {
    std::vector<TQLogRecord> records;
    for (uint32_t i = 0; i < 32768 + 100; ++i)
        records.push_back(Record(i + 1, static_cast<int32_t>(1000 + i)));
    WriteLog(folder, kRing - 16 * 50, records); // wraps after 50 records

    vt::VtLogQuery query;
    int count = 0;
    ASSERT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_OK);
    ASSERT_EQ(count, 32768);
    EXPECT_EQ(out[0].userId, 1u);
    EXPECT_EQ(out[49].userId, 50u);
    EXPECT_EQ(out[50].userId, 51u); // first record at file offset 0
    EXPECT_EQ(out[32767].userId, 32768u);

    // The first block ended with user 32768, so this one must start at 32769 with no record lost
    // or repeated, and end at 32768 + 100 = 32868.
    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    ASSERT_EQ(count, 100);
    EXPECT_EQ(out[0].userId, 32769u);
    EXPECT_EQ(out[99].userId, 32868u);

    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);

    // A new query starts again from the oldest record.
    ASSERT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 32768);
    EXPECT_EQ(out[0].userId, 1u);
}

TEST_F(VtLogRing, NextBlockKeepsTheFilterOfTheQuery) {
    std::vector<TQLogRecord> records;
    // Odd i get user 6 and time i + 1, so the matching records are those with even times, 2 to
    // 40000: 20000 in all.
    for (uint32_t i = 0; i < 40000; ++i)
        records.push_back(Record(i % 2 == 0 ? 5 : 6, static_cast<int32_t>(i + 1)));
    WriteLog(folder, 0, records);
    vt::TQLogFilter filter{};
    filter.userId = 6;
    vt::VtLogQuery query;
    int count = 0;
    ASSERT_EQ(vt::VtFileReadLog(folder, query, filter, out.data(), &count), TQ_OK);
    // A block is filled with matching records, not with records looked at. The last match lies
    // well beyond the first 32768 records, so the read has to go on through the log until the
    // block is full or the log ends.
    ASSERT_EQ(count, 20000);
    EXPECT_EQ(out[0].time, 2);
    EXPECT_EQ(out[19999].time, 40000);
    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(VtLogRing, FilterSelectsByUserTimeEventAndValue) {
    // Each record has a time of its own, so a list of times is enough to name the records
    // expected. The negative time is there to show how it fares against the bounds.
    WriteLog(folder, 160,
             {Record(1, 50, 3, 0), Record(2, 100, 4, 1), Record(1, 150, 5, 2), Record(3, 200, 3, 3),
              Record(1, -5, 4, 1)});
    // Starts from an empty filter, so each case spells out just the fields it restricts.
    auto filterWith = [](auto change) {
        vt::TQLogFilter f{};
        change(f);
        return f;
    };
    struct Case {
        const char* name;
        vt::TQLogFilter filter;
        std::vector<int32_t> times;
    };
    // A bound of 0 or below does not restrict, which is why -5 passes "up to 150". Values within
    // one list are alternatives, while different fields must all match: user 1 has events 3, 5 and
    // 4, and with event 4 asked for just the record at -5 remains.
    const std::vector<Case> cases = {
        {"nothing set", filterWith([](auto&) {}), {50, 100, 150, 200, -5}},
        {"user 1", filterWith([](auto& f) { f.userId = 1; }), {50, 150, -5}},
        {"from 100 on, no end", filterWith([](auto& f) { f.startTime = 100; }), {100, 150, 200}},
        {"up to 150", filterWith([](auto& f) { f.endTime = 150; }), {50, 100, 150, -5}},
        {"100 to 150", filterWith([](auto& f) { f.startTime = 100, f.endTime = 150; }), {100, 150}},
        {"negative times do not bound",
         filterWith([](auto& f) { f.startTime = -1, f.endTime = -1; }),
         {50, 100, 150, 200, -5}},
        {"events 3 and 5",
         filterWith([](auto& f) {
             f.eventCodeCount = 2;
             f.eventCodes[0] = 3;
             f.eventCodes[1] = 5;
         }),
         {50, 150, 200}},
        {"value 1",
         filterWith([](auto& f) {
             f.tnaValueCount = 1;
             f.tnaValues[0] = 1;
         }),
         {100, -5}},
        {"negative counts do not restrict",
         filterWith([](auto& f) {
             f.eventCodeCount = -3;
             f.tnaValueCount = -1;
         }),
         {50, 100, 150, 200, -5}},
        {"user 1 and event 4",
         filterWith([](auto& f) {
             f.userId = 1;
             f.eventCodeCount = 1;
             f.eventCodes[0] = 4;
         }),
         {-5}},
    };
    for (const Case& c : cases) {
        // A new query for each case, so no position or filter is carried over from the one before.
        vt::VtLogQuery query;
        int count = 0;
        ASSERT_EQ(vt::VtFileReadLog(folder, query, c.filter, out.data(), &count), TQ_OK) << c.name;
        std::vector<int32_t> times;
        for (int i = 0; i < count; ++i)
            times.push_back(out[static_cast<size_t>(i)].time);
        EXPECT_EQ(times, c.times) << c.name;
    }
}

TEST_F(VtLogRing, RandomQueriesOverAWrappedLogAgreeWithTheTerminalsSelection) {
    // The fixed seed gives the same log and the same queries on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20261214);
    std::vector<TQLogRecord> log;
    for (int i = 0; i < 40000; ++i) {
        // Three records in a row share a time, so a bound often falls on a group of equal times
        // and must take all three or none. The times run from 1000 to 1000 + 39999 / 3 = 14333.
        TQLogRecord r = Record(1 + random() % 20, static_cast<int32_t>(1000 + i / 3),
                               static_cast<uint8_t>(random() % 12), static_cast<uint16_t>(random() % 6));
        r.subEvent = static_cast<uint8_t>(i);
        // Holds the position in the log. User, time and event repeat, so this is what identifies a
        // record when the results are compared.
        r.deviceId = static_cast<uint32_t>(i);
        log.push_back(r);
    }
    WriteLog(folder, kRing - 16 * 1234, log);
    for (int round = 0; round < 25; ++round) {
        Selection s;
        vt::TQLogFilter f{};
        // Every criterion goes into both the filter under test and the terminal side's Selection,
        // so the two always describe the same query. The start and end are drawn separately, so
        // the start may lie after the end.
        if (random() % 2)
            f.userId = s.userId = 1 + random() % 20;
        if (random() % 2)
            f.startTime = s.from = static_cast<int32_t>(1000 + random() % 14000);
        if (random() % 2)
            f.endTime = s.to = static_cast<int32_t>(1000 + random() % 14000);
        // Up to three events, possibly with the same one twice, which must not return a record
        // twice.
        for (uint32_t n = random() % 4; n > 0; --n) {
            s.events.push_back(static_cast<uint8_t>(random() % 12));
            f.eventCodes[f.eventCodeCount++] = s.events.back();
        }
        for (uint32_t n = random() % 3; n > 0; --n) {
            s.values.push_back(static_cast<uint16_t>(random() % 6));
            f.tnaValues[f.tnaValueCount++] = s.values.back();
        }
        const std::vector<TQLogRecord> expected = Select(log, s);

        std::vector<TQLogRecord> got;
        vt::VtLogQuery query;
        int count = 0;
        ASSERT_EQ(vt::VtFileReadLog(folder, query, f, out.data(), &count), TQ_OK);
        // Reads on until a block comes back empty. Only the first count entries are taken, since
        // the rest of out is left from earlier blocks.
        while (count > 0) {
            got.insert(got.end(), out.begin(), out.begin() + count);
            ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
        }
        // Must stop the test on a difference, because the loop below indexes both lists by the
        // size of one.
        ASSERT_EQ(got.size(), expected.size()) << "round " << round;
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i].deviceId, expected[i].deviceId) << "round " << round << " record " << i;
    }
}

TEST_F(VtLogRing, CurrentHeaderIsTheValidCopyWithTheHigherSequence) {
    const std::string hdr0 = folder + "/log/log_hdr_0";
    const std::string hdr1 = folder + "/log/log_hdr_1";
    struct Case {
        const char* name;
        uint32_t seq0, count0;
        uint32_t seq1, count1;
        bool copy0Present, copy1Present;
        int status;
        uint32_t expectCount;
    };
    // The counts 2 and 3 tell which copy was read: 2 is copy 0 and 3 is copy 1.
    const std::vector<Case> cases = {
        {"tie reads copy 1", 7, 2, 7, 3, true, true, TQ_OK, 3},
        {"copy 0 newer", 9, 2, 8, 3, true, true, TQ_OK, 2},
        {"copy 1 newer", 1, 2, 2, 3, true, true, TQ_OK, 3},
        {"only copy 0", 1, 2, 0, 0, true, false, TQ_OK, 2},
        {"only copy 1", 0, 0, 1, 3, false, true, TQ_OK, 3},
        {"neither", 0, 0, 0, 0, false, false, TQ_ERR_USBMEM_INVALID, 0},
    };
    for (const Case& c : cases) {
        // Both copies are removed first. Otherwise a header of the previous case could stand in
        // for one that this case leaves out.
        std::remove(hdr0.c_str());
        std::remove(hdr1.c_str());
        // The end is start + 16 * count, so each copy is sound by itself and the choice rests on
        // the sequence alone.
        if (c.copy0Present)
            WriteLogHeader(folder, 0, c.seq0, 32, 32 + 16 * c.count0, c.count0);
        if (c.copy1Present)
            WriteLogHeader(folder, 1, c.seq1, 64, 64 + 16 * c.count1, c.count1);
        vt::VtLogHeader header;
        ASSERT_EQ(vt::ReadCurrentLogHeader(folder, &header), c.status) << c.name;
        if (c.status == TQ_OK) {
            EXPECT_EQ(header.recordCount, c.expectCount) << c.name;
        }
    }
}

TEST_F(VtLogRing, HeaderThatCannotDescribeTheRingIsUnreadable) {
    struct Case {
        const char* name;
        uint32_t start, end, count;
    };
    // Where possible a case has one fault. From 8 to 40 is a span of 32 and so 2 records as
    // stated, which leaves the start as the fault. The span above the ring also has its matching
    // count, 500,001. From 0 to 48 would be 3 records, not 2.
    const std::vector<Case> cases = {
        {"start not a multiple of 16", 8, 40, 2},  {"end not a multiple of 16", 16, 40, 1},
        {"end before start", 64, 32, 0},           {"span above the ring", 0, kRing + 16, kRing / 16 + 1},
        {"count differs from the span", 0, 48, 2}, {"count with an empty span", 32, 32, 1},
    };
    for (const Case& c : cases) {
        // Both copies get the same fault, so there is no sound one to fall back on.
        WriteLogHeader(folder, 0, 1, c.start, c.end, c.count);
        WriteLogHeader(folder, 1, 2, c.start, c.end, c.count);
        vt::VtLogHeader header;
        EXPECT_EQ(vt::ReadCurrentLogHeader(folder, &header), TQ_ERR_USBMEM_INVALID) << c.name;
        vt::VtLogQuery query;
        int count = 0;
        EXPECT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_ERR_USBMEM_INVALID)
            << c.name;

        // The other copy, when sound, is read instead even though it is older.
        WriteLogHeader(folder, 0, 1, 16, 48, 2);
        ASSERT_EQ(vt::ReadCurrentLogHeader(folder, &header), TQ_OK) << c.name;
        EXPECT_EQ(header.start, 16u) << c.name;
    }
    // A full ring is sound: 500,000 records starting anywhere.
    WriteLogHeader(folder, 1, 3, 4000000, 4000000 + kRing, kRing / 16);
    vt::VtLogHeader header;
    ASSERT_EQ(vt::ReadCurrentLogHeader(folder, &header), TQ_OK);
    // The end here is 12,000,000, past the end of the ring. It is not wrapped: taken back to
    // 4,000,000 it would equal the start, and a full ring would look like an empty one.
    EXPECT_EQ(header.recordCount, kRing / 16);

    // Wrong magic, and a copy too short to hold a header.
    Bytes h(28, 0);
    PutU32(h, 0, 0x1F1F1F1F);
    WriteEncrypted(folder + "/log/log_hdr_0", h);
    // Both copies have to be overwritten, since either one, if still sound from above, would be
    // read. This one has 4 bytes against the 28 written to copy 0.
    WriteEncrypted(folder + "/log/log_hdr_1", Bytes{0x4F, 0x3F, 0x2F, 0x1F});
    EXPECT_EQ(vt::ReadCurrentLogHeader(folder, &header), TQ_ERR_USBMEM_INVALID);
}

TEST_F(VtLogRing, MissingOrShortRingFile) {
    // The header alone is sound and names two records, or 32 bytes, but there is no ring file yet.
    WriteLogHeader(folder, 0, 1, 0, 32, 2);
    vt::VtLogQuery query;
    int count = 0;
    EXPECT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_ERR_USBMEM_INVALID);

    // A ring file shorter than the log the header names.
    WriteFile(folder + "/log/logfile", Bytes(24, 0));
    EXPECT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_ERR_FILE_IO);
    EXPECT_EQ(count, 0);
}

TEST_F(VtLogRing, EmptyLogGivesNoRecords) {
    // The log starts in the middle of the ring and holds nothing. That is a valid state and gives
    // success, unlike a header that cannot be read.
    WriteLog(folder, 4096, {});
    vt::VtLogQuery query;
    int count = -1;
    ASSERT_EQ(vt::VtFileReadLog(folder, query, AnyRecord(), out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(VtLogRing, NextBlockWithoutAQueryGivesNoRecords) {
    WriteLog(folder, 0, {Record(1, 1), Record(2, 2)});
    // A query that was never started gives nothing, although the log holds two records. Asking for
    // the next block does not begin a read from the oldest record.
    vt::VtLogQuery query;
    int count = -1;
    ASSERT_EQ(vt::VtFileReadNextLog(folder, query, out.data(), &count), TQ_OK);
    EXPECT_EQ(count, 0);
}

} // namespace
