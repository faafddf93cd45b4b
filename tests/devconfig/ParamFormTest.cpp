// The parameter page: the per-method schedules and the legacy 1:1 mode, the schedule conflict rule,
// the defaults, the two Mifare options of a Mifare terminal, and the clock as the terminal keeps it.
#include "DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "devconfig/ParamForm.h"
#include "terminal/TerminalConfigCommands.h"

#include <cstdlib>
#include <ctime>

using namespace devconfigtest;

namespace {

// Builds the 32-byte op-mode block the tests load as type 48: mode word at 0, 1:N code at 4,
// another code word at 8, and one schedule byte per method at 16 to 19. Everything else is zero,
// so a test that needs the dual bytes 21 and 22 sets them itself.
std::vector<uint8_t> ParamOpModeBlock(int legacy, std::array<uint8_t, 4> methods) {
    std::vector<uint8_t> b(32, 0);
    WriteBlockField(b.data(), 0, 4, legacy);
    WriteBlockField(b.data(), 4, 4, 1041);
    WriteBlockField(b.data(), 8, 4, 1061);
    std::copy(methods.begin(), methods.end(), b.begin() + 16);
    // Marker bytes. Tests expect them back unchanged after a write, which holds only if the page
    // edits the block it read rather than building a new one from its controls.
    b[23] = 0x5A;
    b[28] = 0xA5;
    return b;
}

class ParamFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
    }
    // Can be called again for the same id: the record is added only once. Type and firmware are
    // set after connecting, so the record ends up with the values the test asked for.
    CDeviceRecord* Terminal(uint32_t id, int type = 7, int firmware = 1420) {
        if (g_DeviceMap.Lookup(static_cast<int>(id)) == nullptr) {
            Add(id, m_port, kFamilyTalonis, type);
        }
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = firmware;
        r->nDeviceType = type;
        return r;
    }
    // Walks the write log from the newest entry, so after two applies it returns the second. An
    // empty vector means the terminal never got a type 48 write, which some tests check for.
    std::vector<uint8_t> LastOpModeWrite(uint32_t id) {
        const ConfigStore store = StoreOf(m_sim, id);
        for (auto it = store.writes.rbegin(); it != store.writes.rend(); ++it) {
            if (it->first == 48) {
                return it->second;
            }
        }
        return {};
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

// The mode word decides here, not the schedule bytes. With 1023, bytes 17 and 18 both hold 255,
// yet only method 1 shows as 254 (always) and the others show as 253 (not used).
TEST_F(ParamFormTest, LegacyModeShowsItsMethodAsAlwaysAndAllUnusedWritesNoMode) {
    Terminal(1);
    SetBlock(m_sim, 1, 48, ParamOpModeBlock(1023, {0, 255, 255, 0}));
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_FALSE(form.PerMethodSchedules());
    EXPECT_EQ(form.Controls().methods, (std::array<int, 4>{253, 254, 253, 253}));
    ASSERT_EQ(form.Form().OnApply(), 1);
    std::vector<uint8_t> w = LastOpModeWrite(1);
    ASSERT_EQ(w.size(), 32u);
    // Applying without an edit keeps the mode code, but the schedule bytes are rewritten with the
    // values the controls show: 0, 255, 255, 0 becomes 253, 254, 253, 253.
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 1023);
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + 16, w.begin() + 20),
              (std::vector<uint8_t>{253, 254, 253, 253}));
    EXPECT_EQ(w[23], 0x5A);
    EXPECT_EQ(w[28], 0xA5);

    // Method 1 was the one in use. Once it is 253 too, no method is left for a legacy code to
    // name, so the mode word is written as 0.
    ASSERT_TRUE(form.OnScheduleChange(1, 253));
    ASSERT_EQ(form.Form().OnApply(), 1);
    w = LastOpModeWrite(1);
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 0);
}

TEST_F(ParamFormTest, ScheduleConflictRule) {
    // Here current holds the schedules before the change, including the old value of the method
    // being changed; value is 253 for not used, 254 for always, or a schedule id.
    struct Case {
        std::array<int, 4> current;
        int method;
        int value;
        bool accepted;
    } cases[] = {
        {{253, 253, 253, 253}, 0, 254, true}, // always, others unused
        {{253, 5, 253, 253}, 0, 254, false},  // always while another has a schedule
        {{253, 254, 253, 253}, 0, 5, false},  // another is always
        {{253, 5, 253, 253}, 0, 5, false},    // shared schedule
        {{253, 5, 253, 253}, 0, 6, true},     // a schedule of its own
        {{254, 5, 7, 7}, 1, 253, true},       // "not used" always accepted
        {{253, 5, 253, 253}, 1, 254, true},   // the method itself held the schedule
    };
    // The row {254, 5, 7, 7} already breaks the rule, with always beside schedules and 7 used
    // twice. Setting a method to 253 must still be accepted there, or a user could not get out of
    // such a state.
    for (const Case& c : cases) {
        EXPECT_EQ(ParamScheduleAccepted(c.current, c.method, c.value), c.accepted)
            << c.method << " " << c.value;
    }

    Terminal(1);
    SetBlock(m_sim, 1, 48, ParamOpModeBlock(0, {253, 5, 253, 253}));
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // A refused change puts up a message box, so its answer has to be queued before the call.
    m_prompter.AnswerMessage(IDOK);
    EXPECT_FALSE(form.OnScheduleChange(0, 254));
    EXPECT_EQ(form.Controls().methods[0], 253);
    // Byte 16 is method 0 in the block. A refused change must leave the block as well as the
    // control alone, or the next apply would write the refused value.
    EXPECT_EQ(form.OpMode()[16], 253);
}

// The starting block differs from the defaults in the mode word, the 1:N code and the method
// schedules, so the values found there cannot be leftovers of what was read.
TEST_F(ParamFormTest, DefaultsThenApplyWriteTheDefaultBlock) {
    Terminal(1);
    SetBlock(m_sim, 1, 48, ParamOpModeBlock(1020, {254, 7, 8, 9}));
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> w = LastOpModeWrite(1);
    ASSERT_EQ(w.size(), 32u);
    // Code 1022 goes with the schedules checked below: method 2 alone is 254, just as 1023 goes
    // with method 1.
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 1022);
    EXPECT_EQ(ReadBlockField(w.data(), 4, 4, false), 1040);
    EXPECT_EQ(ReadBlockField(w.data(), 8, 4, false), 1061);
    EXPECT_EQ(ReadBlockField(w.data(), 12, 4, false), 0);
    EXPECT_EQ(std::vector<uint8_t>(w.begin() + 16, w.begin() + 23),
              (std::vector<uint8_t>{253, 253, 254, 253, 254, 0, 253}));
    EXPECT_EQ(ReadBlockField(w.data(), 24, 4, false), 1073);
    EXPECT_EQ(w[23], 0x5A);
}

TEST_F(ParamFormTest, DualScheduleAndUnknownModeCode) {
    Terminal(1);
    std::vector<uint8_t> block = ParamOpModeBlock(0, {253, 253, 254, 253});
    WriteBlockField(block.data(), 4, 4, 1099); // a 1:N code outside the list
    block[21] = 0;
    block[22] = 9; // dual authentication off: shows as not used
    SetBlock(m_sim, 1, 48, block);
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Byte 21 switches dual authentication and byte 22 holds its schedule. With the switch at 0
    // the stored 9 is not shown.
    EXPECT_EQ(form.Controls().dual, 253);
    EXPECT_EQ(form.Controls().oneToN, -1);
    ASSERT_EQ(form.Form().OnApply(), 1);
    std::vector<uint8_t> w = LastOpModeWrite(1);
    EXPECT_EQ(ReadBlockField(w.data(), 4, 4, false), 1099); // kept until an item is chosen
    EXPECT_EQ(w[21], 0);

    form.OnDualSchedule(254);
    // The argument is a list position, not a code: item 2 is written as 1042. Choosing it is what
    // finally replaces the unknown 1099.
    form.OnOneToNMode(2);
    ASSERT_EQ(form.Form().OnApply(), 1);
    w = LastOpModeWrite(1);
    EXPECT_EQ(w[21], 1);
    EXPECT_EQ(w[22], 254);
    EXPECT_EQ(ReadBlockField(w.data(), 4, 4, false), 1042);
}

TEST_F(ParamFormTest, MifareOptionsOnlyOnAMifareTerminal) {
    std::vector<uint8_t> config(128);
    for (size_t i = 0; i < config.size(); ++i) {
        // Each byte gets its own value, 0x40 up to 0xBF, so a byte that is moved, zeroed or
        // overwritten shows in the comparison.
        config[i] = static_cast<uint8_t>(0x40 + i);
    }
    // Both terminals get the same edit. The word at 24 of the op-mode block becomes 135 on either
    // type, while the separate Mifare configuration may change only on type 8.
    for (auto [id, type] : {std::pair{8u, 8}, std::pair{7u, 7}}) {
        Terminal(id, type);
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().configuration = config;
        });
        SetBlock(m_sim, id, 48, ParamOpModeBlock(0, {253, 253, 254, 253}));
        CParamForm form;
        ASSERT_EQ(form.Form().Refresh(), 1) << id;
        form.OnMifareNotUsed(1);
        ASSERT_EQ(form.Form().OnApply(), 1) << id;
        EXPECT_EQ(ReadBlockField(LastOpModeWrite(id).data(), 24, 4, false), 135) << id;
        const std::vector<uint8_t> after = m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
        std::vector<uint8_t> expected = config;
        if (type == 8) {
            WriteBlockField(expected.data(), 4, 4, 1); // Mifare not used; word 2 as the terminal had it
        }
        EXPECT_EQ(after, expected) << id;
    }
}

// The Mifare configuration read again for "적용" comes back cut short: what it did not give is not
// written back as zeros, and the write counts as failed.
TEST_F(ParamFormTest, MifareConfigurationReadShortForTheWriteIsNotWrittenBack) {
    std::vector<uint8_t> config(128);
    for (size_t i = 0; i < config.size(); ++i) {
        config[i] = static_cast<uint8_t>(0x40 + i);
    }
    Terminal(8, 8);
    m_sim.with(8, [&](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configuration = config;
    });
    SetBlock(m_sim, 8, 48, ParamOpModeBlock(0, {253, 253, 254, 253}));
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Set only after the refresh, so the page loads whole and the short reply, 100 of 128 bytes,
    // hits the read made during the apply.
    m_sim.with(8, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::MifareStore>().configurationReplySize = 100;
    });
    m_prompter.AnswerMessage(IDABORT); // after the silent retry
    EXPECT_EQ(form.Form().OnApply(), 0);
    // The whole configuration is compared, so writing back just the 100 bytes that did arrive,
    // with the edit in them, would fail too.
    EXPECT_EQ(m_sim.with(8,
                         [](portavia::sim::SimTerminal& t) {
                             return t.state<portavia::sim::MifareStore>().configuration;
                         }),
              config);
}

TEST_F(ParamFormTest, ApplyToOthersWritesTerminalsAndTheMifarePartOnlyToType8) {
    std::vector<uint8_t> config(128, 0x11);
    for (auto [id, type] : {std::pair{2u, 8}, std::pair{3u, 7}, std::pair{4u, 5}, std::pair{1u, 8}}) {
        Terminal(id, type);
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            t.state<portavia::sim::MifareStore>().configuration = config;
        });
        SetBlock(m_sim, id, 48, ParamOpModeBlock(0, {253, 253, 254, 253}));
    }
    // The targets' own pages were shown first: their op-mode blocks are cached as read from them.
    for (uint32_t id : {2u, 3u}) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(int(id))), kConnectOk);
        CParamForm page;
        ASSERT_EQ(page.Form().Refresh(), 1) << id;
        // Without a cached block on the targets, the later comparison of the store with the
        // written block could not catch a stale copy.
        ASSERT_NE(FindTalonisConfig(id)->bOpModeLoaded, 0) << id;
    }
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(1)), kConnectOk);
    CParamForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // The order matters: method 2 starts as 254, and freeing it first leaves no other method in
    // use, so method 0 can be accepted as always.
    ASSERT_TRUE(form.OnScheduleChange(2, 253));
    ASSERT_TRUE(form.OnScheduleChange(0, 254));
    form.OnMifareNotUsed(1);

    ChooseDevices({2, 3, 4});
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    ASSERT_EQ(form.Form().Results().size(), 3u);
    // Results come in the order the devices were chosen: 2, 3, then 4, whose type 5 does not take
    // this page.
    EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Written);
    EXPECT_EQ(form.Form().Results()[1].kind, TargetLine::Written);
    EXPECT_EQ(form.Form().Results()[2].kind, TargetLine::NotTarget);
    for (uint32_t id : {2u, 3u}) {
        const std::vector<uint8_t> written = LastOpModeWrite(id);
        ASSERT_EQ(written.size(), 32u) << id;
        EXPECT_EQ(ReadBlockField(written.data(), 0, 4, false), 1020) << id; // fingerprint always
        EXPECT_EQ(written[16], 254) << id;
        EXPECT_EQ(written[18], 253) << id;
        EXPECT_EQ(ReadBlockField(written.data(), 24, 4, false), 135) << id;
        // The store holds the block as the target confirmed it (or reads it again when next shown).
        const CTalonisConfig* element = FindTalonisConfig(id);
        if (element->bOpModeLoaded) {
            EXPECT_TRUE(std::equal(written.begin(), written.end(), element->opMode.begin())) << id;
        }
    }
    const auto mifareOf = [this](uint32_t id) {
        return m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::MifareStore>().configuration;
        });
    };
    EXPECT_EQ(ReadBlockField(mifareOf(2).data(), 4, 4, false), 1); // Mifare not used
    EXPECT_EQ(mifareOf(3), config);                                // type 7: never touched
    EXPECT_TRUE(LastOpModeWrite(4).empty());
    EXPECT_TRUE(LastOpModeWrite(1).empty()); // the shown terminal is not written
    // Writing to the others must leave the shown terminal as the current device.
    EXPECT_EQ(CurrentDeviceId(), 1u);

    // A Mifare write refused on the type-8 target, ignored: its line names the Mifare part.
    portavia::sim::Faults faults;
    faults.replyCodeFor[176] = 108;
    m_sim.setFaults(faults);
    m_prompter.AnswerMessage(IDIGNORE); // after the silent retry
    // Emptied so that the count at the end covers this second run only.
    m_results.clear();
    ChooseDevices({2});
    // Ignoring the failure of one target still lets the run finish with 1; the failure appears
    // only in that target's line.
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    m_sim.setFaults({});
    ASSERT_EQ(form.Form().Results().size(), 1u);
    EXPECT_EQ(form.Form().Results()[0].kind, TargetLine::Ignored);
    EXPECT_TRUE(form.Form().Results()[0].detail.startsWith(QStringLiteral("Mifare 설정: ")))
        << form.Form().Results()[0].detail.toStdString();
    ASSERT_EQ(m_results.size(), 1);
}

TEST_F(ParamFormTest, ClockFieldsRoundTripOnADaylightSavingDate) {
    Terminal(1);
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    // The C library takes up a changed TZ through tzset, so it is called after the change and
    // again after the restore.
    tzset();
    // Zero and negative times are shown as the start of 2000.
    EXPECT_EQ(ParamShownDeviceTime(0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    EXPECT_EQ(ParamShownDeviceTime(-5), QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    CParamForm form;
    // Berlin is on summer time on this date, so an offset applied on only one of the two ways
    // would shift the time well past the tolerance.
    form.Controls().date = QDate(2026, 7, 1);
    form.Controls().time = QTime(12, 34, 56);
    ASSERT_EQ(form.OnSetTime(), 1);
    // Cleared so that the date checked below has to come from the terminal.
    form.Controls().date = QDate();
    ASSERT_EQ(form.OnGetTime(), 1);
    EXPECT_EQ(form.Controls().date, QDate(2026, 7, 1));
    EXPECT_LE(std::abs(form.Controls().time.secsTo(QTime(12, 34, 56))), 2);
    // A null value means TZ was not set at all, which differs from set but empty, so it is removed
    // rather than written back.
    if (oldTz.isNull()) {
        qunsetenv("TZ");
    } else {
        qputenv("TZ", oldTz);
    }
    tzset();
}

} // namespace
