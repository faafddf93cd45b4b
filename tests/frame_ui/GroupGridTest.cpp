// The sort-and-group grid over a small row provider: sorting by value, nested groups, the header
// menu and its commands.
#include "frame/ui/GroupGrid.h"

#include <QHeaderView>
#include <QMenu>

#include <gtest/gtest.h>

namespace {

// Rows of (number, text) pairs; item 0 the number, item 1 the text, item 2 the text's first letter.
class PairRows : public IGroupGridSource {
  public:
    std::vector<std::pair<int, QString>> rows;
    int GetRowCount() const override { return int(rows.size()); }
    void GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const override {
        const auto& row = rows[size_t(args.row)];
        metrics.text = args.column == 0   ? QString::number(row.first)
                       : args.column == 1 ? row.second
                                          : row.second.left(1);
    }
    GroupGridKey GetSortKey(int row, int item) const override {
        if (item == 0) {
            return GroupGridKey{true, double(rows[size_t(row)].first), QString()};
        }
        return IGroupGridSource::GetSortKey(row, item);
    }
};

std::vector<GroupGridColumn> PairColumns() {
    std::vector<GroupGridColumn> columns(3);
    const char* headers[] = {"Number", "Text", "Letter"};
    for (int c = 0; c < 3; ++c) {
        columns[size_t(c)].item = c;
        columns[size_t(c)].header = QString::fromLatin1(headers[c]);
    }
    columns[2].visible = false;
    return columns;
}

QStringList ColumnTexts(const CGroupGridModel& model, const QModelIndex& parent, int column) {
    QStringList texts;
    for (int r = 0; r < model.rowCount(parent); ++r) {
        texts << model.index(r, column, parent).data().toString();
    }
    return texts;
}

} // namespace

class GroupGridTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rows.rows = {{10, "bravo"}, {9, "Alpha"}, {100, "apple"}, {9, "beta"}};
        grid.SetColumns(PairColumns());
        grid.SetSource(&rows);
    }
    PairRows rows;
    CGroupGrid grid;
};

TEST_F(GroupGridTest, SortsNumbersByValueAndTextsWithoutCase) {
    grid.SortBy(0, true);
    EXPECT_EQ((QStringList{"9", "9", "10", "100"}), ColumnTexts(*grid.Model(), {}, 0));
    // Equal keys keep the rows' order.
    EXPECT_EQ((QStringList{"Alpha", "beta", "bravo", "apple"}), ColumnTexts(*grid.Model(), {}, 1));
    grid.SortBy(1, false);
    EXPECT_EQ((QStringList{"bravo", "beta", "apple", "Alpha"}), ColumnTexts(*grid.Model(), {}, 1));
}

TEST_F(GroupGridTest, GroupsNestAndCollectTheirRecords) {
    grid.AddGroup(2);
    grid.AddGroup(0);
    grid.SortBy(1, true);
    CGroupGridModel& model = *grid.Model();
    ASSERT_EQ(3, model.rowCount()); // letters A, a, b: groups keep their captions
    const QModelIndex b = model.index(2, 0);
    ASSERT_TRUE(model.IsGroupRow(b));
    EXPECT_EQ(2, model.rowCount(b)); // numbers 9 and 10 under "b"
    std::vector<int> records;
    model.CollectRecords(b, records);
    std::sort(records.begin(), records.end());
    EXPECT_EQ((std::vector<int>{0, 3}), records);
    // A collapsed group stays collapsed across a rebuild.
    grid.View()->collapse(b);
    grid.Repopulate();
    EXPECT_FALSE(grid.View()->isExpanded(model.index(2, 0)));
    EXPECT_TRUE(grid.View()->isExpanded(model.index(0, 0)));
}

TEST_F(GroupGridTest, HeaderMenuOffersItsSevenPartsAndItsCommandsAct) {
    std::unique_ptr<QMenu> menu(grid.BuildHeaderMenu(1, nullptr));
    QStringList top;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            top << (action->menu() ? QStringLiteral("menu") : QString::number(action->data().toInt()));
        }
    }
    EXPECT_EQ((QStringList{"menu", "menu", "2", "3", "4", "5", "1", "6", "menu", "7"}), top);
    QMenu* shown = menu->actions()[0]->menu();
    ASSERT_EQ(3, shown->actions().size());
    EXPECT_FALSE(shown->actions()[2]->isChecked()); // "Letter" is hidden
    QMenu* sortBy = menu->actions()[1]->menu();
    EXPECT_EQ(100 + 3, sortBy->actions().back()->data().toInt()); // items in groups

    int repopulated = 0;
    grid.onRepopulated = [&] { ++repopulated; };
    grid.ExecuteHeaderCommand(CGroupGrid::kToggleColumn + 2, 1);
    EXPECT_TRUE(grid.IsColumnVisible(2));
    grid.ExecuteHeaderCommand(CGroupGrid::kSortByColumn + 0, 1);
    EXPECT_EQ(0, grid.Model()->SortColumn());
    EXPECT_TRUE(grid.Model()->SortAscending());
    grid.ExecuteHeaderCommand(CGroupGrid::kSortByColumn + 3,
                              1); // items in groups: grouped by the sort column
    EXPECT_EQ(std::vector<int>{0}, grid.Model()->EffectiveGroups());
    std::unique_ptr<QMenu> again(grid.BuildHeaderMenu(1, nullptr));
    for (QAction* action : again->actions()) {
        if (action->data().toInt() == CGroupGrid::kGroupByColumn) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    grid.ExecuteHeaderCommand(CGroupGrid::kSortByColumn + 3, 1);
    grid.ExecuteHeaderCommand(CGroupGrid::kGroupByColumn, 2);
    EXPECT_TRUE(grid.GroupBoxVisible());
    EXPECT_EQ(std::vector<int>{2}, grid.Model()->Groups());
    grid.ExecuteHeaderCommand(CGroupGrid::kAlignRight, 1);
    EXPECT_EQ(1, grid.Model()->Columns()[1].alignment);
    grid.ExecuteHeaderCommand(CGroupGrid::kRemoveColumn, 1);
    EXPECT_FALSE(grid.IsColumnVisible(1));
    EXPECT_EQ(5, repopulated); // sort, grouping on and off, group by, remove
}

TEST_F(GroupGridTest, ADragOpensSelectedGroupsAndARebuildKeepsTheSelection) {
    grid.AddGroup(2);
    grid.Repopulate();
    CGroupGridModel& model = *grid.Model();
    const QModelIndex b = model.index(2, 0);
    grid.View()->collapse(b);
    grid.View()->selectionModel()->select(b, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    grid.View()->ExpandSelectedGroups();
    EXPECT_TRUE(grid.View()->isExpanded(b));
    std::vector<int> selected = grid.SelectedRecords();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ((std::vector<int>{0, 3}), selected);

    rows.rows[0].first = 1000; // a changed row: the rebuild keeps what was selected
    grid.Repopulate();
    selected = grid.SelectedRecords();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ((std::vector<int>{0, 3}), selected);
}

// The selected records and group rows are the rows Qt's selection model counts as selected: whole
// rows, and a row that ranges of some columns only cover when together they take every column;
// deselected and toggled rows are left out. Checked against selectedRows(0), flat and grouped.
TEST_F(GroupGridTest, SelectedRowsAreTheRowsTheSelectionModelCountsAsSelected) {
    rows.rows = {{1, "a1"}, {2, "a2"}, {3, "b1"}, {4, "b2"}, {5, "b3"}, {6, "c1"}};
    using Flags = QItemSelectionModel::SelectionFlags;
    struct Step {
        int first, last; // rows (of the parent)
        int left, right; // columns
        Flags flags;
    };
    const Flags select = QItemSelectionModel::Select;
    const Flags rowsFlag = QItemSelectionModel::Rows;
    const std::vector<Step> steps = {
        {0, 3, 0, 0, select | rowsFlag},                        // whole rows 0-3
        {1, 1, 0, 0, QItemSelectionModel::Deselect | rowsFlag}, // row 1 out again
        {4, 4, 0, 0, select},                                   // one cell of row 4 only
        {5, 5, 0, 0, select},                                   // row 5 in two parts:
        {5, 5, 1, 2, select},                                   // ... the rest of its columns
        {2, 2, 0, 0, QItemSelectionModel::Toggle | rowsFlag | QItemSelectionModel::Current}, // row 2 toggled
    };
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped);
        if (grouped) {
            grid.AddGroup(2);
        }
        grid.Repopulate();
        CGroupGridModel& model = *grid.Model();
        QItemSelectionModel& selection = *grid.View()->selectionModel();
        selection.clearSelection();
        const QModelIndex parent = grouped ? model.index(1, 0) : QModelIndex(); // group "b" when grouped
        ASSERT_EQ(model.rowCount(parent), grouped ? 3 : 6);
        for (const Step& step : steps) {
            const int last = std::min(step.last, model.rowCount(parent) - 1);
            if (step.first > last) {
                continue;
            }
            selection.select(QItemSelection(model.index(step.first, step.left, parent),
                                            model.index(last, step.right, parent)),
                             step.flags);
        }
        if (grouped) { // a group row selected whole beside its members
            selection.select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        std::vector<int> expectedRecords;
        QModelIndexList expectedGroups;
        for (const QModelIndex& index : selection.selectedRows(0)) {
            if (model.IsGroupRow(index)) {
                expectedGroups << index;
            } else {
                expectedRecords.push_back(model.RecordOf(index));
            }
        }
        EXPECT_FALSE(expectedRecords.empty());
        EXPECT_EQ(grid.SelectedRecords(), expectedRecords);
        EXPECT_EQ(grid.SelectedGroupRows(), expectedGroups);
        EXPECT_EQ(expectedGroups.size(), grouped ? 1 : 0);
    }
}
