/*
 * Shows the issued cards in a grid and connects the card logic to the rest of the program. The
 * logic holds the behaviour and calls back into this view for selection, scrolling and status
 * text, while the grid asks the view for its cell texts. Creating the view loads settings and
 * makes its logic known to the user list; destroying it saves them and withdraws those pointers.
 * The install function must run before the view is created, because the constructor takes over the
 * dialogs gathered there.
 */
#include "cards/ui/SmartCardView.h"

#include "cards/ui/CardInfoDlg.h"
#include "cards/ui/CardLayoutDlg.h"
#include "cards/ui/MifareFormatDlg.h"
#include "cards/ui/SiteKeyDialogs.h"
#include "cards/ui/SmartCardWiegandProperty.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameIds.h"
#include "frame/PaneActions.h"
#include "frame/ui/MainFrame.h"
#include "frame/ui/ReportGrid.h"
#include "platform/SettingsFile.h"
#include "users/UserListLogic.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Captions and widths share the column index, so both arrays must keep the same order and length.
constexpr int kCardColumnIds[4] = {351, 352, 353, 355};
constexpr int kCardColumnWidths[4] = {60, 60, 120, 120};
const char kCardGridLayoutValue[] = "Portavia/CardList";

CSmartCardView* g_cardView = nullptr;

// The dialogs installed with the view; each view gets them at creation.
CardViewDialogs& InstalledCardDialogs() {
    static CardViewDialogs dialogs;
    return dialogs;
}

} // namespace

CSmartCardView::CSmartCardView(QWidget* parent) : CFrameView(kSmartCardView, parent) {
    m_logic = std::make_unique<CSmartCardViewLogic>(this);
    // Taken over once, so dialogs installed later do not reach a view that already exists.
    m_logic->Dialogs() = InstalledCardDialogs();
    m_grid = new CReportGrid(this);
    m_grid->setObjectName(QStringLiteral("CardGrid"));
    QStringList captions;
    for (int id : kCardColumnIds) {
        captions << LoadString(id);
    }
    m_grid->ReportModel()->SetColumns(captions);
    m_grid->ReportModel()->SetRowProvider(this);
    m_grid->setSortingEnabled(false);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    // The number columns are at least as wide as the longest number they show.
    const int numberWidth = m_grid->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) + 12;
    // Columns 0 and 1 hold numbers. If the ten digits measure 70 pixels, 70 + 12 = 82 wins over
    // the default 60.
    for (int c = 0; c < 4; ++c) {
        m_grid->setColumnWidth(c, c < 2 ? std::max(kCardColumnWidths[c], numberWidth) : kCardColumnWidths[c]);
    }
    // The column layout the last session left; one that cannot be read keeps the default.
    const QByteArray layout = OpenSettingsFile()->value(kCardGridLayoutValue).toByteArray();
    if (!layout.isEmpty()) {
        m_grid->horizontalHeader()->restoreState(layout);
    }
    m_grid->installEventFilter(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_grid);

    // Creation and first update: the main window creates every view at its own creation, so the
    // desktop reader objects are built from the stored settings before anything uses them.
    m_logic->LoadSettings();
    m_logic->FirstUpdate();
    g_cardView = this;
    // The user list gets a plain pointer and does not own the logic, so the destructor has to take
    // it back.
    g_UserListLogic.SetCardList(m_logic.get());
}

// Saving comes first, while the grid and the logic are intact. The two comparisons make sure that
// a pointer set by another view is not cleared.
CSmartCardView::~CSmartCardView() {
    OpenSettingsFile()->setValue(kCardGridLayoutValue, m_grid->horizontalHeader()->saveState());
    m_logic->SaveSettings();
    if (g_UserListLogic.CardList() == m_logic.get()) {
        g_UserListLogic.SetCardList(nullptr);
    }
    if (g_cardView == this) {
        g_cardView = nullptr;
    }
    // The grid is a child widget and outlives this destructor's body, so its model must stop
    // asking this view for rows.
    m_grid->ReportModel()->SetRowProvider(nullptr);
    g_CardList.Clear();
}

void CSmartCardView::RowsChanged() {
    // The scroll position is put back after the refresh, so the list does not jump; Qt limits it
    // to the new range if rows have gone.
    const int top = m_grid->verticalScrollBar()->value();
    m_grid->ReportModel()->Refresh();
    m_grid->verticalScrollBar()->setValue(top);
}

int CSmartCardView::TopRow() const {
    // rowAt() gives -1 when no row lies at the top, as in an empty grid; that counts as row 0.
    const int row = m_grid->rowAt(0);
    return row < 0 ? 0 : row;
}

void CSmartCardView::SetTopRow(int row) {
    // A remembered row may be gone by now; such a row is ignored and the scroll position stays.
    if (row >= 0 && row < m_grid->model()->rowCount()) {
        m_grid->scrollTo(m_grid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }
}

// The rows come in the selection model's order, which need not be ascending.
std::vector<int> CSmartCardView::SelectedRows() const {
    std::vector<int> rows;
    if (m_grid->selectionModel()) {
        for (const QModelIndex& index : m_grid->selectionModel()->selectedRows()) {
            rows.push_back(index.row());
        }
    }
    return rows;
}

bool CSmartCardView::IsCardViewCurrent() const {
    const CMainFrame* frame = GetMainFrameWindow();
    return frame && frame->CurrentView() == kSmartCardView;
}

void CSmartCardView::SetStatusText(const QString& text) {
    if (CMainFrame* frame = GetMainFrameWindow()) {
        frame->SetStatusText(text);
    }
}

void CSmartCardView::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    // A row beyond the current count leaves the metrics as they came in.
    if (args.row >= 0 && args.row < m_logic->RowCount()) {
        metrics.text = CSmartCardViewLogic::CellText(args.row, args.column);
    }
}

bool CSmartCardView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        m_logic->DeleteSelectedCards();
        // True ends the key press here, so the grid does not handle Delete as well.
        return true;
    }
    return CFrameView::eventFilter(watched, event);
}

// Null before a view is created and after it is destroyed, so callers test it.
CSmartCardView* SmartCardView() {
    return g_cardView;
}

void InstallSmartCardView() {
    InstallSiteKeyDialogs();
    CardViewDialogs& dialogs = InstalledCardDialogs();
    dialogs.chooseFormat = [](int& choice) {
        CMifareFormatDlg dialog(choice, GetMainFrameWindow());
        // On Cancel the caller's choice keeps its value.
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        choice = dialog.Choice();
        return true;
    };
    InstallCardLayoutDialogs(dialogs);
    dialogs.wiegandSheet = [](WiegandSettings& record) {
        CSmartCardWiegandProperty sheet(GetMainFrameWindow());
        sheet.SetFormat(&record);
        // Closing the sheet in any way other than finishing counts as a cancel.
        return sheet.DoModal() == kWiegandWizardFinish;
    };
    dialogs.issueCard = [] { RunSmartCardInfoDialog(GetMainFrameWindow()); };
    // A card formatted through the desktop reader leaves the issued cards.
    CardInfoDialogHooks().deleteCard = [](uint32_t cardNo) {
        // The view is looked up when a card is deleted, not now, since none need exist at
        // installation; without one nothing happens.
        if (CSmartCardView* view = SmartCardView()) {
            view->DeleteCard(cardNo);
        }
    };
    // Registered last, when the dialog set that the constructor takes over is complete.
    RegisterFrameView(kSmartCardView, [](QWidget* parent) { return new CSmartCardView(parent); });
}
