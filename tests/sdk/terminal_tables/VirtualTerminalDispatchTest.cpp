// Access-table and log calls on a USB-memory handle: handed to the virtual terminal unchanged, or
// refused with -303 without touching any line.
#include "../packet/PacketTestSupport.h"
#include "../support/EmptySlots.h"

#include "common/HandleTable.h"
#include "terminal/TerminalAccessTables.h"
#include "terminal/TerminalLogs.h"
#include "terminal/VirtualTerminalHook.h"

using namespace portavia::test;

namespace {

// What the stand-in virtual terminal saw and holds.
struct Seen {
    int handle = -1;
    uint32_t start = 0;
    uint32_t end = 0;
    TQLogRecord* records = nullptr;
    int blockSize = 0; // records the log read writes
    uint32_t deletedId = 0;
    std::vector<TQTimeScheduleEx> schedules;
    // Starts at -1 so that a write of zero records can be told from no write at all.
    int setCount = -1;
    bool setRecordsNull = true;
};
// Global because the handlers below are plain functions with no context argument. SetUp resets it
// for each test.
Seen seen;

// Fills the caller's array directly with user IDs 100, 101 and so on, so a block of 4 ends with
// 103. It has no capacity to check against: the caller must have room for blockSize records.
int VtReadLog(int handle, uint32_t start, uint32_t end, int* count, TQLogRecord* records) {
    seen.handle = handle;
    seen.start = start;
    seen.end = end;
    seen.records = records;
    for (int i = 0; i < seen.blockSize; ++i) {
        records[i] = TQLogRecord{};
        records[i].userId = static_cast<uint32_t>(100 + i);
    }
    *count = seen.blockSize;
    return TQ_OK;
}

int VtGetLogCount(int, uint32_t* count) {
    *count = 4321;
    return TQ_OK;
}

int VtDeleteAccessGroup(int, uint32_t id) {
    seen.deletedId = id;
    return TQ_OK;
}

// Copies the whole held list without a bound, so the caller must bring room for all of it.
int VtGetAllSchedulesEx(int, int* count, TQTimeScheduleEx* records) {
    std::copy(seen.schedules.begin(), seen.schedules.end(), records);
    *count = static_cast<int>(seen.schedules.size());
    return TQ_OK;
}

int VtSetAllSchedulesEx(int, int count, const TQTimeScheduleEx* records) {
    seen.setCount = count;
    // Noted separately because a count of 0 alone would not show whether an array was passed.
    seen.setRecordsNull = records == nullptr;
    seen.schedules.assign(records, records + count);
    return TQ_OK;
}

TQTimeScheduleEx Schedule(uint32_t id) {
    TQTimeScheduleEx r{};
    r.id = id;
    return r;
}

struct VirtualTerminalDispatch : ::testing::Test {
    // TQ_ReadNextLog and TQ_GetAllHolidayEx are listed here, but SetUp gives them no handler. The
    // tests use these two to see what an empty slot answers.
    const EmptySlots<&TQ_ReadLog, &TQ_ReadNextLog, &TQ_GetLogCount, &TQ_DeleteAccessGroup,
                     &TQ_GetAllHolidayEx, &TQ_GetAllTimeScheduleEx, &TQ_SetAllTimeScheduleEx>
        slots;
    int h = -1;

    void SetUp() override {
        StartSdk();
        h = AllocateHandle(TQ_HANDLE_USB_MEMORY);
        ASSERT_GE(h, 0);
        seen = Seen{};
        VirtualTerminalSlot<& TQ_ReadLog>::handler = &VtReadLog;
        VirtualTerminalSlot<& TQ_GetLogCount>::handler = &VtGetLogCount;
        VirtualTerminalSlot<& TQ_DeleteAccessGroup>::handler = &VtDeleteAccessGroup;
        VirtualTerminalSlot<& TQ_GetAllTimeScheduleEx>::handler = &VtGetAllSchedulesEx;
        VirtualTerminalSlot<& TQ_SetAllTimeScheduleEx>::handler = &VtSetAllSchedulesEx;
    }
    // The handlers are static and would outlive the fixture, so each one set in SetUp is taken out
    // again here.
    void TearDown() override {
        VirtualTerminalSlot<& TQ_ReadLog>::handler = nullptr;
        VirtualTerminalSlot<& TQ_GetLogCount>::handler = nullptr;
        VirtualTerminalSlot<& TQ_DeleteAccessGroup>::handler = nullptr;
        VirtualTerminalSlot<& TQ_GetAllTimeScheduleEx>::handler = nullptr;
        VirtualTerminalSlot<& TQ_SetAllTimeScheduleEx>::handler = nullptr;
        FreeHandle(h);
    }
};

TEST_F(VirtualTerminalDispatch, ServedCallsGetTheirArgumentsUnchanged) {
    std::vector<TQLogRecord> records(TQ_MAX_LOG_BLOCK_RECORDS);
    int count = -1;
    seen.blockSize = 3;
    // 11 and 22 differ so that swapped arguments would show.
    ASSERT_EQ(TQ_ReadLog(h, 11, 22, &count, records.data()), TQ_OK);
    EXPECT_EQ(seen.handle, h);
    EXPECT_EQ(seen.start, 11u);
    EXPECT_EQ(seen.end, 22u);
    // The same pointer arrives, so the records are written straight into the caller's array
    // without a copy in between.
    EXPECT_EQ(seen.records, records.data());
    EXPECT_EQ(count, 3);

    uint32_t n = 0;
    ASSERT_EQ(TQ_GetLogCount(h, &n), TQ_OK);
    EXPECT_EQ(n, 4321u);
    // Deleting all groups has no handler of its own here: it arrives at the TQ_DeleteAccessGroup
    // handler with ID 0xFFFF.
    ASSERT_EQ(TQ_DeleteAllAccessGroup(h), TQ_OK);
    EXPECT_EQ(seen.deletedId, 0xFFFFu);

    // A call whose slot is empty is not available.
    EXPECT_EQ(TQ_GetAllHolidayEx(h, &count, nullptr), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_ReadNextLog(h, 0, 0, &count, records.data()), TQ_ERR_NOT_SUPPORTED);
}

TEST_F(VirtualTerminalDispatch, LogReadNeedsRoomForAWholeBlock) {
    // The virtual terminal moves its query past each block it hands out: a read with less room
    // than a whole block is refused before the virtual terminal is asked, so no record is lost.
    std::vector<TQLogRecord> small(5);
    int count = -1;
    seen.blockSize = 4;
    seen.records = nullptr;
    // The block of 4 would fit into 5 records, but the size of the coming block is not known
    // beforehand. The room is therefore measured against TQ_MAX_LOG_BLOCK_RECORDS.
    EXPECT_EQ(tq::ReadLog(h, 0, 0, &count, small.data(), 5), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(seen.records, nullptr);

    std::vector<TQLogRecord> records(TQ_MAX_LOG_BLOCK_RECORDS);
    ASSERT_EQ(tq::ReadLog(h, 0, 0, &count, records.data(), TQ_MAX_LOG_BLOCK_RECORDS), TQ_OK);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(records[3].userId, 103u);
}

TEST_F(VirtualTerminalDispatch, ExtendedReadModifyWriteUsesTheServedCalls) {
    // Adding and deleting read the whole list, change it and write it back: 1, 2, 3 becomes 1, 2,
    // 3, 9 and then 1, 3, 9. The order of the remaining records is kept.
    seen.schedules = {Schedule(1), Schedule(2), Schedule(3)};
    const TQTimeScheduleEx added = Schedule(9);
    ASSERT_EQ(TQ_AddTimeScheduleEx(h, &added), TQ_OK);
    ASSERT_EQ(TQ_DeleteTimeScheduleEx(h, 2), TQ_OK);
    ASSERT_EQ(seen.schedules.size(), 3u);
    EXPECT_EQ(seen.schedules[1].id, 3u);
    EXPECT_EQ(seen.schedules[2].id, 9u);
    // Deleting all passes a record array with the count 0.
    ASSERT_EQ(TQ_DeleteAllTimeScheduleEx(h), TQ_OK);
    EXPECT_EQ(seen.setCount, 0);
    EXPECT_FALSE(seen.setRecordsNull);
}

TEST_F(VirtualTerminalDispatch, LineOnlyCallsAreRefused) {
    // Every pointer passed below is valid, so a refusal can only come from the kind of handle.
    int count = 0;
    uint32_t deleted = 0;
    TQLogRecord record{};
    TQBlacklistEntry entry{};
    EXPECT_EQ(TQ_ReadLogCache(h, &count, &record), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_ClearLogCache(h), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_DeleteLog(h, 1, &deleted), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_DeleteAllLog(h, 0, &deleted), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_StartLogMonitoring(h), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_AddBlacklist(h, 1, &entry), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_DeleteBlacklist(h, 1, &entry), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_DeleteAllBlacklist(h), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_ReadBlacklist(h, &count, &entry), TQ_ERR_NOT_SUPPORTED);
}

} // namespace
