// The Wiegand tab of a Quillet Plus reader against simulated readers: the format shown, the read
// that gives up after four failures, Ignore never showing another reader's format, the defaults that
// "적용" sends, and apply to other readers.
#include "DevConfigTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/BlockModel.h"
#include "devconfig/QL2WiegandForm.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Byte offsets in a reader's type-80 block. The kind word lies 8 bytes into the format record and
// the bit count 12 bytes in, so they sit at 8336 and 8340 of the block.
constexpr int kQL2WgUse = 8296;
constexpr int kQL2WgFormat = 8328;

// Builds a block in which neighbouring bytes differ (seed 5 gives 5, 10, 15 and so on), so a write
// outside the Wiegand parts shows up in a whole-block comparison.
std::vector<uint8_t> QL2WgBlock(uint8_t seed, uint8_t use, int kind, uint32_t firstValue) {
    std::vector<uint8_t> block(kQl2ConfigBlockSize);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = static_cast<uint8_t>((i * 5 + seed) & 0xFF);
    }
    block[kQL2WgUse] = use;
    // The record is cleared first, or pattern bytes would be read as fields and values the test
    // did not set.
    std::fill_n(block.begin() + kQL2WgFormat, kTQWiegandConfigSize, uint8_t(0));
    CWiegandRecord record(block.data() + kQL2WgFormat, WiegandLayout::Terminal());
    record.SetWord(0, kind);
    record.SetWord(1, 26);
    if (kind == kWiegandCustom) {
        // Two fields: the page then lists "Field 0" and "Field 1".
        record.SetWord(2, 2);
        record.SetWord(3, 0b10);
        record.SetWord(4, 1);
        record.SetWord(5, 8);
        record.SetWord(6, 9);
        record.SetWord(7, 16);
    }
    // For the standard format this first fixed value is what the page shows as the facility code.
    record.SetFixedValue(0, firstValue);
    return block;
}

// Three readers start in the same state: Wiegand in use, 26-bit standard format, value 77. Only
// reader 5 is connected and current, so a test that needs a cache element of reader 6 beforehand
// connects it first.
class QL2WiegandFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        g_SelectedNodeKind = 9;
        for (auto [id, type] : {std::pair{5u, 16u}, std::pair{6u, 17u}, std::pair{7u, 16u}}) {
            m_sim.addTerminal(id, type);
            SetBlock(m_sim, id, 80, QL2WgBlock(uint8_t(id), 1, kWiegandStandard, 77));
            Add(id, m_port, kFamilyQL2Reader, static_cast<int>(type));
        }
        Connect(5);
    }
    // A failed ASSERT here leaves only this helper; the calling test runs on and fails again
    // further down.
    void Connect(uint32_t id) {
        ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(static_cast<int>(id))), kConnectOk);
    }
    // Returns a copy, so a block taken before an apply keeps the old bytes for comparison. A
    // reader without a type-80 block makes at() throw.
    std::vector<uint8_t> Held(uint32_t id) { return StoreOf(m_sim, id).blocks.at(80); }
    // Only read requests get reply code 100. Passing false installs an empty set of faults, which
    // also drops any other fault set before.
    void FailReads(bool on) {
        portavia::sim::Faults faults;
        if (on) {
            faults.replyCodeFor[kCmdReadConfig] = 100;
        }
        m_sim.setFaults(faults);
    }

    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(QL2WiegandFormTest, ShowsTheFormatOfTheReader) {
    CQL2WiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    // A reference, so the checks further down see the controls as later calls leave them.
    const QL2WiegandControls& c = form.Controls();
    // The radio runs against the stored byte: in-use byte 1 selects radio 0, and byte 0 selects
    // radio 1.
    EXPECT_EQ(c.useRadio, 0);
    EXPECT_EQ(c.page.formatName, LoadString(5100));
    EXPECT_EQ(c.page.bitMap, QStringLiteral("EAAA AAAA  AIII IIII  IIII IIII  IO"));
    EXPECT_EQ(c.page.idBits, 16);
    EXPECT_EQ(c.page.facilityCode, QStringLiteral("77"));
    EXPECT_FALSE(c.fieldComboEnabled);

    // The block changes behind the cache filled by the first refresh, so it takes a forced read to
    // show it.
    SetBlock(m_sim, 5, 80, QL2WgBlock(5, 0, kWiegandCustom, 0));
    ASSERT_EQ(form.Form().OnReadAgain(), 1);
    EXPECT_EQ(c.useRadio, 1);
    EXPECT_EQ(c.page.formatName, LoadString(5102));
    EXPECT_EQ(c.page.facilityCode, LoadString(30003));
    EXPECT_EQ(c.page.fields, (QStringList{QStringLiteral("Field 0"), QStringLiteral("Field 1")}));
    EXPECT_TRUE(c.fieldComboEnabled);

    // The switch stays in the page (shown again by the refresh that follows it); nothing is sent,
    // and the store keeps what the reader holds.
    m_sim.clearFrames();
    form.OnWiegandUseChanged(0);
    EXPECT_EQ(c.useRadio, 0);
    EXPECT_EQ(form.Form().Working(0)[0], 1); // the in-use byte of the page
    EXPECT_EQ(FindQL2Config(5)->config[kQL2WgUse], 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
}

TEST_F(QL2WiegandFormTest, TheWizardChangesThePageOnlyOnFinish) {
    CQL2WiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1); // the 26-bit standard format, facility code 77
    // Stands in for the wizard's edits: keeps the first 8 bytes of the record, clears the rest so
    // nothing of the standard format stays, then describes a 34-bit pass-through format.
    const auto custom = [](uint8_t* record) {
        std::fill_n(record + 8, kTQWiegandConfigSize - 8, uint8_t(0));
        CWiegandRecord r(record, WiegandLayout::Terminal());
        r.SetWord(0, kWiegandPassThrough);
        r.SetWord(1, 34);
        r.SetWord(2, 1);
        r.SetWord(3, 1);
        r.SetWord(4, 32);
    };
    m_sim.clearFrames();
    // The record is altered even though the answer is cancel, so the checks below prove that the
    // form drops the changes and does not rely on the wizard leaving the record alone.
    form.runWizard = [&](uint8_t* record) {
        custom(record);
        return 2; // cancelled
    };
    EXPECT_EQ(form.OnChangeFormat(), 0);
    EXPECT_EQ(form.Controls().page.formatName, LoadString(5100));
    EXPECT_EQ(PageField(form.Form(), kQL2WgFormat + 8), uint32_t(kWiegandStandard));
    form.runWizard = [&](uint8_t* record) {
        custom(record);
        return 12325; // Finish
    };
    EXPECT_EQ(form.OnChangeFormat(), 1);
    EXPECT_EQ(form.Controls().page.formatName, LoadString(5101));
    EXPECT_EQ(form.Controls().page.idBits, 32);
    EXPECT_EQ(PageField(form.Form(), kQL2WgFormat + 8), uint32_t(kWiegandPassThrough));
    EXPECT_EQ(ReadBlockField(FindQL2Config(5)->config.data(), kQL2WgFormat + 8, 4, true), kWiegandStandard)
        << "the wizard's format reached the store before it was written";
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty()); // nothing sent before "적용"
    ASSERT_EQ(form.Form().OnApply(), 1);
    EXPECT_EQ(ReadBlockField(Held(5).data(), kQL2WgFormat + 12, 4, true), 34);
}

TEST_F(QL2WiegandFormTest, FourFailedReadsAskAndAbortShowsTheCacheButTakesNoApply) {
    CQL2WiegandForm form;
    FailReads(true);
    m_sim.clearFrames();
    // Answers are queued ahead because the boxes come up inside Refresh. Retry starts a new round
    // of four reads, and Abort ends the second.
    m_prompter.AnswerMessage(IDRETRY);
    m_prompter.AnswerMessage(IDABORT);
    EXPECT_EQ(form.Form().Refresh(), 0);
    EXPECT_TRUE(form.Form().ReadFailed());
    EXPECT_EQ(ReadTypes(m_sim, 5).size(), 8u); // four reads, the box, four more, the box
    ASSERT_EQ(m_prompter.Messages().size(), 2);
    EXPECT_TRUE(m_prompter.Messages()[0].startsWith(LoadString(2119) + QStringLiteral("\r\n")));
    EXPECT_EQ(FindQL2Config(5)->bWiegandLoaded, 0);
    // Reads work again from here, so the refused applies come from the remembered failure and not
    // from the fault.
    FailReads(false);
    // What it shows was never read from reader 5: neither apply sends it.
    EXPECT_EQ(form.Form().OnApply(), 0);
    ChooseDevices({6});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 0);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    EXPECT_TRUE(Commands(m_sim, 6, {kCmdWriteConfig}).empty());
}

TEST_F(QL2WiegandFormTest, IgnoreShowsThisReadersCachedFormatNotThePreviousOne) {
    CQL2WiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1); // reader 5: the 26-bit standard format
    Connect(6);
    CQL2Config* six = FindQL2Config(6);
    // Only the cache gets this custom format; reader 6 itself still holds the standard one, as
    // reader 5 does. A custom format on the page can therefore come from nowhere but reader 6's
    // cache.
    const std::vector<uint8_t> custom = QL2WgBlock(6, 0, kWiegandCustom, 0);
    std::copy(custom.begin(), custom.end(), six->config.begin());
    // With the flag cleared, Refresh has to ask the reader and so runs into the failing reads.
    six->bWiegandLoaded.Clear();
    const std::vector<uint8_t> cachedBefore(six->config.begin(), six->config.end());
    FailReads(true);
    m_prompter.AnswerMessage(IDIGNORE);
    EXPECT_EQ(form.Form().Refresh(), 0);
    FailReads(false);
    EXPECT_EQ(form.Controls().page.formatName, LoadString(5102));
    EXPECT_EQ(form.Controls().useRadio, 1);
    EXPECT_EQ(six->bWiegandLoaded, 0);
    EXPECT_EQ(std::vector<uint8_t>(six->config.begin(), six->config.end()), cachedBefore);
}

TEST_F(QL2WiegandFormTest, DefaultsThenApplySendExactlyTheStandardFormatOff) {
    CQL2WiegandForm form;
    SetBlock(m_sim, 5, 80, QL2WgBlock(5, 1, kWiegandCustom, 5));
    ASSERT_EQ(form.Form().Refresh(), 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().OnDefaults(), 1);
    EXPECT_TRUE(Commands(m_sim, 5, {kCmdWriteConfig}).empty());
    EXPECT_EQ(form.Controls().page.formatName, LoadString(5100));
    // Taken after OnDefaults and before OnApply, so it is still the custom block.
    const std::vector<uint8_t> before = Held(5);
    ASSERT_EQ(form.Form().OnApply(), 1);
    // Everything but the in-use byte and the record must survive. The old fixed value 5 must go
    // too, since only the kind and the bit count are set in the cleared record.
    std::vector<uint8_t> expected = before;
    expected[kQL2WgUse] = 0;
    std::fill_n(expected.begin() + kQL2WgFormat, kTQWiegandConfigSize, uint8_t(0));
    WriteBlockField(expected.data(), kQL2WgFormat + 8, 4, 1);
    WriteBlockField(expected.data(), kQL2WgFormat + 12, 4, 26);
    EXPECT_EQ(Held(5), expected);
    EXPECT_EQ(m_status.ids.back(), 4509);
}

TEST_F(QL2WiegandFormTest, ApplyToOthersMakesTheTargetsReadAgain) {
    CQL2WiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    Connect(6);
    // Loads reader 6's Wiegand part, so the cleared flag found later is the work of the walk.
    // Reader 7 is left unconnected to cover a target without an earlier visit.
    ASSERT_EQ(form.Form().Refresh(), 1);
    Connect(5);
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Radio 1 stores 0, while the readers started with 1, so a 0 found in a target was written by
    // the walk.
    form.OnWiegandUseChanged(1);
    ChooseDevices({6, 7});
    ASSERT_EQ(form.Form().OnApplyToOthers(), 1);
    for (uint32_t id : {6u, 7u}) {
        EXPECT_EQ(Held(id)[kQL2WgUse], 0) << id;
        ASSERT_NE(FindQL2Config(id), nullptr);
        EXPECT_EQ(FindQL2Config(id)->bWiegandLoaded, 0) << id;
    }
    Connect(6);
    m_sim.clearFrames();
    ASSERT_EQ(form.Form().Refresh(), 1);
    // Exactly one type-80 read: the cleared flag makes the form fetch the block again when reader
    // 6 becomes current.
    EXPECT_EQ(ReadTypes(m_sim, 6), (std::vector<int>{80}));
}

TEST_F(QL2WiegandFormTest, IgnoredWriteIsNoSuccess) {
    CQL2WiegandForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    RefuseWrite(m_sim, 5, 80);
    m_prompter.AnswerMessage(IDIGNORE);
    // Emptied so that the search below sees only what OnApply reports; 4509 is the status of a
    // successful write.
    m_status.ids.clear();
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
}

} // namespace
