// An item model over one of the device pane's trees (CNodeTree), so that a tree view shows the
// nodes without a widget item per device. The model hears every change of the tree.
#pragma once

#include "frame/DeviceTree.h"

#include <QAbstractItemModel>

class CDeviceTreeModel : public QAbstractItemModel, private ITreeObserver {
    Q_OBJECT
  public:
    explicit CDeviceTreeModel(CNodeTree& tree, QObject* parent = nullptr);
    ~CDeviceTreeModel() override;

    QModelIndex IndexOf(const CTreeNode* node) const;
    static CTreeNode* NodeOf(const QModelIndex& index);
    // True while rows go away or the tree is rebuilt: the view's current item moves on its own then.
    bool IsChanging() const { return m_changing > 0; }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

  signals:
    // The tree was rebuilt (views expand it again) or its selected node changed.
    void treeReset();
    void selectionChanged(CTreeNode* node);

  private:
    void BeginReset() override;
    void EndReset() override;
    void BeginInsert(CTreeNode* parent, int row) override;
    void EndInsert() override;
    void BeginRemove(CTreeNode* node) override;
    void EndRemove() override;
    void NodeChanged(CTreeNode* node) override;
    void SelectionChanged(CTreeNode* node) override;

    CNodeTree& m_tree;
    int m_changing = 0;
};
