// The form layer on a simulated Quillet Plus reader: a form of two byte ranges of the reader's
// type-80 block, read once for both, kept in the reader's cache element, and written by patching the
// ranges into a fresh read of the block on every attempt.
#include "DevConfigTestSupport.h"

#include "devconfig/BlockModel.h"
#include "tests/common/SessionHelpers.h"

using namespace devconfigtest;

namespace {

// Half-open, A covers bytes 224 to 287 and B 7864 to 7903. They must not overlap and must end
// inside kQl2ConfigBlockSize, since they are used as offsets into the whole block.
constexpr int kRangeA = 224, kRangeASize = 64, kRangeB = 7864, kRangeBSize = 40;

// Records the form's calls to its host; enabled stays -1 until the first EnableControls, so "not
// called" differs from 0.
class RangeFormHost : public IConfigFormHost {
  public:
    void EnableControls(int enable) override { enabled = enable; }
    void ShowConfig() override { ++shown; }
    int enabled = -1;
    int shown = 0;
};

// Areas are numbered in the order pushed, so Working(0) is range A and Working(1) is range B. Each
// area's size is its range alone, while readCapacity and writeSize are the whole block, because
// the reader sends and takes it whole.
ConfigFormPlan RangeFormPlan() {
    ConfigFormPlan plan;
    plan.nodeKinds = {3, 6, 8, 9, 10};
    plan.readerElement = true;
    plan.writing.patchRangesOnWrite = true;
    plan.writing.writeSize = kQl2ConfigBlockSize;
    plan.others.isTarget = [](const CDeviceRecord& r) { return r.nDeviceType == 16 || r.nDeviceType == 17; };
    for (auto [offset, size] : {std::pair{kRangeA, kRangeASize}, std::pair{kRangeB, kRangeBSize}}) {
        ConfigArea area;
        area.type = 80;
        area.size = size;
        area.readCapacity = kQl2ConfigBlockSize;
        area.offset = offset;
        // Captures offset by value: the form calls this long after the loop variable is gone.
        area.readerBlock = [offset](CQL2Config& e) { return e.config.data() + offset; };
        // Both areas name the same flag, so one read of the block marks both as loaded.
        area.readerFlags = {&CQL2Config::bConfigLoaded};
        plan.areas.push_back(area);
    }
    return plan;
}

// One fill value per state of the reader, so a byte outside the ranges tells which state it came
// from.
std::vector<uint8_t> RangeBlock(uint8_t fill) {
    return std::vector<uint8_t>(kQl2ConfigBlockSize, fill);
}

class ReaderRangeFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        // Kind 9 is one of the plan's nodeKinds.
        g_SelectedNodeKind = 9;
        m_sim.addTerminal(5, 16);
        SetBlock(m_sim, 5, 80, RangeBlock(0x11));
        CDeviceRecord* reader = Add(5, m_port, kFamilyQL2Reader, 16);
        ASSERT_EQ(ConnectInSession(reader), kConnectOk);
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(ReaderRangeFormTest, OneReadForBothRangesAndAPatchedWriteOfTheFreshBlock) {
    RangeFormHost host;
    CConfigForm form(RangeFormPlan(), &host);
    // Forces the first Refresh to read, whatever connecting left in the flag.
    FindQL2Config(5)->bConfigLoaded.Clear();
    m_sim.clearFrames();
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_EQ(ReadTypes(m_sim, 5), (std::vector<int>{80}));
    EXPECT_EQ(form.Working(1)[0], 0x11);
    EXPECT_EQ(FindQL2Config(5)->bConfigLoaded, 1);
    m_sim.clearFrames();
    ASSERT_EQ(form.Refresh(), 1);
    EXPECT_TRUE(ReadTypes(m_sim, 5).empty());

    // Someone changes the reader meanwhile; the write keeps that and changes only the two ranges.
    SetBlock(m_sim, 5, 80, RangeBlock(0x22));
    // The cache still holds 0x11 here and the reader 0x22, so a write built from the cache would
    // show as 0x11 outside the ranges.
    std::fill_n(form.Working(0), kRangeASize, 0xA0);
    std::fill_n(form.Working(1), kRangeBSize, 0xB0);
    EXPECT_EQ(form.OnApply(), 1);
    const std::vector<uint8_t> written = StoreOf(m_sim, 5).blocks.at(80);
    ASSERT_EQ(written.size(), size_t(kQl2ConfigBlockSize));
    for (size_t i = 0; i < written.size(); ++i) {
        // For example, byte 287 must be 0xA0, 288 and 7863 the fresh 0x22, and 7864 0xB0.
        const bool inA = i >= kRangeA && i < kRangeA + kRangeASize;
        const bool inB = i >= kRangeB && i < kRangeB + kRangeBSize;
        ASSERT_EQ(written[i], inA ? 0xA0 : inB ? 0xB0 : 0x22) << i;
    }
    // The element holds the ranges too.
    EXPECT_EQ(FindQL2Config(5)->config[kRangeB], 0xB0);
}

TEST_F(ReaderRangeFormTest, AFailedFreshReadEndsTheWriteWithoutRetryOrBox) {
    RangeFormHost host;
    CConfigForm form(RangeFormPlan(), &host);
    ASSERT_EQ(form.Refresh(), 1);
    portavia::sim::Faults faults;
    // Set only after the Refresh, so the form has loaded and just the read inside the write fails.
    faults.replyCodeFor[kCmdReadConfig] = 100;
    m_sim.setFaults(faults);
    m_sim.clearFrames();
    EXPECT_EQ(form.OnApply(), 0);
    EXPECT_TRUE(m_prompter.asked.empty());
    // One read means one attempt; with no fresh block to patch, no write follows.
    EXPECT_EQ(ReadTypes(m_sim, 5).size(), 1u);
    EXPECT_TRUE(StoreOf(m_sim, 5).writes.empty());
}

TEST_F(ReaderRangeFormTest, PlainBoxFormsGoOnPastAFailedReaderAndKeepItsFlags) {
    for (uint32_t id : {6u, 7u}) {
        m_sim.addTerminal(id, 16);
        SetBlock(m_sim, id, 80, RangeBlock(0x33));
        Add(id, m_port, kFamilyQL2Reader, 16);
    }
    // Makes reader 5 current again, which the walk over 6 and 7 has to restore at its end.
    ASSERT_EQ(ConnectInSession(g_DeviceMap.Lookup(5)), kConnectOk);
    ConfigFormPlan plan = RangeFormPlan();
    plan.writing.plainFailureBox = true;
    // The refused reader 6 gets its Aborted line and the walk still goes on to 7, with a result of
    // 1.
    plan.others.continuePastFailedTarget = true;
    plan.others.clearFlagsOnWrittenTarget = false;
    int copies = 0;
    // Runs for reader 7 only, as 6 refused its write, hence one copy. The counter is held by
    // reference and must outlive the form.
    plan.others.afterTargetWritten = [&copies](CConfigForm&, CTalonisConfig* terminal) {
        EXPECT_EQ(terminal, nullptr); // a reader has no terminal element
        ++copies;
    };
    RangeFormHost host;
    CConfigForm form(plan, &host);
    ASSERT_EQ(form.Refresh(), 1);
    RefuseWrite(m_sim, 6, 80);
    ChooseDevices({6, 7});
    m_prompter.AnswerMessage(IDOK); // reader 6's failure: one plain box, no question
    EXPECT_EQ(form.OnApplyToOthers(), 1);
    const auto& lines = form.Results();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].kind, TargetLine::Aborted);
    EXPECT_EQ(lines[1].kind, TargetLine::Written);
    EXPECT_EQ(copies, 1);
    // Masked to the button bits, so an icon in the style does not matter.
    EXPECT_EQ(m_prompter.asked[0].style & MB_BUTTONMASK, unsigned(MB_OK));
    EXPECT_EQ(FindQL2Config(7)->bConfigLoaded, 1);
    EXPECT_EQ(StoreOf(m_sim, 7).writes.size(), 1u);
    EXPECT_EQ(CurrentDeviceId(), 5u);
}

} // namespace
