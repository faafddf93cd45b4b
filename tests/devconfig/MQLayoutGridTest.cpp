// The 64-cell smart-card layout grid: cell kinds from a layout, and the placing rules.
#include "devconfig/MQLayoutGrid.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Exercises CMQLayoutGrid without any window: a layout is shown or reset, a mode is chosen, a cell
// is clicked, and the resulting cell kinds and layout are compared. ShowLayout gives a locked
// picture, while Reset clears it and allows placing. A successful click ends the mode, so SetMode
// comes before each placement; a refused click changes nothing. The helpers return cells in
// ascending order, so expected areas can be written as ranges.
std::vector<int> MQGridCellsOfKind(const CMQLayoutGrid& grid, int kind) {
    std::vector<int> cells;
    for (int cell = 0; cell < CMQLayoutGrid::kCells; ++cell) {
        if (grid.Kind(cell) == kind) {
            cells.push_back(cell);
        }
    }
    return cells;
}

// Cells from..to that hold data (sector trailers left out).
std::vector<int> MQGridDataCells(int from, int to) {
    std::vector<int> cells;
    for (int cell = from; cell <= to; ++cell) {
        // Each sector has four blocks and its last one (3, 7, ... 63) is the trailer. From 5 to 33
        // there are 29 cells, 7 of them trailers, which leaves 22.
        if (cell % 4 != 3) {
            cells.push_back(cell);
        }
    }
    return cells;
}

TEST(MQLayoutGrid, DefaultLayoutPlacesHeaderAndTwentyTwoBlockAreas) {
    CMQLayoutGrid grid;
    grid.ShowLayout(MQCardLayout::Defaults());
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::HeaderCell), std::vector<int>{4});
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1), MQGridDataCells(5, 33));
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template2), MQGridDataCells(34, 62));
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1).size(), 22u);
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template2).size(), 22u);
    // Blocks 0-2 and every sector trailer are black and never free.
    for (int cell = 0; cell < CMQLayoutGrid::kCells; ++cell) {
        // Block 3 needs no test of its own, since it is already the first trailer.
        const bool unusable = cell < 3 || cell % 4 == 3;
        EXPECT_EQ(grid.Kind(cell) == CMQLayoutGrid::Unusable, unusable) << cell;
        if (unusable) {
            EXPECT_EQ(grid.Colour(cell), kMQLayoutUnusableColour);
        }
    }
    EXPECT_EQ(grid.Colour(4), 0x9999FFu);
    EXPECT_EQ(grid.Colour(5), 0x99FFFFu);
    EXPECT_EQ(grid.Colour(34), 0x99FF99u);
    // Block 62 is the last data block of the card, 63 being a trailer.
    EXPECT_EQ(grid.Colour(63 - 1), 0x99FF99u);
    EXPECT_TRUE(grid.HeaderPlaced() && grid.AreasPlaced());
    EXPECT_FALSE(grid.SizeListEnabled() || grid.HeaderCheckEnabled() || grid.AreaCheckEnabled());
    // Nothing can be chosen on a layout shown as read.
    EXPECT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::None);
    EXPECT_EQ(grid.Click(40), CMQLayoutGrid::ClickResult::Ignored);

    // Greying replaces the header and area colours but leaves the unusable cells as they are.
    grid.SetGreyed(true);
    EXPECT_EQ(grid.Colour(4), kMQLayoutGreyColour);
    EXPECT_EQ(grid.Colour(40), kMQLayoutGreyColour);
    EXPECT_EQ(grid.Colour(3), kMQLayoutUnusableColour);
}

TEST(MQLayoutGrid, PlacingAfterResetFollowsTheWalkRules) {
    CMQLayoutGrid grid;
    grid.ShowLayout(MQCardLayout::Defaults());
    grid.Reset();
    EXPECT_EQ(grid.Layout(), MQCardLayout::Cleared());
    EXPECT_TRUE(MQGridCellsOfKind(grid, CMQLayoutGrid::HeaderCell).empty());
    // 64 cells less 16 trailers and blocks 0, 1 and 2 leave 45.
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::FreeCell).size(), 45u);
    EXPECT_TRUE(grid.HeaderCheckEnabled() && grid.AreaCheckEnabled() && grid.SizeListEnabled());

    // No choosing mode: clicks do nothing.
    EXPECT_EQ(grid.Click(8), CMQLayoutGrid::ClickResult::Ignored);

    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Header), CMQLayoutGrid::Mode::Header);
    EXPECT_EQ(grid.PlacingColour(), kMQLayoutHeaderColour);
    EXPECT_EQ(grid.Click(3), CMQLayoutGrid::ClickResult::Ignored); // a trailer
    EXPECT_EQ(grid.Click(1), CMQLayoutGrid::ClickResult::Ignored);
    EXPECT_EQ(grid.Click(20), CMQLayoutGrid::ClickResult::HeaderPlaced);
    EXPECT_EQ(grid.Layout().header, 20);
    // One header per choice: placing it ends the mode, and a new SetMode is needed for the area.
    EXPECT_EQ(grid.CurrentMode(), CMQLayoutGrid::Mode::None);
    EXPECT_FALSE(grid.HeaderCheckEnabled());
    EXPECT_FALSE(grid.SizeListEnabled()); // the header locks the size

    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::Area);
    EXPECT_EQ(grid.PlacingColour(), kMQLayoutTemplate1Colour);
    // 22 blocks from 5 would meet the header at 20: refused, nothing changes.
    EXPECT_EQ(grid.Click(5), CMQLayoutGrid::ClickResult::Refused);
    // A refusal keeps the mode, so the next click can try another start without choosing again.
    EXPECT_EQ(grid.CurrentMode(), CMQLayoutGrid::Mode::Area);
    EXPECT_EQ(grid.Layout().count1, 0);
    // From 21: 21, 22, 24-26, ..., 44-46, 48, 49: 22 data blocks.
    EXPECT_EQ(grid.Click(21), CMQLayoutGrid::ClickResult::AreaPlaced);
    EXPECT_EQ(grid.Layout().start1, 21);
    EXPECT_EQ(grid.Layout().count1, 22);
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1), MQGridDataCells(21, 49));
    EXPECT_EQ(grid.Next(), CMQLayoutGrid::NextArea::Template2);

    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::Area);
    EXPECT_EQ(grid.PlacingColour(), kMQLayoutTemplate2Colour);
    // Past the end of the card (22 blocks from 53 need up to 82).
    EXPECT_EQ(grid.Click(53), CMQLayoutGrid::ClickResult::Refused);
    // Over the header (from 4 the walk meets block 20).
    EXPECT_EQ(grid.Click(4), CMQLayoutGrid::ClickResult::Refused);
    // Starts over and builds the default layout by hand, this time with the areas first and the
    // header last, to show that either order is accepted.
    grid.Reset();
    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::Area);
    EXPECT_EQ(grid.Click(5), CMQLayoutGrid::ClickResult::AreaPlaced);
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1), MQGridDataCells(5, 33));
    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::Area);
    EXPECT_EQ(grid.Click(34), CMQLayoutGrid::ClickResult::AreaPlaced);
    EXPECT_TRUE(grid.AreasPlaced());
    EXPECT_EQ(grid.Next(), CMQLayoutGrid::NextArea::None);
    // With both areas placed there is nothing left for this mode to place, so the request falls
    // back to None.
    EXPECT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::None);
    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Header), CMQLayoutGrid::Mode::Header);
    EXPECT_EQ(grid.Click(4), CMQLayoutGrid::ClickResult::HeaderPlaced);
    EXPECT_EQ(grid.Layout(), MQCardLayout::Defaults());
}

TEST(MQLayoutGrid, LargestTemplateAtBlockSixtyIsRefused) {
    CMQLayoutGrid grid;
    grid.Reset();
    grid.SetChosenSizeIndex(8);
    EXPECT_EQ(grid.ChosenSize(), 382);
    EXPECT_EQ(CMQLayoutGrid::BlocksForSize(382), 24);
    ASSERT_EQ(grid.SetMode(CMQLayoutGrid::Mode::Area), CMQLayoutGrid::Mode::Area);
    // Only 60, 61 and 62 can hold data from here on, far short of the 24 blocks needed.
    EXPECT_EQ(grid.Click(60), CMQLayoutGrid::ClickResult::Refused);
    EXPECT_EQ(grid.Layout(), MQCardLayout::Cleared());
    // The chosen size goes with the placed area.
    EXPECT_EQ(grid.Click(28), CMQLayoutGrid::ClickResult::AreaPlaced);
    EXPECT_EQ(grid.Layout().templateSize, 382);
    EXPECT_EQ(grid.Layout().count1, 24);
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1), MQGridDataCells(28, 59));
}

TEST(MQLayoutGrid, SizeListEntriesAndLayoutBytes) {
    EXPECT_EQ(CMQLayoutGrid::SizeText(0), QStringLiteral("254 (16 blocks)"));
    EXPECT_EQ(CMQLayoutGrid::SizeText(6), QStringLiteral("350 (22 blocks)"));
    EXPECT_EQ(CMQLayoutGrid::SizeText(8), QStringLiteral("382 (24 blocks)"));
    // Sizes must match an entry exactly: 253 is one below the smallest, 336 lies between entries
    // and 398 is above the largest. None is rounded to a neighbour.
    for (int size : {0, 253, 336, 398, 65535}) {
        EXPECT_EQ(CMQLayoutGrid::IndexOfSize(size), -1) << size;
    }
    EXPECT_EQ(CMQLayoutGrid::IndexOfSize(382), 8);

    // The size comes first, low byte first: 0x7E, 0x01 is 0x017E, or 382. Then follow the header
    // block and a start and count for each template.
    const uint8_t bytes[7] = {0x7E, 0x01, 8, 9, 24, 40, 16};
    const MQCardLayout layout = MQCardLayout::FromBytes(bytes);
    EXPECT_EQ(layout.templateSize, 382);
    EXPECT_EQ(layout.header, 8);
    EXPECT_EQ(layout.count2, 16);
    uint8_t back[7] = {};
    layout.ToBytes(back);
    // Writing the layout back must give the same seven bytes, so reading and saving a card layout
    // loses nothing.
    EXPECT_EQ(std::vector<uint8_t>(back, back + 7), std::vector<uint8_t>(bytes, bytes + 7));

    CMQLayoutGrid grid;
    grid.ShowLayout(layout);
    // Showing a layout also moves the chosen size to the layout's own, here entry 8.
    EXPECT_EQ(grid.LayoutSizeIndex(), 8);
    EXPECT_EQ(grid.ChosenSize(), 382);
}

TEST(MQLayoutGrid, LayoutBytesOutsideTheCardAreOnlyCompared) {
    // Whatever a reader sends: blocks past 63 and counts of 255 give a grid, nothing more.
    const uint8_t bytes[7] = {0xFF, 0xFF, 200, 250, 255, 5, 255};
    CMQLayoutGrid grid;
    grid.ShowLayout(MQCardLayout::FromBytes(bytes));
    EXPECT_TRUE(MQGridCellsOfKind(grid, CMQLayoutGrid::HeaderCell).empty());
    EXPECT_TRUE(MQGridCellsOfKind(grid, CMQLayoutGrid::Template1).empty());
    // The second area starts at 5 with a count of 255, so it fills the data cells up to the card's
    // end. The header at 200 and the first area at 250 match no cell.
    EXPECT_EQ(MQGridCellsOfKind(grid, CMQLayoutGrid::Template2), MQGridDataCells(5, 62));
    // A size of 65535 has no list entry, so the index is -1 and no size is selected.
    EXPECT_EQ(grid.LayoutSizeIndex(), -1);
}

} // namespace
