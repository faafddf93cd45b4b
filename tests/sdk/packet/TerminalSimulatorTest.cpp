// The terminal simulator on its own, driven with hand-built bytes: what later tests of the SDK rely on.
#include "terminal/TerminalKeysFile.h"
#include "terminal/TerminalSimulator.h"

#include "../support/PacketBytes.h"
#include "../support/SharedValue.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cstdio>
#include <termios.h>
#include <unistd.h>

using namespace portavia::test;
using portavia::sim::Faults;
using portavia::sim::FrameStatus;
using portavia::sim::SimulatorConfig;
using portavia::sim::TerminalKeys;
using portavia::sim::TerminalSimulator;

namespace {

// Check status (command 4) for terminal 1, worked out by hand: marker 366 + ID 1 + count 1 + command 4.
const Bytes kStatusToTerminal1 =
    bytes({0x7B, 0x7B, 0x3C, 0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
           4,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x74, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});

// These values must match the ones in testKey. The passphrase and a block counting from 0xA0 to
// 0xBF give the simulator its packet key, and testKey derives the test's side of it from the same
// input. Change one without the other and the encrypted tests compare packets made with different
// keys.
SimulatorConfig testConfig() {
    SimulatorConfig c;
    c.keys.packetPassPhrase = TerminalKeys::phrase("test packet phrase");
    for (int i = 0; i < 32; ++i) {
        c.keys.derivationBlock[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return c;
}

// Goes through the reference derivation instead of asking the simulator, so an error in the
// simulator's own key derivation shows as a mismatch of bytes.
RefKey testKey() {
    std::array<uint8_t, 32> block{};
    for (int i = 0; i < 32; ++i) {
        block[i] = static_cast<uint8_t>(0xA0 + i);
    }
    return refDeriveKey("test packet phrase", block);
}

// Each test gets a fresh simulator with terminal 1 on it. connectTcp may be called more than once
// in a test, and each call gives a new connection to the same simulator, so handlers, faults and
// recorded frames carry over from one line to the next.
struct SimFixture : ::testing::Test {
    TerminalSimulator sim{testConfig()};
    void SetUp() override { sim.addTerminal(1); }
    RawLine connectTcp() { return RawLine::tcp("127.0.0.1", sim.listenTcp()); }
};

TEST_F(SimFixture, AnswersCheckStatusWithHandWorkedBytes) {
    RawLine line = connectTcp();
    ASSERT_TRUE(line.write(kStatusToTerminal1));
    // The sum is 366 + 1 + 1 + 4 = 372, or 0x0174, stored low byte first at offsets 32 and 33. The
    // reply code goes in the param field, which the request has at 0 as well, so a successful
    // reply is the same 40 bytes.
    EXPECT_EQ(line.read(40, 2000), kStatusToTerminal1); // reply: same fields, reply code 0
    auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].status, FrameStatus::Ok);
    EXPECT_EQ(frames[0].wire, kStatusToTerminal1);
    EXPECT_EQ(frames[0].header.command, 4);
}

TEST_F(SimFixture, FindsTheMarkerAfterAnyNoise) {
    struct Case {
        const char* noise;
    };
    // Each noise shares bytes with the marker {{<<. After "{{{" the stream reads "{{{{{<<" and the
    // marker starts at offset 3, so a search that starts over from nothing at each mismatch would
    // miss it. "{{<{" and "<<{{<" break off after three matching bytes.
    for (Case c : {Case{""}, Case{"xyz"}, Case{"{"}, Case{"{{{"}, Case{"{{<{"}, Case{"<<{{<"}}) {
        SCOPED_TRACE(c.noise);
        // The simulator outlives the loop's cases, so without this the second case would find two
        // frames.
        sim.clearFrames();
        RawLine line = connectTcp();
        Bytes noise(c.noise, c.noise + std::strlen(c.noise));
        ASSERT_TRUE(line.write(concat({noise, kStatusToTerminal1})));
        EXPECT_EQ(line.read(40, 2000), kStatusToTerminal1);
        auto frames = sim.frames();
        ASSERT_EQ(frames.size(), 1u);
        // The count covers the bytes before the true start of the marker, including braces that
        // first looked like part of one: 4 for "{{<{".
        EXPECT_EQ(frames[0].skippedBeforeMarker, noise.size());
    }
}

// The silence is checked first. A late answer to ID 2 would then turn up in the second read and
// fail that comparison too. Command 0x7777 has no handler here, and the terminal answers it with
// reply code 101 in param.
TEST_F(SimFixture, UnknownCommandIsNotSupportedAndOtherIdsAreIgnored) {
    RawLine line = connectTcp();
    ASSERT_TRUE(line.write(refPacket({.id = 2, .command = 4})));
    EXPECT_TRUE(line.read(40, 300).empty());
    ASSERT_TRUE(line.write(refPacket({.id = 1, .command = 0x7777})));
    EXPECT_EQ(line.read(40, 2000), refPacket({.id = 1, .command = 0x7777, .param = 101}));
}

TEST_F(SimFixture, ReplyFaultsChangeTheBytesSent) {
    struct Case {
        const char* name;
        Faults faults;
        Bytes expected;
    };
    Bytes good = kStatusToTerminal1;
    Bytes badSum = good;
    // Offset 32 is the low byte of the sum, 0x74 in the good packet. The faults change the
    // finished packet, so the other 39 bytes stay as they were.
    badSum[32] = 0x75;
    Bytes badEnd = good;
    badEnd[39] = ']';
    Bytes badStart = good;
    badStart[0] = '[';
    Faults garbage;
    garbage.garbageBeforeMarker = bytes({1, 2, 3});
    Faults truncated;
    truncated.truncateAfter = 20;
    Faults coded;
    // Unlike the other faults this one yields a well-formed packet. The code 120 goes into param
    // and is part of the sum, which becomes 372 + 120 = 492, or 0x01EC.
    coded.replyCodeFor[4] = 120;
    Bytes coded120 = refPacket({.id = 1, .command = 4, .param = 120});
    for (const Case& c : {Case{"checksum", Faults{.badChecksum = true}, badSum},
                          Case{"end", Faults{.badEndMarker = true}, badEnd},
                          Case{"start", Faults{.badStartMarker = true}, badStart},
                          Case{"garbage", garbage, concat({bytes({1, 2, 3}), good})},
                          Case{"truncated", truncated, Bytes(good.begin(), good.begin() + 20)},
                          Case{"reply code", coded, coded120}}) {
        SCOPED_TRACE(c.name);
        sim.setFaults(c.faults);
        RawLine line = connectTcp();
        ASSERT_TRUE(line.write(kStatusToTerminal1));
        // Asks for 8 bytes more than expected, so surplus bytes after the reply are caught too.
        // The price is that each case waits out the full 300 ms.
        EXPECT_EQ(line.read(c.expected.size() + 8, 300), c.expected);
    }
}

TEST_F(SimFixture, RepliesWithDataInChunksPlainAndEncrypted) {
    // One byte more than a full plain packet of 4096, so the plain reply needs a second packet and
    // the encrypted one, with 2048 bytes to a packet, a third.
    Bytes data = pattern(4097);
    sim.setHandler(38, [&](portavia::sim::CommandContext& ctx) { ctx.replyData(0, 7, 9, data); });
    RawLine line = connectTcp();

    ASSERT_TRUE(line.write(refPacket({.id = 1, .command = 38})));
    // Both packets repeat count, command and the two words; index and data differ. The second
    // carries the one byte left over.
    Bytes plain = concat({refPacket({.id = 1, .count = 2, .command = 38, .word1 = 7, .word2 = 9},
                                    Bytes(data.begin(), data.begin() + 4096)),
                          refPacket({.id = 1, .index = 1, .count = 2, .command = 38, .word1 = 7, .word2 = 9},
                                    Bytes(data.begin() + 4096, data.end()))});
    EXPECT_EQ(line.read(plain.size(), 2000), plain);

    // An encrypted request gets an encrypted answer: 2048 + 2048 + 1 (16 bytes on the wire).
    RefKey k = testKey();
    ASSERT_TRUE(line.write(refEncryptedPacket(k, {.id = 1, .command = 38})));
    Bytes encrypted;
    for (uint16_t i = 0; i < 3; ++i) {
        size_t from = i * 2048u;
        // For i = 2, from is 4096 and one byte is left, so n is 1 and the last packet stays within
        // data.
        size_t n = std::min<size_t>(2048, data.size() - from);
        encrypted = concat(
            {encrypted,
             refEncryptedPacket(k, {.id = 1, .index = i, .count = 3, .command = 38, .word1 = 7, .word2 = 9},
                                Bytes(data.begin() + from, data.begin() + from + n))});
    }
    // Header and trailer take 40 bytes in each packet and are not padded; the single last byte is
    // padded to a 16-byte block. That makes 120 + 4112 = 4232 bytes.
    EXPECT_EQ(encrypted.size(), 3 * 40u + 2048 + 2048 + 16);
    EXPECT_EQ(line.read(encrypted.size(), 2000), encrypted);
}

TEST_F(SimFixture, ReceivesAnEncryptedTransferAndRecordsEachPacket) {
    Bytes got;
    // The handler sees the data of both packets joined in one request. It stores them before it
    // replies, so the test may look at got once the reply has been read.
    sim.setHandler(9, [&](portavia::sim::CommandContext& ctx) {
        got = ctx.request().data;
        ctx.reply(0, static_cast<uint32_t>(got.size()));
    });
    RawLine line = connectTcp();
    RefKey k = testKey();
    Bytes data = pattern(2049);
    ASSERT_TRUE(line.write(concat(
        {refEncryptedPacket(k, {.id = 1, .count = 2, .command = 9}, Bytes(data.begin(), data.begin() + 2048)),
         refEncryptedPacket(k, {.id = 1, .index = 1, .count = 2, .command = 9},
                            Bytes(data.begin() + 2048, data.end()))})));
    EXPECT_EQ(line.read(40, 2000), refEncryptedPacket(k, {.id = 1, .command = 9, .word1 = 2049}));
    EXPECT_EQ(got, data);
    auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[1].header.encrypted());
    // The length field holds the data's true size, 1, while the wire carries the padded block: 32
    // bytes of header, 16 of data and 8 of sum and end marker.
    EXPECT_EQ(frames[1].header.length, 1u);
    EXPECT_EQ(frames[1].wire.size(), 32u + 16 + 8);
    EXPECT_LE(frames[0].firstByte, frames[1].firstByte);
}

TEST_F(SimFixture, BrokenPacketsAreRecordedAndNotAnswered) {
    RawLine line = connectTcp();
    Bytes badSum = kStatusToTerminal1;
    badSum[32] ^= 1;
    Bytes badEnd = kStatusToTerminal1;
    badEnd[38] = 'x';
    // Both packets go out in one write, so the second is recorded only if the terminal finds its
    // way back to a marker after refusing the first. The second has a correct sum, which leaves
    // its end marker as the single fault.
    ASSERT_TRUE(line.write(concat({badSum, badEnd})));
    EXPECT_TRUE(line.read(40, 300).empty());
    auto frames = sim.frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].status, FrameStatus::BadChecksum);
    EXPECT_EQ(frames[1].status, FrameStatus::BadEndMarker);
}

TEST_F(SimFixture, UdpTransfersAreAcknowledgedUnlessWithheld) {
    SharedValue<Bytes> got;
    sim.setHandler(9, [&](portavia::sim::CommandContext& ctx) {
        got.Set(ctx.request().data);
        ctx.reply(0);
    });
    uint16_t port = sim.listenUdp();
    RawLine pc = RawLine::udp("127.0.0.1", 0);
    sockaddr_in terminal = ipv4("127.0.0.2", port);
    Bytes data = pattern(5000);
    // Makes one datagram of the transfer. A full packet of 4096 + 40 bytes fills the 4136 exactly;
    // the second holds 904 + 40 = 944 bytes and the rest is padding. The terminal has to go by the
    // length field, not by the datagram's size.
    auto frame = [&](uint16_t index, size_t from, size_t n) {
        Bytes b = refPacket({.id = 1, .index = index, .count = 2, .command = 9},
                            Bytes(data.begin() + from, data.begin() + from + n));
        b.resize(4136, 0xEE); // padding the terminal ignores
        return b;
    };
    // Acknowledgement of packet 0: command 9, param 111; sum 366 + 1 + 1 + 9 + 111 = 488.
    Bytes ack =
        bytes({0x7B, 0x7B, 0x3C, 0x3C, 1, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
               9,    0,    111,  0,    0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});
    ASSERT_TRUE(pc.sendTo(frame(0, 0, 4096), terminal));
    EXPECT_EQ(pc.receive(2000), ack);
    ASSERT_TRUE(pc.sendTo(frame(1, 4096, 904), terminal));
    // The last packet gets no acknowledgement of its own: the handler's reply, with param 0
    // instead of 111, comes in its place.
    EXPECT_EQ(pc.receive(2000), refPacket({.id = 1, .command = 9}));
    EXPECT_EQ(got.Get(), data);

    sim.setFaults(Faults{.withholdUdpAcks = true});
    // The earlier transfer is complete, so packet 0 begins a new one, and the silence is due to
    // the withheld acknowledgement.
    ASSERT_TRUE(pc.sendTo(frame(0, 0, 4096), terminal));
    EXPECT_TRUE(pc.receive(300).empty());
}

TEST(TerminalSimulatorPty, TwoTerminalsShareOneLine) {
    TerminalSimulator sim(testConfig());
    sim.addTerminal(1);
    sim.addTerminal(2);
    RawLine line = RawLine::open(sim.openPty());
    ASSERT_TRUE(line.valid());
    termios tio{};
    ASSERT_EQ(tcgetattr(line.fd(), &tio), 0);
    // A new pseudo-terminal starts with echo, line editing and newline translation on. Packets
    // would be altered or held back until a newline, so the line has to be raw before the first
    // byte is sent.
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(line.fd(), TCSANOW, &tio), 0);

    // Both terminals see each request on the shared line, and just the addressed one may answer.
    // Terminal 2 goes first, so a simulator that always answers for the first terminal added would
    // fail.
    ASSERT_TRUE(line.write(refPacket({.id = 2, .command = 4})));
    EXPECT_EQ(line.read(40, 2000), refPacket({.id = 2, .command = 4}));
    ASSERT_TRUE(line.write(refPacket({.id = 1, .command = 4})));
    EXPECT_EQ(line.read(40, 2000), refPacket({.id = 1, .command = 4}));
    ASSERT_TRUE(line.write(refPacket({.id = 3, .command = 4})));
    EXPECT_TRUE(line.read(40, 300).empty());
}

} // namespace

namespace {

TEST(TerminalSimulatorKeys, ReadsTheKeyFileFormatOfTheSdk) {
    // mkstemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char path[] = "/tmp/portavia-sim-keys-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text =
        "# terminal secrets\n"
        "packet_passphrase = 7465737400000000000000000000000000000000000000000000000000000000\n"
        "derivation_block  = A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF\n";
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
    std::string error;
    auto keys = portavia::sim::loadTerminalKeys(path, error);
    ASSERT_TRUE(keys.has_value()) << error;
    // The file gives the phrase as 32 bytes in hex, with zeros after the four letters. It equals
    // phrase("test"), so a short phrase and its zero-filled form are the same key input.
    EXPECT_EQ(keys->packetPassPhrase, TerminalKeys::phrase("test"));
    EXPECT_EQ(keys->derivationBlock[0], 0xA0);
    EXPECT_EQ(keys->derivationBlock[31], 0xBF);
    EXPECT_EQ(keys->builtInKey, (std::array<uint8_t, 32>{}));

    std::FILE* f = std::fopen(path, "w");
    std::fputs("packet_passphrase = 12\n", f);
    std::fclose(f);
    EXPECT_FALSE(portavia::sim::loadTerminalKeys(path, error).has_value());
    EXPECT_NE(error.find(":1:"), std::string::npos);
    ::unlink(path);
}

} // namespace

namespace {

TEST(TerminalSimulatorPty, RequestsAfterABroadcastReachEveryTerminal) {
    TerminalSimulator sim(testConfig());
    sim.addTerminal(1);
    sim.addTerminal(2);
    // A terminal listed in the data that follows the broadcast stays silent.
    sim.setHandler(1, [](portavia::sim::CommandContext& ctx) {
        // A word 1 above 0 announces that a list of IDs follows. The handler runs for each
        // terminal, and each has to take the list itself; if none arrives within a second, it
        // stays silent.
        if (ctx.request().header.word1 > 0) {
            auto list = ctx.receive(1000);
            if (!list) {
                return;
            }
            // The list is packed 4-byte IDs. The bound i + 4 <= size keeps getU32 inside the data
            // and leaves out an incomplete ID at the end.
            for (size_t i = 0; i + 4 <= list->data.size(); i += 4) {
                if (portavia::sim::getU32(&list->data[i]) == ctx.terminal().id()) {
                    return;
                }
            }
        }
        ctx.reply(0, ctx.terminal().id());
    });
    RawLine line = RawLine::open(sim.openPty());
    termios tio{};
    ASSERT_EQ(tcgetattr(line.fd(), &tio), 0);
    cfmakeraw(&tio);
    ASSERT_EQ(tcsetattr(line.fd(), TCSANOW, &tio), 0);

    // Neither packet sets an ID, which makes them broadcasts. The second follows in the same
    // write, so both terminals must receive it, not just the first to ask. Its data lists terminal
    // 1, which leaves terminal 2 to answer.
    ASSERT_TRUE(line.write(concat({refPacket({.command = 1, .word1 = 1, .word2 = 1500}),
                                   refPacket({.command = 1, .word1 = 1, .word2 = 1500}, le32(1))})));
    // Reads up to two replies' worth, 80 bytes, so an answer from terminal 1 would make the result
    // differ.
    EXPECT_EQ(line.read(80, 500), refPacket({.id = 2, .command = 1, .word1 = 2}));
}

TEST(TerminalSimulatorUdp, SendsAnAnnouncementUnasked) {
    TerminalSimulator sim(testConfig());
    sim.addTerminal(1);
    sim.listenUdp();
    RawLine pc = RawLine::udp("127.0.0.1", 0);
    // The PC's socket was bound to port 0, so the system picked the port. It has to be looked up,
    // and turned from network to host order, before the terminal can send to it.
    sockaddr_in local{};
    socklen_t n = sizeof local;
    ::getsockname(pc.fd(), reinterpret_cast<sockaddr*>(&local), &n);
    ASSERT_TRUE(sim.sendUdpPacket({.terminalId = 1, .command = 1, .param = 1, .word1 = 1}, "127.0.0.1",
                                  ntohs(local.sin_port)));
    EXPECT_EQ(pc.receive(1000), refPacket({.id = 1, .command = 1, .param = 1, .word1 = 1}));
}

} // namespace
