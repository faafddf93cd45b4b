// A static splitter whose cells each hold several views, one shown at a time. The main window keeps
// its twelve right-hand views in one cell and switches between them without destroying any.
//
// Cells are numbered by row and column; a splitter is one row of columns or one column of rows.
// Views get ids from 1 that are never reused. The view shown in a cell carries the cell's pane id
// in the property PaneIdProperty(); a hidden view carries 0.
#pragma once

#include <QSplitter>
#include <functional>
#include <map>
#include <vector>

class QStackedWidget;

class CPVSplitterWnd : public QSplitter {
    Q_OBJECT
  public:
    // Creates a view widget for a cell; null when the view cannot be created.
    using ViewFactory = std::function<QWidget*(QWidget* parent)>;

    explicit CPVSplitterWnd(QWidget* parent = nullptr);
    ~CPVSplitterWnd() override;

    // Lays out rows x columns cells, each holding no view. One of the two must be 1; false otherwise
    // or when called twice.
    bool CreateStatic(int rows, int columns);
    int GetRowCount() const { return m_rows; }
    int GetColumnCount() const { return m_columns; }

    // Creates a view in the cell and shows it there, hiding the one shown before. Returns the new
    // view's id, or -1 when the factory gives no view (the view shown before comes back, no id is used).
    int AddView(int row, int column, const ViewFactory& factory);
    // Creates a view in the cell without showing it: the view shown there stays, and the new view
    // gets neither a show nor a hide event until ShowView. Returns its id, or -1 as AddView.
    int AddHiddenView(int row, int column, const ViewFactory& factory);
    // Shows a known view in its cell, hiding the one shown there before. Unknown ids do nothing.
    void ShowView(int viewId);
    // The view of an id, null for an id never given out.
    QWidget* GetView(int viewId) const;
    // The view shown in a cell and its id (-1 with null when the cell shows none).
    QWidget* GetCurrentView(int row, int column, int* viewId = nullptr) const;
    // Hides the view shown in a cell (its pane id becomes 0). Returns its id, or -1 when none was shown.
    int HideView(int row, int column);

    // The pane id of a cell, as a view shown there carries it.
    static int IdFromRowCol(int row, int column);
    // The pane id a view carries: its cell's when shown, 0 when hidden.
    static int PaneIdOf(const QWidget* view);
    static const char* PaneIdProperty();

    // Size of a row or column along the splitter's direction (ideal) and the least it can shrink to.
    // A cell with an ideal size keeps it when the splitter grows or shrinks; the others share the rest.
    void SetRowInfo(int row, int ideal, int minimum);
    void SetColumnInfo(int column, int ideal, int minimum);
    // Keeps a cell at a fixed size along the splitter's direction; its bars cannot be dragged.
    void FixCellSize(int row, int column, int size);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    // Gives the cells with an ideal size that size and the others what is left.
    void ApplyIdealSizes();
    static int Pack(int row, int column) { return (column << 16) | (row & 0xFFFF); }
    int CellIndex(int row, int column) const;
    void SetCellInfo(int index, int ideal, int minimum);
    // Makes the view the cell's shown view, gives it the pane id and shows it.
    void ShowViewInPane(int viewId, int row, int column);

    int m_rows = 0;
    int m_columns = 0;
    std::vector<QStackedWidget*> m_cells;
    std::vector<QWidget*> m_empty;         // the blank page of each cell, shown when no view is
    std::vector<int> m_ideal;              // ideal size of each cell along the splitter, -1 for none
    std::map<int, int> m_viewPanes;        // view id -> packed cell
    std::map<int, int> m_shownViews;       // packed cell -> view id shown there
    std::map<int, QWidget*> m_viewWindows; // view id -> view
    int m_nextViewId = 1;
};
