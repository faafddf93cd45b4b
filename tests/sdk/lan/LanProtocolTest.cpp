// The LAN UDP calls against simulated devices on loopback addresses. Wire bytes are checked against
// hand-laid headers and OpenSSL directly (LanReference.h), never against the SDK's own encoder.
#include "LanKeySdk.h"
#include "LanReference.h"

#include "common/HandleTable.h"
#include "guard/WriteGuard.h"
#include "lan/LanPeerSimulator.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <thread>

using namespace portavia::test::lan;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanFaults;
using portavia::sim::LanPeerSimulator;
using portavia::sim::LanRecord;
using Clock = std::chrono::steady_clock;

namespace {

// Hand-laid plain header: marker, ID, flag 1, sequence, 0, index, count, length, command, param, words.
Bytes header(uint32_t id, uint16_t seq, uint16_t command, uint16_t param, uint32_t length = 0,
             uint32_t w1 = 0, uint32_t w2 = 0, uint16_t index = 0, uint16_t count = 1) {
    return cat({Bytes{'{', '{', '<', '<'}, le32(id), Bytes{1}, le16(seq), Bytes{0}, le16(index), le16(count),
                le32(length), le16(command), le16(param), le32(w1), le32(w2)});
}

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 31 + (i >> 8));
    }
    return b;
}

LanDeviceConfig device(uint32_t id, const char* address, uint32_t type = 1) {
    LanDeviceConfig d;
    d.terminalId = id;
    d.deviceType = type;
    d.address = address;
    return d;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class LanProtocolTest : public ::testing::Test {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    void SetUp() override {
        key_ = testLanKey();
        sim_ = StartSdkWithLanKey(key_);
    }

    void TearDown() override {
        if (handle_ >= 0) {
            TQ_CloseInternalUDP(handle_);
        }
        sim_.reset();
        ResetLanSettings();
    }

    // Starts the simulator with the devices added so far and points the SDK at it.
    void start() {
        SetLanPort(sim_->start());
        SetLanBroadcastAddress(ipv4("127.255.255.255"));
        ASSERT_EQ(TQ_OpenInternalUDP(&handle_), 0);
    }

    // What the PC sent to one device, in arrival order. The device may still be taking in the last
    // datagram when a call returns, so this waits (2 s at most) until `atLeast` have arrived.
    std::vector<LanRecord> sentTo(uint32_t id, size_t atLeast = 0) const {
        Clock::time_point end = Clock::now() + std::chrono::seconds(2);
        for (;;) {
            std::vector<LanRecord> out;
            for (const LanRecord& r : sim_->records()) {
                if (r.device == id) {
                    out.push_back(r);
                }
            }
            if (out.size() >= atLeast || Clock::now() > end) {
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    RefKey key_;
    std::unique_ptr<LanPeerSimulator> sim_;
    int handle_ = -1;
};

} // namespace

TEST_F(LanProtocolTest, SearchFindsEveryDeviceWithItsTypeAndAddress) {
    sim_->addDevice(device(5, "127.0.0.2", 1));
    sim_->addDevice(device(6, "127.0.0.3", 0));
    sim_->addDevice(device(7, "127.0.0.4", 1));
    start();

    int count = -1;
    uint32_t ids[TQ_LAN_SEARCH_MAX] = {}, types[TQ_LAN_SEARCH_MAX] = {}, addresses[TQ_LAN_SEARCH_MAX] = {};
    Clock::time_point begin = Clock::now();
    ASSERT_EQ(TQ_SearchDeviceInLAN(handle_, &count, ids, types, addresses), 0);
    EXPECT_GE(secondsSince(begin), 2.9);
    ASSERT_EQ(count, 3);
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> found;
    for (int i = 0; i < count; ++i) {
        found[ids[i]] = {types[i], addresses[i]};
    }
    EXPECT_EQ(found[5], std::make_pair(1u, ipv4("127.0.0.2")));
    EXPECT_EQ(found[6], std::make_pair(0u, ipv4("127.0.0.3")));
    EXPECT_EQ(found[7], std::make_pair(1u, ipv4("127.0.0.4")));

    // One broadcast datagram: ID 0, sequence 0, command 1184 (A0 04); checksum 366 + 1 + 1 + A0 + 04 = 532.
    std::vector<LanRecord> got = sentTo(5);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].broadcast);
    ASSERT_EQ(got[0].raw.size(), 982u);
    EXPECT_EQ(refPlainHeader(key_, got[0].raw), header(0, 0, 1184, 0));
    EXPECT_EQ(slice(got[0].raw, 32, 8), (Bytes{0x14, 0x02, 0x00, 0x00, '>', '>', '}', '}'}));
}

TEST_F(LanProtocolTest, SearchOnAnEmptyNetworkEndsAfterThreeSecondsWithNone) {
    start();
    int count = -1;
    uint32_t ids[TQ_LAN_SEARCH_MAX], types[TQ_LAN_SEARCH_MAX], addresses[TQ_LAN_SEARCH_MAX];
    Clock::time_point begin = Clock::now();
    EXPECT_EQ(TQ_SearchDeviceInLAN(handle_, &count, ids, types, addresses), 0);
    EXPECT_EQ(count, 0);
    EXPECT_GE(secondsSince(begin), 2.9);
    EXPECT_LT(secondsSince(begin), 4.5);
}

TEST_F(LanProtocolTest, SearchStopsAtOneHundredEntries) {
    for (uint32_t i = 0; i < 101; ++i) {
        std::string address = "127.0.1." + std::to_string(i + 1);
        sim_->addDevice(device(1000 + i, address.c_str()));
    }
    start();
    LanFaults staggered; // replies a millisecond apart, so that no system's receive buffer overflows
    staggered.replyDelayMs = 1;
    for (uint32_t i = 0; i < 101; ++i) {
        sim_->setFaults(1000 + i, staggered);
    }
    int count = -1;
    uint32_t ids[TQ_LAN_SEARCH_MAX + 1], types[TQ_LAN_SEARCH_MAX + 1], addresses[TQ_LAN_SEARCH_MAX + 1];
    ids[TQ_LAN_SEARCH_MAX] = types[TQ_LAN_SEARCH_MAX] = addresses[TQ_LAN_SEARCH_MAX] = 0xC0FFEE;
    ASSERT_EQ(TQ_SearchDeviceInLAN(handle_, &count, ids, types, addresses), 0);
    EXPECT_EQ(count, TQ_LAN_SEARCH_MAX);
    EXPECT_EQ(ids[TQ_LAN_SEARCH_MAX], 0xC0FFEEu);
    EXPECT_EQ(types[TQ_LAN_SEARCH_MAX], 0xC0FFEEu);
    EXPECT_EQ(addresses[TQ_LAN_SEARCH_MAX], 0xC0FFEEu);
}

TEST_F(LanProtocolTest, SearchCountsEachTerminalIdOnceAndNoPlainReply) {
    sim_->addDevice(device(5, "127.0.0.2", 1));
    // 120 answers that all name terminal 42, and 30 plain ones (flag 0, nothing encrypted), each
    // from an address of its own: together more than the list holds.
    for (uint32_t i = 0; i < 150; ++i) {
        std::string address = "127.0.2." + std::to_string(i + 1);
        sim_->addDevice(device(i < 120 ? 42 : 600 + i, address.c_str(), 1));
    }
    start();
    LanFaults staggered; // replies a millisecond apart, so that no system's receive buffer overflows
    staggered.replyDelayMs = 1;
    sim_->setFaults(5, staggered);
    sim_->setFaults(42, staggered);
    LanFaults plain = staggered;
    plain.encode.plain = true;
    for (uint32_t i = 120; i < 150; ++i) {
        sim_->setFaults(600 + i, plain);
    }
    int count = -1;
    uint32_t ids[TQ_LAN_SEARCH_MAX], types[TQ_LAN_SEARCH_MAX], addresses[TQ_LAN_SEARCH_MAX];
    ASSERT_EQ(TQ_SearchDeviceInLAN(handle_, &count, ids, types, addresses), 0);
    ASSERT_EQ(count, 2);
    std::set<uint32_t> found(ids, ids + count);
    EXPECT_EQ(found, (std::set<uint32_t>{5, 42}));
}

TEST_F(LanProtocolTest, SearchThatCannotBeSentReportsTheSendError) {
    start();
    SetLanPort(0); // no datagram can go to port 0
    int count = -1;
    uint32_t ids[TQ_LAN_SEARCH_MAX], types[TQ_LAN_SEARCH_MAX], addresses[TQ_LAN_SEARCH_MAX];
    Clock::time_point begin = Clock::now();
    EXPECT_EQ(TQ_SearchDeviceInLAN(handle_, &count, ids, types, addresses), TQ_ERR_SEND);
    EXPECT_EQ(count, 0);
    EXPECT_LT(secondsSince(begin), 1.0);
}

TEST_F(LanProtocolTest, ReadAcknowledgesEachReplyDatagramWithTheNextNumber) {
    sim_->addDevice(device(7, "127.0.0.2"));
    Bytes block = pattern(204, 3);
    sim_->setBlock(7, 80, block);
    start();

    Bytes out(300, 0xCC);
    uint32_t size = static_cast<uint32_t>(out.size());
    ASSERT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 7, 80, &size, out.data()), 0);
    EXPECT_EQ(size, 204u);
    EXPECT_EQ(slice(out, 0, 204), block);
    EXPECT_EQ(out[204], 0xCC);

    std::vector<LanRecord> got = sentTo(7, 2);
    ASSERT_EQ(got.size(), 2u);
    // The request: sequence 0, command 1186 (A2 04), param 80 (50 00); checksum 366 + 7 + 1 + 1 + A2 +
    // 04 + 50 = 621 (6D 02).
    EXPECT_EQ(slice(got[0].raw, 0, 16),
              (Bytes{0x7B, 0x7B, 0x3C, 0x3C, 0x07, 0, 0, 0, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(refPlainHeader(key_, got[0].raw), header(7, 0, 1186, 80));
    EXPECT_EQ(slice(got[0].raw, 32, 8), (Bytes{0x6D, 0x02, 0x00, 0x00, '>', '>', '}', '}'}));
    // The reply came with sequence 1 and data; its acknowledgement carries 2 and param 1: bytes 0-15
    // in the clear, bytes 16-31 (length 0, command A2 04, param 01 00, words 0) encrypted, checksum
    // 366 + 7 + 1 + 2 + 1 + A2 + 04 + 1 = 544 (20 02) right after the header, zeros to 982.
    const Bytes& ack = got[1].raw;
    ASSERT_EQ(ack.size(), 982u);
    EXPECT_FALSE(got[1].broadcast);
    EXPECT_EQ(slice(ack, 0, 16),
              (Bytes{0x7B, 0x7B, 0x3C, 0x3C, 0x07, 0, 0, 0, 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00}));
    EXPECT_EQ(slice(ack, 16, 16),
              refCbc(key_, Bytes{0, 0, 0, 0, 0xA2, 0x04, 0x01, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}, true));
    EXPECT_EQ(slice(ack, 32, 8), (Bytes{0x20, 0x02, 0x00, 0x00, '>', '>', '}', '}'}));
    EXPECT_EQ(slice(ack, 40, 942), Bytes(942, 0));
}

TEST_F(LanProtocolTest, A204ByteBlockGoesAsOneDatagramPaddedTo208AndIsAcknowledgedBeforeTheFinalReply) {
    sim_->addDevice(device(9, "127.0.0.2"));
    start();
    Bytes block = pattern(204, 11);
    ASSERT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 9, 80, 204, block.data()), 0);
    EXPECT_EQ(sim_->block(9, 80), block);

    std::vector<LanRecord> got = sentTo(9);
    ASSERT_EQ(got.size(), 2u);
    // Announcement: sequence 0, param 80, word 1 = 204, no data.
    EXPECT_EQ(refPlainHeader(key_, got[0].raw), header(9, 0, 1187, 80, 0, 204));
    // The data: sequence 2 (the announcement's reply took 1), L = 204 (CC 00 00 00) and 208 bytes on
    // the wire, so the trailer sits at 32 + 208 = 240.
    const Bytes& d = got[1].raw;
    Bytes plainHeader = header(9, 2, 1187, 80, 204, 204);
    EXPECT_EQ(refPlainHeader(key_, d), plainHeader);
    Bytes padded = refCbc(key_, slice(d, 32, 208), false);
    EXPECT_EQ(slice(padded, 0, 204), block);
    EXPECT_EQ(slice(padded, 204, 4), Bytes(4, 0));
    EXPECT_EQ(slice(d, 240, 8),
              cat({le32(byteSum(plainHeader) + byteSum(block)), Bytes{'>', '>', '}', '}'}}));
    EXPECT_EQ(slice(d, 248, 982 - 248), Bytes(982 - 248, 0));

    // The SDK does not go on to the final reply without the acknowledgement.
    LanFaults noAck;
    noAck.withholdAck = true;
    sim_->setFaults(9, noAck);
    EXPECT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 9, 80, 204, block.data()), TQ_ERR_SEND);
}

TEST_F(LanProtocolTest, DatagramCountFollowsTheBlockSize) {
    sim_->addDevice(device(3, "127.0.0.2"));
    start();
    struct Case {
        uint32_t size;
        std::vector<uint32_t> lengths; // L of each data datagram
        bool withholdAck;              // a transfer without data needs no acknowledgement
    };
    for (const Case& c : {Case{928, {928}, false}, Case{929, {928, 1}, false}, Case{0, {0}, true}}) {
        SCOPED_TRACE(c.size);
        sim_->clearRecords();
        LanFaults faults;
        faults.withholdAck = c.withholdAck;
        sim_->setFaults(3, faults);
        Bytes block = pattern(c.size, static_cast<uint8_t>(c.size));
        ASSERT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 3, 80, c.size, block.data()), 0);
        EXPECT_EQ(sim_->block(3, 80), block);
        std::vector<LanRecord> got = sentTo(3);
        ASSERT_EQ(got.size(), 1 + c.lengths.size());
        for (size_t i = 0; i < c.lengths.size(); ++i) {
            const auto& h = got[1 + i].decoded.header;
            EXPECT_EQ(h.length, c.lengths[i]);
            EXPECT_EQ(h.index, i);
            EXPECT_EQ(h.count, c.lengths.size());
            EXPECT_EQ(h.sequence,
                      2 + 2 * i); // each data datagram is followed by the device's acknowledgement
        }
    }
}

TEST_F(LanProtocolTest, The12288ByteConfigurationRoundTripsIn14Datagrams) {
    sim_->addDevice(device(21, "127.0.0.2"));
    Bytes block = pattern(12288, 77);
    sim_->setBlock(21, 80, block);
    start();

    Bytes out(12288);
    uint32_t size = 12288;
    ASSERT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 21, 80, &size, out.data()), 0);
    ASSERT_EQ(size, 12288u);
    EXPECT_EQ(out, block);
    std::vector<LanRecord> got = sentTo(21, 15);
    ASSERT_EQ(got.size(), 15u); // the request and 14 acknowledgements: 2, 4, ..., 28
    for (size_t i = 1; i < got.size(); ++i) {
        EXPECT_EQ(got[i].decoded.header.sequence, 2 * i);
        EXPECT_EQ(got[i].decoded.header.param, 1);
    }

    out[120] = 0x5B; // the reader's TCP port field
    sim_->clearRecords();
    ASSERT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 21, 80, 12288, out.data()), 0);
    EXPECT_EQ(sim_->block(21, 80), out);
    EXPECT_EQ(sentTo(21).size(), 15u); // the announcement and 14 data datagrams

    // A buffer one byte short is refused, not overrun.
    Bytes small(12287 + 16, 0xAB);
    size = 12287;
    EXPECT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 21, 80, &size, small.data()),
              TQ_ERR_CHUNK_TOO_LONG);
    EXPECT_EQ(size, 12287u);
    EXPECT_EQ(slice(small, 12287, 16), Bytes(16, 0xAB));
}

TEST_F(LanProtocolTest, ReplyFromAThirdAddressIsIgnored) {
    sim_->addDevice(device(4, "127.0.0.2"));
    Bytes block = pattern(1000, 5);
    sim_->setBlock(4, 80, block);
    LanFaults third;
    third.thirdSender = true; // every reply and acknowledgement is preceded by a forgery from 127.0.0.250
    sim_->setFaults(4, third);
    start();

    Bytes out(2000);
    uint32_t size = 2000;
    ASSERT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 4, 80, &size, out.data()), 0);
    EXPECT_EQ(slice(out, 0, size), block);

    Bytes written = pattern(1500, 9);
    ASSERT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 4, 81, 1500, written.data()), 0);
    EXPECT_EQ(sim_->block(4, 81), written);
    for (const LanRecord& r : sim_->records()) {
        EXPECT_EQ(r.source, "127.0.0.1"); // only the PC's datagrams reach the device
    }
}

TEST_F(LanProtocolTest, ConfigurationCallsReachLinkLocalDevicesByBroadcast) {
    LanDeviceConfig linkLocal = device(30, "127.0.0.5");
    linkLocal.linkLocal = true;
    linkLocal.blocks[81] = pattern(1000, 1);
    sim_->addDevice(linkLocal);
    sim_->addDevice(device(31, "127.0.0.6"));
    start();
    const uint32_t address = ipv4("169.254.10.1");

    Bytes block = pattern(204, 8);
    ASSERT_EQ(TQ_WriteConfigUDP(handle_, address, 30, 80, 204, block.data()), 0);
    EXPECT_EQ(sim_->block(30, 80), block);
    EXPECT_FALSE(sim_->block(31, 80).has_value()); // the other device heard it and kept out

    Bytes out(1000);
    uint32_t size = 1000;
    ASSERT_EQ(TQ_ReadConfigUDP(handle_, address, 30, 81, &size, out.data()), 0);
    EXPECT_EQ(out, pattern(1000, 1));

    std::vector<LanRecord> got = sentTo(30, 5);
    ASSERT_EQ(got.size(), 5u); // announcement, data; request and two acknowledgements
    for (const LanRecord& r : got) {
        EXPECT_TRUE(r.broadcast);
    }
    EXPECT_EQ(got[3].decoded.header.param, 1);
    EXPECT_EQ(got[4].decoded.header.sequence, 4);
}

// A sealed reply with a reply code ends the call with its code. A datagram that is not sealed as a
// device seals it, or a sealed one with another number than the one awaited, is nobody's reply of
// this call, even from the device's own address: the call waits on for the real one, and ends with
// the time-out when its limit passes.
TEST_F(LanProtocolTest, BadRepliesEndTheCallWithTheirCode) {
    sim_->addDevice(device(8, "127.0.0.2"));
    sim_->setBlock(8, 80, pattern(300, 2));
    start();
    struct Case {
        const char* name;
        LanFaults faults;
        int expected;
    };
    std::vector<Case> cases(6);
    cases[0] = {"wrong sequence alone", {}, TQ_ERR_RECEIVE_TIMEOUT};
    cases[0].faults.sequenceOffset = 1;
    cases[1] = {"bad checksum", {}, TQ_ERR_RECEIVE_TIMEOUT};
    cases[1].faults.encode.badChecksum = true;
    cases[2] = {"bad end marker", {}, TQ_ERR_RECEIVE_TIMEOUT};
    cases[2].faults.encode.badEndMarker = true;
    cases[3] = {"length above 928", {}, TQ_ERR_RECEIVE_TIMEOUT};
    cases[3].faults.encode.lengthField = 944;
    cases[4] = {"short datagram", {}, TQ_ERR_RECEIVE_TIMEOUT};
    cases[4].faults.truncateTo = 500;
    cases[5] = {"reply code 105", {}, TQ_ERR_OUT_OF_RANGE};
    cases[5].faults.replyCodes[1186] = 105;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->setFaults(8, c.faults);
        Bytes out(400);
        uint32_t size = 400;
        const Clock::time_point begin = Clock::now();
        EXPECT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 8, 80, &size, out.data()), c.expected);
        if (c.expected == TQ_ERR_RECEIVE_TIMEOUT) {
            EXPECT_GE(secondsSince(begin), 2.9);
        }
        EXPECT_EQ(size, 400u);
    }
    sim_->setFaults(8, {});
    Bytes out(400);
    uint32_t size = 400;
    EXPECT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 8, 99, &size, out.data()), TQ_ERR_NOT_FOUND);
}

// A sealed datagram of the call's command with another number, from the device's own address, before
// each reply datagram and acknowledgement (as a late one of an earlier exchange comes): the call
// passes it over and takes the device's real one, and the PC sends what it sends without it.
TEST_F(LanProtocolTest, AStaleDatagramBeforeTheRealOneIsPassedOver) {
    sim_->addDevice(device(8, "127.0.0.2"));
    const Bytes block = pattern(2000, 3);
    sim_->setBlock(8, 80, block);
    start();
    // The PC's datagrams of a read and a write, header by header.
    const auto exchange = [&](const Bytes& written) {
        sim_->clearRecords();
        Bytes out(2000);
        uint32_t size = 2000;
        EXPECT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 8, 80, &size, out.data()), 0);
        EXPECT_EQ(slice(out, 0, size), block);
        EXPECT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 8, 81, 2000, written.data()), 0);
        EXPECT_EQ(sim_->block(8, 81), written);
        std::vector<Bytes> sent;
        for (const LanRecord& r : sentTo(8, 8)) {
            sent.push_back(refPlainHeader(key_, r.raw));
        }
        return sent;
    };
    const std::vector<Bytes> plain = exchange(pattern(2000, 6));
    ASSERT_EQ(plain.size(), 8u); // request and three acknowledgements; announcement and three datagrams

    for (const int offset : {2, -1}) {
        SCOPED_TRACE(offset);
        LanFaults stale;
        stale.staleCopyOffset = offset;
        sim_->setFaults(8, stale);
        EXPECT_EQ(exchange(pattern(2000, 6)), plain);
    }
}

TEST_F(LanProtocolTest, FirmwareAndReset) {
    sim_->addDevice(device(12, "127.0.0.2"));
    start();
    Bytes image = pattern(5000, 4);
    ASSERT_EQ(TQ_UpgradeFirmwareUDP(handle_, ipv4("127.0.0.2"), 12, 5000, image.data()), 0);
    EXPECT_EQ(sim_->firmware(12), image);
    std::vector<LanRecord> got = sentTo(12);
    ASSERT_EQ(got.size(), 7u); // the announcement (word 1 = 5000) and ceiling(5000 / 928) = 6 datagrams
    EXPECT_EQ(got[0].decoded.header.command, 1185);
    EXPECT_EQ(got[0].decoded.header.word1, 5000u);

    LanFaults refused;
    refused.finalReplyCode = 102;
    sim_->setFaults(12, refused);
    EXPECT_EQ(TQ_UpgradeFirmwareUDP(handle_, ipv4("127.0.0.2"), 12, 5000, image.data()), TQ_ERR_FILE_IO);

    sim_->setFaults(12, {});
    EXPECT_EQ(TQ_ResetUDP(handle_, ipv4("127.0.0.2"), 12), 0);
    EXPECT_EQ(sim_->resetCount(12), 1);
    LanFaults notSupported;
    notSupported.replyCodes[1188] = 101;
    sim_->setFaults(12, notSupported);
    EXPECT_EQ(TQ_ResetUDP(handle_, ipv4("127.0.0.2"), 12), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(sim_->resetCount(12), 1);

    LanFaults silent;
    silent.silent = true;
    sim_->setFaults(12, silent);
    Clock::time_point begin = Clock::now();
    EXPECT_EQ(TQ_ResetUDP(handle_, ipv4("127.0.0.2"), 12), TQ_ERR_RECEIVE_TIMEOUT);
    EXPECT_GE(secondsSince(begin), 2.9);
}

TEST_F(LanProtocolTest, CallsRefuseHandlesThatAreNotUdpAndMissingOutputs) {
    start();
    const int tcp = AllocateHandle(TQ_HANDLE_TCP);
    ASSERT_GE(tcp, 0);
    int count = 0;
    uint32_t ids[TQ_LAN_SEARCH_MAX], types[TQ_LAN_SEARCH_MAX], addresses[TQ_LAN_SEARCH_MAX];
    uint8_t buffer[16];
    uint32_t size = sizeof buffer;
    const uint32_t a = ipv4("127.0.0.2");
    for (int h : {-1, 256, tcp, 200}) {
        SCOPED_TRACE(h);
        EXPECT_EQ(TQ_SearchDeviceInLAN(h, &count, ids, types, addresses), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_ReadConfigUDP(h, a, 1, 80, &size, buffer), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_WriteConfigUDP(h, a, 1, 80, sizeof buffer, buffer), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_UpgradeFirmwareUDP(h, a, 1, sizeof buffer, buffer), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_ResetUDP(h, a, 1), TQ_ERR_INVALID_HANDLE);
        EXPECT_EQ(TQ_CloseInternalUDP(h), TQ_ERR_INVALID_HANDLE);
    }
    EXPECT_EQ(TQ_SearchDeviceInLAN(handle_, nullptr, ids, types, addresses), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadConfigUDP(handle_, a, 1, 80, nullptr, buffer), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadConfigUDP(handle_, a, 1, 80, &size, nullptr), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_ReadConfigUDP(handle_, a, 1, 70000, &size, buffer), TQ_ERR_OUT_OF_RANGE);
    EXPECT_EQ(TQ_WriteConfigUDP(handle_, a, 1, 80, 16, nullptr), TQ_ERR_OUT_OF_RANGE);

    // Closing frees the handle for the next open.
    const int lan = handle_;
    ASSERT_EQ(TQ_CloseInternalUDP(lan), 0);
    EXPECT_EQ(TQ_CloseInternalUDP(lan), TQ_ERR_INVALID_HANDLE);
    handle_ = -1;
    ASSERT_EQ(TQ_OpenInternalUDP(&handle_), 0);
    EXPECT_EQ(handle_, lan);
}

// Devices that never finish a reply: each read ends within the reply limit (3000 ms, plus a margin
// for a busy machine) with a failure.
TEST_F(LanProtocolTest, RepliesThatNeverFinishEndWithinTheReplyLimit) {
    sim_->addDevice(device(8, "127.0.0.2"));
    sim_->setBlock(8, 80, pattern(300, 2));
    start();
    struct Case {
        const char* name;
        LanFaults faults;
    };
    std::vector<Case> cases(4);
    cases[0].name = "endless datagrams without a marker";
    cases[0].faults.endlessNoise = true;
    cases[1].name = "garbage inside the reply";
    cases[1].faults.garbageInside = Bytes(16, 0x3E);
    cases[2].name = "65535 datagrams announced, one sent";
    cases[2].faults.announcedCount = 0xFFFF;
    cases[3].name = "the header, then silence";
    cases[3].faults.truncateTo = 32;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim_->setFaults(8, c.faults);
        Bytes out(400);
        uint32_t size = 400;
        const Clock::time_point begin = Clock::now();
        EXPECT_NE(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 8, 80, &size, out.data()), 0);
        EXPECT_LT(secondsSince(begin), 3.0 + 0.7);
    }
}

// Garbage from the device's own address before each datagram it sends (the reply's three and the
// acknowledgements of a write's three) is nobody's reply: the device's own datagrams are taken.
TEST_F(LanProtocolTest, GarbageFromTheDevicesOwnAddressIsPassedOver) {
    sim_->addDevice(device(8, "127.0.0.2"));
    sim_->setBlock(8, 80, pattern(2000, 2));
    LanFaults garbage;
    garbage.garbageDatagramsBefore = 3;
    sim_->setFaults(8, garbage);
    start();

    Bytes out(2000);
    uint32_t size = 2000;
    ASSERT_EQ(TQ_ReadConfigUDP(handle_, ipv4("127.0.0.2"), 8, 80, &size, out.data()), 0);
    EXPECT_EQ(out, pattern(2000, 2));
    const Bytes written = pattern(2000, 6);
    ASSERT_EQ(TQ_WriteConfigUDP(handle_, ipv4("127.0.0.2"), 8, 81, 2000, written.data()), 0);
    EXPECT_EQ(sim_->block(8, 81), written);
}
