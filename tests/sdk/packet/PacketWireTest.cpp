// The packet layer against an in-memory transport: bytes on the wire pinned by hand-worked packets.
#include "PacketTestSupport.h"

#include "../support/FakeTransport.h"
#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "packet/TerminalPacket.h"

#include <chrono>
#include <climits>

using namespace portavia::test;

namespace {

// Command 4 to terminal 0: the marker's bytes (366) + count 1 + command 4 = 371 = 0x173.
const Bytes kCheckStatus =
    bytes({0x7B, 0x7B, 0x3C, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
           4,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x73, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});

// Pins what the SDK writes and how it reads by running its calls over a recorded, scripted line.
// Each test starts the SDK with the test keys, puts the fake behind five link kinds and opens a
// TCP handle. Tests then queue the terminal's bytes, make the call, and compare the bytes, write
// sizes and time-outs recorded with packets written out by hand or built by the independent
// reference functions. Replies must be queued before the call that reads them, and the record
// cleared between steps, because sent bytes and time-outs accumulate.
struct PacketWire : ::testing::Test {
    FakeTransport fake;
    int h = -1;

    void SetUp() override {
        StartSdk();
        // Installed for more kinds than the TCP handle below needs, because several tests open
        // further lines as UDP, RS-232, RS-485 or server links.
        for (int type : {TQ_HANDLE_TCP, TQ_HANDLE_UDP, TQ_HANDLE_RS232, TQ_HANDLE_RS485, TQ_HANDLE_SERVER}) {
            FakeTransport::Install(type);
        }
        h = fake.Open(TQ_HANDLE_TCP);
    }

    // One entry per write to the transport. Sent() joins the writes together, so the split into
    // header, data and trailer shows up only here.
    std::vector<size_t> chunkSizes() const {
        std::vector<size_t> sizes;
        for (const auto& c : fake.SentChunks()) {
            sizes.push_back(c.size());
        }
        return sizes;
    }
};

// The marker bytes add up to 2 x 0x7B + 2 x 0x3C = 366, and the sum 0x173 travels low byte first
// as 73 01. The single recorded time-out shows that the 40 bytes go out in one write, under the
// caller's own 1000 ms.
TEST_F(PacketWire, CheckStatusPacketCarriesChecksum371) {
    ASSERT_EQ(TQ_SendSinglePacket(h, 4, 0, 0, 0, 1000), TQ_OK);
    EXPECT_EQ(fake.Sent(), kCheckStatus);
    EXPECT_EQ(fake.Timeouts(), std::vector<int>{1000});
}

// Turning encryption on for a handle does not encrypt everything: command 1 and broadcasts still
// go plain, which this test holds against command 2 on the same handle.
TEST_F(PacketWire, EncryptedHandleSendsCommand1PlainAndCommand2Encrypted) {
    ASSERT_EQ(TQ_SetDeviceID(h, 5, 1), TQ_OK);
    // Command 1, terminal 5: 366 + 5 + 1 + 1 = 373 = 0x175, flag clear.
    const Bytes command1 =
        bytes({0x7B, 0x7B, 0x3C, 0x3C, 5, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
               1,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x75, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});
    ASSERT_EQ(TQ_SendSinglePacket(h, 1, 0, 0, 0, 1000), TQ_OK);
    EXPECT_EQ(fake.Sent(), command1);

    // Command 2: flag 1 is counted in the checksum, 366 + 5 + 1 + 1 + 2 = 375 = 0x177, taken before
    // bytes 16-31 (length 0, command 2, param 0, words 0) are encrypted.
    fake.ClearRecord();
    ASSERT_EQ(TQ_SendSinglePacket(h, 2, 0, 0, 0, 1000), TQ_OK);
    // The plain form of bytes 16-31, exactly one 16-byte cipher block. The 16 bytes before it and
    // the 8 of checksum and end marker stay readable, so a receiver can see the flag at byte 8
    // before it decrypts.
    const Bytes tail = bytes({0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const Bytes expected =
        concat({bytes({0x7B, 0x7B, 0x3C, 0x3C, 5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}),
                refCbc(TestRefKey(), tail, true), bytes({0x77, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D})});
    EXPECT_EQ(fake.Sent(), expected);

    // Broadcasts go plain with terminal ID 0 whatever the handle says.
    fake.ClearRecord();
    // The handle still carries terminal 5 with encryption on, yet the result must equal the plain
    // packet for terminal 0.
    ASSERT_EQ(TQ_SendBroadcastSinglePacket(h, 4, 0, 0, 0, 1000), TQ_OK);
    EXPECT_EQ(fake.Sent(), kCheckStatus);
}

// A null pointer is accepted when the size is 0. The transfer still announces one packet, and no
// empty data write is made between the 32-byte header and the 8-byte trailer.
TEST_F(PacketWire, EmptyTransferIsOnePacketOfLengthZero) {
    ASSERT_EQ(TQ_SendPacket(h, 9, 0, 0, 0, nullptr, 0), TQ_OK);
    // Header alone in the checksum: 366 + 1 + 9 = 376 = 0x178.
    const Bytes expected =
        bytes({0x7B, 0x7B, 0x3C, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
               9,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});
    EXPECT_EQ(fake.Sent(), expected);
    EXPECT_EQ(chunkSizes(), (std::vector<size_t>{32, 8}));
}

// 4097 is one byte over the plain chunk of 4096, so the second packet carries a single byte. The
// same data then goes out encrypted, where chunks are 2048 bytes and the split is 2048 + 2048 + 1.
TEST_F(PacketWire, Transfer4097SplitsPlainAndEncrypted) {
    const Bytes data = pattern(4097);
    ASSERT_EQ(TQ_SendPacket(h, 48, 3, 7, 9, data.data(), 4097), TQ_OK);
    EXPECT_EQ(chunkSizes(), (std::vector<size_t>{32, 4096, 8, 32, 1, 8}));
    EXPECT_EQ(fake.Sent(),
              concat({refPacket({.count = 2, .command = 48, .param = 3, .word1 = 7, .word2 = 9},
                                Bytes(data.begin(), data.begin() + 4096)),
                      refPacket({.index = 1, .count = 2, .command = 48, .param = 3, .word1 = 7, .word2 = 9},
                                Bytes(data.begin() + 4096, data.end()))}));
    // Header and trailer with the default time-out; data with the time-out for its size.
    EXPECT_EQ(fake.Timeouts(), (std::vector<int>{4000, 10125, 4000, 4000, 10000, 4000}));

    fake.ClearRecord();
    ASSERT_EQ(TQ_SetDeviceID(h, 0, 1), TQ_OK);
    ASSERT_EQ(TQ_SendPacket(h, 48, 3, 7, 9, data.data(), 4097), TQ_OK);
    // The last byte of data is padded to a full 16-byte cipher block, hence a write of 16 where
    // the plain transfer wrote 1.
    EXPECT_EQ(chunkSizes(), (std::vector<size_t>{32, 2048, 8, 32, 2048, 8, 32, 16, 8}));
    Bytes expected;
    for (uint16_t i = 0; i < 3; ++i) {
        const size_t from = i * 2048u;
        // For i = 2 the piece starts at 4096 and min(2048, 4097 - 4096) leaves 1 byte. The
        // reference gets the unpadded piece, so its header must state the real length.
        const size_t n = std::min<size_t>(2048, data.size() - from);
        expected = concat(
            {expected,
             refEncryptedPacket(TestRefKey(),
                                {.index = i, .count = 3, .command = 48, .param = 3, .word1 = 7, .word2 = 9},
                                Bytes(data.begin() + from, data.begin() + from + n))});
    }
    EXPECT_EQ(fake.Sent(), expected);
}

// The chunk size follows the handle's encryption setting, not whether the command itself is
// encrypted: 3000 bytes of command 259 go out plain, but as 2048 + 952 instead of one packet of
// 3000.
TEST_F(PacketWire, CommandThatTravelsPlainKeepsEncryptedChunkSize) {
    ASSERT_EQ(TQ_SetDeviceID(h, 0, 1), TQ_OK);
    const Bytes data = pattern(3000);
    ASSERT_EQ(TQ_SendPacket(h, 259, 0, 0, 0, data.data(), 3000), TQ_OK);
    EXPECT_EQ(fake.Sent(),
              concat({refPacket({.count = 2, .command = 259}, Bytes(data.begin(), data.begin() + 2048)),
                      refPacket({.index = 1, .count = 2, .command = 259},
                                Bytes(data.begin() + 2048, data.end()))}));
}

// Every boundary: what goes out is what the reference builds, and it reads back to the same data.
TEST_F(PacketWire, ChunkBoundariesRoundTrip) {
    // A second line that plays the receiver. Encryption is never switched on for its handle, so
    // reading the encrypted packets back shows that decryption goes by the packet's flag and not
    // by the receiving handle's setting.
    FakeTransport far;
    const int back = far.Open(TQ_HANDLE_TCP);
    for (bool encrypted : {false, true}) {
        const size_t chunk = encrypted ? 2048 : 4096;
        ASSERT_EQ(TQ_SetDeviceID(h, 3, encrypted ? 1 : 0), TQ_OK);
        // The sizes sit on and beside the three limits: the 16-byte cipher block, the 2048-byte
        // encrypted chunk and the 4096-byte plain chunk, plus the empty transfer.
        for (size_t size : {0, 1, 15, 16, 17, 2047, 2048, 2049, 4095, 4096, 4097}) {
            SCOPED_TRACE(::testing::Message() << (encrypted ? "encrypted " : "plain ") << size);
            fake.ClearRecord();
            const Bytes data = pattern(size, static_cast<uint8_t>(size));
            ASSERT_EQ(TQ_SendPacket(h, 64, 1, 2, 3, data.data(), static_cast<uint32_t>(size)), TQ_OK);
            // Rounds up, with an empty transfer still counted as one packet. 4097 bytes give (4097
            // + 4095) / 4096 = 2 plain packets and (4097 + 2047) / 2048 = 3 encrypted ones.
            const uint16_t count = static_cast<uint16_t>(size == 0 ? 1 : (size + chunk - 1) / chunk);
            Bytes expected;
            for (uint16_t i = 0; i < count; ++i) {
                const size_t from = i * chunk;
                const Bytes piece(data.begin() + from, data.begin() + std::min(size, from + chunk));
                RefHeader rh{
                    .id = 3, .index = i, .count = count, .command = 64, .param = 1, .word1 = 2, .word2 = 3};
                expected = concat({expected, encrypted ? refEncryptedPacket(TestRefKey(), rh, piece)
                                                       : refPacket(rh, piece)});
            }
            EXPECT_EQ(fake.Sent(), expected);

            far.QueueReceive(fake.Sent());
            std::vector<uint8_t> buffer(8192);
            uint32_t got = 0;
            uint16_t param = 0;
            uint32_t w1 = 0;
            uint32_t w2 = 0;
            ASSERT_EQ(TQ_ReceivePacket(back, 1000, buffer.data(), &got, &param, &w1, &w2), TQ_OK);
            // The size handed back is that of the data without cipher padding: 17 bytes travel
            // encrypted as 32 and must come back as 17.
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), data);
            EXPECT_EQ(param, 1);
            EXPECT_EQ(w1, 2u);
            EXPECT_EQ(w2, 3u);
        }
    }
}

// The reply codes are not one unbroken range: 107 and 111 lie between mapped codes but have no
// status of their own. Like codes just outside a group (99, 121, 403), they must give -9999 and
// not a neighbour's status.
TEST_F(PacketWire, ReplyCodesMapToStatusCodes) {
    const std::vector<std::pair<uint16_t, int>> table = {
        {0, 0},      {100, -300},  {101, -303},  {102, -304},   {103, -305},  {104, -306},  {105, -307},
        {106, -308}, {108, -310},  {109, -311},  {110, -312},   {112, -313},  {113, -314},  {114, -315},
        {120, -316}, {200, -401},  {201, -402},  {202, -403},   {203, -404},  {300, -500},  {301, -501},
        {302, -502}, {400, -601},  {401, -603},  {402, -607},   {107, -9999}, {111, -9999}, {1, -9999},
        {99, -9999}, {121, -9999}, {403, -9999}, {65535, -9999}};
    for (auto [reply, status] : table) {
        EXPECT_EQ(MapReplyCode(reply), status) << reply;
    }
}

TEST_F(PacketWire, SimpleExchangeReturnsMappedReplyCodes) {
    // Replies from terminal 0 to command 4: 366 + 1 + 4 + code.
    const Bytes reply107 =
        bytes({0x7B, 0x7B, 0x3C, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
               4,    0,    107,  0,    0, 0, 0, 0, 0, 0, 0, 0, 0xDE, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});
    const Bytes reply120 =
        bytes({0x7B, 0x7B, 0x3C, 0x3C, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    1, 0, 0,    0,    0,    0,
               4,    0,    120,  0,    0, 0, 0, 0, 0, 0, 0, 0, 0xEB, 0x01, 0, 0, 0x3E, 0x3E, 0x7D, 0x7D});
    // Both replies are queued at once, so the first exchange must take exactly its own 40 bytes.
    // Reading further would eat into the reply the second exchange needs.
    fake.QueueReceive(concat({reply107, reply120}));
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), -9999);
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), -316);
    EXPECT_EQ(fake.Sent(), concat({kCheckStatus, kCheckStatus}));
}

TEST_F(PacketWire, SinglePacketIsFoundAfterNoiseOnTcp) {
    const Bytes reply = refPacket({.id = 1, .command = 4, .param = 0, .word1 = 77});
    // Several of these end in a piece of the marker itself. With "{" the line holds "{{{<<": a
    // search that dropped all progress at the third brace would miss the marker, so the last two
    // braces must still count. "{{<{" needs the same care, as its last brace may open a new
    // marker.
    for (std::string noise : {"", "\x01\xFF", "{", "{{", "{{{", "{{<{", "{{<", "{{<{{<", ">>}}", "<<{{"}) {
        SCOPED_TRACE(noise);
        FakeTransport line;
        const int t = line.Open(TQ_HANDLE_TCP);
        line.QueueReceive(concat({Bytes(noise.begin(), noise.end()), reply}));
        uint32_t w1 = 0;
        EXPECT_EQ(TQ_ReceiveSinglePacket(t, 700, nullptr, &w1, nullptr), TQ_OK);
        EXPECT_EQ(w1, 77u);
        // The first byte may take the caller's time, every later marker byte 100 ms; then the rest
        // gets what is left of the caller's time (less by what the search took, a few ms at most).
        const std::vector<int> waits = line.Timeouts();
        // One read for each noise byte, one for each of the 4 marker bytes and one for the
        // remaining 36 bytes. "{{<" therefore makes 3 + 5 = 8 reads.
        ASSERT_EQ(waits.size(), noise.size() + 5);
        EXPECT_EQ(waits.front(), 700);
        EXPECT_LE(waits.back(), 700);
        EXPECT_GE(waits.back(), 500);
        // Skips the first and the last read, whose waits come from the caller's time and are
        // checked above.
        for (size_t i = 1; i + 1 < waits.size(); ++i) {
            EXPECT_EQ(waits[i], 100);
        }
    }
    // A marker byte that does not follow within its 100 ms ends the search as a failed read. The
    // caller's time is long enough that its deadline never cuts that wait, however slow the run.
    FakeTransport silent;
    const int t = silent.Open(TQ_HANDLE_TCP);
    silent.QueueReceive(bytes({'{', '{', '<'}));
    EXPECT_EQ(TQ_ReceiveSinglePacket(t, 5000, nullptr, nullptr, nullptr), TQ_ERR_RECEIVE);
}

// RS-232 reads the 40 bytes in one go, so a damaged start marker is reported as a bad packet; on
// TCP the search would have skipped past it. A read that ends early gives the time-out code, while
// one that fails outright gives the receive code.
TEST_F(PacketWire, BrokenSinglePacketsGiveTheirCodes) {
    const Bytes good = refPacket({.id = 1, .command = 4});
    Bytes badStart = good;
    badStart[1] = '[';
    Bytes badEnd = good;
    badEnd[39] = ']';
    Bytes badSum = good;
    // Byte 32 is the low byte of the checksum, so the contents stay intact and only the sum
    // disagrees.
    badSum[32] ^= 1;
    struct Case {
        const char* name;
        Bytes bytes;
        int failReceives;
        int expected;
    };
    for (const Case& c :
         {Case{"start marker", badStart, 0, TQ_ERR_BAD_PACKET},
          Case{"end marker", badEnd, 0, TQ_ERR_BAD_PACKET}, Case{"checksum", badSum, 0, TQ_ERR_CHECKSUM},
          Case{"short", Bytes(good.begin(), good.begin() + 20), 0, TQ_ERR_RECEIVE_TIMEOUT},
          Case{"failed", good, 1, TQ_ERR_RECEIVE}}) {
        SCOPED_TRACE(c.name);
        FakeTransport line;
        const int t = line.Open(TQ_HANDLE_RS232); // 40 bytes at once, no marker search
        line.QueueReceive(c.bytes);
        line.FailReceives(c.failReceives);
        EXPECT_EQ(TQ_ReceiveSinglePacket(t, 100, nullptr, nullptr, nullptr), c.expected);
    }
}

// Transfers differ from single replies on TCP: the header is read whole, with no marker search, so
// a damaged start marker fails at once.
TEST_F(PacketWire, BrokenTransfersGiveTheirCodesAndSizeZero) {
    const Bytes data = pattern(100);
    const Bytes good = refPacket({.id = 1, .command = 38}, data);
    Bytes badSum = good;
    // The trailer is the last 8 bytes, 4 of checksum and 4 of end marker, so this flips a bit in
    // the checksum.
    badSum[good.size() - 8] ^= 1;
    Bytes badEnd = good;
    badEnd.back() = 0;
    Bytes badStart = good;
    badStart[0] = 0;
    const Bytes oversized = refPacket({.id = 1, .command = 38}, pattern(4097));
    struct Case {
        const char* name;
        int type;
        Bytes bytes;
        int expected;
    };
    // The good packet is 32 + 100 + 8 = 140 bytes. Cut at 10 it ends inside the header, cut at 60
    // after 28 of its 100 data bytes. The 4097-byte packets show that the limit on one packet's
    // data depends on link and encryption: a server link takes it plain but refuses it encrypted,
    // and TCP refuses it even plain.
    for (const Case& c :
         {Case{"checksum", TQ_HANDLE_TCP, badSum, TQ_ERR_CHECKSUM},
          Case{"end marker", TQ_HANDLE_TCP, badEnd, TQ_ERR_BAD_PACKET},
          Case{"start marker", TQ_HANDLE_TCP, badStart, TQ_ERR_BAD_PACKET},
          Case{"short header", TQ_HANDLE_TCP, Bytes(good.begin(), good.begin() + 10), TQ_ERR_RECEIVE_TIMEOUT},
          Case{"short data", TQ_HANDLE_TCP, Bytes(good.begin(), good.begin() + 60), TQ_ERR_RECEIVE_TIMEOUT},
          Case{"4097 on TCP", TQ_HANDLE_TCP, oversized, TQ_ERR_CHUNK_TOO_LONG},
          Case{"4097 plain on a server link", TQ_HANDLE_SERVER, oversized, TQ_OK},
          Case{"4097 encrypted on a server link", TQ_HANDLE_SERVER,
               refEncryptedPacket(TestRefKey(), {.id = 1, .command = 38}, pattern(4097)),
               TQ_ERR_CHUNK_TOO_LONG}}) {
        SCOPED_TRACE(c.name);
        FakeTransport line;
        const int t = line.Open(c.type);
        line.QueueReceive(c.bytes);
        std::vector<uint8_t> buffer(8192);
        // Starts at a value no case expects, so a call that fails without resetting the size is
        // noticed.
        uint32_t size = 12345;
        EXPECT_EQ(TQ_ReceivePacket(t, 100, buffer.data(), &size, nullptr, nullptr, nullptr), c.expected);
        EXPECT_EQ(size, c.expected == TQ_OK ? 4097u : 0u);
    }
}

// The first packet's 4096 bytes fit into the capacity of 5000, but the second's 1904 would make
// 6000. The check has to come before the second packet's data is stored, since checking the total
// afterwards would already have overrun the buffer.
TEST_F(PacketWire, TransferOverTheCapacityStopsBeforeTheBufferEnds) {
    const Bytes data = pattern(6000);
    fake.QueueReceive(
        concat({refPacket({.count = 2, .command = 38}, Bytes(data.begin(), data.begin() + 4096)),
                refPacket({.index = 1, .count = 2, .command = 38}, Bytes(data.begin() + 4096, data.end()))}));
    // 16 guard bytes beyond the stated capacity. Together with the 904 unused bytes below 5000
    // they must keep their 0xCC.
    std::vector<uint8_t> buffer(5000 + 16, 0xCC);
    uint32_t size = 1;
    EXPECT_EQ(ReceivePacketInto(h, 100, buffer.data(), 5000, &size, nullptr), TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Bytes(buffer.begin() + 4096, buffer.end()),
              Bytes(904 + 16, 0xCC)); // nothing of packet 2 written
}

TEST_F(PacketWire, UdpTransfersUseFullFramesAndAcknowledgements) {
    FakeTransport udp;
    const int u = udp.Open(TQ_HANDLE_UDP);
    const Bytes data = pattern(5000);
    // On UDP a packet is filled with zeros to the full frame of 32 + 4096 + 8 = 4136 bytes. The
    // second one has 904 data bytes, 944 bytes in all, followed by 3192 zeros. The padding comes
    // after the trailer, outside length and checksum.
    auto frame = [&](uint16_t index, size_t from, size_t to) {
        Bytes b = refPacket({.index = index, .count = 2, .command = 9},
                            Bytes(data.begin() + from, data.begin() + to));
        b.resize(4136, 0);
        return b;
    };
    // Acknowledgement of packet 0 from the terminal: param 111.
    udp.QueueReceive(refPacket({.command = 9, .param = 111}));
    // One acknowledgement is enough for two packets: it is awaited between them, and none is
    // needed after the last.
    ASSERT_EQ(TQ_SendPacket(u, 9, 0, 0, 0, data.data(), 5000), TQ_OK);
    const auto chunks = udp.SentChunks();
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0], frame(0, 0, 4096));
    EXPECT_EQ(chunks[1], frame(1, 4096, 5000));
    EXPECT_EQ(udp.Timeouts()[0], 1126);

    // No acknowledgement, or a packet that is not one: -102.
    for (const Bytes& answer : {Bytes{}, refPacket({.command = 9, .param = 0})}) {
        udp.ClearRecord();
        udp.QueueReceive(answer);
        EXPECT_EQ(TQ_SendPacket(u, 9, 0, 0, 0, data.data(), 5000), TQ_ERR_SEND);
        // A single frame was sent, because packet 1 must not follow until packet 0 is
        // acknowledged.
        EXPECT_EQ(udp.SentChunks().size(), 1u);
    }

    // Receiving: the SDK acknowledges packet 0 with command 38, param 111: 366 + 1 + 38 + 111 = 516.
    udp.ClearRecord();
    // Word 1 is 5 here and 0 in the second packet, so the 5 checked below shows that the caller
    // gets the words of the first packet.
    Bytes in0 = refPacket({.count = 2, .command = 38, .word1 = 5}, Bytes(data.begin(), data.begin() + 4096));
    Bytes in1 = refPacket({.index = 1, .count = 2, .command = 38}, Bytes(data.begin() + 4096, data.end()));
    in1.resize(4136, 0xEE); // padding after the trailer is ignored
    udp.QueueReceive(concat({in0, in1}));
    std::vector<uint8_t> buffer(8192);
    uint32_t size = 0;
    uint32_t w1 = 0;
    ASSERT_EQ(TQ_ReceivePacket(u, 500, buffer.data(), &size, nullptr, &w1, nullptr), TQ_OK);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), data);
    EXPECT_EQ(w1, 5u);
    // Exactly one acknowledgement for the two packets received. It goes out as a bare 40-byte
    // packet, without the padding that transfer frames get. Its sum 516 is 0x204, sent as 04 02.
    EXPECT_EQ(udp.Sent(), bytes({0x7B, 0x7B, 0x3C, 0x3C, 0,    0,    0,  0, 0,    0,    0,    0,   0, 0,
                                 1,    0,    0,    0,    0,    0,    38, 0, 111,  0,    0,    0,   0, 0,
                                 0,    0,    0,    0,    0x04, 0x02, 0,  0, 0x3E, 0x3E, 0x7D, 0x7D}));
    // Each datagram is waited for within the time for 4136 bytes, the first also the caller's.
    EXPECT_EQ(udp.Timeouts()[0], 1126 + 500);
}

TEST_F(PacketWire, BadAndVirtualHandlesAreRefusedBeforeTheLine) {
    // An allocated handle of a kind that has no packet line. It is a valid handle, so it must be
    // answered with "not supported", unlike the three numbers that name no open handle.
    const int vt = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    uint8_t buf[16];
    uint32_t size = 0;
    for (int handle : {-1, 256, 200, vt}) {
        const int expected = handle == vt ? TQ_ERR_NOT_SUPPORTED : TQ_ERR_INVALID_HANDLE;
        EXPECT_EQ(TQ_SendSinglePacket(handle, 4, 0, 0, 0, 100), expected);
        EXPECT_EQ(TQ_SendBroadcastSinglePacket(handle, 4, 0, 0, 0, 100), expected);
        EXPECT_EQ(TQ_ReceiveSinglePacket(handle, 100, nullptr, nullptr, nullptr), expected);
        EXPECT_EQ(TQ_SendPacket(handle, 4, 0, 0, 0, buf, 16), expected);
        EXPECT_EQ(TQ_ReceivePacket(handle, 100, buf, &size, nullptr, nullptr, nullptr), expected);
    }
    // The handle was allocated directly and belongs to no fake line, so the test has to return it
    // itself.
    FreeHandle(vt);
}

// A write that fails gives the send code, and one that takes only part of the bytes gives the
// time-out code. The limit of 39 is one byte short of a single packet, and it still holds for the
// transfer, whose 100 data bytes exceed it.
TEST_F(PacketWire, SendFailuresGiveTheirCodes) {
    fake.FailSends(1);
    EXPECT_EQ(TQ_SendSinglePacket(h, 4, 0, 0, 0, 100), TQ_ERR_SEND);
    fake.SetSendLimit(39);
    EXPECT_EQ(TQ_SendSinglePacket(h, 4, 0, 0, 0, 100), TQ_ERR_SEND_TIMEOUT);
    const Bytes data = pattern(100);
    EXPECT_EQ(TQ_SendPacket(h, 9, 0, 0, 0, data.data(), 100), TQ_ERR_SEND_TIMEOUT);
}

// Encryption makes 4097 bytes three packets, so the pauses add up to 3 x 20 = 60 ms. A pause only
// between packets would give 40 ms and fail. Only a lower bound is checked, because a busy machine
// can make the call longer but not shorter.
TEST_F(PacketWire, EveryPacketOfATransferIsFollowedBy20ms) {
    ASSERT_EQ(TQ_SetDeviceID(h, 0, 1), TQ_OK);
    const Bytes data = pattern(4097);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(TQ_SendPacket(h, 9, 0, 0, 0, data.data(), 4097), TQ_OK); // three packets
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
}

// The call must take at least 100 ms although the fake line has nothing to wait for. The time-out
// of 100 ms plays no part, as the send succeeds.
TEST_F(PacketWire, Rs485CallsPauseFirst) {
    FakeTransport line;
    const int t = line.Open(TQ_HANDLE_RS485);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(TQ_SendSinglePacket(t, 4, 0, 0, 0, 100), TQ_OK);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}

// The four exchanges; the counted one waits records x per-record + 5000 ms for its transfer.
TEST_F(PacketWire, CountedTransferWaitsPerRecord) {
    const Bytes data = pattern(48);
    fake.QueueReceive(
        concat({refPacket({.command = 17, .word1 = 3}), refPacket({.command = 17, .word1 = 3}, data)}));
    std::vector<uint8_t> buffer(64);
    uint32_t size = 0;
    uint32_t records = 0;
    // Up to 10 records at 200 ms each are accepted into 64 bytes. The first reply announces the
    // count in word 1, and the 48 data bytes then come as a transfer of their own.
    ASSERT_EQ(TQCountedTransfer(h, {.command = 17}, 200, 10, buffer.data(), 64, &size, &records), TQ_OK);
    EXPECT_EQ(records, 3u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), data);
    // send 4000; single reply: marker bytes 5000, 100 x 3, rest 5000; transfer header 3 x 200 + 5000.
    const std::vector<int> waits = fake.Timeouts();
    ASSERT_GE(waits.size(), 7u);
    EXPECT_EQ(waits[1], 5000);
    // Index 6 is the transfer's header read: one send, four marker bytes and the rest of the reply
    // come before it.
    EXPECT_EQ(waits[6], 5600);

    fake.ClearRecord();
    fake.QueueReceive(
        concat({refPacket({.command = 17, .word1 = 0}), refPacket({.command = 17, .word1 = 0})}));
    // A count of 0 is reported as "not found" rather than as an empty success, so callers must not
    // treat this status as a broken line.
    EXPECT_EQ(TQCountedTransfer(h, {.command = 17}, 200, 10, buffer.data(), 64, &size, &records),
              TQ_ERR_NOT_FOUND);
}

// A count the call cannot take (the most it accepts is 4 records here) waits as 4 would: the
// terminal's 0xFFFFFFFF once made the transfer wait INT_MAX ms.
TEST_F(PacketWire, CountedTransferWaitsNoLongerThanForTheRecordsItAccepts) {
    const Bytes data = pattern(48);
    fake.QueueReceive(concat(
        {refPacket({.command = 17, .word1 = 0xFFFFFFFF}), refPacket({.command = 17, .word1 = 3}, data)}));
    std::vector<uint8_t> buffer(64);
    uint32_t size = 0;
    uint32_t records = 0;
    ASSERT_EQ(TQCountedTransfer(h, {.command = 17}, 200, 4, buffer.data(), 64, &size, &records), TQ_OK);
    const std::vector<int> waits = fake.Timeouts();
    ASSERT_GE(waits.size(), 7u);
    // The announced count is cut to 4 before the multiplication, giving 5800 ms. The wait is
    // limited but the call is not refused: the 3 records that do arrive are still delivered.
    EXPECT_EQ(waits[6], 4 * 200 + 5000);
}

// The time is min(count, maxCount) x perItemMs + baseMs, held between 0 and INT_MAX. Three items
// at 500 ms give 1500 + 5000 = 6500. With both limits at 0xFFFFFFFF the product exceeds 32 bits,
// so it has to be computed in a wider type before it is cut to INT_MAX. Negative times end at 0
// and not at a negative wait.
TEST(CountedReplyTime, TakesTheCountAtMostAsTheCallsCapacity) {
    struct Case {
        uint32_t count, maxCount;
        int perItemMs, baseMs, expected;
    };
    const Case cases[] = {
        {3, 10000, 500, 5000, 6500},
        {10000, 10000, 200, 5000, 2005000},
        {0xFFFFFFFF, 10000, 200, 5000, 2005000}, // TQ_DeleteAllUser after a forged user count
        {0xFFFFFFFF, 10000, 500, 5000, 5005000},
        {0xFFFFFFFF, 0xFFFFFFFF, 1000, 5000, INT_MAX}, // still within int
        {5, 10, -1, -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQCountedReplyMs(c.count, c.maxCount, c.perItemMs, c.baseMs), c.expected)
            << c.count << " of at most " << c.maxCount;
}

TEST_F(PacketWire, AnnouncedTransferStopsAtARefusedAnnouncement) {
    const Bytes data = pattern(10);
    // Reply code 103 refuses the announcement, so the call must return that status before it sends
    // any data.
    fake.QueueReceive(refPacket({.command = 9, .param = 103}));
    EXPECT_EQ(TQAnnouncedTransfer(h, {.command = 9, .word1 = 10}, data.data(), 10, -1), TQ_ERR_DISK_FULL);
    EXPECT_EQ(fake.Sent(), refPacket({.command = 9, .word1 = 10})); // the data never went

    fake.ClearRecord();
    // Here the announcement is accepted and the failure, code 102, comes only in the reply after
    // the data. The call must read that second reply, or a transfer the terminal could not store
    // would pass as done.
    fake.QueueReceive(concat({refPacket({.command = 9}), refPacket({.command = 9, .param = 102})}));
    EXPECT_EQ(TQAnnouncedTransfer(h, {.command = 9, .word1 = 10}, data.data(), 10, 120000), TQ_ERR_FILE_IO);
    EXPECT_EQ(fake.Sent(),
              concat({refPacket({.command = 9, .word1 = 10}), refPacket({.command = 9, .word1 = 10}, data)}));
    // The final reply had its own time: what is left of its 120 s at the last read (the reads of one
    // reply share its deadline, and a busy machine spends some milliseconds between them), far above
    // a packet's usual few seconds.
    ASSERT_FALSE(fake.Timeouts().empty());
    EXPECT_LE(fake.Timeouts().back(), 120000);
    EXPECT_GT(fake.Timeouts().back(), 120000 - 10000);
}

// This exchange has no separate reply before the data, so a refusal arrives in the param field of
// the first transfer packet. Code 104 must become the call's status, and the size must be reset
// from 9 to 0 so that an empty packet is not taken for data.
TEST_F(PacketWire, RequestedTransferChecksTheReplyCodeOfItsFirstPacket) {
    fake.QueueReceive(refPacket({.command = 38, .param = 104}));
    std::vector<uint8_t> buffer(16);
    uint32_t size = 9;
    EXPECT_EQ(TQRequestedTransfer(h, {.command = 38}, buffer.data(), 16, &size), TQ_ERR_NOT_FOUND);
    EXPECT_EQ(size, 0u);
}

} // namespace
