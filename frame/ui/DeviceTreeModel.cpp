/*
 * Presents a CNodeTree to Qt's views as a one-column item model. Each index carries its node's
 * pointer, so nodes and indexes convert directly while the tree keeps the nodes. The model is also
 * the tree's observer and turns its paired begin and end calls into Qt's own notifications.
 */
#include "frame/ui/DeviceTreeModel.h"

#include "frame/ui/DeviceNodeIcons.h"

#include <QBrush>
#include <QColor>
#include <QFont>

// The tree must outlive the model, whose destructor still calls it to sign off.
CDeviceTreeModel::CDeviceTreeModel(CNodeTree& tree, QObject* parent)
    : QAbstractItemModel(parent), m_tree(tree) {
    m_tree.SetObserver(this);
}

CDeviceTreeModel::~CDeviceTreeModel() {
    m_tree.SetObserver(nullptr);
}

CTreeNode* CDeviceTreeModel::NodeOf(const QModelIndex& index) {
    return index.isValid() ? static_cast<CTreeNode*>(index.internalPointer()) : nullptr;
}

// A null node gives the invalid index, and so does one whose Row() is negative. The root has no
// parent to be counted in and is row 0.
QModelIndex CDeviceTreeModel::IndexOf(const CTreeNode* node) const {
    if (!node) {
        return {};
    }
    const int row = node->parent ? node->Row() : 0;
    return row < 0 ? QModelIndex() : createIndex(row, 0, const_cast<CTreeNode*>(node));
}

QModelIndex CDeviceTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0) {
        return {};
    }
    if (!parent.isValid()) {
        // The root node is itself the single top-level item, matching the 1 that rowCount gives
        // for an invalid parent.
        return row == 0 ? createIndex(0, 0, m_tree.Root()) : QModelIndex();
    }
    const CTreeNode* node = NodeOf(parent);
    if (row >= static_cast<int>(node->children.size())) {
        return {};
    }
    return createIndex(row, 0, node->children[static_cast<size_t>(row)].get());
}

QModelIndex CDeviceTreeModel::parent(const QModelIndex& child) const {
    const CTreeNode* node = NodeOf(child);
    // For the root, node->parent is null and IndexOf returns the invalid index, Qt's sign for the
    // top level.
    return node ? IndexOf(node->parent) : QModelIndex();
}

int CDeviceTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) {
        return 1;
    }
    if (parent.column() != 0) {
        return 0;
    }
    return static_cast<int>(NodeOf(parent)->children.size());
}

int CDeviceTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant CDeviceTreeModel::data(const QModelIndex& index, int role) const {
    const CTreeNode* node = NodeOf(index);
    if (!node) {
        return {};
    }
    switch (role) {
    case Qt::DisplayRole:
        return node->text;
    case Qt::DecorationRole:
        return DeviceNodeIcon(node->image);
    case Qt::ForegroundRole:
        return node->blue ? QVariant(QBrush(QColor(0, 0, 255))) : QVariant();
    case Qt::FontRole:
        if (node->bold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

void CDeviceTreeModel::BeginReset() {
    // Raised before Qt is told, because views drop their current item during a reset; lowered
    // again before treeReset, so its slots run after the change.
    ++m_changing;
    beginResetModel();
}

void CDeviceTreeModel::EndReset() {
    endResetModel();
    --m_changing;
    emit treeReset();
}

void CDeviceTreeModel::BeginInsert(CTreeNode* parent, int row) {
    // Must be called before the node is added, with the row it will take.
    beginInsertRows(IndexOf(parent), row, row);
}

void CDeviceTreeModel::EndInsert() {
    endInsertRows();
}

void CDeviceTreeModel::BeginRemove(CTreeNode* node) {
    // The row is read while the node is still among its parent's children.
    const int row = node->Row();
    ++m_changing;
    beginRemoveRows(IndexOf(node->parent), row, row);
}

void CDeviceTreeModel::EndRemove() {
    endRemoveRows();
    --m_changing;
}

void CDeviceTreeModel::NodeChanged(CTreeNode* node) {
    const QModelIndex at = IndexOf(node);
    emit dataChanged(at, at);
}

void CDeviceTreeModel::SelectionChanged(CTreeNode* node) {
    emit selectionChanged(node);
}
