// Terminals that never finish a reply: every call ends within its time-out (plus a margin for a
// busy machine) with a failure status, whatever the peer trickles, repeats or promises.
#include "PacketTestSupport.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "packet/TerminalPacket.h"
#include "terminal/TerminalUserStore.h"
#include "terminal/TerminalUsers.h"
#include "transport/Transports.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace portavia::test;
using portavia::sim::CommandContext;
using portavia::sim::Faults;
using portavia::sim::TerminalSimulator;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kTimeoutMs = 300;
constexpr int kMarginMs = 700;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A terminal on one link kind, with the handle the SDK opened to it.
struct Line {
    const char* name;
    std::function<int(TerminalSimulator&)> open; // the handle, or < 0
    std::function<void(int)> close;
};

const Line kStreamLines[] = {
    {"TCP",
     [](TerminalSimulator& sim) {
         int h = -1;
         return TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h) == TQ_OK ? h : -1;
     },
     [](int h) { TQ_CloseSocket(h); }},
    {"RS-232",
     [](TerminalSimulator& sim) {
         int h = -1;
         return TQ_OpenSerial(sim.openPty().c_str(), 115200, &h) == TQ_OK ? h : -1;
     },
     [](int h) { TQ_CloseSerial(h); }},
};

struct MisbehavingTerminal : ::testing::Test {
    TerminalSimulator sim{TestSimConfig()};

    void SetUp() override {
        StartSdk();
        sim.addTerminal(1);
        // 38: a requested transfer of word 1 bytes.
        sim.setHandler(38, [](CommandContext& ctx) {
            const Bytes data = pattern(ctx.request().header.word1, 9);
            ctx.replyData(0, ctx.request().header.word1, 0, data);
        });
    }

    // Runs call on a fresh handle to the terminal over each line while the faults hold; it must
    // fail with one of the codes given and end within the time-out plus the margin.
    void expectBounded(const Faults& faults, const std::function<int(int)>& call, std::vector<int> codes,
                       long long limitMs = kTimeoutMs) {
        for (const Line& line : kStreamLines) {
            SCOPED_TRACE(line.name);
            sim.setFaults(Faults{});
            const int h = line.open(sim);
            ASSERT_GE(h, 0);
            TQ_SetDeviceID(h, 1, 0);
            sim.setFaults(faults);
            const auto start = Clock::now();
            const int rc = call(h);
            const long long took = MsSince(start);
            EXPECT_NE(std::find(codes.begin(), codes.end(), rc), codes.end()) << "status " << rc;
            EXPECT_LT(took, limitMs + kMarginMs);
            line.close(h);
        }
    }
};

int SimpleWithTimeout(int h) {
    return TQSimpleExchange(h, {.command = 4, .replyTimeoutMs = kTimeoutMs});
}

// A byte every 60 ms keeps within the marker's 100 ms per byte; the 40-byte reply would need
// 2.4 s, which once was granted as long as bytes kept coming.
TEST_F(MisbehavingTerminal, DrippedReplyEndsAtItsTimeOut) {
    expectBounded(Faults{.byteIntervalMs = 60}, SimpleWithTimeout, {TQ_ERR_RECEIVE, TQ_ERR_RECEIVE_TIMEOUT});
}

// "{{<" over and over never forms the marker; each byte comes in time, and the search once ran
// for as long as they did.
TEST_F(MisbehavingTerminal, EndlessMarkerPrefixEndsAtTheTimeOut) {
    Faults faults;
    faults.endlessMarkerPrefix = true;
    expectBounded(faults, SimpleWithTimeout, {TQ_ERR_RECEIVE_TIMEOUT, TQ_ERR_BAD_PACKET});
    Faults dripped = faults;
    dripped.byteIntervalMs = 20;
    expectBounded(dripped, SimpleWithTimeout, {TQ_ERR_RECEIVE_TIMEOUT, TQ_ERR_BAD_PACKET});
}

TEST_F(MisbehavingTerminal, GarbageInsideAReplyIsRefused) {
    Faults inside;
    inside.garbageInsideReply = bytes({'>', '>', '}', '}', 0x00, 0x7B});
    expectBounded(inside, SimpleWithTimeout, {TQ_ERR_BAD_PACKET, TQ_ERR_CHECKSUM});
    std::vector<uint8_t> buffer(5000);
    uint32_t size = 0;
    expectBounded(inside,
                  [&](int h) {
                      return TQRequestedTransfer(h,
                                                 {.command = 38, .word1 = 5000, .replyTimeoutMs = kTimeoutMs},
                                                 buffer.data(), 5000, &size);
                  },
                  {TQ_ERR_BAD_PACKET, TQ_ERR_CHECKSUM});
}

TEST_F(MisbehavingTerminal, SilenceAfterTheHeaderEndsAtTheTimeOut) {
    Faults faults;
    faults.silenceAfterPackets = 0;
    faults.headerBeforeSilence = true;
    expectBounded(faults, SimpleWithTimeout, {TQ_ERR_RECEIVE, TQ_ERR_RECEIVE_TIMEOUT});
}

// A transfer that announces 65535 packets and sends one: the wait for the next header is the
// call's time-out.
TEST_F(MisbehavingTerminal, TransferOfMorePacketsThanFollowEndsAtTheTimeOut) {
    Faults faults;
    faults.announcedPacketCount = 0xFFFF;
    std::vector<uint8_t> buffer(100);
    uint32_t size = 0;
    expectBounded(
        faults,
        [&](int h) {
            return TQRequestedTransfer(h, {.command = 38, .word1 = 100, .replyTimeoutMs = kTimeoutMs},
                                       buffer.data(), 100, &size);
        },
        {TQ_ERR_RECEIVE, TQ_ERR_RECEIVE_TIMEOUT}, 2 * kTimeoutMs);
}

// A transfer in 20 whole packets, each 250 ms after the last, so each just inside the call's
// 300 ms: every packet once had the whole time-out again. The 5000-byte buffer takes 3 packets of
// 2048 bytes, so the transfer has 3 x 300 ms, and a transfer cut short hands nothing out.
TEST_F(MisbehavingTerminal, PacketsEachJustInTimeDoNotStretchATransfer) {
    std::vector<uint8_t> buffer(5000);
    uint32_t size = 0;
    const auto transfer = [&](int h) {
        size = 1;
        const int rc = TQRequestedTransfer(h, {.command = 38, .word1 = 5000, .replyTimeoutMs = kTimeoutMs},
                                           buffer.data(), 5000, &size);
        EXPECT_EQ(size, 0u);
        return rc;
    };
    // Packets that come as a terminal sends them, 20 ms apart, make it (over every line). (First:
    // the terminal stays busy with a slow answer for a while after the SDK gave up on it.)
    for (const Line& line : kStreamLines) {
        SCOPED_TRACE(line.name);
        sim.setFaults(Faults{.packetIntervalMs = 20, .chunkSize = 256});
        const int h = line.open(sim);
        ASSERT_GE(h, 0);
        TQ_SetDeviceID(h, 1, 0);
        EXPECT_EQ(TQRequestedTransfer(h, {.command = 38, .word1 = 5000, .replyTimeoutMs = kTimeoutMs},
                                      buffer.data(), 5000, &size),
                  TQ_OK);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.end()), pattern(5000, 9));
        line.close(h);
    }
    expectBounded(Faults{.packetIntervalMs = 250, .chunkSize = 256}, transfer, {TQ_ERR_RECEIVE_TIMEOUT},
                  3 * kTimeoutMs);
}

// The user list of one user, its 116 bytes in 8 packets a second apart: each packet is within the
// list's 500 ms + 5000 ms, and the list once came back complete after 7 s. That time is the
// deadline of the whole list.
TEST_F(MisbehavingTerminal, UserListInSlowPacketsEndsAtTheListsDeadline) {
    sim.with(1, [](portavia::sim::SimTerminal& t) {
        portavia::sim::StoredUser user;
        user.header[0] = 7;
        t.state<portavia::sim::UserStore>().users[7] = user;
    });
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    sim.setFaults(Faults{.packetIntervalMs = 1000, .chunkSize = 16});
    std::vector<TQUserHeader> headers(TQ_USER_LIST_MAX);
    int count = -1;
    const auto start = Clock::now();
    EXPECT_EQ(TQ_GetAllUserInfo(h, headers.data(), &count), TQ_ERR_RECEIVE_TIMEOUT);
    const long long took = MsSince(start);
    EXPECT_GE(took, 500 + kTQCountedReplyBaseMs - 50);
    EXPECT_LT(took, 500 + kTQCountedReplyBaseMs + kMarginMs);
    EXPECT_EQ(count, -1);
    TQ_CloseSocket(h);
}

// A user list announced as 0xFFFFFFFF users and then nothing: the call waits as for the users it
// can take (one here: 500 ms + 5000 ms), not INT_MAX ms.
TEST_F(MisbehavingTerminal, CountedListWaitsOnlyForWhatItCanTake) {
    Faults faults;
    faults.announcedCount = 0xFFFFFFFF;
    faults.silenceAfterPackets = 1;
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    sim.setFaults(faults);
    TQUserHeader header{};
    int count = -1;
    const auto start = Clock::now();
    EXPECT_EQ(GetAllUserInfoWithCapacity(h, &header, 1, &count), TQ_ERR_RECEIVE);
    EXPECT_LT(MsSince(start), 500 + kTQCountedReplyBaseMs + kMarginMs);
    EXPECT_EQ(count, -1);
    TQ_CloseSocket(h);
}

} // namespace
