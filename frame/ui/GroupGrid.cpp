/*
 * Shows the records of a source as a table that can be sorted and grouped, on top of a QTreeView.
 * The model turns the records into a flat list of nodes, group rows and record rows, and reads
 * cell contents from the source when the view asks for them. Setting a sort or groups merely
 * stores the choice; the rows follow at the next Rebuild, which the grid runs through Repopulate
 * to keep selection, current record and scroll position. The m_applying flag marks header and
 * expansion changes made by the code, so that they aren't stored as the user's. Layouts are saved
 * by item number, not by column index.
 */
#include "frame/ui/GroupGrid.h"

#include "core/StringTable.h"

#include <QDrag>
#include <QPainter>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The selected rows at column 0, as QItemSelectionModel::selectedRows(0) gives them and in its order.
// That call looks through every range of the selection for each selected row, which takes seconds
// for some thousands of separate runs of rows; here a range that spans every column of its rows
// gives its rows at once, and only the rows of narrower ranges are looked up one by one.
QModelIndexList SelectedRowsOf(const QItemSelectionModel& selectionModel) {
    QModelIndexList rows;
    const QAbstractItemModel* model = selectionModel.model();
    if (!model) {
        return rows;
    }
    // Ranges can overlap or split a row between them, so rows already looked at are remembered and
    // each is listed once.
    QSet<QPair<QModelIndex, int>> seen;
    const QItemSelection ranges = selectionModel.selection();
    for (const QItemSelectionRange& range : ranges) {
        const QModelIndex parent = range.parent();
        const int columns = model->columnCount(parent);
        // With 5 columns, a range from column 0 to 4 spans its rows; one from 0 to 3 doesn't.
        const bool wholeRows = range.left() <= 0 && range.right() >= columns - 1;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QPair<QModelIndex, int> key(parent, row);
            if (seen.contains(key)) {
                continue;
            }
            seen.insert(key);
            bool selected = false;
            if (wholeRows) {
                // One selectable cell is enough for the row to count, and the search stops at it.
                for (int column = 0; column < columns && !selected; ++column) {
                    selected = model->index(row, column, parent).flags().testFlag(Qt::ItemIsSelectable);
                }
            } else {
                // Asks about the whole selection, so a row covered by two ranges, say columns 0 to
                // 1 and 2 to 4, counts as selected too.
                selected = selectionModel.isRowSelected(row, parent);
            }
            if (selected) {
                rows.append(model->index(row, 0, parent));
            }
        }
    }
    return rows;
}

constexpr int kGroupBoxPrompt = 63630; // "그룹으로 묶을 열의 머리글을 이곳으로 끌어 놓으십시오"
constexpr int kGroupCaption = 63631; // "%1: %2 (%3)"

// Returns -1, 0 or 1. Numbers compare by value, so 9 comes before 10, while as texts "10" comes
// before "9". In a mixed column the numbers come before the texts.
int CompareKeys(const GroupGridKey& a, const GroupGridKey& b) {
    if (a.numeric && b.numeric) {
        return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
    }
    if (a.numeric != b.numeric) {
        return a.numeric ? -1 : 1;
    }
    // Texts are case-folded once when the keys are made.
    return a.text.compare(b.text);
}

// The key of a cell as the sort compares it.
GroupGridKey FoldedKey(GroupGridKey key) {
    // Folding here, once per record, spares folding both texts in each comparison of the sort.
    if (!key.numeric) {
        key.text = key.text.toCaseFolded();
    }
    return key;
}

// The codes are those stored in the columns and in saved layouts: 0 left, 1 right, anything else
// centre.
Qt::Alignment AlignmentFlags(int alignment) {
    switch (alignment) {
    case 0:
        return Qt::AlignLeft | Qt::AlignVCenter;
    case 1:
        return Qt::AlignRight | Qt::AlignVCenter;
    default:
        return Qt::AlignCenter;
    }
}

// The source is asked with its own record number and the item number, not with a row and column of
// the view.
QString CellText(const IGroupGridSource& source, int record, int item) {
    CReportDrawArgs args;
    args.row = record;
    args.column = item;
    CReportItemMetrics metrics;
    source.GetItemMetrics(args, metrics);
    return metrics.text;
}

// Drops the top byte: 0xFF102030 becomes 0x102030.
unsigned ColorValue(unsigned rgb) {
    return rgb & 0xFFFFFFu;
}

} // namespace

// The default key is the cell's text, so digits sort as text. A source that wants a column sorted
// by value overrides this and gives a numeric key.
GroupGridKey IGroupGridSource::GetSortKey(int row, int item) const {
    GroupGridKey key;
    key.text = CellText(*this, row, item);
    return key;
}

// --- Model ---

CGroupGridModel::CGroupGridModel(QObject* parent) : QAbstractItemModel(parent) {}

// The source is kept as a plain pointer and read again at each repaint, so it must stay alive as
// long as it is set. Null is allowed and gives an empty grid.
void CGroupGridModel::SetSource(const IGroupGridSource* source) {
    m_source = source;
    Rebuild();
}

// Sort, groups and nodes all refer to the old columns by index, so they are dropped with them. The
// grid has no rows until the next Rebuild.
void CGroupGridModel::SetColumns(std::vector<GroupGridColumn> columns) {
    beginResetModel();
    m_columns = std::move(columns);
    m_sortColumn = -1;
    m_groups.clear();
    m_nodes.clear();
    m_top.clear();
    m_nodeOfRecord.clear();
    m_groupRows = 0;
    endResetModel();
}

// Translates an item number, which saved layouts use, into a column index. Gives -1 if no column
// has it; with duplicates the first wins.
int CGroupGridModel::ColumnOfItem(int item) const {
    for (size_t c = 0; c < m_columns.size(); ++c) {
        if (m_columns[c].item == item) {
            return int(c);
        }
    }
    return -1;
}

void CGroupGridModel::HeaderChanged(int column) {
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// A column out of range means unsorted. The rows keep their order until Rebuild.
void CGroupGridModel::SetSort(int column, bool ascending) {
    m_sortColumn = column >= 0 && column < int(m_columns.size()) ? column : -1;
    m_ascending = ascending;
}

void CGroupGridModel::SetGroups(std::vector<int> columns) {
    m_groups = std::move(columns);
}

// With items in groups, the sort column is the one group level and the chosen groups are ignored.
// They stay stored and apply again when the mode is switched off.
std::vector<int> CGroupGridModel::EffectiveGroups() const {
    if (m_itemsInGroups) {
        return m_sortColumn >= 0 ? std::vector<int>{m_sortColumn} : std::vector<int>{};
    }
    return m_groups;
}

// Builds all nodes anew: collect the existing records, fetch their keys, sort, then open groups
// while walking the sorted list. The model reset makes earlier indexes invalid and costs the view
// its selection and open groups, which CGroupGrid::Repopulate puts back.
void CGroupGridModel::Rebuild() {
    beginResetModel();
    m_nodes.clear();
    m_top.clear();
    m_groupRows = 0;
    const int count = m_source ? m_source->GetRowCount() : 0;
    // -1 marks a record without a node, as for row numbers the source says don't exist.
    m_nodeOfRecord.assign(size_t(std::max(count, 0)), -1);
    std::vector<int> records;
    records.reserve(size_t(std::max(count, 0)));
    for (int r = 0; r < count; ++r) {
        if (m_source->RowExists(r)) {
            records.push_back(r);
        }
    }

    const std::vector<int> groups = EffectiveGroups();
    const size_t levels = groups.size();
    // Keys and captions are stored by record number, not by place in the list, so they stay valid
    // while the sort moves the records. Each is fetched once, before sorting.
    std::vector<std::vector<GroupGridKey>> groupKeys(levels);
    std::vector<std::vector<QString>> groupCaptions(levels);
    for (size_t l = 0; l < levels; ++l) {
        groupKeys[l].resize(size_t(count));
        groupCaptions[l].resize(size_t(count));
        const int item = m_columns[size_t(groups[l])].item;
        for (int r : records) {
            groupKeys[l][size_t(r)] = FoldedKey(m_source->GetSortKey(r, item));
            groupCaptions[l][size_t(r)] = CellText(*m_source, r, item);
        }
    }
    std::vector<GroupGridKey> sortKeys;
    if (m_sortColumn >= 0) {
        sortKeys.resize(size_t(count));
        const int item = m_columns[size_t(m_sortColumn)].item;
        for (int r : records) {
            sortKeys[size_t(r)] = FoldedKey(m_source->GetSortKey(r, item));
        }
    }
    // With neither groups nor a sort column, the records keep the source's order.
    if (levels > 0 || m_sortColumn >= 0) {
        // The sort is stable, so records with equal keys stay in the order of the source, whether
        // ascending or descending.
        std::stable_sort(records.begin(), records.end(), [&](int a, int b) {
            for (size_t l = 0; l < levels; ++l) {
                int c = CompareKeys(groupKeys[l][size_t(a)], groupKeys[l][size_t(b)]);
                // A group level runs downwards if it is also the sort column; other levels stay
                // ascending. Grouped by A and B and sorted by B descending, the A groups ascend
                // and the B groups inside each descend.
                if (groups[l] == m_sortColumn && !m_ascending) {
                    c = -c;
                }
                if (c != 0) {
                    return c < 0;
                }
            }
            if (m_sortColumn >= 0) {
                const int c = CompareKeys(sortKeys[size_t(a)], sortKeys[size_t(b)]);
                // Equal keys must give false in both directions, as the sort requires; negating
                // the ascending test would break that.
                return m_ascending ? c < 0 : c > 0;
            }
            return false;
        });
    }

    // Room for the records plus a quarter more for group rows. It is a guess that saves
    // reallocations, not a limit.
    m_nodes.reserve(records.size() + (levels ? records.size() / 4 : 0));
    // Appends a node under a parent, or at the top for -1, and returns its number. A record of -1
    // makes it a group row.
    auto addNode = [&](int parent, int record, const QString& caption) {
        Node node;
        node.record = record;
        node.parent = parent;
        node.caption = caption;
        std::vector<int>& siblings = parent < 0 ? m_top : m_nodes[size_t(parent)].children;
        node.row = int(siblings.size());
        const int index = int(m_nodes.size());
        // This must come before the node is added: siblings may refer into m_nodes, and growing
        // that vector can move its contents.
        siblings.push_back(index);
        m_nodes.push_back(std::move(node));
        return index;
    };
    // The group node being filled at each level, or -1 while there is none.
    std::vector<int> open(levels, -1);
    for (int r : records) {
        size_t level = 0;
        // Keeps the open groups whose captions the record shares. With A > X open, a record of A
        // and Y keeps A and opens Y; one of B and X opens both anew, since an X under B is another
        // group.
        while (level < levels && open[level] >= 0 &&
               m_nodes[size_t(open[level])].caption == groupCaptions[level][size_t(r)]) {
            ++level;
        }
        for (; level < levels; ++level) {
            // The level above has just been kept or opened, so its node is a valid parent.
            open[level] = addNode(level == 0 ? -1 : open[level - 1], -1, groupCaptions[level][size_t(r)]);
            ++m_groupRows;
            for (size_t deeper = level + 1; deeper < levels; ++deeper) {
                open[deeper] = -1;
            }
        }
        // Without groups the record goes to the top level.
        const int node = addNode(levels ? open[levels - 1] : -1, r, QString());
        m_nodeOfRecord[size_t(r)] = node;
        // Every level counts the record, so a group's number covers all records below it and not
        // just its direct children.
        for (size_t l = 0; l < levels; ++l) {
            ++m_nodes[size_t(open[l])].count;
        }
    }
    endResetModel();
}

// Gives -1 for an invalid index, for one of another model and for a group row.
int CGroupGridModel::RecordOf(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != this) {
        return -1;
    }
    return m_nodes[size_t(index.internalId() - 1)].record;
}

bool CGroupGridModel::IsGroupRow(const QModelIndex& index) const {
    return index.isValid() && index.model() == this && m_nodes[size_t(index.internalId() - 1)].record < 0;
}

// Gives an invalid index for a record out of range or without a node, so callers can pass a failed
// lookup of -1 straight in.
QModelIndex CGroupGridModel::IndexOfRecord(int record, int column) const {
    if (record < 0 || record >= int(m_nodeOfRecord.size()) || m_nodeOfRecord[size_t(record)] < 0) {
        return QModelIndex();
    }
    const int node = m_nodeOfRecord[size_t(record)];
    // The internal id is the node number plus one. That leaves 0, the id of an invalid index, for
    // the top level.
    return createIndex(m_nodes[size_t(node)].row, column, quintptr(node + 1));
}

// Repaints the record's row. The record isn't sorted or grouped anew, so a changed key takes
// effect at the next Rebuild.
void CGroupGridModel::RecordChanged(int record) {
    const QModelIndex first = IndexOfRecord(record, 0);
    if (first.isValid()) {
        emit dataChanged(first, IndexOfRecord(record, columnCount() - 1));
    }
}

// Appends the records below a group in display order, or the record itself for a record row.
// Duplicates aren't checked: a group and its own subgroup, passed one after the other, give the
// shared records twice.
void CGroupGridModel::CollectRecords(const QModelIndex& index, std::vector<int>& records) const {
    if (!index.isValid() || index.model() != this) {
        return;
    }
    std::vector<int> pending{int(index.internalId() - 1)};
    while (!pending.empty()) {
        const Node& node = m_nodes[size_t(pending.back())];
        pending.pop_back();
        if (node.record >= 0) {
            records.push_back(node.record);
        }
        // Pushed in reverse, so the first child is taken off the stack first.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
            pending.push_back(*it);
        }
    }
}

// Node numbers change with each Rebuild, so a group is recognised by the captions from the top
// level down to it. The set of closed groups is kept by these paths.
QString CGroupGridModel::GroupPath(const QModelIndex& index) const {
    if (!IsGroupRow(index)) {
        return QString();
    }
    QStringList parts;
    for (int node = int(index.internalId() - 1); node >= 0; node = m_nodes[size_t(node)].parent) {
        parts.prepend(m_nodes[size_t(node)].caption);
    }
    // The separator is a control character, which keeps "AB" > "C" apart from "A" > "BC".
    return parts.join(QChar(0x1F));
}

QModelIndex CGroupGridModel::index(int row, int column, const QModelIndex& parent) const {
    const int parentNode = parent.isValid() ? int(parent.internalId() - 1) : -1;
    const std::vector<int>& children = Children(parentNode);
    if (row < 0 || row >= int(children.size()) || column < 0 || column >= columnCount()) {
        return QModelIndex();
    }
    return createIndex(row, column, quintptr(children[size_t(row)] + 1));
}

QModelIndex CGroupGridModel::parent(const QModelIndex& index) const {
    if (!index.isValid()) {
        return QModelIndex();
    }
    const int parentNode = m_nodes[size_t(index.internalId() - 1)].parent;
    if (parentNode < 0) {
        return QModelIndex();
    }
    // A parent is given at column 0, the one column for which rowCount reports children.
    return createIndex(m_nodes[size_t(parentNode)].row, 0, quintptr(parentNode + 1));
}

int CGroupGridModel::rowCount(const QModelIndex& parent) const {
    // By Qt's convention for trees, children hang on column 0 only.
    if (parent.isValid() && parent.column() != 0) {
        return 0;
    }
    return int(Children(parent.isValid() ? int(parent.internalId() - 1) : -1).size());
}

int CGroupGridModel::columnCount(const QModelIndex&) const {
    return int(m_columns.size());
}

// A group row answers the same caption for each of its columns, plus a bold font. A record row
// asks the source for the cell.
QVariant CGroupGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !m_source) {
        return QVariant();
    }
    const Node& node = m_nodes[size_t(index.internalId() - 1)];
    const GroupGridColumn& column = m_columns[size_t(index.column())];
    if (node.record < 0) {
        if (role == Qt::DisplayRole) {
            // The group's column: its header and the caption the rows share.
            int depth = 0;
            // The number of ancestors is the group's level: 0 for the outermost group column, 1
            // for the next.
            for (int p = node.parent; p >= 0; p = m_nodes[size_t(p)].parent) {
                ++depth;
            }
            const std::vector<int> groups = EffectiveGroups();
            // The groups may have been changed without a Rebuild yet, so a node can lie deeper
            // than the present groups; its header is then left empty.
            const QString header =
                depth < int(groups.size()) ? m_columns[size_t(groups[size_t(depth)])].header : QString();
            QString text = LoadString(kGroupCaption).arg(header, node.caption).arg(node.count);
            if (groupCaptionDecorator) {
                // Goes down by the first child until a record is reached. That record stands for
                // the group when the decorator changes the caption.
                int first = int(index.internalId() - 1);
                while (first >= 0 && m_nodes[size_t(first)].record < 0 &&
                       !m_nodes[size_t(first)].children.empty()) {
                    first = m_nodes[size_t(first)].children.front();
                }
                const int record = first >= 0 ? m_nodes[size_t(first)].record : -1;
                if (record >= 0) {
                    text = groupCaptionDecorator(record, text);
                }
            }
            return text;
        }
        if (role == Qt::FontRole) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return QVariant();
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(AlignmentFlags(column.alignment));
    }
    // Views ask for many roles per cell, so those the source has nothing for are turned away
    // before it is asked.
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole && role != Qt::ForegroundRole &&
        role != Qt::BackgroundRole && role != Qt::ToolTipRole) {
        return QVariant();
    }
    CReportDrawArgs args;
    args.row = node.record;
    args.column = column.item;
    CReportItemMetrics metrics;
    m_source->GetItemMetrics(args, metrics);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return metrics.text.isEmpty() ? QVariant() : QVariant(metrics.text);
    case Qt::CheckStateRole:
        // No value means the cell has no check box; a value of false means an empty one.
        return metrics.checked ? QVariant(*metrics.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::ForegroundRole:
        return metrics.textColor ? QVariant(QColor::fromRgb(ColorValue(*metrics.textColor))) : QVariant();
    case Qt::BackgroundRole:
        return metrics.backgroundColor ? QVariant(QColor::fromRgb(ColorValue(*metrics.backgroundColor)))
                                       : QVariant();
    default:
        return QVariant();
    }
}

QVariant CGroupGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) {
        return QVariant();
    }
    const GroupGridColumn& column = m_columns[size_t(section)];
    switch (role) {
    case Qt::DisplayRole:
        // A column with an icon shows no header text; the text still appears as its tooltip.
        return column.icon.isNull() ? QVariant(column.header) : QVariant();
    case Qt::ToolTipRole:
        return column.header;
    case Qt::DecorationRole:
        return column.icon.isNull() ? QVariant() : QVariant(column.icon);
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(AlignmentFlags(column.alignment));
    default:
        return QVariant();
    }
}

// The editable flag depends on a callback that may be unset. It gets the record and the item
// number, and group rows aren't offered to it.
Qt::ItemFlags CGroupGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (isEditable) {
        const int record = RecordOf(index);
        if (record >= 0 && isEditable(record, m_columns[size_t(index.column())].item)) {
            flags |= Qt::ItemIsEditable;
        }
    }
    return flags;
}

// --- View ---

CGroupGridView::CGroupGridView(QWidget* parent) : QTreeView(parent) {
    // Lets the tree view take one row's height for all instead of measuring each.
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    // Makes the scroll bar count rows instead of pixels, which TopRow and SetTopRow build on.
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // No click or key opens an editor by itself, even for a cell with the editable flag.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    // Repopulate switches this on while there are groups; a flat list needs no indent.
    setRootIsDecorated(false);
    setExpandsOnDoubleClick(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setSectionsMovable(true);
    header()->setSectionsClickable(true);
    // Spare width is shared out by CGroupGrid::ShareAutoWidths instead.
    header()->setStretchLastSection(false);
    header()->setSortIndicatorShown(false);
    header()->setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setMinimumSectionSize(16);
}

// Opens each selected group and adds its children to the selection. It goes one level down:
// subgroups selected on the way stay closed, because the list of rows is taken before the loop.
void CGroupGridView::ExpandSelectedGroups() {
    auto* grid = qobject_cast<CGroupGridModel*>(model());
    if (!grid || !selectionModel()) {
        return;
    }
    QModelIndexList rows = SelectedRowsOf(*selectionModel());
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
        if (!grid->IsGroupRow(*it)) {
            continue;
        }
        expand(*it);
        const int children = grid->rowCount(*it);
        // An empty group would give a range that ends at row -1.
        if (children > 0) {
            const QItemSelection childRows(grid->index(0, 0, *it),
                                           grid->index(children - 1, grid->columnCount() - 1, *it));
            selectionModel()->select(childRows, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
}

// Record rows are drawn by the base class. A group row is one band across all columns with an
// arrow and the caption.
void CGroupGridView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    auto* grid = qobject_cast<CGroupGridModel*>(model());
    if (!grid || !grid->IsGroupRow(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    int depth = 0;
    for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
        ++depth;
    }
    QRect row = option.rect;
    // The band starts at the scrolled-out left edge and reaches the end of the columns or of the
    // viewport. With columns 900 wide, a viewport of 600 and an offset of 100, it runs from -100
    // to 900.
    row.setLeft(-horizontalOffset());
    row.setWidth(std::max(header()->length(), viewport()->width()) + horizontalOffset());
    const bool selected = selectionModel() && selectionModel()->isSelected(index);
    painter->fillRect(row, selected ? option.palette.highlight() : option.palette.alternateBase());
    QStyleOption branch;
    // The arrow's cell. With an indentation of 20, a group at depth 1 has it 20 pixels in from the
    // row's left edge. mousePressEvent works out the same place, so the two must change together.
    branch.rect = QRect(row.left() + depth * indentation(), row.top(), indentation(), row.height());
    branch.palette = option.palette;
    branch.state = QStyle::State_Children | QStyle::State_Item;
    if (isExpanded(index)) {
        branch.state |= QStyle::State_Open;
    }
    style()->drawPrimitive(QStyle::PE_IndicatorBranch, &branch, painter, this);
    QFont font = option.font;
    font.setBold(true);
    // The painter is shared with the rows drawn after this one, so font and pen are put back.
    painter->save();
    painter->setFont(font);
    painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
    // The left edge ends up 4 pixels after the arrow's cell; row.left() is subtracted since
    // adjusted() adds to it.
    const QRect text = row.adjusted(branch.rect.right() + 4 - row.left(), 0, -4, 0);
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      index.sibling(index.row(), 0).data().toString());
    painter->restore();
}

void CGroupGridView::mousePressEvent(QMouseEvent* event) {
    // A press on a group row's arrow opens or closes the group.
    const QModelIndex index = indexAt(event->position().toPoint());
    auto* grid = qobject_cast<CGroupGridModel*>(model());
    if (grid && grid->IsGroupRow(index) && event->button() == Qt::LeftButton) {
        int depth = 0;
        for (QModelIndex p = index.parent(); p.isValid(); p = p.parent()) {
            ++depth;
        }
        // The same cell in which drawRow paints the arrow.
        const int left = -horizontalOffset() + depth * indentation();
        const int x = event->position().toPoint().x();
        if (x >= left && x < left + indentation()) {
            setExpanded(index, !isExpanded(index));
            // The base class doesn't see this press, so the selection stays as it is.
            return;
        }
    }
    QTreeView::mousePressEvent(event);
}

void CGroupGridView::startDrag(Qt::DropActions) {
    // Rows carry nothing anywhere: the drag starts empty and has no place to end.
    ExpandSelectedGroups();
    auto* drag = new QDrag(this);
    // QDrag doesn't start without mime data, so it gets an empty one.
    drag->setMimeData(new QMimeData);
    drag->exec(Qt::CopyAction | Qt::MoveAction);
}

void CGroupGridView::resizeEvent(QResizeEvent* event) {
    // The signal follows the base class's handling, so receivers measure the new viewport.
    QTreeView::resizeEvent(event);
    emit viewportResized();
}

// --- Grid ---

CGroupGrid::CGroupGrid(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_groupBox = new QWidget(this);
    m_groupBox->setObjectName(QStringLiteral("GroupBox"));
    m_groupBox->setAutoFillBackground(true);
    m_groupBox->setBackgroundRole(QPalette::Mid);
    m_groupBoxLayout = new QHBoxLayout(m_groupBox);
    m_groupBoxLayout->setContentsMargins(6, 6, 6, 6);
    m_groupPrompt = new QLabel(LoadString(kGroupBoxPrompt), m_groupBox);
    m_groupBoxLayout->addWidget(m_groupPrompt);
    m_groupBoxLayout->addStretch(1);
    // Hidden at first; it appears through a layout, the header menu or grouping by a column.
    m_groupBox->hide();
    layout->addWidget(m_groupBox);

    m_model = new CGroupGridModel(this);
    m_view = new CGroupGridView(this);
    m_view->setModel(m_model);
    layout->addWidget(m_view, 1);

    QHeaderView* header = m_view->header();
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int size) {
        // Stores a width the user drags to. Size 0 is left out, as it is what the header reports
        // when a section is hidden, and would wipe the column's width.
        if (!m_applying && size > 0 && column < int(m_model->Columns().size())) {
            m_model->Column(column).width = size;
        }
    });
    // Moving a column can change which self-sizing column comes first, so ApplyHeader places the
    // tree's indent again.
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_applying) {
            ApplyHeader();
            emit layoutEdited();
        }
    });
    connect(header, &QHeaderView::sectionClicked, this, &CGroupGrid::OnSectionClicked);
    connect(header, &QWidget::customContextMenuRequested, this, &CGroupGrid::OnHeaderMenu);
    // Remembers groups closed by the user, by path, so that RestoreGroups can close them again
    // after a rebuild.
    connect(m_view, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_applying) {
            m_collapsed.insert(m_model->GroupPath(index));
        }
    });
    connect(m_view, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_applying) {
            m_collapsed.erase(m_model->GroupPath(index));
        }
    });
    // Clicks are reported by record and item number; those on group rows aren't passed on.
    connect(m_view, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (m_model->IsGroupRow(index)) {
            return;
        }
        emit rowClicked(m_model->RecordOf(index), m_model->Columns()[size_t(index.column())].item);
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (m_model->IsGroupRow(index)) {
            return;
        }
        emit rowDoubleClicked(m_model->RecordOf(index), m_model->Columns()[size_t(index.column())].item);
    });
    connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex index = m_view->indexAt(pos);
        // A right click on empty space below the rows gives no signal.
        if (index.isValid()) {
            emit rowRightClicked(m_model->IsGroupRow(index), m_view->viewport()->mapToGlobal(pos));
        }
    });
    connect(m_view, &CGroupGridView::viewportResized, this, &CGroupGrid::ShareAutoWidths);
}

// Goes straight to the model. Open groups, the indent and the selection are dealt with by
// Repopulate, not here.
void CGroupGrid::SetSource(const IGroupGridSource* source) {
    m_model->SetSource(source);
}

void CGroupGrid::SetColumns(std::vector<GroupGridColumn> columns) {
    // The model comes first, as the header takes its sections from it.
    m_model->SetColumns(std::move(columns));
    ApplyHeader();
    UpdateGroupBox();
    UpdateFieldChooser();
}

// Brings the header into line with the stored columns: hidden or shown, width, tree indent and
// sort arrow. While m_applying is set, the resizes made here aren't stored as the user's widths.
void CGroupGrid::ApplyHeader() {
    m_applying = true;
    QHeaderView* header = m_view->header();
    const auto& columns = m_model->Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        const bool shown = columns[c].exists && columns[c].visible;
        if (shown) {
            header->setSectionHidden(int(c), false);
            header->resizeSection(int(c), columns[c].width);
        } else {
            header->setSectionHidden(int(c), true);
        }
        header->setSectionResizeMode(int(c), QHeaderView::Interactive);
    }
    // The tree's indent and expand arrows go into the first shown column that sizes itself, so that a
    // narrow fixed column (a check box) keeps its content.
    for (int c : VisibleColumns()) {
        if (columns[size_t(c)].autoSize) {
            m_view->setTreePosition(c);
            break;
        }
    }
    if (m_model->SortColumn() >= 0) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(m_model->SortColumn(),
                                 m_model->SortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
    m_applying = false;
    // Comes last, because it starts from the stored widths and widens the self-sizing columns from
    // there.
    ShareAutoWidths();
}

// A column that ceases to exist also leaves the groups and the sort, so neither refers to it. The
// rows stay as built until the caller runs Repopulate.
void CGroupGrid::SetColumnExists(int column, bool exists) {
    GroupGridColumn& c = m_model->Column(column);
    if (c.exists == exists) {
        return;
    }
    c.exists = exists;
    if (!exists) {
        std::vector<int> groups = m_model->Groups();
        groups.erase(std::remove(groups.begin(), groups.end(), column), groups.end());
        m_model->SetGroups(groups);
        if (m_model->SortColumn() == column) {
            m_model->SetSort(-1, true);
        }
    }
    ApplyHeader();
    UpdateGroupBox();
    UpdateFieldChooser();
}

// The group box buttons and the field chooser show the header text too, so both are filled again.
void CGroupGrid::SetColumnHeader(int column, const QString& header) {
    m_model->Column(column).header = header;
    m_model->HeaderChanged(column);
    UpdateGroupBox();
    UpdateFieldChooser();
}

// Gives no layoutEdited signal, so a caller acting for the user sends it.
void CGroupGrid::SetColumnVisible(int column, bool visible) {
    m_model->Column(column).visible = visible;
    ApplyHeader();
    UpdateFieldChooser();
}

bool CGroupGrid::IsColumnVisible(int column) const {
    const GroupGridColumn& c = m_model->Columns()[size_t(column)];
    return c.exists && c.visible;
}

void CGroupGrid::SetColumnAlignment(int column, int alignment) {
    m_model->Column(column).alignment = alignment;
    m_model->HeaderChanged(column);
    // HeaderChanged refreshes the header alone; the cells take their new alignment when repainted.
    m_view->viewport()->update();
}

// The shown columns from left to right as they stand on screen: if column 2 was dragged to the
// front, the result is 2, 0, 1.
std::vector<int> CGroupGrid::VisibleColumns() const {
    std::vector<int> order;
    const QHeaderView* header = m_view->header();
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (IsColumnVisible(c)) {
            order.push_back(c);
        }
    }
    return order;
}

// Records are carried over by key: the keys are read under the old numbering, renumber may change
// the source's rows, and after the rebuild each key is looked up again. Keys that are gone drop
// out. Selected group rows aren't restored, as SelectedRecords leaves them out.
void CGroupGrid::Repopulate(const std::function<void()>& renumber) {
    // The rows are built anew: the selected and current records and the scroll position stay.
    const int top = TopRow();
    const IGroupGridSource* source = m_model->Source();
    const int currentRecord = m_model->RecordOf(m_view->currentIndex());
    const bool hasCurrent = currentRecord >= 0 && source;
    // Must be read before renumber runs, since the record number may mean another row afterwards.
    const qint64 currentKey = hasCurrent ? source->RecordKey(currentRecord) : 0;
    std::vector<qint64> selectedKeys;
    if (source) {
        const std::vector<int> selected = SelectedRecords();
        selectedKeys.reserve(selected.size());
        for (int record : selected) {
            selectedKeys.push_back(source->RecordKey(record));
        }
    }
    if (renumber) {
        // Runs before Rebuild, so that the model reads the source in its new state.
        renumber();
    }
    m_model->Rebuild();
    const bool grouped = !m_model->EffectiveGroups().empty();
    m_view->setRootIsDecorated(grouped);
    // The model reset has closed all groups.
    if (grouped) {
        RestoreGroups();
    }
    if (hasCurrent) {
        const int current = source->RowOfKey(currentKey);
        if (current >= 0) {
            // NoUpdate moves the current row without touching the selection, which is restored
            // separately below.
            m_view->selectionModel()->setCurrentIndex(m_model->IndexOfRecord(current),
                                                      QItemSelectionModel::NoUpdate);
        }
    }
    if (!selectedKeys.empty()) {
        // Rows next to each other under the same parent go in as one range, so that a large
        // selection costs few ranges.
        std::vector<QModelIndex> indexes;
        indexes.reserve(selectedKeys.size());
        for (qint64 key : selectedKeys) {
            // A key that no longer exists leads to an invalid index and is skipped.
            const QModelIndex index = m_model->IndexOfRecord(source->RowOfKey(key));
            if (index.isValid()) {
                indexes.push_back(index);
            }
        }
        std::sort(indexes.begin(), indexes.end(), [](const QModelIndex& a, const QModelIndex& b) {
            // Top-level rows have an invalid parent with id 0, and group nodes start at 1, so the
            // ids tell all parents apart.
            const quintptr pa = a.parent().internalId();
            const quintptr pb = b.parent().internalId();
            return pa != pb ? pa < pb : a.row() < b.row();
        });
        QItemSelection selection;
        size_t k = 0;
        while (k < indexes.size()) {
            size_t end = k + 1;
            const QModelIndex parent = indexes[k].parent();
            // Rows 3, 4, 5 and 9 under one parent give two ranges, 3 to 5 and 9 alone.
            while (end < indexes.size() && indexes[end].row() == indexes[end - 1].row() + 1 &&
                   indexes[end].parent() == parent) {
                ++end;
            }
            selection.append(QItemSelectionRange(indexes[k], indexes[end - 1]));
            k = end;
        }
        // The Rows flag widens the column 0 ranges to whole rows, which SelectedRowsOf can read
        // quickly.
        m_view->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Comes last, as opening groups and setting the current row can move the view.
    SetTopRow(top);
}

// Collects the groups to close first, then opens everything and closes those. With m_applying set,
// this doesn't alter the remembered set.
void CGroupGrid::RestoreGroups() {
    m_applying = true;
    // Every group is open but those the user closed.
    std::vector<QModelIndex> pending{QModelIndex()};
    std::vector<QModelIndex> toCollapse;
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        const int rows = m_model->rowCount(parent);
        for (int r = 0; r < rows; ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            if (!m_model->IsGroupRow(child)) {
                break; // a group's rows are all records or all groups
            }
            if (m_collapsed.count(m_model->GroupPath(child))) {
                toCollapse.push_back(child);
            }
            // Subgroups of a closed group are visited as well, so they have the right state once
            // that group is opened.
            pending.push_back(child);
        }
    }
    m_view->expandAll();
    for (const QModelIndex& index : toCollapse) {
        m_view->collapse(index);
    }
    m_applying = false;
}

// Gives no layoutEdited signal; user actions follow it with AfterChange.
void CGroupGrid::SortBy(int column, bool ascending) {
    m_model->SetSort(column, ascending);
    ApplyHeader();
    Repopulate();
}

// The column becomes the innermost level, and one that is already a group keeps its place. The
// rows change at the next Repopulate.
void CGroupGrid::AddGroup(int column) {
    std::vector<int> groups = m_model->Groups();
    if (std::find(groups.begin(), groups.end(), column) == groups.end()) {
        groups.push_back(column);
        m_model->SetGroups(groups);
    }
    UpdateGroupBox();
}

void CGroupGrid::RemoveGroup(int column) {
    std::vector<int> groups = m_model->Groups();
    groups.erase(std::remove(groups.begin(), groups.end(), column), groups.end());
    m_model->SetGroups(groups);
    UpdateGroupBox();
}

void CGroupGrid::SetGroupBoxVisible(bool visible) {
    m_groupBox->setVisible(visible);
}

bool CGroupGrid::GroupBoxVisible() const {
    // Tells the setting, even while the grid itself isn't on screen.
    return !m_groupBox->isHidden();
}

void CGroupGrid::SetItemsInGroups(bool on) {
    m_model->SetItemsInGroups(on);
}

// The view closes its groups with the handlers held off, then the path of each group on every
// level is noted here, so that the next Repopulate keeps them closed.
void CGroupGrid::CollapseAllGroups() {
    m_applying = true;
    m_view->collapseAll();
    m_applying = false;
    std::vector<QModelIndex> pending{QModelIndex()};
    while (!pending.empty()) {
        const QModelIndex parent = pending.back();
        pending.pop_back();
        for (int r = 0; r < m_model->rowCount(parent); ++r) {
            const QModelIndex child = m_model->index(r, 0, parent);
            // The rows under one parent are all groups or all records, so the first record ends
            // the search.
            if (!m_model->IsGroupRow(child)) {
                break;
            }
            m_collapsed.insert(m_model->GroupPath(child));
            pending.push_back(child);
        }
    }
}

void CGroupGrid::ExpandAllGroups() {
    m_applying = true;
    m_view->expandAll();
    m_applying = false;
    // Also forgets closed groups that have no rows at present.
    m_collapsed.clear();
}

void CGroupGrid::BestFit(int column) {
    m_view->resizeColumnToContents(column);
    // Stored as the column's width, so ApplyHeader keeps it.
    m_model->Column(column).width = m_view->header()->sectionSize(column);
}

// Works from the stored widths and leaves them unchanged, so the extra width doesn't pile up from
// one resize to the next.
void CGroupGrid::ShareAutoWidths() {
    // Columns that size themselves share the room the grid has beyond the columns' widths.
    const QHeaderView* header = m_view->header();
    const auto& columns = m_model->Columns();
    int total = 0;
    int autoTotal = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (IsColumnVisible(int(c))) {
            total += columns[c].width;
            autoTotal += columns[c].autoSize ? columns[c].width : 0;
        }
    }
    // With a viewport of 1000, a fixed column of 100 and self-sizing ones of 200 and 300, the room
    // is 400.
    const int room = m_view->viewport()->width() - total;
    // Nothing to share, or no column to take it: columns widened earlier go back to their stored
    // widths, and the view scrolls sideways if they don't fit.
    if (room <= 0 || autoTotal <= 0) {
        for (size_t c = 0; c < columns.size(); ++c) {
            if (IsColumnVisible(int(c)) && header->sectionSize(int(c)) != columns[c].width) {
                m_applying = true;
                m_view->header()->resizeSection(int(c), columns[c].width);
                m_applying = false;
            }
        }
        return;
    }
    m_applying = true;
    int given = 0;
    int lastAuto = -1;
    for (size_t c = 0; c < columns.size(); ++c) {
        if (IsColumnVisible(int(c)) && columns[c].autoSize) {
            // The room is shared in proportion to the widths: of 400, columns of 200 and 300 get
            // 160 and 240. The product is taken in 64 bits so it can't overflow an int.
            const int extra = int(qint64(room) * columns[c].width / autoTotal);
            m_view->header()->resizeSection(int(c), columns[c].width + extra);
            given += extra;
            lastAuto = int(c);
        }
    }
    // Division rounds down, so some pixels can be left: 100 shared by three equal columns gives 33
    // each, and the last takes the remaining one.
    if (lastAuto >= 0 && given < room) {
        m_view->header()->resizeSection(lastAuto, m_view->header()->sectionSize(lastAuto) + room - given);
    }
    m_applying = false;
}

// Counted in rows, as the view scrolls per item; rows inside closed groups don't count.
int CGroupGrid::TopRow() const {
    return m_view->verticalScrollBar()->value();
}

void CGroupGrid::SetTopRow(int row) {
    m_view->verticalScrollBar()->setValue(row);
}

// Group rows are skipped, and their records aren't added in their place. The order follows the
// ranges of the selection, not the screen.
std::vector<int> CGroupGrid::SelectedRecords() const {
    std::vector<int> records;
    if (!m_view->selectionModel()) {
        return records;
    }
    for (const QModelIndex& index : SelectedRowsOf(*m_view->selectionModel())) {
        const int record = m_model->RecordOf(index);
        if (record >= 0) {
            records.push_back(record);
        }
    }
    return records;
}

QModelIndexList CGroupGrid::SelectedGroupRows() const {
    QModelIndexList groups;
    if (!m_view->selectionModel()) {
        return groups;
    }
    for (const QModelIndex& index : SelectedRowsOf(*m_view->selectionModel())) {
        if (m_model->IsGroupRow(index)) {
            groups << index;
        }
    }
    return groups;
}

// Columns, sort and groups are written by item number, so a layout still fits when the column
// indexes differ.
GroupGridLayout CGroupGrid::CurrentLayout() const {
    GroupGridLayout layout;
    const QHeaderView* header = m_view->header();
    const auto& columns = m_model->Columns();
    // Positions count the existing columns only, so that a column created later does not shift them.
    std::vector<int> rank(columns.size(), 0);
    int next = 0;
    for (int v = 0; v < header->count(); ++v) {
        const int c = header->logicalIndex(v);
        if (c >= 0 && c < int(columns.size()) && columns[size_t(c)].exists) {
            // If the screen order is A, B, C and B doesn't exist, A gets 0 and C gets 1.
            rank[size_t(c)] = next++;
        }
    }
    for (size_t c = 0; c < columns.size(); ++c) {
        if (!columns[c].exists) {
            continue;
        }
        GroupGridColumnState state;
        state.item = columns[c].item;
        state.position = rank[c];
        // The stored width, without the extra that ShareAutoWidths hands out for the present
        // window size.
        state.width = columns[c].width;
        state.visible = columns[c].visible;
        state.alignment = columns[c].alignment;
        layout.columns.push_back(state);
    }
    layout.sortItem = m_model->SortColumn() >= 0 ? columns[size_t(m_model->SortColumn())].item : -1;
    layout.ascending = m_model->SortAscending();
    for (int g : m_model->Groups()) {
        layout.groupItems.push_back(columns[size_t(g)].item);
    }
    layout.groupBox = GroupBoxVisible();
    layout.itemsInGroups = m_model->ItemsInGroups();
    return layout;
}

QByteArray CGroupGrid::SaveLayout() const {
    return CurrentLayout().Save();
}

// Reads into a local layout first, so empty or unreadable bytes return false and leave the grid as
// it was.
bool CGroupGrid::LoadLayout(const QByteArray& bytes) {
    GroupGridLayout layout;
    if (bytes.isEmpty() || !layout.Load(bytes)) {
        return false;
    }
    ApplyLayout(layout);
    return true;
}

// Stores widths, order, sort and groups, then refreshes header, group box and chooser and rebuilds
// the rows once at the end. No layoutEdited signal is sent, so loading a layout doesn't count as
// an edit.
void CGroupGrid::ApplyLayout(const GroupGridLayout& layout) {
    std::vector<GroupGridColumnState> saved = layout.columns;
    std::stable_sort(
        saved.begin(), saved.end(),
        [](const GroupGridColumnState& a, const GroupGridColumnState& b) { return a.position < b.position; });
    std::vector<int> order;
    for (const GroupGridColumnState& state : saved) {
        const int c = m_model->ColumnOfItem(state.item);
        // Saved items that this grid doesn't have, or that don't exist at present, are passed
        // over. Columns missing from the layout keep their settings and end up behind the placed
        // ones.
        if (c < 0 || !m_model->Columns()[size_t(c)].exists) {
            continue;
        }
        GroupGridColumn& column = m_model->Column(c);
        column.width = state.width;
        column.visible = state.visible;
        column.alignment = state.alignment;
        order.push_back(c);
    }
    QHeaderView* header = m_view->header();
    m_applying = true;
    for (int v = 0; v < int(order.size()); ++v) {
        // Filling places from the left leaves those already filled alone. For the order 2, 0, 1
        // the first move puts column 2 in front and the other two are then in place.
        header->moveSection(header->visualIndex(order[size_t(v)]), v);
    }
    m_applying = false;
    const int sortColumn = m_model->ColumnOfItem(layout.sortItem);
    // An item number without a column gives -1 and so leaves the grid unsorted.
    m_model->SetSort(layout.sortItem >= 0 ? sortColumn : -1, layout.ascending);
    std::vector<int> groups;
    for (int item : layout.groupItems) {
        const int c = m_model->ColumnOfItem(item);
        if (c >= 0 && m_model->Columns()[size_t(c)].exists) {
            groups.push_back(c);
        }
    }
    m_model->SetGroups(groups);
    m_model->SetItemsInGroups(layout.itemsInGroups);
    SetGroupBoxVisible(layout.groupBox);
    ApplyHeader();
    UpdateGroupBox();
    UpdateFieldChooser();
    for (int c = 0; c < int(m_model->Columns().size()); ++c) {
        // The saved alignments also affect the header texts.
        m_model->HeaderChanged(c);
    }
    Repopulate();
}

// Each entry carries its command number as data. The per-column lists add the column index to a
// base number, which ExecuteHeaderCommand takes apart again, so both must agree.
QMenu* CGroupGrid::BuildHeaderMenu(int column, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto& columns = m_model->Columns();
    const int count = int(columns.size());
    auto add = [](QMenu* m, const QString& text, int command) {
        QAction* action = m->addAction(text);
        action->setData(command);
        return action;
    };

    QMenu* shown = menu->addMenu(LoadString(137));
    for (int c = 0; c < count; ++c) {
        if (!columns[size_t(c)].exists) {
            continue;
        }
        QAction* action = add(shown, columns[size_t(c)].header, kToggleColumn + c);
        action->setCheckable(true);
        action->setChecked(columns[size_t(c)].visible);
    }
    QMenu* sortBy = menu->addMenu(LoadString(136));
    for (int c : VisibleColumns()) {
        // A column without header text would give a blank entry.
        if (!columns[size_t(c)].header.isEmpty()) {
            add(sortBy, columns[size_t(c)].header, kSortByColumn + c);
        }
    }
    sortBy->addSeparator();
    // Takes the number just after the last column: with 12 columns, offsets 0 to 11 sort and 12
    // switches this mode.
    QAction* inGroups = add(sortBy, LoadString(142), kSortByColumn + count);
    inGroups->setCheckable(true);
    inGroups->setChecked(m_model->ItemsInGroups());

    add(menu, LoadString(145), kSortAscending);
    add(menu, LoadString(146), kSortDescending);
    menu->addSeparator();
    // The chosen groups have no effect while items are in groups, so adding one is disabled.
    add(menu, LoadString(147), kGroupByColumn)->setEnabled(!m_model->ItemsInGroups());
    QAction* box = add(menu, LoadString(148), kGroupBox);
    box->setCheckable(true);
    box->setChecked(GroupBoxVisible());
    menu->addSeparator();
    add(menu, LoadString(149), kRemoveColumn);
    add(menu, LoadString(150), kFieldChooser);
    menu->addSeparator();
    QMenu* align = menu->addMenu(LoadString(141));
    const int current = column >= 0 && column < count ? columns[size_t(column)].alignment : 2;
    // The order matches the alignment codes 0, 1 and 2, which the check mark below compares with
    // k.
    const int alignIds[3][2] = {{138, kAlignLeft}, {139, kAlignRight}, {140, kAlignCentre}};
    for (int k = 0; k < 3; ++k) {
        QAction* action = add(align, LoadString(alignIds[k][0]), alignIds[k][1]);
        action->setCheckable(true);
        action->setChecked(current == k);
    }
    add(menu, LoadString(151), kBestFit);
    return menu;
}

// Commands that carry a column in their number are handled first and ignore the column argument;
// the others act on that column.
void CGroupGrid::ExecuteHeaderCommand(int command, int column) {
    const int count = int(m_model->Columns().size());
    const bool valid = column >= 0 && column < count;
    if (command >= kSortByColumn && command < kSortByColumn + count) {
        // Goes through the ordinary sort command, so the test for a sortable column applies here
        // too.
        ExecuteHeaderCommand(kSortAscending, command - kSortByColumn);
        return;
    }
    if (command == kSortByColumn + count) {
        SetItemsInGroups(!m_model->ItemsInGroups());
        Repopulate();
        AfterChange();
        return;
    }
    if (command >= kToggleColumn && command < kToggleColumn + count) {
        const int c = command - kToggleColumn;
        SetColumnVisible(c, !m_model->Columns()[size_t(c)].visible);
        emit layoutEdited();
        return;
    }
    // The group box and the field chooser concern the whole grid and work without a column.
    if (!valid && command != kGroupBox && command != kFieldChooser) {
        return;
    }
    switch (command) {
    case kSortAscending:
    case kSortDescending:
        if (m_model->Columns()[size_t(column)].sortable) {
            SortBy(column, command == kSortAscending);
            AfterChange();
        }
        break;
    case kAlignLeft:
    case kAlignRight:
    case kAlignCentre:
        // Relies on the three alignment commands being consecutive, so that the difference is the
        // code 0, 1 or 2.
        SetColumnAlignment(column, command - kAlignLeft);
        emit layoutEdited();
        break;
    case kRemoveColumn:
        SetColumnVisible(column, false);
        Repopulate();
        AfterChange();
        break;
    case kGroupByColumn:
        AddGroup(column);
        // Shows the box, so the user sees the new group's button and can remove it there.
        SetGroupBoxVisible(true);
        Repopulate();
        AfterChange();
        break;
    case kGroupBox:
        SetGroupBoxVisible(!GroupBoxVisible());
        emit layoutEdited();
        break;
    case kFieldChooser:
        if (toggleFieldChooser) {
            toggleFieldChooser();
        }
        break;
    case kBestFit:
        BestFit(column);
        emit layoutEdited();
        break;
    default:
        break;
    }
}

// Called once the rows are rebuilt: the callback runs first, then the layout is reported as
// edited.
void CGroupGrid::AfterChange() {
    if (onRepopulated) {
        onRepopulated();
    }
    emit layoutEdited();
}

void CGroupGrid::OnHeaderMenu(const QPoint& pos) {
    QHeaderView* header = m_view->header();
    const int column = header->logicalIndexAt(pos);
    if (column < 0) {
        return;
    }
    QMenu* menu = BuildHeaderMenu(column, this);
    QAction* chosen = menu->exec(header->mapToGlobal(pos));
    // Closing the menu without a choice gives 0, which means no command. The number is read while
    // the menu and its actions still exist.
    const int command = chosen ? chosen->data().toInt() : 0;
    menu->deleteLater();
    if (command) {
        ExecuteHeaderCommand(command, column);
    }
}

void CGroupGrid::OnSectionClicked(int column) {
    if (column < 0 || column >= int(m_model->Columns().size()) ||
        !m_model->Columns()[size_t(column)].sortable) {
        return;
    }
    // A click on the sort column turns its direction round; another column starts ascending.
    const bool ascending = m_model->SortColumn() == column ? !m_model->SortAscending() : true;
    SortBy(column, ascending);
    AfterChange();
}

// Empties the layout and fills it again with the prompt, shown while there are no groups, and one
// button per group.
void CGroupGrid::UpdateGroupBox() {
    while (m_groupBoxLayout->count() > 0) {
        QLayoutItem* item = m_groupBoxLayout->takeAt(0);
        if (QWidget* w = item->widget(); w && w != m_groupPrompt) {
            // This can run inside the click handler of the very button being removed, so the
            // button is deleted later, not at once. The prompt is kept and used again.
            w->deleteLater();
        }
        // takeAt hands the layout item over, and deleting it leaves its widget alive.
        delete item;
    }
    const auto& groups = m_model->Groups();
    m_groupPrompt->setVisible(groups.empty());
    m_groupBoxLayout->addWidget(m_groupPrompt);
    for (int c : groups) {
        auto* button = new QToolButton(m_groupBox);
        button->setText(m_model->Columns()[size_t(c)].header + QStringLiteral("  \u00D7"));
        button->setObjectName(QStringLiteral("GroupBoxColumn"));
        // The button keeps the column index, so it must be rebuilt when the columns change;
        // SetColumns sees to that.
        connect(button, &QToolButton::clicked, this, [this, c] {
            RemoveGroup(c);
            Repopulate();
            AfterChange();
        });
        m_groupBoxLayout->addWidget(button);
    }
    m_groupBoxLayout->addStretch(1);
}

// Null detaches the chooser, and UpdateFieldChooser then does nothing.
void CGroupGrid::AttachFieldChooser(QListWidget* list) {
    m_fieldChooser = list;
    if (!list) {
        return;
    }
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // Read before the column is shown, because SetColumnVisible refills the list and so
        // deletes this item.
        const int c = item->data(Qt::UserRole).toInt();
        SetColumnVisible(c, true);
        emit layoutEdited();
    });
    UpdateFieldChooser();
}

// Lists the columns that exist but are hidden; a double click on one shows it again.
void CGroupGrid::UpdateFieldChooser() {
    if (!m_fieldChooser) {
        return;
    }
    m_fieldChooser->clear();
    const auto& columns = m_model->Columns();
    for (size_t c = 0; c < columns.size(); ++c) {
        if (columns[c].exists && !columns[c].visible) {
            // Giving the list as parent also adds the item to it and makes the list its owner.
            auto* item = new QListWidgetItem(columns[c].header, m_fieldChooser);
            item->setData(Qt::UserRole, int(c));
        }
    }
}
