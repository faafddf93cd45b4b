// Replies that once made the SDK misbehave, each with the bytes that showed it, through the
// in-memory transport. Run under `scripts/test.sh --sanitize` they also show undefined behaviour
// that a plain build lets pass.
#include "PacketTestSupport.h"

#include "../support/FakeTransport.h"

#include <climits>

using namespace portavia::test;

namespace {

struct ReplyRegression : ::testing::Test {
    FakeTransport fake;

    void SetUp() override {
        StartSdk();
        FakeTransport::Install(TQ_HANDLE_UDP);
    }

    std::vector<int> receiveTimeouts() const {
        std::vector<int> out;
        const auto calls = fake.Calls();
        const auto waits = fake.Timeouts();
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i] == "receive") {
                out.push_back(waits[i]);
            }
        }
        return out;
    }
};

// A UDP packet in its 4136-byte datagram.
Bytes Datagram(const RefHeader& h, const Bytes& data = {}) {
    Bytes b = refPacket(h, data);
    b.resize(4136, 0);
    return b;
}

// The wait of a UDP transfer's first datagram is the caller's time-out plus the datagram's own
// time; near INT_MAX the sum wrapped to a negative time-out.
TEST_F(ReplyRegression, UdpTransferWaitDoesNotWrap) {
    const int h = fake.Open(TQ_HANDLE_UDP);
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    fake.QueueReceive(Datagram({.id = 1, .command = 7}, bytes({1, 2, 3})));
    std::vector<uint8_t> buffer(TQ_PACKET_MAX_TRANSFER);
    uint32_t size = 0, word1 = 0, word2 = 0;
    uint16_t param = 0;
    EXPECT_EQ(TQ_ReceivePacket(h, INT_MAX, buffer.data(), &size, &param, &word1, &word2), TQ_OK);
    EXPECT_EQ(size, 3u);
    for (int wait : receiveTimeouts()) {
        EXPECT_GT(wait, 0);
    }
}

// The user list on UDP, answered by one datagram that announces 271 million users: the wait
// computed from that count went past INT_MAX in the first datagram's wait.
TEST_F(ReplyRegression, UdpUserListWithHugeAnnouncedCount) {
    const int h = fake.Open(TQ_HANDLE_UDP);
    ASSERT_EQ(TQ_SetDeviceID(h, 1, 0), TQ_OK);
    // index 0xD3FE, count 0x24, command 0, param 0, word 1 0x1026FF00, word 2 0, no data
    fake.QueueReceive(Datagram({.id = 1, .index = 0xD3FE, .count = 0x24, .word1 = 0x1026FF00}));
    std::vector<TQUserHeader> users(TQ_USER_LIST_MAX);
    int count = -1;
    EXPECT_LT(TQ_GetAllUserInfo(h, users.data(), &count), 0);
    for (int wait : receiveTimeouts()) {
        EXPECT_GT(wait, 0);
    }
}

} // namespace
