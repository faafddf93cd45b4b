// The form layer's loop on the set-up form (blocks 1, 2 and 3) against simulated terminals: reads once
// per connection, the write with its retry rule, Ignore not reported as success, copying to other
// devices with a line per device, defaults, read again, rights.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/SetupForm.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

std::vector<uint8_t> Bytes(size_t size, uint8_t fill) {
    return std::vector<uint8_t>(size, fill);
}

int32_t Int32At(const std::vector<uint8_t>& b, int offset) {
    return static_cast<int32_t>(ReadBlockField(b.data(), offset, 4, true));
}

// The last block of a type the terminal received.
std::vector<uint8_t> LastWrite(const ConfigStore& store, uint16_t type) {
    std::vector<uint8_t> last;
    for (const auto& [t, bytes] : store.writes) {
        if (t == type) {
            last = bytes;
        }
    }
    return last;
}

class SetupFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(SetupFormTest, ReadsItsBlocksOncePerConnectionAndReadAgainOnlyItsOwn) {
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    m_sim.clearFrames();
    ASSERT_EQ(setup.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{1, 2, 3}));
    CTalonisConfig* element = setup.Form().Element();
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->bFingerprintLoaded && element->bIoLoaded && element->bRelayLoaded);

    // A tab change back to the form: nothing goes to the terminal.
    m_sim.clearFrames();
    EXPECT_EQ(setup.Form().Refresh(), 1);
    EXPECT_TRUE(m_sim.frames().empty());

    // "다시 가져오기" reads the three blocks again and no other area's.
    ConfigStoreTestAccess::SetLoaded(element->bWiegandLoaded, 1);
    m_sim.clearFrames();
    EXPECT_EQ(setup.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(element->bWiegandLoaded, 1);
}

TEST_F(SetupFormTest, RefusesWithoutATerminalNodeOrConnection) {
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    int enabled = -1;
    setup.onEnable = [&](int e) { enabled = e; };
    for (int kind : {0, 1, 9}) { // root, zone, a reader: not the form's kinds
        g_SelectedNodeKind = kind;
        m_sim.clearFrames();
        EXPECT_EQ(setup.Form().Refresh(), 0) << kind;
        EXPECT_EQ(enabled, 0);
        EXPECT_TRUE(m_sim.frames().empty());
    }
    g_SelectedNodeKind = 3;
    InSession([] { theApp.m_bConnected = 0; }); // published as the session ends
    EXPECT_EQ(setup.Form().Refresh(), 0);
}

TEST_F(SetupFormTest, AFailedReadLeavesTheFlagsClearAndShows4511) {
    Connected(m_sim, m_port, 1);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    CSetupForm setup;
    int enabled = -1;
    setup.onEnable = [&](int e) { enabled = e; };
    EXPECT_EQ(setup.Form().Refresh(), 0);
    EXPECT_EQ(enabled, 0);
    const CTalonisConfig* element = FindTalonisConfig(1);
    EXPECT_FALSE(element->bFingerprintLoaded || element->bIoLoaded || element->bRelayLoaded);
}

TEST_F(SetupFormTest, ApplyWritesEditsKeepsUneditedFieldsAndTheTerminalsFormatWord) {
    Connected(m_sim, m_port, 1);
    // The terminal's blocks hold bytes the form does not edit.
    std::vector<uint8_t> fp = Bytes(48, 0xA5);
    WriteBlockField(fp.data(), 0, 4, 1681);
    WriteBlockField(fp.data(), 40, 2, 0x0001);
    SetBlock(m_sim, 1, 1, fp);
    SetBlock(m_sim, 1, 2, Bytes(276, 0x5A));
    SetBlock(m_sim, 1, 3, Bytes(48, 0x33));
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    // The cache's word differs from the terminal's by now (another program changed the terminal).
    WriteBlockField(setup.Form().Element()->fingerprint.data(), 40, 2, 0x0000);
    WriteBlockField(fp.data(), 40, 2, 0x0002);
    SetBlock(m_sim, 1, 1, fp);

    setup.Fingerprint().SetValue(kFpSecurity, 1682);
    setup.SetInputOutput(kIoInput0, 1842);
    ASSERT_TRUE(setup.SetOpenTimeText(QStringLiteral("7")));
    EXPECT_EQ(setup.Form().OnApply(), 1);
    EXPECT_EQ(m_status.ids.back(), 4509);

    const ConfigStore store = StoreOf(m_sim, 1);
    const std::vector<uint8_t> fpOut = LastWrite(store, 1);
    ASSERT_EQ(fpOut.size(), 48u);
    EXPECT_EQ(Int32At(fpOut, 0), 1682);
    EXPECT_EQ(ReadBlockField(fpOut.data(), 40, 2, false), 2); // from the fresh read
    EXPECT_EQ(fpOut[4], 0xA5);
    EXPECT_EQ(fpOut[44], 0xA5);
    const std::vector<uint8_t> ioOut = LastWrite(store, 2);
    EXPECT_EQ(Int32At(ioOut, 0), 1842);
    EXPECT_EQ(Int32At(ioOut, 4), 1842); // the pairing rule
    EXPECT_EQ(ioOut[24], 0x5A);
    const std::vector<uint8_t> relayOut = LastWrite(store, 3);
    EXPECT_EQ(Int32At(relayOut, 4), 7);
    EXPECT_EQ(relayOut[17], 0x33);
    // The terminal was disabled around the write and is enabled again.
    EXPECT_EQ(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}).back(), kCmdEnable);
}

struct RetryCase {
    const char* name;
    std::vector<int> answers; // answers to the boxes, in order
    int boxes;                // boxes shown
    int result;               // what OnApply gives
    int status;               // last status id shown by id (4509), 0 for the 4512 text
    bool refused = true;      // the terminal refuses the relay block
};

TEST_F(SetupFormTest, WriteRetryRuleAndTheAbortRetryIgnoreBox) {
    const std::vector<RetryCase> cases{
        {"abort", {IDABORT}, 1, 0, 0},
        {"retry asks again, then ignore", {IDRETRY, IDIGNORE}, 2, 0, 0},
        {"retry twice then abort", {IDRETRY, IDRETRY, IDABORT}, 3, 0, 0},
        {"written", {}, 0, 1, 4509, false},
    };
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.with(1, [&](portavia::sim::SimTerminal& t) {
            auto& refused = t.state<ConfigStore>().refuseWriteOf;
            refused.clear();
            if (c.refused) {
                refused.insert(3);
            }
        });
        m_status.texts.clear();
        m_prompter.asked.clear();
        for (int a : c.answers) {
            m_prompter.AnswerMessage(a);
        }
        m_status.ids.clear();
        m_sim.clearFrames();
        EXPECT_EQ(setup.Form().OnApply(), c.result);
        ASSERT_EQ(static_cast<int>(m_prompter.asked.size()), c.boxes);
        // The first failure is repeated without a word: one attempt more than boxes.
        EXPECT_EQ(static_cast<int>(Commands(m_sim, 1, {kCmdDisable}).size()), c.boxes + 1);
        const QString failed = QString::asprintf(LoadString(4512).toUtf8().constData(), 1u);
        if (c.boxes > 0) {
            EXPECT_TRUE(m_prompter.asked[0].text.startsWith(failed + QStringLiteral("\r\n")));
            EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_ABORTRETRYIGNORE));
        }
        // Ignore wrote nothing of the refused block: never "쓰기 성공", the 4512 text last.
        if (c.status == 0) {
            EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
            ASSERT_FALSE(m_status.texts.empty());
            EXPECT_EQ(m_status.texts.back(), failed);
        } else {
            ASSERT_FALSE(m_status.ids.empty());
            EXPECT_EQ(m_status.ids.back(), c.status);
        }
        EXPECT_EQ(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}).back(), kCmdEnable);
    }
}

TEST_F(SetupFormTest, DefaultsStayInThePageAndSurviveATabChangeUnwritten) {
    Connected(m_sim, m_port, 1);
    std::vector<uint8_t> fp = Bytes(48, 0);
    WriteBlockField(fp.data(), 0, 4, 1679); // in no list
    WriteBlockField(fp.data(), 4, 4, 77);
    SetBlock(m_sim, 1, 1, fp);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    EXPECT_EQ(setup.Fingerprint().ListIndex(kFpSecurity), 0); // shows the default entry
    EXPECT_EQ(setup.Fingerprint().Value(kFpSecurity), 1679);  // the block keeps its value
    m_sim.clearFrames();
    ASSERT_EQ(setup.Form().OnDefaults(), 1);
    ASSERT_EQ(setup.Form().Refresh(), 1); // another tab, then this one again
    EXPECT_EQ(setup.Fingerprint().Value(kFpSecurity), 1680);
    EXPECT_EQ(setup.Fingerprint().Value(kFpInputTime), 10);
    EXPECT_EQ(setup.Io().Value(kIoPulseMs), 1000);
    EXPECT_EQ(ReadBlockField(setup.Form().Working(kSetupFingerprint), 4, 4, true), 77); // not edited
    EXPECT_TRUE(Commands(m_sim, 1, {kCmdReadConfig, kCmdWriteConfig}).empty());
    // The defaults are the page's: the store holds what the terminal holds, and a page that did not
    // make them shows the terminal's value.
    EXPECT_EQ(ReadBlockField(FindTalonisConfig(1)->fingerprint.data(), 0, 4, true), 1679);
    CSetupForm other;
    ASSERT_EQ(other.Form().Refresh(), 1);
    EXPECT_EQ(other.Fingerprint().Value(kFpSecurity), 1679);
}

TEST_F(SetupFormTest, WithoutManageRightNothingChangesTheDevice) {
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~64;
    ChooseDevices({1});
    m_sim.clearFrames();
    EXPECT_EQ(setup.Form().OnApply(), 0);
    EXPECT_EQ(setup.Form().OnApplyToOthers(), 0);
    EXPECT_EQ(setup.Form().OnDefaults(), 0);
    EXPECT_EQ(setup.RelayTest(1), 0);
    EXPECT_TRUE(m_sim.frames().empty());
}

TEST_F(SetupFormTest, ApplyToOthersKeepsALinePerDeviceAndTheRememberedDeviceCurrent) {
    Connected(m_sim, m_port, 2);
    Connected(m_sim, m_port, 3);
    Connected(m_sim, m_port, 4);
    Add(5, 1);                            // nothing listens there
    Add(6, m_port, kFamilyQL2Reader, 16); // a reader: not a target
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    setup.Fingerprint().SetValue(kFpSecurity, 1682);
    for (uint32_t id : {2u, 3u, 4u}) {
        ConfigStoreTestAccess::SetLoaded(FindTalonisConfig(id)->bFingerprintLoaded, 1);
    }
    RefuseWrite(m_sim, 3, 2);
    ChooseDevices({2, 3, 4, 5, 6});
    m_prompter.AnswerMessage(IDIGNORE); // terminal 3's second failure
    EXPECT_EQ(setup.Form().OnApplyToOthers(), 1);

    const auto& lines = setup.Form().Results();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].kind, TargetLine::Written);
    EXPECT_EQ(lines[1].kind, TargetLine::Ignored);
    EXPECT_TRUE(lines[1].detail.contains(QStringLiteral(" 2:"))) << lines[1].detail.toStdString();
    EXPECT_EQ(lines[2].kind, TargetLine::Written);
    EXPECT_EQ(lines[3].kind, TargetLine::NotReached);
    EXPECT_EQ(lines[4].kind, TargetLine::NotTarget);
    ASSERT_EQ(m_results.size(), 1);
    EXPECT_TRUE(m_results[0].contains(LoadString(47101)));
    // Each written target's store holds what that target holds (the blocks it confirmed), or reads
    // them again; terminal 3 refused its I/O block, which it reads again.
    for (uint32_t id : {2u, 3u}) {
        const CTalonisConfig* element = FindTalonisConfig(id);
        const ConfigStore held = StoreOf(m_sim, id);
        if (element->bFingerprintLoaded) {
            EXPECT_TRUE(std::equal(element->fingerprint.begin(), element->fingerprint.end(),
                                   held.blocks.at(1).begin()))
                << id;
        }
    }
    EXPECT_EQ(FindTalonisConfig(3)->bIoLoaded, 0);
    EXPECT_EQ(Int32At(LastWrite(StoreOf(m_sim, 4), 1), 0), 1682);
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

TEST_F(SetupFormTest, AbortOnATargetStopsTheWalkWithTheRestNotVisited) {
    Connected(m_sim, m_port, 2);
    Connected(m_sim, m_port, 3);
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    RefuseWrite(m_sim, 2, 1);
    ChooseDevices({2, 3});
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(setup.Form().OnApplyToOthers(), 0);
    const auto& lines = setup.Form().Results();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, TargetLine::Aborted);
    EXPECT_EQ(lines[1].kind, TargetLine::NotVisited);
    EXPECT_EQ(m_results.size(), 1);
    EXPECT_TRUE(StoreOf(m_sim, 3).writes.empty());
    EXPECT_EQ(Commands(m_sim, 2, {kCmdDisable, kCmdEnable}).back(), kCmdEnable);
    EXPECT_EQ(CurrentDeviceId(), 1u);
}

TEST_F(SetupFormTest, EditsAndThePairingRule) {
    struct Case {
        int column, value, otherBefore, expectOther;
    };
    // Inputs: Wiegand pairs both; leaving Wiegand resets the other; a different Wiegand resets it.
    const std::vector<Case> cases{
        {kIoInput0, 1842, 1840, 1842}, {kIoInput0, 1841, 1842, 1840},  {kIoInput0, 1843, 1842, 1840},
        {kIoInput1, 1841, 1840, 1840}, {kIoOutput0, 1866, 1861, 1866}, {kIoOutput1, 1863, 1865, 1860},
    };
    CSetupForm setup;
    for (const Case& c : cases) {
        const int other = c.column == kIoInput0    ? kIoInput1
                          : c.column == kIoInput1  ? kIoInput0
                          : c.column == kIoOutput0 ? kIoOutput1
                                                   : kIoOutput0;
        setup.Io().SetValue(other, c.otherBefore);
        setup.SetInputOutput(c.column, c.value);
        EXPECT_EQ(setup.Io().Value(c.column), c.value);
        EXPECT_EQ(setup.Io().Value(other), c.expectOther) << c.column << " " << c.value;
    }
    setup.Relay().SetValue(kRelayOpenTime, 9);
    m_prompter.AnswerMessage(IDOK); // the range message
    EXPECT_FALSE(setup.SetOpenTimeText(QStringLiteral("65536")));
    EXPECT_TRUE(setup.SetOpenTimeText(QString()));
    EXPECT_EQ(setup.Relay().Value(kRelayOpenTime), 9); // empty stores nothing
    EXPECT_TRUE(setup.SetPulseText(QString()));
    EXPECT_EQ(setup.Io().Value(kIoPulseMs), 0);
    EXPECT_TRUE(setup.SetPulseText(QStringLiteral("4000000000")));
    EXPECT_EQ(setup.Io().Value(kIoPulseMs), 4000000000LL);
}

TEST_F(SetupFormTest, ANumberOutOfItsRangeIsRefusedNamingTheFieldAndTheValueIsKept) {
    const QString pulseRange =
        QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 4294967295 사이의 숫자를 입력하십시오.");
    const QString openRange =
        QStringLiteral("은(는) 허용 범위를 벗어났습니다.\n0에서 65535 사이의 숫자를 입력하십시오.");
    struct Case {
        const char* name;
        bool pulse; // edit 1012, else 1013
        QString text;
        QString message;
    };
    const Case cases[] = {
        // once stored as 0 at the next write, or kept in silence while the field showed the number
        {"pulse over 32 bits", true, QStringLiteral("4294967296"),
         QStringLiteral("출력 시간(ms): 4294967296") + pulseRange},
        {"pulse of 21 digits", true, QStringLiteral("100000000000000001500"),
         QStringLiteral("출력 시간(ms): 100000000000000001500") + pulseRange},
        {"pulse with a letter", true, QStringLiteral("15x0"),
         QStringLiteral("출력 시간(ms): 15x0") + pulseRange},
        {"open time 65536", false, QStringLiteral("65536"),
         QStringLiteral("문열림 시간(초): 65536") + openRange},
        {"open time negative", false, QStringLiteral("-1"),
         QStringLiteral("문열림 시간(초): -1") + openRange},
    };
    std::vector<uint8_t> io = Bytes(276, 0);
    WriteBlockField(io.data(), 20, 4, 1500);
    std::vector<uint8_t> relay = Bytes(48, 0);
    WriteBlockField(relay.data(), 4, 4, 9);
    Connected(m_sim, m_port, 1);
    SetBlock(m_sim, 1, 2, io);
    SetBlock(m_sim, 1, 3, relay);
    CSetupForm setup;
    ASSERT_EQ(setup.Form().Refresh(), 1);
    const CTalonisConfig* element = setup.Form().Element();
    ASSERT_NE(element, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_sim.clearFrames();
        m_prompter.AnswerMessage(IDOK);
        EXPECT_FALSE(c.pulse ? setup.SetPulseText(c.text) : setup.SetOpenTimeText(c.text));
        EXPECT_EQ(m_prompter.Messages().value(m_prompter.Messages().size() - 1), c.message);
        EXPECT_EQ(setup.Io().Value(kIoPulseMs), 1500);
        EXPECT_EQ(setup.Relay().Value(kRelayOpenTime), 9);
        EXPECT_EQ(ReadBlockField(element->io.data(), 20, 4, false), 1500);
        EXPECT_EQ(ReadBlockField(element->relay.data(), 4, 4, false), 9);
        EXPECT_TRUE(m_sim.frames().empty());
    }
    EXPECT_TRUE(m_prompter.Exhausted());

    // The largest numbers the fields hold are taken; "적용" writes what was kept.
    ASSERT_TRUE(setup.SetPulseText(QStringLiteral("4294967295")));
    ASSERT_TRUE(setup.SetOpenTimeText(QStringLiteral("65535")));
    EXPECT_EQ(setup.Form().OnApply(), 1);
    const ConfigStore store = StoreOf(m_sim, 1);
    EXPECT_EQ(ReadBlockField(LastWrite(store, 2).data(), 20, 4, false), 4294967295LL);
    EXPECT_EQ(ReadBlockField(LastWrite(store, 3).data(), 4, 4, false), 65535);
}

} // namespace

namespace {

constexpr uint16_t kCmdRelay = 40;

TEST_F(SetupFormTest, RelayTestTriesThreeTimesWithoutDisablingTheTerminal) {
    struct Case {
        int on;
        bool refuse;
        int status;
        int tries;
    };
    const Case cases[] = {
        {1, false, 40040, 1}, {0, false, 40042, 1}, {1, true, 40041, 3}, {0, true, 40043, 3}};
    Connected(m_sim, m_port, 1);
    CSetupForm setup;
    for (const Case& c : cases) {
        portavia::sim::Faults faults;
        if (c.refuse) {
            faults.replyCodeFor[kCmdRelay] = 100;
        }
        m_sim.setFaults(faults);
        m_sim.clearFrames();
        m_pauses.clear();
        EXPECT_EQ(setup.RelayTest(c.on), c.refuse ? 0 : 1);
        EXPECT_EQ(static_cast<int>(Commands(m_sim, 1, {kCmdRelay}).size()), c.tries);
        EXPECT_TRUE(Commands(m_sim, 1, {kCmdDisable, kCmdEnable}).empty());
        EXPECT_EQ(m_status.ids.back(), c.status);
        EXPECT_EQ(m_pauses, std::vector<int>(static_cast<size_t>(c.tries - 1), 50));
    }
}

} // namespace
