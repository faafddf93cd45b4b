// Access-controller commands on 30-byte packets, against hand-written bytes and the simulated
// controller.
#include <memory>
#include <vector>

#include "../module/mq_test_support.h"
#include "guard/WriteGuard.h"
#include "module/ModuleStatus.h"
#include "module/QlacSim.h"

using namespace mqtest;
using portavia::sim::QlacFaults;
using portavia::sim::QlacRequest;
using portavia::sim::QlacSim;
using portavia::sim::QlacState;

namespace {

// Nothing is started automatically: a test calls Connect for the simulated controller, or sets up
// a ScriptedPeer when the exact bytes matter.
class MqQlacTest : public MqFixture {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    void Connect() {
        mq::Link().connectTimeoutMs = 3000; // at once on loopback, but the machine may be loaded
        ctl = QlacSim::Create();
        ASSERT_TRUE(ctl);
        ASSERT_EQ(MQ_InitSocket("127.0.0.1", ctl->Port(), 0), 0);
        // Protocol 2 selects the 30-byte packets. Under 0 or 1 these calls return kBadArgument and
        // send nothing.
        MQ_SetProtocol(2, 1);
    }
    // Needs at least one received request, since back() on an empty list is undefined.
    QlacRequest Last() { return ctl->Requests().back(); }

    std::unique_ptr<QlacSim> ctl;
};

TEST_F(MqQlacTest, ReaderIdRequestIsTheHandWrittenPacketAndNoiseBeforeTheReplyIsDropped) {
    ScriptedPeer peer;
    peer.Connect();
    MQ_SetProtocol(2, 1);
    // The 30 bytes are magic 4, module 4, command 1, param 4, size 4, data 4, flag 1, sum 4 and
    // end magic 4, with numbers low byte first. The magic bytes add up to 0x121, and module 1 and
    // command 5 bring the sum to 0x127, sent as 27 01 00 00. In the reply, a Q that breaks a
    // half-matched magic must count as the first byte of a new one; otherwise the real start right
    // behind the noise is missed.
    peer.Serve([](ScriptedPeer& p) {
        Bytes got = p.Read(30);
        // "QLAC", module 1, command 5, param, size, data and flag 0, sum 0x127, "CALQ".
        EXPECT_EQ(Hex(got), "51 4C 41 43 01 00 00 00 05 00 00 00 00 00 00 00 00 00 00 00 00 00 27 01 00 00 "
                            "43 41 4C 51");
        // Noise that starts the magic twice ("QLAQL"), then param 17, size 18, flag 'a', sum 0x1AB.
        p.Write({0x51, 0x4C, 0x41, 0x51, 0x4C, 0x51, 0x4C, 0x41, 0x43, 0x01, 0x00, 0x00,
                 0x00, 0x05, 0x11, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00,
                 0x00, 0x00, 0x61, 0xAB, 0x01, 0x00, 0x00, 0x43, 0x41, 0x4C, 0x51});
    });
    int first = 0, second = 0;
    EXPECT_EQ(MQ_QLAC_GetReaderID(&first, &second), 0);
    peer.Join();
    // Both results are taken from the reply's number fields: 17 is param 0x11 and 18 is size 0x12.
    EXPECT_EQ(first, 17);
    EXPECT_EQ(second, 18);
}

TEST_F(MqQlacTest, NoiseOfAnyLengthBeforeTheReplyIsDropped) {
    Connect();
    // 41 is more than a whole 30-byte packet, so the search for the magic must go on beyond one
    // packet's length.
    for (int noise : {1, 3, 5, 6, 41}) {
        SCOPED_TRACE(noise);
        ctl->With([noise](QlacState&, QlacFaults& f) { f.noiseBytes = noise; });
        int id = 0;
        EXPECT_EQ(MQ_QLAC_GetQLAConID(&id), 0);
        EXPECT_EQ(id, 1);
    }
}

TEST_F(MqQlacTest, DamagedRepliesAndAMissingLinkGiveTheirStatus) {
    Connect();
    // The sentinel stays through all three failures and is checked once at the end.
    int id = -5;
    ctl->With([](QlacState&, QlacFaults& f) { f.badEndMagic = true; });
    EXPECT_EQ(MQ_QLAC_GetQLAConID(&id), mq::kChecksum);
    // The faults are reset before the next one is set, so each reply is damaged in one way only. A
    // wrong end magic and a wrong sum give the same status.
    ctl->With([](QlacState&, QlacFaults& f) { f = QlacFaults{}, f.badSum = true; });
    EXPECT_EQ(MQ_QLAC_GetQLAConID(&id), mq::kChecksum);
    ctl->With([](QlacState&, QlacFaults& f) { f = QlacFaults{}, f.silent = true; });
    EXPECT_EQ(MQ_QLAC_GetQLAConID(&id), mq::kSocketRead);
    EXPECT_EQ(id, -5);

    // The serial line is closed: the failed send's status.
    mq::ResetLink();
    MQ_SetProtocol(2, 1);
    // Protocol 2 was chosen again so that the call gets as far as the send; with another kind it
    // would stop earlier with kBadArgument.
    EXPECT_EQ(MQ_QLAC_Relay(1, 1), mq::kSerialWrite);
}

TEST_F(MqQlacTest, AnotherPacketKindSendsNothingAndLeavesTheOutputsAlone) {
    Connect();
    for (int kind : {0, 1}) {
        SCOPED_TRACE(kind);
        MQ_SetProtocol(kind, 1);
        int first = -5, second = -5, mode = -5;
        EXPECT_EQ(MQ_QLAC_GetReaderID(&first, &second), mq::kBadArgument);
        EXPECT_EQ(MQ_QLAC_Opmode(&mode, 0), mq::kBadArgument);
        EXPECT_EQ(MQ_QLAC_Relay(1, 1), mq::kBadArgument);
        EXPECT_EQ(first, -5);
        EXPECT_EQ(second, -5);
        EXPECT_EQ(mode, -5);
    }
    // The list is empty only because Connect itself sends no controller command either.
    EXPECT_TRUE(ctl->Requests().empty());
}

// Each write goes out as the call table packs it, and reads back through the matching read at the
// index the write addressed (the switch, the door, the relay's event).
TEST_F(MqQlacTest, SettingWritesPackTheirArgumentsAndReadBack) {
    Connect();
    ASSERT_EQ(MQ_QLAC_SetSwitchSetting(1, 2, 3, 4), 0); // time 1, function 2, contact 3, switch 4
    QlacRequest r = Last();
    EXPECT_EQ(r.command, 2);
    // Time 1 and function 2 make param 0x102, function 2 and contact 3 make size 0x203, and the
    // switch travels in data. The function is thus sent twice.
    EXPECT_EQ(r.param, 0x102u);
    EXPECT_EQ(r.size, 0x203u);
    EXPECT_EQ(r.data, 4u);
    EXPECT_EQ(r.flag, 0);
    int p = 0;
    uint8_t q = 0, s = 0;
    // The switch number 4 is the key of the setting; the other three values come back through the
    // pointers.
    ASSERT_EQ(MQ_QLAC_GetSwitchSetting(4, &p, &q, &s), 0);
    EXPECT_EQ(p, 1);
    EXPECT_EQ(q, 2);
    EXPECT_EQ(s, 3);

    ASSERT_EQ(MQ_QLAC_SetAlarmOnSetting(2, 3, 4, 5, 6, 1),
              0); // on 2, off 3, repeat 4, event 5, relay 6, group 1
    r = Last();
    EXPECT_EQ(r.param, 0x201u);
    EXPECT_EQ(r.size, 0x301u);
    // Repeat 4, event 5 and relay 6 are packed one byte each: 4 << 16 | 5 << 8 | 6 = 0x40506. The
    // group travels in the flag.
    EXPECT_EQ(r.data, 0x40506u);
    EXPECT_EQ(r.flag, 1);
    int ap = 0, aq = 0, ar = 0, as = 0;
    ASSERT_EQ(MQ_QLAC_GetAlarmOnSetting(5, 6, 1, &ap, &aq, &ar, &as), 0);
    EXPECT_EQ(Last().param, 0x101u);
    EXPECT_EQ(Last().size, 5u);
    EXPECT_EQ(ap, 2);
    EXPECT_EQ(aq, 3);
    EXPECT_EQ(ar, 4);
    EXPECT_EQ(as, 1);
    // Event number 0 clears the relay's group.
    ASSERT_EQ(MQ_QLAC_SetAlarmOnSetting(0, 0, 0, 0, 6, 1), 0);
    ASSERT_EQ(MQ_QLAC_GetAlarmOnSetting(5, 6, 1, &ap, &aq, &ar, &as), 0);
    // The last output was 1 while the relay's group had an event and is 0 once it has been
    // cleared.
    EXPECT_EQ(as, 0);

    ASSERT_EQ(MQ_QLAC_SetAlarmOffSetting(9, 8, 7), 0);
    EXPECT_EQ(Last().data, 0x90807u);
    uint8_t op = 0, oq = 0;
    // Relay 7 finds the setting. The 99 matches nothing that was written, yet 9 and 8 come back.
    ASSERT_EQ(MQ_QLAC_GetAlarmOffSetting(1, 99, 7, 1, &op, &oq), 0);
    EXPECT_EQ(op, 9);
    EXPECT_EQ(oq, 8);

    ASSERT_EQ(MQ_QLAC_SetRTESetting(1, 30, 9), 0); // time 1, contact 30, switch 9
    EXPECT_EQ(Last().param, 0x103u);
    int rp = 0;
    uint8_t rq = 0;
    ASSERT_EQ(MQ_QLAC_GetRTESetting(9, &rp, &rq), 0);
    EXPECT_EQ(rp, 1);
    EXPECT_EQ(rq, 30);

    // 3000 does not fit in one byte, so the round trip also shows that the time is not cut.
    ASSERT_EQ(MQ_QLAC_SetUnLockSetting(3000, 2), 0); // 3000 ms for door 2
    int up = 0;
    ASSERT_EQ(MQ_QLAC_GetUnLockSetting(2, &up), 0);
    EXPECT_EQ(up, 3000);

    ASSERT_EQ(MQ_QLAC_SetStatusSetting(60000, 5, 1500, 7), 0); // relock, contact, held open, switch 7
    // 60000 << 8 | 5 is 0xEA6005, and 1500 << 8 | 7 below is 0x5DC07: each time sits above a
    // one-byte number. The shift binds before the OR.
    EXPECT_EQ(Last().param, 60000u << 8 | 5);
    EXPECT_EQ(Last().data, 1500u << 8 | 7);
    int sp = 0, sr = 0;
    uint8_t sq = 0;
    ASSERT_EQ(MQ_QLAC_GetStatusSetting(7, &sp, &sq, &sr), 0);
    EXPECT_EQ(sp, 60000);
    EXPECT_EQ(sq, 5);
    EXPECT_EQ(sr, 1500);
}

TEST_F(MqQlacTest, ModeBaudRateRelaysAndIdentity) {
    Connect();
    int mode = 3;
    // The second argument chooses the direction: 1 writes the pointed-to value and 0 reads into
    // it. The variable is set to 0 in between, so the 3 must come from the controller.
    ASSERT_EQ(MQ_QLAC_Opmode(&mode, 1), 0);
    mode = 0;
    ASSERT_EQ(MQ_QLAC_Opmode(&mode, 0), 0);
    EXPECT_EQ(mode, 3);
    int baud = 38400;
    ASSERT_EQ(MQ_QLAC_Baudrate(&baud, 1), 0);
    baud = 0;
    ASSERT_EQ(MQ_QLAC_Baudrate(&baud, 0), 0);
    EXPECT_EQ(baud, 38400);
    baud = 1234;
    // The controller refuses a rate it does not know, and its reply flag is turned into this
    // status.
    EXPECT_EQ(MQ_QLAC_Baudrate(&baud, 1), mq::kUnsupported);

    ASSERT_EQ(MQ_QLAC_Relay(2, 1), 0);
    // The relay number travels in data and the wanted state in the flag.
    EXPECT_EQ(Last().data, 2u);
    EXPECT_EQ(Last().flag, 1);
    EXPECT_EQ(ctl->With([](QlacState& s, QlacFaults&) { return s.relays[2]; }), 1);
    ASSERT_EQ(MQ_QLAC_Relay(2, 0), 0);
    EXPECT_EQ(ctl->With([](QlacState& s, QlacFaults&) { return s.relays[2]; }), 0);
    EXPECT_EQ(MQ_QLAC_Relay(9, 1), mq::kUnsupported);

    // The simulator otherwise answers with ID 1, so 42 shows that the value is really fetched.
    ctl->With([](QlacState& s, QlacFaults&) { s.controllerId = 42; });
    int id = 0;
    ASSERT_EQ(MQ_QLAC_GetQLAConID(&id), 0);
    EXPECT_EQ(id, 42);
}

TEST_F(MqQlacTest, LockBlockTravelsBigEndianAndLocksTheController) {
    Connect();
    // Rising byte values make every position recognisable after packing.
    const uint8_t block[12] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
    ASSERT_EQ(MQ_QLAC_LOCK(block, 1), 0);
    QlacRequest r = Last();
    EXPECT_EQ(r.command, 8);
    // The block fills the fields from the back: bytes 0 to 3 go into data, 4 to 7 into size and 8
    // to 11 into param, each with its first byte highest.
    EXPECT_EQ(r.data, 0x00010203u);
    EXPECT_EQ(r.size, 0x04050607u);
    EXPECT_EQ(r.param, 0x08090A0Bu);
    EXPECT_EQ(r.flag, 1);

    int first = 0, second = 0;
    // While the lock holds, an ordinary read is refused. Only the block that locked the controller
    // opens it again; a different one gives kMismatch and leaves it locked.
    EXPECT_EQ(MQ_QLAC_GetReaderID(&first, &second), mq::kLocked);
    uint8_t other[12] = {};
    EXPECT_EQ(MQ_QLAC_LOCK(other, 0), mq::kMismatch);
    ASSERT_EQ(MQ_QLAC_LOCK(block, 0), 0);
    EXPECT_EQ(MQ_QLAC_GetReaderID(&first, &second), 0);
    EXPECT_EQ(first, 17);
    EXPECT_EQ(second, 18);
}

} // namespace
