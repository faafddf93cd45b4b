// The exported log, access-table, notice and resource calls on a USB-memory handle, through the
// dispatch hook to the files of the handle's virtual terminal.
#include "VtTerminalSide.h"

#include "vt/VtFileStore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <vector>

using namespace vtside;

namespace {

// Puts both outcomes into one int: the handle on success, otherwise the error code. Callers check
// for a value of at least 0, and a failed check then prints the code.
int OpenStick(const std::string& root) {
    int handle = -1;
    const int rc = TQ_OpenUSBMemory(root.c_str(), &handle);
    return rc == TQ_OK ? handle : rc;
}

void CloseStick(int handle) {
    EXPECT_EQ(TQ_CloseUSBMemory(handle), TQ_OK);
}

// Record i has user firstUser + i and time 1000 + i, so Numbered(1, 10) gives users 1 to 10 at
// times 1000 to 1009. A user number in the output thus tells the position in the log.
std::vector<TQLogRecord> Numbered(uint32_t firstUser, int n) {
    std::vector<TQLogRecord> records;
    for (int i = 0; i < n; ++i)
        records.push_back(Record(firstUser + static_cast<uint32_t>(i), 1000 + i));
    return records;
}

struct VtLogCalls : ::testing::Test {
    Stick stick;
    int handle = -1;
    // The read calls are given no capacity, so this must hold a full block of 32768 records.
    std::vector<TQLogRecord> out = std::vector<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS);

    void SetUp() override {
        TQ_InitSDK();
        UseTestKey();
        handle = OpenStick(stick.root());
        // A fatal failure in SetUp keeps the test body from running with an invalid handle.
        // TearDown still runs and therefore checks the handle itself.
        ASSERT_GE(handle, 0);
    }
    // A negative handle means that opening failed or that the test closed the stick itself.
    // Closing again would be reported as a failure.
    void TearDown() override {
        if (handle >= 0)
            CloseStick(handle);
    }
};

TEST_F(VtLogCalls, ReadLogInBlocksWithTheCountOfTheHeader) {
    // The ring is 8,000,000 bytes long and 7999984 is its last 16-byte place. The first record
    // lies there and the second at offset 0, so the first block already crosses the end of the
    // file.
    WriteLog(stick.Folder(12), 7999984, Numbered(1, 32768 + 3));
    // The handle stands for the stick, and the device ID picks the terminal folder on it. The
    // calls that follow work on folder 12.
    ASSERT_EQ(TQ_SetDeviceID(handle, 12, 0), TQ_OK);

    uint32_t logCount = 0;
    ASSERT_EQ(TQ_GetLogCount(handle, &logCount), TQ_OK);
    EXPECT_EQ(logCount, 32771u);

    int count = 0;
    ASSERT_EQ(TQ_ReadLog(handle, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(count, 32768);
    EXPECT_EQ(out[0].userId, 1u);
    EXPECT_EQ(out[1].userId, 2u); // from the start of the file
    // The times given to the next block are not those of the query.
    ASSERT_EQ(TQ_ReadNextLog(handle, 999999, 1, &count, out.data()), TQ_OK);
    // 32771 - 32768 leaves 3. If 999999 and 1 were used as bounds, no record would match, since
    // the times start at 1000 and end before 34000.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[2].userId, 32771u);
    // The end of the log is reported as success with a count of 0, not as an error, so a reading
    // loop has to stop on the count.
    ASSERT_EQ(TQ_ReadNextLog(handle, 0, 0, &count, out.data()), TQ_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(VtLogCalls, TimesOfTheQueryBoundTheRecords) {
    WriteLog(stick.Folder(1), 0, Numbered(1, 10)); // times 1000..1009
    ASSERT_EQ(TQ_SetDeviceID(handle, 1, 0), TQ_OK);
    int count = 0;
    ASSERT_EQ(TQ_ReadLog(handle, 1003, 1005, &count, out.data()), TQ_OK);
    // Both bounds are inclusive: times 1003, 1004 and 1005.
    ASSERT_EQ(count, 3);
    EXPECT_EQ(out[0].time, 1003);
    // An end of 0 means no end, which leaves times 1008 and 1009.
    ASSERT_EQ(TQ_ReadLog(handle, 1008, 0, &count, out.data()), TQ_OK);
    EXPECT_EQ(count, 2);
}

TEST_F(VtLogCalls, EachTerminalAndStickKeepsItsOwnQuery) {
    // Each log is one full block plus a remainder of its own, 5, 7 or 9, and has its own range of
    // users. The count and the first user of the second block therefore show which log it came
    // from.
    WriteLog(stick.Folder(1), 0, Numbered(100000, 32768 + 5));
    WriteLog(stick.Folder(2), 0, Numbered(200000, 32768 + 7));
    Stick other;
    // The same terminal ID on another stick: a query remembered by ID alone would be mixed up with
    // the one of the first stick.
    WriteLog(other.Folder(1), 0, Numbered(300000, 32768 + 9));
    const int second = OpenStick(other.root());
    ASSERT_GE(second, 0);
    ASSERT_EQ(TQ_SetDeviceID(second, 1, 0), TQ_OK);

    int count = 0;
    ASSERT_EQ(TQ_SetDeviceID(handle, 1, 0), TQ_OK);
    // Three queries are opened before one is continued. A single shared position would be
    // overwritten by the later reads.
    ASSERT_EQ(TQ_ReadLog(handle, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(TQ_SetDeviceID(handle, 2, 0), TQ_OK);
    ASSERT_EQ(TQ_ReadLog(handle, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(TQ_ReadLog(second, 0, 0, &count, out.data()), TQ_OK);

    // Going back to terminal 1 finds its query where it stopped, although terminal 2 was read on
    // the same handle in between. The next record is user 100000 + 32768 = 132768.
    ASSERT_EQ(TQ_SetDeviceID(handle, 1, 0), TQ_OK);
    ASSERT_EQ(TQ_ReadNextLog(handle, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(count, 5);
    EXPECT_EQ(out[0].userId, 100000u + 32768);
    ASSERT_EQ(TQ_ReadNextLog(second, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(count, 9);
    EXPECT_EQ(out[0].userId, 300000u + 32768);
    ASSERT_EQ(TQ_SetDeviceID(handle, 2, 0), TQ_OK);
    ASSERT_EQ(TQ_ReadNextLog(handle, 0, 0, &count, out.data()), TQ_OK);
    ASSERT_EQ(count, 7);
    EXPECT_EQ(out[0].userId, 200000u + 32768);

    // A stick closed and opened again starts without a query.
    ASSERT_EQ(TQ_ReadLog(second, 0, 0, &count, out.data()), TQ_OK);
    // The new query on this stick still has 9 records to give. The count of 0 after reopening thus
    // means that it was dropped, not that it had run out.
    CloseStick(second);
    const int reopened = OpenStick(other.root());
    ASSERT_EQ(TQ_SetDeviceID(reopened, 1, 0), TQ_OK);
    ASSERT_EQ(TQ_ReadNextLog(reopened, 0, 0, &count, out.data()), TQ_OK);
    EXPECT_EQ(count, 0);
    CloseStick(reopened);
}

TEST_F(VtLogCalls, HandleAndStickAreChecked) {
    int count = 0;
    uint32_t logCount = 0;
    EXPECT_EQ(TQ_GetLogCount(200, &logCount), TQ_ERR_INVALID_HANDLE); // free handle

    // No terminal folder: the header is missing.
    ASSERT_EQ(TQ_SetDeviceID(handle, 77, 0), TQ_OK);
    EXPECT_EQ(TQ_ReadLog(handle, 0, 0, &count, out.data()), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(TQ_GetLogCount(handle, &logCount), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(TQ_SendNoticeUTF8(handle, "x"), TQ_ERR_USBMEM_INVALID);

    // A handle whose slot was released.
    WriteLog(stick.Folder(77), 0, Numbered(1, 2));
    // Frees the slot while the handle itself stays open. The log written just before rules out a
    // header that cannot be found as the cause, and the error differs from the one for a closed
    // handle.
    ReleaseUsbMemorySlot(UsbMemorySlotOfHandle(handle));
    EXPECT_EQ(TQ_GetLogCount(handle, &logCount), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(TQ_ReadNextLog(handle, 0, 0, &count, out.data()), TQ_ERR_USBMEM_INVALID);

    // A closed handle.
    CloseStick(handle);
    EXPECT_EQ(TQ_ReadLog(handle, 0, 0, &count, out.data()), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_DeleteSlideShow(handle), TQ_ERR_INVALID_HANDLE);
    // Tells TearDown that the stick is already closed.
    handle = -1;
}

TEST_F(VtLogCalls, AccessTablesThroughTheCalls) {
    const std::string folder = stick.Folder(9);
    // Both tables have to exist beforehand, because the calls change a table and do not create
    // one.
    WriteClassicTable(folder, ClassicTable{});
    WriteExtendedTable(folder, Bytes(kExBytes, 0));
    ASSERT_EQ(TQ_SetDeviceID(handle, 9, 0), TQ_OK);

    TQTimeSchedule schedule{};
    schedule.index = 3;
    schedule.body[0] = 0x33;
    ASSERT_EQ(TQ_AddTimeSchedule(handle, &schedule), TQ_OK);
    TQHoliday holiday{};
    holiday.index = 15;
    ASSERT_EQ(TQ_AddHoliday(handle, &holiday), TQ_OK);
    TQAccessGroup group{};
    group.index = 0;
    ASSERT_EQ(TQ_AddAccessGroup(handle, &group), TQ_OK);
    EXPECT_EQ(TQ_DeleteHoliday(handle, 16), TQ_ERR_OUT_OF_RANGE);
    // Takes no index and frees the whole kind, here the group just added at place 0. The schedule
    // and the holiday stay.
    ASSERT_EQ(TQ_DeleteAllAccessGroup(handle), TQ_OK);

    ClassicTable table;
    ASSERT_TRUE(ReadClassicTable(folder, table));
    EXPECT_EQ(table.schedules[3].body[0], 0x33);
    EXPECT_EQ(table.holidays[15].index, 15u);
    EXPECT_EQ(table.groups[0].index, 0xFFFFFFFFu);

    std::vector<TQTimeSchedule> schedules(TQ_MAX_TIME_SCHEDULES);
    int count = 0;
    ASSERT_EQ(TQ_GetAllTimeSchedule(handle, &count, schedules.data()), TQ_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(schedules[0].index, 3u);

    // Extended: whole-table write, and the record calls built on it.
    std::vector<TQAccessGroupEx> groups(2);
    groups[0].id = 5;
    groups[1].id = 6;
    ASSERT_EQ(TQ_SetAllAccessGroupEx(handle, 2, groups.data()), TQ_OK);
    TQAccessGroupEx added{};
    added.id = 7;
    ASSERT_EQ(TQ_AddAccessGroupEx(handle, &added), TQ_OK);
    // The list goes from 5, 6 to 5, 6, 7 with the add and to 6, 7 with the delete. The remaining
    // records close up in order, so the read below finds 6 in front.
    ASSERT_EQ(TQ_DeleteAccessGroupEx(handle, 5), TQ_OK);
    std::vector<TQAccessGroupEx> read(TQ_MAX_ACCESS_GROUPS_EX);
    ASSERT_EQ(TQ_GetAllAccessGroupEx(handle, &count, read.data()), TQ_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(read[0].id, 6u);
    EXPECT_EQ(read[1].id, 7u);
    ASSERT_EQ(TQ_DeleteAllAccessGroupEx(handle), TQ_OK);
    // The terminal side reads the count directly, so this does not depend on the getter being
    // right.
    EXPECT_EQ(GetU32(ReadExtendedTable(folder), kExGroupsCount), 0u);
}

TEST_F(VtLogCalls, NoticeAndResourcesThroughTheCalls) {
    const std::string folder = stick.Folder(4);
    ASSERT_EQ(TQ_SetDeviceID(handle, 4, 0), TQ_OK);

    ASSERT_EQ(TQ_SendNotice(handle, "안녕하세요"), TQ_OK);
    const Bytes notice = ReadEncrypted(folder + "/db/notice.db");
    // The comparison ends at the first zero byte, so it also shows that the stored text is
    // terminated. Bytes behind the terminator are not looked at.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(notice.data())), "안녕하세요");

    // 1023 bytes are the most a notice holds; 1024 (which a line terminal takes) is refused whole.
    EXPECT_EQ(TQ_SendNoticeUTF8(handle, std::string(1023, 'a').c_str()), TQ_OK);
    EXPECT_EQ(TQ_SendNotice(handle, std::string(1024, 'b').c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_SendNoticeUTF8(handle, std::string(2000, 'c').c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_SendNoticeUTF8(handle, nullptr), TQ_ERR_OUT_OF_RANGE);
    // The three refused calls came after the notice of 1023 letters a. It is still there, so a
    // text that is too long is neither cut nor stored in part.
    EXPECT_EQ(ReadEncrypted(folder + "/db/notice.db")[0], 'a');

    const std::string source = stick.root() + "/slide.png";
    // Three bytes that are neither picture nor sound: the calls below store this one file as a
    // slide, a sound and a language file without looking at its format.
    WriteFile(source, {1, 2, 3});
    ASSERT_EQ(TQ_SetSlideShow(handle, 1, 4, source.c_str()), TQ_OK);
    // Slide numbers start at 0 and file names at 01, so number 4 becomes BG05.
    EXPECT_EQ(ReadFile(folder + "/default/Vever/BG05.png"), (Bytes{1, 2, 3}));
    ASSERT_EQ(TQ_SetBackground(handle, 1, source.c_str()), TQ_OK);
    EXPECT_TRUE(Exists(folder + "/default/Vever/bg_changed"));
    ASSERT_EQ(TQ_SetSound(handle, 9, source.c_str()), TQ_OK);
    EXPECT_TRUE(Exists(folder + "/default/Vever/FingerPin.wav"));
    ASSERT_EQ(TQ_DeleteSound(handle, 9), TQ_OK);
    EXPECT_FALSE(Exists(folder + "/default/Vever/FingerPin.wav"));
    ASSERT_EQ(TQ_SetLanguageFile(handle, 2, source.c_str()), TQ_OK);
    EXPECT_TRUE(Exists(folder + "/default/custom.rc"));
    ASSERT_EQ(TQ_DeleteSlideShow(handle), TQ_OK);
    EXPECT_FALSE(Exists(folder + "/default/Vever/BG05.png"));
    // Deleting the slides also leaves a marker file, just as setting the background left
    // bg_changed.
    EXPECT_TRUE(Exists(folder + "/default/Vever/slide_deleted"));
    EXPECT_EQ(TQ_SetSound(handle, 15, source.c_str()), TQ_ERR_OUT_OF_RANGE);
}

// A stick whose folders lead outside through links: the calls change nothing outside.
TEST_F(VtLogCalls, LinksOnTheStickLeadNowhere) {
    ASSERT_EQ(TQ_SetDeviceID(handle, 4, 0), TQ_OK);
    const std::string folder = stick.Folder(4);
    Stick outside;
    const std::string source = outside.root() + "/slide.png";
    WriteFile(source, {1, 2, 3});
    // Slide 0 is stored as BG01.png, so this file and notice.db have the very names the calls
    // would hit if they followed the links. Their contents, 5 and 6, differ from the source and
    // show an overwrite.
    WriteFile(outside.root() + "/BG01.png", {5});
    WriteFile(outside.root() + "/notice.db", {6});
    // A link cannot be created under a name that exists, so the real folder has to go first. The
    // same holds for db below.
    std::filesystem::remove_all(folder + "/default/Vever");
    std::filesystem::create_directory_symlink(outside.root(), folder + "/default/Vever");
    std::filesystem::remove_all(folder + "/db");
    std::filesystem::create_directory_symlink(outside.root(), folder + "/db");

    // The delete must not remove BG01.png through the link, and the set after it must not replace
    // it. The error codes differ, but both calls have to fail.
    EXPECT_EQ(TQ_DeleteSlideShow(handle), TQ_ERR_FILE_IO);
    EXPECT_EQ(TQ_SetSlideShow(handle, 1, 0, source.c_str()), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(TQ_SendNotice(handle, "x"), TQ_ERR_USBMEM_INVALID);
    EXPECT_EQ(ReadFile(outside.root() + "/BG01.png"), (Bytes{5}));
    EXPECT_EQ(ReadFile(outside.root() + "/notice.db"), (Bytes{6}));
    // The marker is written next to the slides, so it would have ended up outside as well.
    EXPECT_FALSE(Exists(outside.root() + "/slide_deleted"));
}

} // namespace
