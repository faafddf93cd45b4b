// Clock, state, maintenance, communication lock, relays, doors and the person-facing reads against
// the terminal simulator over TCP, plain and encrypted, and over UDP.
#include "ControlTestSupport.h"

#include "terminal/TerminalControl.h"

#include <openssl/sha.h>

using namespace portavia::test;
using portavia::sim::CommunicationLock;
using portavia::sim::PresentedInput;
using portavia::sim::RelayDoorState;
using portavia::sim::SimTerminal;
using portavia::sim::TerminalControlState;
using portavia::sim::TerminalSimulator;

namespace {

// Runs each test three times, over plain TCP, encrypted TCP and UDP, against a simulated terminal
// with ID 1. The fixture installs the shared test keys, starts a listener and opens an SDK handle
// to it, so a test body begins with a working link. Tests then drive the terminal through the TQ_
// calls and use terminal() to prepare or inspect what the simulator holds, so both ends of a
// command are checked. Order matters inside a test, because the simulated terminal keeps its state
// (disabled, busy, locked, input already read) from one call to the next.
enum Link { kTcpPlain, kTcpEncrypted, kUdp };

struct ControlOverLink : ::testing::TestWithParam<Link> {
    // GoogleTest builds a new fixture for each test and parameter, so counters such as restarts
    // start afresh and can be compared with exact values.
    TerminalSimulator sim{ControlSimConfig()};
    int h = -1;

    // A failed ASSERT here makes GoogleTest skip the test body, so no test runs on a handle that
    // did not open. TearDown still runs, possibly with h at -1.
    void SetUp() override {
        StartSdkWithBuiltInKey();
        sim.addTerminal(1);
        if (GetParam() == kUdp) {
            ASSERT_EQ(TQ_OpenSocketUDP("127.0.0.2", sim.listenUdp(), &h), TQ_OK);
        } else {
            ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
        }
        // The last argument is 1 only for kTcpEncrypted. The other two links pass 0, and the
        // firmware test relies on this difference when it counts packets.
        ASSERT_EQ(TQ_SetDeviceID(h, 1, GetParam() == kTcpEncrypted ? 1 : 0), TQ_OK);
    }
    // Both close calls are made whatever the link, so one of them gets a handle of the other kind.
    // Their results are therefore not checked.
    void TearDown() override {
        TQ_CloseSocket(h);
        TQ_CloseSocketUDP(h);
    }

    // Runs fn on terminal 1 and hands back its result. The plain auto return type drops
    // references, so callers get a copy they can compare after the call has ended.
    template <class Fn> auto terminal(Fn&& fn) { return sim.with(1, std::forward<Fn>(fn)); }
};

TEST_P(ControlOverLink, ClockStateAndMaintenance) {
    ASSERT_EQ(TQ_SetTime(h, 1700000000), TQ_OK);
    uint32_t t = 0;
    ASSERT_EQ(TQ_GetTime(h, &t), TQ_OK);
    // The terminal's clock may tick between the set and the read, so one second of drift is
    // accepted.
    EXPECT_GE(t, 1700000000u);
    EXPECT_LE(t, 1700000001u);

    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_OK);
    ASSERT_EQ(TQ_Disable(h, 30), TQ_OK);
    EXPECT_TRUE(terminal([](SimTerminal& x) {
        const auto& s = x.state<TerminalControlState>();
        return s.isDisabled() && s.disableValue == 30;
    }));
    ASSERT_EQ(TQ_Enable(h), TQ_OK);
    EXPECT_FALSE(terminal([](SimTerminal& x) { return x.state<TerminalControlState>().isDisabled(); }));

    // Each of these three is sent exactly once, since the counters are compared with 1 further
    // down. The argument 1 of TQ_FactoryDefault must show up in the recorded list as {1}.
    EXPECT_EQ(TQ_Reset(h), TQ_OK);
    EXPECT_EQ(TQ_ResetLAN(h), TQ_OK);
    EXPECT_EQ(TQ_FactoryDefault(h, 1), TQ_OK);
    uint32_t a = 0;
    uint32_t b = 0;
    // Two different values are planted, so an SDK that swapped the two results would fail.
    terminal([](SimTerminal& x) {
        auto& s = x.state<TerminalControlState>();
        s.storage1 = 111;
        s.storage2 = 222;
    });
    ASSERT_EQ(TQ_GetAvailableSpace(h, &a, &b), TQ_OK);
    EXPECT_EQ(a, 111u);
    EXPECT_EQ(b, 222u);
    terminal([](SimTerminal& x) {
        const auto& s = x.state<TerminalControlState>();
        EXPECT_EQ(s.restarts, 1);
        EXPECT_EQ(s.networkRestarts, 1);
        EXPECT_EQ(s.factoryDefaults, std::vector<uint32_t>{1});
        // Busy is switched on last because the commands after it are answered with TQ_ERR_BUSY;
        // set any earlier, it would break the checks above.
        x.state<TerminalControlState>().busy = true;
    });
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_ERR_BUSY);
    EXPECT_EQ(TQ_SetTime(h, 5), TQ_ERR_BUSY);
}

// The packets of the last image sent, as TQ_UpgradeEx reports them once the image has gone.
std::vector<std::pair<int, int>> g_upgradeSent;

// Uploads three files in turn and compares the stored firmware, the refusal count and the reported
// packets after each. The packet list lives at namespace scope and outlasts a single test, so it
// is cleared before every upload.
TEST_P(ControlOverLink, FirmwareImageArrivesWholeAndTheTerminalsAnswerIsReturned) {
    TempDir dir;
    Bytes image = pattern(10000, 21);
    std::copy(std::begin(TerminalControlState::kFirmwareMark), std::end(TerminalControlState::kFirmwareMark),
              image.begin());
    // Same length as the good image, but without the mark copied over its start, and with another
    // seed so the two contents cannot be confused.
    const Bytes noise = pattern(10000, 22);
    // The callback is not tied to the handle, so the previous one is kept and put back at the end;
    // otherwise later uploads would go on filling g_upgradeSent.
    const auto previous =
        TQSetUpgradeSentCallback([](int index, int count) { g_upgradeSent.emplace_back(index, count); });
    // An image the terminal takes; one it refuses once it has it all (it keeps its firmware); an
    // empty file, refused before the terminal hears of it.
    g_upgradeSent.clear();
    ASSERT_EQ(TQ_UpgradeEx(h, dir.write("fw.bin", image).c_str()), TQ_OK);
    EXPECT_EQ(terminal([](SimTerminal& x) { return x.state<TerminalControlState>().firmware; }), image);
    // 10000 / 2048 rounds up to 5 and 10000 / 4096 rounds up to 3. The index counts from 0, so the
    // single report expected is (4, 5) on the encrypted link and (2, 3) on the others.
    const int packets = GetParam() == kTcpEncrypted ? 5 : 3; // 2048- or 4096-byte chunks
    EXPECT_EQ(g_upgradeSent, (std::vector<std::pair<int, int>>{{packets - 1, packets}}));

    g_upgradeSent.clear();
    EXPECT_EQ(TQ_UpgradeEx(h, dir.write("noise.bin", noise).c_str()), TQ_ERR_NOT_SUPPORTED);
    EXPECT_EQ(terminal([](SimTerminal& x) { return x.state<TerminalControlState>().refusedImages; }), 1);
    // Still the first image: the refused upload must not replace the firmware already stored.
    EXPECT_EQ(terminal([](SimTerminal& x) { return x.state<TerminalControlState>().firmware; }), image);
    EXPECT_EQ(g_upgradeSent.size(), 1u) << "the image went before the refusal";

    g_upgradeSent.clear();
    // Frames from the two earlier uploads are dropped, so the check below sees only what the empty
    // file caused.
    sim.clearFrames();
    EXPECT_EQ(TQ_UpgradeEx(h, dir.write("empty.bin", Bytes()).c_str()), TQ_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(sim.frames().empty()) << "nothing sent";
    EXPECT_TRUE(g_upgradeSent.empty());
    TQSetUpgradeSentCallback(previous);
}

TEST_P(ControlOverLink, LockAndUnlockWithTheRightAndAWrongPassword) {
    // Eight characters are given and the other eight bytes are zero; the password is handled as a
    // fixed 16-byte block.
    std::array<uint8_t, 16> password{'a', 'd', 'm', 'i', 'n', '1', '2', '3'};
    terminal([&](SimTerminal& x) { x.state<CommunicationLock>().password = password; });

    ASSERT_EQ(TQ_DisableCommunication(h), TQ_OK);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_ERR_COMM_DISABLED);
    uint32_t t = 0;
    EXPECT_EQ(TQ_GetTime(h, &t), TQ_ERR_COMM_DISABLED);
    EXPECT_EQ(TQ_RelayControl(h, 1), TQ_ERR_COMM_DISABLED);

    std::array<uint8_t, 16> wrong = password;
    // Only the last byte differs, in the zero part after the text. A comparison that stopped at
    // the first zero byte would accept this password, so the refusal shows that all 16 bytes
    // count.
    wrong[15] = 1;
    EXPECT_EQ(TQ_EnableCommunication(h, wrong.data()), TQ_ERR_WRONG_PASSWORD);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_ERR_COMM_DISABLED);
    EXPECT_EQ(TQ_EnableCommunication(h, password.data()), TQ_OK);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_OK);
}

TEST_P(ControlOverLink, ChallengeAndResetCodeUnlock) {
    TempDir dir;
    // A non-zero password is planted so that its clearing by the reset can be seen at the end.
    terminal([](SimTerminal& x) { x.state<CommunicationLock>().password.fill(0x42); });
    ASSERT_EQ(TQ_DisableCommunication(h), TQ_OK);
    const std::string challengeFile = dir.file("tqch.dat");
    // The challenge is fetched while communication is disabled, so this command has to work when
    // ordinary ones are refused.
    ASSERT_EQ(TQ_GetChallengeCode(h, challengeFile.c_str()), TQ_OK);
    const Bytes challenge = TempDir::read(challengeFile);
    ASSERT_EQ(challenge.size(), 32u);
    EXPECT_EQ(challenge, terminal([](SimTerminal& x) {
                  const auto& c = x.state<CommunicationLock>().challenge;
                  return Bytes(c.begin(), c.end());
              }));

    // The reset service's answer (worked out here with OpenSSL, not by the simulator).
    Bytes reset(32);
    // The expected code is the SHA-256 digest of the 32 challenge bytes, which is itself 32 bytes
    // long and fills reset exactly.
    SHA256(challenge.data(), challenge.size(), reset.data());
    Bytes wrongReset = reset;
    // One flipped bit is enough for a refusal. The correct code is then sent for the same
    // challenge, so a failed attempt must not have replaced that challenge.
    wrongReset[0] ^= 1;
    EXPECT_EQ(TQ_SetChallengeCode(h, dir.write("wrong.dat", wrongReset).c_str()), TQ_ERR_WRONG_PASSWORD);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_ERR_COMM_DISABLED);
    ASSERT_EQ(TQ_SetChallengeCode(h, dir.write("reset.dat", reset).c_str()), TQ_OK);
    EXPECT_EQ(TQ_CheckSystemStatus(h), TQ_OK);
    terminal([](SimTerminal& x) {
        const auto& lock = x.state<CommunicationLock>();
        EXPECT_EQ(lock.password, (std::array<uint8_t, 16>{})) << "a reset clears the password";
    });
}

TEST_P(ControlOverLink, QuilletPlusPasswordChange) {
    terminal([](SimTerminal& x) {
        auto& p = x.state<CommunicationLock>().password;
        // The text is exactly 16 characters long, so it fills the password and the terminating
        // zero is left out.
        std::copy_n("old-key-16-bytes", 16, p.begin());
    });
    EXPECT_EQ(TQ_ChangePasswordQLPlus(h, "not-the-old-key", "new-key"), TQ_ERR_WRONG_PASSWORD);
    ASSERT_EQ(TQ_ChangePasswordQLPlus(h, "old-key-16-bytes", "new-key"), TQ_OK);
    // "new-key" has 7 characters; the remaining 9 bytes must be zero, with nothing left over from
    // the longer old key.
    const std::array<uint8_t, 16> expected{'n', 'e', 'w', '-', 'k', 'e', 'y'};
    EXPECT_EQ(terminal([](SimTerminal& x) { return x.state<CommunicationLock>().password; }), expected);
    // The new key unlocks.
    ASSERT_EQ(TQ_DisableCommunication(h), TQ_OK);
    EXPECT_EQ(TQ_EnableCommunication(h, expected.data()), TQ_OK);
}

TEST_P(ControlOverLink, RelaysAndDoors) {
    ASSERT_EQ(TQ_RelayControl(h, 1), TQ_OK);
    ASSERT_EQ(TQ_RelayControlEx(h, 2, 5, 1), TQ_OK);
    ASSERT_EQ(TQ_DoorControl(h, 2, 1), TQ_OK);
    ASSERT_EQ(TQ_DoorControl(h, 2, 0), TQ_OK);
    terminal([](SimTerminal& x) {
        const auto& s = x.state<RelayDoorState>();
        EXPECT_EQ(s.relay, 1);
        // The key joins the second and third arguments of TQ_RelayControlEx: 2 * 65536 + 5 =
        // 131077.
        EXPECT_EQ(s.extRelays.at(131077), 1);
        // Door 2 was set to 1 and then to 0, so the last request decides the state.
        EXPECT_EQ(s.doors.at(2), 0);
        // The requests are kept in the order sent, so index 2 is the first door request. The
        // ASSERT leaves only the lambda, but that is enough to guard the indexing below.
        ASSERT_EQ(s.requests.size(), 4u);
        EXPECT_EQ(s.requests[2].word1, 2u);
        EXPECT_EQ(s.requests[2].action, 1);
    });
}

TEST_P(ControlOverLink, CardFingerAndImageFromThePersonAtTheTerminal) {
    terminal([](SimTerminal& x) {
        auto& in = x.state<PresentedInput>();
        // The two values come back as card and second. The simulator gives them out once, so the
        // repeated read finds no card.
        in.card = PresentedInput::Card{0x12345678, 21};
        in.cardDelayMs = 300;
        in.finger = pattern(384, 77);
        in.images[2] = pattern(20000, 6);
        in.noInputWaitMs = 50;
    });
    uint32_t card = 0;
    uint32_t second = 0;
    const auto start = SteadyClock::now();
    ASSERT_EQ(TQ_ReadCardIDEx(h, &card, &second), TQ_OK);
    EXPECT_GE(MsSince(start), 300) << "the card arrived after its delay";
    EXPECT_EQ(card, 0x12345678u);
    EXPECT_EQ(second, 21u);
    EXPECT_EQ(TQ_ReadCardID(h, &card), TQ_ERR_RETRY) << "no card the second time";

    Bytes tmpl(TQ_SCAN_TEMPLATE_MAX);
    ASSERT_EQ(TQ_ScanTemplate(h, tmpl.data()), TQ_OK);
    // Vector equality includes the length, so this also requires TQ_SCAN_TEMPLATE_MAX to be 384.
    EXPECT_EQ(tmpl, pattern(384, 77));
    EXPECT_EQ(TQ_ScanTemplate(h, tmpl.data()), TQ_ERR_RETRY);

    Bytes image(TQ_IMAGE_MAX);
    uint32_t size = 0;
    ASSERT_EQ(TQ_ReadImage(h, 2, image.data(), &size), TQ_OK);
    ASSERT_EQ(size, 20000u);
    // The buffer has room for the largest image, so only the first size bytes are compared; the
    // ASSERT above keeps this range within bounds.
    EXPECT_EQ(Bytes(image.begin(), image.begin() + size), pattern(20000, 6));
    EXPECT_EQ(TQ_ReadImage(h, 3, image.data(), &size), TQ_ERR_NOT_FOUND);
    // size still held 20000 from the successful read, so the failed call must have reset it.
    EXPECT_EQ(size, 0u);
}

INSTANTIATE_TEST_SUITE_P(Links, ControlOverLink, ::testing::Values(kTcpPlain, kTcpEncrypted, kUdp),
                         [](const auto& info) {
                             // These strings end the test names, as in
                             // Links/ControlOverLink.RelaysAndDoors/Udp. GoogleTest requires them
                             // to be unique and made of letters, digits or underscores.
                             return info.param == kTcpPlain       ? "TcpPlain"
                                    : info.param == kTcpEncrypted ? "TcpEncrypted"
                                                                  : "Udp";
                         });

} // namespace
