// Module inputs, outputs, output events with their cache, and GPIO.
#include <vector>

#include "io_test_support.h"
#include "module/ModuleIo.h"
#include "module/ModuleStatus.h"

using namespace mqtest;
using portavia::sim::SimGpioPort;
using portavia::sim::SimIoState;

namespace {

// 74 is the 0x4A that stands second in the hand-written packet below. CountCommand looks for it to
// tell a write that was sent from one that the cache made unnecessary.
constexpr uint8_t kSetEvent = 74;
constexpr uint8_t kGetEvent = 75;

class MqIoTest : public MqIoFixture {};

TEST_F(MqIoTest, OutputEventTravelsAsHandWrittenPacket) {
    ScriptedPeer peer;
    peer.Connect();
    // The 13 bytes are start 40, command 4A, four bytes of param, four of size, flag, sum and end
    // 0A. Param 07 02 2C 01 holds event 7, value1 2 and value0 300 (0x012C); size 0A 00 14 00
    // holds 10 and 20; the flag is the first argument, 1. The sum of the first eleven bytes is
    // 0xDF.
    peer.Serve([](ScriptedPeer& p) {
        Bytes got = p.Read(13);
        EXPECT_EQ(Hex(got), "40 4A 07 02 2C 01 0A 00 14 00 01 DF 0A");
        // Reply: command 74, flag 'a', sum 0x40 + 0x4A + 0x61.
        p.Write({0x40, 0x4A, 0, 0, 0, 0, 0, 0, 0, 0, 0x61, 0xEB, 0x0A});
    });
    EXPECT_EQ(MQ_SetOutputEvent(1, 7, {300, 2, 10, 20}), 0);
    peer.Join();
    MQOutputEventValues v{};
    EXPECT_EQ(MQ_GetOutputEvent(1, 7, &v), 0); // from the cache: the peer answers nothing more
    EXPECT_EQ(v.value0, 300);
    EXPECT_EQ(v.value3, 20);
}

TEST_F(MqIoTest, InputsAndOutputsRoundTrip) {
    Connect();
    ASSERT_EQ(MQ_SetInputFunction(2, 5, 300), 0);
    int function = 0, value = 0;
    ASSERT_EQ(MQ_GetInputFunction(2, &function, &value), 0);
    EXPECT_EQ(function, 5);
    EXPECT_EQ(value, 300);
    // The input level is put straight into the simulated module, since inputs are driven from
    // outside. Status starts at -1, so the 1 can only come from the reply.
    io->With(1, [](SimIoState& s) { s.inputStatus[1] = 1; });
    int status = -1;
    ASSERT_EQ(MQ_GetInputStatus(1, 0, &status), 0);
    EXPECT_EQ(status, 1);
    ASSERT_EQ(MQ_SetOutputStatus(3, 2), 0);
    // Looking into the simulator shows that the value arrived at output 3, which the call's own 0
    // would not.
    EXPECT_EQ(io->With(1, [](SimIoState& s) { return s.outputStatus[3]; }), 2);
    // An input the reader does not have: the reply flag is converted, nothing written.
    function = -7;
    EXPECT_EQ(MQ_GetInputFunction(3, &function, &value), mq::kUnsupported);
    EXPECT_EQ(function, -7);
}

TEST_F(MqIoTest, OutputEventCacheSavesRepeatedWritesAndReads) {
    Connect();
    MQOutputEventValues v{300, 2, 10, 20};
    ASSERT_EQ(MQ_SetOutputEvent(1, 7, v), 0);
    ASSERT_EQ(MQ_SetOutputEvent(1, 7, v), 0);
    // The second write has the same four values as the cached entry, so it returns 0 without a
    // packet and the count stays at 1.
    EXPECT_EQ(CountCommand(*sim, kSetEvent), 1);
    MQOutputEventValues got{};
    ASSERT_EQ(MQ_GetOutputEvent(1, 7, &got), 0);
    // No read command was needed, because the accepted write had already filled the cache.
    EXPECT_EQ(CountCommand(*sim, kGetEvent), 0);
    // One differing value is enough to make the entry differ, so the whole assignment is sent
    // again.
    v.value2 = 11;
    ASSERT_EQ(MQ_SetOutputEvent(1, 7, v), 0);
    EXPECT_EQ(CountCommand(*sim, kSetEvent), 2);

    // What the module holds is read once, then answered from the cache.
    MQ_InitIO();
    // MQ_InitIO has emptied the cache, so the first read costs one command 75 and stores its
    // answer; the second costs nothing.
    ASSERT_EQ(MQ_GetOutputEvent(1, 7, &got), 0);
    ASSERT_EQ(MQ_GetOutputEvent(1, 7, &got), 0);
    EXPECT_EQ(CountCommand(*sim, kGetEvent), 1);
    EXPECT_EQ(got.value0, 300);
    EXPECT_EQ(got.value1, 2);
    EXPECT_EQ(got.value2, 11);
    EXPECT_EQ(got.value3, 20);
    EXPECT_EQ(MQ_GetOutputEvent(1, 8, &got), mq::kNotFound);
}

TEST_F(MqIoTest, EventCodeAndValue1AreKeptAsTheyTravel) {
    Connect();
    // Event 0x107 travels as 7 and value1 0x1FF as 0xFF: the cache holds what the module holds.
    ASSERT_EQ(MQ_SetOutputEvent(2, 0x107, {1, 0x1FF, 3, 4}), 0);
    auto r = sim->Requests().back();
    // Value0 1 in the upper half, value1 cut to 0xFF and event 7 give 0x10000 | 0xFF00 | 0x07 =
    // 0x1FF07. An uncut value1 would spill into value0's bits.
    EXPECT_EQ(r.param, 0x1FF07);
    MQOutputEventValues cached{};
    // The entry is found under 7, the number that travelled, although it was written as 0x107.
    ASSERT_EQ(MQ_GetOutputEvent(2, 7, &cached), 0);
    EXPECT_EQ(CountCommand(*sim, kGetEvent), 0);
    EXPECT_EQ(cached.value1, 0xFF);
    MQ_InitIO();
    MQOutputEventValues fromModule{};
    // With the cache emptied, this answer comes from the module and must agree with what the cache
    // gave before.
    ASSERT_EQ(MQ_GetOutputEvent(2, 7, &fromModule), 0);
    EXPECT_EQ(fromModule.value1, cached.value1);
    // The same assignment written again is seen as unchanged.
    ASSERT_EQ(MQ_SetOutputEvent(2, 7, {1, 0xFF, 3, 4}), 0);
    EXPECT_EQ(CountCommand(*sim, kSetEvent), 1);
}

TEST_F(MqIoTest, ClearingFreesCacheEntriesAndAFullCacheStillSends) {
    Connect();
    ASSERT_EQ(MQ_SetOutputEvent(0, 1, {1, 1, 1, 1}), 0);
    ASSERT_EQ(MQ_SetOutputEvent(0, 2, {2, 2, 2, 2}), 0);
    ASSERT_EQ(MQ_SetOutputEvent(1, 1, {3, 3, 3, 3}), 0);
    ASSERT_EQ(MQ_ClearOutputEvent(0, 1), 0);
    MQOutputEventValues v{};
    // The clear has to remove the cached entry together with the module's, or this read would
    // still be answered with the old values.
    EXPECT_EQ(MQ_GetOutputEvent(0, 1, &v), mq::kNotFound);
    ASSERT_EQ(MQ_ClearAllOutputEvent(0), 0);
    EXPECT_EQ(MQ_GetOutputEvent(0, 2, &v), mq::kNotFound);
    // Clearing everything under 0 leaves the entries under 1, even where the event number is the
    // same.
    ASSERT_EQ(MQ_GetOutputEvent(1, 1, &v), 0);
    EXPECT_EQ(v.value0, 3);

    // The list call takes no capacity, so the array must have the full maximum size.
    int events[MQ_OUTPUT_EVENT_LIST_MAX];
    int count = -1;
    ASSERT_EQ(MQ_GetOutputEventList(1, events, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(events[0], 1);

    // Fill the 150 entries; the 151st assignment is sent and accepted but not cached.
    MQ_InitIO();
    // Fills the cache exactly: i 0 to 99 become events 1 to 100 under 6, and i 100 to 149 become
    // events 1 to 50 under 7. Event 200 below is therefore a new entry.
    for (int i = 0; i < MQ_OUTPUT_EVENT_CACHE_SIZE; ++i) {
        ASSERT_EQ(MQ_SetOutputEvent(6 + i / 100, i % 100 + 1, {1, 0, 0, 0}), 0);
    }
    ASSERT_EQ(MQ_SetOutputEvent(7, 200, {5, 0, 0, 0}), 0);
    // Counted after the first write of event 200. Having no cached entry to compare with, the
    // identical second write goes out too and adds one.
    int sets = CountCommand(*sim, kSetEvent);
    ASSERT_EQ(MQ_SetOutputEvent(7, 200, {5, 0, 0, 0}), 0);
    EXPECT_EQ(CountCommand(*sim, kSetEvent), sets + 1);
}

TEST_F(MqIoTest, OversizedListsAreRefusedAndTheLinkStaysInStep) {
    Connect();
    io->With(1, [](SimIoState& s) { s.oversizeLists = true; });
    int events[MQ_OUTPUT_EVENT_LIST_MAX];
    int count = -1;
    EXPECT_EQ(MQ_GetOutputEventList(0, events, &count), mq::kDataError);
    // A refused list leaves the caller's count as it was.
    EXPECT_EQ(count, -1);
    MQGPIOEntry entries[MQ_GPIO_MAX_ENTRIES];
    int mode = -1;
    EXPECT_EQ(MQ_GetGPIOConfiguration(0, &mode, &count, entries), mq::kDataError);
    io->With(1, [](SimIoState& s) { s.oversizeLists = false; });
    // This succeeds only if the oversized blocks were taken off the line; bytes left over would be
    // read as the start of this reply.
    ASSERT_EQ(MQ_GetGPIOConfiguration(0, &mode, &count, entries), 0);
    EXPECT_EQ(mode, 1);
}

TEST_F(MqIoTest, GpioPortsRoundTripInEveryMode) {
    Connect();
    ASSERT_EQ(MQ_ClearAllGPIO(), 0);
    MQGPIOEntry three[3] = {{1, 2}, {3, 4}, {-5, 6}};
    ASSERT_EQ(MQ_SetInputGPIO(0, 7, 8), 0);
    ASSERT_EQ(MQ_SetOutputGPIO(1, 3, three), 0);
    ASSERT_EQ(MQ_EnableWiegandInput(26, 1), 0);
    ASSERT_EQ(MQ_EnableWiegandOutput(34, 2), 0);
    sim->ClearRequests();
    ASSERT_EQ(MQ_SetSharedGPIO(6, 1, 2, 3, three), 0);
    auto r = sim->Requests().back();
    // The param holds the number of entries passed, 3, in its upper half and port 6 in the lower.
    // The size is 4, because the pair given separately (1, 2) travels in front of the three.
    EXPECT_EQ(r.param, 0x30006);
    EXPECT_EQ(r.size, 4);

    struct Want {
        int port, mode;
        std::vector<std::pair<int32_t, int32_t>> entries;
    };
    // Each Wiegand call sets up two ports with the same entry: 2 and 3 for input, 4 and 5 for
    // output. Port 7 was only cleared, so it reads as mode 0 with no entries.
    for (const Want& w : {Want{0, 1, {{7, 8}}}, Want{1, 2, {{1, 2}, {3, 4}, {-5, 6}}}, Want{2, 4, {{26, 1}}},
                          Want{3, 4, {{26, 1}}}, Want{4, 5, {{34, 2}}}, Want{5, 5, {{34, 2}}},
                          Want{6, 3, {{1, 2}, {1, 2}, {3, 4}, {-5, 6}}}, Want{7, 0, {}}}) {
        SCOPED_TRACE(w.port);
        int mode = -1, count = -1;
        MQGPIOEntry got[MQ_GPIO_MAX_ENTRIES];
        ASSERT_EQ(MQ_GetGPIOConfiguration(w.port, &mode, &count, got), 0);
        EXPECT_EQ(mode, w.mode);
        ASSERT_EQ(count, static_cast<int>(w.entries.size()));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(got[i].a, w.entries[i].first);
            EXPECT_EQ(got[i].b, w.entries[i].second);
        }
    }
    ASSERT_EQ(MQ_DisableWiegandInput(), 0);
    ASSERT_EQ(MQ_DisableWiegandOutput(), 0);
    // The modes used here run from 0 to 5, so a sum of 0 means that ports 2, 3 and 5 are each off.
    EXPECT_EQ(io->With(1, [](SimIoState& s) { return s.ports[2].mode + s.ports[3].mode + s.ports[5].mode; }),
              0);
    ASSERT_EQ(MQ_SetDefaultGPIO(), 0);
    EXPECT_EQ(io->With(1, [](SimIoState& s) { return s.ports[4].mode; }), 5);
    // More entries than a port holds are refused before anything is sent.
    MQGPIOEntry many[MQ_GPIO_MAX_ENTRIES + 1] = {};
    // The request count is taken before the call, so an equal count afterwards proves that the
    // argument check comes ahead of the send.
    int before = static_cast<int>(sim->Requests().size());
    EXPECT_EQ(MQ_SetOutputGPIO(1, MQ_GPIO_MAX_ENTRIES + 1, many), mq::kBadArgument);
    EXPECT_EQ(static_cast<int>(sim->Requests().size()), before);
}

} // namespace
