// The card layout dialogs as models: drawing a reader layout on a 1K card, the rights and controls
// of the reader layout dialog, and the terminal layout dialog's lists, fields and checks.
#include "cards/CardLayoutDlgLogic.h"
#include "core/StringTable.h"
#include "tests/devconfig/DevConfigTestSupport.h"

#include <limits>

using namespace devconfigtest;

namespace {

using Grid = CMQLayoutGrid;

class CardLayoutDlgLogicTest : public DevConfigFixture {
  protected:
    // The dialog opened on the default layout, then "레이아웃 초기화" (the grid's reset; the widget
    // asks message 182 first).
    CCardLayoutDlgLogic& OpenedAndReset() {
        m_logic.Open();
        m_logic.Grid().Reset();
        return m_logic;
    }
    CCardLayoutDlgLogic m_logic;
};

TEST_F(CardLayoutDlgLogicTest, PlacingBlocksAfterAReset) {
    struct Case {
        const char* name;
        int sizeIndex;          // the list's entry when the header is placed
        int header;             // clicked in header mode
        std::vector<int> areas; // clicked in area mode, one after the other
        MQCardLayout expected;  // the layout afterwards
        bool areasComplete;
    };
    const Case cases[] = {
        {"both areas of 22 blocks", 6, 4, {5, 34}, {350, 4, 5, 22, 34, 22}, true},
        {"24 blocks at block 60 pass block 63", 8, 4, {60}, {382, 4, 0, 0, 0, 0}, false},
        {"a walk meeting the header", 6, 8, {5}, {350, 8, 0, 0, 0, 0}, false},
        {"a second area over the first", 6, 4, {5, 20}, {350, 4, 5, 22, 0, 0}, false},
        {"a start on a trailer or below block 3", 0, 4, {3, 1, 7}, {254, 4, 0, 0, 0, 0}, false},
        {"the smallest areas side by side", 0, 4, {5, 26}, {254, 4, 5, 16, 26, 16}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CCardLayoutDlgLogic& logic = OpenedAndReset();
        logic.Grid().SetChosenSizeIndex(c.sizeIndex);
        logic.Grid().SetMode(Grid::Mode::Header);
        logic.Grid().Click(c.header);
        for (int cell : c.areas) {
            logic.Grid().SetMode(Grid::Mode::Area);
            logic.Grid().Click(cell);
        }
        EXPECT_EQ(c.expected, logic.Grid().Layout());
        EXPECT_EQ(c.areasComplete, logic.Grid().AreasPlaced());
        const ReaderLayoutBytes bytes = logic.Layout();
        EXPECT_EQ(c.expected, MQCardLayout::FromBytes(bytes.data()));
    }
}

TEST_F(CardLayoutDlgLogicTest, ATwentyTwoBlockAreaAtBlockFiveSkipsTheTrailers) {
    CCardLayoutDlgLogic& logic = OpenedAndReset();
    logic.Grid().SetMode(Grid::Mode::Header);
    logic.Grid().Click(4);
    logic.Grid().SetMode(Grid::Mode::Area);
    ASSERT_EQ(Grid::ClickResult::AreaPlaced, logic.Grid().Click(5));
    std::vector<int> area;
    for (int cell = 0; cell < Grid::kCells; ++cell) {
        if (logic.Grid().Kind(cell) == Grid::Template1) {
            area.push_back(cell);
        }
    }
    EXPECT_EQ((std::vector<int>{5,  6,  8,  9,  10, 12, 13, 14, 16, 17, 18,
                                20, 21, 22, 24, 25, 26, 28, 29, 30, 32, 33}),
              area);
}

TEST_F(CardLayoutDlgLogicTest, BlocksZeroToTwoAndTrailersAreNeverSelectable) {
    CCardLayoutDlgLogic& logic = OpenedAndReset();
    for (int cell = 0; cell < Grid::kCells; ++cell) {
        const bool never = cell < 3 || cell % 4 == 3;
        if (!never) {
            continue;
        }
        SCOPED_TRACE(cell);
        EXPECT_FALSE(logic.Grid().Free(cell));
        EXPECT_EQ(0x000000u, logic.Grid().Colour(cell));
        logic.Grid().SetMode(Grid::Mode::Header);
        EXPECT_EQ(Grid::ClickResult::Ignored, logic.Grid().Click(cell));
    }
    // After the reset the header is block 0 until one is placed, and OK would give that.
    EXPECT_EQ(0, logic.Layout()[2]);
    EXPECT_FALSE(logic.Grid().HeaderPlaced());
}

TEST_F(CardLayoutDlgLogicTest, OpeningShowsTheLayoutAndTheRightsGateOkApplyAndReset) {
    // The caller's layout with a spare byte, which comes back as it was.
    const ReaderLayoutBytes given{0x2E, 0x01, 8, 9, 19, 36, 19, 0x5A};
    m_logic.SetLayout(given);
    m_logic.Open();
    EXPECT_EQ(given, m_logic.Layout());
    EXPECT_EQ(3, m_logic.SizeListIndex()); // 302 bytes
    CardLayoutControls opened;
    opened.ok = opened.cancel = opened.apply = opened.reset = true;
    EXPECT_EQ(opened, m_logic.Controls());
    EXPECT_TRUE(m_logic.OnOK());

    // Choosing a block: only the check box in use stays enabled.
    m_logic.Grid().Reset();
    m_logic.Grid().SetMode(Grid::Mode::Area);
    CardLayoutControls choosing;
    choosing.area = true;
    EXPECT_EQ(choosing, m_logic.Controls());
    m_logic.Grid().SetMode(Grid::Mode::None);
    EXPECT_TRUE(m_logic.Controls().header && m_logic.Controls().area && m_logic.Controls().sizeList);

    // The size list alone does not change the layout; placing a block takes it.
    m_logic.Grid().SetChosenSizeIndex(0);
    EXPECT_EQ(350, ReaderLayoutTemplateSize(m_logic.Layout()));
    m_logic.Grid().SetMode(Grid::Mode::Header);
    m_logic.Grid().Click(12);
    EXPECT_EQ(254, ReaderLayoutTemplateSize(m_logic.Layout()));
    EXPECT_EQ(0x5A, m_logic.Layout()[7]);

    // Without the smart-card manage right nothing can be taken, sent or reset.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    CCardLayoutDlgLogic rightless;
    rightless.SetLayout(given);
    rightless.Open();
    CardLayoutControls shown;
    shown.cancel = true;
    EXPECT_EQ(shown, rightless.Controls());
    EXPECT_FALSE(rightless.OnOK());
    bool asked = false;
    rightless.hooks.selectDevices = [&asked] { return asked = true, 1; };
    EXPECT_EQ(0, rightless.OnApplyToOthers());
    EXPECT_FALSE(asked);
}

TEST_F(CardLayoutDlgLogicTest, AReaderLayoutOutsideTheSizeListShowsNoSize) {
    m_logic.SetLayout({0x2C, 0x01, 4, 5, 19, 30, 19, 0}); // 300 bytes
    m_logic.Open();
    EXPECT_EQ(-1, m_logic.SizeListIndex());
    EXPECT_EQ(300, ReaderLayoutTemplateSize(m_logic.Layout()));
}

MifareConfigBytes TerminalConfig(const TerminalLayout& layout) {
    MifareConfigBytes config{};
    config[4] = 0x11; // other words are not the dialog's
    PutTerminalLayout(config.data(), layout);
    return config;
}

using MifareLayoutSetupTest = DevConfigFixture;

TEST_F(MifareLayoutSetupTest, ListsSelectByValueAndAnUnlistedValueIsKept) {
    struct Case {
        const char* name;
        TerminalLayout layout;
        int header, count, size;
    };
    const Case cases[] = {
        {"the construction configuration", {4, 4, 382, {8, 44, 80, 126}}, 0, 4, 8},
        {"the fallback size 336", {4, 2, 336, {8, 35, 0, 0}}, 0, 2, -1},
        {"values outside every list", {5, 7, 0, {0, 0, 0, 0}}, -1, -1, -1},
        {"the last entries", {16, 0, 254, {64, 0, 0, 0}}, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMifareLayoutSetupLogic logic(TerminalConfig(c.layout));
        EXPECT_EQ(c.header, logic.HeaderIndex());
        EXPECT_EQ(c.count, logic.CountIndex());
        EXPECT_EQ(c.size, logic.SizeIndex());
        EXPECT_EQ(QString::number(c.layout.startBlocks[1]), logic.StartBlockText(1));
        // OK on a list without a selection gives back the value it had.
        EXPECT_EQ(c.layout, logic.Layout());
    }
}

TEST_F(MifareLayoutSetupTest, ChoicesDefaultsAndTheChecksOfOk) {
    CMifareLayoutSetupLogic logic(TerminalConfig({4, 2, 336, {8, 35, 0, 0}}));
    logic.ChooseHeader(2);
    logic.ChooseCount(3);
    logic.ChooseSize(4);
    logic.ChooseSize(9); // past the list: nothing
    logic.SetStartBlockText(2, QStringLiteral("100"));
    logic.SetStartBlockText(1, QString());
    EXPECT_EQ((TerminalLayout{12, 3, 318, {8, 0, 100, 0}}), logic.Layout());
    EXPECT_TRUE(logic.OnOK());

    // "기본값으로 변경" only shows the defaults; OK keeps them.
    logic.SetDefaults();
    EXPECT_EQ((TerminalLayout{4, 2, 334, {8, 36, 0, 0}}), logic.Layout());
    EXPECT_EQ(0, logic.HeaderIndex());
    EXPECT_EQ(2, logic.CountIndex());
    EXPECT_EQ(5, logic.SizeIndex());

    // Start blocks a card cannot hold are refused with our message.
    struct Bad {
        const char* text;
        uint32_t value;
    };
    for (const Bad& bad :
         {Bad{"240", 240}, Bad{"256", 256}, Bad{"99999999999", std::numeric_limits<uint32_t>::max()}}) {
        SCOPED_TRACE(bad.text);
        logic.SetStartBlockText(1, QString::fromLatin1(bad.text));
        EXPECT_EQ(bad.value, logic.Layout().startBlocks[1]);
        m_prompter.AnswerMessage(IDOK);
        EXPECT_FALSE(logic.OnOK());
        EXPECT_EQ(LoadString(kTerminalLayoutTooLargeId), m_prompter.Messages().back());
    }
    logic.SetStartBlockText(1, QStringLiteral("36"));
    EXPECT_TRUE(logic.OnOK());

    // Without the manage right OK takes nothing, and no message is shown.
    theApp.m_nManageAuthority = 0x7FFFFFFF & ~32;
    EXPECT_FALSE(CMifareLayoutSetupLogic::CanManage());
    EXPECT_FALSE(logic.OnOK());
}

} // namespace
