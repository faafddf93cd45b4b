// The splitter with swapped views: ids, the shown view per cell and the pane id a view carries.
#include "frame/ui/PVSplitterWnd.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// The lambda keeps its own copy of the name, so it may run after the argument is gone. The label
// gets the given parent, which then owns it.
CPVSplitterWnd::ViewFactory Label(const QString& name) {
    return [name](QWidget* parent) -> QWidget* { return new QLabel(name, parent); };
}

// Stands for a view whose creation fails: the factory returns null.
QWidget* NoView(QWidget*) {
    return nullptr;
}

// isVisibleTo() asks whether the view would show if the splitter did, so the result does not
// depend on the window really being on screen. The cast is needed because Qt takes a non-const
// pointer.
bool Shown(const CPVSplitterWnd& splitter, QWidget* view) {
    return view->isVisibleTo(const_cast<CPVSplitterWnd*>(&splitter));
}

// Starts each test with two rows in one column and no views, so (0, 0) is the top cell and (1, 0)
// the bottom one.
class PVSplitterWndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_splitter.CreateStatic(2, 1));
        m_splitter.resize(400, 300);
        m_splitter.show();
    }
    CPVSplitterWnd m_splitter;
};

TEST_F(PVSplitterWndTest, SecondViewInACellHidesTheFirstAndShowViewSwapsBack) {
    const int pane = CPVSplitterWnd::IdFromRowCol(1, 0);
    const int first = m_splitter.AddView(1, 0, Label("first"));
    const int second = m_splitter.AddView(1, 0, Label("second"));
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);
    QWidget* firstView = m_splitter.GetView(first);
    QWidget* secondView = m_splitter.GetView(second);
    ASSERT_NE(nullptr, firstView);
    ASSERT_NE(nullptr, secondView);
    // Only the shown view of a cell carries the cell's pane id; the view it replaced is hidden and
    // its id set to 0. ShowView() below swaps both marks back.
    EXPECT_EQ(0, CPVSplitterWnd::PaneIdOf(firstView));
    EXPECT_FALSE(Shown(m_splitter, firstView));
    EXPECT_EQ(pane, CPVSplitterWnd::PaneIdOf(secondView));
    EXPECT_TRUE(Shown(m_splitter, secondView));

    m_splitter.ShowView(first);
    int current = 0;
    EXPECT_EQ(firstView, m_splitter.GetCurrentView(1, 0, &current));
    EXPECT_EQ(first, current);
    EXPECT_EQ(pane, CPVSplitterWnd::PaneIdOf(firstView));
    EXPECT_TRUE(Shown(m_splitter, firstView));
    EXPECT_EQ(0, CPVSplitterWnd::PaneIdOf(secondView));
    EXPECT_FALSE(Shown(m_splitter, secondView));
}

TEST_F(PVSplitterWndTest, FailedCreationKeepsThePreviousViewAndUsesNoId) {
    const int first = m_splitter.AddView(1, 0, Label("first"));
    // A failed creation returns -1 and must leave the earlier view shown with its pane id. It also
    // uses up no id: the next view gets 2.
    EXPECT_EQ(-1, m_splitter.AddView(1, 0, NoView));
    int current = 0;
    EXPECT_EQ(m_splitter.GetView(first), m_splitter.GetCurrentView(1, 0, &current));
    EXPECT_EQ(first, current);
    EXPECT_TRUE(Shown(m_splitter, m_splitter.GetView(first)));
    EXPECT_EQ(CPVSplitterWnd::IdFromRowCol(1, 0), CPVSplitterWnd::PaneIdOf(m_splitter.GetView(first)));
    EXPECT_EQ(2, m_splitter.AddView(1, 0, Label("second")));

    // In an empty cell a failure leaves the cell empty.
    EXPECT_EQ(-1, m_splitter.AddView(0, 0, NoView));
    EXPECT_EQ(nullptr, m_splitter.GetCurrentView(0, 0));
}

TEST_F(PVSplitterWndTest, ShowingTheShownViewKeepsIt) {
    const int id = m_splitter.AddView(0, 0, Label("caption"));
    // The view to show is also the one to hide here, so a swap that hid it last would leave the
    // cell blank.
    m_splitter.ShowView(id);
    EXPECT_EQ(m_splitter.GetView(id), m_splitter.GetCurrentView(0, 0));
    EXPECT_TRUE(Shown(m_splitter, m_splitter.GetView(id)));
    EXPECT_EQ(CPVSplitterWnd::IdFromRowCol(0, 0), CPVSplitterWnd::PaneIdOf(m_splitter.GetView(id)));
}

TEST_F(PVSplitterWndTest, CellsWithoutViewsAndUnknownIds) {
    // Starts at 7 so that the -1 written for an empty cell can be told from a variable left
    // untouched.
    int current = 7;
    EXPECT_EQ(nullptr, m_splitter.GetCurrentView(1, 0, &current));
    EXPECT_EQ(-1, current);
    EXPECT_EQ(nullptr, m_splitter.GetCurrentView(5, 5));
    EXPECT_EQ(-1, m_splitter.HideView(1, 0));
    EXPECT_EQ(nullptr, m_splitter.GetView(1));

    const int id = m_splitter.AddView(1, 0, Label("view"));
    m_splitter.ShowView(id + 1); // never given out
    EXPECT_EQ(m_splitter.GetView(id), m_splitter.GetCurrentView(1, 0));
    EXPECT_EQ(nullptr, m_splitter.GetView(id + 1));
}

TEST_F(PVSplitterWndTest, HideViewEmptiesTheCellAndTheViewKeepsItsState) {
    const int top = m_splitter.AddView(0, 0, Label("top"));
    const int bottom = m_splitter.AddView(1, 0, Label("bottom"));
    // The cast is valid because the Label factory made this view.
    auto* label = static_cast<QLabel*>(m_splitter.GetView(bottom));
    label->setText("edited");

    EXPECT_EQ(bottom, m_splitter.HideView(1, 0));
    // The first call returned the id of the view it hid; the cell is now empty, so the second
    // returns -1.
    EXPECT_EQ(-1, m_splitter.HideView(1, 0));
    EXPECT_EQ(nullptr, m_splitter.GetCurrentView(1, 0));
    EXPECT_EQ(0, CPVSplitterWnd::PaneIdOf(label));
    EXPECT_FALSE(Shown(m_splitter, label));
    // The other cell is untouched.
    EXPECT_EQ(m_splitter.GetView(top), m_splitter.GetCurrentView(0, 0));

    // The id alone brings the view back to its own cell, although that cell is empty by now.
    m_splitter.ShowView(bottom);
    EXPECT_EQ("edited", label->text());
    EXPECT_EQ(CPVSplitterWnd::IdFromRowCol(1, 0), CPVSplitterWnd::PaneIdOf(label));
    EXPECT_EQ(3, m_splitter.AddView(0, 0, Label("third"))); // ids are never reused
}

TEST(PVSplitterWndShape, OneRowOrOneColumnOnly) {
    CPVSplitterWnd grid;
    EXPECT_FALSE(grid.CreateStatic(2, 2));
    EXPECT_FALSE(grid.CreateStatic(0, 1));
    CPVSplitterWnd columns;
    EXPECT_TRUE(columns.CreateStatic(1, 2));
    // A splitter takes its shape once; a second call fails even with the same numbers.
    EXPECT_FALSE(columns.CreateStatic(1, 2));
    EXPECT_EQ(Qt::Horizontal, columns.orientation());
    // The ids count from 0xE900 with 16 per row and 1 per column: (0, 1) gives 0xE901 and (1, 0)
    // gives 0xE910.
    EXPECT_EQ(0xE901, CPVSplitterWnd::IdFromRowCol(0, 1));
    EXPECT_EQ(0xE910, CPVSplitterWnd::IdFromRowCol(1, 0));
}

TEST(PVSplitterWndShape, FixedCellKeepsItsSizeAndBar) {
    CPVSplitterWnd rows;
    ASSERT_TRUE(rows.CreateStatic(2, 1));
    rows.FixCellSize(0, 0, 25);
    rows.resize(300, 400);
    rows.show();
    EXPECT_EQ(25, rows.sizes().at(0));
    // In Qt, handle 1 is the bar between the first and second cell; disabled, it cannot be
    // dragged.
    EXPECT_FALSE(rows.handle(1)->isEnabled());
}

} // namespace

namespace {

TEST(PVSplitterWndShape, ColumnWithAnIdealWidthKeepsItAndTheOtherTakesTheRest) {
    CPVSplitterWnd columns;
    ASSERT_TRUE(columns.CreateStatic(1, 2));
    columns.SetColumnInfo(0, 250, 10);
    columns.resize(900, 600);
    columns.show();
    EXPECT_EQ(250, columns.sizes().at(0));
    // Of 900 pixels the first column takes 250, the bar takes its own width and the second column
    // the rest.
    EXPECT_EQ(900 - 250 - columns.handleWidth(), columns.sizes().at(1));
    // The extra 300 pixels must go to the second column, leaving the first at 250.
    columns.resize(1200, 600);
    EXPECT_EQ(250, columns.sizes().at(0));
}

} // namespace
