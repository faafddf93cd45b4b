// Module access rules, logs, levels and smart cards on the wire: the bytes each call sends are
// compared with byte strings worked out by hand, against a scripted device.
#include "module/ModuleStatus.h"
#include "rules_test_support.h"

using namespace mqtest;
using namespace rulestest;

namespace {

// Checks packets byte for byte: a scripted peer plays the device, records what a call sends and
// answers with prepared bytes. An exchange connects the peer, hands Serve a script, makes the
// call, then joins before looking at the recorded bytes, because the script fills the test's local
// variables by reference. A command is 13 bytes, and some calls follow it with a record, keys or a
// data packet. Calls with one command and one reply run from a table; longer exchanges have tests
// of their own.
class MqRulesWireTest : public MqFixture {
  protected:
    ScriptedPeer peer;
};

// A command answered by one reply: the request bytes must match and nothing else is sent.
struct SimpleCase {
    // Becomes the last part of the generated test name, so it has to be unique in the table.
    const char* name;
    std::function<int()> call;
    // Compared as text with what Hex returns, so spacing and upper-case digits count as well as
    // the values.
    const char* request;
    const char* reply;
    int expected;
};

// GoogleTest finds this overload through the argument's type; without it a failure would print the
// struct as raw bytes.
void PrintTo(const SimpleCase& c, std::ostream* os) {
    *os << c.name;
}

class MqRulesSimpleCommand : public MqRulesWireTest, public ::testing::WithParamInterface<SimpleCase> {};

TEST_P(MqRulesSimpleCommand, SendsThePacketAndTakesTheReply) {
    const SimpleCase& c = GetParam();
    peer.Connect();
    Bytes got;
    Bytes extra;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H(c.reply));
        // Asks for one more byte after the reply. An empty result shows that the call ended there,
        // for instance that an error status is not followed by a second try.
        extra = p.Read(1, 150);
    });
    EXPECT_EQ(c.call(), c.expected);
    peer.Join();
    EXPECT_EQ(Hex(got), c.request);
    EXPECT_TRUE(extra.empty());
}

const uint8_t kGroups37[] = {3, 7};

// After 40 and the command come a four-byte parameter and a four-byte size, both low byte first,
// then a flag, a sum and 0A. The sum is the low byte of the first eleven bytes added up: for
// holiday 4, 40 + E3 + 04 + 01 = 128, so 28. Replies have the same form with the status in the
// flag's place: 61 gives 0, 69 not found, 75 unsupported and A0 a card error. Changing a byte in a
// row means working out its sum again.
INSTANTIATE_TEST_SUITE_P(
    Golden, MqRulesSimpleCommand,
    ::testing::Values(
        SimpleCase{"user_groups_3_and_7", [] { return MQ_SetUserAccessGroup(9, 2, kGroups37); },
                   "40 E9 09 00 00 00 03 07 FF FF 00 3A 0A", "40 E9 00 00 00 00 00 00 00 00 61 8A 0A", 0},
        SimpleCase{"no_user_groups", [] { return MQ_SetUserAccessGroup(9, 0, nullptr); },
                   "40 E9 09 00 00 00 FF FF FF FF 00 2E 0A", "40 E9 00 00 00 00 00 00 00 00 61 8A 0A", 0},
        SimpleCase{"delete_holiday_4", [] { return MQ_DeleteHoliday(4); },
                   "40 E3 04 00 00 00 00 00 00 00 01 28 0A", "40 E3 00 00 00 00 00 00 00 00 61 84 0A", 0},
        SimpleCase{"delete_missing_holiday", [] { return MQ_DeleteHoliday(4); },
                   "40 E3 04 00 00 00 00 00 00 00 01 28 0A", "40 E3 00 00 00 00 00 00 00 00 69 8C 0A",
                   mq::kNotFound},
        SimpleCase{"security_level_42_5", [] { return MQ_SetSecurityLevel(42, 5); },
                   "40 6B 2A 00 00 00 05 00 00 00 05 DF 0A", "40 6B 00 00 00 00 00 00 00 00 61 0C 0A", 0},
        SimpleCase{"admin_level_unsupported", [] { return MQ_SetAdminLevel(42, 0x1F0); },
                   "40 65 2A 00 00 00 F0 01 00 00 F0 B0 0A", "40 65 00 00 00 00 00 00 00 00 75 1A 0A",
                   mq::kUnsupported},
        SimpleCase{"custom_log_field_15_7", [] { return MQ_SetCustomLogField(15, 7); },
                   "40 3F 07 00 00 00 00 00 00 00 01 87 0A", "40 3F 00 00 00 00 00 00 00 00 61 E0 0A", 0},
        SimpleCase{"custom_log_field_5_read", [] { return MQ_GetCustomLogField(5, nullptr); },
                   "40 3F 00 00 00 00 02 00 00 00 00 81 0A", "40 3F 07 00 00 00 02 00 00 00 61 E9 0A", 0},
        SimpleCase{"entrance_limit", [] { return MQ_SetEntranceLimit(0x01020304, 3); },
                   "40 F0 04 03 02 01 03 00 00 00 00 3D 0A", "40 F0 00 00 00 00 00 00 00 00 61 91 0A", 0},
        SimpleCase{"smart_card_mode", [] { return MQ_SetSmartCardMode(0x102); },
                   "40 A2 00 00 00 00 00 00 00 00 02 E4 0A", "40 A2 00 00 00 00 00 00 00 00 61 43 0A", 0},
        SimpleCase{"format_card", [] { return MQ_FormatSmartCard(1); },
                   "40 AE 00 00 00 00 00 00 00 00 01 EF 0A", "40 AE 00 00 00 00 00 00 00 00 A0 8E 0A",
                   mq::kCardError}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls refused before anything is sent.
TEST_F(MqRulesWireTest, BadArgumentsSendNothing) {
    peer.Connect();
    const uint8_t groups[5] = {1, 2, 3, 4, 5};
    uint8_t t[16] = {};
    // Groups travel in the four bytes of the size field, one byte each with FF for an empty place,
    // so five do not fit.
    EXPECT_EQ(MQ_SetUserAccessGroup(1, 5, groups), mq::kBadArgument);
    EXPECT_EQ(MQ_SetUserAccessGroup(1, -1, groups), mq::kBadArgument);
    EXPECT_EQ(MQ_SetCustomLogField(3, 7), mq::kUnsupported);
    EXPECT_EQ(MQ_GetCustomLogField(16, nullptr), mq::kUnsupported);
    EXPECT_EQ(MQ_WriteSmartCardWithAG(1, 3, 1, 16, t, 0, nullptr, 0, 5, groups), mq::kBadArgument);
    EXPECT_EQ(MQ_WriteSmartCard(1, 3, 2, 16, t, 0, nullptr, 0), mq::kBadArgument); // template 2 missing
    // Level and size share the command's size field. The level has the top byte, so 256 is too
    // large; the template size has the low 16 bits, so 0x10000 would run into the template count.
    EXPECT_EQ(MQ_WriteSmartCard(1, 256, 1, 16, t, 0, nullptr, 0), mq::kBadArgument);
    EXPECT_EQ(MQ_WriteSmartCard(1, 3, 1, 0x10000, t, 0, nullptr, 0), mq::kBadArgument);
    // With an entrance limit the top byte is split into two halves of four bits, so 16 is already
    // too large for the level here and for the limit in the next call.
    EXPECT_EQ(MQ_WriteSmartCardWithEntranceLimit(1, 16, 1, 1, 16, t, 0, nullptr, 0, 0, nullptr),
              mq::kBadArgument);
    EXPECT_EQ(MQ_WriteSmartCardWithEntranceLimit(1, 1, 16, 1, 16, t, 0, nullptr, 0, 0, nullptr),
              mq::kBadArgument);
    int count = 0;
    EXPECT_EQ(MQ_ReadLogCache(0, &count, nullptr), mq::kBadArgument);
    // One check covers the whole list: a byte sent by any call above would be waiting here.
    EXPECT_TRUE(peer.Read(1, 150).empty());
}

TEST_F(MqRulesWireTest, UserGroupsComeFromTheReplySizeLowByteFirst) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        // Empty places may lie between groups: 05 FF 02 FF gives the list 5, 2 with a count of 2,
        // closed up without a gap.
        p.Write(H("40 EA 00 00 00 00 05 FF 02 FF 61 90 0A")); // size 0xFF02FF05
    });
    int count = -1;
    uint8_t groups[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(MQ_GetUserAccessGroup(9, &count, groups), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), "40 EA 09 00 00 00 00 00 00 00 00 33 0A");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(groups[0], 5);
    EXPECT_EQ(groups[1], 2);
    // The EE filling shows that the place after the last group is left as the caller had it.
    EXPECT_EQ(groups[2], 0xEE);
}

TEST_F(MqRulesWireTest, AddScheduleSendsTheRecordItsSumAndTheEndByte) {
    peer.Connect();
    MQTimeSchedule s{};
    s.index = 0x11;
    // The first and last body bytes are marked so that a shifted or shortened record shows up:
    // behind the four-byte index, body[0] lands at 13 + 4 = 17 and body[143] at 160.
    s.body[0] = 0x80;
    s.body[143] = 0x01;
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13 + 148 + 4 + 1);
        p.Write(H("40 E0 00 00 00 00 00 00 00 00 61 81 0A"));
    });
    EXPECT_EQ(MQ_AddTimeSchedule(&s), 0);
    peer.Join();
    ASSERT_EQ(got.size(), 166u);
    EXPECT_EQ(Hex(Bytes(got.begin(), got.begin() + 13)), "40 E0 11 00 00 00 94 00 00 00 00 C5 0A");
    EXPECT_EQ(Hex(Bytes(got.begin() + 13, got.begin() + 17)), "11 00 00 00");
    EXPECT_EQ(got[17], 0x80);
    EXPECT_EQ(got[160], 0x01);
    // 0x11 + 0x80 + 0x01 = 0x92, then the end byte.
    EXPECT_EQ(Hex(Bytes(got.begin() + 161, got.end())), "92 00 00 00 0A");
}

// Two commands are needed: 3C asks for the count, then 3D asks for a range by start and number.
// With 25 stored and 10 wanted, the start is 25 - 10 = 15, or 0F.
TEST_F(MqRulesWireTest, LatestLogReadsTheNewestRecords) {
    peer.Connect();
    Bytes count;
    Bytes read;
    peer.Serve([&](ScriptedPeer& p) {
        count = p.Read(13);
        p.Write(H("40 3C 19 00 00 00 00 00 00 00 61 F6 0A")); // 25 records
        read = p.Read(13);
        Bytes reply = H("40 3D 00 00 00 00 0A 00 00 00 61 E8 0A"); // 10 records follow
        for (int i = 0; i < 10; ++i) {
            Bytes r(16, 0);
            r[0] = static_cast<uint8_t>(15 + i);
            reply = Cat(reply, r);
        }
        // The 16-byte records are closed by a bare end byte with no sum, unlike an uploaded
        // schedule.
        reply.push_back(0x0A);
        p.Write(reply);
    });
    MQLogRecord records[10];
    int n = 0;
    EXPECT_EQ(MQ_ReadLatestLog(10, records, &n), 0);
    peer.Join();
    EXPECT_EQ(Hex(count), "40 3C 00 00 00 00 00 00 00 00 00 7C 0A");
    EXPECT_EQ(Hex(read), "40 3D 0F 00 00 00 0A 00 00 00 00 96 0A"); // from 15, 10 records
    ASSERT_EQ(n, 10);
    EXPECT_EQ(records[0].event, 15);
    EXPECT_EQ(records[9].event, 24);
}

TEST_F(MqRulesWireTest, LatestLogOfAnEmptyLogSendsOnlyTheCount) {
    peer.Connect();
    Bytes extra;
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H("40 3C 00 00 00 00 00 00 00 00 61 DD 0A"));
        extra = p.Read(1, 150);
    });
    MQLogRecord records[10];
    // Starts at -1 so that the 0 must come from the call: an empty log is a success with no
    // records, not an error.
    int n = -1;
    EXPECT_EQ(MQ_ReadLatestLog(10, records, &n), 0);
    peer.Join();
    EXPECT_EQ(n, 0);
    EXPECT_TRUE(extra.empty());
}

// The header announces 3 records and no record bytes follow. The call has to stop at the header,
// because the caller's array has room for 2, and it leaves n untouched.
TEST_F(MqRulesWireTest, LogReplyWithMoreRecordsThanAskedIsRefused) {
    peer.Connect();
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H("40 3D 00 00 00 00 03 00 00 00 61 E1 0A")); // 3 records for 2 asked
    });
    MQLogRecord records[2];
    int n = -1;
    EXPECT_EQ(MQ_ReadLog(0, 2, records, &n), mq::kDataError);
    peer.Join();
    EXPECT_EQ(n, -1);
}

// The size field packs three values: 384 is 0x180 in the low half, 1 template in the third byte
// and level 3 in the top byte. In the flag, bit 0 follows the first template's option and bit 1
// the second's, so 1 and 1 make 3 even though the count of 1 keeps the second template from being
// sent.
TEST_F(MqRulesWireTest, WriteSmartCardSendsSizeFlagAndTheTemplateAsDataPackets) {
    peer.Connect();
    Bytes t1 = Pattern(384, 1);
    Bytes t2 = Pattern(384, 9);
    Bytes command;
    Bytes chunkHead;
    Bytes chunk;
    peer.Serve([&](ScriptedPeer& p) {
        command = p.Read(13);
        // A write takes three replies: 61 lets the data start, 83 answers the data packet, and a
        // last 61 reports the finished card.
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A"));
        chunkHead = p.Read(13);
        chunk = p.Read(384 + 4);
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 83 72 0A"));
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A")); // the card is written
    });
    EXPECT_EQ(MQ_WriteSmartCard(100, 3, 1, 384, t1.data(), 1, t2.data(), 1), 0);
    peer.Join();
    EXPECT_EQ(Hex(command), "40 AF 64 00 00 00 80 01 01 03 03 DB 0A");   // size 0x3010180, flag 3
    EXPECT_EQ(Hex(chunkHead), "40 AF 01 00 00 00 80 01 00 00 00 71 0A"); // 1 chunk of 384
    ASSERT_EQ(chunk.size(), 388u);
    EXPECT_EQ(Bytes(chunk.begin(), chunk.begin() + 384), t1);
    // The sum is not cut to one byte: the first 256 pattern bytes add up to 32640 and the other
    // 128 to 8256, so 40896, or 0x9FC0, is sent as C0 9F 00 00.
    uint32_t sum = 0;
    for (uint8_t b : t1) {
        sum += b;
    }
    EXPECT_EQ(chunk[384] | chunk[385] << 8 | chunk[386] << 16 | chunk[387] << 24, static_cast<int>(sum));
}

TEST_F(MqRulesWireTest, WriteSmartCardWithGroupsAppendsTheGroupBytes) {
    peer.Connect();
    Bytes t1 = Pattern(384, 1);
    const uint8_t groups[] = {2, 5};
    Bytes command;
    Bytes chunkHead;
    Bytes chunk;
    peer.Serve([&](ScriptedPeer& p) {
        command = p.Read(13);
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A"));
        chunkHead = p.Read(13);
        chunk = p.Read(388 + 4);
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 83 72 0A"));
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A"));
    });
    EXPECT_EQ(MQ_WriteSmartCardWithAG(100, 3, 1, 384, t1.data(), 1, nullptr, 1, 2, groups), 0);
    peer.Join();
    // The command still gives the bare template size 0x180. The groups show in flag bit 0x08 and
    // in the data header, whose size grows to 384 + 4 = 388, or 0x184.
    EXPECT_EQ(Hex(command), "40 AF 64 00 00 00 80 01 01 03 0B E3 0A");   // flag 3 | 0x08
    EXPECT_EQ(Hex(chunkHead), "40 AF 01 00 00 00 84 01 00 00 00 75 0A"); // 388 bytes
    ASSERT_EQ(chunk.size(), 392u);
    EXPECT_EQ(Hex(Bytes(chunk.begin() + 384, chunk.begin() + 388)), "02 05 FF FF");
}

TEST_F(MqRulesWireTest, EntranceLimitSharesTheTopByteWithTheLevel) {
    peer.Connect();
    Bytes t1 = Pattern(16, 0);
    Bytes command;
    peer.Serve([&](ScriptedPeer& p) {
        command = p.Read(13);
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A"));
        p.Read(13 + 16 + 4);
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 83 72 0A"));
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 61 50 0A"));
    });
    EXPECT_EQ(MQ_WriteSmartCardWithEntranceLimit(7, 3, 5, 2, 16, t1.data(), 1, t1.data(), 0, 0, nullptr), 0);
    peer.Join();
    // The top byte 53 holds limit 5 in its high half and level 3 in its low half.
    EXPECT_EQ(Hex(command), "40 AF 07 00 00 00 10 00 02 53 01 5C 0A");
}

TEST_F(MqRulesWireTest, WriteSmartCardRefusedByTheReaderSendsNoData) {
    peer.Connect();
    Bytes t1 = Pattern(16, 0);
    Bytes extra;
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        // The first reply decides whether data goes out, so A0 here must end the call before the
        // data header.
        p.Write(H("40 AF 00 00 00 00 00 00 00 00 A0 8F 0A"));
        extra = p.Read(1, 150);
    });
    EXPECT_EQ(MQ_WriteSmartCard(1, 1, 1, 16, t1.data(), 0, nullptr, 0), mq::kCardError);
    peer.Join();
    EXPECT_TRUE(extra.empty());
}

TEST_F(MqRulesWireTest, ChangePrimaryKeySendsBothKeysWithTheirSums) {
    peer.Connect();
    const uint8_t oldKey[6] = {1, 2, 3, 4, 5, 6};
    const uint8_t newKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13 + 16 + 1);
        p.Write(H("40 AA 00 00 00 00 00 00 00 00 61 4B 0A"));
    });
    EXPECT_EQ(MQ_ChangePrimaryKey(oldKey, newKey), 0);
    peer.Join();
    // Each key is followed by its own two-byte sum, low byte first: 1 to 6 add up to 21, sent as
    // 15 00, and A0 to A5 to 975, sent as CF 03. Two blocks of eight bytes give the size 10, and
    // the end byte comes once after both.
    EXPECT_EQ(Hex(got), "40 AA 01 00 00 00 10 00 00 00 00 FB 0A "
                        "01 02 03 04 05 06 15 00 A0 A1 A2 A3 A4 A5 CF 03 0A");
}

TEST_F(MqRulesWireTest, KeyOptionCarriesTheOptionsInTheFlag) {
    peer.Connect();
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13 + 8 + 1);
        p.Write(H("40 AA 00 00 00 00 00 00 00 00 61 4B 0A"));
    });
    EXPECT_EQ(MQ_SetKeyOption(key, 0, 7), 0);
    peer.Join();
    // A single eight-byte block: six times FF is 1530, or 0x5FA, sent as FA 05. The options appear
    // in the header flag, while the block carries just the key and its sum.
    EXPECT_EQ(Hex(got), "40 AA 00 00 00 00 08 00 00 00 02 F4 0A FF FF FF FF FF FF FA 05 0A");
}

} // namespace
