// Module identity, search, lock, clock and system parameters against the module simulator.
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "guard/WriteGuard.h"
#include "module/ModuleSim.h"
#include "module/ModuleLink.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"
#include "mq_test_support.h"

using namespace mqtest;
using portavia::sim::ModuleContext;
using portavia::sim::ModuleFaults;
using portavia::sim::ModuleSim;
using portavia::sim::SimModule;

namespace {

// Collects the rates a search tries, in order. The list is shared by the tests, so each one clears
// it before its search.
std::vector<int> g_bauds;
void RecordBaud(const char*, int baud) {
    g_bauds.push_back(baud);
}

// Tells a value served from the SDK's memory from one fetched over the line: only the latter adds
// a request. Command 3 reads a parameter, 1 writes one.
int CountCommand(ModuleSim& sim, uint8_t command) {
    int n = 0;
    for (const auto& r : sim.Requests()) {
        n += r.command == command ? 1 : 0;
    }
    return n;
}

class MqSimTest : public MqFixture {
  protected:
    // The SDK's own calls write values of the test's making: the write guard is for the program.
    portavia::sim::UnreadWritesAllowed allowed_;
    // A TCP line with one plain module and the SDK connected to it.
    std::unique_ptr<ModuleSim> ConnectTcp(uint16_t id = 1, bool network = false) {
        // The module is on the line before the SDK connects. The caller has to hold the returned
        // simulator for as long as it talks to the module.
        auto sim = ModuleSim::CreateTcp(false);
        EXPECT_TRUE(sim);
        sim->AddModule(id, network);
        EXPECT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
        // For a plain module the SDK's id is set to 0, whatever id the module has. A test that
        // needs the real id must call MQ_SetProtocol itself.
        MQ_SetProtocol(network ? 1 : 0, network ? id : 0);
        // Drops parameter values the SDK may still remember, so that counts of requests start from
        // nothing known.
        MQ_Reconnect();
        return sim;
    }
};

// The rates are tried from the fastest down and the search ends at the first that answers, so 9600
// is missing from the list. The outputs start at -1 so that a found 0 can be told from one not
// written.
TEST_F(MqSimTest, FindsAModuleOnAPtyAtAnUnknownRateInAsciiMode) {
    auto sim = ModuleSim::CreatePty(19200, true);
    ASSERT_TRUE(sim);
    sim->AddModule(7, false);
    g_bauds.clear();
    int baud = 0, ascii = -1, network = -1, id = -1;
    ASSERT_EQ(MQ_SearchModule(sim->SlavePath().c_str(), &baud, &ascii, &network, &id, RecordBaud), 0);
    EXPECT_EQ(baud, 19200);
    EXPECT_EQ(ascii, 1);
    EXPECT_EQ(network, 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(g_bauds, (std::vector<int>{115200, 57600, 38400, 19200}));
    EXPECT_GT(sim->BytesAtOtherRates(), 0); // what came at the wrong rates was noise to the module
    EXPECT_EQ(MQ_GetProtocol(), 0);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);

    // The link stays at the found setting: identify the module.
    int type = -9, version = -9, sensor = -9;
    // The simulator's default identity is S, 3, E, which gives type 2, version 3 and sensor 3.
    ASSERT_EQ(MQ_GetModuleInfo(&type, &version, &sensor), 0);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(sensor, 3);
    EXPECT_STREQ(MQ_GetModuleString(type, version, sensor), "Quillet Smart-SW V1.3");
}

// With nobody answering, all five rates are tried, down to 9600. The search works with a time-out
// of its own making, so the fixture's 400 ms must be back after a failure too.
TEST_F(MqSimTest, SearchOnASilentPortTriesFiveRatesAndRestoresTheTimeOut) {
    auto sim = ModuleSim::CreatePty(19200, false); // no module on the line
    ASSERT_TRUE(sim);
    g_bauds.clear();
    int baud = 0, ascii = 0, network = 0, id = 0;
    EXPECT_EQ(MQ_SearchModule(sim->SlavePath().c_str(), &baud, &ascii, &network, &id, RecordBaud),
              mq::kNotFound);
    EXPECT_EQ(g_bauds, (std::vector<int>{115200, 57600, 38400, 19200, 9600}));
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);
}

// The callback runs before the port is opened, hence one entry. A port that does not open ends the
// search at once with kSerialOpen, not with kNotFound after five rates.
TEST_F(MqSimTest, SearchOnAPortThatDoesNotOpen) {
    g_bauds.clear();
    int baud = 0, ascii = 0, network = 0, id = 0;
    EXPECT_EQ(MQ_SearchModule("/nonexistent/tty", &baud, &ascii, &network, &id, RecordBaud), mq::kSerialOpen);
    EXPECT_EQ(g_bauds.size(), 1u);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);
}

// The search leaves the SDK set to what it found, so MQ_Reset reaches module 12 without a call to
// MQ_SetProtocol. The count of 1 also shows that the search itself resets nothing.
TEST_F(MqSimTest, SearchOverTcpFindsANetworkModule) {
    auto sim = ModuleSim::CreateTcp(false);
    sim->AddModule(12, true);
    int ascii = -1, network = -1, id = -1;
    ASSERT_EQ(MQ_SearchModuleBySocket("127.0.0.1", sim->Port(), &ascii, &network, &id), 0);
    EXPECT_EQ(ascii, 0);
    EXPECT_EQ(network, 1);
    EXPECT_EQ(id, 12);
    EXPECT_EQ(MQ_GetProtocol(), 1);
    EXPECT_EQ(MQ_GetModuleID(), 12);
    EXPECT_EQ(MQ_Reset(), 0);
    EXPECT_EQ(sim->With([](auto& modules, auto&) { return modules[0].resets; }), 1);
}

// Modules 3, 4 and 5 share the line. Ids passed as known stay silent, so naming 4 leaves 3 and 5,
// and naming all three gives kNotFound with a count of 0.
TEST_F(MqSimTest, SearchByIdSkipsKnownModulesAndBoundsTheAnswers) {
    auto sim = ModuleSim::CreateTcp(false);
    for (uint16_t id : {3, 4, 5}) {
        sim->AddModule(id, true);
    }
    ASSERT_EQ(MQ_InitSocket("127.0.0.1", sim->Port(), 0), 0);
    const uint16_t known[] = {4};
    uint16_t found[4] = {};
    int count = -1;
    ASSERT_EQ(MQ_SearchModuleIDEx(known, 1, found, 4, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(found[0], 3);
    EXPECT_EQ(found[1], 5);

    // Room for one id while three modules answer: the count is cut to 1, and the marker behind it
    // shows any write past the end.
    uint16_t one[2] = {0, 0xBEEF};
    ASSERT_EQ(MQ_SearchModuleIDEx(nullptr, 0, one, 1, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(one[1], 0xBEEF); // nothing written past the capacity

    const uint16_t all[] = {3, 4, 5};
    EXPECT_EQ(MQ_SearchModuleIDEx(all, 3, found, 4, &count), mq::kNotFound);
    EXPECT_EQ(count, 0);

    int id = 0;
    EXPECT_EQ(MQ_SearchModuleID(&id), 0);
    EXPECT_EQ(id, 3);
}

// A wrong password gives kMismatch and leaves the module locked. MQ_ChangePassword takes the new
// password first and the old one second; swapping them would still compile, as both are 16 bytes.
TEST_F(MqSimTest, LockRefusesCommandsUntilUnlockedWithTheRightPassword) {
    auto sim = ConnectTcp();
    const uint8_t empty[16] = {};
    uint8_t secret[16];
    for (int i = 0; i < 16; ++i) {
        secret[i] = static_cast<uint8_t>(0xF0 + i);
    }
    ASSERT_EQ(MQ_Lock(), 0);
    EXPECT_EQ(MQ_Reset(), mq::kLocked);
    EXPECT_EQ(MQ_Unlock(secret), mq::kMismatch);
    EXPECT_EQ(MQ_Reset(), mq::kLocked);
    EXPECT_EQ(MQ_Unlock(empty), 0);
    EXPECT_EQ(MQ_Reset(), 0);

    ASSERT_EQ(MQ_ChangePassword(secret, empty), 0);
    EXPECT_EQ(MQ_ChangePassword(empty, empty), mq::kMismatch); // the old password no longer fits
    ASSERT_EQ(MQ_Lock(), 0);
    EXPECT_EQ(MQ_Unlock(empty), mq::kMismatch);
    EXPECT_EQ(MQ_Unlock(secret), 0);
    EXPECT_EQ(MQ_Reset(), 0);
}

// The challenge can be read while the module is locked. Writing the challenge itself back does not
// unlock it; only the matching reset code does, and it clears the password as well.
TEST_F(MqSimTest, ChallengeCodeResetsAForgottenPassword) {
    auto sim = ConnectTcp();
    std::array<uint8_t, 32> challenge{}, reset{};
    sim->With([&](auto& modules, auto&) {
        modules[0].password.fill(0x5A);
        modules[0].locked = true;
        challenge = modules[0].challenge;
        reset = modules[0].resetCode;
    });
    uint8_t code[32] = {};
    ASSERT_EQ(MQ_ReadChallengeCode(code), 0);
    EXPECT_TRUE(std::equal(challenge.begin(), challenge.end(), code));
    EXPECT_EQ(MQ_WriteChallengeCode(code), mq::kMismatch);
    EXPECT_EQ(MQ_WriteChallengeCode(reset.data()), 0);
    EXPECT_EQ(MQ_Reset(), 0); // unlocked
    const uint8_t empty[16] = {};
    ASSERT_EQ(MQ_Lock(), 0);
    EXPECT_EQ(MQ_Unlock(empty), 0); // the password was cleared
}

// Sets the time zone of the whole process and puts the old one back on destruction, so later tests
// are not affected. A variable that was not set is removed again rather than left empty.
class TzGuard {
  public:
    explicit TzGuard(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) {
            // A copy, because the setenv below may invalidate the pointer that getenv returned.
            old_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    ~TzGuard() {
        if (had_) {
            setenv("TZ", old_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

  private:
    bool had_ = false;
    std::string old_;
};

TEST_F(MqSimTest, ClockTravelsAsLocalDateAndTime) {
    // POSIX counts the offset westwards, so KST-9 means nine hours ahead of UTC.
    TzGuard tz("KST-9");
    auto sim = ConnectTcp();
    // 2023-11-14 22:13:20 UTC is 2023-11-15 07:13:20 at UTC+9.
    ASSERT_EQ(MQ_SetTime(1700000000), 0);
    auto sent = sim->Requests().back();
    // Param carries the date and size the time: 17 0B 0F is year 23 after 2000, month 11, day 15,
    // and 07 0D 14 is 07:13:20. The sum is 40 + 3A + 31 + 28 = D3.
    EXPECT_EQ(Hex(sent.bytes), "40 3A 17 0B 0F 00 07 0D 14 00 00 D3 0A");
    EXPECT_EQ(sim->With([](auto& m, auto&) { return m[0].lastClockSet; }),
              (std::array<int, 6>{2023, 11, 15, 7, 13, 20}));
    int64_t t = 0;
    ASSERT_EQ(MQ_GetTime(&t), 0);
    // The module's clock runs on between the two calls, so two seconds of drift are allowed.
    EXPECT_NEAR(static_cast<double>(t), 1700000000.0, 2.0);

    // 0 is not sent as a date in 1970: all the date and time bytes are zero.
    ASSERT_EQ(MQ_SetTime(0), 0);
    EXPECT_EQ(Hex(sim->Requests().back().bytes), "40 3A 00 00 00 00 00 00 00 00 00 7A 0A");
}

// The SDK remembers three states: a value, not supported, and not read yet. -1 may be a real value
// (119) or the output for an unsupported parameter (114), so only the returned status tells them
// apart.
TEST_F(MqSimTest, ParametersAreReadOnceAndUnchangedWritesAreNotSent) {
    auto sim = ConnectTcp();
    sim->With([](auto& m, auto&) {
        m[0].params[113] = 0;  // a real value of 0
        m[0].params[119] = -1; // a real value of -1
        m[0].params.erase(114);
        m[0].params[115] = 5;
    });
    int v = 0;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(MQ_GetSysParameter(113, &v), 0);
        EXPECT_EQ(v, 0);
        ASSERT_EQ(MQ_GetSysParameter(119, &v), 0);
        EXPECT_EQ(v, -1);
        EXPECT_EQ(MQ_GetSysParameter(114, &v), mq::kNotFound);
        EXPECT_EQ(v, -1);
        ASSERT_EQ(MQ_GetSysParameter(115, &v), 0);
    }
    EXPECT_EQ(CountCommand(*sim, 3), 5); // 113, 119, 114 once; 115 (template count) every time

    EXPECT_EQ(MQ_SetSysParameter(114, '1'), mq::kNotFound); // known unsupported: not sent
    // An id the SDK does not know is refused before anything is sent, unlike 114, which is a known
    // id that this module lacks. The request counts below hold only because of that.
    EXPECT_EQ(MQ_SetSysParameter(999, 1), mq::kBadArgument);
    EXPECT_EQ(MQ_GetSysParameter(999, &v), mq::kBadArgument);
    EXPECT_EQ(MQ_SetSysParameter(113, 0), 0); // equal to the cached value: not sent
    EXPECT_EQ(CountCommand(*sim, 1), 0);

    ASSERT_EQ(MQ_SetSysParameter(102, '1'), 0); // not read yet: always sent
    // The first write put the value into memory, so this equal one succeeds without a request.
    ASSERT_EQ(MQ_SetSysParameter(102, '1'), 0);
    EXPECT_EQ(CountCommand(*sim, 1), 1);
    ASSERT_EQ(MQ_Save(), 0);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);
    EXPECT_EQ(sim->With([](auto& m, auto&) { return m[0].saved.at(102); }), '1');

    // A new connection forgets everything.
    MQ_Reconnect();
    ASSERT_EQ(MQ_GetSysParameter(113, &v), 0);
    EXPECT_EQ(CountCommand(*sim, 3), 6);
}

// One unsupported parameter does not fail the whole call: reading gives -1 in its place, and
// writing skips it and goes on to 103. An unknown id such as 999 does fail the call.
TEST_F(MqSimTest, MultiParameterCalls) {
    auto sim = ConnectTcp();
    sim->With([](auto& m, auto&) {
        m[0].params.erase(114);
        m[0].params[102] = '2';
    });
    const int ids[] = {102, 114, 110};
    int values[3] = {};
    ASSERT_EQ(MQ_GetMultiSysParameter(3, ids, values), 0);
    EXPECT_EQ(values[0], '2');
    EXPECT_EQ(values[1], -1);
    // Three characters packed into one int: S in the top byte, 3 in bits 8 to 15 and E in the
    // lowest, 53003345 in hex.
    EXPECT_EQ(values[2], 'S' << 24 | '3' << 8 | 'E');

    const int setIds[] = {102, 114, 103};
    const int setValues[] = {'1', '1', '1'};
    ASSERT_EQ(MQ_SetMultiSysParameter(3, setIds, setValues), 0);
    EXPECT_EQ(sim->With([](auto& m, auto&) { return m[0].params.at(103); }), '1');

    const int bad[] = {102, 999};
    EXPECT_EQ(MQ_SetMultiSysParameter(2, bad, setValues), mq::kBadArgument);
}

// Parameters 131, 109 and 118 change the packet kind, the id and the ASCII mode at the module's
// end, so the SDK must follow in the same call. The MQ_Reset after each write proves that both
// ends still understand each other.
TEST_F(MqSimTest, WritingLinkParametersChangesHowTheSdkTalks) {
    auto sim = ConnectTcp(5);
    // ConnectTcp leaves the id at 0 for a plain module. Network mode will address the id held
    // here, so it must be the module's 5.
    MQ_SetProtocol(0, 5);
    // Network mode: network packets to the same module id.
    ASSERT_EQ(MQ_SetSysParameter(131, '1'), 0);
    EXPECT_EQ(MQ_GetProtocol(), 1);
    EXPECT_EQ(MQ_GetModuleID(), 5);
    ASSERT_EQ(MQ_Reset(), 0);
    EXPECT_TRUE(sim->Requests().back().network);

    // A new module id: the module already answers with it.
    ASSERT_EQ(MQ_SetSysParameter(109, 6), 0);
    EXPECT_EQ(MQ_GetModuleID(), 6);
    ASSERT_EQ(MQ_Reset(), 0);
    EXPECT_EQ(sim->Requests().back().moduleId, 6);

    // ASCII-hex mode on both ends.
    ASSERT_EQ(MQ_SetSysParameter(118, '1'), 0);
    EXPECT_EQ(mq::Link().socketAscii, 1);
    EXPECT_TRUE(sim->Ascii());
    ASSERT_EQ(MQ_Reset(), 0);

    // Back to plain packets.
    ASSERT_EQ(MQ_SetSysParameter(131, '0'), 0);
    EXPECT_EQ(MQ_GetProtocol(), 0);
    ASSERT_EQ(MQ_Reset(), 0);
    EXPECT_FALSE(sim->Requests().back().network);

    // A rejected write leaves the packet kind alone.
    sim->With([](auto& m, auto&) { m[0].params.erase(131); });
    MQ_InitSysParameter();
    EXPECT_EQ(MQ_SetSysParameter(131, '1'), mq::kNotFound);
    EXPECT_EQ(MQ_GetProtocol(), 0);
}

// The raised time-out has to be taken back on failure as well: the second save is answered with
// 80, ends in kBusy, and the setting must be 400 again.
TEST_F(MqSimTest, LongOperationsRaiseTheTimeOutOnlyForTheirCall) {
    auto sim = ConnectTcp();
    EXPECT_EQ(MQ_CalibrateSensor(), 0);
    EXPECT_EQ(MQ_Save(), 0);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);
    sim->With([](auto& m, auto&) {
        EXPECT_EQ(m[0].calibrations, 1);
        EXPECT_EQ(m[0].saveCount, 1);
    });
    sim->SetHandler(2, [](ModuleContext& c) { c.Reply(0x80); }); // busy
    EXPECT_EQ(MQ_Save(), mq::kBusy);
    EXPECT_EQ(MQ_GetGenericCommandTimeout(), 400);
}

// The first letter alone does not settle the type: S3E is 2 but S1L is 4. For an unknown letter
// parameter 114 decides, type 1 if the module has it and 0 if not. An unknown sensor letter gives
// -1.
TEST_F(MqSimTest, ModuleTypeFromIdentityAndTheOldTypeProbe) {
    struct Case {
        int32_t identity;
        bool has114;
        int type, version, sensor;
    } cases[] = {
        {'S' << 24 | '3' << 8 | 'E', true, 2, 3, 3}, {'P' << 24 | '7' << 8 | 'D', true, 3, 7, 5},
        {'S' << 24 | '1' << 8 | 'L', true, 4, 1, 1}, {'A' << 24 | '2' << 8 | 'T', true, 5, 2, 1},
        {'X' << 24 | '0' << 8 | 'A', true, 1, 0, 0}, {'X' << 24 | '0' << 8 | 'Q', false, 0, 0, -1},
    };
    auto sim = ConnectTcp();
    for (const auto& c : cases) {
        sim->With([&](auto& m, auto&) {
            m[0].params[110] = c.identity;
            if (c.has114) {
                m[0].params[114] = '1';
            } else {
                m[0].params.erase(114);
            }
        });
        // Without this the identity and the presence of 114 could still be those of the case
        // before.
        MQ_Reconnect();
        int type = -9, version = -9, sensor = -9;
        ASSERT_EQ(MQ_GetModuleInfo(&type, &version, &sensor), 0);
        EXPECT_EQ(type, c.type) << std::hex << c.identity;
        EXPECT_EQ(version, c.version) << std::hex << c.identity;
        EXPECT_EQ(sensor, c.sensor) << std::hex << c.identity;
    }
}

// The arguments are type, version and sensor. Version -1 leaves the version out, while 0 still
// prints V1.0. Sensor -1 adds no suffix, and a type outside the table gets the name Unknown.
TEST(MqModuleString, NamesSuffixesAndVersion) {
    EXPECT_STREQ(MQ_GetModuleString(4, 2, 1), "KRM3000FC V1.2");
    EXPECT_STREQ(MQ_GetModuleString(5, -1, 1), "KRX3100");
    EXPECT_STREQ(MQ_GetModuleString(0, 5, 2), "KRM3020-TH V1.5");
    EXPECT_STREQ(MQ_GetModuleString(3, -1, 3), "Quillet Pass-SW");
    EXPECT_STREQ(MQ_GetModuleString(2, 0, -1), "Quillet Smart V1.0");
    EXPECT_STREQ(MQ_GetModuleString(9, 1, 0), "Unknown-OP V1.1");
}

TEST_F(MqSimTest, FaultsOnTheLine) {
    auto sim = ConnectTcp(2, true);
    // Replaces the whole set of faults, so each case runs with the faults it names and none left
    // over from the one before.
    auto setFaults = [&](ModuleFaults f) { sim->With([&](auto&, auto& faults) { faults = f; }); };

    setFaults({.noiseBytes = 5});
    EXPECT_EQ(MQ_Reset(), 0);
    setFaults({.badEndByte = true});
    EXPECT_EQ(MQ_Reset(), mq::kChecksum);
    setFaults({.badChecksum = true});
    EXPECT_EQ(MQ_Reset(), mq::kChecksum);
    setFaults({.strayReplyId = 9}); // another module's busy reply comes first
    EXPECT_EQ(MQ_Reset(), 0);

    // A late reply is not taken for the answer of the next command.
    setFaults({.replyDelayMs = 600});
    // The delay of 600 ms exceeds the 400 ms time-out, so the answer for 110 arrives when nobody
    // waits for it. The next read has to give 2, the id this module was added with, and not the
    // value of 110.
    int v = 0;
    EXPECT_EQ(mq::ReadSysParameter(110, &v), mq::kSocketRead);
    setFaults({}); // waits for the late reply to go out
    ASSERT_EQ(mq::ReadSysParameter(109, &v), 0);
    EXPECT_EQ(v, 2);
}

// The faults give the same statuses as on TCP, except that silence is kSerialRead here and
// kSocketRead there.
TEST_F(MqSimTest, SerialLineFaults) {
    auto sim = ModuleSim::CreatePty(9600, false);
    ASSERT_TRUE(sim);
    sim->AddModule(1, false);
    ASSERT_EQ(MQ_InitCommPort(sim->SlavePath().c_str(), 9600, 0), 0);
    EXPECT_EQ(MQ_Reset(), 0);
    sim->With([](auto&, auto& f) { f.noiseBytes = 3; });
    EXPECT_EQ(MQ_Reset(), 0);
    sim->With([](auto&, auto& f) { f = ModuleFaults{.badEndByte = true}; });
    EXPECT_EQ(MQ_Reset(), mq::kChecksum);
    sim->With([](auto&, auto& f) { f = ModuleFaults{.silent = true}; });
    EXPECT_EQ(MQ_Reset(), mq::kSerialRead);
    // At another rate the module hears only noise.
    sim->With([](auto&, auto& f) { f = ModuleFaults{}; });
    // Changes the SDK's end only; the simulated line stays at 9600. Going back to that rate is
    // enough to be understood again.
    ASSERT_EQ(MQ_SetBaudrate(19200), 0);
    EXPECT_EQ(MQ_Reset(), mq::kSerialRead);
    ASSERT_EQ(MQ_SetBaudrate(9600), 0);
    EXPECT_EQ(MQ_Reset(), 0);
    // A refused rate must leave the one in use alone, as the next line checks.
    EXPECT_EQ(MQ_SetBaudrate(4), mq::kSerialConfig); // too slow to pace raw data
    EXPECT_EQ(mq::Link().baudRate, 9600);
}

// Sent chunks are collected in the handler, and their concatenation must equal the block, which
// shows that none is lost, repeated or out of order.
TEST_F(MqSimTest, DataPacketsBothWaysThroughTheSimulator) {
    auto sim = ConnectTcp(1, true);
    std::vector<uint8_t> received;
    sim->SetHandler(0x90, [&](ModuleContext& c) {
        std::vector<uint8_t> chunk;
        if (c.AcceptDataChunk(chunk)) {
            received.insert(received.end(), chunk.begin(), chunk.end());
        }
    });
    std::vector<uint8_t> block(10000);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    ASSERT_EQ(MQ_SendDataPacket(0x90, block.data(), 10000, 4096), 0);
    EXPECT_EQ(sim->With([&](auto&, auto&) { return received; }), block);

    // The reply announcing the size goes out ahead of the chunks. MQ_Command takes that reply, and
    // MQ_ReceiveDataPacket must follow with the same command to fetch the data.
    sim->SetHandler(0x91, [&](ModuleContext& c) {
        c.Reply(0x61, 0, static_cast<int32_t>(block.size()));
        c.SendDataChunks(0x91, block, 4096);
    });
    int param = 0, size = 0;
    uint8_t flag = 0;
    ASSERT_EQ(MQ_Command(0x91, &param, &size, &flag), 0);
    ASSERT_EQ(size, 10000);
    // Four bytes more than the block, as wide as a chunk's sum. They are cut off again before the
    // comparison.
    std::vector<uint8_t> back(10000 + 4);
    ASSERT_EQ(MQ_ReceiveDataPacket(0x91, back.data(), 10000), 0);
    back.resize(10000);
    EXPECT_EQ(back, block);
}

} // namespace
