/*
 * Checks enrolling, reading, listing and deleting users on a stick, against files that the fixture
 * reads and writes without the SDK. A user lives in two places: a file of its own, and an index of
 * IDs and counts that is kept in two copies. The readable copy with the higher sequence is
 * current, and a change goes to the other one with the sequence raised by one. The tests put index
 * copies and user files into a chosen state, make SDK calls, and then look at the result codes,
 * the current index and the files.
 */
#include "vt/VtStore.h"

#include "VtFixture.h"
#include "../support/FifoGuard.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {
namespace fs = std::filesystem;
using vtfix::Bytes;

// The fixture's header bytes are copied over the struct, so the struct's layout is tested against
// the file layout as well.
TQUserHeader Basic(uint32_t id, uint16_t fingers, uint8_t fill = 0x41) {
    TQUserHeader h;
    const Bytes b = vtfix::UserHeader(id, fingers, false, fill);
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

// Version 7 is handed in so that the 19 found in the file later cannot have come from the caller.
TQUserHeaderEx Extended(uint32_t id, uint16_t fingers, uint8_t fill = 0x42) {
    TQUserHeaderEx h;
    Bytes b = vtfix::UserHeader(id, fingers, true, fill);
    vtfix::Put16(b, 4, 7); // the SDK marks the extended form itself
    std::memcpy(&h, b.data(), sizeof h);
    return h;
}

Bytes AsBytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    return Bytes(b, b + n);
}

class VtUsersTest : public ::testing::Test {
  protected:
    // The folder has to exist before TQ_OpenUSBMemory, which takes the list of terminals, and the
    // terminal is chosen after that. The ID also sets the capacities: 3 gives a small index, 1536
    // a large one. An ASSERT failing here leaves only this function, but as SetUp calls it, gtest
    // then does not run the test body.
    void open(uint32_t terminalId) {
        TQ_InitSDK();
        vtfix::InstallTestKeys();
        stick.addTerminal(terminalId);
        tid = terminalId;
        ASSERT_EQ(TQ_OpenUSBMemory(stick.root().c_str(), &h), 0);
        ASSERT_EQ(TQ_SetDeviceID(h, terminalId, 0), 0);
    }
    void SetUp() override { open(3); }
    // The hook is not part of the fixture object, so it is cleared here even when a test ends
    // early.
    void TearDown() override { SetVtReplaceInterruptHook({}); }
    // seq1 is 64 bits wide so that -1 can mean "no copy 1" without using up a 32-bit sequence
    // value.
    void emptyIndex(uint32_t seq0 = 0, int64_t seq1 = -1) {
        vtfix::WriteUserIndex(stick, tid, 0, seq0, 0, 0, {});
        if (seq1 >= 0)
            vtfix::WriteUserIndex(stick, tid, 1, static_cast<uint32_t>(seq1), 0, 0, {});
    }
    // The fixture's own choice of the current copy, made without the SDK. Equal sequences give
    // copy 1, and if neither copy is readable the result has present false.
    vtfix::UserIndex current() {
        auto a = vtfix::ReadUserIndex(stick, tid, 0), b = vtfix::ReadUserIndex(stick, tid, 1);
        if (!a.present)
            return b;
        if (!b.present)
            return a;
        return a.sequence > b.sequence ? a : b;
    }
    vtfix::Stick stick;
    uint32_t tid = 0;
    int h = -1;
};

TEST_F(VtUsersTest, EnrolReadAndDeleteAgainstTheTerminalsLayout) {
    emptyIndex();
    const Bytes t3 = vtfix::FingerTemplates(3, 1);
    const TQUserHeader u30 = Basic(30, 3);
    ASSERT_EQ(TQ_EnrollUser(h, &u30, t3.data()), 0);
    const TQUserHeaderEx u5 = Extended(5, 1);
    const Bytes t1 = vtfix::FingerTemplates(1, 9);
    ASSERT_EQ(TQ_EnrollUserEx(h, &u5, t1.data()), 0);
    // Without fingers there are no template bytes, so a null pointer is accepted. The ID is above
    // 2147483647 and would sort first if it were compared as signed.
    const TQUserHeader u0fingers = Basic(4000000000u, 0);
    ASSERT_EQ(TQ_EnrollUser(h, &u0fingers, nullptr), 0);

    // What the terminal reads: sorted IDs, counts, sequences 1..3 alternating over the copies.
    const vtfix::UserIndex index = current();
    EXPECT_EQ(index.sequence, 3u);
    EXPECT_EQ(index.users, 3u);
    // A finger counts as two templates: (3 + 1 + 0) x 2 = 8.
    EXPECT_EQ(index.templates, 8u);
    EXPECT_EQ(index.ids, (std::vector<uint32_t>{5, 30, 4000000000u}));
    // 16 header bytes and room for 2048 IDs of 4 bytes, however few users are listed.
    EXPECT_EQ(index.fileBytes, 16u + 8192u);
    // Copy 0 began with sequence 0. Then 1 went to copy 1, 2 to copy 0 and 3 to copy 1.
    EXPECT_EQ(vtfix::ReadUserIndex(stick, tid, 0).sequence, 2u);
    const vtfix::UserFile f30 = vtfix::ReadUserFile(stick, tid, 30);
    ASSERT_TRUE(f30.present);
    EXPECT_TRUE(f30.sumOk);
    EXPECT_EQ(f30.header, AsBytes(&u30, sizeof u30));
    EXPECT_EQ(f30.templates, t3);
    const vtfix::UserFile f5 = vtfix::ReadUserFile(stick, tid, 5);
    ASSERT_EQ(f5.header.size(), 148u);
    EXPECT_EQ(vtfix::Get16(f5.header, 4), 19);
    EXPECT_TRUE(vtfix::Exists(stick.path(tid, "db/4000000000.dat")));

    int users = 0, templates = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, &templates), 0);
    EXPECT_EQ(users, 3);
    EXPECT_EQ(templates, 8);
    TQUserHeader got{};
    uint8_t buffer[TQ_USER_TEMPLATES_MAX] = {};
    ASSERT_EQ(TQ_GetUser(h, 30, &got, buffer), 0);
    EXPECT_EQ(AsBytes(&got, sizeof got), AsBytes(&u30, sizeof u30));
    EXPECT_EQ(AsBytes(buffer, t3.size()), t3);
    // The extended file read through the basic call: its first 116 bytes, the right templates.
    ASSERT_EQ(TQ_GetUser(h, 5, &got, buffer), 0);
    // In this file the templates start at 148, not 116. Reading from the basic offset would return
    // them shifted by 32 bytes.
    EXPECT_EQ(AsBytes(buffer, t1.size()), t1);
    TQUserHeaderEx ex{};
    ASSERT_EQ(TQ_GetUserInfoEx(h, 5, &ex), 0);
    EXPECT_EQ(ex.base.recordVersion, 19);
    EXPECT_EQ(AsBytes(&ex.authLimit, 32), AsBytes(&u5.authLimit, 32));
    // A basic file read through the extended call: the extension reads as zeros.
    ASSERT_EQ(TQ_GetUserEx(h, 30, &ex, buffer), 0);
    // ex still holds what was read for user 5, so the call itself has to clear the extension.
    EXPECT_EQ(AsBytes(&ex.authLimit, 32), Bytes(32, 0));

    TQUserHeaderEx all[3];
    int count = 0;
    ASSERT_EQ(TQ_GetAllUserInfoEx(h, all, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(all[0].base.userId, 5u);
    EXPECT_EQ(all[2].base.userId, 4000000000u);

    EXPECT_EQ(TQ_GetUserInfo(h, 31, &got), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(TQ_DeleteUser(h, 31), TQ_ERR_NOT_FOUND);
    ASSERT_EQ(TQ_DeleteUser(h, 30), 0);
    EXPECT_FALSE(vtfix::Exists(vtfix::UserFilePath(stick, tid, 30)));
    EXPECT_EQ(current().ids, (std::vector<uint32_t>{5, 4000000000u}));
    // User 30 takes 3 x 2 templates along: 8 - 6 = 2.
    EXPECT_EQ(current().templates, 2u);

    vtfix::WriteRaw(stick.path(tid, "db/keep.txt"), {1});
    // ID 0 stands for all users. Their files go, while an unrelated file in the same folder stays.
    ASSERT_EQ(TQ_DeleteUser(h, 0), 0);
    EXPECT_EQ(current().users, 0u);
    EXPECT_EQ(current().templates, 0u);
    EXPECT_FALSE(vtfix::Exists(vtfix::UserFilePath(stick, tid, 5)));
    EXPECT_TRUE(vtfix::Exists(stick.path(tid, "db/keep.txt")));
    EXPECT_EQ(TQ_DeleteUser(h, 5), TQ_ERR_NOT_FOUND) << "an empty index";
    ASSERT_EQ(TQ_GetAllUserInfo(h, &got, &count), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(VtUsersTest, ReEnrolmentCountsTheUserOnce) {
    // 7 holds 3 fingers; re-enrolled with 2: templates 6 -> 4, still one user.
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(7, 3, false), vtfix::FingerTemplates(3, 0));
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(8, 1, false), vtfix::FingerTemplates(1, 0));
    vtfix::WriteUserIndex(stick, tid, 0, 4, 2, 8, {7, 8});
    const Bytes t2 = vtfix::FingerTemplates(2, 3);
    TQUserHeader u = Basic(7, 2);
    ASSERT_EQ(TQ_EnrollUser(h, &u, t2.data()), 0);
    EXPECT_EQ(current().users, 2u);
    // 8 before, less 6 for the old three fingers, plus 4 for the new two.
    EXPECT_EQ(current().templates, 6u);

    // A listed user whose file is unreadable: not counted twice, templates counted from the files.
    vtfix::WriteRaw(vtfix::UserFilePath(stick, tid, 7), {1, 2, 3});
    // Sequence 9 beats the 5 that the last enrolment gave copy 1. The stored 99 is wrong on
    // purpose: the expected 4, one finger each for 7 and 8, can only come from counting.
    vtfix::WriteUserIndex(stick, tid, 0, 9, 2, 99, {7, 8});
    u = Basic(7, 1);
    ASSERT_EQ(TQ_EnrollUser(h, &u, t2.data()), 0);
    EXPECT_EQ(current().users, 2u);
    EXPECT_EQ(current().templates, 4u);
    EXPECT_EQ(current().ids, (std::vector<uint32_t>{7, 8}));
    // Deleting a listed user with an unreadable file counts the rest again.
    vtfix::WriteRaw(vtfix::UserFilePath(stick, tid, 7), {1, 2, 3});
    // The last enrolment left copy 1 with sequence 10, so it is overwritten with 20 to be current.
    vtfix::WriteUserIndex(stick, tid, 1, 20, 2, 99, {7, 8});
    ASSERT_EQ(TQ_DeleteUser(h, 7), 0);
    EXPECT_EQ(current().templates, 2u);
    EXPECT_EQ(current().ids, (std::vector<uint32_t>{8}));
}

// The contents differ so that the copy being read shows: copy 0 is empty, copy 1 lists user 9. The
// new list in copy 0 holds 9 and 10 with sequence 7 + 1 = 8, and the copy it was built from stays
// intact.
TEST_F(VtUsersTest, SequenceTieReadsCopyOneAndWritesCopyZero) {
    vtfix::WriteUserIndex(stick, tid, 0, 7, 0, 0, {});
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(9, 0, false), {});
    vtfix::WriteUserIndex(stick, tid, 1, 7, 1, 0, {9});
    int users = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), 0);
    EXPECT_EQ(users, 1);
    TQUserHeader u = Basic(10, 0);
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), 0);
    const vtfix::UserIndex zero = vtfix::ReadUserIndex(stick, tid, 0);
    EXPECT_EQ(zero.sequence, 8u);
    EXPECT_EQ(zero.ids, (std::vector<uint32_t>{9, 10}));
    EXPECT_EQ(vtfix::ReadUserIndex(stick, tid, 1).sequence, 7u);
}

TEST_F(VtUsersTest, UnreadableIndexes) {
    int users = 0;
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), TQ_ERR_USBMEM_INVALID) << "no copy";
    TQUserHeader u = Basic(1, 0);
    // Enrolment does not start a new index when none is readable, and no user file is left behind.
    EXPECT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_ERR_USBMEM_INVALID);
    EXPECT_FALSE(vtfix::Exists(vtfix::UserFilePath(stick, tid, 1)));
    // A count beyond the capacity makes a copy unreadable; the other copy is then current.
    vtfix::WriteUserIndex(stick, tid, 0, 1, 1, 0, {4});
    // 2049 is one over this terminal's 2048. With sequence 2 this copy would win if it were
    // readable, so the count of 1 proves it was passed over.
    vtfix::WriteUserIndex(stick, tid, 1, 2, 2049, 0, {});
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), 0);
    EXPECT_EQ(users, 1);
    fs::remove(stick.path(tid, "db/ql_user0.db"));
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), TQ_ERR_USBMEM_INVALID);
    // A copy cut short, or with a wrong magic.
    vtfix::WriteEncrypted(stick.path(tid, "db/ql_user0.db"), Bytes(16 + 8000, 0));
    EXPECT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), TQ_ERR_USBMEM_INVALID);
}

TEST_F(VtUsersTest, UserFileChecks) {
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(1, 2, false), vtfix::FingerTemplates(2, 0), false);
    // The sum of this file is right, so it is the finger count that gets refused.
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(2, 6, false), vtfix::FingerTemplates(6, 0));
    vtfix::WriteUserIndex(stick, tid, 0, 1, 3, 4, {1, 2, 3});
    TQUserHeader got{};
    uint8_t templates[TQ_USER_TEMPLATES_MAX];
    EXPECT_EQ(TQ_GetUser(h, 1, &got, templates), TQ_ERR_FILE_IO) << "wrong sum";
    EXPECT_EQ(TQ_GetUserInfo(h, 1, &got), 0) << "the header alone is read without the sum";
    EXPECT_EQ(got.fingerCount, 2);
    EXPECT_EQ(TQ_GetUserInfo(h, 2, &got), TQ_ERR_FILE_IO) << "six fingers";
    // A listed user without a file is a file error. An ID missing from the index gives
    // TQ_ERR_NOT_FOUND instead.
    EXPECT_EQ(TQ_GetUserInfo(h, 3, &got), TQ_ERR_FILE_IO) << "no file";
    TQUserHeader all[3];
    int count = -1;
    // One unreadable user fails the whole listing.
    EXPECT_EQ(TQ_GetAllUserInfo(h, all, &count), TQ_ERR_FILE_IO);
}

TEST_F(VtUsersTest, TooManyFingersTouchesNothing) {
    emptyIndex();
    const Bytes before = vtfix::ReadRaw(stick.path(tid, "db/ql_user0.db"));
    const Bytes t6 = vtfix::FingerTemplates(6, 0);
    TQUserHeader u = Basic(1, 6);
    EXPECT_EQ(TQ_EnrollUser(h, &u, t6.data()), TQ_ERR_OUT_OF_RANGE);
    VtTarget target{0, 0, stick.root(), tid};
    // The file-level function is also called directly, so that the limit holds for callers that do
    // not come through TQ_EnrollUser.
    EXPECT_EQ(VtFileEnrollUser(target, &u, t6.data()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(vtfix::ReadRaw(stick.path(tid, "db/ql_user0.db")), before);
    EXPECT_FALSE(vtfix::Exists(stick.path(tid, "db/ql_user1.db")));
    EXPECT_FALSE(vtfix::Exists(vtfix::UserFilePath(stick, tid, 1)));
}

TEST_F(VtUsersTest, SmallTerminalCapacities) {
    // 2048 users of 0 fingers: the 2049th distinct user is refused, a stored one is re-enrolled.
    std::vector<uint32_t> ids;
    // The stored IDs are the even numbers from 2 to 4096, so 4097 is new and 100 is already
    // listed.
    for (uint32_t i = 1; i <= 2048; ++i)
        ids.push_back(i * 2);
    vtfix::WriteUserIndex(stick, tid, 0, 1, 2048, 0, ids);
    vtfix::WriteUserFile(stick, tid, vtfix::UserHeader(100, 0, false), {});
    TQUserHeader u = Basic(4097, 0);
    EXPECT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_ERR_DB_FULL);
    EXPECT_FALSE(vtfix::Exists(vtfix::UserFilePath(stick, tid, 4097)));
    u = Basic(100, 0);
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), 0);
    EXPECT_EQ(current().users, 2048u);

    // Templates: 2040 at most.
    vtfix::WriteUserIndex(stick, tid, 0, 5, 1, 2036, {100});
    fs::remove(stick.path(tid, "db/ql_user1.db"));
    const Bytes t3 = vtfix::FingerTemplates(3, 0);
    u = Basic(1, 3);
    // 2036 + 6 = 2042 is over the limit. With two fingers, 2036 + 4 reaches 2040 exactly and is
    // let in.
    EXPECT_EQ(TQ_EnrollUser(h, &u, t3.data()), TQ_ERR_DB_FULL);
    u = Basic(1, 2);
    EXPECT_EQ(TQ_EnrollUser(h, &u, t3.data()), 0);
    EXPECT_EQ(current().templates, 2040u);
}

class VtLargeUsersTest : public VtUsersTest {
  protected:
    void SetUp() override { open(1536); }
};

TEST_F(VtLargeUsersTest, TemplatesAbove9720NeedTheOperationMode) {
    struct Case {
        int mode; // -1: no configuration image
        int expected;
    } cases[] = {{-1, 0}, {1042, 0}, {0, TQ_ERR_DB_FULL}, {1041, TQ_ERR_DB_FULL}};
    const Bytes t2 = vtfix::FingerTemplates(2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Each round has to start from copy 0 with sequence 1. A copy 1 left by the round before
        // has a higher sequence and would be read instead, and an old configuration image would
        // carry its mode over.
        fs::remove(stick.path(tid, "db/config0.db"));
        fs::remove(stick.path(tid, "db/ql_user1.db"));
        if (c.mode >= 0) {
            Bytes image(vtfix::kConfigImageSize, 0);
            vtfix::Put32(image, 140 + 4, static_cast<uint32_t>(c.mode)); // type 48 at 140
            vtfix::WriteConfigImage(stick, tid, 0, 1, image);
        }
        vtfix::WriteUserIndex(stick, tid, 0, 1, 0, 9718, {});
        TQUserHeader u = Basic(1, 2);
        // 9718 + 4 = 9722, so the mode decides: a missing image and 1042 let the user in, 0 and
        // 1041 do not.
        EXPECT_EQ(TQ_EnrollUser(h, &u, t2.data()), c.expected);
        // After a refusal the count is still 9718, and one finger brings it to 9720. After an
        // acceptance it becomes 9724, which that mode allows.
        u = Basic(2, 1);
        EXPECT_EQ(TQ_EnrollUser(h, &u, t2.data()), 0) << "9720 itself is allowed";
    }
    EXPECT_EQ(current().fileBytes, 16u + 100000u);
}

TEST_F(VtLargeUsersTest, ListOfMoreUsersThanTheListCallsWriteIsRefused) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 1; i <= TQ_USER_LIST_MAX + 1; ++i)
        ids.push_back(i);
    // No user files are written, so the refusal has to come from the count alone, before a file is
    // read or headers, with room for one entry, is overrun.
    vtfix::WriteUserIndex(stick, tid, 0, 1, static_cast<uint32_t>(ids.size()), 0, ids);
    int users = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), 0);
    EXPECT_EQ(users, TQ_USER_LIST_MAX + 1);
    std::vector<TQUserHeader> headers(1);
    int count = -1;
    EXPECT_EQ(TQ_GetAllUserInfo(h, headers.data(), &count), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(count, -1);
}

TEST_F(VtUsersTest, InterruptedIndexWriteKeepsTheOlderCopy) {
    // Copy 1 with sequence 4 is current, so the first enrolment writes copy 0 and the second one
    // is due to replace copy 1.
    emptyIndex(3, 4);
    TQUserHeader u = Basic(1, 0);
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), 0); // copy 0, sequence 5
    // Returning false breaks off the replacement of an index file. Other paths get true, so the
    // file of user 2 is still written.
    SetVtReplaceInterruptHook(
        [](const std::string& path) { return path.find("ql_user") == std::string::npos; });
    u = Basic(2, 0);
    EXPECT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_ERR_FILE_IO);
    SetVtReplaceInterruptHook({});
    int users = 0;
    ASSERT_EQ(TQ_GetUserDBInfo(h, &users, nullptr), 0);
    // Copy 0 with sequence 5 was not touched by the failed call and remains current, listing user
    // 1 alone.
    EXPECT_EQ(users, 1);
    EXPECT_EQ(vtfix::ReadUserIndex(stick, tid, 1).sequence, 4u) << "the copy being replaced is whole";
    // The user file written before the index stays, unlisted; a later enrolment lists it.
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), 0);
    EXPECT_EQ(current().ids, (std::vector<uint32_t>{1, 2}));
}

TEST_F(VtUsersTest, FifosInPlaceOfTheIndexAndAUserFileAreRefusedWithoutWaiting) {
    const std::string copy0 = stick.path(tid, "db/ql_user0.db"), copy1 = stick.path(tid, "db/ql_user1.db");
    // Both copies have to be FIFOs, since one readable copy would be enough for the call to
    // succeed.
    ASSERT_TRUE(sdktest::MakeFifo(copy0));
    ASSERT_TRUE(sdktest::MakeFifo(copy1));
    int rc = 0, users = -1, templates = -1;
    EXPECT_TRUE(
        sdktest::ReturnsWithin(2000, {copy0, copy1}, [&] { rc = TQ_GetUserDBInfo(h, &users, &templates); }));
    EXPECT_EQ(rc, TQ_ERR_USBMEM_INVALID);

    // A listed user whose file is a FIFO: the read fails at once.
    fs::remove(copy0);
    fs::remove(copy1);
    vtfix::WriteUserIndex(stick, tid, 0, 1, 1, 2, {30});
    const std::string userFile = vtfix::UserFilePath(stick, tid, 30);
    ASSERT_TRUE(sdktest::MakeFifo(userFile));
    TQUserHeader header{};
    std::vector<uint8_t> templatesOut(5 * 768);
    EXPECT_TRUE(sdktest::ReturnsWithin(2000, {userFile},
                                       [&] { rc = TQ_GetUser(h, 30, &header, templatesOut.data()); }));
    // The index lists user 30, so the answer is a file error and not TQ_ERR_NOT_FOUND.
    EXPECT_EQ(rc, TQ_ERR_FILE_IO);
}

} // namespace
