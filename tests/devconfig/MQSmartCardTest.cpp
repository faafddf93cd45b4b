// The reader's smart-card tab against the module simulator: the layout read into the grid and sent
// back, the read's Abort/Retry/Ignore box, a reader without smart cards, apply with an ignored
// failure, and apply to other readers (Quillet Smart readers only; an ignored one keeps its cache).
#include "tests/devconfig/MQTabTestSupport.h"

#include "core/StringTable.h"
#include "devconfig/MQSmartCard.h"

using namespace devconfigtest;

namespace {

constexpr uint8_t kScGetLayout = 172;
constexpr uint8_t kScSetLayout = 173;

std::array<uint8_t, 7> MQLayoutOf(portavia::sim::ModuleRulesSim& rules, uint16_t id) {
    return rules.With([id](portavia::sim::ModuleRulesSim& r) { return r.State(id).layout; });
}

class MQSmartCardTest : public MQTabFixture, public ::testing::WithParamInterface<MQLine> {};

TEST_P(MQSmartCardTest, ALayoutOf382IsShownAsReadAndSentBack) {
    auto a = AddLine(GetParam(), 3);
    // Size 382 (24 blocks), header 8, template 1 from 9, template 2 from 41.
    a.rules->With(
        [](portavia::sim::ModuleRulesSim& r) { r.State(3).layout = {0x7E, 0x01, 8, 9, 24, 41, 17}; });
    ASSERT_TRUE(Connect(a.record));
    CMQSmartCardTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    ASSERT_EQ(tab.Refresh(), 1);
    EXPECT_EQ(host.enabled.back(), 1);
    const CMQLayoutGrid& grid = tab.Grid();
    EXPECT_EQ(grid.Layout().templateSize, 382);
    EXPECT_EQ(grid.LayoutSizeIndex(), 8);
    EXPECT_EQ(CMQLayoutGrid::SizeText(grid.LayoutSizeIndex()), QStringLiteral("382 (24 blocks)"));
    EXPECT_EQ(grid.Kind(8), CMQLayoutGrid::HeaderCell);
    EXPECT_EQ(grid.Kind(9), CMQLayoutGrid::Template1);
    EXPECT_FALSE(grid.Greyed());
    EXPECT_TRUE(grid.HeaderPlaced() && grid.AreasPlaced());
    EXPECT_FALSE(grid.SizeListEnabled());
    EXPECT_EQ(g_MQReaderConfigCache.FindById(3)->bLayoutLoaded, 1);

    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnApply(), 1);
    EXPECT_EQ(MQCount(*a.sim, kScSetLayout), 1);
    EXPECT_EQ(MQLayoutOf(*a.rules, 3), (std::array<uint8_t, 7>{0x7E, 0x01, 8, 9, 24, 41, 17}));
    EXPECT_EQ(SaveCount(*a.sim, 3), 1);
    EXPECT_EQ(m_texts.LastShown(), QStringLiteral("쓰기 성공"));
    // The tab refreshes after apply (from the cache: nothing read).
    EXPECT_EQ(MQCount(*a.sim, kScGetLayout), 0);

    // Defaults: the default layout into the tab (the cache keeps the reader's), nothing written.
    a.sim->ClearRequests();
    ASSERT_EQ(tab.OnDefaults(), 1);
    EXPECT_EQ(tab.Grid().Layout(), MQCardLayout::Defaults());
    EXPECT_EQ(MQCardLayout::FromBytes(g_MQReaderConfigCache.FindById(3)->cardLayout.data()).templateSize,
              382);
    EXPECT_TRUE(a.sim->Requests().empty());
}

TEST_P(MQSmartCardTest, AFailedReadAbortedOrIgnoredShowsTheClearedLayoutAndFails) {
    auto a = AddLine(GetParam(), 4);
    ASSERT_TRUE(Connect(a.record));
    CMQSmartCardTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    struct Case {
        int answer;
        int result;
        bool failureStatus;
    };
    // Ignore shows the cleared layout too, but nothing was read: the read failed as after Abort.
    for (const Case& c : {Case{IDABORT, 0, true}, Case{IDIGNORE, 0, true}}) {
        SCOPED_TRACE(c.answer);
        RefuseNth(*a.sim, kScGetLayout, 1);
        m_prompter.AnswerMessage(c.answer);
        m_prompter.asked.clear();
        m_texts.Clear();
        EXPECT_EQ(tab.Refresh(), c.result);
        ASSERT_EQ(m_prompter.asked.size(), 1u);
        EXPECT_TRUE(m_prompter.asked[0].text.startsWith(
            QStringLiteral("카드 레이아웃 정보를 읽는데 실패하였습니다\r\n")));
        EXPECT_EQ(m_texts.texts.contains(QStringLiteral("장치[ID:4]에서 설정값을 읽는데 실패하였습니다")),
                  c.failureStatus);
        EXPECT_EQ(tab.Grid().Layout(), MQCardLayout::Cleared());
        for (int cell = 3; cell < 64; ++cell) {
            if (CMQLayoutGrid::IsUsable(cell)) {
                EXPECT_EQ(tab.Grid().Kind(cell), CMQLayoutGrid::FreeCell) << cell;
            }
        }
        EXPECT_EQ(g_MQReaderConfigCache.FindById(4)->bLayoutLoaded, 0);
        EXPECT_GT(host.shown, 0) << "the grid is drawn in every case";
    }
}

TEST_P(MQSmartCardTest, AReaderWithoutSmartCardsIsDisabledAndGrey) {
    auto a = AddLine(GetParam(), 5, 3); // a Quillet Pass
    ASSERT_TRUE(Connect(a.record));
    CMQSmartCardTab tab;
    MQRecordingHost host;
    tab.SetHost(&host);
    a.sim->ClearRequests();
    EXPECT_EQ(tab.Refresh(), 0);
    EXPECT_EQ(host.enabled.back(), 0);
    EXPECT_TRUE(tab.Grid().Greyed());
    EXPECT_EQ(tab.Grid().Colour(4), kMQLayoutGreyColour);
    EXPECT_EQ(tab.Grid().Colour(3), kMQLayoutUnusableColour);
    EXPECT_EQ(MQCount(*a.sim, kScGetLayout), 0);
}

TEST_P(MQSmartCardTest, AnIgnoredWriteIsNoSuccessAndApplyToOthersTakesSmartReadersOnly) {
    auto a = AddLine(GetParam(), 6);
    auto b = AddLine(GetParam(), 7);
    auto c = AddLine(GetParam(), 8);
    auto pass = AddLine(GetParam(), 9, 3);
    ASSERT_TRUE(Connect(a.record));
    CMQSmartCardTab tab;
    ASSERT_EQ(tab.Refresh(), 1);
    tab.Grid().ShowLayout({382, 4, 5, 24, 37, 24});
    tab.OnLayoutChanged();

    // Apply refused, Ignore: 4512 (not "쓰기 성공"), the box with 2128 and the SDK's text.
    RefuseNth(*a.sim, kScSetLayout, 1);
    m_prompter.AnswerMessage(IDIGNORE);
    m_prompter.asked.clear();
    m_texts.Clear();
    EXPECT_EQ(tab.OnApply(), 0);
    ASSERT_EQ(m_prompter.asked.size(), 1u);
    EXPECT_EQ(m_prompter.asked[0].text,
              QStringLiteral("장치[ID:6]에 카드 레이아웃 정보를 쓰는데 실패하였습니다\r\n") +
                  CMQTab::SdkText(tab.LastFailureCode()));
    EXPECT_TRUE(m_texts.texts.contains(QStringLiteral("장치[ID:6]로 설정값 전송에 실패하였습니다")));
    EXPECT_FALSE(m_texts.texts.contains(LoadString(4509)));

    // To others: reader 7 is written, reader 8 refuses and is ignored, the Pass is no target.
    g_MQReaderConfigCache.FindById(8)->cardLayout = {0x5E, 0x01, 4, 5, 22, 34, 22, 0};
    RefuseNth(*c.sim, kScSetLayout, 1);
    m_prompter.AnswerMessage(IDIGNORE);
    ChooseDevices({7, 8, 9});
    EXPECT_EQ(tab.OnApplyToOthers(), 1);
    EXPECT_EQ(MQLayoutOf(*b.rules, 7), (std::array<uint8_t, 7>{0x7E, 0x01, 4, 5, 24, 37, 24}));
    const CMQReaderConfig* written = g_MQReaderConfigCache.FindById(7);
    // The target held what it confirmed, over its own line; that line closed when the shown
    // reader's opened again, so its next visit reads it again.
    EXPECT_NE(written->bLayoutLoaded.Link().serial, 0u);
    EXPECT_EQ(written->bLayoutLoaded, 0);
    EXPECT_EQ(MQCardLayout::FromBytes(written->cardLayout.data()).templateSize, 382);
    const CMQReaderConfig* ignored = g_MQReaderConfigCache.FindById(8);
    EXPECT_EQ(ignored->bLayoutLoaded, 0);
    EXPECT_EQ(MQCardLayout::FromBytes(ignored->cardLayout.data()), MQCardLayout::Defaults())
        << "an ignored target keeps its element";
    EXPECT_EQ(MQCount(*pass.sim, kScSetLayout), 0);
    ASSERT_EQ(tab.Results().size(), 3u);
    EXPECT_EQ(tab.Results()[0].kind, TargetLine::Written);
    EXPECT_EQ(tab.Results()[1].kind, TargetLine::Ignored);
    EXPECT_EQ(tab.Results()[2].kind, TargetLine::NotTarget);
    EXPECT_EQ(CurrentDeviceId(), 6u);
}

INSTANTIATE_TEST_SUITE_P(Lines, MQSmartCardTest, ::testing::Values(MQLine::Tcp, MQLine::Pty),
                         [](const auto& info) { return std::string(MQLineName(info.param)); });

} // namespace
