// The device pane of the shortcut bar: the task panel "작업" and, under "장치 리스트", a tab control
// with the device tree (page 0) and the zone tree (page 1). What it does is CDevicePaneLogic's; the
// widget shows the trees, forwards clicks, keys, tab changes and menu commands, and is the logic's
// way to the main window and its views.
#pragma once

#include "frame/DevicePaneOps.h"
#include "frame/DeviceTreePane.h"
#include "frame/ui/Panes.h"

#include <QPointer>
#include <QTabWidget>
#include <QTreeView>

#include <functional>
#include <vector>

class CDeviceTreeModel;
class QLabel;
class QPushButton;
class QMenu;

// The tab control of the pane: after the page switched it tells the pane (WM_USER+134).
class CDevicePaneTabCtrl : public QTabWidget {
    Q_OBJECT
  public:
    explicit CDevicePaneTabCtrl(QWidget* parent = nullptr);
  signals:
    void pageChanged(int page);
};

class CDevicePane : public CFramePane, public IDevicePaneOps, private IDevicePaneHost {
    Q_OBJECT
  public:
    CDevicePane(const QString& title, QWidget* parent = nullptr);
    ~CDevicePane() override;

    // Task-panel items (a click).
    void OnTask(int id) override;

    CDevicePaneLogic& Logic() { return m_logic; }
    QTreeView* DeviceTreeView() const { return m_deviceView; }
    QTreeView* ZoneTreeView() const { return m_zoneView; }
    CDevicePaneTabCtrl* Tabs() const { return m_tabs; }
    void SetCurrentTab(int tab);

    // The popup of menu 135 or 167 for a right click on the node (null: none), with each command's
    // enabled state; the caller shows it. Commands reach OnMenuCommand.
    QMenu* DeviceContextMenu(CTreeNode* node);
    QMenu* ZoneContextMenu(CTreeNode* node);
    void OnMenuCommand(int commandId);

    // IDevicePaneOps
    int CurrentTab() const override;
    int SelectionKind() const override;
    void ConnectSelectedDevice() override;
    int CurrentDeviceFamily() const override;
    void LoadDeviceRecords(int flag) override;
    void FillDeviceTree() override;
    void RefreshDeviceTree() override;
    int SelectedNode() const override;
    void SelectNode(int node) override;
    void SetTimeOfSelection(int flag) override;
    bool OnPaneCommand(int commandId) override;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // IDevicePaneHost
    int CurrentView() const override;
    void SwitchView(int view) override;
    void RefreshDeviceView(int view) override;
    void ShowDeviceCount(int view) override;
    void ClearZoneView() override;
    void ShowZone(const CDeviceGroupData* zone) override;
    void RebuildDoorList(bool askDevices = true) override;
    void SetWaitCursor(bool on) override;
    void ShowWalkProgress(const QString& text) override;
    bool RunRenameDialog(QString& name) override;

    QTreeView* MakeTree(int id, CDeviceTreeModel* model);
    // A click or key in the device tree chose the node: its selection's work (the connect, the
    // views, the status bar) runs from the event loop once the view's own handling has returned,
    // for the last node chosen by then. `again`: a press on the node already selected, which
    // connects it again when it shows not connected.
    void QueueSelection(CTreeNode* node, bool again);
    void RunQueuedSelection();
    // The node a queued selection chose, in the tree as it is now: the same node, or, after the tree
    // was filled anew, the node of the same device. Null when that device (or the node that is not a
    // device's) is gone; `gone` says so.
    CTreeNode* QueuedNode(bool& gone) const;
    // Runs a selection's work (its connect and what follows); a selection made meanwhile overtakes
    // it and gets its own reaction once the work has returned.
    void RunSelectionWork(int handle, const std::function<void()>& work);
    // The selection moves to a node whose page the view does not show yet: the device view shown
    // greys (it would act for the device it still shows) until the selection's work, and the work of
    // any selection that overtook it, has returned and shown the page of the node selected last.
    void HoldPage();
    void ReleasePage();
    void SyncSelection(QTreeView* view, CDeviceTreeModel* model, CTreeNode* node);
    void ShowMenu(QMenu* menu, const QPoint& at);
    QMenu* BuildMenu(const std::vector<int>& commands);

    CDevicePaneLogic m_logic;
    CDevicePaneTabCtrl* m_tabs = nullptr;
    QTreeView* m_deviceView = nullptr;
    QTreeView* m_zoneView = nullptr;
    CDeviceTreeModel* m_deviceModel = nullptr;
    CDeviceTreeModel* m_zoneModel = nullptr;
    QWidget* m_walkLine = nullptr; // a device walk's progress and its cancel button, hidden between walks
    QLabel* m_walkProgress = nullptr;
    QPushButton* m_walkCancel = nullptr;
    bool m_syncing = false;
    bool m_selectionQueued = false; // RunQueuedSelection is posted and has not run yet
    int m_queuedHandle = -1;        // the node chosen last (-1: none)
    uint32_t m_queuedDevice = 0;    // the device it shows (0: not a device's node)
    bool m_queuedAgain = false;
    std::vector<int> m_selecting; // the nodes whose selection's work runs now, innermost last
    bool m_reactionOwed = false;  // a selection overtook the running one and waits for its return
    QPointer<QWidget> m_heldPage; // the device view greyed by HoldPage
    int m_waitDepth = 0;
};
