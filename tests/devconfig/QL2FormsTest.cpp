// The Quillet Plus reader view's texts and the authentication-limit form against simulated readers:
// read once into the reader's cache element, a read-modify-write that changes nothing outside the
// form's ranges, the write loop, apply to other readers, rights.
#include "tests/common/ConfigStoreTestAccess.h"
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlacklistForm.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2AuthLimit.h"
#include "devconfig/QL2Info.h"
#include "terminal/TerminalTableCommands.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// A block whose bytes differ from their neighbours, so a shifted or stray write shows.
std::vector<uint8_t> QL2DistinctBlock(uint8_t seed) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        // The step 7 is odd, so 256 bytes in a row are all different: seed 5 gives 5, 12, 19 and
        // so on, wrapping to 1 at index 36. Another seed changes the byte at every index, so
        // blocks of different readers cannot be mistaken for each other.
        block[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
    }
    return block;
}

bool QL2InRanges(size_t i, std::initializer_list<QL2Range> ranges) {
    for (const QL2Range& r : ranges) {
        // Ranges are half-open: offset 10 with length 4 covers bytes 10 to 13, and byte 14 already
        // counts as outside.
        if (i >= size_t(r.offset) && i < size_t(r.offset + r.length)) {
            return true;
        }
    }
    return false;
}

class QL2FormsTest : public DevConfigFixture {
  protected:
    // The order matters: the port must exist before devices are added with it, and reader 5 is
    // connected last because the tests expect it to be the current one. Readers come in types 16
    // and 17; device 8 is from another family, so that tests can check which forms skip it.
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        for (auto [id, type] : {std::pair{5u, 16u}, std::pair{6u, 17u}, std::pair{7u, 17u}}) {
            Reader(id, type, "QLP-100");
        }
        Add(8, m_port, kFamilyTalonis, 8);
        m_sim.addTerminal(8, 8);
        Connect(5);
    }
    // Sets up both sides of a reader: the simulator gets its system information (81),
    // configuration (80) and schedules, then the program's device table gets a matching entry. The
    // id seeds the configuration, so each reader holds a different block.
    void Reader(uint32_t id, uint32_t type, const char* model) {
        m_sim.addTerminal(id, type);
        std::vector<uint8_t> info(kQl2SysInfoBlockSize, 0);
        // Only the characters are copied; the zero-filled block supplies the end of the text.
        std::memcpy(info.data() + ql2::kSysInfoFirmware, "1.12", 4);
        std::memcpy(info.data() + ql2::kSysInfoModel, model, std::strlen(model));
        SetBlock(m_sim, id, 81, info);
        SetBlock(m_sim, id, 80, QL2DistinctBlock(static_cast<uint8_t>(id)));
        m_sim.with(id, [&](portavia::sim::SimTerminal& t) {
            portavia::sim::TableRecord r(232, 0);
            WriteBlockField(r.data(), 0, 4, 21);
            std::memcpy(r.data() + 4, "Day", 3);
            // Schedule 22 has no name on purpose: the form has to show a substitute text for it,
            // while 21 is shown as row 0 before it.
            portavia::sim::TableRecord unnamed(232, 0);
            WriteBlockField(unnamed.data(), 0, 4, 22);
            t.state<portavia::sim::AccessTableStore>().schedulesEx.records = {r, unnamed};
        });
        Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
    }
    void Connect(uint32_t id) {
        // A failed ASSERT_EQ returns from this helper only, and it needs a function that returns
        // void.
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    static uint32_t Field(const std::vector<uint8_t>& block, int offset) {
        return static_cast<uint32_t>(ReadBlockField(block.data(), offset, 4, false));
    }
    static void PutField(std::vector<uint8_t>& block, int offset, uint32_t value) {
        WriteBlockField(block.data(), offset, 4, value);
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(QL2FormsTest, HeaderTextsOfTheCurrentReader) {
    QL2InfoTexts texts = CurrentQL2Info();
    EXPECT_EQ(texts.name, QStringLiteral("term5"));
    EXPECT_EQ(texts.id, QStringLiteral("5"));
    EXPECT_EQ(texts.firmware, QStringLiteral("1.12"));
    EXPECT_EQ(texts.type, QStringLiteral("Quillet Plus QLP-100"));

    // A model text without "QLP" is the VX model; without a connection nothing is shown.
    std::memcpy(FindQL2Config(5)->sysInfo.data() + ql2::kSysInfoModel, "VX-20\0\0", 7);
    // The seven bytes replace all of "QLP-100" in the cached system information. The text changes
    // without a new read, so it is built from the cache on each call.
    EXPECT_EQ(CurrentQL2Info().type, QStringLiteral("Quillet Plus-VX"));
    InSession([] { theApp.m_bConnected = 0; }); // published as the session ends
    texts = CurrentQL2Info();
    EXPECT_TRUE(texts.name.isEmpty() && texts.id.isEmpty() && texts.type.isEmpty() &&
                texts.firmware.isEmpty());
}

TEST_F(QL2FormsTest, AuthLimitsReadOnceAndWriteOnlyTheirRanges) {
    std::vector<uint8_t> block = QL2DistinctBlock(5);
    PutField(block, 7864, 90); // 90 s shows as 1 minute
    PutField(block, 7868, 1);
    PutField(block, 7872, 3);
    // A window is one word with minutes since midnight: the end in the upper 16 bits, the start in
    // the lower. Here 17:30 is 1050 and 08:05 is 485, shown as "1730" and "0805".
    PutField(block, 7888, (17 * 60 + 30) << 16 | (8 * 60 + 5));
    PutField(block, 8144, 3);
    PutField(block, 8148, 22);
    // The two fixed schedules are stored against list order, 22 first, so the expected rows {1, 0}
    // show that each combo looks up its own value.
    PutField(block, 8152, 21);
    PutField(block, 8176, 253);
    SetBlock(m_sim, 5, 80, block);
    FindQL2Config(5)->bAuthLimitLoaded.Clear();
    // Group 12 is offered by the hook but must not reach the combo, which takes just 254 and 253.
    // The stored 253 is therefore row 1 of two.
    DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253, 12}; };

    CQL2AuthLimitForm form;
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
    const QL2AuthLimitControls& c = form.Controls();
    EXPECT_EQ(c.limits.intervalMinutes, 1);
    EXPECT_EQ(c.limits.checks, (std::array<int, 4>{1, 0, 0, 0}));
    EXPECT_EQ(c.limits.starts[0], QStringLiteral("0805"));
    EXPECT_EQ(c.limits.ends[0], QStringLiteral("1730"));
    EXPECT_EQ(c.limits.counts[0], 3u);
    EXPECT_EQ(c.modeRow, 3);
    ASSERT_EQ(form.Schedules().size(), 2u);
    EXPECT_EQ(form.Schedules()[1].second, LoadString(30082));
    EXPECT_EQ(c.fixedRows, (std::array<int, 2>{1, 0}));
    ASSERT_EQ(form.Groups().size(), 2u);
    EXPECT_EQ(c.limits.groupRow, 1);

    // The flag is set: another refresh reads the schedules but not the block.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_TRUE(ReadTypes(m_sim, 5).empty());

    // Options 1 and 3 are stored as windows 1 and 2; "830" is 08:30.
    AuthLimitControls& l = form.Controls().limits;
    l.checks = {1, 0, 1, 0};
    l.starts[2] = QStringLiteral("830");
    l.ends[2] = QStringLiteral("1200");
    l.counts[2] = 9;
    form.Controls().limits.groupRow = 0;
    // The apply reads the block anew before it merges, so what the reader holds now is the base
    // for the byte-by-byte comparison below.
    SetBlock(m_sim, 5, 80, block);
    ASSERT_EQ(form.Form().OnApply(), 1);
    const std::vector<uint8_t> written = StoreOf(m_sim, 5).blocks.at(80);
    ASSERT_EQ(written.size(), block.size());
    for (size_t i = 0; i < written.size(); ++i) {
        if (!QL2InRanges(i, {ql2::kAuthLimits, ql2::kTnaMode, ql2::kDefaultGroup})) {
            ASSERT_EQ(written[i], block[i]) << i;
        }
    }
    // The 90 seconds were shown as 1 minute, and that minute is what goes back: 60.
    EXPECT_EQ(Field(written, 7864), 60u);
    EXPECT_EQ(Field(written, 7868), 2u);
    // Used options are packed without gaps. Option 3 sits at index 2 in the controls but takes the
    // second slot, so its count lands at 7872 + 4 and its window at 7888 + 4, as 720 << 16 | 510
    // for 08:30 to 12:00.
    EXPECT_EQ(Field(written, 7876), 9u);
    EXPECT_EQ(Field(written, 7892), uint32_t(12 * 60) << 16 | (8 * 60 + 30));
    EXPECT_EQ(Field(written, 8148), 22u);
    EXPECT_EQ(Field(written, 8176), 254u);

    // "read again" clears the flag only, and the next refresh reads the block once.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
}

TEST_F(QL2FormsTest, ModeChangeStaysInThePageAndOnlyModeThreeWritesTheFixedSchedules) {
    CQL2AuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    for (int mode : {1, 2}) {
        // Each pass starts from the same block again, because the apply of the pass before has
        // changed the mode in it.
        std::vector<uint8_t> block = QL2DistinctBlock(5);
        SetBlock(m_sim, 5, 80, block);
        form.OnTnaModeChange(mode);
        EXPECT_EQ(PageField(form.Form(), 8144), uint32_t(mode));
        // Both combos are moved to row 1, schedule 22, so a write that ignored the mode would show
        // at 8148 and 8152. In modes 1 and 2 the reader's own values have to survive there.
        form.Controls().fixedRows = {1, 1};
        ASSERT_EQ(form.Form().OnApply(), 1);
        const std::vector<uint8_t> written = StoreOf(m_sim, 5).blocks.at(80);
        EXPECT_EQ(Field(written, 8144), uint32_t(mode));
        EXPECT_EQ(Field(written, 8148), Field(block, 8148)) << mode;
        EXPECT_EQ(Field(written, 8152), Field(block, 8152)) << mode;
    }
    form.OnTnaModeChange(3);
    // The arguments are the combo and the row: the second combo, at 8152, gets row 0, which is
    // schedule 21. The distinct block has the bytes ED F4 FB 02 there, so the cached word cannot
    // be 21 by chance.
    form.OnFixedScheduleChange(1, 0);
    EXPECT_EQ(PageField(form.Form(), 8152), 21u);
    EXPECT_NE(ReadBlockField(FindQL2Config(5)->config.data(), 8152, 4, false), 21)
        << "an edit reached the store";
}

TEST_F(QL2FormsTest, DefaultsUnreadableSchedulesAndNoBuiltInGroups) {
    constexpr uint16_t kReadExTableCmd = 89; // the extended schedules among others
    std::vector<uint8_t> block = QL2DistinctBlock(5);
    // Every field starts with something other than its default, so each default below is a visible
    // change.
    PutField(block, 7864, 600);
    PutField(block, 7868, 2);
    PutField(block, 8144, 3);
    PutField(block, 8148, 21);
    PutField(block, 8176, 253);
    SetBlock(m_sim, 5, 80, block);
    FindQL2Config(5)->bAuthLimitLoaded.Clear();
    DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253}; };
    CQL2AuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);

    // Defaults stay in the page until "적용": interval 0, no window, mode "사용 안함", the first group
    // (254); the store keeps what the reader holds.
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    EXPECT_EQ(PageField(form.Form(), 7864), 0u);
    EXPECT_EQ(PageField(form.Form(), 7868), 0u);
    EXPECT_EQ(PageField(form.Form(), 8144), 0u);
    EXPECT_EQ(PageField(form.Form(), 8176), 254u);
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), 8144, 4, false), 3);
    EXPECT_EQ(form.Controls().limits.checks, (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(form.Controls().modeRow, 0);

    // Without the reader's schedules the fixed-schedule combos stay empty; the rest is filled.
    form.OnTnaModeChange(3);
    portavia::sim::Faults faults;
    faults.replyCodeFor[kReadExTableCmd] = 100;
    m_sim.setFaults(faults);
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.setFaults({});
    EXPECT_TRUE(form.Schedules().empty());
    // -1 means no row is selected. The refresh still succeeds, so a failed schedule read must not
    // be treated as a failed page.
    EXPECT_EQ(form.Controls().fixedRows, (std::array<int, 2>{-1, -1}));
    EXPECT_EQ(form.Controls().modeRow, 3);
    // Row 0 is 254, the default still waiting in the page. The reader holds 253, which would be
    // row 1, so this refresh has kept the unapplied edits.
    EXPECT_EQ(form.Controls().limits.groupRow, 0);

    // Access rules without the built-in groups leave the default-group combo empty.
    DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{12, 11}; };
    ASSERT_EQ(form.Form().Refresh(), 1);
    EXPECT_TRUE(form.Groups().empty());
    // The stored group has no row to match in an empty list, so nothing is selected rather than
    // row 0.
    EXPECT_EQ(form.Controls().limits.groupRow, -1);
}

TEST_F(QL2FormsTest, WriteLoopRepliesAndAFailingReread) {
    CQL2AuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    struct Case {
        const char* name;
        std::vector<int> answers; // Abort/Retry/Ignore answers
        int result;
        size_t writes;
    };
    // The first question comes after two failed writes, and each Retry buys one more write before
    // the next question: 2 writes for Abort, 2 + 1 = 3 for Retry then Abort. Ignore ends the loop
    // as well and still returns 0.
    const Case cases[] = {
        {"two failures, Abort", {IDABORT}, 0, 2},
        {"Retry then Abort", {IDRETRY, IDABORT}, 0, 3},
        {"Ignore is no success", {IDIGNORE}, 0, 2},
    };
    for (const Case& c : cases) {
        m_sim.clearFrames();
        portavia::sim::Faults faults;
        faults.replyCodeFor[kCmdWriteConfig] = 100;
        m_sim.setFaults(faults);
        for (int answer : c.answers) {
            m_prompter.AnswerMessage(answer);
        }
        EXPECT_EQ(form.Form().OnApply(), c.result) << c.name;
        EXPECT_EQ(Commands(m_sim, 5, {kCmdWriteConfig}).size(), c.writes) << c.name;
        // Used-up answers prove that the question was asked as often as planned. Unlike the door
        // form, this one shows no plain box per failed write, so no IDOK is queued.
        EXPECT_TRUE(m_prompter.Exhausted()) << c.name;
    }
    // A re-read that fails ends the write without a question.
    portavia::sim::Faults faults;
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    m_sim.setFaults({});
}

TEST_F(QL2FormsTest, ApplyToOthersWritesReadersOfBothTypesOnly) {
    CQL2AuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    for (uint32_t id : {6u, 7u}) {
        Connect(id);
        // Set by hand so that the 0 expected after the walk can only come from the walk itself.
        ConfigStoreTestAccess::SetLoaded(FindQL2Config(id)->bAuthLimitLoaded, 1);
    }
    Connect(5);
    form.Controls().limits.intervalMinutes = 7;
    ChooseDevices({6, 7, 8});
    m_sim.clearFrames();
    // A skipped device is no failure: the result is 1 although terminal 8 got nothing.
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    for (uint32_t id : {6u, 7u}) {
        EXPECT_EQ(Field(StoreOf(m_sim, id).blocks.at(80), 7864), 420u) << id;
        // Cleared after the write, so the next visit reads the new limits from the reader instead
        // of showing the old cached ones. The 7 minutes of the source form are stored as 7 * 60 =
        // 420 seconds.
        EXPECT_EQ(FindQL2Config(id)->bAuthLimitLoaded, 0) << id;
    }
    EXPECT_TRUE(Commands(m_sim, 8, {kCmdReadConfig, kCmdWriteConfig}).empty());
    ASSERT_EQ(form.Form().Results().size(), 3u);
    EXPECT_EQ(form.Form().Results()[2].kind, TargetLine::NotTarget);
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

TEST_F(QL2FormsTest, WithoutManageRightNothingIsWritten) {
    theApp.m_nManageAuthority = 0;
    CQL2AuthLimitForm form;
    // Viewing needs no right. The three calls below must all return 0, OnDefaults included,
    // although defaults alone send nothing to the reader.
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_EQ(form.Form().OnDefaults(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
}

TEST_F(QL2FormsTest, BlacklistOnlyForType17ReadersFrom109AndCopiedToTerminalsAndReaders) {
    constexpr uint16_t kQL2BlacklistReadCmd = 184;
    struct Case {
        uint32_t id;
        int firmware;
        int result;
    };
    // Type 16 is refused even with the highest version in the table; for type 17 the limit lies
    // between 1080, refused, and 1090, accepted. The accepted row has to stay last, because the
    // second half goes on with reader 6 as the current device and this version in its record.
    const Case cases[] = {{5, 1200, 0}, {6, 1080, 0}, {6, 1090, 1}};
    for (const Case& c : cases) {
        Connect(c.id);
        g_DeviceMap.Lookup(static_cast<int>(c.id))->nFirmwareVersion = c.firmware;
        CBlacklistForm form;
        form.UseReaderRule();
        m_sim.clearFrames();
        EXPECT_EQ(form.Refresh(), c.result) << c.id << " " << c.firmware;
        // The result doubles as the number of reads expected: a refused reader is not asked at
        // all, an accepted one exactly once.
        EXPECT_EQ(Commands(m_sim, c.id, {kQL2BlacklistReadCmd}).size(), size_t(c.result)) << c.id;
    }
    m_sim.with(6, [](portavia::sim::SimTerminal& t) {
        t.state<portavia::sim::BlacklistStore>().entries = {portavia::sim::makeBlacklistEntry(2, 77)};
    });
    CBlacklistForm form;
    form.UseReaderRule();
    ASSERT_EQ(form.Refresh(), 1);
    // One of each kind: a type 16 reader, a type 17 reader and a terminal. Here the terminal is a
    // valid target, unlike in the authentication-limit form, and only reader 5 is left out.
    ChooseDevices({5, 7, 8});
    m_sim.clearFrames();
    ASSERT_EQ(form.OnApplyToOthers(), 1);
    for (uint32_t id : {7u, 8u}) {
        const auto held = m_sim.with(id, [](portavia::sim::SimTerminal& t) {
            return t.state<portavia::sim::BlacklistStore>().entries;
        });
        EXPECT_EQ(held,
                  (std::vector<portavia::sim::BlacklistEntryBytes>{portavia::sim::makeBlacklistEntry(2, 77)}))
            << id;
    }
    ASSERT_EQ(form.Results().size(), 3u);
    EXPECT_EQ(form.Results()[0].kind, TargetLine::NotTarget);
    EXPECT_TRUE(Commands(m_sim, 5, {182}).empty());
    EXPECT_EQ(CurrentDeviceId(), 6u);
}

} // namespace
