// Module users, templates and enrolment on the wire: the bytes each call sends are compared with
// byte strings worked out by hand, against a scripted device.
#include <cstring>
#include <fstream>
#include <vector>

#include "module/ModuleStatus.h"
#include "module/ModuleUsers.h"
#include "users_test_support.h"

using namespace mqtest;
using namespace userstest;

namespace {

// A test sets up the link with Connect, hands the device's side to Serve as a script, makes the
// SDK call, and calls Join before it looks at what the script captured. Serve has to come before
// the call, because the call waits for the replies that the script writes.
class MqUsersWireTest : public UsersFixture {
  protected:
    ScriptedPeer peer;
};

// The user list of three entries: users 5 (sub-indexes 0 and 1) and 9.
const char* kListRequest = "40 86 00 00 00 00 00 10 00 00 00 D6 0A"; // 134, size 4096
// Packets are 13 bytes: 0x40, the command, two 4-byte little-endian fields, a flag, the sum of the
// first 11 bytes modulo 256, and 0x0A. Here 0x40 + 0x86 + 0x03 + 0x18 + 0x61 = 0x142, so the sum
// byte is 42.
const char* kListReply = "40 86 03 00 00 00 18 00 00 00 61 42 0A";   // 3 entries, 24 bytes
// In a chunk header the first field holds two 16-bit numbers, the chunk total and then the chunk
// index, so 01 00 00 00 is index 0 of 1.
const char* kListChunk = "40 86 01 00 00 00 18 00 00 00 00 DF 0A";   // chunk 0 of 1, 24 bytes
const char* kListAck = "40 86 00 00 00 00 00 00 00 00 83 49 0A";
// An entry is 8 bytes: the ID, a byte with the security level in the high half and the sub-index
// in the low half, a byte with the admin level in its high half, and a 16-bit checksum. So 31 10
// 78 56 is security 3, sub-index 1, admin 1, checksum 0x5678.
const Bytes kEntries = H("05 00 00 00 30 10 34 12 "  // user 5, sub 0, security 3, admin 1
                         "05 00 00 00 31 10 78 56 "  // user 5, sub 1
                         "09 00 00 00 20 20 BC 9A"); // user 9, sub 0, security 2, admin 2

// Filled by a callback that captures nothing and therefore needs a global to write to. It outlives
// a test, so it must be cleared before use.
std::vector<std::pair<int, int>> g_progress;

// Plays a complete list transfer: request, announcement, one chunk followed by its 4-byte sum,
// acknowledgement. The captures go into the caller's variables, which must outlive the script and
// be read after Join.
void Serve134(ScriptedPeer& p, Bytes& request, Bytes& ack) {
    request = p.Read(13);
    p.Write(H(kListReply));
    p.Write(Cat(Cat(H(kListChunk), kEntries), Sum32(kEntries)));
    ack = p.Read(13);
}

TEST_F(MqUsersWireTest, ListEntriesOfOneUserAddUp) {
    peer.Connect();
    Bytes request;
    Bytes ack;
    peer.Serve([&](ScriptedPeer& p) { Serve134(p, request, ack); });
    g_progress.clear();
    MQ_SetUserInfoCallback([](int i, int n) { g_progress.emplace_back(i, n); });
    MQUserInfo users[4];
    // The 0xEE fill makes untouched memory recognisable, both in fields the SDK should set to 0
    // and in elements past the last user.
    std::memset(users, 0xEE, sizeof users);
    int userCount = 0;
    int entryCount = 0;
    ASSERT_EQ(MQ_GetAllUserInfo(users, &userCount, &entryCount), 0);
    peer.Join();
    EXPECT_EQ(Hex(request), kListRequest);
    EXPECT_EQ(Hex(ack), kListAck);
    EXPECT_EQ(userCount, 2);
    EXPECT_EQ(entryCount, 3);
    EXPECT_EQ(users[0].userId, 5u);
    // Entries with the same ID merge into one element, so three entries become two users and user
    // 5 counts two templates.
    EXPECT_EQ(users[0].templateCount, 2);
    EXPECT_EQ(users[0].securityLevel, 3);
    EXPECT_EQ(users[0].adminLevel, 1);
    EXPECT_EQ(users[0].reserved, 0);
    EXPECT_EQ(users[1].userId, 9u);
    EXPECT_EQ(users[1].templateCount, 1);
    EXPECT_EQ(users[1].securityLevel, 2);
    EXPECT_EQ(users[1].adminLevel, 2);
    EXPECT_EQ(users[2].userId, 0xEEEEEEEEu); // nothing written beyond the users
    // Progress counts entries, not users: the index starts at 0 and the total is 3 although two
    // users come out.
    EXPECT_EQ(g_progress, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
}

TEST_F(MqUsersWireTest, ListExRecordsSubIndexesAndChecksums) {
    peer.Connect();
    Bytes request;
    Bytes ack;
    peer.Serve([&](ScriptedPeer& p) { Serve134(p, request, ack); });
    // Exactly as many elements as there are users; the three entries need no third one.
    MQUserInfoEx users[2];
    int userCount = 0;
    int entryCount = 0;
    ASSERT_EQ(MQ_GetAllUserInfoEx(users, &userCount, &entryCount), 0);
    peer.Join();
    ASSERT_EQ(userCount, 2);
    EXPECT_EQ(users[0].templateCount, 2);
    EXPECT_EQ(users[0].subIndex[0], 0);
    EXPECT_EQ(users[0].subIndex[1], 1);
    // The checksum bytes 34 12 are little-endian, and checksum[i] belongs to the same template as
    // subIndex[i].
    EXPECT_EQ(users[0].checksum[0], 0x1234u);
    EXPECT_EQ(users[0].checksum[1], 0x5678u);
    EXPECT_EQ(users[0].securityLevel, 3);
    EXPECT_EQ(users[1].checksum[0], 0x9ABCu);
    EXPECT_EQ(users[1].adminLevel, 2);
    // Fixes the struct sizes at compile time, so a field added or widened stops the build instead
    // of silently changing the layout callers rely on.
    static_assert(sizeof(MQUserInfo) == 8 && sizeof(MQUserInfoEx) == 60);
}

// Older modules answer 134 with 'u': the IDs come through 24 and each new user's admin level is
// asked for; a level the module does not know is 0, the security level is 0.
TEST_F(MqUsersWireTest, ModuleAnsweringUIsListedThroughCommand24) {
    peer.Connect();
    // All four requests are appended to one buffer, so a single comparison covers their bytes,
    // their number and their order.
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H("40 86 00 00 00 00 00 00 00 00 75 3B 0A"));
        got = Cat(got, p.Read(13));
        // Three IDs make 12 bytes of data, sent straight after the header and closed by 0x0A, with
        // no chunk header or 32-bit sum. ID 5 appears twice because it has two templates.
        p.Write(H("40 18 03 00 00 00 0C 00 00 00 61 C8 0A 05 00 00 00 05 00 00 00 09 00 00 00 0A"));
        got = Cat(got, p.Read(13));
        p.Write(H("40 66 00 00 00 00 02 00 00 00 61 09 0A")); // user 5: admin level 2
        got = Cat(got, p.Read(13));
        p.Write(H("40 66 00 00 00 00 00 00 00 00 75 1B 0A")); // user 9: not supported
    });
    MQUserInfo users[3];
    std::memset(users, 0xEE, sizeof users);
    int userCount = 0;
    int entryCount = 0;
    ASSERT_EQ(MQ_GetAllUserInfo(users, &userCount, &entryCount), 0);
    peer.Join();
    // Command 0x66 goes out once per user, not once per entry: for IDs 5, 5, 9 there are two such
    // requests.
    EXPECT_EQ(Hex(got), "40 86 00 00 00 00 00 10 00 00 00 D6 0A "
                        "40 18 00 00 00 00 00 00 00 00 00 58 0A "
                        "40 66 05 00 00 00 00 00 00 00 00 AB 0A "
                        "40 66 09 00 00 00 00 00 00 00 00 AF 0A");
    EXPECT_EQ(userCount, 2);
    EXPECT_EQ(entryCount, 3);
    EXPECT_EQ(users[0].userId, 5u);
    EXPECT_EQ(users[0].templateCount, 2);
    EXPECT_EQ(users[0].adminLevel, 2);
    EXPECT_EQ(users[0].securityLevel, 0);
    EXPECT_EQ(users[0].reserved, 0);
    EXPECT_EQ(users[1].userId, 9u);
    EXPECT_EQ(users[1].adminLevel, 0);
    EXPECT_EQ(users[1].securityLevel, 0);
}

// Replies that announce more than fits give -114 before any data is read or written.
struct OversizeCase {
    const char* name;
    // A header alone; the script sends no data after it, so a call that went on to wait for data
    // would not end with the expected error.
    const char* reply;
    int call; // 0 list (capacity 2), 1 read templates, 2 read one template
};

// GoogleTest finds this overload by argument type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const OversizeCase& c, std::ostream* os) {
    *os << c.name;
}

// Deriving from the wire fixture keeps its peer and callback clearing for the parameterised tests.
class MqUsersOversize : public MqUsersWireTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(MqUsersOversize, GivesDataErrorAndWritesNothing) {
    const OversizeCase& c = GetParam();
    peer.Connect();
    Bytes extra;
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H(c.reply));
        // Tries to read one more byte; an empty result shows that the SDK stopped talking after
        // the refused header.
        extra = p.Read(1, 150); // no acknowledgement, no further command
    });
    // Holds ten templates of 384 bytes (3840) but not eleven (4224), so the eleven-template reply
    // must be refused before copying.
    Bytes out(4000, 0xEE);
    int a = -1;
    int b = -1;
    int r = 0;
    if (c.call == 0) {
        MQUserInfo users[2];
        std::memset(users, 0xEE, sizeof users);
        r = mq::GetAllUserInfo(users, 1, &a, &b);
        EXPECT_EQ(users[0].userId, 0xEEEEEEEEu);
    } else if (c.call == 1) {
        r = MQ_ReadTemplate(5, &a, out.data());
    } else {
        r = MQ_ReadOneTemplate(5, 0, out.data());
    }
    peer.Join();
    EXPECT_EQ(r, mq::kDataError);
    // The count output keeps its starting value on failure; cases that do not pass it satisfy this
    // trivially.
    EXPECT_EQ(a, -1);
    EXPECT_TRUE(extra.empty());
    EXPECT_EQ(out, Bytes(4000, 0xEE));
}

// The first case is consistent in itself, 10001 * 8 = 80008 = 0x13888, so it fails on the count
// alone. The second announces 25 bytes for 3 entries instead of 24. In the template replies the
// size field carries the template size in its low 16 bits and a count above it: 80 01 0B 00 is 11
// templates of 384, and 90 01 is 400 bytes.
INSTANTIATE_TEST_SUITE_P(
    Replies, MqUsersOversize,
    ::testing::Values(OversizeCase{"list_beyond_largest", "40 86 11 27 00 00 88 38 01 00 61 20 0A",
                                   0}, // 10001 entries
                      OversizeCase{"list_size_not_8_per_entry", "40 86 03 00 00 00 19 00 00 00 61 43 0A", 0},
                      OversizeCase{"eleven_templates", "40 89 00 00 00 00 80 01 0B 00 61 B6 0A", 1},
                      OversizeCase{"one_template_of_400", "40 89 00 00 00 00 90 01 00 00 61 BB 0A", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MqUsersWireTest, ListBeyondTheCallersCapacity) {
    peer.Connect();
    Bytes request;
    Bytes ack;
    // The whole transfer is served here, unlike in the oversize cases: the header announces three
    // entries but not how many users they make, so the shortage shows once the entries are
    // grouped.
    peer.Serve([&](ScriptedPeer& p) { Serve134(p, request, ack); });
    // One element more than the capacity passed to the call.
    MQUserInfo users[2];
    std::memset(users, 0xEE, sizeof users);
    int a = -1;
    int b = -1;
    EXPECT_EQ(mq::GetAllUserInfo(users, 1, &a, &b), mq::kDataError); // two users, room for one
    peer.Join();
    EXPECT_EQ(users[0].userId, 0xEEEEEEEEu);
    EXPECT_EQ(a, -1);
}

// Commands answered by one reply.
struct SimpleCase {
    const char* name;
    // Receives the address of the output value; commands without an output ignore it.
    std::function<int(int*)> call;
    const char* request;
    const char* reply;
    int expected;
    // Value expected after the call; -1 means the output was left untouched.
    int out;
};

void PrintTo(const SimpleCase& c, std::ostream* os) {
    *os << c.name;
}

class MqUsersSimple : public MqUsersWireTest, public ::testing::WithParamInterface<SimpleCase> {};

TEST_P(MqUsersSimple, SendsThePacketAndTakesTheReply) {
    const SimpleCase& c = GetParam();
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H(c.reply));
    });
    int out = -1;
    EXPECT_EQ(c.call(&out), c.expected);
    peer.Join();
    EXPECT_EQ(Hex(got), c.request);
    EXPECT_EQ(out, c.out);
}

// The flag decides how a reply is read: the same count of 3 is a success with 0x6E but an unknown
// flag with 0x61, and then the output stays at -1. Three of the delete calls share command 0x16
// and differ in the flag: 0x71 makes the second field the end of a range (C7 = 199), 0x70 makes it
// a sub-index, and 0 deletes the user.
INSTANTIATE_TEST_SUITE_P(
    Golden, MqUsersSimple,
    ::testing::Values(
        SimpleCase{"check_three_templates", [](int* o) { return MQ_CheckTemplate(7, o); },
                   "40 19 07 00 00 00 00 00 00 00 00 60 0A", "40 19 00 00 00 00 03 00 00 00 6E CA 0A", 0, 3},
        SimpleCase{"check_answered_a", [](int* o) { return MQ_CheckTemplate(7, o); },
                   "40 19 07 00 00 00 00 00 00 00 00 60 0A", "40 19 00 00 00 00 03 00 00 00 61 BD 0A",
                   mq::kUnknownFlag, -1},
        SimpleCase{"check_unknown_user", [](int* o) { return MQ_CheckTemplate(7, o); },
                   "40 19 07 00 00 00 00 00 00 00 00 60 0A", "40 19 00 00 00 00 00 00 00 00 69 C2 0A",
                   mq::kNotFound, -1},
        SimpleCase{"delete_range_100_199", [](int* o) { return MQ_DeleteMultipleTemplates(100, 199, o); },
                   "40 16 64 00 00 00 C7 00 00 00 71 F2 0A", "40 16 00 00 00 00 02 00 00 00 61 B9 0A", 0, 2},
        SimpleCase{"delete_one_template", [](int*) { return MQ_DeleteOneTemplate(42, 3); },
                   "40 16 2A 00 00 00 03 00 00 00 70 F3 0A", "40 16 00 00 00 00 00 00 00 00 61 B7 0A", 0, -1},
        SimpleCase{"delete_user", [](int*) { return MQ_Delete(42); },
                   "40 16 2A 00 00 00 00 00 00 00 00 80 0A", "40 16 00 00 00 00 00 00 00 00 61 B7 0A", 0, -1},
        SimpleCase{"delete_all", [](int*) { return MQ_DeleteAll(); },
                   "40 17 00 00 00 00 00 00 00 00 00 57 0A", "40 17 00 00 00 00 00 00 00 00 61 B8 0A", 0, -1},
        SimpleCase{"fix_provisional", [](int*) { return MQ_FixProvisionalTemplate(); },
                   "40 23 00 00 00 00 00 00 00 00 00 63 0A", "40 23 00 00 00 00 00 00 00 00 61 C4 0A", 0,
                   -1}),
    [](const auto& info) { return std::string(info.param.name); });

// Enrolment by scan: the enrol mode is read from parameter 101 first.
struct Call {
    int flag;
    // The mode as the character the module sent, '1' (0x31) rather than the number 1.
    int mode;
    // Number of scans already completed: 0 until the first "a" of a two-scan enrolment, then 1.
    int stage;
    // Lets EXPECT_EQ compare whole vectors of calls, order included.
    bool operator==(const Call&) const = default;
};
// Global so that the plain function below can reach it; a test clears it before registering that
// function.
std::vector<Call> g_calls;

void RecordEnrol(int flag, int mode, int stage) {
    g_calls.push_back({flag, mode, stage});
}

struct EnrolCase {
    const char* name;
    const char* modeReply;
    // The "a" that ends the enrolment produces no callback, so it is missing from this list.
    std::vector<Call> calls;
    uint32_t id; // from the reply that ended the wait
};

void PrintTo(const EnrolCase& c, std::ostream* os) {
    *os << c.name;
}

class MqEnrolScript : public MqUsersWireTest, public ::testing::WithParamInterface<EnrolCase> {};

TEST_P(MqEnrolScript, RepliesBABA) {
    const EnrolCase& c = GetParam();
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H(c.modeReply));
        got = Cat(got, p.Read(13));
        // All four replies are sent at once, whatever the mode. The two "a" replies carry
        // different IDs, so the returned ID tells which of them ended the wait.
        p.Write(H("40 05 00 00 00 00 00 00 00 00 62 A7 0A "   // b
                  "40 05 2A 00 00 00 80 01 00 00 61 51 0A "   // a, id 42
                  "40 05 00 00 00 00 00 00 00 00 62 A7 0A "   // b
                  "40 05 2B 00 00 00 80 01 00 00 61 52 0A")); // a, id 43
    });
    g_calls.clear();
    MQ_SetEnrollCallback(RecordEnrol);
    uint32_t id = 0;
    int size = 0;
    EXPECT_EQ(MQ_Enroll(42, 0, &id, &size), 0);
    peer.Join();
    // The mode request names parameter 101 in its flag byte (0x65) and must come before the enrol
    // request.
    EXPECT_EQ(Hex(got), "40 03 00 00 00 00 00 00 00 00 65 A8 0A "
                        "40 05 2A 00 00 00 00 00 00 00 00 6F 0A");
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(id, c.id);
    // The size comes from the second field of the final reply, 80 01 00 00 = 0x180 = 384.
    EXPECT_EQ(size, 384);
}

// With mode '1' the first "a" is reported as stage 1 and the second ends the call with ID 43. With
// mode '0' the first "a" ends it with ID 42, after a single callback.
INSTANTIATE_TEST_SUITE_P(Modes, MqEnrolScript,
                         ::testing::Values(EnrolCase{"mode_1_two_scans",
                                                     "40 03 00 00 00 00 31 00 00 00 61 D5 0A",
                                                     {{0x62, '1', 0}, {0x61, '1', 1}, {0x62, '1', 1}},
                                                     43},
                                           EnrolCase{"mode_0_first_a_ends",
                                                     "40 03 00 00 00 00 30 00 00 00 61 D4 0A",
                                                     {{0x62, '0', 0}},
                                                     42}),
                         [](const auto& info) { return std::string(info.param.name); });

// A continued enrolment keeps the mode and the stage of the enrolment it continues: after the
// first scan of two, its first "a" ends the wait.
TEST_F(MqUsersWireTest, ContinueKeepsModeAndStage) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H("40 03 00 00 00 00 31 00 00 00 61 D5 0A")); // mode "1"
        p.Read(13);
        p.Write(H("40 05 00 00 00 00 00 00 00 00 62 A7 0A "   // b
                  "40 05 00 00 00 00 00 00 00 00 61 A6 0A "   // a: first scan
                  "40 05 00 00 00 00 00 00 00 00 6C B1 0A")); // time limit
        // The next packet after the time limit is already the continued enrolment; the mode is not
        // requested again.
        got = p.Read(13);
        p.Write(H("40 05 00 00 00 00 00 00 00 00 62 A7 0A 40 05 2A 00 00 00 80 01 00 00 61 51 0A"));
    });
    g_calls.clear();
    MQ_SetEnrollCallback(RecordEnrol);
    uint32_t id = 0;
    // The size pointer may be null when the caller does not need the size.
    EXPECT_EQ(MQ_Enroll(42, 0, &id, nullptr), mq::kTimeLimit);
    EXPECT_EQ(MQ_EnrollContinue(42, &id, nullptr), 0);
    peer.Join();
    // Continuing uses the enrol command 0x05 again, marked by flag 0x74.
    EXPECT_EQ(Hex(got), "40 05 2A 00 00 00 00 00 00 00 74 E3 0A");
    // The list spans both calls. Its last item comes from the continued one and still shows mode
    // '1' and stage 1; a reset would have given stage 0 and required two more scans.
    EXPECT_EQ(g_calls, (std::vector<Call>{{0x62, '1', 0}, {0x61, '1', 1}, {0x62, '1', 1}}));
    EXPECT_EQ(id, 42u);
}

TEST_F(MqUsersWireTest, EnrollTemplateFallsBackToCommand7WithRawData) {
    peer.Connect();
    Bytes t = Pattern(384, 3);
    Bytes first;
    Bytes second;
    Bytes block;
    peer.Serve([&](ScriptedPeer& p) {
        first = p.Read(13);
        p.Write(H("40 87 00 00 00 00 00 00 00 00 75 3C 0A"));
        second = p.Read(13);
        // Command 7 takes the 384 template bytes and one closing 0x0A, without a chunk header or
        // 32-bit sum.
        block = p.Read(385);
        p.Write(H("40 07 2A 00 00 00 00 00 00 00 61 D2 0A"));
    });
    uint32_t id = 0;
    EXPECT_EQ(MQ_EnrollTemplate(42, 0x71, 384, t.data(), &id), 0);
    peer.Join();
    EXPECT_EQ(Hex(first), "40 87 2A 00 00 00 80 01 00 00 71 E3 0A");
    // The ID, the size and the caller's flag 0x71 carry over to the second request; just the
    // command and the sum byte differ.
    EXPECT_EQ(Hex(second), "40 07 2A 00 00 00 80 01 00 00 71 63 0A");
    EXPECT_EQ(block, Cat(t, Bytes{0x0A}));
    EXPECT_EQ(id, 42u);
}

TEST_F(MqUsersWireTest, EnrollTwoTemplatesAsTwoDataPackets) {
    peer.Connect();
    // Different seeds make the templates distinguishable, so swapped or repeated chunks would fail
    // the comparison.
    Bytes t = Cat(Pattern(384, 1), Pattern(384, 2));
    Bytes request;
    Bytes chunk0;
    Bytes chunk1;
    peer.Serve([&](ScriptedPeer& p) {
        request = p.Read(13);
        p.Write(H("40 87 00 00 00 00 00 00 00 00 61 28 0A"));
        // Header, one template and its 4-byte sum. The script acknowledges with flag 0x83 before
        // it reads the next chunk.
        chunk0 = p.Read(13 + 384 + 4);
        p.Write(H("40 87 00 00 00 00 00 00 00 00 83 4A 0A"));
        chunk1 = p.Read(13 + 384 + 4);
        p.Write(H("40 87 00 00 00 00 00 00 00 00 83 4A 0A"));
        // After the last acknowledgement the "b" reply is passed over and the "a" reply ends the
        // call and supplies the ID.
        p.Write(H("40 87 00 00 00 00 00 00 00 00 62 29 0A 40 87 2A 00 00 00 00 00 00 00 61 52 0A"));
    });
    uint32_t id = 0;
    EXPECT_EQ(MQ_EnrollMultipleTemplates(42, 0, 2, 384, t.data(), &id), 0);
    peer.Join();
    // The top byte of the size field is the number of templates and the low part the size of one:
    // 2 and 0x180.
    EXPECT_EQ(Hex(request), "40 87 2A 00 00 00 80 01 00 02 00 74 0A"); // size 0x2000180
    Bytes a(t.begin(), t.begin() + 384);
    Bytes b(t.begin() + 384, t.end());
    EXPECT_EQ(chunk0, Cat(Cat(H("40 87 02 00 00 00 80 01 00 00 00 4A 0A"), a), Sum32(a)));
    EXPECT_EQ(chunk1, Cat(Cat(H("40 87 02 00 01 00 80 01 00 00 00 4B 0A"), b), Sum32(b)));
    EXPECT_EQ(id, 42u);
}

// Calls refused before anything is sent.
TEST_F(MqUsersWireTest, BadArgumentsSendNothing) {
    peer.Connect();
    TempDir dir;
    Bytes t(384);
    uint32_t id = 0;
    EXPECT_EQ(MQ_EnrollMultipleTemplates(1, 0, 0, 384, t.data(), &id), mq::kBadArgument);
    // The count travels in one byte of the size field, so 255 is the largest that fits.
    EXPECT_EQ(MQ_EnrollMultipleTemplates(1, 0, 256, 384, t.data(), &id), mq::kBadArgument);
    EXPECT_EQ(MQ_EnrollMultipleTemplatesEx(1, 0, 1, 256, 384, t.data(), &id), mq::kBadArgument);
    EXPECT_EQ(MQ_EnrollTemplate(1, 0, 0x10000, t.data(), &id), mq::kBadArgument);
    EXPECT_EQ(MQ_EnrollTemplate(1, 0, 384, nullptr, &id), mq::kBadArgument);
    EXPECT_EQ(MQ_EnrollImage(1, 0, 0, t.data(), &id, nullptr), mq::kBadArgument);
    // A firmware image of 65536 chunks, an empty one, a missing file.
    std::string big = dir.File("big.bin");
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // MQ_Upgrade opens it. With chunks of 1 byte this makes 65536 chunks, one more than the 16-bit
    // total in a chunk header can hold.
    std::ofstream(big, std::ios::binary) << std::string(65536, 'x');
    EXPECT_EQ(MQ_Upgrade(big.c_str(), 1), mq::kBadArgument);
    std::string empty = dir.File("empty.bin");
    std::ofstream(empty, std::ios::binary).flush();
    EXPECT_EQ(MQ_Upgrade(empty.c_str(), 4096), mq::kBadArgument);
    EXPECT_EQ(MQ_Upgrade(dir.File("missing.bin").c_str(), 4096), mq::kFileIo);
    EXPECT_EQ(MQ_LoadDB(dir.File("missing.db").c_str()), mq::kFileIo);
    // One check after the last call covers them all: a byte sent by any of them would still be
    // waiting here.
    EXPECT_TRUE(peer.Read(1, 150).empty());
}

TEST_F(MqUsersWireTest, SortByUserId) {
    // Sorting is local and needs no connection. The ID 0xFFFFFFFF must end up last; compared as a
    // signed number it would be -1 and come first.
    MQUserInfo users[4] = {{9, 1, 0, 0, 0}, {5, 2, 0, 0, 0}, {0xFFFFFFFF, 1, 0, 0, 0}, {7, 1, 0, 0, 0}};
    EXPECT_EQ(MQ_SortUserInfo(users, 4), 0);
    EXPECT_EQ(users[0].userId, 5u);
    EXPECT_EQ(users[1].userId, 7u);
    EXPECT_EQ(users[2].userId, 9u);
    EXPECT_EQ(users[3].userId, 0xFFFFFFFFu);
    // The whole element moves with its ID: the count of 2 belonged to user 5.
    EXPECT_EQ(users[0].templateCount, 2);
    // An empty list is accepted even with a null pointer.
    EXPECT_EQ(MQ_SortUserInfo(nullptr, 0), 0);
}

} // namespace
