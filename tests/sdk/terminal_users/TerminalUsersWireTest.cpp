// User commands against an in-memory RS-232 line: the requests each call sends, pinned by packets
// built field by field from the command tables, the time each reply is given, and what the calls
// make of short, long and empty replies.
#include "../packet/PacketTestSupport.h"
#include "../support/EmptySlots.h"
#include "../support/FakeTransport.h"

#include "common/HandleTable.h"
#include "terminal/TerminalUsers.h"
#include "terminal/VirtualTerminalHook.h"

#include <cstring>
#include <functional>
#include <memory>

using namespace portavia::test;

namespace {

// An RS-232 handle at 115200 baud: default time-out 2000 ms, n bytes are given n x 24000 / 115200
// + 4500 ms (116 bytes: 4524, 3956: 5324).
struct UserWire : ::testing::Test {
    // Replaced by reopen, so a reference obtained from fake() is valid only until the next reopen.
    std::unique_ptr<FakeTransport> line;
    int h = -1;

    void SetUp() override {
        StartSdk();
        FakeTransport::Install(TQ_HANDLE_RS232);
        reopen();
    }

    // A fresh line to terminal 1: nothing queued, nothing recorded.
    void reopen() {
        // The old line is destroyed before the new one is built. Assigning directly would
        // construct the new one first, and both would exist for a moment.
        line.reset();
        line = std::make_unique<FakeTransport>();
        // The handle is stored anew each time, so a test must read h after reopen and not keep an
        // earlier value.
        h = line->Open(TQ_HANDLE_RS232, 115200);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    }
    FakeTransport& fake() { return *line; }

    // The time given to each receive, in order. Calls and Timeouts run in parallel, entry i of one
    // belonging to entry i of the other, and entries of other kinds are skipped.
    std::vector<int> receiveTimeouts() const {
        std::vector<int> out;
        const auto calls = line->Calls();
        const auto waits = line->Timeouts();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "receive") {
                out.push_back(waits[i]);
            }
        }
        return out;
    }
};

// A reply packet of terminal 1.
Bytes reply(uint16_t command, uint32_t word1 = 0, uint32_t word2 = 0, uint16_t code = 0) {
    // The status code travels in the param field: 0 is success, and a value such as 108 or 100 is
    // what the terminal refuses with.
    return refPacket({.id = 1, .command = command, .param = code, .word1 = word1, .word2 = word2});
}
// A reply with data has its record count in word 1. Word 2 stays 0, so the calls must work from
// the data length.
Bytes replyData(uint16_t command, uint32_t word1, const Bytes& data, uint16_t code = 0) {
    return refPacket({.id = 1, .command = command, .param = code, .word1 = word1}, data);
}
// A packet without data, 40 bytes long. Calls for a single user carry the ID in both words.
Bytes request(uint16_t command, uint16_t param = 0, uint32_t word1 = 0, uint32_t word2 = 0) {
    return refPacket({.id = 1, .command = command, .param = param, .word1 = word1, .word2 = word2});
}

template <class T> Bytes raw(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), &value, sizeof value);
    return b;
}

TQUserHeader User(uint32_t id, uint16_t fingers) {
    TQUserHeader u{};
    u.userId = id;
    u.fingerCount = fingers;
    std::strcpy(u.name, "홍길동");
    return u;
}
TQUserHeaderEx UserEx(uint32_t id, uint16_t fingers) {
    TQUserHeaderEx u{};
    u.base = User(id, fingers);
    u.rfId = 0xC0FFEE;
    return u;
}
// Carries no name and no card number, since these tests look only at the ID, the finger count and
// the sizes.
TQUserHeaderQLPlus UserQL(uint32_t id, uint16_t fingers) {
    TQUserHeaderQLPlus u{};
    u.userId = id;
    u.fingerCount = fingers;
    return u;
}

// The first enrolment packet worked out by hand: terminal 1, count 1, command 32, word 1 = 1 user,
// word 2 = 116 bytes; checksum 366 + 1 + 1 + 32 + 1 + 116 = 517 = 0x205.
// clang-format off
const Bytes kEnrolOneUserWithoutFingers = bytes({
    0x7B, 0x7B, 0x3C, 0x3C, // "{{<<"
    1, 0, 0, 0,             // terminal 1
    0, 0, 0, 0,             // flags, reserved
    0, 0, 1, 0,             // index 0, count 1
    0, 0, 0, 0,             // length 0
    32, 0, 0, 0,            // command 32, param 0
    1, 0, 0, 0,             // word 1: one user
    116, 0, 0, 0,           // word 2: 116 bytes
    0x05, 0x02, 0, 0,       // checksum 517
    0x3E, 0x3E, 0x7D, 0x7D, // ">>}}"
});
// clang-format on

TEST_F(UserWire, EnrolmentOfAUserWithoutFingersSends116Bytes) {
    const TQUserHeader u = User(42, 0);
    // An enrolment reads two replies: one to the announcement, before the data is sent, and one
    // after the data. Both are queued beforehand because the call runs to its end without
    // returning to the test.
    fake().QueueReceive(concat({reply(32), reply(32)}));
    ASSERT_EQ(TQ_EnrollUser(h, &u, nullptr), TQ_OK);
    // First the 40-byte announcement, then a 40-byte header with the 116 bytes of the record. The
    // announcement is compared with the bytes worked out by hand, which do not depend on
    // refPacket.
    EXPECT_EQ(fake().Sent(), concat({kEnrolOneUserWithoutFingers,
                                     refPacket({.id = 1, .command = 32, .word1 = 1, .word2 = 116}, raw(u))}));
    // With no fingers to store, the final reply gets the default time-out as well.
    EXPECT_EQ(receiveTimeouts(), (std::vector<int>{2000, 2000}));
}

// One row of the request table: a call, the replies it is fed, the exact bytes it must send and
// the time it must allow for each receive.
struct RequestCase {
    const char* name;
    // Takes the handle as an argument because each row runs on a newly opened line.
    std::function<int(int)> call;
    Bytes replies;
    Bytes sent;
    std::vector<int> receiveTimeouts;
};

// Times of the single reads: the first receive is given the time for the largest answer the call
// accepts, the second the time for the length that really came, the last the default 2000. For
// "user" these are 3956 bytes (5324 ms) and 116 + 768 = 884 bytes (884 x 24000 / 115200 + 4500 =
// 4684 ms). Reading private information is the exception: its first wait is a fixed 10000 ms.
TEST_F(UserWire, RequestsAndReplyTimes) {
    // Static so that the lambdas without captures in the table can use them as output buffers.
    static TQUserHeader header;
    static TQUserHeaderEx headerEx;
    static TQUserHeaderQLPlus headerQL;
    // Room for the three records of 148 bytes, 444 in all, that the extended list row returns.
    static TQUserHeaderEx list[3];
    static TQPrivateInfo info;
    static uint8_t templates[TQ_USER_TEMPLATES_MAX];
    static int a = 0, b = 0;
    const TQUserHeaderEx ex1 = UserEx(7, 1);
    const TQUserHeaderQLPlus ql = UserQL(8, 2);
    const Bytes t768 = pattern(768, 5), t1536 = pattern(1536, 6);
    // Three headers of 148 bytes and three fingers of 768 bytes give the 2748 bytes announced in
    // the table. The fingers lie in one block, but on the wire each user's templates follow the
    // user's own header.
    TQUserHeaderEx three[3] = {UserEx(1, 0), UserEx(2, 1), UserEx(3, 2)};
    const Bytes fingers3 = pattern(3 * 768, 7);
    std::vector<TQUserHeaderQLPlus> ql64;
    Bytes ql64Data;
    // 64 records of 128 bytes are 8192 bytes, which go out as two packets of 4096 bytes.
    for (uint32_t i = 0; i < 64; ++i) {
        ql64.push_back(UserQL(100 + i, 0));
        ql64Data = concat({ql64Data, raw(ql64.back())});
    }
    TQPrivateInfo withImage{};
    withImage.userId = 7;
    withImage.imageFlag = 1;
    // The 136-byte record and these 10 bytes make the announced 146. In mode 3 the size drops to
    // 136 and the image size to 0.
    const Bytes image = pattern(10, 9);

    // In the read requests param 1 asks for headers alone and param 2 for headers with templates.
    // Worked times: a list of 3 extended headers waits 3 x 500 + 5000 = 6500 ms, and deleting 1000
    // users 1000 x 200 + 5000 = 205000 ms. One extended user with a finger waits 7 x 2000 = 14000
    // ms, three such users 42000 ms, and 64 Quillet Plus users 2000 + 64 x 300 = 21200 ms.
    // Deleting everyone asks for the user count first, because the wait depends on it.
    const RequestCase cases[] = {
        {"user figures",
         [](int h) { return TQ_GetUserDBInfo(h, &a, &b); },
         reply(35, 7, 12),
         request(35),
         {2000}},
        {"header",
         [](int h) { return TQ_GetUserInfo(h, 9, &header); },
         replyData(34, 1, pattern(116)),
         request(34, 1, 9, 9),
         {4524, 4524, 2000}},
        {"extended header",
         [](int h) { return TQ_GetUserInfoEx(h, 9, &headerEx); },
         replyData(37, 1, pattern(148)),
         request(37, 1, 9, 9),
         {4530, 4530, 2000}},
        {"Quillet Plus header",
         [](int h) { return TQ_GetUserInfoQLPlus(h, 9, &headerQL); },
         replyData(42, 1, pattern(128)),
         request(42, 1, 9, 9),
         {4526, 4526, 2000}},
        {"user",
         [](int h) { return TQ_GetUser(h, 9, &header, templates); },
         replyData(34, 1, pattern(884)),
         request(34, 2, 9, 9),
         {5324, 4684, 2000}},
        {"extended user",
         [](int h) { return TQ_GetUserEx(h, 9, &headerEx, templates); },
         replyData(37, 1, pattern(148)),
         request(37, 2, 9, 9),
         {5330, 4530, 2000}},
        {"Quillet Plus user",
         [](int h) { return TQ_GetUserQLPlus(h, 9, &headerQL, templates); },
         replyData(42, 1, pattern(1664)),
         request(42, 2, 9, 9),
         {4846, 4846, 2000}},
        {"private information",
         [](int h) { return TQ_GetPrivateInfo(h, 9, &info); },
         replyData(129, 1, pattern(136)),
         request(129, 0, 9, 9),
         {10000, 4528, 2000}},
        // Lists: the count reply has 5000 ms, the records 500 (60, 200) ms each + 5000.
        {"header list",
         [](int h) { return TQ_GetAllUserInfo(h, &header, &a); },
         concat({reply(34, 1), replyData(34, 1, pattern(116))}),
         request(34, 1),
         {5000, 5500, 4524, 2000}},
        {"extended header list",
         [](int h) { return TQ_GetAllUserInfoEx(h, list, &a); },
         concat({reply(37, 3), replyData(37, 3, pattern(444))}),
         request(37, 1),
         {5000, 6500, 4592, 2000}},
        {"Quillet Plus list",
         [](int h) { return TQ_GetAllUserInfoQLPlus(h, &headerQL, &a); },
         concat({reply(42, 3), replyData(42, 1, pattern(128))}),
         request(42, 1),
         {5000, 5180, 4526, 2000}},
        {"private information list",
         [](int h) { return TQ_GetAllPrivateInfo(h, &info, &a); },
         concat({reply(129, 3), replyData(129, 1, pattern(136))}),
         request(129),
         {5000, 5600, 4528, 2000}},
        {"delete one", [](int h) { return TQ_DeleteUser(h, 5); }, reply(33), request(33, 0, 5, 5), {5000}},
        {"delete all of 1000",
         [](int h) { return TQ_DeleteAllUser(h); },
         concat({reply(35, 1000), reply(33)}),
         concat({request(35), request(33)}),
         {2000, 205000}},
        // Counts beyond what the call accepts wait as for TQ_USER_LIST_MAX records or users.
        {"header list announced as 0xFFFFFFFF users",
         [](int h) { return TQ_GetAllUserInfo(h, &header, &a); },
         concat({reply(34, 0xFFFFFFFF), replyData(34, 1, pattern(116))}),
         request(34, 1),
         {5000, 5005000, 4524, 2000}},
        {"delete all of 0xFFFFFFFF",
         [](int h) { return TQ_DeleteAllUser(h); },
         concat({reply(35, 0xFFFFFFFF), reply(33)}),
         concat({request(35), request(33)}),
         {2000, 2005000}},
        // Enrolments: announcement, data, final reply (default, 7 x, 2 x, n x 7 x, default + n x 300).
        {"extended user with one finger",
         [&](int h) { return TQ_EnrollUserEx(h, &ex1, t768.data()); },
         concat({reply(36), reply(36)}),
         concat({request(36, 0, 1, 916),
                 refPacket({.id = 1, .command = 36, .word1 = 1, .word2 = 916}, concat({raw(ex1), t768}))}),
         {2000, 14000}},
        {"Quillet Plus user with two fingers",
         [&](int h) { return TQ_EnrollUserQLPlus(h, &ql, t1536.data()); },
         concat({reply(41), reply(41)}),
         concat({request(41, 0, 1, 1664),
                 refPacket({.id = 1, .command = 41, .word1 = 1, .word2 = 1664}, concat({raw(ql), t1536}))}),
         {2000, 4000}},
        {"three extended users with 0, 1 and 2 fingers",
         [&](int h) { return TQ_EnrollMultipleUserEx(h, 3, three, fingers3.data()); },
         concat({reply(36), reply(36)}),
         concat(
             {request(36, 0, 3, 2748),
              refPacket({.id = 1, .command = 36, .word1 = 3, .word2 = 2748},
                        concat({raw(three[0]), raw(three[1]), Bytes(fingers3.begin(), fingers3.begin() + 768),
                                raw(three[2]), Bytes(fingers3.begin() + 768, fingers3.end())}))}),
         {2000, 42000}},
        {"64 Quillet Plus users",
         [&](int h) { return TQ_EnrollMultipleUserQLPlus(h, 64, ql64.data(), nullptr); },
         concat({reply(41), reply(41)}),
         concat({request(41, 0, 64, 8192),
                 refPacket({.id = 1, .count = 2, .command = 41, .word1 = 64, .word2 = 8192},
                           Bytes(ql64Data.begin(), ql64Data.begin() + 4096)),
                 refPacket({.id = 1, .index = 1, .count = 2, .command = 41, .word1 = 64, .word2 = 8192},
                           Bytes(ql64Data.begin() + 4096, ql64Data.end()))}),
         {2000, 21200}},
        // Private information: the announcement carries mode and sizes, the data param 0, word 1 = 1.
        {"private information with an image",
         [&](int h) { return TQ_SetPrivateInfo(h, 0, &withImage, image.data(), 10); },
         concat({reply(128), reply(128)}),
         concat({request(128, 0, 146, 10), refPacket({.id = 1, .command = 128, .word1 = 1, .word2 = 146},
                                                     concat({raw(withImage), image}))}),
         {2000, 25000}},
        {"private information in mode 3 leaves the image out",
         [&](int h) { return TQ_SetPrivateInfo(h, 3, &withImage, image.data(), 10); },
         concat({reply(128), reply(128)}),
         concat({request(128, 3, 136, 0),
                 refPacket({.id = 1, .command = 128, .word1 = 1, .word2 = 136}, raw(withImage))}),
         {2000, 25000}},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts on a fresh line, so bytes and times recorded for one row cannot count
        // for the next.
        reopen();
        fake().QueueReceive(c.replies);
        EXPECT_EQ(c.call(h), TQ_OK);
        // Compares the whole stream, so an additional packet fails as surely as a wrong field.
        EXPECT_EQ(fake().Sent(), c.sent);
        EXPECT_EQ(receiveTimeouts(), c.receiveTimeouts);
    }
}

// Arguments are checked before the first packet goes out. A terminal must not be left with an
// announcement whose data never follows.
TEST_F(UserWire, RefusedArgumentsSendNothing) {
    const TQUserHeader six = User(1, 6);
    const TQUserHeaderEx sixEx = UserEx(1, 6);
    const TQUserHeaderQLPlus threeQL = UserQL(1, 3);
    const TQUserHeader one = User(1, 1);
    // The first user is in order and the second is not. The whole batch must be checked
    // beforehand, or the first user would already be on the wire.
    TQUserHeaderEx pair[2] = {UserEx(1, 5), UserEx(2, 6)};
    std::vector<TQUserHeaderQLPlus> ql65(65, UserQL(1, 0));
    TQUserHeaderQLPlus qlPair[2] = {UserQL(1, 2), UserQL(2, 3)};
    TQPrivateInfo withImage{};
    withImage.imageFlag = 1;
    const Bytes t = pattern(5 * 768);
    TQUserHeader header{};
    // A marker that no refused call may overwrite, checked after the loop.
    int count = -5;
    struct Case {
        const char* name;
        std::function<int()> call;
        int rc;
    };
    // The limits are 5 fingers for a terminal user, 2 for a Quillet Plus user and 64 Quillet Plus
    // users in one call. Zero users is no error: the call succeeds without sending and accepts
    // null pointers. A null template pointer is refused only when the user has fingers, as a set
    // image flag without an image is refused in mode 0.
    const Case cases[] = {
        {"6 fingers", [&] { return TQ_EnrollUser(h, &six, t.data()); }, TQ_ERR_OUT_OF_RANGE},
        {"6 fingers, extended", [&] { return TQ_EnrollUserEx(h, &sixEx, t.data()); }, TQ_ERR_OUT_OF_RANGE},
        {"3 fingers on a Quillet Plus", [&] { return TQ_EnrollUserQLPlus(h, &threeQL, t.data()); },
         TQ_ERR_OUT_OF_RANGE},
        {"second of two users with 6 fingers", [&] { return TQ_EnrollMultipleUserEx(h, 2, pair, t.data()); },
         TQ_ERR_OUT_OF_RANGE},
        {"second Quillet Plus user with 3 fingers",
         [&] { return TQ_EnrollMultipleUserQLPlus(h, 2, qlPair, t.data()); }, TQ_ERR_OUT_OF_RANGE},
        {"65 Quillet Plus users", [&] { return TQ_EnrollMultipleUserQLPlus(h, 65, ql65.data(), nullptr); },
         TQ_ERR_OUT_OF_RANGE},
        {"negative user count", [&] { return TQ_EnrollMultipleUserEx(h, -1, pair, t.data()); },
         TQ_ERR_OUT_OF_RANGE},
        {"no user at all", [&] { return TQ_EnrollMultipleUserEx(h, 0, nullptr, nullptr); }, TQ_OK},
        {"no header", [&] { return TQ_EnrollUser(h, nullptr, t.data()); }, TQ_ERR_OUT_OF_RANGE},
        {"a finger without templates", [&] { return TQ_EnrollUser(h, &one, nullptr); }, TQ_ERR_OUT_OF_RANGE},
        {"image flag without image", [&] { return TQ_SetPrivateInfo(h, 0, &withImage, nullptr, 10); },
         TQ_ERR_FILE_IO},
        {"no record", [&] { return TQ_SetPrivateInfo(h, 0, nullptr, nullptr, 0); }, TQ_ERR_OUT_OF_RANGE},
        {"no template buffer", [&] { return TQ_GetUser(h, 1, &header, nullptr); }, TQ_ERR_OUT_OF_RANGE},
        {"no count", [&] { return TQ_GetAllUserInfo(h, &header, nullptr); }, TQ_ERR_OUT_OF_RANGE},
        {"capacity 0", [&] { return GetAllUserInfoWithCapacity(h, &header, 0, &count); },
         TQ_ERR_OUT_OF_RANGE},
        {"free handle", [&] { return TQ_GetUserDBInfo(h + 1, &count, &count); }, TQ_ERR_INVALID_HANDLE},
        {"handle 256", [&] { return TQ_DeleteUser(256, 1); }, TQ_ERR_INVALID_HANDLE},
        {"handle -1", [&] { return TQ_EnrollUser(-1, &one, t.data()); }, TQ_ERR_INVALID_HANDLE},
    };
    // The line is not reopened between the rows, so the check for nothing sent covers all the rows
    // up to this one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.rc);
        EXPECT_TRUE(fake().Sent().empty());
    }
    EXPECT_EQ(count, -5);
}

TEST_F(UserWire, UserRepliesOfTheWrongSize) {
    TQUserHeader header{};
    // 16 bytes more than the largest template block, filled with 0xAB so that a write past the end
    // shows.
    std::vector<uint8_t> templates(TQ_USER_TEMPLATES_MAX + 16, 0xAB);
    struct Case {
        const char* name;
        Bytes replies;
        int rc;
    };
    // The valid range runs from the bare header, 116 bytes, to 116 + 5 x 768 = 3956 bytes, so 100
    // is too short and 3957 one too many. A missing user can be reported in two ways, by word 1 =
    // 0 or by code 104, and both give the same status.
    const Case cases[] = {
        {"shorter than its header", replyData(34, 1, pattern(100)), TQ_ERR_BAD_PACKET},
        {"one byte over 5 fingers", replyData(34, 1, pattern(3957)), TQ_ERR_CHUNK_TOO_LONG},
        {"word 1 = 0: no such user", replyData(34, 0, {}), TQ_ERR_NOT_FOUND},
        {"reply 104", replyData(34, 0, {}, 104), TQ_ERR_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        fake().QueueReceive(c.replies);
        EXPECT_EQ(TQ_GetUser(h, 3, &header, templates.data()), c.rc);
        EXPECT_EQ(templates[TQ_USER_TEMPLATES_MAX], 0xAB); // nothing past the templates
    }
    // A header read refuses a reply longer than the header, and writes no byte past it.
    TQUserHeader two[2] = {};
    // The second record is a guard directly behind the one the call may write.
    std::memset(&two[1], 0x5A, sizeof two[1]);
    reopen();
    // One byte more than the header.
    fake().QueueReceive(replyData(34, 1, pattern(117)));
    EXPECT_EQ(TQ_GetUserInfo(h, 3, &two[0]), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(two[1].userId, 0x5A5A5A5Au);

    // Private information: the image that follows the record is not written into the caller's record.
    TQPrivateInfo records[2] = {};
    std::memset(&records[1], 0x5A, sizeof records[1]);
    reopen();
    fake().QueueReceive(replyData(129, 1, pattern(136 + 500)));
    // Unlike a header read, this one accepts a longer reply, since an image may follow the record.
    // Only the first 136 bytes are kept.
    EXPECT_EQ(TQ_GetPrivateInfo(h, 3, &records[0]), TQ_OK);
    EXPECT_EQ(raw(records[0]), pattern(136));
    EXPECT_EQ(records[1].userId, 0x5A5A5A5Au);
}

// The number of records returned comes from the bytes received, not from the word in the reply,
// which may promise more than was sent.
TEST_F(UserWire, ListCountsAreCappedByTheBytesAndTheCapacity) {
    TQUserHeaderEx list[4] = {};
    int count = -1;
    struct Case {
        const char* name;
        // The count the terminal announces, sent in both the count reply and the data reply.
        uint32_t word1;
        size_t bytes;
        // Room in the caller's list, in records and not in bytes.
        int capacity;
        int rc;
        // -1 means that the call must leave the caller's count untouched.
        int count;
    };
    // Records are 148 bytes. 296 bytes give 2 records whatever the word says, and 396 bytes also
    // give 2 with 100 bytes left over. 444 bytes do not fit a capacity of 2 (296 bytes) and fail
    // as a whole, without returning the part that would fit. No bytes at all count as an empty
    // terminal even when the word says 2.
    const Case cases[] = {
        {"word says 1000, two records came", 1000, 2 * 148, 4, TQ_OK, 2},
        {"a partial third record is dropped", 3, 2 * 148 + 100, 4, TQ_OK, 2},
        {"word says 3, capacity 2, two records came", 3, 2 * 148, 2, TQ_OK, 2},
        {"more records than the capacity", 3, 3 * 148, 2, TQ_ERR_CHUNK_TOO_LONG, -1},
        {"word says 2, no record came", 2, 0, 4, TQ_ERR_NOT_FOUND, -1},
        {"empty terminal", 0, 0, 4, TQ_ERR_NOT_FOUND, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        // Set again for each row, because a successful row leaves its own count behind.
        count = -1;
        fake().QueueReceive(concat({reply(37, c.word1), replyData(37, c.word1, pattern(c.bytes))}));
        EXPECT_EQ(GetAllUserInfoExWithCapacity(h, list, c.capacity, &count), c.rc);
        EXPECT_EQ(count, c.count);
    }
}

TEST_F(UserWire, FailuresOfTheDeviceComeBackAsStatusCodes) {
    const TQUserHeader u = User(5, 0);
    struct Case {
        const char* name;
        Bytes replies;
        int rc;
        // 1 when the refusal meets the announcement, 2 when the data has gone out as well.
        size_t packetsSent;
    };
    // A refusal of the announcement ends the call, so the user record is never sent. A refusal in
    // the final reply comes after the data and is returned in the same way.
    const Case cases[] = {
        {"database full at the announcement", reply(32, 0, 0, 108), TQ_ERR_DB_FULL, 1},
        {"invalid ID in the final reply", concat({reply(32), reply(32, 0, 0, 109)}), TQ_ERR_INVALID_ID, 2},
        {"finger already enrolled", concat({reply(32), reply(32, 0, 0, 120)}), TQ_ERR_FINGER_ENROLLED, 2},
        {"busy", reply(32, 0, 0, 100), TQ_ERR_BUSY, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reopen();
        fake().QueueReceive(c.replies);
        EXPECT_EQ(TQ_EnrollUser(h, &u, nullptr), c.rc);
        // 40 bytes for the announcement alone, or 40 + 40 + 116 = 196 with the data packet.
        EXPECT_EQ(fake().Sent().size(), c.packetsSent == 1 ? 40u : 40u + 40 + 116);
    }
    // The count query of a deletion of everyone fails: nothing is deleted.
    reopen();
    // Only the count query gets a reply. With no user count the time for the deletion could not be
    // worked out.
    fake().QueueReceive(reply(35, 0, 0, 100));
    EXPECT_EQ(TQ_DeleteAllUser(h), TQ_ERR_BUSY);
    EXPECT_EQ(fake().Sent(), request(35));
}

// The calls the virtual terminal serves reach its hook with their own arguments (after the finger
// count is checked, before anything else); the others refuse a USB-memory handle.
int g_hookCalls = 0;
// The two results tell the test whether the template pointer arrived as null (17) or not (18).
int HookEnrol(int, const TQUserHeader*, const uint8_t* templates) {
    ++g_hookCalls;
    return templates == nullptr ? 17 : 18;
}
// Returns the ID it was given, so one comparison checks both the argument passed in and the result
// passed back.
int HookDelete(int, uint32_t id) {
    ++g_hookCalls;
    return static_cast<int>(id);
}

TEST(UserVirtualTerminal, ServedCallsReachTheHookAndTheOthersGive303) {
    StartSdk();
    const EmptySlots<&TQ_EnrollUser, &TQ_EnrollUserEx, &TQ_DeleteUser, &TQ_GetUserDBInfo, &TQ_GetUser,
                     &TQ_GetUserEx, &TQ_GetUserInfo, &TQ_GetUserInfoEx, &TQ_GetAllUserInfo,
                     &TQ_GetAllUserInfoEx>
        slots;
    // The counter is global, so it is reset here rather than relying on its initial value.
    g_hookCalls = 0;
    const int h = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    ASSERT_GE(h, 0);
    const TQUserHeader six = User(1, 6);
    const TQUserHeader two = User(1, 2);
    TQUserHeader header{};
    TQUserHeaderEx headerEx{};
    TQUserHeaderQLPlus ql = UserQL(1, 0);
    TQPrivateInfo info{};
    uint8_t templates[TQ_USER_TEMPLATES_MAX];
    int count = 0;
    // Empty slots answer -303.
    EXPECT_EQ(TQ_EnrollUser(h, &two, templates), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(TQ_GetUserDBInfo(h, &count, &count), TQ_ERR_NOT_SUPPORTED);
    // On a serial line a null count is refused as out of range. Here the empty slot answers first,
    // so the pointers are not judged at all.
    EXPECT_EQ(TQ_GetAllUserInfo(h, nullptr, nullptr), TQ_ERR_NOT_SUPPORTED);

    VirtualTerminalSlot<& TQ_EnrollUser>::handler = &HookEnrol;
    VirtualTerminalSlot<& TQ_DeleteUser>::handler = &HookDelete;
    EXPECT_EQ(TQ_EnrollUser(h, &six, templates), TQ_ERR_OUT_OF_RANGE);
    // The user with 6 fingers was stopped by the finger check, although a hook was in place.
    EXPECT_EQ(g_hookCalls, 0);
    EXPECT_EQ(TQ_EnrollUser(h, &two, nullptr), 17); // missing templates are the hook's to judge
    EXPECT_EQ(TQ_DeleteUser(h, 77), 77);
    // Deleting everyone goes through the TQ_DeleteUser hook with ID 0. The hook returns that 0, so
    // only the call count of 3 below proves that it was reached.
    EXPECT_EQ(TQ_DeleteAllUser(h), 0);
    EXPECT_EQ(g_hookCalls, 3);
    // The slots are static, so the handlers are removed before the test ends and cannot serve a
    // later one.
    VirtualTerminalSlot<& TQ_EnrollUser>::handler = nullptr;
    VirtualTerminalSlot<& TQ_DeleteUser>::handler = nullptr;

    // These calls have no slot for a virtual terminal. The row with 65 users would be out of range
    // on a line, so getting the same refusal here shows that the kind of handle is checked before
    // the user count.
    const int refused[] = {
        TQ_EnrollUserQLPlus(h, &ql, nullptr),
        TQ_EnrollMultipleUserEx(h, 1, &headerEx, nullptr),
        TQ_EnrollMultipleUserQLPlus(h, 65, &ql, nullptr),
        TQ_GetUserInfoQLPlus(h, 1, &ql),
        TQ_GetUserQLPlus(h, 1, &ql, templates),
        TQ_GetAllUserInfoQLPlus(h, &ql, &count),
        TQ_SetPrivateInfo(h, 0, &info, nullptr, 0),
        TQ_GetPrivateInfo(h, 1, &info),
        TQ_GetAllPrivateInfo(h, &info, &count),
    };
    for (int rc : refused) {
        EXPECT_EQ(rc, TQ_ERR_NOT_SUPPORTED);
    }
    (void)header;
    // The handle was allocated directly and not by an open call, so the test has to give it back
    // itself.
    FreeHandle(h);
}

} // namespace
