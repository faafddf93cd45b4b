/*
 * Keeps each cell as a stacked widget whose first page is blank, so a cell with no shown view
 * still has a page to display. CreateStatic comes first: until it succeeds, CellIndex gives -1 for
 * whatever it is asked. Adding a view records its cell and its widget under a new id, and a third
 * map records which id a cell shows. A switch runs HideView and then ShowViewInPane, which change
 * that map, the pane id and the stack page together. Sizes are kept separately in m_ideal, and
 * ApplyIdealSizes turns them into real ones.
 */
#include "frame/ui/PVSplitterWnd.h"

#include <QSplitterHandle>
#include <QStackedWidget>

namespace {

// The pane id of the first cell; the others follow at 16 per row.
constexpr int kFirstPaneId = 0xE900;
constexpr int kBarWidth = 4;

} // namespace

CPVSplitterWnd::CPVSplitterWnd(QWidget* parent) : QSplitter(parent) {
    setHandleWidth(kBarWidth);
    // The bar follows the mouse and the panes are laid out when it is released.
    setOpaqueResize(false);
    // A cell dragged small stops at its minimum size instead of snapping to zero, so the minimum
    // given to SetCellInfo holds.
    setChildrenCollapsible(false);
}

CPVSplitterWnd::~CPVSplitterWnd() = default;

bool CPVSplitterWnd::CreateStatic(int rows, int columns) {
    // A non-zero m_rows marks the splitter as laid out, so a second call is refused before it can
    // add more cells. A single 1 x 1 cell is accepted and counts as horizontal.
    if (m_rows != 0 || rows < 1 || columns < 1 || (rows != 1 && columns != 1)) {
        return false;
    }
    m_rows = rows;
    m_columns = columns;
    setOrientation(rows == 1 ? Qt::Horizontal : Qt::Vertical);
    const int count = rows * columns;
    for (int i = 0; i < count; ++i) {
        auto* cell = new QStackedWidget(this);
        auto* empty = new QWidget(cell);
        cell->addWidget(empty);
        addWidget(cell);
        m_cells.push_back(cell);
        m_empty.push_back(empty);
        m_ideal.push_back(-1);
        setStretchFactor(i, 1);
    }
    return true;
}

// Since one dimension is 1, the position along the other is the index: column 2 of a 1 x 3
// splitter gives 2, row 2 of a 3 x 1 splitter also gives 2. The index is shared by m_cells,
// m_empty, m_ideal and QSplitter's own numbering.
int CPVSplitterWnd::CellIndex(int row, int column) const {
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns) {
        return -1;
    }
    return m_rows == 1 ? column : row;
}

int CPVSplitterWnd::AddView(int row, int column, const ViewFactory& factory) {
    const int index = CellIndex(row, column);
    if (index < 0 || !factory) {
        return -1;
    }
    // The old view goes before the factory runs, and its id is kept so that a failed creation can
    // bring it back.
    const int previous = HideView(row, column);
    QWidget* view = factory(m_cells[index]);
    if (view == nullptr) {
        if (previous != -1) {
            ShowView(previous);
        }
        return -1;
    }
    const int viewId = m_nextViewId;
    view->resize(0, 0);
    view->setProperty(PaneIdProperty(), 0);
    m_cells[index]->addWidget(view);
    m_viewPanes[viewId] = Pack(row, column);
    m_viewWindows[viewId] = view;
    ShowViewInPane(viewId, row, column);
    ++m_nextViewId;
    return viewId;
}

int CPVSplitterWnd::AddHiddenView(int row, int column, const ViewFactory& factory) {
    const int index = CellIndex(row, column);
    if (index < 0 || !factory) {
        return -1;
    }
    // Unlike AddView, the factory runs while the cell's current view stays up, so a failure needs
    // no undoing.
    QWidget* view = factory(m_cells[index]);
    if (view == nullptr) {
        return -1;
    }
    const int viewId = m_nextViewId++;
    view->hide(); // explicitly hidden: the stack does not show it when the cell is laid out
    view->resize(0, 0);
    view->setProperty(PaneIdProperty(), 0);
    m_cells[index]->addWidget(view);
    m_viewPanes[viewId] = Pack(row, column);
    m_viewWindows[viewId] = view;
    return viewId;
}

void CPVSplitterWnd::ShowView(int viewId) {
    const auto pane = m_viewPanes.find(viewId);
    if (pane == m_viewPanes.end()) {
        return;
    }
    // Undoes Pack: the row is in the low 16 bits and the column above them. Row 0, column 2 is
    // stored as 131072 and comes back as 0 and 2.
    const int row = static_cast<qint16>(pane->second & 0xFFFF);
    const int column = pane->second >> 16;
    HideView(row, column);
    ShowViewInPane(viewId, row, column);
}

QWidget* CPVSplitterWnd::GetView(int viewId) const {
    const auto view = m_viewWindows.find(viewId);
    return view == m_viewWindows.end() ? nullptr : view->second;
}

QWidget* CPVSplitterWnd::GetCurrentView(int row, int column, int* viewId) const {
    const auto shown = m_shownViews.find(Pack(row, column));
    if (shown == m_shownViews.end()) {
        if (viewId != nullptr) {
            *viewId = -1;
        }
        return nullptr;
    }
    if (viewId != nullptr) {
        *viewId = shown->second;
    }
    return GetView(shown->second);
}

int CPVSplitterWnd::HideView(int row, int column) {
    const auto shown = m_shownViews.find(Pack(row, column));
    if (shown == m_shownViews.end()) {
        return -1;
    }
    const int viewId = shown->second;
    m_shownViews.erase(shown);
    QWidget* view = GetView(viewId);
    view->setProperty(PaneIdProperty(), 0);
    // The blank page takes over, so the stack does not keep a hidden view as its current page.
    m_cells[CellIndex(row, column)]->setCurrentWidget(m_empty[CellIndex(row, column)]);
    view->hide();
    return viewId;
}

void CPVSplitterWnd::ShowViewInPane(int viewId, int row, int column) {
    QWidget* view = GetView(viewId);
    m_shownViews[Pack(row, column)] = viewId;
    // The pane id is set before the view becomes visible, so code reacting to its show event
    // already reads the new id.
    view->setProperty(PaneIdProperty(), IdFromRowCol(row, column));
    m_cells[CellIndex(row, column)]->setCurrentWidget(view);
    view->show();
}

// Row 0, column 2 gives 0xE902 and row 1, column 0 gives 0xE910. Columns must stay below 16, or
// ids of neighbouring rows would coincide.
int CPVSplitterWnd::IdFromRowCol(int row, int column) {
    return kFirstPaneId + row * 16 + column;
}

int CPVSplitterWnd::PaneIdOf(const QWidget* view) {
    return view == nullptr ? 0 : view->property(PaneIdProperty()).toInt();
}

const char* CPVSplitterWnd::PaneIdProperty() {
    return "paneId";
}

void CPVSplitterWnd::SetCellInfo(int index, int ideal, int minimum) {
    if (index < 0) {
        return;
    }
    if (orientation() == Qt::Horizontal) {
        m_cells[index]->setMinimumWidth(minimum);
    } else {
        m_cells[index]->setMinimumHeight(minimum);
    }
    m_ideal[static_cast<size_t>(index)] = ideal;
    setStretchFactor(index, 0);
    // Before the splitter is shown its size is not settled, so the ideal is only stored and
    // showEvent applies it.
    if (isVisible()) {
        ApplyIdealSizes();
    }
}

void CPVSplitterWnd::ApplyIdealSizes() {
    const int cells = static_cast<int>(m_cells.size());
    if (cells == 0) {
        return;
    }
    // The bars take room too, one fewer than there are cells. With a width of 1000, three cells
    // and ideals 200, -1, -1, the rest is 1000 - 8 - 200 = 792, and the two sharing cells get 396
    // each.
    int rest = (orientation() == Qt::Horizontal ? width() : height()) - handleWidth() * (cells - 1);
    int sharing = 0;
    for (int ideal : m_ideal) {
        if (ideal >= 0) {
            rest -= ideal;
        } else {
            ++sharing;
        }
    }
    QList<int> sizes;
    for (int ideal : m_ideal) {
        sizes.append(ideal >= 0 ? ideal : std::max(0, rest) / std::max(1, sharing));
    }
    setSizes(sizes);
}

void CPVSplitterWnd::showEvent(QShowEvent* event) {
    QSplitter::showEvent(event);
    ApplyIdealSizes();
}

// Acts only on a column of rows; SetColumnInfo is its counterpart for a row of columns.
void CPVSplitterWnd::SetRowInfo(int row, int ideal, int minimum) {
    if (orientation() == Qt::Vertical) {
        SetCellInfo(CellIndex(row, 0), ideal, minimum);
    }
}

void CPVSplitterWnd::SetColumnInfo(int column, int ideal, int minimum) {
    if (orientation() == Qt::Horizontal) {
        SetCellInfo(CellIndex(0, column), ideal, minimum);
    }
}

void CPVSplitterWnd::FixCellSize(int row, int column, int size) {
    const int index = CellIndex(row, column);
    if (index < 0) {
        return;
    }
    if (orientation() == Qt::Horizontal) {
        m_cells[index]->setFixedWidth(size);
    } else {
        m_cells[index]->setFixedHeight(size);
    }
    m_ideal[static_cast<size_t>(index)] = size;
    setStretchFactor(index, 0);
    // The bars on both sides of the cell stay where they are.
    for (int bar : {index, index + 1}) {
        // Bar i lies before cell i, and Qt keeps bar 0 hidden. In a splitter of three, fixing cell
        // 1 locks bars 1 and 2, while fixing cell 0 locks only bar 1.
        if (bar > 0 && bar < count()) {
            handle(bar)->setEnabled(false);
            handle(bar)->setCursor(Qt::ArrowCursor);
        }
    }
}
