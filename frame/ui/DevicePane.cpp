#include "frame/ui/DevicePane.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/AppHooks.h"
#include "core/app/ConnectionInfo.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/CommandOutcome.h"
#include "frame/DeviceCommands.h"
#include "frame/DevicePaneHooks.h"
#include "frame/DeviceRegistry.h"
#include "frame/DeviceWalk.h"
#include "frame/FrameIds.h"
#include "frame/FrameRights.h"
#include "frame/ui/DeviceTreeModel.h"
#include "frame/ui/FrameView.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/SharedDialogs.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <tuple>

namespace {

constexpr int kTreesCaption = 66401;
constexpr int kCancelText = 64023; // "취소"
constexpr int kDeviceListPage = 65049;
constexpr int kZoneListPage = 65050;
constexpr int kServerPopup = 8; // the server's menu: "서버 재 접속"

// Commands of the pane's menus that the main window handles.
bool IsFrameCommand(int commandId) {
    return commandId == ID_CONTROLLER_LOCK || commandId == ID_CONTROLLER_UNLOCK ||
           commandId == ID_SERVER_RECONNECT;
}

// The connection node under which the devices reached through the server program stand: the node
// of the server, whose menu also offers the server's own command, "서버 재 접속".
bool IsServerConnectionNode(const CTreeNode* node) {
    if (node == nullptr || node->image != kImageConnection) {
        return false;
    }
    for (const auto& child : node->children) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(child->data));
        if (record != nullptr && record->nCommType == kLinkServer) {
            return true;
        }
    }
    return false;
}

IFrameViewOps* FrameViewOps(int index) {
    CMainFrame* frame = GetMainFrameWindow();
    return frame ? frame->View(index) : nullptr;
}

} // namespace

CDevicePaneTabCtrl::CDevicePaneTabCtrl(QWidget* parent) : QTabWidget(parent) {
    setObjectName(QStringLiteral("DevicePaneTabs"));
    setDocumentMode(true);
    // The page is switched by the base class first; the pane hears of it afterwards.
    connect(this, &QTabWidget::currentChanged, this, [this](int page) { emit pageChanged(page); });
}

CDevicePane::CDevicePane(const QString& title, QWidget* parent) : CFramePane(title, parent) {
    m_logic.SetHost(this);
    auto* tasks = new CTaskPanel(DevicePaneTasks(CurrentRights()), this);

    m_tabs = new CDevicePaneTabCtrl(this);
    m_deviceModel = new CDeviceTreeModel(m_logic.DeviceTree(), this);
    m_zoneModel = new CDeviceTreeModel(m_logic.ZoneTree(), this);
    m_deviceView = MakeTree(173, m_deviceModel);
    m_zoneView = MakeTree(1275, m_zoneModel);
    m_tabs->addTab(m_deviceView, LoadString(kDeviceListPage));
    m_tabs->addTab(m_zoneView, LoadString(kZoneListPage));
    m_tabs->setCurrentIndex(0);

    auto* trees = new CTaskPanel(kTreesCaption, 200, m_tabs, this);
    SetPanels(tasks, trees);
    // The trees take the height the task panel leaves; a walk's progress shows under them, with
    // the button that cancels the walk beside it.
    m_walkLine = new QWidget(this);
    auto* line = new QHBoxLayout(m_walkLine);
    line->setContentsMargins(0, 0, 4, 0);
    m_walkProgress = new QLabel(m_walkLine);
    m_walkProgress->setObjectName(QStringLiteral("WalkProgress"));
    m_walkProgress->setContentsMargins(6, 2, 6, 2);
    m_walkCancel = new QPushButton(LoadString(kCancelText), m_walkLine);
    m_walkCancel->setObjectName(QStringLiteral("WalkCancel"));
    m_walkCancel->setAutoDefault(false);
    connect(m_walkCancel, &QPushButton::clicked, this, [this] {
        CDeviceWalk::Cancel();
        m_walkCancel->setEnabled(false); // the devices being asked still answer before the walk ends
    });
    line->addWidget(m_walkProgress, 1);
    line->addWidget(m_walkCancel);
    m_walkLine->hide();
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        delete box->takeAt(box->count() - 1);
        box->setStretchFactor(trees, 1);
        box->addWidget(m_walkLine);
    }

    connect(m_tabs, &CDevicePaneTabCtrl::pageChanged, this, [this](int page) { m_logic.OnTabChanged(page); });
    connect(m_deviceView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        CTreeNode* node = CDeviceTreeModel::NodeOf(m_deviceView->indexAt(at));
        ShowMenu(DeviceContextMenu(node), m_deviceView->viewport()->mapToGlobal(at));
    });
    connect(m_zoneView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        CTreeNode* node = CDeviceTreeModel::NodeOf(m_zoneView->indexAt(at));
        ShowMenu(ZoneContextMenu(node), m_zoneView->viewport()->mapToGlobal(at));
    });
    connect(m_deviceView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_syncing && !m_deviceModel->IsChanging()) {
                    QueueSelection(CDeviceTreeModel::NodeOf(current), false);
                }
            });
    m_deviceView->viewport()->installEventFilter(this);
    connect(m_zoneView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!m_syncing && !m_zoneModel->IsChanging()) {
                    m_logic.SelectZoneNode(CDeviceTreeModel::NodeOf(current));
                }
            });
    connect(m_deviceModel, &CDeviceTreeModel::selectionChanged, this,
            [this](CTreeNode* node) { SyncSelection(m_deviceView, m_deviceModel, node); });
    connect(m_zoneModel, &CDeviceTreeModel::selectionChanged, this,
            [this](CTreeNode* node) { SyncSelection(m_zoneView, m_zoneModel, node); });
    // Rows going away move the view's current item; the tree's own selection stays what counts.
    for (auto [model, view, tree] : {std::tuple{m_deviceModel, m_deviceView, &m_logic.DeviceTree()},
                                     std::tuple{m_zoneModel, m_zoneView, &m_logic.ZoneTree()}}) {
        connect(model, &QAbstractItemModel::rowsRemoved, this,
                [this, model, view, tree] { SyncSelection(view, model, tree->Selected()); });
    }
    connect(m_deviceModel, &CDeviceTreeModel::treeReset, this, [this] {
        m_deviceView->expandToDepth(m_logic.DeviceTree().ExpandedDepth());
        SyncSelection(m_deviceView, m_deviceModel, m_logic.DeviceTree().Selected());
    });
    connect(m_zoneModel, &CDeviceTreeModel::treeReset, this, [this] {
        m_zoneView->expandToDepth(m_logic.ZoneTree().ExpandedDepth());
        SyncSelection(m_zoneView, m_zoneModel, m_logic.ZoneTree().Selected());
    });
    // A command that could not reach its device leaves it shown as not connected.
    AppFrameHooks().deviceUnreached = [pane = QPointer<CDevicePane>(this)](uint32_t deviceId, int result) {
        if (pane) {
            pane->m_logic.OnDeviceUnreached(deviceId, result);
        }
    };
}

CDevicePane::~CDevicePane() {
    // The models let go of the trees before the logic that owns them goes.
    delete m_deviceModel;
    delete m_zoneModel;
    m_deviceModel = nullptr;
    m_zoneModel = nullptr;
}

QTreeView* CDevicePane::MakeTree(int id, CDeviceTreeModel* model) {
    auto* view = new QTreeView(m_tabs);
    view->setObjectName(QStringLiteral("DeviceTree%1").arg(id));
    view->setModel(model);
    view->setHeaderHidden(true);
    view->setUniformRowHeights(true);
    view->setRootIsDecorated(true);
    view->setIconSize(QSize(16, 16));
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->installEventFilter(this);
    return view;
}

void CDevicePane::SyncSelection(QTreeView* view, CDeviceTreeModel* model, CTreeNode* node) {
    m_syncing = true;
    const QModelIndex index = model->IndexOf(node);
    if (index.isValid()) {
        view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        view->selectionModel()->clear();
    }
    m_syncing = false;
}

void CDevicePane::QueueSelection(CTreeNode* node, bool again) {
    m_queuedHandle = node ? node->handle : -1;
    m_queuedDevice =
        node && node->data != 0 && IsDeviceNodeKind(DeviceNodeKindForImage(node->image)) ? node->data : 0;
    m_queuedAgain = again;
    if (m_selectionQueued) {
        return; // the posted run takes the latest node
    }
    m_selectionQueued = true;
    QMetaObject::invokeMethod(this, &CDevicePane::RunQueuedSelection, Qt::QueuedConnection);
}

CTreeNode* CDevicePane::QueuedNode(bool& gone) const {
    gone = false;
    if (m_queuedHandle < 0) {
        return nullptr;
    }
    const CNodeTree& tree = m_logic.DeviceTree();
    if (CTreeNode* node = tree.FromHandle(m_queuedHandle)) {
        return node;
    }
    // The node went (the tree was filled anew meanwhile): the chosen device's node now, if any. A
    // handle is never given to another node, so none of the new nodes answers for the old one.
    if (m_queuedDevice != 0) {
        for (CTreeNode* node : tree.AllNodes()) {
            if (node->data == m_queuedDevice && IsDeviceNodeKind(DeviceNodeKindForImage(node->image))) {
                return node;
            }
        }
    }
    gone = true;
    return nullptr;
}

void CDevicePane::RunQueuedSelection() {
    m_selectionQueued = false;
    bool gone = false;
    CTreeNode* node = QueuedNode(gone);
    const bool again = m_queuedAgain;
    m_queuedHandle = -1;
    m_queuedDevice = 0;
    m_queuedAgain = false;
    if (gone) {
        return;
    }
    const int handle = node ? node->handle : -1;
    if (node != m_logic.DeviceTree().Selected()) {
        // Another device's outcome no longer stands in the status bar (one the bar has lost since
        // stays where it is).
        CMainFrame* frame = GetMainFrameWindow();
        if (!m_logic.Walking() && frame && !LastCommandOutcome().isEmpty() &&
            frame->StatusText() == LastCommandOutcome()) {
            ShowCommandOutcome(QString());
        }
        HoldPage();
        if (!m_selecting.empty()) {
            // An earlier selection's connect runs beneath this event: this one overtakes it now and
            // connects once it has returned.
            m_reactionOwed = m_logic.TakeOverSelection(node) || m_reactionOwed;
            return;
        }
        RunSelectionWork(handle, [this, node] { m_logic.SelectNode(node); });
        return;
    }
    // A press on the selected device that shows it not connected connects it again, unless its
    // connect runs already or a walk goes through the tree.
    if (!again || !node || !IsNotConnectedImage(node->image) || m_logic.Walking() || CDeviceWalk::Running() ||
        std::find(m_selecting.begin(), m_selecting.end(), handle) != m_selecting.end()) {
        return;
    }
    if (!m_selecting.empty()) {
        m_reactionOwed = true;
        return;
    }
    RunSelectionWork(handle, [this] { m_logic.OnDeviceSelected(); });
}

void CDevicePane::RunSelectionWork(int handle, const std::function<void()>& work) {
    m_selecting.push_back(handle);
    work();
    m_selecting.pop_back();
    // The outermost selection's work has returned: a selection that overtook it connects now, before
    // anything waiting for the connect to end (a command chosen meanwhile) runs.
    while (m_selecting.empty() && m_reactionOwed) {
        m_reactionOwed = false;
        const CTreeNode* selected = m_logic.DeviceTree().Selected();
        if (!selected) {
            break; // nothing selected: nothing to react to, as SelectNode does not
        }
        m_selecting.push_back(selected->handle);
        m_logic.OnDeviceSelected();
        m_selecting.pop_back();
    }
    if (m_selecting.empty()) {
        ReleasePage(); // the view shows the page of the node selected last
    }
}

void CDevicePane::HoldPage() {
    CMainFrame* frame = GetMainFrameWindow();
    if (m_heldPage || !frame || !IsDeviceFamilyView(frame->CurrentView())) {
        return;
    }
    // A view greyed already (its page reads or writes its device) is left as it is.
    QWidget* view = frame->ShownView();
    if (view && view->isEnabled()) {
        m_heldPage = view;
        view->setEnabled(false);
    }
}

void CDevicePane::ReleasePage() {
    if (m_heldPage) {
        m_heldPage->setEnabled(true);
    }
    m_heldPage = nullptr;
}

bool CDevicePane::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_deviceView->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A press on the current row changes no selection: the view says nothing of it.
        const auto* press = static_cast<QMouseEvent*>(event);
        const QModelIndex index = m_deviceView->indexAt(press->position().toPoint());
        if (press->button() == Qt::LeftButton && index.isValid() && index == m_deviceView->currentIndex() &&
            !m_syncing && !m_deviceModel->IsChanging()) {
            QueueSelection(CDeviceTreeModel::NodeOf(index), true);
        }
    }
    if (watched == m_deviceView && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_F5) {
        const CTreeNode* selected = m_logic.DeviceTree().Selected();
        RunSelectionWork(selected ? selected->handle : -1, [this] { m_logic.OnKeyF5(); });
        return true;
    }
    return CFramePane::eventFilter(watched, event);
}

void CDevicePane::OnTask(int id) {
    m_logic.OnTaskPanelClick(1, id);
}

void CDevicePane::SetCurrentTab(int tab) {
    m_tabs->setCurrentIndex(tab);
}

// --- Context menus ---

QMenu* CDevicePane::BuildMenu(const std::vector<int>& commands) {
    auto* menu = new QMenu(this);
    CMainFrame* frame = GetMainFrameWindow();
    for (int id : commands) {
        QAction* action = menu->addAction(LoadString(id));
        action->setData(id);
        const bool enabled =
            IsFrameCommand(id) ? frame && frame->IsCommandEnabled(id) : m_logic.IsCommandEnabled(id);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, id] { OnMenuCommand(id); });
    }
    return menu;
}

QMenu* CDevicePane::DeviceContextMenu(CTreeNode* node) {
    int popup = -1;
    if (node && node != m_logic.DeviceTree().Selected() && CurrentRights().Manage(kManageDevices)) {
        HoldPage();
    }
    RunSelectionWork(node ? node->handle : -1, [&] { popup = m_logic.OnDeviceTreeRightClick(node); });
    if (popup >= 0 && m_logic.DeviceTree().Selected() != node) {
        return nullptr; // overtaken by a later selection while it connected
    }
    if (popup < 0) {
        return nullptr;
    }
    std::vector<int> commands = DeviceMenuCommands(popup);
    if (IsServerConnectionNode(node)) {
        const std::vector<int>& server = DeviceMenuCommands(kServerPopup);
        commands.insert(commands.end(), server.begin(), server.end());
    }
    return BuildMenu(commands);
}

QMenu* CDevicePane::ZoneContextMenu(CTreeNode* node) {
    const int popup = m_logic.OnZoneTreeRightClick(node);
    return popup < 0 ? nullptr : BuildMenu(ZoneMenuCommands(popup));
}

void CDevicePane::ShowMenu(QMenu* menu, const QPoint& at) {
    if (!menu) {
        return;
    }
    menu->exec(at);
    menu->deleteLater();
}

void CDevicePane::OnMenuCommand(int commandId) {
    // Chosen while a selection's connect runs, the command waits for it and then runs.
    if (!RunOnceConnected([pane = QPointer<CDevicePane>(this), commandId] {
            if (pane) {
                pane->OnMenuCommand(commandId);
            }
        })) {
        return;
    }
    const CCommandInProgress command;
    if (IsFrameCommand(commandId)) {
        if (CMainFrame* frame = GetMainFrameWindow()) {
            frame->OnCommand(commandId);
        }
        return;
    }
    m_logic.OnCommand(commandId);
}

// --- What the frame asks ---

int CDevicePane::CurrentTab() const {
    return m_tabs->currentIndex();
}

int CDevicePane::SelectionKind() const {
    return g_SelectedNodeKind;
}

void CDevicePane::ConnectSelectedDevice() {
    m_logic.OnDeviceSelected();
}

int CDevicePane::CurrentDeviceFamily() const {
    // The family of the device the window's commands made current last (by a selection or a walk);
    // a background session's device of the moment is not the window's.
    if (const CAppConnection::WindowDevice current = theApp.WindowCurrentDevice(); current.nDeviceID != 0) {
        return current.nFamily;
    }
    // A walk that asked its devices on their own links moved no current device.
    return m_logic.LastWalkedFamily();
}

void CDevicePane::LoadDeviceRecords(int flag) {
    ReloadDevices(flag);
}

void CDevicePane::FillDeviceTree() {
    m_logic.FillDeviceTree();
}

void CDevicePane::RefreshDeviceTree() {
    m_logic.RefreshDeviceTree();
}

int CDevicePane::SelectedNode() const {
    const CTreeNode* node = m_logic.DeviceTree().Selected();
    return node ? node->handle : 0;
}

void CDevicePane::SelectNode(int node) {
    m_logic.SelectNode(m_logic.DeviceTree().FromHandle(node));
}

void CDevicePane::SetTimeOfSelection(int) {
    m_logic.SetTimeOfSelected();
}

bool CDevicePane::OnPaneCommand(int commandId) {
    return m_logic.OnCommand(commandId);
}

// --- The main window for the logic ---

int CDevicePane::CurrentView() const {
    CMainFrame* frame = GetMainFrameWindow();
    return frame ? frame->CurrentView() : 0;
}

void CDevicePane::SwitchView(int view) {
    if (CMainFrame* frame = GetMainFrameWindow()) {
        frame->SwitchView(view);
    }
}

void CDevicePane::RefreshDeviceView(int view) {
    if (IFrameViewOps* ops = FrameViewOps(view)) {
        ops->RefreshDeviceView();
        ShowDeviceViewSelectionState(ops, view);
    }
}

void CDevicePane::ShowDeviceCount(int view) {
    if (IFrameViewOps* ops = FrameViewOps(view)) {
        ops->ShowDeviceCount();
    }
}

void CDevicePane::ClearZoneView() {
    if (IFrameViewOps* ops = FrameViewOps(kDeviceGroupInfoView)) {
        ops->ClearZone();
    }
}

void CDevicePane::ShowZone(const CDeviceGroupData* zone) {
    if (IFrameViewOps* ops = FrameViewOps(kDeviceGroupInfoView)) {
        ops->ShowZone(zone);
    }
}

void CDevicePane::RebuildDoorList(bool askDevices) {
    if (IFrameViewOps* ops = FrameViewOps(kMonitoringListView)) {
        ops->RebuildDoorList(askDevices);
    }
}

void CDevicePane::SetWaitCursor(bool on) {
    if (on) {
        if (m_waitDepth++ == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
        }
    } else if (m_waitDepth > 0 && --m_waitDepth == 0) {
        QApplication::restoreOverrideCursor();
    }
}

void CDevicePane::ShowWalkProgress(const QString& text) {
    m_walkProgress->setText(text);
    if (text.isEmpty() || !m_walkLine->isVisible()) {
        m_walkCancel->setEnabled(true);
    }
    m_walkLine->setVisible(!text.isEmpty());
}

bool CDevicePane::RunRenameDialog(QString& name) {
    CRenameDlg dialog(this);
    dialog.m_strName = name;
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    name = dialog.m_strName;
    return true;
}
