// Dialog 243 "장치 선택": the device tree, the users of the selected terminal or reader marked against
// the user database, the check buttons and the import and delete commands.
#pragma once

#include "users/DeviceUserLogic.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTreeView;

class CDeviceUserDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CDeviceUserDlg(QWidget* parent = nullptr);

    CDeviceUserLogic& Logic() { return m_logic; }
    QTreeView* Tree() const { return m_tree; }
    QTableView* List() const { return m_list; }
    QStandardItemModel* TreeModel() const { return m_treeModel; }
    QLineEdit* UserCount() const { return m_userCount; }
    QLineEdit* FingerCount() const { return m_fingerCount; }
    QPushButton* Button(int id) const;
    // The line that says what the window waits for while the device is asked (empty otherwise).
    QLabel* BusyLine() const { return m_busyLine; }

    // Selects the tree item of a device (the first one showing it); false when there is none.
    bool SelectDevice(uint32_t deviceId);

  private:
    void BuildTree();
    void OnSelectionChanged();
    void OnHideSame();
    void Refresh();
    QStandardItem* FindItem(QStandardItem* parent, uint32_t deviceId) const;

    CDeviceUserLogic m_logic;
    QTreeView* m_tree;
    QStandardItemModel* m_treeModel;
    QTableView* m_list;
    QLineEdit* m_userCount;
    QLineEdit* m_fingerCount;
    QCheckBox* m_importGroups;
    QCheckBox* m_hideSame;
    QLabel* m_busyLine;
    std::vector<std::pair<int, QPushButton*>> m_buttons;
};

// Lets the user pane's task open the dialog, and the import ask dialog 166.
void InstallDeviceUserDialog();
