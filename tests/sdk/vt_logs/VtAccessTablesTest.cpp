// The virtual terminal's access tables against tables the terminal side wrote and reads back.
#include "VtTerminalSide.h"

#include "vt/VtAccessTables.h"
#include "vt/VtFileStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace vtside;

namespace {

// Value-initialising first leaves anything outside index and body at zero, so two records made
// with the same arguments hold the same values. Each test picks a fill byte that shows later whose
// body landed in which place.
template <class Record> Record Make(uint32_t index, uint8_t fill) {
    Record r{};
    r.index = index;
    std::fill(std::begin(r.body), std::end(r.body), fill);
    return r;
}

// The same for the extended records, which carry an id in place of an index. IDs are accepted from
// 1 on, while a classic index starts at 0.
template <class Record> Record MakeEx(uint32_t id, uint8_t fill) {
    Record r{};
    r.id = id;
    std::fill(std::begin(r.body), std::end(r.body), fill);
    return r;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own stick and no
// table in one can be left over from another. The vt calls take the folder path directly here,
// without a handle.
struct VtAccessTables : ::testing::Test {
    Stick stick;
    std::string folder;

    // Runs before the test body, so the SDK and the test key are set up before the first table is
    // written or read.
    void SetUp() override {
        TQ_InitSDK();
        UseTestKey();
        folder = stick.Folder(3);
    }

    // Uses EXPECT because ASSERT needs a function that returns void. If the read fails, the test
    // is marked as failed and goes on with whatever the table then holds, so look at this failure
    // before the ones after it.
    ClassicTable Classic() {
        ClassicTable t;
        EXPECT_TRUE(ReadClassicTable(folder, t));
        return t;
    }
};

TEST_F(VtAccessTables, ClassicRecordsGoToThePlaceOfTheirIndex) {
    ClassicTable table;
    table.sequence = 41;
    // A group that was there before the three adds. It must survive them, because each add
    // rewrites the file but may change one place.
    table.groups[2] = Make<TQAccessGroup>(2, 0x22);
    WriteClassicTable(folder, table);

    // 63 is the last schedule place and 0 the first holiday place, so the adds also cover both
    // ends of the index range.
    const auto schedule = Make<TQTimeSchedule>(63, 0x5A);
    const auto holiday = Make<TQHoliday>(0, 0x11);
    const auto group = Make<TQAccessGroup>(9, 0x99);
    ASSERT_EQ(vt::VtFileAddTimeSchedule(folder, &schedule), TQ_OK);
    ASSERT_EQ(vt::VtFileAddHoliday(folder, &holiday), TQ_OK);
    ASSERT_EQ(vt::VtFileAddAccessGroup(folder, &group), TQ_OK);

    const ClassicTable after = Classic();
    EXPECT_EQ(after.sequence, 44u); // one more per write
    // Bytes far into the bodies are compared, so a write that stored the index and just the start
    // of a record would be noticed.
    EXPECT_EQ(after.schedules[63].body[175], 0x5A);
    EXPECT_EQ(after.holidays[0].body[0], 0x11);
    EXPECT_EQ(after.groups[9].body[99], 0x99);
    EXPECT_EQ(after.groups[2].body[0], 0x22);
    // Place 3 was never filled. A free place is marked by the index 0xFFFFFFFF and not by 0,
    // because 0 is the valid index of the first place.
    EXPECT_EQ(after.groups[3].index, 0xFFFFFFFFu);

    // The call is given no capacity, so the array must have room for all 64 places however few are
    // in use.
    std::vector<TQAccessGroup> groups(64);
    int count = 0;
    ASSERT_EQ(vt::VtFileGetAllAccessGroup(folder, &count, groups.data()), TQ_OK);
    // Places 2 and 9 are in use and come out as entries 0 and 1: free places are left out and the
    // records move together.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(groups[0].index, 2u); // place order
    EXPECT_EQ(groups[1].index, 9u);
    EXPECT_EQ(groups[1].body[50], 0x99);
}

TEST_F(VtAccessTables, ClassicIndexesOutOfRangeAreRefusedWithoutWriting) {
    ClassicTable table;
    table.sequence = 1;
    WriteClassicTable(folder, table);
    // Comparing the raw file catches more than comparing records: a refused call that still
    // rewrote the table would raise the sequence and change these bytes.
    const Bytes before = ReadFile(folder + "/db/actable");

    // 64 and 16 are the first indexes past the last places, 63 and 15. 0xFFFFFFFF is the mark of a
    // free place, so a record stored under it could not be told from an empty one.
    const auto schedule64 = Make<TQTimeSchedule>(64, 1);
    const auto holiday16 = Make<TQHoliday>(16, 1);
    const auto groupMinus1 = Make<TQAccessGroup>(0xFFFFFFFF, 1);
    EXPECT_EQ(vt::VtFileAddTimeSchedule(folder, &schedule64), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileAddHoliday(folder, &holiday16), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileAddAccessGroup(folder, &groupMinus1), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileAddAccessGroup(folder, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileDeleteHoliday(folder, 16), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileDeleteTimeSchedule(folder, 64), TQ_ERR_OUT_OF_RANGE);
    // 0xFFFE lies next to 0xFFFF, which deletes all records of a kind. It must be refused like
    // other indexes past the end and not be taken for that value.
    EXPECT_EQ(vt::VtFileDeleteAccessGroup(folder, 0xFFFE), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(ReadFile(folder + "/db/actable"), before);
}

TEST_F(VtAccessTables, DeleteFreesOnePlaceOrAllOfTheKind) {
    ClassicTable table;
    // Every place is filled, so a delete that reaches too far shows up as a free place where a
    // record should be.
    for (uint32_t i = 0; i < 64; ++i) {
        table.groups[i] = Make<TQAccessGroup>(i, 7);
        table.schedules[i] = Make<TQTimeSchedule>(i, 8);
    }
    for (uint32_t i = 0; i < 16; ++i)
        table.holidays[i] = Make<TQHoliday>(i, 9);
    WriteClassicTable(folder, table);

    ASSERT_EQ(vt::VtFileDeleteHoliday(folder, 15), TQ_OK);
    // 0xFFFF stands for all places of this kind. Holidays and schedules must stay as they are,
    // which the checks on holiday 14 and schedule 5 sample.
    ASSERT_EQ(vt::VtFileDeleteAccessGroup(folder, 0xFFFF), TQ_OK);

    const ClassicTable after = Classic();
    for (uint32_t i = 0; i < 64; ++i)
        EXPECT_EQ(after.groups[i].index, 0xFFFFFFFFu) << i;
    EXPECT_EQ(after.holidays[15].index, 0xFFFFFFFFu);
    EXPECT_EQ(after.holidays[15].body[0], 9); // only the index is freed
    EXPECT_EQ(after.holidays[14].index, 14u);
    EXPECT_EQ(after.schedules[5].index, 5u);

    std::vector<TQAccessGroup> groups(64);
    std::vector<TQHoliday> holidays(16);
    std::vector<TQTimeSchedule> schedules(64);
    // Starting at -1 shows that the 0 expected below was written by the call and is not just the
    // initial value.
    int count = -1;
    ASSERT_EQ(vt::VtFileGetAllAccessGroup(folder, &count, groups.data()), TQ_OK);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(vt::VtFileGetAllHoliday(folder, &count, holidays.data()), TQ_OK);
    // 16 places were filled and place 15 was freed. Its body is still in the file, so the reader
    // has to go by the index alone.
    EXPECT_EQ(count, 15);
    ASSERT_EQ(vt::VtFileGetAllTimeSchedule(folder, &count, schedules.data()), TQ_OK);
    EXPECT_EQ(count, 64);
}

TEST_F(VtAccessTables, UnreadableClassicTableRefusesEveryOperation) {
    const auto group = Make<TQAccessGroup>(1, 1);
    std::vector<TQAccessGroup> groups(64);
    int count = 0;
    // Add, delete and read must all refuse, because the two writing calls first need a good table
    // to change. The text names the damage in the failure message.
    auto expectUnreadable = [&](const char* why) {
        EXPECT_EQ(vt::VtFileAddAccessGroup(folder, &group), TQ_ERR_USBMEM_INVALID) << why;
        EXPECT_EQ(vt::VtFileDeleteAccessGroup(folder, 0xFFFF), TQ_ERR_USBMEM_INVALID) << why;
        EXPECT_EQ(vt::VtFileGetAllAccessGroup(folder, &count, groups.data()), TQ_ERR_USBMEM_INVALID) << why;
    };
    // Nothing in this test has written a table yet, so the first round meets a folder without one.
    // An add does not create the table.
    expectUnreadable("missing");

    // The last argument makes the helper store a wrong sum, while the content is an ordinary empty
    // table.
    WriteClassicTable(folder, ClassicTable{}, true);
    const Bytes badSum = ReadFile(folder + "/db/actable");
    expectUnreadable("sum");
    // The refused add and delete left the damaged file byte for byte as it was. They neither
    // repair it nor replace it with a new one.
    EXPECT_EQ(ReadFile(folder + "/db/actable"), badSum);

    // A table is 20172 bytes, with the sum in the last four at offset 20168. The sum is correct
    // here, so the refusal must come from the first word.
    Bytes wrongMagic(20172, 0);
    PutU32(wrongMagic, 0, 0x1F2F3F4F);
    PutU32(wrongMagic, 20168, ByteSum(wrongMagic, 0, 20168));
    WriteEncrypted(folder + "/db/actable", wrongMagic);
    expectUnreadable("magic");

    // 20000 bytes are 172 short of a whole table, so the place of the sum at offset 20168 lies
    // past the end.
    Bytes shortTable(20000, 0);
    PutU32(shortTable, 0, 0x1F1F1F1F);
    WriteEncrypted(folder + "/db/actable", shortTable);
    expectUnreadable("short");
}

TEST_F(VtAccessTables, ExtendedTablesRoundTripAndKeepTheTerminalsBytes) {
    // The table is put together by offsets instead of from a struct, so that bytes belonging to no
    // record can be set and checked too.
    Bytes table(kExBytes, 0);
    PutU32(table, kExHolidaysCount, 1);
    auto holiday = MakeEx<TQHolidayEx>(4, 0x44);
    std::memcpy(table.data() + kExHolidays, &holiday, sizeof holiday);
    // Since 7 and 256 share no factor, the pattern passes through all 256 byte values before it
    // repeats (entry 37 is 259 - 256 = 3). Bytes that were cleared or shifted by a few places
    // would not match.
    for (size_t i = 0; i < 1024; ++i)
        table[kExTail + i] = static_cast<uint8_t>(i * 7);
    WriteExtendedTable(folder, table);

    std::vector<TQTimeScheduleEx> schedules = {MakeEx<TQTimeScheduleEx>(1, 0xA1),
                                               MakeEx<TQTimeScheduleEx>(128, 0xA2)};
    ASSERT_EQ(vt::VtFileSetAllTimeScheduleEx(folder, 2, schedules.data()), TQ_OK);

    const Bytes after = ReadExtendedTable(folder);
    ASSERT_EQ(after.size(), kExBytes);
    EXPECT_EQ(GetU32(after, kExSchedulesCount), 2u);
    // Records lie one after another in the order given, 232 bytes apart: offset 231 is the last
    // byte of the first and offset 232 starts the second. ID 128 therefore sits in the second
    // place, unlike a classic record, whose index decides its place.
    EXPECT_EQ(GetU32(after, kExSchedules), 1u);
    EXPECT_EQ(after[kExSchedules + 231], 0xA1);
    EXPECT_EQ(GetU32(after, kExSchedules + 232), 128u);
    EXPECT_EQ(GetU32(after, kExHolidaysCount), 1u);
    EXPECT_TRUE(std::equal(after.begin() + kExTail, after.begin() + kExTail + 1024, table.begin() + kExTail));
    // The sum fills the last four bytes and covers everything before them, so changing the
    // schedules means it has to be computed again.
    EXPECT_EQ(GetU32(after, kExBytes - 4), ByteSum(after, 0, kExBytes - 4));

    std::vector<TQTimeScheduleEx> readSchedules(128);
    std::vector<TQHolidayEx> readHolidays(32);
    int count = 0;
    ASSERT_EQ(vt::VtFileGetAllTimeScheduleEx(folder, &count, readSchedules.data()), TQ_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(readSchedules[1].id, 128u);
    EXPECT_EQ(readSchedules[1].body[0], 0xA2);
    ASSERT_EQ(vt::VtFileGetAllHolidayEx(folder, &count, readHolidays.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    // A holiday takes 304 bytes, a 4-byte ID and 300 bytes of body, so index 299 is the last byte
    // of the body.
    EXPECT_EQ(readHolidays[0].body[299], 0x44);
}

TEST_F(VtAccessTables, SetAllStoresAtMostTheLimitAndSkipsIdsOutOfRange) {
    Bytes table(kExBytes, 0);
    // Old holidays in places 0..31, to see which places the new ones replace.
    PutU32(table, kExHolidaysCount, 32);
    // Place i starts 304 * i bytes into the section, so place 31 starts at 9424. The fill 0xEE
    // marks an old record when the table is read back.
    for (uint32_t i = 0; i < 32; ++i) {
        auto old = MakeEx<TQHolidayEx>(i + 1, 0xEE);
        std::memcpy(table.data() + kExHolidays + i * 304, &old, sizeof old);
    }
    WriteExtendedTable(folder, table);

    std::vector<TQHolidayEx> given;
    for (uint32_t i = 0; i < 40; ++i)
        given.push_back(MakeEx<TQHolidayEx>(i, static_cast<uint8_t>(i))); // IDs 0..39
    // This replaces ID 5 by one past the highest valid ID, 32. The entry at position 33 has the
    // same ID but lies beyond the 32 that are looked at.
    given[5].id = 33;
    ASSERT_EQ(vt::VtFileSetAllHolidayEx(folder, 40, given.data()), TQ_OK);

    // Of the first 32 given, ID 0 (the first) and ID 33 (the sixth) are skipped: 30 stored.
    const Bytes after = ReadExtendedTable(folder);
    ASSERT_EQ(GetU32(after, kExHolidaysCount), 30u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 30; ++i)
        ids.push_back(GetU32(after, kExHolidays + i * 304));
    // ID 5 was overwritten with 33. ID 32 is absent as well: the list is cut to 32 entries before
    // IDs are checked, so the two skipped entries make no room for later ones.
    std::vector<uint32_t> expected = {1, 2, 3, 4};
    for (uint32_t id = 6; id <= 31; ++id)
        expected.push_back(id);
    EXPECT_EQ(ids, expected);
    // Places past the new count keep their old bytes.
    EXPECT_EQ(GetU32(after, kExHolidays + 31 * 304), 32u);
    EXPECT_EQ(after[kExHolidays + 31 * 304 + 4], 0xEE);

    // Emptying: a count of 0 with a record array.
    ASSERT_EQ(vt::VtFileSetAllHolidayEx(folder, 0, given.data()), TQ_OK);
    EXPECT_EQ(GetU32(ReadExtendedTable(folder), kExHolidaysCount), 0u);

    EXPECT_EQ(vt::VtFileSetAllHolidayEx(folder, 1, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vt::VtFileSetAllAccessGroupEx(folder, -1, nullptr), TQ_ERR_OUT_OF_RANGE);
    // The call before had both a negative count and no array. With a valid array here, the
    // negative count alone must be enough for the refusal.
    const std::vector<TQAccessGroupEx> one = {MakeEx<TQAccessGroupEx>(1, 1)};
    EXPECT_EQ(vt::VtFileSetAllAccessGroupEx(folder, -1, one.data()), TQ_ERR_OUT_OF_RANGE);
}

TEST_F(VtAccessTables, ExtendedTableWithACountPastItsPlacesIsUnreadable) {
    struct Case {
        const char* name;
        size_t countAt;
        uint32_t count;
    };
    // Each of the first three counts is one above the places of its kind. 0xFFFFFFFF is -1 when
    // read as a signed 32-bit number, so a check against the upper limit alone would let it pass.
    const std::vector<Case> cases = {
        {"129 time schedules", kExSchedulesCount, 129},
        {"33 holidays", kExHolidaysCount, 33},
        {"129 access groups", kExGroupsCount, 129},
        {"negative count", kExGroupsCount, 0xFFFFFFFF},
    };
    std::vector<TQTimeScheduleEx> schedules(128);
    std::vector<TQHolidayEx> holidays(32);
    std::vector<TQAccessGroupEx> groups(128);
    for (const Case& c : cases) {
        Bytes table(kExBytes, 0);
        PutU32(table, c.countAt, c.count);
        WriteExtendedTable(folder, table);
        int count = -1;
        // One bad count spoils the whole table: the getters of the other two kinds refuse as well,
        // although their own counts are 0.
        EXPECT_EQ(vt::VtFileGetAllTimeScheduleEx(folder, &count, schedules.data()), TQ_ERR_USBMEM_INVALID)
            << c.name;
        EXPECT_EQ(vt::VtFileGetAllHolidayEx(folder, &count, holidays.data()), TQ_ERR_USBMEM_INVALID)
            << c.name;
        EXPECT_EQ(vt::VtFileGetAllAccessGroupEx(folder, &count, groups.data()), TQ_ERR_USBMEM_INVALID)
            << c.name;
        // Even storing an empty list is refused, because the table is read and checked before it
        // is changed. A bad count cannot be mended this way.
        EXPECT_EQ(vt::VtFileSetAllTimeScheduleEx(folder, 0, schedules.data()), TQ_ERR_USBMEM_INVALID)
            << c.name;
        // The count started at -1 and is 0 after the failed reads, so a caller that loops over it
        // finds no records.
        EXPECT_EQ(count, 0) << c.name;
    }
    // At the limits the table reads.
    Bytes full(kExBytes, 0);
    PutU32(full, kExSchedulesCount, 128);
    PutU32(full, kExHolidaysCount, 32);
    PutU32(full, kExGroupsCount, 128);
    WriteExtendedTable(folder, full);
    int count = 0;
    ASSERT_EQ(vt::VtFileGetAllAccessGroupEx(folder, &count, groups.data()), TQ_OK);
    // The places hold nothing but zeros, yet 128 records come back. Reading goes by the count and
    // does not drop ID 0, as storing does.
    EXPECT_EQ(count, 128);

    // A wrong sum, and no file at all.
    WriteExtendedTable(folder, Bytes(kExBytes, 0), true);
    EXPECT_EQ(vt::VtFileGetAllHolidayEx(folder, &count, holidays.data()), TQ_ERR_USBMEM_INVALID);
    std::remove((folder + "/db/actable_ext").c_str());
    EXPECT_EQ(vt::VtFileGetAllHolidayEx(folder, &count, holidays.data()), TQ_ERR_USBMEM_INVALID);
}

TEST_F(VtAccessTables, WriteInterruptedBeforeTheRenameLeavesTheOldTable) {
    ClassicTable table;
    table.sequence = 10;
    table.groups[1] = Make<TQAccessGroup>(1, 0x11);
    WriteClassicTable(folder, table);
    WriteExtendedTable(folder, Bytes(kExBytes, 0));

    // Returning false from the hook stops a write after the new content is prepared and before it
    // takes the place of the old file.
    SetVtReplaceInterruptHook([](const std::string&) { return false; });
    const auto group = Make<TQAccessGroup>(1, 0x77);
    const std::vector<TQHolidayEx> holidays = {MakeEx<TQHolidayEx>(1, 1)};
    EXPECT_EQ(vt::VtFileAddAccessGroup(folder, &group), TQ_ERR_FILE_IO);
    EXPECT_EQ(vt::VtFileSetAllHolidayEx(folder, 1, holidays.data()), TQ_ERR_FILE_IO);
    // The hook is not tied to a folder, so left in place it would stop later writes too. The two
    // checks above use EXPECT so that this line is reached even if one fails.
    SetVtReplaceInterruptHook({});

    // The terminal still reads the old tables whole.
    const ClassicTable after = Classic();
    // The sequence did not move either, so the interrupted add left no trace in the table.
    EXPECT_EQ(after.sequence, 10u);
    EXPECT_EQ(after.groups[1].body[0], 0x11);
    EXPECT_EQ(GetU32(ReadExtendedTable(folder), kExHolidaysCount), 0u);
    std::vector<TQAccessGroup> groups(64);
    int count = 0;
    ASSERT_EQ(vt::VtFileGetAllAccessGroup(folder, &count, groups.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(groups[0].body[0], 0x11);

    // The next write goes through.
    ASSERT_EQ(vt::VtFileAddAccessGroup(folder, &group), TQ_OK);
    // Place 1 was already in use: adding to an occupied place replaces the record and is not an
    // error.
    EXPECT_EQ(Classic().groups[1].body[0], 0x77);
}

} // namespace
