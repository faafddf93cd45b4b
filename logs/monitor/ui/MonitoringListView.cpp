/*
 * Builds the live monitoring view: a grid of received events, a grid of doors and a dialog that
 * picks the event kinds to show. Both pages give the monitor engine a sink whose post callback
 * queues a refresh event; the page's event handler turns it into RefreshRows, which takes the new
 * row count and refreshes the grid model. Cell contents are read by row number from the shared
 * lists, under theApp.MonitorEventListLock, in GetItemMetrics. After a rebuild onRowsChanged leads
 * back to the view, which writes the count to the status bar. Page destructors unregister from the
 * engine before they empty the lists.
 */
#include "logs/monitor/ui/MonitoringListView.h"

#include "core/StringTable.h"
#include "core/ThreadHandOver.h"
#include "core/app/AppHooks.h"
#include "core/app/PortaviaApp.h"
#include "frame/EventNames.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "logs/LogData.h"
#include "logs/monitor/DoorList.h"
#include "logs/monitor/MonitorData.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>

// Shared by both pages. RefreshRows clears it before it calls onRowsChanged, so the callback
// already sees 0.
int g_bMonitorRefreshing = 0;

namespace {

const char kEventLayoutValue[] = "Portavia/Monitoring";
const char kDoorLayoutValue[] = "Portavia/MonitoringDoor";
constexpr int kAlarmColor = 0xFF0000;
constexpr int kCheckColumnWidth = 20;
constexpr int kCheckHeaderIcon = 2;

// The view that registered as view 5, for the settings task.
QPointer<CMonitoringListView> g_monitoringView;

// Keeps the order of the IDs, because a caption's position is its column number in the grid or
// model that takes the list.
QStringList Captions(std::initializer_list<int> ids) {
    QStringList captions;
    for (int id : ids) {
        captions << LoadString(id);
    }
    return captions;
}

void SetUpGrid(CReportGrid* grid, const QStringList& captions, IReportRowProvider* provider) {
    grid->ReportModel()->SetColumns(captions);
    grid->ReportModel()->SetRowProvider(provider);
    // GetItemMetrics uses the row number directly as the index into the list, so the grid has to
    // keep the list's order.
    grid->setSortingEnabled(false);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setStretchLastSection(true);
}

// Call it after the default column widths are set: a stored layout replaces them, and with nothing
// stored they stay.
void RestoreLayout(CReportGrid* grid, const char* value) {
    const QByteArray layout = OpenSettingsFile()->value(value).toByteArray();
    if (!layout.isEmpty()) {
        grid->horizontalHeader()->restoreState(layout); // a layout that cannot be read keeps the default
    }
}

// The pages call this from their destructors. The grid still exists there, since child widgets are
// deleted later, in QWidget's own destructor.
void SaveLayout(CReportGrid* grid, const char* value) {
    OpenSettingsFile()->setValue(value, grid->horizontalHeader()->saveState());
}

} // namespace

// --- Event page ---

CMonitoringView::CMonitoringView(QWidget* parent) : QWidget(parent) {
    m_grid = new CReportGrid(this);
    m_grid->setObjectName(QStringLiteral("MonitoringEvents"));
    SetUpGrid(m_grid, Captions({420, 421, 422, 423, 424, 425}), this);
    // The date column is as wide as the locale's date and time need.
    const int widths[6] = {150, 100, 120, 120, 120, 120};
    for (int c = 0; c < 6; ++c) {
        m_grid->setColumnWidth(c, widths[c]);
    }
    RestoreLayout(m_grid, kEventLayoutValue);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_grid);
    LoadEventShowFlags();
    // The engine calls this through the sink when the list has changed. It touches no widget and
    // only queues an event, because it may run on the worker's thread; postEvent is thread-safe
    // and takes ownership of the event.
    m_sink.post = [this] {
        auto* refresh = new QEvent(kMonitorRefreshEvent);
        MarkHandOver(this); // the event is read on the window's thread
        QCoreApplication::postEvent(this, refresh);
    };
    // Registered last, when the grid and the post callback are ready for a refresh.
    MonitorEngine().AddView(&m_sink);
}

CMonitoringView::~CMonitoringView() {
    // Unregistered first: the sink is a member and its callback captures this page, so the engine
    // must let go of it before the page is torn down.
    MonitorEngine().RemoveView(&m_sink);
    SaveLayout(m_grid, kEventLayoutValue);
    // The grid is a child widget and outlives this destructor body. Without the reset its model
    // would keep a provider pointer to a page that is already gone.
    m_grid->ReportModel()->SetRowProvider(nullptr);
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_MonitorEventList.RemoveAll();
}

bool CMonitoringView::event(QEvent* event) {
    // Pairs with MarkHandOver in the post callback. It runs before the type check, so it is
    // reached for other events too.
    MarkTakeOver(this); // the refresh event may come from the monitoring worker
    if (event->type() == kMonitorRefreshEvent) {
        RefreshRows();
        return true;
    }
    return QWidget::event(event);
}

// Takes a snapshot of the row count and refreshes the model from it. Events appended later are not
// counted until the next refresh, so GetRowCount can lag behind the list. It is also called
// directly by the view, without a posted event.
void CMonitoringView::RefreshRows() {
    g_bMonitorRefreshing = 1;
    // Cleared before the count: an event appended after it posts again.
    m_sink.pending = 0;
    {
        // The lock covers the count alone and is released before Refresh, because GetItemMetrics
        // takes it again for its own reads.
        std::lock_guard lock(theApp.MonitorEventListLock);
        m_rows = int(g_MonitorEventList.GetCount());
    }
    m_grid->ReportModel()->Refresh();
    g_bMonitorRefreshing = 0;
    if (onRowsChanged) {
        onRowsChanged();
    }
}

void CMonitoringView::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    std::lock_guard lock(theApp.MonitorEventListLock);
    // The list may have changed since the rows were counted, so the entry is looked up afresh.
    // Without one, metrics is left as the caller passed it and the cell gets no text.
    const CMonitorData* e = args.row < 0 ? nullptr : g_MonitorEventList.GetAt(size_t(args.row));
    if (e == nullptr) {
        return;
    }
    switch (args.column) {
    case 0:
        metrics.text = e->strDateTime;
        break;
    case 1:
        // Printed as unsigned: an ID held as -1 appears as 4294967295.
        metrics.text = QString::number(uint32_t(e->nDeviceID));
        break;
    case 2:
        metrics.text = GetEventName(unsigned(e->nEvent));
        break;
    case 3:
        // The user event is filled in for these two sources; for others the cell stays without
        // text.
        if (e->nSource == int(kSourceTalonis) || e->nSource == int(kSourceQuilletPlus)) {
            metrics.text = GetUserEventName(e->nTnaEvent);
        }
        break;
    case 4:
        metrics.text = QString::number(e->nUserID);
        break;
    case 5:
        metrics.text = e->strUserName;
        break;
    default:
        break;
    }
}

void CMonitoringView::SelectEvents() {
    CMonitorEventSelectDlg dialog(this);
    // The result of either call is ignored, because the dialog's accept applies the choice itself.
    if (runDialog) {
        runDialog(dialog);
    } else {
        dialog.exec();
    }
}

// Both ends of the range belong to it: 32868 is forwarded, 32869 returns false. A command in range
// counts as handled even when there is no main window to receive it.
bool CMonitoringView::ForwardCommand(int commandId) {
    if (commandId < 32768 || commandId > 32868) {
        return false;
    }
    if (CMainFrame* frame = GetMainFrameWindow()) {
        // Queued, so OnCommand runs after the current handler has returned. With the frame as
        // context object, the call is dropped if the frame is destroyed first.
        QMetaObject::invokeMethod(
            frame, [frame, commandId] { frame->OnCommand(commandId); }, Qt::QueuedConnection);
    }
    return true;
}

// --- Door page ---

CMonitoringDoor::CMonitoringDoor(QWidget* parent) : QWidget(parent) {
    auto* group = new QGroupBox(LoadString(64080), this);
    group->setObjectName(QStringLiteral("1612"));
    m_open = new QPushButton(LoadString(64081), group);
    m_close = new QPushButton(LoadString(64082), group);
    m_release = new QPushButton(LoadString(64083), group);
    m_selectAll = new QCheckBox(LoadString(64084), group);
    auto* row = new QHBoxLayout(group);
    row->addWidget(m_open);
    row->addWidget(m_close);
    row->addWidget(m_release);
    row->addStretch(1); // the buttons stay, the check box keeps to the right edge
    row->addWidget(m_selectAll);

    m_grid = new CReportGrid(this);
    m_grid->setObjectName(QStringLiteral("1381"));
    SetUpGrid(m_grid, Captions({447, 440, 441, 442, 444, 445}), &m_record);
    // Set before the column width, since the header does not make a section narrower than its
    // minimum and a larger style default would widen the check column.
    m_grid->horizontalHeader()->setMinimumSectionSize(kCheckColumnWidth);
    m_grid->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_grid->setColumnWidth(0, kCheckColumnWidth);
    m_grid->ReportModel()->SetHeaderIcon(0, kCheckHeaderIcon);
    for (int c = 1; c < 6; ++c) {
        // Columns 1 and 2 get 100, columns 3 to 5 get 120; column 0 keeps its fixed width.
        m_grid->setColumnWidth(c, c <= 2 ? 100 : 120);
    }
    auto* box = new QVBoxLayout(this);
    box->addWidget(group);
    box->addWidget(m_grid, 1);

    // The rights of the logged-in administrator hold for the whole run.
    m_open->setEnabled(CanControlDoors());
    m_close->setEnabled(CanControlDoors());
    m_release->setEnabled(CanReleaseAlarms());
    connect(m_open, &QPushButton::clicked, this, [] { ControlCheckedDoors(kDoorActionOpen); });
    connect(m_close, &QPushButton::clicked, this, [] { ControlCheckedDoors(kDoorActionClose); });
    connect(m_release, &QPushButton::clicked, this, [this] {
        // The rows are refreshed only when the call reports true; otherwise the grid stays as it
        // is.
        if (ReleaseCheckedAlarms()) {
            PostRefresh();
        }
    });
    // Uses clicked and not toggled: clicked answers the user alone, so the setChecked(false) in
    // OnGridClick does not come back here and uncheck every door.
    connect(m_selectAll, &QCheckBox::clicked, this, [this](bool checked) {
        CheckAllDoors(checked);
        RefreshRows();
    });
    connect(m_grid, &QTableView::clicked, this,
            [this](const QModelIndex& index) { OnGridClick(index.row(), index.column()); });

    // The first initial update: the stored layout and the doors of the connected devices.
    RestoreLayout(m_grid, kDoorLayoutValue);
    ::RebuildDoorList();
    m_sink.post = [this] { PostRefresh(); };
    MonitorEngine().AddView(&m_sink);
    // Called directly, so the page has its rows when the constructor ends. onRowsChanged is not
    // set yet, so no count is reported from here.
    RefreshRows();
}

CMonitoringDoor::~CMonitoringDoor() {
    // Same order as in the event page: leave the engine, save the layout while the grid exists,
    // then detach the provider. Here the provider is m_record, a member that is destroyed before
    // the child grid.
    MonitorEngine().RemoveView(&m_sink);
    SaveLayout(m_grid, kDoorLayoutValue);
    m_grid->ReportModel()->SetRowProvider(nullptr);
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_DoorList.RemoveAll();
}

// Queues the rebuild instead of running it, so several callers can use it: the engine's sink, the
// release button and the view's caption update. The work is done in event().
void CMonitoringDoor::PostRefresh() {
    QCoreApplication::postEvent(this, new QEvent(kMonitorRefreshEvent));
}

bool CMonitoringDoor::event(QEvent* event) {
    if (event->type() == kMonitorRefreshEvent) {
        RefreshRows();
        return true;
    }
    return QWidget::event(event);
}

void CMonitoringDoor::RefreshRows() {
    g_bMonitorRefreshing = 1;
    // Override cursors form a stack, so this needs exactly one restoreOverrideCursor. A return
    // added between the two would leave the wait cursor on for the whole application.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Cleared before the doors are counted, as in the event page: a change that arrives during the
    // rebuild can then post another refresh.
    m_sink.pending = 0;
    {
        std::lock_guard lock(theApp.MonitorEventListLock);
        m_record.SetRowCount(int(g_DoorList.GetCount()));
    }
    m_grid->ReportModel()->Refresh();
    QApplication::restoreOverrideCursor();
    g_bMonitorRefreshing = 0;
    if (onRowsChanged) {
        onRowsChanged();
    }
}

// The items follow the column numbers that GetItemMetrics switches on and the captions given to
// the door grid. A change to one of the three needs the other two.
CDoorMonitoringRecord::CDoorMonitoringRecord() {
    AddItem(CMessageRecordItemCheck{});
    AddItem(CReportItemText{});
    AddItem(CReportItemNumber{});
    AddItem(CReportItemText{});
    AddItem(CReportItemText{});
    AddItem(CReportItemText{});
}

void CDoorMonitoringRecord::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    std::lock_guard lock(theApp.MonitorEventListLock);
    // m_rows is the count from the last RefreshRows. A door added to the list since then stays
    // blank until the next refresh, and an index without an entry is skipped by the null check.
    const CDoorData* door = args.row < 0 || args.row >= m_rows ? nullptr : g_DoorList.GetAt(size_t(args.row));
    if (door == nullptr) {
        return;
    }
    switch (args.column) {
    case 0:
        metrics.checked = door->bChecked != 0;
        break;
    case 1:
        metrics.text = door->strDoorName;
        break;
    case 2:
        metrics.text = QString::number(uint32_t(door->nDeviceID));
        break;
    case 3:
        metrics.text = door->strState;
        break;
    case 4:
        metrics.text = door->strLastEvent;
        break;
    case 5:
        metrics.text = door->strAlarm;
        // The alarm is the one column that sets a text colour of its own.
        metrics.textColor = kAlarmColor;
        break;
    default:
        break;
    }
}

// Only column 0 reacts, and only on a counted row: with 5 rows, row 5 is ignored. The flag is
// flipped in the list entry itself and the grid then shows it through RefreshRows.
void CMonitoringDoor::OnGridClick(int row, int column) {
    if (column != 0 || row < 0 || row >= GetRowCount()) {
        return;
    }
    CDoorData* door = g_DoorList.GetAt(size_t(row));
    if (door == nullptr) {
        return;
    }
    door->bChecked = door->bChecked ? 0 : 1;
    // One unchecked door means that not all are selected, so the box is cleared. The reverse is
    // not done: checking the last door by hand leaves the box as it is.
    if (!door->bChecked) {
        m_selectAll->setChecked(false);
    }
    RefreshRows();
}

// --- The view ---

CMonitoringListView::CMonitoringListView(QWidget* parent) : CFrameView(kMonitoringListView, parent) {
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("100"));
    m_events = new CMonitoringView(m_tabs);
    m_doors = new CMonitoringDoor(m_tabs);
    m_tabs->addTab(m_events, LoadString(30068));
    m_tabs->addTab(m_doors, LoadString(30069));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_tabs);
    // Connected after both tabs are in, so the change signal of the first addTab does not reach
    // OnTabChange. Until the user switches, m_nCurrentPage keeps its initial 1, which matches the
    // event page added first.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CMonitoringListView::OnTabChange);
    // The status bar's count follows the rows each page holds while the view is shown.
    m_events->onRowsChanged = [this] { ShowRowCount(); };
    m_doors->onRowsChanged = [this] { ShowRowCount(); };
    g_monitoringView = this;
}

CMonitoringListView::~CMonitoringListView() {
    // A view created later may have taken over the pointer, so a view clears it only if it still
    // points to itself.
    if (g_monitoringView == this) {
        g_monitoringView = nullptr;
    }
}

void CMonitoringListView::OnTabChange(int index) {
    if (QWidget* page = m_tabs->widget(index)) {
        page->setFocus(); // the chosen page takes the frame's commands
    }
    const QString caption = m_tabs->tabText(index);
    // The page number comes from the tab's caption, not its index, so it survives a reordering of
    // the tabs. It relies on the constructor having used the same two string IDs.
    m_nCurrentPage = caption == LoadString(30068) ? 1 : caption == LoadString(30069) ? 2 : 0;
    UpdateCaptionText();
}

// The global function of the same name refills the list; the leading :: keeps this method from
// calling itself. The rows are then rebuilt at once, so grid and count agree on return.
void CMonitoringListView::RebuildDoorList(bool askDevices) {
    ::RebuildDoorList(askDevices);
    m_doors->RefreshRows();
}

// Counts the list itself, which can be ahead of the rows the event page shows.
unsigned CMonitoringListView::EventCount() const {
    std::lock_guard lock(theApp.MonitorEventListLock);
    return unsigned(g_MonitorEventList.GetCount());
}

void CMonitoringListView::UpdateCaptionText() {
    if (m_nCurrentPage == 1) {
        m_events->RefreshRows(); // the rows and their count from the list as it is now
    } else if (m_nCurrentPage == 2) {
        m_doors->PostRefresh(); // the count follows once the rows are rebuilt
    }
    // On page 1, RefreshRows has normally shown the count through onRowsChanged already, and this
    // call then finds the same text. For page 0 it empties the status text.
    ShowRowCount();
}

void CMonitoringListView::ShowRowCount() {
    CMainFrame* frame = GetMainFrameWindow();
    // Refreshes also arrive while another view is current; without this check they would overwrite
    // that view's status text.
    if (frame == nullptr || frame->CurrentView() != kMonitoringListView) {
        return;
    }
    // The rows the page shows: an event the worker appended shows with the refresh it posted, and
    // the count with it.
    QString text;
    if (m_nCurrentPage == 1) {
        // The loaded string is the format. Its UTF-8 copy is a temporary that lives until the
        // whole statement ends, which is long enough for asprintf.
        text = QString::asprintf(LoadString(30107).toUtf8().constData(), unsigned(m_events->GetRowCount()));
    } else if (m_nCurrentPage == 2) {
        text = QString::asprintf(LoadString(30111).toUtf8().constData(), unsigned(m_doors->GetRowCount()));
    }
    if (frame->StatusText() != text) {
        frame->SetStatusText(text);
    }
}

// The update waits for a zero timer because ShowRowCount does nothing while CurrentView still
// names another view. With this view as the timer's context, it is dropped if the view is
// destroyed first.
void CMonitoringListView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    // The frame marks the view current after showing it.
    QTimer::singleShot(0, this, [this] { UpdateCaptionText(); });
}

// --- Event selection ---

CMonitorEventSelectDlg::CMonitorEventSelectDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(62540));
    m_model = new QStandardItemModel(kEditableEventKinds, 2, this);
    m_model->setHorizontalHeaderLabels(Captions({249, 250}));
    for (int i = 0; i < kEditableEventKinds; ++i) {
        // Row i stands for event kind i in both the name string and m_selection, so a clicked row
        // can be passed on as the kind.
        auto* name = new QStandardItem(LoadString(kEventNameFirstString + i));
        auto* shown = new QStandardItem(LoadString(m_selection.Shown(i) ? 62543 : 62544));
        name->setEditable(false);
        shown->setEditable(false);
        m_model->setItem(i, 0, name);
        m_model->setItem(i, 1, shown);
    }
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("1104"));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::NoSelection); // rows are never left selected
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->verticalHeader()->hide();
    m_list->setColumnWidth(0, 125);
    m_list->horizontalHeader()->setStretchLastSection(true);
    connect(m_list, &QTableView::doubleClicked, this,
            [this](const QModelIndex& index) { OnDoubleClick(index.row(), index.column()); });
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(62541), QDialogButtonBox::AcceptRole);
    buttons->addButton(LoadString(62542), QDialogButtonBox::RejectRole);
    // accept is virtual, so this connection runs the override in this class, which applies the
    // choice. Rejecting closes the dialog without Apply.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* box = new QVBoxLayout(this);
    box->addWidget(m_list);
    box->addWidget(buttons);
    resize(360, 480);
}

// Only the second column toggles. The text is read back from m_selection after the change, so the
// cell shows the state that Apply will use.
void CMonitorEventSelectDlg::OnDoubleClick(int row, int column) {
    if (column != 1 || row < 0 || row >= kEditableEventKinds) {
        return;
    }
    m_selection.Toggle(row);
    m_model->item(row, 1)->setText(LoadString(m_selection.Shown(row) ? 62543 : 62544));
}

void CMonitorEventSelectDlg::accept() {
    m_selection.Apply();
    QDialog::accept();
}

// --- Installation ---

void InstallMonitorViews() {
    InstallMonitoring();
    RegisterFrameView(kMonitoringListView, [](QWidget* parent) { return new CMonitoringListView(parent); });
    // Does nothing when no monitoring view exists. The view is looked up at each call, so the hook
    // stays valid when a view is destroyed and another is created.
    AppFrameHooks().selectMonitorEvents = [] {
        if (g_monitoringView) {
            g_monitoringView->EventPage()->SelectEvents();
        }
    };
    // The worker marks an unreachable terminal; the device tree shows it on its own thread.
    QObject::connect(
        &MonitorEngine(), &CMonitorEngine::deviceStateChanged, qApp,
        [](int deviceId) {
            // Only that device's node: a status walk over every device would hold the window.
            if (CMainFrame* frame = GetMainFrameWindow(); frame && frame->DevicePane()) {
                // The queued connection with qApp as context brings this call to the application
                // object's thread, where widgets may be touched.
                frame->DevicePane()->Logic().OnDeviceStateChanged(static_cast<uint32_t>(deviceId));
            }
        },
        Qt::QueuedConnection);
}
