// The transports and the packet layer against the terminal simulator on loopback and pseudo-terminals.
#include "PacketTestSupport.h"

#include "../support/SharedValue.h"

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "packet/TerminalPacket.h"
#include "transport/Transports.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <thread>

using namespace portavia::test;
using portavia::sim::CommandContext;
using portavia::sim::Faults;
using portavia::sim::TerminalSimulator;
using Clock = std::chrono::steady_clock;

namespace {

// Whole milliseconds, rounded down: 299.9 ms counts as 299. That is one reason why the lower
// bounds in these tests sit a little under the time-out. The steady clock does not jump when the
// system time is set.
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Joins the real SDK to a simulator with one terminal. Tests open a handle over their transport
// and run exchangeAll, whose checks depend on the two handlers set up here, so a change to either
// handler has to be matched there.
struct SimLink : ::testing::Test {
    TerminalSimulator sim{TestSimConfig()};
    SharedValue<Bytes> received; // data of the last announced transfer the terminal took

    void SetUp() override {
        StartSdk();
        sim.addTerminal(1);
        // 9: announced transfer; 38: requested transfer of word 1 bytes.
        sim.setHandler(9, [this](CommandContext& ctx) {
            // An announced transfer has two replies: this one tells the sender to go ahead with
            // the data, the one at the end reports how many bytes came. If no data arrives, the
            // second is left out and the SDK has to time out.
            ctx.reply(0);
            auto data = ctx.receive(5000);
            if (!data) {
                return;
            }
            // Stored before the final reply goes out, so the value is there when the SDK's call
            // returns and exchangeAll compares it.
            received.Set(data->data);
            ctx.reply(0, static_cast<uint32_t>(data->data.size()));
        });
        sim.setHandler(38, [](CommandContext& ctx) {
            // The second argument, 9, must match the one in exchangeAll's last check. The upload
            // uses 3, which keeps the two directions apart.
            const Bytes data = pattern(ctx.request().header.word1, 9);
            ctx.replyData(0, ctx.request().header.word1, 0, data);
        });
    }

    // Simple, announced and requested exchanges of size bytes on an open handle.
    void exchangeAll(int h, uint32_t size) {
        EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_OK);
        const Bytes data = pattern(size, 3);
        TQReply final;
        EXPECT_EQ(
            TQAnnouncedTransfer(h, {.command = 9, .word1 = size}, data.data(), size, -1, nullptr, &final),
            TQ_OK);
        EXPECT_EQ(received.Get(), data);
        EXPECT_EQ(final.word1, size);
        // One byte of spare room, and the call is told of it, so a transfer that delivers a byte
        // too many shows up in got instead of being cut off at size.
        std::vector<uint8_t> buffer(size + 1);
        uint32_t got = 0;
        EXPECT_EQ(TQRequestedTransfer(h, {.command = 38, .word1 = size}, buffer.data(), size + 1, &got),
                  TQ_OK);
        // Compares just the bytes reported as received, so a wrong count fails as surely as wrong
        // contents.
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + got), pattern(size, 9));
    }
};

TEST_F(SimLink, TcpPlainAndEncrypted) {
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    // The same handle and connection serve both rounds; encryption is switched by setting the
    // device ID again.
    for (int encrypted : {0, 1}) {
        SCOPED_TRACE(encrypted);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, encrypted), TQ_OK);
        sim.clearFrames();
        exchangeAll(h, 5000);
        // The data packets of the announced transfer went encrypted as the handle is.
        size_t dataPackets = 0;
        for (const auto& f : sim.frames()) {
            // The announcement has command 9 too but carries no data, so the length tells the data
            // packets from it.
            if (f.header.command == 9 && f.header.length > 0) {
                ++dataPackets;
                EXPECT_EQ(f.header.encrypted(), encrypted == 1);
            }
        }
        // 5000 bytes are 4096 + 904 in plain packets and 2048 + 2048 + 904 in encrypted ones.
        EXPECT_EQ(dataPackets, encrypted ? 3u : 2u);
    }
    Faults f;
    f.replyCodeFor[4] = 107;
    sim.setFaults(f);
    // The terminal's refusal, reply code 107, reaches the caller as -9999 and not as 107.
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), -9999);
    EXPECT_EQ(TQ_CloseSocket(h), TQ_OK);
    // The first close gave up the handle, so a second one is refused.
    EXPECT_EQ(TQ_CloseSocket(h), TQ_ERR_INVALID_HANDLE);
}

TEST_F(SimLink, TcpSingleReplyFoundAfterGarbage) {
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    Faults f;
    // The noise ends in "{{<", which runs straight into the real marker as "{{<{{<<". The search
    // has to drop that false start without losing the two braces after it.
    f.garbageBeforeMarker = bytes({'{', '{', '{', 'x', '{', '{', '<'});
    sim.setFaults(f);
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_OK);
    sim.setFaults(Faults{.badChecksum = true});
    // The packet is found and complete but its sum is wrong, which is reported as a checksum error
    // and not as a time-out.
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_ERR_CHECKSUM);
    TQ_CloseSocket(h);
}

TEST_F(SimLink, UdpWithAcknowledgements) {
    const uint16_t port = sim.listenUdp();
    int h = -1;
    ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", port, &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    exchangeAll(h, 5000);
    // Packet 0 of the PC's transfer was acknowledged by the terminal, packet 0 of the terminal's by
    // the PC: the terminal saw a param-111 packet for command 38.
    bool acknowledged = false;
    // The simulator's frames are what it received, so a param-111 packet for command 38 in this
    // list can only have come from the SDK.
    for (const auto& f : sim.frames()) {
        acknowledged |= f.header.command == 38 && f.header.param == 111;
    }
    EXPECT_TRUE(acknowledged);

    // A withheld acknowledgement fails the transfer with -102.
    TQ_SetDefaultTimeout(h, 300);
    sim.setFaults(Faults{.withholdUdpAcks = true});
    const Bytes data = pattern(5000);
    EXPECT_EQ(TQAnnouncedTransfer(h, {.command = 9, .word1 = 5000}, data.data(), 5000, -1), TQ_ERR_SEND);
    EXPECT_EQ(TQ_CloseSocketUDP(h), TQ_OK);
}

TEST_F(SimLink, UdpHearsOnlyTheTerminalUnlessAskedToLearnTheSender) {
    const uint16_t port = sim.listenUdp();
    int h = -1;
    ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", port, &h), TQ_OK);
    RawLine stranger = RawLine::udp("127.0.0.3", 0);
    const Bytes announcement = refPacket({.id = 77, .command = 1, .param = 1, .word1 = 77});
    // The SDK's socket is reached at the same port number as the terminal's, on 127.0.0.1. Three
    // loopback addresses stand for terminal, PC and stranger.
    const sockaddr_in pc = ipv4("127.0.0.1", port);

    ASSERT_TRUE(stranger.sendTo(announcement, pc));
    EXPECT_EQ(ReceiveSinglePacket(h, 300, nullptr), TQ_ERR_RECEIVE);

    // Sent again because the receive above dropped the first copy. With the last argument true,
    // the same datagram is accepted and its sender remembered.
    ASSERT_TRUE(stranger.sendTo(announcement, pc));
    TQReply reply;
    ASSERT_EQ(ReceiveSinglePacket(h, 1000, &reply, true), TQ_OK);
    EXPECT_EQ(reply.word1, 77u);
    sockaddr_in sender{};
    ASSERT_TRUE(GetLastUdpSender(&sender));
    // Just the address is compared; the stranger's port was picked by the system.
    EXPECT_EQ(sender.sin_addr.s_addr, ipv4("127.0.0.3", 0).sin_addr.s_addr);
    TQ_CloseSocketUDP(h);
}

TEST(TcpTransport, ConnectGivesUpAfterFiveSeconds) {
    StartSdk();
    // A listener whose queue is full: further connection attempts get no answer at all.
    RawLine listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = ipv4("127.0.0.1", 0);
    ASSERT_EQ(::bind(listener.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener.fd(), 0), 0);
    socklen_t n = sizeof a;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&a), &n);
    std::vector<RawLine> fillers;
    // With a backlog of 0 the kernel still queues a connection, so several fillers are used. They
    // are non-blocking because the ones that find the queue full would otherwise hang in connect.
    for (int i = 0; i < 3; ++i) {
        fillers.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
        ::connect(fillers.back().fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // Gives the fillers' handshakes time to fill the queue before the SDK tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto start = Clock::now();
    int h = -1;
    EXPECT_EQ(TQ_OpenSocket("127.0.0.1", ntohs(a.sin_port), &h), TQ_ERR_TCP_SOCKET);
    EXPECT_GE(MsSince(start), 4900);
    EXPECT_LT(MsSince(start), 7000);
    EXPECT_EQ(GetHandleRecord(0), nullptr); // no handle left behind
}

TEST(TcpTransport, RefusedAndBadAddressesGive202) {
    StartSdk();
    RawLine probe(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = ipv4("127.0.0.1", 0);
    ::bind(probe.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    ::getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&a), &n);
    probe = RawLine(); // nothing listens there now
    int h = -1;
    EXPECT_EQ(TQ_OpenSocket("127.0.0.1", ntohs(a.sin_port), &h), TQ_ERR_TCP_SOCKET);
    EXPECT_EQ(TQ_OpenSocket("not an address", 1470, &h), TQ_ERR_TCP_SOCKET);
    EXPECT_EQ(TQ_OpenSocketUDP("300.1.1.1", 1470, &h), TQ_ERR_UDP_SOCKET);
    EXPECT_EQ(GetHandleRecord(0), nullptr);
}

// Part of a reply and then silence is too little (-105), not nothing (-104): the wait that timed
// out after the first 20 bytes once discarded them.
TEST(TcpTransport, PeerThatSendsTwentyBytesAndFallsSilent) {
    StartSdk();
    RawLine listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a = ipv4("127.0.0.1", 0);
    ::bind(listener.fd(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener.fd(), 4);
    socklen_t n = sizeof a;
    ::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&a), &n);
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", ntohs(a.sin_port), &h), TQ_OK);
    // The open above succeeds before this accept because the kernel completes the handshake for a
    // listening socket.
    RawLine peer(::accept(listener.fd(), nullptr, nullptr));
    const Bytes packet = refPacket({.command = 4});
    const Bytes twenty(packet.begin(), packet.begin() + 20);

    ASSERT_TRUE(peer.write(twenty));
    uint8_t buffer[40];
    const auto start = Clock::now();
    // The part that came is returned, not -1, and the next check shows that the call waited its
    // whole time-out for the other 20 bytes.
    EXPECT_EQ(TcpReceive(h, buffer, 40, 300), 20);
    EXPECT_GE(MsSince(start), 290);
    EXPECT_EQ(Bytes(buffer, buffer + 20), twenty);

    ASSERT_TRUE(peer.write(twenty));
    EXPECT_EQ(TQ_ReceiveSinglePacket(h, 300, nullptr, nullptr, nullptr), TQ_ERR_RECEIVE_TIMEOUT);
    // Nothing at all is still nothing.
    EXPECT_EQ(TcpReceive(h, buffer, 40, 100), -1);
    EXPECT_EQ(TQ_ReceiveSinglePacket(h, 100, nullptr, nullptr, nullptr), TQ_ERR_RECEIVE);
    TQ_CloseSocket(h);
}

TEST_F(SimLink, Rs232OnAPseudoTerminalThroughAComName) {
    SetSerialPortPath("COM7", sim.openPty());
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial("COM7", 115200, &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 1);
    exchangeAll(h, 3000);
    // The handle belongs to an RS-232 line, so the RS-485 close refuses it and leaves it open. The
    // proper close on the next line would fail otherwise.
    EXPECT_EQ(TQ_CloseSerial485(h), TQ_ERR_INVALID_HANDLE);
    EXPECT_EQ(TQ_CloseSerial(h), TQ_OK);
    // The same line opens again once closed.
    ASSERT_EQ(TQ_OpenSerial("COM7", 9600, &h), TQ_OK);
    EXPECT_EQ(GetTimeoutForSize(h, 4096), 14740);
    TQ_SetDeviceID(h, 1, 0);
    EXPECT_EQ(TQSimpleExchange(h, {.command = 4}), TQ_OK);
    TQ_CloseSerial(h);
}

TEST(SerialTransport, NamesThatMapToNoDeviceAreRefused) {
    StartSdk();
    ClearSerialPortPaths();
    SetSerialPortPath("COM3", "/etc/passwd");
    ::setenv(kSerialPortsEnvironmentVariable, "COM4=/dev/null,COM5=/tmp/x", 1);
    int h = -1;
    // COM3, COM4 and COM5 are mapped, but to things that are not serial lines; the others are no
    // valid names or paths outside the devices, one of them by way of "..".
    for (const char* name :
         {"COM3", "COM4", "COM5", "/etc/passwd", "/dev/../etc/passwd", "COM0", "LPT1", ""}) {
        EXPECT_EQ(TQ_OpenSerial(name, 115200, &h), TQ_ERR_SERIAL) << name;
    }
    EXPECT_EQ(TQ_OpenSerial485(nullptr, 115200, &h), TQ_ERR_SERIAL);
    EXPECT_EQ(GetHandleRecord(0), nullptr);
    EXPECT_EQ(SerialPortPath("com2"), "/dev/ttyS1");
    // The name does map to /dev/null, yet opening it failed above: looking up a path does not
    // check that it is a terminal line, opening does.
    EXPECT_EQ(SerialPortPath("COM4"), "/dev/null");
}

TEST(SerialTransport, TwoTerminalsOnOneRs485Line) {
    StartSdk();
    TerminalSimulator sim(TestSimConfig());
    sim.addTerminal(1);
    sim.addTerminal(2);
    // 2: each terminal answers with its own ID in word 1.
    sim.setHandler(2, [](CommandContext& ctx) { ctx.reply(0, ctx.terminal().id() * 100); });
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial485(sim.openPty().c_str(), 38400, &h), TQ_OK);
    // Going 2, 1, 2 on one open handle shows that the address may change between exchanges and
    // that no reply is left over from the terminal before. Word 1 comes back as 200, 100, 200.
    for (uint32_t id : {2u, 1u, 2u}) {
        TQ_SetDeviceID(h, id, 0);
        TQReply reply;
        ASSERT_EQ(TQSimpleExchange(h, {.command = 2}, &reply), TQ_OK);
        EXPECT_EQ(reply.word1, id * 100);
    }
    TQ_SetDeviceID(h, 3, 0);
    TQ_SetDefaultTimeout(h, 300);
    EXPECT_EQ(TQSimpleExchange(h, {.command = 2}), TQ_ERR_RECEIVE_TIMEOUT); // nobody answers ID 3
    EXPECT_EQ(TQ_CloseSerial485(h), TQ_OK);
}

// The read's time-out is a deadline: bytes that keep coming do not extend it.
TEST(SerialTransport, ByteEvery50msDoesNotStretchTheRead) {
    StartSdk();
    TerminalSimulator sim(TestSimConfig());
    sim.addTerminal(1);
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial(sim.openPty().c_str(), 115200, &h), TQ_OK);
    TQ_SetDeviceID(h, 1, 0);
    sim.setFaults(Faults{.byteIntervalMs = 50});
    ASSERT_EQ(TQ_SendSinglePacket(h, 4, 0, 0, 0, 1000), TQ_OK);
    uint8_t reply[40];
    const auto start = Clock::now();
    const int got = SerialRead(h, reply, 40, 300);
    // The whole 40-byte reply would take about 2 seconds at 50 ms a byte. A time-out that
    // restarted with each byte would run that long, well past this limit; the 700 ms are slack for
    // a busy machine.
    EXPECT_LT(MsSince(start), 300 + 700);
    ASSERT_GT(got, 0);
    EXPECT_LT(got, 40);
    const Bytes whole = refPacket({.id = 1, .command = 4});
    // About six bytes fit into 300 ms. The exact number depends on timing, so what came is
    // compared with the same length of the full reply.
    EXPECT_EQ(Bytes(reply, reply + got), Bytes(whole.begin(), whole.begin() + got));
    TQ_CloseSerial(h);
}

// Small datagrams from the terminal every 30 ms never fill the receive; its time-out is still a
// deadline for the whole receive.
TEST(UdpTransport, TrickleOfSmallDatagramsDoesNotStretchTheReceive) {
    StartSdk();
    RawLine peer = RawLine::udp("127.0.0.2", 0);
    sockaddr_in bound{};
    socklen_t n = sizeof bound;
    ::getsockname(peer.fd(), reinterpret_cast<sockaddr*>(&bound), &n);
    const uint16_t port = ntohs(bound.sin_port);
    int h = -1;
    ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", port, &h), TQ_OK);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const sockaddr_in pc = ipv4("127.0.0.1", port);
        // At most 100 datagrams at 30 ms, about 3 seconds, so the thread ends by itself even if
        // done is never set. That is also long enough to expose a receive that starts its wait
        // anew with each datagram.
        for (int i = 0; i < 100 && !done; ++i) {
            peer.sendTo(Bytes(8, 0x55), pc);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    std::vector<uint8_t> buffer(kTQUdpFrameSize);
    const auto start = Clock::now();
    // Use EXPECT, not ASSERT, between starting the thread and joining it: a failed ASSERT returns
    // at once, and destroying a thread that was not joined ends the program.
    EXPECT_EQ(UdpReceive(h, buffer.data(), kTQUdpFrameSize, 300), -1);
    EXPECT_LT(MsSince(start), 300 + 700);
    done = true;
    sender.join();
    TQ_CloseSocketUDP(h);
}

TEST(SerialTransport, Rs232WriteStopsAtItsTimeOut) {
    StartSdk();
    // A line whose far end never reads: the write fills the line's buffer and stops.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Holds the far end open to the end of the test. If it were closed, the write would fail with
    // an error instead of stopping on a full buffer.
    RawLine keep(master);
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial(::ptsname(master), 115200, &h), TQ_OK);
    // 1 MiB, far more than a pseudo-terminal buffers, so the write cannot finish. It must report
    // the part the line took, which is above 0 and below the full size.
    const Bytes big(1 << 20, 0x55);
    const auto start = Clock::now();
    const int written = SerialWrite(h, big.data(), static_cast<uint32_t>(big.size()), 200);
    EXPECT_GT(written, 0);
    EXPECT_LT(written, static_cast<int>(big.size()));
    EXPECT_GE(MsSince(start), 195);
    EXPECT_LT(MsSince(start), 1000);
    TQ_CloseSerial(h);
}

} // namespace
