// The Wiegand grid logic on both record layouts (reader settings and the terminal block): showing a
// stored format, cell clicks with the 32-ID-bit limit, total bits, collecting runs into fields and
// parity bits, parity coverage, and grids or records that would not fit the record. Then the bit map
// text that the terminal and reader Wiegand pages show.
#include "devconfig/WiegandBitMap.h"
#include "devconfig/WiegandGrid.h"

#include "core/StringTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct WiegandGridCase {
    const char* name;
    WiegandLayout layout;
};

class WiegandGridTest : public ::testing::TestWithParam<WiegandGridCase> {
  protected:
    void SetUp() override {
        m_bytes.assign(static_cast<size_t>(GetParam().layout.size), 0);
        m_record = CWiegandRecord(m_bytes.data(), GetParam().layout);
        m_grid.SetRecord(m_record);
    }
    // A custom (or pass-through) grid of total bits laid out from a text: I, E, O or '.' for blank.
    void Lay(int kind, const char* cells) {
        m_record.SetWord(0, kind);
        m_record.SetWord(1, static_cast<int>(std::strlen(cells)));
        m_grid.ShowFormat();
        for (int i = 0; cells[i] != 0; ++i) {
            const char c = cells[i];
            m_grid.SetChosenRole(c == 'I' ? kRoleI : c == 'E' ? kRoleE : c == 'O' ? kRoleO : kRoleBlank);
            if (m_grid.Role(i) != m_grid.ChosenRole()) {
                m_grid.ClickCell(i);
            }
        }
    }
    std::vector<uint8_t> m_bytes;
    CWiegandRecord m_record;
    CWiegandGrid m_grid;
};

TEST_P(WiegandGridTest, StandardFormatIsFixedWithItsTwoCoverages) {
    m_record.SetWord(0, kWiegandStandard);
    m_record.SetWord(1, 40);
    m_grid.ShowFormat();
    EXPECT_EQ(m_record.Word(1), 26);
    EXPECT_EQ(m_grid.IdBits(), 16);
    EXPECT_EQ(m_grid.Role(0), kRoleE);
    EXPECT_EQ(m_grid.Role(8), kRoleBlank);
    EXPECT_EQ(m_grid.Role(9), kRoleI);
    EXPECT_EQ(m_grid.Role(24), kRoleI);
    EXPECT_EQ(m_grid.Role(25), kRoleO);
    EXPECT_FALSE(m_grid.CellEnabled(26));
    EXPECT_FALSE(m_grid.TotalEditEnabled());
    m_grid.ClickCell(9); // read-only
    EXPECT_EQ(m_grid.Role(9), kRoleI);

    m_grid.ShowParityPage();
    EXPECT_EQ(m_grid.ParityCount(), 2);
    EXPECT_FALSE(m_grid.ParityResetEnabled());
    EXPECT_TRUE(m_grid.Selected(0) && m_grid.Selected(1) && m_grid.Selected(12));
    EXPECT_FALSE(m_grid.Selected(13) || m_grid.Selected(25));
    m_grid.ClickParityCell(5); // ignored
    EXPECT_TRUE(m_grid.Selected(5));
    m_grid.NextParity();
    EXPECT_EQ(m_grid.ParityText(), QStringLiteral("Parity: 2/2"));
    EXPECT_FALSE(m_grid.Selected(0) || m_grid.Selected(12));
    EXPECT_TRUE(m_grid.Selected(13) && m_grid.Selected(24) && m_grid.Selected(25));
}

TEST_P(WiegandGridTest, CustomAndPassThroughCollectTheirRuns) {
    // 7 bits I I I . . I O: fields 0..2 ID, 3..4 fixed, 5 ID, one odd parity bit at 6.
    Lay(kWiegandCustom, "III..IO");
    m_record.SetParityMask(0, 0xABCD); // kept by the collect
    ASSERT_TRUE(m_grid.CollectFormat());
    EXPECT_EQ(m_record.Word(2), 3);
    EXPECT_EQ(m_record.Word(3), 0b101);
    EXPECT_EQ(std::vector<int>({m_record.FieldStart(0), m_record.FieldLength(0), m_record.FieldStart(1),
                                m_record.FieldLength(1), m_record.FieldStart(2), m_record.FieldLength(2)}),
              std::vector<int>({0, 3, 3, 2, 5, 1}));
    EXPECT_EQ(m_record.ParityCount(), 1);
    EXPECT_EQ(m_record.ParityPosition(0), 6);
    EXPECT_EQ(m_record.ParityType(0), 1);
    EXPECT_EQ(m_record.ParityMask(0), 0xABCDu);
    // Shown again from the record, the grid is the same.
    m_grid.ShowFormat();
    EXPECT_EQ(m_grid.IdBits(), 4);
    EXPECT_EQ(m_grid.Role(3), kRoleBlank);
    EXPECT_EQ(m_grid.Role(6), kRoleO);

    // Pass-through: I runs at 0..7 and 10..25 are two fields.
    Lay(kWiegandPassThrough, "IIIIIIII..IIIIIIIIIIIIIIII");
    ASSERT_TRUE(m_grid.CollectFormat());
    EXPECT_EQ(m_record.Word(2), 2);
    EXPECT_EQ(std::vector<int>({m_record.Word(3), m_record.Word(4), m_record.Word(5), m_record.Word(6)}),
              std::vector<int>({0, 8, 10, 16}));
    EXPECT_FALSE(m_grid.RoleButtonEnabled(kRoleE));
}

TEST_P(WiegandGridTest, IdBitLimitAndLoweringTotalBits) {
    Lay(kWiegandCustom, "IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII..........");
    EXPECT_EQ(m_grid.IdBits(), 32);
    m_grid.SetChosenRole(kRoleI);
    m_grid.ClickCell(35); // a 33rd I is refused
    EXPECT_EQ(m_grid.Role(35), kRoleBlank);
    m_grid.ClickCell(0); // I with role I turns blank
    EXPECT_EQ(m_grid.Role(0), kRoleBlank);
    m_grid.ClickCell(35);
    EXPECT_EQ(m_grid.Role(35), kRoleI);
    EXPECT_EQ(m_grid.IdBits(), 32);

    m_grid.SetTotalBits(20); // cells 20.. blanked and off, the ID count follows
    EXPECT_EQ(m_grid.IdBits(), 19);
    EXPECT_EQ(m_record.Word(1), 20);
    EXPECT_EQ(m_grid.Role(25), kRoleBlank);
    EXPECT_FALSE(m_grid.CellEnabled(20));
    EXPECT_TRUE(m_grid.CellEnabled(19));
    m_grid.SetTotalBits(0); // ignored
    m_grid.SetTotalBits(65);
    EXPECT_EQ(m_grid.TotalBits(), 20);
}

TEST_P(WiegandGridTest, ParityCoverageClicksAndReset) {
    Lay(kWiegandCustom, "EIIII..IIIIO");
    m_grid.ShowParityPage();
    ASSERT_EQ(m_grid.ParityCount(), 2);
    EXPECT_EQ(m_grid.ParityText(), QStringLiteral("Choose bits for calculating parity 1/2"));
    EXPECT_TRUE(m_grid.Selected(0)); // the parity bit being edited
    m_grid.ClickParityCell(11);      // E/O cells ignore clicks
    EXPECT_FALSE(m_grid.Selected(11));
    for (int i : {1, 2, 5}) {
        m_grid.ClickParityCell(i);
    }
    m_grid.NextParity();
    EXPECT_EQ(m_record.ParityMask(0), (1u << 1) | (1u << 2) | (1u << 5));
    EXPECT_TRUE(m_grid.Selected(11));
    EXPECT_FALSE(m_grid.Selected(0) || m_grid.Selected(1));
    m_grid.ClickParityCell(8);
    m_grid.PreviousParity();
    EXPECT_EQ(m_record.ParityMask(1), 1u << 8);
    // "초기화" clears the coverage, not the edited parity bit's own highlight.
    m_grid.ResetParitySelection();
    EXPECT_TRUE(m_grid.Selected(0));
    EXPECT_FALSE(m_grid.Selected(1) || m_grid.Selected(5));
    m_grid.StoreParityMask();
    EXPECT_EQ(m_record.ParityMask(0), 0u);

    // A custom format without parity bits says so; pass-through has none at all.
    Lay(kWiegandCustom, "IIII");
    m_grid.ShowParityPage();
    EXPECT_EQ(m_grid.ParityCount(), 0);
    EXPECT_EQ(m_grid.ParityText(), LoadString(48624));
    Lay(kWiegandPassThrough, "IIII");
    m_grid.ShowParityPage();
    EXPECT_EQ(m_grid.ParityText(), LoadString(48622));
    EXPECT_FALSE(m_grid.ParityCellEnabled(0) || m_grid.ParityMoveEnabled());
}

TEST_P(WiegandGridTest, WhatDoesNotFitTheRecordIsRefusedOrCapped) {
    // 13 runs (I and blank alternating) or 9 parity bits do not fit: nothing is written.
    Lay(kWiegandCustom, "I.I.I.I.I.I.I");
    EXPECT_FALSE(m_grid.FitsRecord());
    const std::vector<uint8_t> before = m_bytes;
    EXPECT_FALSE(m_grid.CollectFormat());
    EXPECT_EQ(m_bytes, before);
    Lay(kWiegandCustom, "EOEOEOEOE");
    EXPECT_FALSE(m_grid.FitsRecord());
    Lay(kWiegandCustom, "I.I.I.I.I.I.");
    EXPECT_TRUE(m_grid.CollectFormat());
    EXPECT_EQ(m_record.FieldCount(), 12);

    // A stored record with counts past the record's room is read inside it.
    m_record.SetWord(0, kWiegandCustom);
    m_record.SetWord(1, 64);
    m_record.SetWord(2, 400);
    m_record.SetWord(28, -3);
    m_record.SetWord(4, 60);
    m_record.SetWord(5, 1000);
    EXPECT_EQ(m_record.FieldCount(), 12);
    EXPECT_EQ(m_record.ParityCount(), 0);
    EXPECT_EQ(m_record.FieldLength(0), 4);
    m_grid.ShowFormat();
    EXPECT_EQ(m_grid.TotalBits(), 64);
}

INSTANTIATE_TEST_SUITE_P(BothLayouts, WiegandGridTest,
                         ::testing::Values(WiegandGridCase{"ReaderSettings", WiegandLayout::Settings()},
                                           WiegandGridCase{"TerminalBlock", WiegandLayout::Terminal()}),
                         [](const auto& info) { return std::string(info.param.name); });

// The bit map text of a terminal block, as the terminal and reader pages show it.
struct WiegandBitMapCase {
    const char* name;
    int kind;
    int total;
    std::vector<std::pair<int, int>> fields; // start, length
    uint32_t idMask;
    std::vector<std::pair<int, int>> parities; // position, type
    const char* text;
    int idBits;
};

class WiegandBitMapTest : public ::testing::TestWithParam<WiegandBitMapCase> {};

TEST_P(WiegandBitMapTest, Text) {
    const WiegandBitMapCase& c = GetParam();
    std::vector<uint8_t> block(kTQWiegandConfigSize, 0);
    CWiegandRecord record(block.data(), WiegandLayout::Terminal());
    record.SetWord(0, c.kind);
    record.SetWord(1, c.total);
    record.SetWord(2, static_cast<int>(c.fields.size()));
    const int first = c.kind == kWiegandPassThrough ? 3 : 4;
    record.SetWord(3, static_cast<int32_t>(c.idMask));
    for (size_t j = 0; j < c.fields.size(); ++j) {
        record.SetWord(first + 2 * static_cast<int>(j), c.fields[j].first);
        record.SetWord(first + 1 + 2 * static_cast<int>(j), c.fields[j].second);
    }
    record.SetWord(28, static_cast<int>(c.parities.size()));
    for (size_t k = 0; k < c.parities.size(); ++k) {
        record.SetWord(29 + 4 * static_cast<int>(k), c.parities[k].first);
        record.SetWord(30 + 4 * static_cast<int>(k), c.parities[k].second);
    }
    const WiegandBitMap map = BuildWiegandBitMap(block.data());
    EXPECT_EQ(map.text, QString::fromLatin1(c.text));
    EXPECT_EQ(map.idBits, c.idBits);
    EXPECT_EQ(map.totalBits, c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Maps, WiegandBitMapTest,
    ::testing::Values(
        WiegandBitMapCase{"Standard", 1, 26, {}, 0, {}, "EAAA AAAA  AIII IIII  IIII IIII  IO", 16},
        WiegandBitMapCase{"FortyBitsBreakAfter32",
                          2,
                          40,
                          {{0, 36}},
                          0,
                          {},
                          "IIII IIII  IIII IIII  IIII IIII  IIII IIII\r\nIIII XXXX",
                          36},
        WiegandBitMapCase{"NinthFixedFieldIsJ",
                          3,
                          12,
                          {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 2}},
                          1u << 9,
                          {{11, 0}},
                          "ABCD EFGH  JIIE",
                          2},
        WiegandBitMapCase{"UnnamedBitsAreX", 3, 6, {{0, 2}}, 1, {{5, 1}}, "IIXX XO", 2},
        WiegandBitMapCase{"FixedIdFixedWithParities",
                          3,
                          26,
                          {{1, 8}, {9, 8}, {17, 8}},
                          1u << 1,
                          {{0, 0}, {25, 1}},
                          "EAAA AAAA  AIII IIII  IBBB BBBB  BO",
                          8},
        // A record that claims 13 fields and a parity bit at 70 is drawn inside its 12 fields and
        // 64 positions.
        WiegandBitMapCase{"ThirteenFieldsAndPosition70",
                          3,
                          16,
                          {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1},
                           {11, 1}, {12, 1}},
                          0,
                          {{70, 1}},
                          "ABCD EFGH  JKLM XXXX",
                          0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
