// Search and identify against the terminal simulator (TCP, one RS-485 line with two terminals, an
// empty line), and terminals announcing themselves on UDP.
#include "ControlTestSupport.h"

#include "common/HandleTable.h"
#include "terminal/TerminalControl.h"

#include <algorithm>

using namespace portavia::test;
using portavia::sim::CommandContext;
using portavia::sim::LinkKind;
using portavia::sim::PacketHeader;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

namespace {

// Checks how the SDK finds terminals: by searching a shared line in rounds, by asking for a single
// ID, and by waiting for a terminal to announce itself over UDP. A search sends a request,
// collects the answers, and repeats the request with the list of IDs found so far, which silences
// those terminals. The tests look at the resulting lists, the packets the simulator recorded and
// the time taken. Some call SearchTerminals directly with this short round, while the RS-485 tests
// use the public calls with their full round times.
constexpr int kShortRoundMs = 300; // loopback terminals answer at once

// Terminals on one line may answer in any order, so the IDs are sorted before comparison. Only the
// first count entries are read.
std::vector<uint32_t> Sorted(const uint32_t* ids, int count) {
    std::vector<uint32_t> v(ids, ids + count);
    std::sort(v.begin(), v.end());
    return v;
}

TEST(Search, TwoTerminalsOverTcpAndTheFoundListKeepsThemSilent) {
    StartSdkWithBuiltInKey();
    TerminalSimulator sim(ControlSimConfig());
    // The second argument affects the type reported by a search: 7 comes back as 0 for terminal 5,
    // while 16 comes back unchanged for terminal 9.
    sim.addTerminal(5, 7);
    sim.addTerminal(9, 16);
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    TQ_SetDeviceID(h, 5, 1); // the search goes plain and to everybody whatever the handle says
    uint32_t ids[TQ_SEARCH_MAX] = {};
    uint32_t types[TQ_SEARCH_MAX] = {};
    int count = -1;
    ASSERT_EQ(SearchTerminals(h, ids, types, TQ_SEARCH_MAX, &count, kShortRoundMs), TQ_OK);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 5u);
    EXPECT_EQ(types[0], 0u); // a terminal answers with the search type of a terminal
    EXPECT_EQ(ids[1], 9u);
    EXPECT_EQ(types[1], 16u);
    // The handle was set to terminal 5 before the search, and the search leaves it addressed to 0.
    // A caller must set the ID again before talking to one terminal.
    EXPECT_EQ(GetHandleRecord(h)->terminalId, 0u);

    // Round 1: the request alone; round 2: the request with the count and the found list, which
    // the terminals answer with silence, so the search ends.
    std::vector<Bytes> wire;
    for (const auto& f : sim.frames()) {
        wire.push_back(f.wire);
    }
    // Each ID takes four bytes, lowest first, so the list is 8 bytes long: 05 00 00 00 09 00 00
    // 00.
    const Bytes list = concat({le32(5), le32(9)});
    // Three frames for two terminals: a request is recorded once, not once per terminal, and the
    // answers are not among the frames.
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0], refPacket({.command = 1, .word2 = 1500}));
    EXPECT_EQ(wire[1], refPacket({.command = 1, .word1 = 2, .word2 = 1500}));
    EXPECT_EQ(wire[2], refPacket({.command = 1, .word1 = 2, .word2 = 1500}, list));

    uint32_t id = 0;
    uint32_t type = 0;
    sim.removeHandler(1);
    // From here only terminal 9 answers command 1, so the single-ID calls below have one possible
    // result.
    sim.setHandler(1, [](CommandContext& ctx) {
        if (ctx.terminal().id() == 9) {
            ctx.reply(0, 9, 16);
        }
    });
    ASSERT_EQ(TQ_GetDeviceID(h, &id, &type), TQ_OK);
    EXPECT_EQ(id, 9u);
    EXPECT_EQ(type, 16u);
    ASSERT_EQ(TQ_GetTalonisID(h, &id), TQ_OK);
    EXPECT_EQ(id, 9u);
    TQ_CloseSocket(h);
}

TEST(Search, BoundedByTheCapacityAndAnIdThatAnswersTwiceIsListedOnce) {
    StartSdkWithBuiltInKey();
    TerminalSimulator sim(ControlSimConfig());
    for (uint32_t id = 1; id <= 4; ++id) {
        sim.addTerminal(id);
    }
    int h = -1;
    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    // The fourth slot is a guard value. The search is told the capacity is 3, so the slot must
    // keep it although four terminals answer.
    uint32_t ids[4] = {0, 0, 0, 0xEEEEEEEE};
    int count = 0;
    ASSERT_EQ(SearchTerminals(h, ids, nullptr, 3, &count, kShortRoundMs), TQ_OK);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ids[3], 0xEEEEEEEEu) << "nothing written past the capacity";
    // The fourth answer was read off the line too: the next command gets its own reply.
    TQ_SetDeviceID(h, 4, 0);
    ASSERT_EQ(TQ_SetTime(h, 77), TQ_OK);
    uint32_t t = 0;
    ASSERT_EQ(TQ_GetTime(h, &t), TQ_OK);
    // The subtraction is unsigned, so one check covers both ends: a clock at 76 would give
    // 4294967295 and fail, while 77 and 78 pass.
    EXPECT_LE(t - 77, 1u);

    // Terminal 2 answers every request twice and ignores the found list.
    sim.setHandler(1, [](CommandContext& ctx) {
        // A request with word1 above 0 is followed by the found list as a separate packet, so the
        // handler takes that packet off the line before it answers.
        if (ctx.request().header.word1 > 0) {
            ctx.receive(1000);
        }
        ctx.reply(0, ctx.terminal().id(), 7);
        if (ctx.terminal().id() == 2) {
            ctx.reply(0, 2, 7);
        }
    });
    uint32_t all[TQ_SEARCH_MAX] = {};
    // No terminal falls silent here, so the search has to end without that help and still list
    // each ID once.
    ASSERT_EQ(SearchTerminals(h, all, nullptr, TQ_SEARCH_MAX, &count, kShortRoundMs), TQ_OK);
    EXPECT_EQ(Sorted(all, count), (std::vector<uint32_t>{1, 2, 3, 4}));
    TQ_CloseSocket(h);
}

TEST(Search, TwoTerminalsOnOneRs485Line) {
    StartSdkWithBuiltInKey();
    TerminalSimulator sim(ControlSimConfig());
    sim.addTerminal(3);
    sim.addTerminal(8);
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial485(sim.openPty().c_str(), 115200, &h), TQ_OK);
    uint32_t ids[TQ_SEARCH_MAX] = {};
    int count = 0;
    const auto start = SteadyClock::now();
    ASSERT_EQ(TQ_SearchTalonis(h, ids, &count), TQ_OK);
    // The first round finds both terminals and the second finds nobody new, hence at least two
    // full round times.
    EXPECT_GE(MsSince(start), 2 * kTQSearchRoundMs) << "a round that finds someone is followed by another";
    EXPECT_EQ(Sorted(ids, count), (std::vector<uint32_t>{3, 8}));

    // Each terminal on the line by its ID: its own clock, disabled on its own.
    for (uint32_t id : {3u, 8u}) {
        ASSERT_EQ(TQ_SetDeviceID(h, id, 0), TQ_OK);
        ASSERT_EQ(TQ_SetTime(h, 1000000 * id), TQ_OK);
    }
    for (uint32_t id : {8u, 3u}) {
        TQ_SetDeviceID(h, id, 0);
        uint32_t t = 0;
        ASSERT_EQ(TQ_GetTime(h, &t), TQ_OK);
        EXPECT_LE(t - 1000000 * id, 1u) << id;
    }
    TQ_SetDeviceID(h, 8, 0);
    ASSERT_EQ(TQ_Disable(h, 30), TQ_OK);
    EXPECT_TRUE(sim.with(8, [](SimTerminal& t) { return t.state<TerminalControlState>().isDisabled(); }));
    // Terminal 3 hears the same line, so this shows that a command acts only on the terminal whose
    // ID the handle carries.
    EXPECT_FALSE(sim.with(3, [](SimTerminal& t) { return t.state<TerminalControlState>().isDisabled(); }));
    ASSERT_EQ(TQ_Enable(h), TQ_OK);
    EXPECT_FALSE(sim.with(8, [](SimTerminal& t) { return t.state<TerminalControlState>().isDisabled(); }));
    TQ_CloseSerial485(h);
}

TEST(Search, AnEmptyLineGivesNothingAfterOneRound) {
    StartSdkWithBuiltInKey();
    TerminalSimulator sim(ControlSimConfig()); // no terminal on the line
    int h = -1;
    ASSERT_EQ(TQ_OpenSerial485(sim.openPty().c_str(), 115200, &h), TQ_OK);
    uint32_t ids[TQ_SEARCH_MAX] = {};
    int count = -1;
    const auto start = SteadyClock::now();
    // Finding nobody is a success with a count of 0, not an error; count starts at -1 to prove
    // that it was written.
    ASSERT_EQ(TQ_SearchTalonis(h, ids, &count), TQ_OK);
    const long long elapsed = MsSince(start);
    EXPECT_EQ(count, 0);
    EXPECT_GE(elapsed, kTQSearchRoundMs);
    // The extra second allows for scheduling delays. The frame count below is the direct proof
    // that only one round was made.
    EXPECT_LT(elapsed, kTQSearchRoundMs + 1000);
    EXPECT_EQ(sim.frames().size(), 1u) << "one request, no found list";

    uint32_t types[TQ_SEARCH_MAX] = {};
    const auto deviceStart = SteadyClock::now();
    ASSERT_EQ(TQ_SearchDevice(h, ids, types, &count), TQ_OK);
    EXPECT_EQ(count, 0);
    // TQ_SearchDevice has its own round time, so it is measured from a separate start.
    EXPECT_GE(MsSince(deviceStart), kTQDeviceSearchRoundMs);
    EXPECT_LT(MsSince(deviceStart), kTQDeviceSearchRoundMs + 1000);
    TQ_CloseSerial485(h);
}

TEST(ClientAddress, TerminalAnnouncesItselfOnUdp) {
    StartSdkWithBuiltInKey();
    TerminalSimulator sim(ControlSimConfig());
    sim.addTerminal(33);
    const uint16_t port = sim.listenUdp();
    int h = -1;
    ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", port, &h), TQ_OK);

    // The handle is already open, so the announcement waits in its socket until the call below
    // reads it. 1470 is the TCP port the terminal reports, not the port this packet is sent to.
    ASSERT_TRUE(portavia::sim::announceOnUdp(sim, 33, 1470, "127.0.0.1", port));
    char address[TQ_ADDRESS_TEXT_MAX] = "x";
    uint32_t id = 0;
    int tcpPort = 0;
    ASSERT_EQ(TQ_GetClientIPAddress(h, address, &id, &tcpPort, 2000), TQ_OK);
    EXPECT_STREQ(address, "127.0.0.2");
    EXPECT_EQ(id, 33u);
    EXPECT_EQ(tcpPort, 1470);

    // A packet that is not an announcement, and silence: -315.
    PacketHeader notAnnouncement;
    // The packet carries the same terminal ID but another command, so the ID alone must not be
    // taken for an announcement.
    notAnnouncement.command = 1;
    notAnnouncement.word1 = 33;
    ASSERT_TRUE(sim.sendUdpPacket(notAnnouncement, "127.0.0.1", port));
    EXPECT_EQ(TQ_GetClientIPAddress(h, address, &id, &tcpPort, 2000), TQ_ERR_RETRY);
    const auto start = SteadyClock::now();
    EXPECT_EQ(TQ_GetClientIPAddress(h, address, &id, &tcpPort, 200), TQ_ERR_RETRY);
    // Ten milliseconds below the 200 ms limit, to tolerate timer rounding.
    EXPECT_GE(MsSince(start), 190);
    // Too small an address buffer is refused, not overrun.
    ASSERT_TRUE(portavia::sim::announceOnUdp(sim, 33, 1470, "127.0.0.1", port));
    char small[9] = "unset";
    EXPECT_EQ(GetClientIPAddress(h, small, sizeof small, &id, &tcpPort, 2000), TQ_ERR_OUT_OF_RANGE);
    EXPECT_STREQ(small, "unset");
    TQ_CloseSocketUDP(h);

    ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
    // Announcements are read only from UDP handles; a TCP handle is refused as unsupported.
    EXPECT_EQ(TQ_GetClientIPAddress(h, address, &id, &tcpPort, 10), TQ_ERR_NOT_SUPPORTED);
    TQ_CloseSocket(h);
}

} // namespace
