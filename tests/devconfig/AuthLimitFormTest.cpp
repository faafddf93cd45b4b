// The authentication-limit form: windows packed from slot 0, minutes and seconds, the default group
// kept when it is not offered, the firmware gate, and a read-modify-write that keeps what each
// terminal holds past the form's 44 bytes, at the size the terminal sent its block.
#include "DevConfigTestSupport.h"

#include "devconfig/AuthLimitForm.h"
#include "devconfig/BlockModel.h"

using namespace devconfigtest;

namespace {

std::vector<uint8_t> LimitBlock(uint8_t tailFill, int interval, int group) {
    std::vector<uint8_t> b(6528, tailFill);
    std::fill(b.begin(), b.begin() + 44, uint8_t(0));
    WriteBlockField(b.data(), 0, 4, interval);
    WriteBlockField(b.data(), 40, 4, group);
    return b;
}

class AuthLimitFormTest : public DevConfigFixture {
  protected:
    void SetUp() override {
        DevConfigFixture::SetUp();
        m_port = m_sim.listenTcp();
        DevConfigHooks().accessGroupRowIds = [](bool) { return std::vector<int>{254, 253, 12}; };
    }
    CDeviceRecord* Terminal(uint32_t id, int firmware = 1310) {
        CDeviceRecord* r = Connected(m_sim, m_port, id);
        r->nFirmwareVersion = firmware;
        return r;
    }
    TerminalSimulator m_sim{registrytest::SimConfigWithSdkKeys()};
    uint16_t m_port = 0;
};

TEST_F(AuthLimitFormTest, ShowsAndPacksTheWindows) {
    Terminal(1);
    SetBlock(m_sim, 1, 51, LimitBlock(0x77, 90, 252));
    CAuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    AuthLimitControls& c = form.Controls();
    EXPECT_EQ(c.intervalMinutes, 1); // 90 s
    EXPECT_EQ(c.groupRow, -1);       // 252 is not offered
    ASSERT_EQ(form.Groups().size(), 2u);
    c.checks = {0, 1, 0, 1};
    c.starts = {QStringLiteral("0100"), QStringLiteral("0830"), QStringLiteral("0200"), QStringLiteral("5")};
    c.ends = {QStringLiteral("0110"), QStringLiteral("1730"), QStringLiteral("0210"), QStringLiteral("2599")};
    c.counts = {9, 3, 9, 4};
    EXPECT_EQ(form.Form().OnApply(), 1);

    const ConfigStore store = StoreOf(m_sim, 1);
    ASSERT_FALSE(store.writes.empty());
    const std::vector<uint8_t>& w = store.writes.back().second;
    ASSERT_EQ(w.size(), 6528u);
    EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 60);
    EXPECT_EQ(ReadBlockField(w.data(), 4, 4, false), 2);
    EXPECT_EQ(ReadBlockField(w.data(), 24, 4, false), (1050 << 16) | 510);
    EXPECT_EQ(ReadBlockField(w.data(), 28, 4, false), (1599 << 16) | 5);
    EXPECT_EQ(ReadBlockField(w.data(), 8, 4, false), 3);
    EXPECT_EQ(ReadBlockField(w.data(), 12, 4, false), 4);
    EXPECT_EQ(ReadBlockField(w.data(), 40, 4, false), 252);
    EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [](uint8_t v) { return v == 0x77; }));

    // Shown again, options 2 and 4 are rows 1 and 2.
    form.ShowConfig();
    EXPECT_EQ(c.checks, (std::array<int, 4>{1, 1, 0, 0}));
    EXPECT_EQ(c.starts[0], QStringLiteral("0830"));
    EXPECT_EQ(c.ends[0], QStringLiteral("1730"));
}

TEST_F(AuthLimitFormTest, FirmwareGateAndReaderKinds) {
    Terminal(1, 1300);
    CAuthLimitForm form;
    int enabled = -1;
    form.onEnable = [&](int e) { enabled = e; };
    m_sim.clearFrames();
    EXPECT_EQ(form.Form().Refresh(), 0);
    EXPECT_EQ(enabled, 0);
    g_DeviceMap.Lookup(1)->nFirmwareVersion = 1310;
    for (int kind : {3, 6, 8, 9, 10}) {
        g_SelectedNodeKind = kind;
        EXPECT_EQ(form.Form().Refresh(), 1) << kind;
    }
}

TEST_F(AuthLimitFormTest, EachTargetKeepsItsOwnBytesPastTheFields) {
    Terminal(2);
    Terminal(3);
    SetBlock(m_sim, 2, 51, LimitBlock(0x22, 0, 254));
    SetBlock(m_sim, 3, 51, LimitBlock(0x33, 0, 254));
    Terminal(1);
    SetBlock(m_sim, 1, 51, LimitBlock(0x11, 600, 253));
    CAuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    ChooseDevices({2, 3});
    EXPECT_EQ(form.Form().OnApplyToOthers(), 1);
    for (auto [id, fill] : {std::pair{2u, uint8_t(0x22)}, std::pair{3u, uint8_t(0x33)}}) {
        const ConfigStore store = StoreOf(m_sim, id);
        ASSERT_FALSE(store.writes.empty()) << id;
        const std::vector<uint8_t>& w = store.writes.back().second;
        EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 600) << id;
        EXPECT_EQ(ReadBlockField(w.data(), 40, 4, false), 253) << id;
        EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [fill](uint8_t v) { return v == fill; })) << id;
    }
    EXPECT_TRUE(m_results.isEmpty()); // every line written: no results dialog
}

// Read whole, then the block comes shorter than the form's fields when read again for "적용": the
// terminal's block is written whole, so nothing goes to it, and the write fails.
TEST_F(AuthLimitFormTest, ABlockReadShortForTheWriteIsNotWrittenBack) {
    Terminal(1);
    const std::vector<uint8_t> held = LimitBlock(0x77, 600, 253);
    SetBlock(m_sim, 1, 51, held);
    CAuthLimitForm form;
    ASSERT_EQ(form.Form().Refresh(), 1);
    const std::vector<uint8_t> cut(held.begin(), held.begin() + 40);
    SetBlock(m_sim, 1, 51, cut);
    m_prompter.AnswerMessage(IDABORT);
    m_status.ids.clear();
    EXPECT_EQ(form.Form().OnApply(), 0);
    EXPECT_TRUE(std::find(m_status.ids.begin(), m_status.ids.end(), 4509) == m_status.ids.end());
    const ConfigStore store = StoreOf(m_sim, 1);
    EXPECT_TRUE(store.writes.empty());
    EXPECT_EQ(store.blocks.at(51), cut);
}

// The terminal sizes its type-51 block itself: the form takes it as sent, from its 44 bytes of
// fields up to 6528, and writes it back at that size with the rest the terminal's own. A shorter
// answer is refused with -106: the form reads nothing and writes nothing.
TEST_F(AuthLimitFormTest, BlockGoesBackAtTheSizeTheTerminalSent) {
    struct Row {
        size_t size;
        bool whole;
    };
    uint32_t id = 10;
    for (const Row row : {Row{44, true}, Row{72, true}, Row{43, false}, Row{40, false}}) {
        SCOPED_TRACE(row.size);
        Terminal(++id);
        std::vector<uint8_t> block = LimitBlock(0x5D, 600, 253);
        block.resize(row.size);
        SetBlock(m_sim, id, 51, block);
        CAuthLimitForm form;
        if (!row.whole) {
            EXPECT_EQ(form.Form().Refresh(), 0);
            EXPECT_EQ(form.Form().LastFailureCode(), kBlockSizeMismatch);
            EXPECT_EQ(form.Form().OnApply(), 0);
            EXPECT_TRUE(StoreOf(m_sim, id).writes.empty());
            continue;
        }
        ASSERT_EQ(form.Form().Refresh(), 1);
        const CTalonisConfig* element = FindTalonisConfig(id);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->nAuthLimitSize, int(row.size));
        EXPECT_EQ(form.Controls().intervalMinutes, 10);
        form.Controls().intervalMinutes = 20;
        ASSERT_EQ(form.Form().OnApply(), 1);
        const ConfigStore store = StoreOf(m_sim, id);
        ASSERT_EQ(store.writes.size(), 1u);
        const std::vector<uint8_t>& w = store.writes.back().second;
        ASSERT_EQ(w.size(), row.size);
        EXPECT_EQ(ReadBlockField(w.data(), 0, 4, false), 1200);
        EXPECT_EQ(ReadBlockField(w.data(), 40, 4, false), 253);
        EXPECT_TRUE(std::all_of(w.begin() + 44, w.end(), [](uint8_t v) { return v == 0x5D; }));
        EXPECT_EQ(store.blocks.at(51), w);
    }
}

} // namespace
