// The module link layer against a scripted TCP peer: packets are compared with byte strings
// worked out by hand.
#include <chrono>
#include <climits>
#include <cstdlib>

#include "module/ModuleLink.h"
#include "module/ModuleStatus.h"
#include "mq_test_support.h"

using namespace mqtest;

namespace {

// A plain packet is 13 bytes: 40, the command, param and size as four little-endian bytes each,
// the flag, a one-byte sum of the eleven bytes before it, and 0A. Here 40 + D0 = 110, so the sum
// byte is 10.
const char* kResetPlain = "40 D0 00 00 00 00 00 00 00 00 00 10 0A";
// The same packet with the success flag 61: 110 + 61 = 171, which leaves 71. When a byte of such a
// string changes, its sum byte has to be worked out again, or the case ends in kChecksum instead
// of what it is meant to show.
const char* kResetOkPlain = "40 D0 00 00 00 00 00 00 00 00 61 71 0A";

// Serve plays the peer's side while the test sits in a blocking MQ_ call, so variables that a
// script fills may be read only after Join. gtest builds a new fixture, and with it a new peer,
// for each test.
class MqLinkTest : public MqFixture {
  protected:
    ScriptedPeer peer;
};

TEST_F(MqLinkTest, ResetIsOnePlainPacket) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H(kResetOkPlain));
    });
    EXPECT_EQ(MQ_Reset(), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), Hex(H(kResetPlain)));
}

// The network form is 15 bytes: 41 instead of 40, then the module id in two little-endian bytes
// ahead of the command. The sum takes in the id as well: 41 + 01 + D0 = 112, hence 12.
TEST_F(MqLinkTest, NetworkFormCarriesTheModuleIdAndDropsRepliesOfOtherModules) {
    peer.Connect();
    MQ_SetProtocol(1, 1);
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(15);
        // This reply is well formed (41 + 02 + D0 + 6A = 17D), so the id is the only ground for
        // dropping it. If it were taken, MQ_Reset would return a failure instead of 0.
        p.Write(H("41 02 00 D0 00 00 00 00 00 00 00 00 6A 7D 0A")); // module 2: "mismatch"
        p.Write(H("41 01 00 D0 00 00 00 00 00 00 00 00 61 73 0A")); // module 1: success
    });
    EXPECT_EQ(MQ_Reset(), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), "41 01 00 D0 00 00 00 00 00 00 00 00 00 12 0A");
}

// The foreign reply has a right sum and the success flag, so taking it would show as 0. Dropping
// it must not start the wait afresh: two full waits of 400 ms would break the 700 ms limit.
TEST_F(MqLinkTest, OnlyRepliesOfOtherModulesRunIntoTheTimeOut) {
    peer.Connect();
    MQ_SetProtocol(1, 1);
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(15);
        p.Write(H("41 02 00 D0 00 00 00 00 00 00 00 00 61 74 0A"));
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MQ_Reset(), mq::kSocketRead);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(ms.count(), 400 + 300); // within what was left of the generic time-out, not a second one
    peer.Join();
}

// The name becomes the suffix of the test's name, so it must be unique and made of letters, digits
// and underscores, as gtest demands.
struct ReplyCase {
    const char* name;
    const char* reply;
    int expected;
};

class MqReplyTest : public MqLinkTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(MqReplyTest, ReplyBytesGiveStatus) {
    peer.Connect();
    const ReplyCase& c = GetParam();
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H(c.reply));
    });
    EXPECT_EQ(MQ_Reset(), c.expected);
    peer.Join();
}

// Noise is skipped up to the start byte, even when it holds a 0A. A wrong end byte and a wrong sum
// share one status. The locked and unknown flags come with right sums (110 + A1 = 1B1, 110 + 99 =
// 1A9), so their status can only stem from the flag.
INSTANTIATE_TEST_SUITE_P(
    Replies, MqReplyTest,
    ::testing::Values(
        ReplyCase{"plain", kResetOkPlain, 0},
        ReplyCase{"noise_before_start", "00 FF 13 0A 40 D0 00 00 00 00 00 00 00 00 61 71 0A", 0},
        ReplyCase{"right_sum_wrong_end", "40 D0 00 00 00 00 00 00 00 00 61 71 0B", mq::kChecksum},
        ReplyCase{"wrong_sum", "40 D0 00 00 00 00 00 00 00 00 61 72 0A", mq::kChecksum},
        ReplyCase{"locked_flag", "40 D0 00 00 00 00 00 00 00 00 A1 B1 0A", mq::kLocked},
        ReplyCase{"unknown_flag", "40 D0 00 00 00 00 00 00 00 00 99 A9 0A", mq::kUnknownFlag},
        ReplyCase{"no_reply", "", mq::kSocketRead}),
    [](const auto& info) { return std::string(info.param.name); });

// The two arguments of MQ_SetProtocol are judged apart: protocol 5 is refused and 1 stays, while
// the id that came with it still replaces 3 by 9.
TEST_F(MqLinkTest, ProtocolAndDelaySettings) {
    MQ_SetProtocol(1, 3);
    MQ_SetProtocol(5, 9);
    EXPECT_EQ(MQ_GetProtocol(), 1);
    EXPECT_EQ(MQ_GetModuleID(), 9);

    // The delay set here outlives the change to TCP. The getter reports 0 on that link, yet the
    // network exchange further down still has to take 250 ms.
    EXPECT_EQ(MQ_SetNetworkDelay(250), 250);
    EXPECT_EQ(MQ_GetNetworkDelay(), 250); // serial link
    peer.Connect();
    EXPECT_EQ(MQ_GetNetworkDelay(), 0); // TCP link
    MQ_SetProtocol(1, 1);
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(15);
        p.Write(H("41 01 00 D0 00 00 00 00 00 00 00 00 61 73 0A"));
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MQ_Reset(), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(ms.count(), 250); // network packets still pause on TCP
    peer.Join();
}

// The first reply carries D0 while the cancel went out as 60, so it must be passed over. The
// second one echoes 60 with flag 81 (40 + 60 + 81 = 121, hence 21), and the call reports
// kCancelled rather than 0.
TEST_F(MqLinkTest, CancelTakesASecondReplyAfterOneOfAnotherCommand) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        p.Write(H(kResetOkPlain));                            // a late reply of another command
        p.Write(H("40 60 00 00 00 00 00 00 00 00 81 21 0A")); // the echo: cancelled
    });
    EXPECT_EQ(MQ_Cancel(1), mq::kCancelled);
    peer.Join();
    EXPECT_EQ(Hex(got), "40 60 00 00 00 00 00 00 00 00 00 A0 0A");
}

// A raw block is followed by an end byte of its own, as the test of MQ_CommandSendDataEx shows.
// Without data not even that lone 0A may go out, so the peer listens another 150 ms for one more
// byte before it replies.
TEST_F(MqLinkTest, CommandSendDataWithoutDataSendsOnlyThePacket) {
    peer.Connect();
    Bytes got;
    Bytes extra;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13);
        extra = p.Read(1, 150);
        p.Write(H("40 B0 00 00 00 00 00 00 00 00 61 51 0A"));
    });
    int param = 0, size = 0;
    uint8_t flag = 0;
    EXPECT_EQ(MQ_CommandSendData(0xB0, &param, &size, &flag, nullptr, 0), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), "40 B0 00 00 00 00 00 00 00 00 00 F0 0A");
    EXPECT_TRUE(extra.empty());
    EXPECT_EQ(flag, 0x61);
}

// This form is 30 bytes: a four-byte magic, the id, the command, param, size, data, the flag, a
// four-byte sum and the magic reversed. The id and the three values take four little-endian bytes
// each. The sum covers the first 22 bytes: 121 for the magic plus 5 + 10 + 1 + 2 + 3 gives 13C,
// sent as 3C 01 00 00.
TEST_F(MqLinkTest, QlacPacketsOnlyInAccessControllerMode) {
    peer.Connect();
    int param = 1, size = 2, data = 3;
    uint8_t flag = 0;
    // Not in access-controller mode: refused, nothing is sent and the outputs stay as they were.
    EXPECT_EQ(MQ_QLACCommand(0x10, &param, &size, &data, &flag), -201);
    EXPECT_TRUE(peer.Read(1, 150).empty());
    EXPECT_EQ(param, 1);
    EXPECT_EQ(size, 2);
    EXPECT_EQ(data, 3);

    MQ_SetProtocol(2, 5);
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(30);
        // Noise that itself starts like the magic comes before the reply.
        p.Write(H("51 4C 51 4C 41 00 51 4C 41 43 05 00 00 00 10 07 00 00 00 08 00 00 00 09 00 00 00 61 AF "
                  "01 00 00 43 41 4C 51"));
    });
    EXPECT_EQ(MQ_QLACCommand(0x10, &param, &size, &data, &flag), 0);
    peer.Join();
    EXPECT_EQ(Hex(got),
              "51 4C 41 43 05 00 00 00 10 01 00 00 00 02 00 00 00 03 00 00 00 00 3C 01 00 00 43 41 4C 51");
    EXPECT_EQ(param, 7);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(data, 9);
    EXPECT_EQ(flag, 0x61);

    // The sum is right here (1AF, as in the reply before) and only the last byte of the trailer
    // differs, 58 for 51. That alone must turn the reply into kChecksum.
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(30);
        p.Write(
            H("51 4C 41 43 05 00 00 00 10 07 00 00 00 08 00 00 00 09 00 00 00 61 AF 01 00 00 43 41 4C 58"));
    });
    EXPECT_EQ(MQ_QLACCommand(0x10, &param, &size, &data, &flag), mq::kChecksum);
    peer.Join();
}

// The callback gets nothing but the index and the count, so its records go into globals. A test
// has to set g_calls to 0 before it installs RecordIndex.
int g_indexes[8];
int g_counts[8];
int g_calls;
void RecordIndex(int index, int count) {
    if (g_calls < 8) {
        g_indexes[g_calls] = index;
        g_counts[g_calls] = count;
    }
    // Counted even when the arrays are full, so surplus calls show up as a wrong total instead of
    // writing past the end.
    ++g_calls;
}

// The sum that follows each chunk, sent as four little-endian bytes: 05 06 gives 0B 00 00 00. It
// is wider than the one-byte sum of a packet header.
uint32_t PlainSum(const Bytes& b) {
    uint32_t s = 0;
    for (uint8_t x : b) {
        s += x;
    }
    return s;
}

// In a chunk's header the low half of param is the number of chunks and the high half the index,
// so 03 00 01 00 is chunk 1 of 3. Size is the chunk's own length: 10000 = 4096 + 4096 + 1808, and
// 1808 is 0710, sent as 10 07 00 00.
TEST_F(MqLinkTest, DataPacketsSplitABlockIntoCountedChunks) {
    peer.Connect();
    Bytes block(10000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    std::vector<Bytes> heads, chunks, sums;
    peer.Serve([&](ScriptedPeer& p) {
        for (int size : {4096, 4096, 1808}) {
            heads.push_back(p.Read(13));
            chunks.push_back(p.Read(static_cast<size_t>(size)));
            sums.push_back(p.Read(4));
            // Each chunk is answered with flag 83 before the next one is read (40 + 90 + 83 = 153,
            // hence 53).
            p.Write(H("40 90 00 00 00 00 00 00 00 00 83 53 0A"));
        }
    });
    g_calls = 0;
    MQ_SetSendDataPacketCallback(RecordIndex);
    EXPECT_EQ(MQ_SendDataPacket(0x90, block.data(), 10000, 4096), 0);
    peer.Join();
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_EQ(Hex(heads[0]), "40 90 03 00 00 00 00 10 00 00 00 E3 0A");
    EXPECT_EQ(Hex(heads[1]), "40 90 03 00 01 00 00 10 00 00 00 E4 0A");
    EXPECT_EQ(Hex(heads[2]), "40 90 03 00 02 00 10 07 00 00 00 EC 0A");
    size_t offset = 0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sums[i].size(), 4u);
        EXPECT_TRUE(
            std::equal(chunks[i].begin(), chunks[i].end(), block.begin() + static_cast<long>(offset)));
        uint32_t s = PlainSum(chunks[i]);
        EXPECT_EQ(Hex(sums[i]), Hex({uint8_t(s), uint8_t(s >> 8), uint8_t(s >> 16), uint8_t(s >> 24)}));
        offset += chunks[i].size();
    }
    ASSERT_EQ(g_calls, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(g_indexes[i], i);
        EXPECT_EQ(g_counts[i], 3);
    }
}

// Of three chunks of 100 bytes the first is answered with flag 82. The peer then listens for 150
// ms, and a single further byte would raise packets to 2.
TEST_F(MqLinkTest, DataPacketRefusedByTheModuleStopsTheTransfer) {
    peer.Connect();
    Bytes block(300, 0x11);
    int packets = 0;
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13 + 100 + 4);
        ++packets;
        p.Write(H("40 90 00 00 00 00 00 00 00 00 82 52 0A"));
        if (!p.Read(1, 150).empty()) {
            ++packets;
        }
    });
    EXPECT_EQ(MQ_SendDataPacket(0x90, block.data(), 300, 100), mq::kDataError);
    peer.Join();
    EXPECT_EQ(packets, 1);
}

// The chunk count has only two bytes in param, so 70000 chunks of one byte cannot be expressed. An
// empty block is a success. The peer is not connected, so neither result depends on an exchange.
TEST_F(MqLinkTest, DataPacketTransferOfTooManyChunksIsRefused) {
    Bytes block(70000);
    EXPECT_EQ(MQ_SendDataPacket(0x90, block.data(), 70000, 1), mq::kBadArgument);
    EXPECT_EQ(MQ_SendDataPacket(0x90, block.data(), 0, 1), 0);
}

// Two chunks of 4 and 2 bytes have to land one behind the other, each acknowledged with flag 83.
// The peer waits for the first acknowledgement before it sends the second chunk, so a missing one
// stalls the transfer.
TEST_F(MqLinkTest, ReceivedDataPacketsFillTheBufferAndAreAcknowledged) {
    peer.Connect();
    Bytes acks;
    peer.Serve([&](ScriptedPeer& p) {
        p.Write(H("40 91 02 00 00 00 04 00 00 00 00 D7 0A 01 02 03 04 0A 00 00 00"));
        acks = p.Read(13);
        p.Write(H("40 91 02 00 01 00 02 00 00 00 00 D6 0A 05 06 0B 00 00 00"));
        Bytes second = p.Read(13);
        acks.insert(acks.end(), second.begin(), second.end());
    });
    uint8_t buffer[6 + 4] = {};
    EXPECT_EQ(MQ_ReceiveDataPacket(0x91, buffer, 6), 0);
    peer.Join();
    EXPECT_EQ(Hex(Bytes(buffer, buffer + 6)), "01 02 03 04 05 06");
    EXPECT_EQ(Hex(acks), "40 91 00 00 00 00 00 00 00 00 83 54 0A 40 91 00 00 00 00 00 00 00 00 83 54 0A");
}

// The sum of the eight bytes is right (36 = 24 hex), so the announced size is the only reason to
// refuse. The buffer is larger than the four bytes asked for, so a stray write shows up as a
// nonzero byte.
TEST_F(MqLinkTest, ReceivedChunkLargerThanTheSpaceLeftIsRefused) {
    peer.Connect();
    peer.Serve([&](ScriptedPeer& p) {
        // Announces 8 bytes for a 4-byte block.
        p.Write(H("40 91 01 00 00 00 08 00 00 00 00 DA 0A 01 02 03 04 05 06 07 08 24 00 00 00"));
    });
    uint8_t buffer[4 + 4 + 16] = {};
    EXPECT_EQ(MQ_ReceiveDataPacket(0x91, buffer, 4), mq::kDataError);
    peer.Join();
    for (int i = 0; i < 24; ++i) {
        EXPECT_EQ(buffer[i], 0) << i;
    }
}

// 05 + 06 is 0B but 0C arrives. The module is told with flag 82, the flag that refuses a chunk in
// the other direction too, and the caller gets kDataError.
TEST_F(MqLinkTest, ReceivedChunkWithAWrongSumIsAnsweredAndRefused) {
    peer.Connect();
    Bytes ack;
    peer.Serve([&](ScriptedPeer& p) {
        p.Write(H("40 91 01 00 00 00 02 00 00 00 00 D4 0A 05 06 0C 00 00 00"));
        ack = p.Read(13);
    });
    uint8_t buffer[2 + 4] = {};
    EXPECT_EQ(MQ_ReceiveDataPacket(0x91, buffer, 2), mq::kDataError);
    peer.Join();
    EXPECT_EQ(Hex(ack), "40 91 00 00 00 00 00 00 00 00 82 53 0A");
}

// Same scheme as RecordIndex: the calls go on being counted when the arrays are full, and
// g_progress has to be 0 before the callback is installed.
int g_done[16];
int g_total[16];
int g_progress;
void RecordProgress(int done, int total) {
    if (g_progress < 16) {
        g_done[g_progress] = done;
        g_total[g_progress] = total;
    }
    ++g_progress;
}

// Two bytes become four hex digits, and the end byte adds two more, "0A". Progress counts the
// digits of the data without the end byte, hence 4 of 4 and neither 2 nor 6.
TEST_F(MqLinkTest, AsciiModeSendsTwoDigitsPerByteAndCountsWireCharacters) {
    peer.Connect(1);
    g_progress = 0;
    MQ_SetSendRawDataCallback(RecordProgress);
    EXPECT_EQ(MQ_SendRawData(H("A5 01").data(), 2, 500), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.Read(6).data()), 6), "A5010A");
    ASSERT_GE(g_progress, 1);
    EXPECT_EQ(g_done[g_progress - 1], 4);
    EXPECT_EQ(g_total[g_progress - 1], 4);

    // A whole exchange in ASCII-hex form.
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        // 13 bytes make 26 characters in this mode.
        got = p.Read(26);
        std::string reply = "40D0000000000000000061710A";
        p.Write(Bytes(reply.begin(), reply.end()));
    });
    EXPECT_EQ(MQ_Reset(), 0);
    peer.Join();
    EXPECT_EQ(std::string(got.begin(), got.end()), "40D0000000000000000000100A");
}

// The bytes are written before the call, so MQ_ReceiveRawData must take what is already waiting.
// The end byte is checked but not part of the three bytes asked for.
TEST_F(MqLinkTest, RawDataMustEndWithTheEndByte) {
    peer.Connect();
    uint8_t buf[3];
    peer.Write(H("01 02 03 0A"));
    EXPECT_EQ(MQ_ReceiveRawData(buf, 3, 300, 1), 0);
    peer.Write(H("01 02 03 0B"));
    EXPECT_EQ(MQ_ReceiveRawData(buf, 3, 300, 1), mq::kDataError);
}

TEST_F(MqLinkTest, SecondInitSocketClosesTheSocketItReplaces) {
    peer.Connect();
    // The old descriptor is noted before Accept takes the new connection. A result of 0 from recv
    // is the orderly end of a TCP stream.
    int first = peer.Conn();
    ASSERT_EQ(MQ_InitSocket("127.0.0.1", peer.Port(), 0), 0);
    peer.Accept();
    pollfd p{first, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 500), 1);
    uint8_t b;
    EXPECT_EQ(recv(first, &b, 1, 0), 0); // the old connection was closed
}

// Both replies answer command D0, so the command byte cannot tell them apart. If the late one were
// taken, the second reset would return kLocked. The pauses put it at about 500 ms, after the
// time-out at 400 and before the second call at about 800.
TEST_F(MqLinkTest, LateReplyOnTcpIsNotTakenForTheNextOne) {
    peer.Connect();
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // after the 400 ms time-out
        p.Write(H("40 D0 00 00 00 00 00 00 00 00 A1 B1 0A"));
        p.Read(13);
        p.Write(H(kResetOkPlain));
    });
    EXPECT_EQ(MQ_Reset(), mq::kSocketRead);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the late reply is in by now
    EXPECT_EQ(MQ_Reset(), 0);
    peer.Join();
}

// Returns 0 to go on reading and 1 to stop. Only 74 means go on, so a failure flag ends the wait
// just as success does.
int StopOnSuccess(uint8_t flag) {
    return flag == 0x74 ? 0 : 1;
}

// The outputs come from the last reply: param ends as 3 and size as 9, not the 1 or 2 of the
// continuations.
TEST_F(MqLinkTest, CommandExReadsRepliesUntilThePredicateAccepts) {
    peer.Connect();
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H("40 70 01 00 00 00 00 00 00 00 74 25 0A")); // continuation
        p.Write(H("40 70 02 00 00 00 00 00 00 00 74 26 0A")); // continuation
        p.Write(H("40 70 03 00 00 00 09 00 00 00 61 1D 0A"));
    });
    int param = 0, size = 0;
    uint8_t flag = 0;
    EXPECT_EQ(MQ_CommandEx(0x70, &param, &size, &flag, StopOnSuccess), 0);
    peer.Join();
    EXPECT_EQ(param, 3);
    EXPECT_EQ(size, 9);
    EXPECT_EQ(flag, 0x61);
}

// The peer reads header, block and end byte, 13 + 3, before it answers. The block's end byte is
// not counted in size, which stays 2.
TEST_F(MqLinkTest, CommandSendDataExSendsTheBlockThenWaitsForTheAcceptedReply) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(13 + 3);
        p.Write(H("40 71 00 00 00 00 00 00 00 00 74 25 0A"));
        p.Write(H("40 71 00 00 00 00 00 00 00 00 61 12 0A"));
    });
    int param = 0, size = 2;
    uint8_t flag = 0;
    const uint8_t data[] = {0xA5, 0x5A};
    EXPECT_EQ(MQ_CommandSendDataEx(0x71, &param, &size, &flag, data, 2, StopOnSuccess, 0), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), "40 71 00 00 00 00 02 00 00 00 00 B3 0A A5 5A 0A");
    EXPECT_EQ(flag, 0x61);
}

// The trace callbacks get a bare pointer without a length. Copying 13 bytes fits plain packets;
// the network form has 15.
Bytes g_sent, g_received;
void TraceSend(const uint8_t* p) {
    g_sent.assign(p, p + 13);
}
void TraceReceive(const uint8_t* p) {
    g_received.assign(p, p + 13);
}

TEST_F(MqLinkTest, TraceCallbacksSeeEveryPacket) {
    peer.Connect();
    MQ_SetSendPacketCallback(TraceSend);
    // The setter returns the callback just installed, not the one it replaces.
    EXPECT_EQ(MQ_SetReceivePacketCallback(TraceReceive), TraceReceive);
    peer.Serve([&](ScriptedPeer& p) {
        p.Read(13);
        p.Write(H(kResetOkPlain));
    });
    EXPECT_EQ(MQ_Reset(), 0);
    peer.Join();
    EXPECT_EQ(Hex(g_sent), kResetPlain);
    EXPECT_EQ(Hex(g_received), kResetOkPlain);
}

// An answer to the search is four bytes: 41, the id in two bytes and the sum, so id 7 gives 41 +
// 07 = 48. A wrong one is passed over and the search goes on listening, which is why kNotFound
// comes only at the end of the window.
TEST_F(MqLinkTest, SearchIgnoresAnswersWithAWrongSumUntilTheWindowCloses) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(15);
        p.Write(H("41 07 00 49")); // byte 3 should be 48
    });
    auto start = std::chrono::steady_clock::now();
    int id = -1;
    EXPECT_EQ(MQ_SearchModuleID(&id), mq::kNotFound);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(ms.count(), mq::Link().searchWindowMs - 5);
    peer.Join();
    EXPECT_EQ(Hex(got), "41 00 00 85 00 00 00 00 F4 01 00 00 00 BB 0A");

    peer.Serve([&](ScriptedPeer& p) {
        p.Read(15);
        p.Write(H("41 07 00 48"));
    });
    EXPECT_EQ(MQ_SearchModuleID(&id), 0);
    EXPECT_EQ(id, 7);
    peer.Join();
}

// Param holds the length of the id block, two ids of two bytes = 4. The ids go out little-endian,
// 0304 as 04 03, followed by the end byte. Both answers arrive in one write and have to be split.
TEST_F(MqLinkTest, SearchByIdSendsTheKnownIdsAsARawBlock) {
    peer.Connect();
    Bytes got;
    peer.Serve([&](ScriptedPeer& p) {
        got = p.Read(15 + 5);
        p.Write(H("41 02 00 43 41 03 00 44"));
    });
    const uint16_t known[] = {0x0304, 0x0001};
    uint16_t found[4];
    int count = 0;
    EXPECT_EQ(MQ_SearchModuleIDEx(known, 2, found, 4, &count), 0);
    peer.Join();
    EXPECT_EQ(Hex(got), "41 00 00 85 04 00 00 00 F4 01 00 00 00 BF 0A 04 03 01 00 0A");
    ASSERT_EQ(count, 2);
    EXPECT_EQ(found[0], 2);
    EXPECT_EQ(found[1], 3);
}

// Field 0 is the command, 1 the module id, 2 param, 3 size and 4 the flag. A plain packet has no
// id and gives 0, as does an unknown field number. The sum bytes here do not fit, so the accessors
// do not check them.
TEST_F(MqLinkTest, FieldAccessors) {
    Bytes plain = H("40 D0 01 02 03 04 05 06 07 08 61 00 0A");
    EXPECT_EQ(MQ_GetPacketValue(0, plain.data()), 0xD0);
    EXPECT_EQ(MQ_GetPacketValue(1, plain.data()), 0);
    EXPECT_EQ(MQ_GetPacketValue(2, plain.data()), 0x04030201);
    EXPECT_EQ(MQ_GetPacketValue(3, plain.data()), 0x08070605);
    EXPECT_EQ(MQ_GetPacketValue(4, plain.data()), 0x61);
    Bytes net = H("41 34 12 D0 01 00 00 00 02 00 00 00 FE 00 0A");
    EXPECT_EQ(MQ_GetNetworkPacketValue(1, net.data()), 0x1234);
    EXPECT_EQ(MQ_GetNetworkPacketValue(3, net.data()), 2);
    EXPECT_EQ(MQ_GetNetworkPacketValue(4, net.data()), 0xFE);
    EXPECT_EQ(MQ_GetNetworkPacketValue(9, net.data()), 0);
}

// The success flag 61 is not an error and maps to -9999. A code may lack a text: -119 has string
// id 0, and StatusText can return a null pointer, which callers must expect.
TEST(MqStatus, ErrorFlagsAndTexts) {
    struct {
        int flag;
        int code;
    } flags[] = {{0x63, -101}, {0x69, -102}, {0x75, -109}, {0x80, -112}, {0x82, -114},
                 {0xA1, -118}, {0x93, -119}, {0x90, -120}, {0x94, -121}, {0x61, -9999}};
    for (auto f : flags) {
        EXPECT_EQ(MQ_GetErrorCode(f.flag), f.code) << f.flag;
    }
    EXPECT_EQ(mq::StatusStringId(-7), 60103);
    EXPECT_EQ(mq::StatusStringId(-305), 60110);
    EXPECT_EQ(mq::StatusStringId(-118), 60127);
    EXPECT_STREQ(mq::StatusText(-102), "찾을 수 없습니다");
    EXPECT_EQ(mq::StatusStringId(-119), 0);
    EXPECT_EQ(mq::StatusText(-9999), nullptr);
}

// 1200 bytes at 9600 baud add 2000 ms to the generic 2500. A count of 2^40 must end at INT_MAX
// instead of wrapping. At 4 baud ten bytes are 80 bits, some 20 seconds, so the cap there is a
// case of its own and not the outcome of scaling.
TEST_F(MqLinkTest, RawDataTimeoutFollowsTheBaudRateWithoutOverflow) {
    mq::MqLinkState& L = mq::Link();
    L.baudRate = 9600;
    L.genericTimeout = 2500;
    EXPECT_EQ(mq::GetRawDataTimeout(1200), 4500u);
    EXPECT_EQ(mq::GetRawDataTimeout(int64_t{1} << 40), static_cast<unsigned>(INT_MAX));
    L.baudRate = 4;
    EXPECT_EQ(mq::GetRawDataTimeout(10), static_cast<unsigned>(INT_MAX));
}

} // namespace
