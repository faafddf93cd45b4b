// The LAN peer simulator against hand-laid datagrams: the bytes it answers with and the sequence
// rules it keeps, so that the SDK's tests can rely on it.
#include "LanReference.h"

#include "guard/WriteGuard.h"
#include "lan/LanPeerSimulator.h"

#include <gtest/gtest.h>

using namespace portavia::test::lan;
using portavia::sim::LanCipher;
using portavia::sim::LanDeviceConfig;
using portavia::sim::LanPeerSimulator;

namespace {

LanCipher simCipher(const RefKey& k) {
    return LanCipher::derive(k.passPhrase, k.block);
}

// Hand-laid plain headers: marker, ID, flag 1, sequence, 0, index, count, length, command, param, words.
Bytes header(uint32_t id, uint16_t seq, uint16_t command, uint16_t param, uint32_t length = 0,
             uint32_t w1 = 0, uint32_t w2 = 0, uint16_t index = 0, uint16_t count = 1) {
    return cat({Bytes{'{', '{', '<', '<'}, le32(id), Bytes{1}, le16(seq), Bytes{0}, le16(index), le16(count),
                le32(length), le16(command), le16(param), le32(w1), le32(w2)});
}

} // namespace

TEST(LanPeerSimulator, AnswersABroadcastSearchWithHandWorkedBytes) {
    RefKey key = testLanKey();
    LanPeerSimulator sim(simCipher(key));
    LanDeviceConfig a;
    a.terminalId = 5;
    a.deviceType = 1;
    a.address = "127.0.0.3";
    sim.addDevice(a);
    uint16_t port = sim.start();

    RawUdp pc;
    Bytes request = header(0, 0, 1184, 0);
    // "{{<<" is 366, flag 1, count 1, command 1184 = A0 04: 532 in all.
    ASSERT_EQ(byteSum(request), 532u);
    pc.sendTo("127.255.255.255", port, refDatagram(key, request));

    std::string from;
    Bytes reply = pc.receive(2000, &from);
    ASSERT_EQ(reply.size(), 982u);
    EXPECT_EQ(from, "127.0.0.3");
    Bytes expected = {0x7B, 0x7B, 0x3C, 0x3C, 0x05, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00,
                      0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0x04,
                      0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    EXPECT_EQ(refPlainHeader(key, reply), expected);
    // Checksum 366 + ID 5 + flag 1 + sequence 1 + count 1 + A0 + 04 + word 1 5 + word 2 1 = 544, right
    // after the header since there is no data.
    EXPECT_EQ(slice(reply, 32, 8), (Bytes{0x20, 0x02, 0x00, 0x00, '>', '>', '}', '}'}));
    EXPECT_EQ(slice(reply, 40, 942), Bytes(942, 0));
    EXPECT_TRUE(sim.records().at(0).broadcast);
}

TEST(LanPeerSimulator, ReplyWithDataWaitsForTheAcknowledgementWithTheNextNumber) {
    RefKey key = testLanKey();
    LanPeerSimulator sim(simCipher(key));
    LanDeviceConfig a;
    a.terminalId = 9;
    a.address = "127.0.0.4";
    Bytes block(1000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 7);
    }
    a.blocks[80] = block;
    sim.addDevice(a);
    uint16_t port = sim.start();

    RawUdp pc;
    pc.sendTo("127.0.0.4", port, refDatagram(key, header(9, 0, 1186, 80)));
    Bytes first = pc.receive(2000);
    ASSERT_EQ(first.size(), 982u);
    // Sequence 1, index 0 of 2, 928 bytes (A0 03), command 1186 (A2 04).
    EXPECT_EQ(refPlainHeader(key, first), header(9, 1, 1186, 0, 928, 0, 0, 0, 2));
    EXPECT_EQ(refCbc(key, slice(first, 32, 928), false), slice(block, 0, 928));

    // Without the acknowledgement nothing more comes; a wrong number is not taken for it.
    EXPECT_TRUE(pc.receive(200).empty());
    pc.sendTo("127.0.0.4", port, refDatagram(key, header(9, 3, 1186, 1)));
    EXPECT_TRUE(pc.receive(200).empty());
    pc.sendTo("127.0.0.4", port, refDatagram(key, header(9, 2, 1186, 1)));
    Bytes second = pc.receive(2000);
    ASSERT_EQ(second.size(), 982u);
    // 72 bytes of data, 80 on the wire: the trailer sits at 32 + 80.
    EXPECT_EQ(refPlainHeader(key, second), header(9, 3, 1186, 0, 72, 0, 0, 1, 2));
    Bytes data = refCbc(key, slice(second, 32, 80), false);
    EXPECT_EQ(slice(data, 0, 72), slice(block, 928, 72));
    EXPECT_EQ(slice(data, 72, 8), Bytes(8, 0));
    EXPECT_EQ(slice(second, 116, 4), (Bytes{'>', '>', '}', '}'}));
}

TEST(LanPeerSimulator, WriteIsAcknowledgedAndStoredAndALinkLocalDeviceHearsOnlyBroadcasts) {
    // A block of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed;
    RefKey key = testLanKey();
    LanPeerSimulator sim(simCipher(key));
    LanDeviceConfig a;
    a.terminalId = 12;
    a.address = "127.0.0.5";
    a.linkLocal = true;
    sim.addDevice(a);
    uint16_t port = sim.start();

    RawUdp pc;
    pc.sendTo("127.0.0.5", port, refDatagram(key, header(12, 0, 1187, 80, 0, 20)));
    EXPECT_TRUE(pc.receive(200).empty());

    pc.sendTo("127.255.255.255", port, refDatagram(key, header(12, 0, 1187, 80, 0, 20)));
    EXPECT_EQ(refPlainHeader(key, pc.receive(2000)), header(12, 1, 1187, 0));
    Bytes block(20, 0x5A);
    pc.sendTo("127.255.255.255", port, refDatagram(key, header(12, 2, 1187, 80, 20, 20), block));
    EXPECT_EQ(refPlainHeader(key, pc.receive(2000)), header(12, 3, 1187, 1));
    EXPECT_EQ(refPlainHeader(key, pc.receive(2000)), header(12, 4, 1187, 0));
    EXPECT_EQ(sim.block(12, 80), block);
}
