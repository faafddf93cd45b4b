// Access tables and blacklist against the terminal simulator, plain and encrypted.
#include "TablesTestSupport.h"

#include "terminal/TerminalAccessTables.h"

using namespace portavia::test;
using portavia::sim::AccessTableStore;
using portavia::sim::BlacklistStore;
using portavia::sim::makeBlacklistEntry;
using portavia::sim::makeTableRecord;
using portavia::sim::TableRecord;

namespace {

using AccessTables = TerminalOnTcp;

// A std::map iterates by ascending key, so the result is sorted whatever the order of the adds,
// and the tests can write their expected lists in ascending order.
std::vector<uint32_t> IndexesOf(const std::map<uint32_t, TableRecord>& records) {
    std::vector<uint32_t> out;
    for (const auto& [index, r] : records) {
        out.push_back(index);
    }
    return out;
}

// The tests size their vectors for a full table, so only the first count elements are real
// records. The count must not exceed the vector's size, as operator[] does not check it; zero or a
// negative count gives an empty list.
template <class Record> std::vector<uint32_t> IdsOf(const std::vector<Record>& records, int count) {
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(records[static_cast<size_t>(i)].id);
    }
    return out;
}

// The simulator keeps extended tables as raw bytes in a sequence. The ID is read from the first
// four bytes of each record, and the stored order is kept, so callers can check order as well as
// content.
std::vector<uint32_t> IdsOf(const std::vector<TableRecord>& records) {
    std::vector<uint32_t> out;
    for (const auto& r : records) {
        out.push_back(portavia::sim::getU32(r.data()));
    }
    return out;
}

TEST_P(AccessTables, ClassicTablesLoadReadAndDelete) {
    // Added out of order on purpose: the read further down has to return 1, 2, 3, which shows that
    // the order comes from the indexes and not from the adds.
    for (uint32_t i : {3u, 1u, 2u}) {
        const TQTimeSchedule record = MakeRecord<TQTimeSchedule>(i);
        ASSERT_EQ(TQ_AddTimeSchedule(h, &record), TQ_OK);
    }
    const TQHoliday holiday = MakeRecord<TQHoliday>(5);
    ASSERT_EQ(TQ_AddHoliday(h, &holiday), TQ_OK);
    const TQAccessGroup group = MakeRecord<TQAccessGroup>(9);
    ASSERT_EQ(TQ_AddAccessGroup(h, &group), TQ_OK);

    // The add announces the record size in word 1 and sends the record's bytes.
    const auto adds = framesOf(83);
    // Each classic add is two frames under its own command. Only the holiday was added with 83, so
    // frame 0 is its announcement, with the record size of 124, and frame 1 is its data.
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].header.word1, 124u);
    EXPECT_EQ(adds[1].data, BytesOf(holiday));

    // TQ_GetAllTimeSchedule is given no capacity, so the caller has to provide room for the full
    // table even when only three records are expected.
    std::vector<TQTimeSchedule> schedules(TQ_MAX_TIME_SCHEDULES);
    // Starting at -1 tells a count of zero written by the call apart from a count that was never
    // written.
    int count = -1;
    ASSERT_EQ(TQ_GetAllTimeSchedule(h, &count, schedules.data()), TQ_OK);
    ASSERT_EQ(count, 3);
    for (uint32_t i = 0; i < 3; ++i) {
        // The whole record is compared, not just its index: slot 0 must equal record 1, slot 1
        // record 2 and slot 2 record 3.
        EXPECT_EQ(BytesOf(schedules[i]), BytesOf(MakeRecord<TQTimeSchedule>(i + 1)));
    }
    std::vector<TQHoliday> holidays(TQ_MAX_HOLIDAYS);
    ASSERT_EQ(TQ_GetAllHoliday(h, &count, holidays.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(BytesOf(holidays[0]), BytesOf(holiday));
    std::vector<TQAccessGroup> groups(TQ_MAX_ACCESS_GROUPS);
    ASSERT_EQ(TQ_GetAllAccessGroup(h, &count, groups.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(BytesOf(groups[0]), BytesOf(group));

    ASSERT_EQ(TQ_DeleteTimeSchedule(h, 2), TQ_OK);
    // Looks into the simulator's store instead of reading back through the SDK, so a mistake
    // shared by the SDK's delete and read can't hide.
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return IndexesOf(s.schedules.records); }),
              (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(TQ_DeleteTimeSchedule(h, 2), TQ_ERR_NOT_FOUND); // the terminal's reply 104

    ASSERT_EQ(TQ_DeleteAllTimeSchedule(h), TQ_OK);
    ASSERT_EQ(TQ_DeleteAllHoliday(h), TQ_OK);
    // Reading an emptied table succeeds with count 0, whereas deleting a missing index is an
    // error.
    ASSERT_EQ(TQ_GetAllTimeSchedule(h, &count, schedules.data()), TQ_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return s.holidays.records.size(); }), 0u);
}

TEST_P(AccessTables, DeleteAllAccessGroupsPutsTheIdInBothWords) {
    const TQAccessGroup group = MakeRecord<TQAccessGroup>(4);
    ASSERT_EQ(TQ_AddAccessGroup(h, &group), TQ_OK);
    // The ordinary single delete is called with 0xFFFF here, and it clears the table although the
    // stored group has ID 4. The ID has to appear in both header words of the one frame sent.
    ASSERT_EQ(TQ_DeleteAccessGroup(h, 0xFFFF), TQ_OK);
    const auto deletes = framesOf(87);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].header.word1, 0xFFFFu);
    EXPECT_EQ(deletes[0].header.word2, 0xFFFFu);
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return s.groups.records.size(); }), 0u);
}

TEST_P(AccessTables, ExtendedTablesTravelWhole) {
    std::vector<TQTimeScheduleEx> schedules;
    // The IDs are neither ascending nor descending, so sorting anywhere on the way to the terminal
    // or back would show in the 7, 2, 9 expected below.
    for (uint32_t id : {7u, 2u, 9u}) {
        schedules.push_back(MakeRecord<TQTimeScheduleEx>(id));
    }
    ASSERT_EQ(TQ_SetAllTimeScheduleEx(h, 3, schedules.data()), TQ_OK);
    // Announcement: kind 1, count 3, 3 x 232 bytes; then the records as one transfer.
    const auto writes = framesOf(90);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].header.param, 1u);
    EXPECT_EQ(writes[0].header.word1, 3u);
    EXPECT_EQ(writes[0].header.word2, 696u);
    EXPECT_EQ(writes[1].data.size(), 696u);

    std::vector<TQTimeScheduleEx> back(TQ_MAX_TIME_SCHEDULES_EX);
    int count = -1;
    ASSERT_EQ(TQ_GetAllTimeScheduleEx(h, &count, back.data()), TQ_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(IdsOf(back, count), (std::vector<uint32_t>{7, 2, 9}));
    // IdsOf covers only the first four bytes of each record, so the last record is also compared
    // in full to catch a shift or a cut at the end of the transfer.
    EXPECT_EQ(BytesOf(back[2]), BytesOf(schedules[2]));

    // Read-modify-write: add appends, delete closes the gap.
    const TQTimeScheduleEx added = MakeRecord<TQTimeScheduleEx>(4);
    // Starting from 7, 2, 9, the add writes back 7, 2, 9, 4 and the delete then writes 7, 9, 4.
    // Each change replaces the whole table, so the order of the untouched records has to survive
    // both steps.
    ASSERT_EQ(TQ_AddTimeScheduleEx(h, &added), TQ_OK);
    ASSERT_EQ(TQ_DeleteTimeScheduleEx(h, 2), TQ_OK);
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return IdsOf(s.schedulesEx.records); }),
              (std::vector<uint32_t>{7, 9, 4}));
    EXPECT_EQ(TQ_DeleteTimeScheduleEx(h, 2), TQ_ERR_NOT_FOUND);

    // The other two kinds go with params 2 and 3.
    const TQHolidayEx holiday = MakeRecord<TQHolidayEx>(1);
    const TQAccessGroupEx group = MakeRecord<TQAccessGroupEx>(5);
    // Adding to a table that is still empty is valid: the read gives no records and the new one
    // becomes the whole table.
    ASSERT_EQ(TQ_AddHolidayEx(h, &holiday), TQ_OK);
    ASSERT_EQ(TQ_AddAccessGroupEx(h, &group), TQ_OK);
    std::vector<TQAccessGroupEx> groups(TQ_MAX_ACCESS_GROUPS_EX);
    ASSERT_EQ(TQ_GetAllAccessGroupEx(h, &count, groups.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(BytesOf(groups[0]), BytesOf(group));
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return IdsOf(s.holidaysEx.records); }),
              (std::vector<uint32_t>{1}));
    ASSERT_EQ(TQ_DeleteAllAccessGroupEx(h), TQ_OK);
    ASSERT_EQ(TQ_DeleteAllHolidayEx(h), TQ_OK);
    // Sizes are unsigned, so their sum is zero only if both tables are empty.
    EXPECT_EQ(onState<AccessTableStore>(
                  [](auto& s) { return s.groupsEx.records.size() + s.holidaysEx.records.size(); }),
              0u);
}

TEST_P(AccessTables, DeleteAllExtendedSendsTheAnnouncementThenOneEmptyPacket) {
    // The record is put straight into the store, so the frames with command 90 seen below come
    // from the delete alone.
    onState<AccessTableStore>([](auto& s) { s.schedulesEx.records.push_back(makeTableRecord(232, 3)); });
    ASSERT_EQ(TQ_DeleteAllTimeScheduleEx(h), TQ_OK);
    const auto writes = framesOf(90);
    ASSERT_EQ(writes.size(), 2u);
    // Both frames carry the same header. Even with no data the second one counts as one packet,
    // hence count 1 with length 0, and the exchange keeps the shape of a normal table write.
    for (const auto& f : writes) {
        EXPECT_EQ(f.header.param, 1u);
        EXPECT_EQ(f.header.word1, 0u);
        EXPECT_EQ(f.header.word2, 0u);
        EXPECT_EQ(f.header.count, 1u);
        EXPECT_EQ(f.header.length, 0u);
    }
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return s.schedulesEx.records.size(); }), 0u);
}

TEST_P(AccessTables, DeletingTheLastExtendedRecordWritesAnEmptyTable) {
    onState<AccessTableStore>([](auto& s) { s.groupsEx.records.push_back(makeTableRecord(312, 6)); });
    // Taking out the only record leaves a table of zero records, which still has to be written;
    // skipping the write because nothing is left would keep record 6 on the terminal.
    ASSERT_EQ(TQ_DeleteAccessGroupEx(h, 6), TQ_OK);
    const auto writes = framesOf(90);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].header.param, 3u);
    EXPECT_EQ(writes[0].header.word1, 0u);
    EXPECT_EQ(writes[1].data.size(), 0u);
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return s.groupsEx.records.size(); }), 0u);
    // An empty table has nothing to delete, and nothing is written.
    sim.clearFrames();
    // The frames of the first delete were cleared above, since framesOf would otherwise still find
    // them. Now the table read back is empty, so the ID isn't found and the call ends before its
    // write step.
    EXPECT_EQ(TQ_DeleteAccessGroupEx(h, 6), TQ_ERR_NOT_FOUND);
    EXPECT_TRUE(framesOf(90).empty());
}

TEST_P(AccessTables, FullExtendedTableRefusesAnotherRecordWithoutWriting) {
    // Fills the table to exactly 32 records, the most it may hold, so that one more is the
    // smallest case that has to fail.
    onState<AccessTableStore>([](auto& s) {
        for (uint32_t i = 1; i <= 32; ++i) {
            s.holidaysEx.records.push_back(makeTableRecord(304, i));
        }
    });
    const TQHolidayEx extra = MakeRecord<TQHolidayEx>(33);
    // The add has to read the table before it can tell that it is full: 32 + 1 = 33 is over the
    // limit. No frame with command 90 follows, so the stored table stays as it was.
    EXPECT_EQ(TQ_AddHolidayEx(h, &extra), TQ_ERR_DB_FULL);
    EXPECT_TRUE(framesOf(90).empty());
    EXPECT_EQ(onState<AccessTableStore>([](auto& s) { return s.holidaysEx.records.size(); }), 32u);

    // A whole table over the limit is refused before anything is sent, as are negative counts.
    std::vector<TQHolidayEx> many(33, extra);
    // Three separate checks: 33 is one over the limit, -1 is below the range, and a count of 2
    // needs a record pointer. Too many records has its own error code, unlike the other two.
    EXPECT_EQ(TQ_SetAllHolidayEx(h, 33, many.data()), TQ_ERR_DB_FULL);
    EXPECT_EQ(TQ_SetAllHolidayEx(h, -1, many.data()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_SetAllHolidayEx(h, 2, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(framesOf(90).empty());
}

TEST_P(AccessTables, ExtendedReplyOverTheLimitGivesDbFull) {
    // A terminal that holds more holiday lists than the table's limit.
    onState<AccessTableStore>([](auto& s) {
        // The store gets a limit of 40 so that holding 33 records is consistent with it, one more
        // than the SDK's table can take.
        s.holidaysEx.limit = 40;
        for (uint32_t i = 1; i <= 33; ++i) {
            s.holidaysEx.records.push_back(makeTableRecord(304, i));
        }
    });
    // One element more than the documented room, marked with a known ID. If the call wrote the
    // 33rd record, the mark would be gone.
    std::vector<TQHolidayEx> records(TQ_MAX_HOLIDAYS_EX + 1);
    records.back().id = 0xABCD;
    int count = -1;
    EXPECT_EQ(TQ_GetAllHolidayEx(h, &count, records.data()), TQ_ERR_DB_FULL);
    // A refused reply also resets the count, so a caller that overlooks the error code finds no
    // records to walk through.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records.back().id, 0xABCDu);
    const TQHolidayEx extra = MakeRecord<TQHolidayEx>(34);
    // The add starts with the same read and fails with it. Writing after such a read would replace
    // the terminal's 33 records with a shortened table.
    EXPECT_EQ(TQ_AddHolidayEx(h, &extra), TQ_ERR_DB_FULL);
    EXPECT_TRUE(framesOf(90).empty());

    // Within the limit but over a smaller capacity: -106, nothing written.
    onState<AccessTableStore>([](auto& s) { s.holidaysEx.records.resize(3); });
    // The capacity passed below is 2, and the third element is the guard. Three stored records
    // against room for two is within the table's limit, so the error differs from the one above.
    std::vector<TQHolidayEx> two(3);
    two[2].id = 0xABCD;
    EXPECT_EQ(tq::GetAllHolidayEx(h, &count, two.data(), 2), TQ_ERR_CHUNK_TOO_LONG);
    // The first stored record has ID 1, so a zero here shows that not even the records that would
    // have fitted were copied.
    EXPECT_EQ(two[0].id, 0u);
    EXPECT_EQ(two[2].id, 0xABCDu);
}

TEST_P(AccessTables, ClassicReplyOverItsRoomGives106AndWritesNothingPastIt) {
    onState<AccessTableStore>([](auto& s) {
        // 65 records of 180 bytes make 11700 bytes, while 64 make 11520, so the reply is exactly
        // one record too long.
        s.schedules.limit = 70;
        for (uint32_t i = 0; i < 65; ++i) {
            s.schedules.records[i] = makeTableRecord(180, i);
        }
    });
    std::vector<TQTimeSchedule> records(TQ_MAX_TIME_SCHEDULES + 1);
    records.back().index = 0xABCD;
    int count = -1;
    // A classic table that is too long gives the chunk error, not the TQ_ERR_DB_FULL of the
    // extended tables. The count is zeroed in both cases.
    EXPECT_EQ(TQ_GetAllTimeSchedule(h, &count, records.data()), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records.back().index, 0xABCDu);
}

// Counts announced in word 1 are cut to the records that came.
TEST_P(AccessTables, AnnouncedCountsAreCutToTheRecordsReceived) {
    onState<AccessTableStore>([](auto& s) {
        // Makes the simulator announce this count whatever it holds. The blacklist store has a
        // setting of its own, so both have to be set.
        s.announcedCount = 1000;
        s.groups.records[1] = makeTableRecord(104, 1);
        s.groups.records[2] = makeTableRecord(104, 2);
        s.schedulesEx.records.push_back(makeTableRecord(232, 8));
    });
    onState<BlacklistStore>([](auto& s) {
        s.announcedCount = 5000;
        s.entries.push_back(makeBlacklistEntry(2, 77));
    });
    int count = -1;
    std::vector<TQAccessGroup> groups(TQ_MAX_ACCESS_GROUPS);
    ASSERT_EQ(TQ_GetAllAccessGroup(h, &count, groups.data()), TQ_OK);
    // Two records of 104 bytes came, 208 in all, so the announced 1000 is cut to 2. Passing 1000
    // on would send the caller past the records received.
    EXPECT_EQ(count, 2);
    std::vector<TQTimeScheduleEx> schedules(TQ_MAX_TIME_SCHEDULES_EX);
    ASSERT_EQ(TQ_GetAllTimeScheduleEx(h, &count, schedules.data()), TQ_OK);
    EXPECT_EQ(count, 1);
    std::vector<TQBlacklistEntry> entries(TQ_MAX_BLACKLIST_ENTRIES);
    ASSERT_EQ(TQ_ReadBlacklist(h, &count, entries.data()), TQ_OK);
    EXPECT_EQ(count, 1);
    // A smaller count than the records sent is taken as it is.
    onState<AccessTableStore>([](auto& s) { s.announcedCount = 1; });
    // Two groups still arrive but one is announced, and the smaller number wins: min(1, 2) = 1.
    ASSERT_EQ(TQ_GetAllAccessGroup(h, &count, groups.data()), TQ_OK);
    EXPECT_EQ(count, 1);
}

TEST_P(AccessTables, TerminalRepliesAreMapped) {
    onState<AccessTableStore>([](auto& s) { s.holidays.limit = 1; });
    const TQHoliday first = MakeRecord<TQHoliday>(1);
    const TQHoliday second = MakeRecord<TQHoliday>(2);
    ASSERT_EQ(TQ_AddHoliday(h, &first), TQ_OK);
    EXPECT_EQ(TQ_AddHoliday(h, &second), TQ_ERR_DB_FULL); // reply 108 to the data
    // The simulator now answers command 89, the read of extended tables, with code 100, which has
    // to come out as TQ_ERR_BUSY.
    sim.setFaults({.replyCodeFor = {{89, 100}}});
    int count = -1;
    std::vector<TQAccessGroupEx> groups(TQ_MAX_ACCESS_GROUPS_EX);
    EXPECT_EQ(TQ_GetAllAccessGroupEx(h, &count, groups.data()), TQ_ERR_BUSY);
    const TQAccessGroupEx group = MakeRecord<TQAccessGroupEx>(1);
    // The add depends on the read, so a busy reply has to stop it. Going on would write a table
    // holding only the new group and lose those on the terminal.
    EXPECT_EQ(TQ_AddAccessGroupEx(h, &group), TQ_ERR_BUSY);
    EXPECT_TRUE(framesOf(90).empty());
}

TEST_P(AccessTables, BlacklistAddDeleteAndRead) {
    // Two entries share kind 1 and differ in value, so the delete further down shows that both
    // fields have to match.
    const TQBlacklistEntry added[3] = {{1, {}, 100}, {2, {}, 0xDEADBEEF}, {1, {}, 7}};
    ASSERT_EQ(TQ_AddBlacklist(h, 3, added), TQ_OK);
    const auto adds = framesOf(182);
    ASSERT_EQ(adds.size(), 2u);
    EXPECT_EQ(adds[0].header.word1, 3u);
    EXPECT_EQ(adds[0].header.word2, 24u);
    // The entries go out just as they lie in memory, 3 x 8 = 24 bytes, so the layout of
    // TQBlacklistEntry is part of the protocol.
    EXPECT_EQ(adds[1].data,
              Bytes(reinterpret_cast<const uint8_t*>(added), reinterpret_cast<const uint8_t*>(added) + 24));

    std::vector<TQBlacklistEntry> entries(TQ_MAX_BLACKLIST_ENTRIES);
    int count = -1;
    ASSERT_EQ(TQ_ReadBlacklist(h, &count, entries.data()), TQ_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(entries[1].kind, 2);
    EXPECT_EQ(entries[1].value, 0xDEADBEEFu);

    // Removes kind 1 with value 100 only; kind 1 with value 7 stays, and the rest keep their
    // order.
    ASSERT_EQ(TQ_DeleteBlacklist(h, 1, &added[0]), TQ_OK);
    EXPECT_EQ(onState<BlacklistStore>([](auto& s) { return s.entries; }),
              (std::vector<portavia::sim::BlacklistEntryBytes>{makeBlacklistEntry(2, 0xDEADBEEF),
                                                               makeBlacklistEntry(1, 7)}));
    // Deleting no entries sends nothing: the terminal would take it for "delete all".
    sim.clearFrames();
    EXPECT_EQ(TQ_DeleteBlacklist(h, 0, added), TQ_OK);
    EXPECT_TRUE(framesOf(183).empty());
    EXPECT_EQ(onState<BlacklistStore>([](auto& s) { return s.entries.size(); }), 2u);

    ASSERT_EQ(TQ_DeleteAllBlacklist(h), TQ_OK);
    const auto deletes = framesOf(183);
    ASSERT_EQ(deletes.size(), 1u);
    // Word 1 carries the number of entries to delete, and zero stands for all of them.
    EXPECT_EQ(deletes[0].header.word1, 0u);
    ASSERT_EQ(TQ_ReadBlacklist(h, &count, entries.data()), TQ_OK);
    EXPECT_EQ(count, 0);
}

// Runs each test of the suite twice. The fixture passes the value to TQ_SetDeviceID, 0 for plain
// and 1 for encrypted, so a change has to hold for both.
INSTANTIATE_TEST_SUITE_P(Terminal, AccessTables, ::testing::Values(0, 1), EncryptionName);

} // namespace
