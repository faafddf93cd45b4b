// The sort-and-group grid of the list views: a tree model over a row provider that sorts by one
// column and groups rows by an ordered list of columns, and the grid widget around it with its group
// box, header menu, field chooser, column show, hide, move, resize, alignment and best fit, and its
// saved layout. Rows are the provider's; cells are formatted only when painted.
#pragma once

#include "frame/GroupGridLayout.h"
#include "frame/MessageRecord.h"

#include <QAbstractItemModel>
#include <QIcon>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <set>
#include <vector>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QMenu;

// How a cell sorts: by number (numbers, dates) or by text.
struct GroupGridKey {
    bool numeric = false;
    double number = 0;
    QString text;
};

// The rows of a sort-and-group grid.
class IGroupGridSource : public IReportRowProvider {
  public:
    // Whether the row still holds a record (removed rows stay until the next repopulation).
    virtual bool RowExists(int row) const {
        (void)row;
        return true;
    }
    // The sort key of a cell; by default its text.
    virtual GroupGridKey GetSortKey(int row, int item) const;
    // A name of the record in a row that outlives a renumbering of the rows (see
    // CGroupGrid::Repopulate); the selection and the current row are kept by it. By default the
    // row number itself.
    virtual qint64 RecordKey(int row) const { return row; }
    // The row that holds the record of a key after the renumbering; -1 when none does.
    virtual int RowOfKey(qint64 key) const { return int(key); }
};

// A column of the grid: its item index (the cell it shows), header, width and flags.
struct GroupGridColumn {
    int item = 0;
    QString header;
    int width = 100;
    bool autoSize = true;
    QIcon icon;
    bool visible = true;
    bool sortable = true;
    int alignment = 2;  // 0 left, 1 right, 2 centre (cells and header)
    bool exists = true; // a column that does not exist is neither shown nor offered
};

class CGroupGridModel : public QAbstractItemModel {
    Q_OBJECT
  public:
    explicit CGroupGridModel(QObject* parent = nullptr);

    void SetSource(const IGroupGridSource* source);
    const IGroupGridSource* Source() const { return m_source; }
    // The columns, one model column each, by position in the list.
    void SetColumns(std::vector<GroupGridColumn> columns);
    const std::vector<GroupGridColumn>& Columns() const { return m_columns; }
    GroupGridColumn& Column(int column) { return m_columns[size_t(column)]; }
    int ColumnOfItem(int item) const;
    void HeaderChanged(int column);

    // Sorting and grouping, by model column; applied by Rebuild.
    void SetSort(int column, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_ascending; }
    void SetGroups(std::vector<int> columns);
    const std::vector<int>& Groups() const { return m_groups; }
    void SetItemsInGroups(bool on) { m_itemsInGroups = on; }
    bool ItemsInGroups() const { return m_itemsInGroups; }
    // The columns rows are grouped by now.
    std::vector<int> EffectiveGroups() const;

    // Rebuilds the rows from the provider with the current sort and grouping.
    void Rebuild();
    // The record of a row; -1 for a group row or an invalid index.
    int RecordOf(const QModelIndex& index) const;
    bool IsGroupRow(const QModelIndex& index) const;
    QModelIndex IndexOfRecord(int record, int column = 0) const;
    // The cells of a record were rewritten.
    void RecordChanged(int record);
    // Every record under a group row, nested groups included.
    void CollectRecords(const QModelIndex& index, std::vector<int>& records) const;
    // A text naming the group row (its captions from the top), to keep it collapsed across rebuilds.
    QString GroupPath(const QModelIndex& index) const;
    int GroupRowCount() const { return m_groupRows; }
    // Rewrites a group row's caption, given the first record under it (the reports add a name).
    std::function<QString(int firstRecord, const QString& caption)> groupCaptionDecorator;
    // Whether a cell of a record may be edited (by a delegate of the owner); none without it.
    std::function<bool(int record, int item)> isEditable;

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

  private:
    struct Node {
        int record = -1; // -1 for a group row
        int parent = -1; // node index, -1 for the top level
        int row = 0;     // row under its parent
        int count = 0;   // records under a group row
        QString caption;
        std::vector<int> children;
    };
    const std::vector<int>& Children(int node) const {
        return node < 0 ? m_top : m_nodes[size_t(node)].children;
    }

    const IGroupGridSource* m_source = nullptr;
    std::vector<GroupGridColumn> m_columns;
    int m_sortColumn = -1;
    bool m_ascending = true;
    std::vector<int> m_groups;
    bool m_itemsInGroups = false;
    std::vector<Node> m_nodes;
    std::vector<int> m_top;
    std::vector<int> m_nodeOfRecord;
    int m_groupRows = 0;
};

// The tree view of the grid: rows, selection and the drag of rows.
class CGroupGridView : public QTreeView {
    Q_OBJECT
  public:
    explicit CGroupGridView(QWidget* parent = nullptr);
    // Expands the selected group rows and selects their rows; called when a drag begins.
    void ExpandSelectedGroups();

  protected:
    // Group rows are drawn across the whole row: the expand arrow, then the bold caption.
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void resizeEvent(QResizeEvent* event) override;

  signals:
    void viewportResized();
};

class CGroupGrid : public QWidget {
    Q_OBJECT
  public:
    // Commands of the header menu (internal to the menu).
    enum HeaderCommand {
        kRemoveColumn = 1,
        kSortAscending = 2,
        kSortDescending = 3,
        kGroupByColumn = 4,
        kGroupBox = 5,
        kFieldChooser = 6,
        kBestFit = 7,
        kSortByColumn = 100, // + column position
        kAlignLeft = 201,
        kAlignRight = 202,
        kAlignCentre = 203,
        kToggleColumn = 500, // + column position
    };

    explicit CGroupGrid(QWidget* parent = nullptr);

    CGroupGridModel* Model() const { return m_model; }
    CGroupGridView* View() const { return m_view; }

    void SetSource(const IGroupGridSource* source);
    // The columns as created (visibility, width and alignment from each entry).
    void SetColumns(std::vector<GroupGridColumn> columns);
    // Creates (hidden) or removes a column, or renames it; by model column.
    void SetColumnExists(int column, bool exists);
    void SetColumnHeader(int column, const QString& header);
    void SetColumnVisible(int column, bool visible);
    bool IsColumnVisible(int column) const;
    void SetColumnAlignment(int column, int alignment);
    // Visible columns in their visual order.
    std::vector<int> VisibleColumns() const;

    // Rebuilds the rows (sort and grouping applied); collapsed groups stay collapsed. The selected
    // records and the current one stay selected and current, found again by their RecordKey:
    // `renumber`, when given, runs after they were noted and before the rows are rebuilt, so that
    // the source may renumber its rows in between.
    void Repopulate(const std::function<void()>& renumber = {});
    void SortBy(int column, bool ascending);
    void AddGroup(int column);
    void RemoveGroup(int column);
    void SetGroupBoxVisible(bool visible);
    bool GroupBoxVisible() const;
    void SetItemsInGroups(bool on);
    void CollapseAllGroups();
    void ExpandAllGroups();
    void BestFit(int column);

    // The top row (the scroll position in rows) and its restoration.
    int TopRow() const;
    void SetTopRow(int row);

    // The records of the selected rows; the selected group rows apart.
    std::vector<int> SelectedRecords() const;
    QModelIndexList SelectedGroupRows() const;

    // The layout: what SaveLayout writes and LoadLayout applies. A layout that cannot be read leaves
    // everything as it is (false).
    GroupGridLayout CurrentLayout() const;
    QByteArray SaveLayout() const;
    bool LoadLayout(const QByteArray& bytes);
    void ApplyLayout(const GroupGridLayout& layout);

    // The header menu of a column, and what its commands do.
    QMenu* BuildHeaderMenu(int column, QWidget* parent);
    void ExecuteHeaderCommand(int command, int column);

    // The field chooser: a list of the hidden columns; a double click shows one.
    void AttachFieldChooser(QListWidget* list);
    QListWidget* FieldChooser() const { return m_fieldChooser; }

    // Called after the grid repopulated by itself (sort, group or column change from its menus).
    std::function<void()> onRepopulated;
    // Command 6 of the header menu.
    std::function<void()> toggleFieldChooser;

  signals:
    void rowClicked(int record, int item);
    void rowDoubleClicked(int record, int item);
    void rowRightClicked(bool groupRow, const QPoint& globalPos);
    void layoutEdited();

  private:
    void ApplyHeader();
    // Opens every group but those the user closed.
    void RestoreGroups();
    void UpdateGroupBox();
    void UpdateFieldChooser();
    void ShareAutoWidths();
    void OnHeaderMenu(const QPoint& pos);
    void OnSectionClicked(int column);
    void AfterChange();

    CGroupGridModel* m_model;
    CGroupGridView* m_view;
    QWidget* m_groupBox;
    QHBoxLayout* m_groupBoxLayout;
    QLabel* m_groupPrompt;
    QListWidget* m_fieldChooser = nullptr;
    std::set<QString> m_collapsed;
    bool m_applying = false;
};
