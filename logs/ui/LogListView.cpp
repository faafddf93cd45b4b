/*
 * Shows the logs in a grid and links the window to CLogListLogic, which handles downloading,
 * deleting, importing and filtering. Calls run both ways: commands, the Delete key and the row
 * menu go to the logic, while the logic is built on this view, which offers device selection,
 * status text, a busy cursor, row refresh and the display of download results. The grid gets its
 * rows from the view as row provider, and the view gets them from the logic. The logic therefore
 * exists before the provider is set, and the provider is detached before the logic is destroyed.
 */
#include "logs/ui/LogListView.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "frame/FrameIds.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/Panes.h"
#include "frame/ui/ReportGrid.h"
#include "logs/ui/LogFilterDlg.h"
#include "logs/ui/ReportsExportWizard.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// The date column is as wide as the locale's date and time need; the others keep their widths.
constexpr int kColumnWidths[7] = {150, 100, 120, 120, 120, 120, 120};
const char kLayoutValue[] = "Portavia/Reports";
constexpr int kDeleteTask = 184;
constexpr int kIdsOtherWork = 60122; // "다른 작업을 처리 중 이니 잠시 후 다시 시도해 주십시오"

} // namespace

// A timer source passed in is used but not deleted here, and must outlive the view. Without one, a
// Qt source is made as a child of the view.
CLogListView::CLogListView(QWidget* parent, ITimerSource* timers) : CFrameView(kLogListView, parent) {
    if (!timers) {
        auto* qtTimers = new CQtTimerSource(this);
        m_timers = qtTimers;
    } else {
        m_timers = timers;
    }
    m_logic = std::make_unique<CLogListLogic>(*this, *m_timers);
    m_grid = new CReportGrid(this);
    QStringList captions;
    // Seven captions, strings 430 to 436, one for each width in kColumnWidths; the two have to
    // change together.
    for (int id = 430; id <= 436; ++id) {
        captions << LoadString(id);
    }
    m_grid->ReportModel()->SetColumns(captions);
    m_grid->ReportModel()->SetRowProvider(this);
    // The logic is asked for cells by grid row number, so the grid has to keep the order the logic
    // gives.
    m_grid->setSortingEnabled(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);
    for (int c = 0; c < 7; ++c) {
        m_grid->setColumnWidth(c, kColumnWidths[c]);
    }
    // The column layout the last session left; one that cannot be read keeps the default.
    const QByteArray layout = OpenSettingsFile()->value(kLayoutValue).toByteArray();
    // Applied after the default widths, so that a saved state overrides them.
    if (!layout.isEmpty()) {
        m_grid->horizontalHeader()->restoreState(layout);
    }
    m_grid->installEventFilter(this);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid, &QWidget::customContextMenuRequested, this, &CLogListView::OnRowRightClick);
    m_resultLine = new QLabel(this);
    m_resultLine->setObjectName(QStringLiteral("DownloadResultLine"));
    m_resultLine->setWordWrap(true); // a long result is shown whole
    m_resultLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_resultLine->setContentsMargins(4, 2, 4, 2);
    m_resultLine->hide();
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_grid);
    box->addWidget(m_resultLine);
}

CLogListView::~CLogListView() {
    OpenSettingsFile()->setValue(kLayoutValue, m_grid->horizontalHeader()->saveState());
    // The grid is a child widget and is destroyed only after this body, so it must stop asking the
    // view for rows before the logic goes.
    m_grid->ReportModel()->SetRowProvider(nullptr);
    m_logic.reset(); // empties both lists
}

// Returns true for a command this view takes, whether or not the action had any effect, and false
// for other ids.
bool CLogListView::OnViewCommand(int commandId) {
    switch (commandId) {
    case 169:
        m_logic->DownloadNewLogs();
        return true;
    case 237:
        m_logic->DownloadAllLogs();
        return true;
    case 172:
        ExportLogs();
        return true;
    case kDeleteTask:
        m_logic->DeleteSelectedLogs();
        return true;
    case ID_IMPORT_LOGS:
        m_logic->ImportOldLogFile();
        return true;
    default:
        return false;
    }
}

// With an empty log list the wizard is not opened and the result is 0, the same value as
// QDialog::Rejected.
int CLogListView::ExportLogs() {
    if (g_LogDataList.empty()) {
        ShowStatusMessageById(2582, 2000);
        return 0;
    }
    CReportsExportWizard wizard(this);
    return wizard.exec();
}

// True means the caller has to stop, and the status message has been shown by then. The filter
// panes and the Delete key ask this before they act.
bool CLogListView::RefuseWhileDownloading() {
    if (m_logic->IsDownloading() == 0) {
        return false;
    }
    ShowStatusMessageById(kIdsOtherWork, 2000);
    return true;
}

bool CLogListView::IsLogViewCurrent() const {
    const CMainFrame* frame = GetMainFrameWindow();
    return frame && frame->CurrentView() == kLogListView;
}

// Without a main frame or a log pane the state is dropped, not kept for later.
void CLogListView::ShowScheduleState(int scheduled) {
    if (CMainFrame* frame = GetMainFrameWindow(); frame && frame->LogPane()) {
        frame->LogPane()->ShowScheduleState(scheduled);
    }
}

// Returns 1 for a choice and 0 for a cancel. period goes in as the starting value and comes back
// changed only when the dialog was accepted with the period row requested. A selectDevices
// callback, if set, replaces the dialog and decides both by itself.
int CLogListView::SelectDevices(bool withPeriodRow, int& period) {
    if (selectDevices) {
        return selectDevices(withPeriodRow, period);
    }
    CDeviceSelectDlg dialog(0, this);
    dialog.m_bShowAutoDownload = withPeriodRow ? 1 : 0;
    dialog.m_nAutoDownload = period;
    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    if (withPeriodRow) {
        period = dialog.m_nAutoDownload;
    }
    return 1;
}

// The scroll position is saved and put back, so that a refresh does not move the list under the
// user. If the list has become shorter, the scroll bar limits the value to its new range.
void CLogListView::RowsChanged() {
    const int top = m_grid->verticalScrollBar()->value();
    m_grid->ReportModel()->Refresh();
    m_grid->verticalScrollBar()->setValue(top);
}

// rowAt gives -1 when no row lies at the top edge, as in an empty grid; the answer is then 0.
int CLogListView::TopRow() const {
    const int row = m_grid->rowAt(0);
    return row < 0 ? 0 : row;
}

// The rows come in the order of the selection model, which does not promise an ascending one.
std::vector<int> CLogListView::SelectedRows() const {
    std::vector<int> rows;
    if (!m_grid->selectionModel()) {
        return rows;
    }
    for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    return rows;
}

void CLogListView::SetStatusText(const QString& text) {
    if (CMainFrame* frame = GetMainFrameWindow()) {
        frame->SetStatusText(text);
    }
}

// The view's own line and its tooltip are set in each case, the status bar only if there is a main
// frame, and the message box appears only for an unscheduled run whose line does not fit the bar.
void CLogListView::ShowDownloadResult(const QString& line, const QStringList& parts, bool scheduled) {
    // The view keeps the result on a line of its own, whole: the status bar's line goes with the
    // next thing the window says.
    m_resultLine->setText(line);
    m_resultLine->setToolTip(parts.join(u'\n'));
    m_resultLine->show();
    CMainFrame* frame = GetMainFrameWindow();
    if (frame == nullptr) {
        return;
    }
    frame->SetStatusText(line);
    // A scheduled run waits for nobody: its result stays on the view's line.
    if (scheduled || frame->StatusTextFits(line)) {
        return;
    }
    // A line longer than the bar would hide the failed devices past its end: it is shown whole, a
    // part to a line, in a box.
    const bool failed = parts.size() > 1;
    // A single part gets the information icon, two or more get the warning icon.
    AfxMessageBox(parts.join(u'\n'), MB_OK | (failed ? MB_ICONWARNING : MB_ICONINFORMATION));
}

// Qt keeps override cursors on a stack, so each one set needs one restore. m_busy makes a repeated
// call with the same value do nothing: true, true, false sets the cursor once and restores it
// once.
void CLogListView::SetBusyCursor(bool busy) {
    if (busy && !m_busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busy = 1;
    } else if (!busy && m_busy) {
        QApplication::restoreOverrideCursor();
        m_busy = 0;
    }
}

// m_logic is null once the destructor has reset it; the view then reports no rows.
int CLogListView::GetRowCount() const {
    return m_logic ? m_logic->RowCount() : 0;
}

void CLogListView::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    if (m_logic) {
        metrics.text = m_logic->CellText(args.row, args.column);
    }
}

// Returns null when there are no commands, so a caller has to test the result. Each action carries
// its command id as data, which OnRowRightClick reads back.
QMenu* CLogListView::RowMenu(bool groupRow, QWidget* parent) {
    const std::vector<int> commands = CLogListLogic::RowMenu(groupRow);
    if (commands.empty()) {
        return nullptr;
    }
    auto* menu = new QMenu(parent);
    for (int id : commands) {
        menu->addAction(LoadString(id))->setData(id);
    }
    return menu;
}

void CLogListView::OnRowRightClick(const QPoint& pos) {
    if (!m_grid->indexAt(pos).isValid()) {
        return;
    }
    // Every row of the log grid is a log: the grid forms no group rows.
    QMenu* menu = RowMenu(false, this);
    if (!menu) {
        return;
    }
    // exec returns null when the menu is dismissed, which becomes command 0. The id is read before
    // the delete because the action belongs to the menu. Without the delete, each right click
    // would leave a menu behind until the view is destroyed.
    QAction* chosen = menu->exec(m_grid->viewport()->mapToGlobal(pos));
    const int command = chosen ? chosen->data().toInt() : 0;
    delete menu;
    if (command) {
        m_logic->RunRowMenuCommand(command);
    }
}

// Delete is consumed even when nothing is selected or a download is running, so the grid never
// sees it. The selection is tested first, so the refusal message appears only when there is
// something to delete.
bool CLogListView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        if (!SelectedRows().empty() && !RefuseWhileDownloading()) {
            m_logic->DeleteSelectedLogs();
        }
        return true;
    }
    return CFrameView::eventFilter(watched, event);
}

// Registers factories only, so no view or pane is built here. A view made this way gets no timer
// source and creates its own. A panel other than LogFilter gets the event pane.
void InstallLogViews() {
    RegisterFrameView(kLogListView, [](QWidget* parent) { return new CLogListView(parent); });
    SetLogFilterPanelFactory([](LogFilterPanel panel, QWidget* parent) -> QWidget* {
        if (panel == LogFilterPanel::LogFilter) {
            return new CLogFilterDlg(parent);
        }
        return new CEventFilterDlg(parent);
    });
}
