/*
 * Runs the reports view: the controls feed a calculation object, whose day records and summaries
 * become the rows of three grids, one of them visible at a time. Handlers take the controls in
 * with UpdateData(true), rebuild rows in m_sources, repopulate the grid that reads them, and write
 * values back with UpdateData(false). A grid's record number is an index into its source's rows,
 * so new rows call for a repopulate before the grid is used again. The kind of report decides the
 * grid, its grouping and its sort, which ApplyKindLayout sets anew. Copy, CSV and preview read the
 * visible columns of the kind's grid.
 */
#include "logs/reports/ui/ReportsListView.h"

#include "logs/reports/PrepareReport.h"
#include "logs/reports/ReportPreview.h"
#include "logs/reports/ui/ReportPreviewDlg.h"
#include "logs/reports/ui/TnaEventDataDlg.h"
#include "logs/reports/ui/TnaRuleDialogs.h"
#include "logs/reports/ReportResultAssign.h"
#include "core/db/AdoWrapper.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/FrameHooks.h"
#include "frame/FrameIds.h"
#include "frame/ui/MainFrame.h"
#include "logs/ui/LogListView.h"
#include "platform/Prompter.h"
#include "platform/SettingsFile.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHeaderView>
#include <QMenu>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QDir>

#include <cmath>

// The shipped report layouts live in this library's resources.
static void InitReportTemplateResources() {
    // Resources linked in from a static library are not registered without this. The macro does
    // not work inside a namespace, hence a function at file scope.
    Q_INIT_RESOURCE(ReportTemplates);
}

namespace {

constexpr int kCopyCommand = 57634;
// The data of the first entry in the company and department lists, and the filter value that goes
// with that entry.
constexpr int kNoFilter = 0xFFFF;
// One settings key for each grid, in grid order; another order would load one grid's stored layout
// into another.
constexpr const char* kLayoutKeys[3] = {"ReportRowData", "Report2RowData", "Report3RowData"};
// Radio order of the kinds: 1037, 1038, 1036, 1039, 1613.
constexpr int kKindCaptions[5] = {69006, 69007, 69008, 69009, 69010};

const CUserData* FindUser(uint32_t id) {
    return g_UserList.FindUserByID(id);
}

// The date pickers need a valid date, so an unset time shows as today.
QDate DateOf(const QDateTime& when) {
    return when.isValid() ? when.date() : QDate::currentDate();
}

// The result cell's list: "변경 취소", then the results; only a choice from the list is taken.
class CResultCellDelegate : public QStyledItemDelegate {
  public:
    explicit CResultCellDelegate(CReportsListView* view) : QStyledItemDelegate(view), m_view(view) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override {
        auto* combo = new QComboBox(parent);
        // A result may also be typed: it counts when it is the caption of an entry.
        combo->setEditable(true);
        // Without this, Enter on a typed text would add it to the list as an entry of its own.
        combo->setInsertPolicy(QComboBox::NoInsert);
        for (int code : ReportResultChoices()) {
            // Each entry carries its result code as data; setModelData finds the entry by caption
            // and then goes on with the code.
            combo->addItem(code == 0 ? LoadString(30028) : ReportResultText(code), code);
        }
        return combo;
    }
    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        // The grid's rows are grouped and sorted, so the index is turned into the record number
        // before the source is asked.
        const int record = m_view->m_grids[CReportsListView::kDay]->Model()->RecordOf(index);
        const ReportCell* cell = m_view->m_sources[CReportsListView::kDay].Cell(record, kDayItemResult);
        // A code that is not among the entries gives -1 and selects the first entry instead of
        // none.
        combo->setCurrentIndex(std::max(0, combo->findData(cell ? cell->resultCode : 0)));
    }
    // The model is left alone: the choice goes to the view as a record number and a code, copied
    // by value because the index may have gone stale when the queued call runs.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        auto* combo = static_cast<QComboBox*>(editor);
        const int record = m_view->m_grids[CReportsListView::kDay]->Model()->RecordOf(index);
        const int entry = combo->findText(combo->currentText().trimmed(), Qt::MatchExactly);
        if (entry < 0) {
            return; // no entry of that caption: the cell keeps its result
        }
        const int code = combo->itemData(entry).toInt();
        // The rows are rebuilt after the editor has closed.
        QMetaObject::invokeMethod(
            m_view, [view = m_view, record, code] { view->OnResultChosen(record, code); },
            Qt::QueuedConnection);
    }

  private:
    CReportsListView* m_view;
};

} // namespace

// --- the anchored form ---

CReportAnchorLayout::CReportAnchorLayout(QSize built) : m_built(built) {}

// The layout owns its items, and QLayout does not delete them. Deleting a widget item leaves the
// widget itself to its parent.
CReportAnchorLayout::~CReportAnchorLayout() {
    for (Entry& e : m_entries) {
        delete e.item;
    }
}

// The rectangle is the widget's place at the form's built size; left, right and bottom are the
// shares of a size change by which those edges move. The top edge stays fixed.
void CReportAnchorLayout::Add(QWidget* widget, const QRect& built, double left, double right, double bottom) {
    addChildWidget(widget);
    m_entries.push_back({new QWidgetItem(widget), built, left, right, bottom});
    invalidate();
}

// An item that comes in by Qt's general way gets zero anchors, so it keeps its present place and
// size.
void CReportAnchorLayout::addItem(QLayoutItem* item) {
    m_entries.push_back({item, item->geometry(), 0, 0, 0});
}

// Qt walks a layout by raising the index until it gets null, so an index past the end must not
// fail.
QLayoutItem* CReportAnchorLayout::itemAt(int index) const {
    return index >= 0 && index < int(m_entries.size()) ? m_entries[size_t(index)].item : nullptr;
}

// The item passes to the caller, who must delete it; the destructor no longer sees it.
QLayoutItem* CReportAnchorLayout::takeAt(int index) {
    if (index < 0 || index >= int(m_entries.size())) {
        return nullptr;
    }
    QLayoutItem* item = m_entries[size_t(index)].item;
    m_entries.erase(m_entries.begin() + index);
    return item;
}

int CReportAnchorLayout::count() const {
    return int(m_entries.size());
}

QSize CReportAnchorLayout::sizeHint() const {
    return m_built;
}

// The form may shrink to half its built size; Place then works with negative differences.
QSize CReportAnchorLayout::minimumSize() const {
    return QSize(m_built.width() / 2, m_built.height() / 2);
}

// Moves the edges by their share of the difference from the built size. With a built width of 800
// and an area of 1000, a control with left 0.5 and right 1 starts 100 further right and ends 200
// further right, so it grows by 100. The maxima stop the right and bottom edges from passing the
// left and top ones when the form shrinks.
QRect CReportAnchorLayout::Place(const Entry& e, const QRect& area) const {
    const double dw = area.width() - m_built.width();
    const double dh = area.height() - m_built.height();
    const int left = e.built.left() + int(std::lround(e.left * dw));
    const int right = e.built.right() + int(std::lround(e.right * dw));
    const int bottom = e.built.bottom() + int(std::lround(e.bottom * dh));
    return QRect(QPoint(area.left() + left, area.top() + e.built.top()),
                 QPoint(area.left() + std::max(left, right), area.top() + std::max(e.built.top(), bottom)));
}

void CReportAnchorLayout::setGeometry(const QRect& rect) {
    // The base class keeps the rectangle that geometry() returns.
    QLayout::setGeometry(rect);
    for (const Entry& e : m_entries) {
        e.item->setGeometry(Place(e, rect));
    }
}

// --- rows of a grid ---

const ReportCell* CReportGridSource::Cell(int row, int item) const {
    // An index out of range gives null, so a grid that still asks for a row after the rows became
    // fewer reads nothing.
    if (row < 0 || row >= int(rows.size())) {
        return nullptr;
    }
    const auto& cells = rows[size_t(row)].cells;
    return item >= 0 && item < int(cells.size()) ? &cells[size_t(item)] : nullptr;
}

// Without a cell the metrics stay as the grid passed them in.
void CReportGridSource::GetItemMetrics(const CReportDrawArgs& args, CReportItemMetrics& metrics) const {
    const ReportCell* cell = Cell(args.row, args.column);
    if (!cell) {
        return;
    }
    metrics.text = cell->text;
    metrics.textColor = cell->textColor;
    metrics.backgroundColor = cell->background;
    metrics.font = cell->bold ? CReportItemMetrics::Font::Bold : CReportItemMetrics::Font::Text;
}

// Number, date and time cells are sorted by value and the others by text. By text "10" would come
// before "9"; by number 9 comes first.
GroupGridKey CReportGridSource::GetSortKey(int row, int item) const {
    GroupGridKey key;
    const ReportCell* cell = Cell(row, item);
    if (!cell) {
        return key;
    }
    key.text = cell->text;
    if (cell->kind == ReportCell::Kind::Number || cell->kind == ReportCell::Kind::Date ||
        cell->kind == ReportCell::Kind::Time) {
        key.numeric = true;
        key.number = cell->number;
    }
    return key;
}

// --- the view ---

CReportsListView::CReportsListView(QWidget* parent) : CFrameView(kReportsListView, parent), m_calc(this) {
    setObjectName(QStringLiteral("CReportsListView"));
    // The current month until the stored report period is read.
    const QDate today = QDate::currentDate();
    const QDate first(today.year(), today.month(), 1);
    m_calc.m_dtPeriodStart = QDateTime(first, QTime(0, 0));
    // The day before the first of the next month, which gets the month's length right: for
    // February 2024 that is 1 March less one day, 29 February.
    m_calc.m_dtPeriodEnd = QDateTime(first.addMonths(1).addDays(-1), QTime(0, 0));
    // No kind yet; OnInitialUpdate chooses one from the administrator's rights.
    m_calc.m_nReportKind = -1;
    // Registered before the templates are installed, because the shipped layouts are in these
    // resources.
    InitReportTemplateResources();
    InstallReportTemplates();
    // Kept in a member so that another runner can take the dialog's place. It returns true for an
    // accepted dialog that changed something, which makes the caller work the reports out again.
    runEventDataDialog = [this](CTnaDayData& day, const QString& name, TnaTime dayStart,
                                const QString& result) {
        CTNAEventDataDlg dialog(day, name, dayStart, result, this);
        return dialog.exec() == QDialog::Accepted && dialog.Changed();
    };
    // Reads the period, kind and captions from the view at the time of the call, so OnPreview must
    // have filled the captions before. The dialog shows its own message when it cannot open, so
    // its return value is not needed.
    runPreviewDialog = [](CReportsListView& view) {
        ReportPreviewInput input;
        input.kind = view.m_calc.m_nReportKind;
        input.start = view.m_calc.m_dtPeriodStart;
        input.end = view.m_calc.m_dtPeriodEnd;
        input.captions = view.m_strCaptions;
        input.resultIndex = view.m_nResultIndex;
        CReportPreviewDlg dialog(input, &view);
        dialog.DoModal();
    };
    // The widgets must exist before OnInitialUpdate enables, fills and shows them.
    BuildLayout();
    OnInitialUpdate();
}

CReportsListView::~CReportsListView() {
    // Covers a view that is destroyed without having been closed; closeEvent sets the flag so that
    // the layouts are not written twice.
    if (!m_layoutsSaved) {
        SaveGridLayouts();
    }
    for (auto* grid : m_grids) {
        // The sources are members and go before the grids, which are child widgets deleted later
        // by the base class, so the grids must let go of them here.
        grid->SetSource(nullptr);
    }
}

void CReportsListView::closeEvent(QCloseEvent* event) {
    SaveGridLayouts();
    m_layoutsSaved = true;
    CFrameView::closeEvent(event);
}

void CReportsListView::BuildLayout() {
    m_conditionsBox = new QGroupBox(LoadString(69000), this);
    auto* conditions = new QGridLayout(m_conditionsBox);
    m_companyCombo = new QComboBox(m_conditionsBox);
    m_departmentCombo = new QComboBox(m_conditionsBox);
    m_userIdEdit = new QLineEdit(m_conditionsBox);
    // Ten digits are the length of the largest 32-bit id, 4294967295.
    m_userIdEdit->setMaxLength(10);
    m_userIdEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), m_userIdEdit));
    m_userNameEdit = new QLineEdit(m_conditionsBox);
    m_userNameEdit->setMaxLength(255);
    const std::pair<int, QWidget*> rows[] = {
        {69001, m_companyCombo}, {69002, m_departmentCombo}, {69003, m_userIdEdit}, {69004, m_userNameEdit}};
    int r = 0;
    for (const auto& [caption, widget] : rows) {
        conditions->addWidget(new QLabel(LoadString(caption), m_conditionsBox), r, 0);
        conditions->addWidget(widget, r, 1);
        ++r;
    }
    // The filters widen with their box.
    conditions->setColumnStretch(1, 1);

    // Inside the kind and period boxes the controls keep their width and follow the box's left edge.
    m_kindBox = new QGroupBox(LoadString(69005), this);
    auto* kinds = new QGridLayout(m_kindBox);
    m_kindGroup = new QButtonGroup(this);
    for (int k = 0; k < 5; ++k) {
        m_kindRadios[size_t(k)] = new QRadioButton(LoadString(kKindCaptions[k]), m_kindBox);
        // The button's id is the kind number itself: UpdateData stores checkedId as the kind and
        // uses the kind as an index into the radios.
        m_kindGroup->addButton(m_kindRadios[size_t(k)], k);
        // Three to a row: kinds 3 and 4 fall on row 1, columns 0 and 1, which leaves column 2 of
        // that row for the result list and its button.
        kinds->addWidget(m_kindRadios[size_t(k)], k / 3, k % 3);
    }
    m_resultList = new QComboBox(m_kindBox);
    m_showButton = new QPushButton(LoadString(69011), m_kindBox);
    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(m_resultList);
    resultRow->addWidget(m_showButton);
    kinds->addLayout(resultRow, 1, 2);
    kinds->setColumnStretch(3, 1);
    m_periodBox = new QGroupBox(LoadString(69012), this);
    auto* period = new QHBoxLayout(m_periodBox);
    m_periodStart = new QDateEdit(m_periodBox);
    m_periodEnd = new QDateEdit(m_periodBox);
    for (QDateEdit* picker : {m_periodStart, m_periodEnd}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        picker->setMinimumWidth(120);
    }
    period->addWidget(m_periodStart);
    period->addWidget(new QLabel(LoadString(69013), m_periodBox));
    period->addWidget(m_periodEnd);
    period->addStretch(1);

    m_downloadButton = new QPushButton(LoadString(69014), this);
    m_refreshButton = new QPushButton(LoadString(69015), this);
    m_rebuildAllBox = new QCheckBox(LoadString(69016), this);
    // Off until OnInitialUpdate has looked at manage right 1024.
    m_rebuildAllBox->setEnabled(false);
    m_previewButton = new QPushButton(LoadString(69017), this);
    m_csvButton = new QPushButton(LoadString(69018), this);
    for (size_t g = 0; g < m_grids.size(); ++g) {
        m_grids[g] = new CGroupGrid(this);
        m_grids[g]->setObjectName(QStringLiteral("ReportGrid%1").arg(kDayGrid + int(g)));
    }

    // The form at its built size, then the anchors: the fractions of a size change that move each
    // control's left and right (top and bottom) edges.
    constexpr int kMargin = 8;
    constexpr int kGap = 6;
    QWidget* buttons[] = {m_downloadButton, m_refreshButton, m_rebuildAllBox, m_previewButton, m_csvButton};
    int buttonWidth = 0;
    int buttonsHeight = 0;
    for (QWidget* w : buttons) {
        buttonWidth = std::max(buttonWidth, w->sizeHint().width());
        buttonsHeight += w->sizeHint().height() + kGap;
    }
    // Both halves get the width of the widest box, so none of the three is cut at the built size.
    const int half = std::max({m_conditionsBox->sizeHint().width(), m_kindBox->sizeHint().width(),
                               m_periodBox->sizeHint().width()});
    const int kindHeight = m_kindBox->sizeHint().height();
    const int periodHeight = m_periodBox->sizeHint().height();
    // The top band is as high as its tallest column. Kind and period boxes of 90 and 50 need 90 +
    // 6 + 50 = 146.
    const int topHeight =
        std::max({m_conditionsBox->sizeHint().height(), kindHeight + kGap + periodHeight, buttonsHeight});
    const int width = kMargin + half + kGap + half + kGap + buttonWidth + kMargin;
    const int gridTop = kMargin + topHeight + kGap;
    const int height = gridTop + 360 + kMargin;
    auto* layout = new CReportAnchorLayout(QSize(width, height));
    const int right = kMargin + 2 * half + 2 * kGap;
    // The conditions box ends, and the kind and period boxes begin, at half of the extra width, so
    // the two halves share it equally and the gap between them stays.
    layout->Add(m_conditionsBox, QRect(kMargin, kMargin, half, topHeight), 0, 0.5);
    layout->Add(m_kindBox, QRect(kMargin + half + kGap, kMargin, half, kindHeight), 0.5, 1);
    layout->Add(m_periodBox, QRect(kMargin + half + kGap, kMargin + kindHeight + kGap, half, periodHeight),
                0.5, 1);
    int y = kMargin + 6;
    for (QWidget* w : buttons) {
        // Both edges follow the form's right edge, so the buttons move and keep their width.
        layout->Add(w, QRect(right, y, buttonWidth, w->sizeHint().height()), 1, 1);
        y += w->sizeHint().height() + kGap;
    }
    // The grids lie on the same rectangle and visibility picks the one shown. The bottom anchor of
    // 1 gives them the whole of any extra height.
    for (CGroupGrid* grid : m_grids) {
        layout->Add(grid, QRect(kMargin, gridTop, width - 2 * kMargin, 360), 0, 1, 1);
    }
    setLayout(layout);

    // This signal comes from a click and not from setChecked, so UpdateData(false) can set the
    // radios without starting OnReportKind again.
    connect(m_kindGroup, &QButtonGroup::idClicked, this, [this](int) { OnReportKind(); });
    connect(m_showButton, &QPushButton::clicked, this, &CReportsListView::OnShowResultRows);
    connect(m_refreshButton, &QPushButton::clicked, this, [this] { m_calc.RefreshReports(); });
    // The controls are taken in first, because the handler works on the calculation's fields, and
    // then written back, because it may change them.
    connect(m_rebuildAllBox, &QCheckBox::clicked, this, [this] {
        UpdateData(true);
        m_calc.OnRebuildAllClicked();
        UpdateData(false);
    });
    connect(m_downloadButton, &QPushButton::clicked, this, &CReportsListView::OnDownloadLogs);
    connect(m_csvButton, &QPushButton::clicked, this, &CReportsListView::OnExportCsv);
    connect(m_previewButton, &QPushButton::clicked, this, &CReportsListView::OnPreview);
    // Sent for a choice by the user and not for a refill. UpdateData does not carry the company
    // and department filters, so these two handlers are how a choice reaches the calculation.
    connect(m_companyCombo, &QComboBox::activated, this,
            [this](int) { m_calc.m_nCompanyFilter = m_companyCombo->currentData().toInt(); });
    connect(m_departmentCombo, &QComboBox::activated, this,
            [this](int) { m_calc.m_nDepartmentFilter = m_departmentCombo->currentData().toInt(); });
    connect(m_grids[kDay], &CGroupGrid::rowDoubleClicked, this,
            [this](int record, int) { OnGridDblClick(record); });
    for (int g = 0; g < int(m_grids.size()); ++g) {
        QHeaderView* header = m_grids[size_t(g)]->View()->header();
        // Drops the grid's own handler for the header's menu; otherwise a right click would be
        // answered twice.
        QObject::disconnect(header, &QWidget::customContextMenuRequested, m_grids[size_t(g)], nullptr);
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this, [this, g, header](const QPoint& pos) {
            const int column = header->logicalIndexAt(pos);
            if (column < 0) {
                return;
            }
            QMenu* menu = BuildHeaderMenu(g, column);
            QAction* chosen = menu->exec(header->mapToGlobal(pos));
            // A menu closed without a choice gives no action and so command 0, which does nothing.
            // The command is read before the menu goes, because the actions belong to it.
            const int command = chosen ? chosen->data().toInt() : 0;
            menu->deleteLater();
            if (command) {
                ExecuteHeaderCommand(g, command, column);
            }
        });
    }
    // Per-person groups are formed by id, so the caption gets the name from the record it is asked
    // for. The kind is tested at each call, so the decorator can stay installed for the other
    // kinds.
    m_grids[kDay]->Model()->groupCaptionDecorator = [this](int record, const QString& caption) {
        if (m_calc.m_nReportKind != kReportPerPerson) {
            return caption;
        }
        const ReportCell* name = m_sources[kDay].Cell(record, kDayItemName);
        return caption + QLatin1Char(' ') + (name ? name->text : QString());
    };
}

// Chooses the kind and the filters from the rights first, then builds the grids, lays the stored
// layouts over them and finally writes the fields to the controls. CreateGrids depends on the kind
// and on the id filter, so the rights must come before it.
void CReportsListView::OnInitialUpdate() {
    m_calc.m_nReportKind = kReportDaily;
    if (theApp.HasManageAuthority(1024)) {
        m_rebuildAllBox->setEnabled(true);
    } else {
        m_rebuildAllBox->setEnabled(false);
        m_calc.m_bRebuildAll = 0;
    }
    // The narrower case is tested first: the right to user reports without the right to all
    // reports limits the view to the administrator's own id, even together with the manage right.
    // With none of these rights the kind stays daily and the filters stay as built.
    const bool ownOnly = theApp.HasViewAuthority(kViewUserReports) && !theApp.HasViewAuthority(kViewReports);
    const bool all = theApp.HasViewAuthority(kViewReports) || theApp.HasManageAuthority(kManageReports);
    QWidget* filters[] = {m_companyCombo, m_departmentCombo, m_userIdEdit, m_userNameEdit, m_downloadButton};
    if (ownOnly) {
        m_calc.m_nUserIDFilter = theApp.m_AdminData.strUserID.toUInt();
        m_calc.m_nReportKind = kReportPerPerson;
        for (QWidget* w : filters) {
            w->setEnabled(false);
        }
    } else if (all) {
        m_calc.m_nUserIDFilter = 0;
        m_calc.m_nReportKind = kReportDaily;
        for (QWidget* w : filters) {
            w->setEnabled(true);
        }
    }
    // Both ends must be valid; otherwise the current month set in the constructor remains.
    if (theApp.ReportStart.isValid() && theApp.ReportEnd.isValid()) {
        m_calc.m_dtPeriodStart = theApp.ReportStart;
        m_calc.m_dtPeriodEnd = theApp.ReportEnd;
    }
    // The preview needs view right 4096 (the system-version test always passes here).
    m_previewButton->setEnabled(theApp.HasViewAuthority(4096) != 0);

    CreateGrids();
    // A stored layout is applied to existing columns, so this must follow CreateGrids.
    LoadGridLayouts();

    m_resultList->clear();
    for (const ReportResultEntry& entry : ReportResultList()) {
        // The entries follow the order of the result list, because the entry's index, not its
        // mask, is what filters the day rows.
        m_resultList->addItem(LoadString(entry.stringId), entry.mask);
    }
    if (m_resultList->currentIndex() < 0 || m_nResultIndex < 0) {
        m_resultList->setCurrentIndex(0);
        m_nResultIndex = 0;
    }
    const bool other = m_calc.m_nReportKind == kReportOther;
    m_resultList->setEnabled(other);
    m_showButton->setEnabled(other);
    for (size_t g = 0; g < m_grids.size(); ++g) {
        m_grids[g]->setVisible(int(g) == GridOfKind());
    }
    UpdateData(false);
}

void CReportsListView::CreateGrids() {
    const CustomFieldSettings& settings = g_UserListLogic.m_customFields;
    // In grid order: m_grids, m_sources and the layout keys are indexed by the same number.
    const std::vector<ReportColumnDef> defs[3] = {DayGridColumns(settings), DailySummaryGridColumns(),
                                                  SummaryGridColumns(settings)};
    for (size_t g = 0; g < m_grids.size(); ++g) {
        std::vector<GroupGridColumn> columns;
        for (const ReportColumnDef& def : defs[g]) {
            GroupGridColumn column;
            column.item = def.item;
            column.header = def.caption;
            column.width = def.width;
            column.visible = def.visible;
            columns.push_back(column);
        }
        m_grids[g]->SetSource(&m_sources[g]);
        m_grids[g]->SetColumns(std::move(columns));
    }
    // UpdateData(false) leaves this box alone while the text filter is empty, so the number put
    // here, such as the own id of a restricted administrator, stays visible.
    m_userIdEdit->setText(QString::number(m_calc.m_nUserIDFilter));
    FillCompanyCombo();
    FillDepartmentCombo();
    // Only the result cells are editable, and only with manage right 512.
    CGroupGridModel* dayModel = m_grids[kDay]->Model();
    if (theApp.HasManageAuthority(kManageReports)) {
        // Tested by item and not by column position, so it holds wherever the column stands.
        dayModel->isEditable = [](int, int item) { return item == kDayItemResult; };
        // The grid's view does not take ownership of a delegate; its parent, this view, deletes
        // it.
        m_grids[kDay]->View()->setItemDelegateForColumn(dayModel->ColumnOfItem(kDayItemResult),
                                                        new CResultCellDelegate(this));
        // A click on a selected cell or the edit key opens the list. A double click is left out
        // because it opens the event dialog.
        m_grids[kDay]->View()->setEditTriggers(QAbstractItemView::SelectedClicked |
                                               QAbstractItemView::EditKeyPressed);
    } else {
        dayModel->isEditable = nullptr;
        m_grids[kDay]->View()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }
    ApplyKindLayout();
}

// Sets grouping and sort from the kind alone and repopulates all three grids. It starts by
// clearing both everywhere, so nothing of the previous kind or of a loaded layout remains. Daily
// reports are grouped by date and sorted by id, per-person reports the other way round.
void CReportsListView::ApplyKindLayout() {
    // Grouping and sort take column numbers, so the items are looked up in the model first.
    auto column = [this](int grid, int item) { return m_grids[size_t(grid)]->Model()->ColumnOfItem(item); };
    for (auto* grid : m_grids) {
        grid->Model()->SetGroups({});
        grid->Model()->SetSort(-1, true);
    }
    switch (m_calc.m_nReportKind) {
    case kReportDaily:
    case kReportOther:
        m_grids[kDay]->Model()->SetGroups({column(kDay, kDayItemDate)});
        m_grids[kDay]->Model()->SetSort(column(kDay, kDayItemID), true);
        break;
    case kReportPerPerson:
        m_grids[kDay]->Model()->SetGroups({column(kDay, kDayItemID)});
        m_grids[kDay]->Model()->SetSort(column(kDay, kDayItemDate), true);
        break;
    case kReportDailySummary:
        m_grids[kDailySummary]->Model()->SetSort(column(kDailySummary, 0), true);
        break;
    case kReportSummary:
        m_grids[kSummary]->Model()->SetSort(column(kSummary, 0), true);
        break;
    default:
        break;
    }
    for (auto* grid : m_grids) {
        grid->SetItemsInGroups(false);
        grid->Repopulate();
    }
}

void CReportsListView::LoadGridLayouts() {
    auto settings = OpenSettingsFile();
    for (size_t g = 0; g < m_grids.size(); ++g) {
        // Empty when no layout was saved yet; the grid then keeps the columns that CreateGrids
        // gave it.
        const QByteArray stored = settings->value(QLatin1String(kLayoutKeys[g])).toByteArray();
        if (!stored.isEmpty()) {
            m_grids[g]->LoadLayout(stored); // an unreadable layout leaves the built one
        }
    }
    // The kind decides grouping and sort whatever the stored layout says.
    ApplyKindLayout();
}

void CReportsListView::SaveGridLayouts() {
    auto settings = OpenSettingsFile();
    for (size_t g = 0; g < m_grids.size(); ++g) {
        settings->setValue(QLatin1String(kLayoutKeys[g]), m_grids[g]->SaveLayout());
    }
    settings->sync();
}

// With true the controls overwrite the fields, with false the fields overwrite the controls. A
// handler that changes a field must therefore write it back before the next UpdateData(true), or
// the control's old value returns.
void CReportsListView::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        m_nResultIndex = m_resultList->currentIndex();
        m_calc.m_dtPeriodStart = QDateTime(m_periodStart->date(), QTime(0, 0));
        m_calc.m_dtPeriodEnd = QDateTime(m_periodEnd->date(), QTime(0, 0));
        m_calc.m_strUserNameFilter = m_userNameEdit->text();
        m_calc.m_strUserIDFilter = m_userIdEdit->text();
        m_calc.m_nReportKind = m_kindGroup->checkedId();
        m_calc.m_bRebuildAll = m_rebuildAllBox->isChecked() ? 1 : 0;
        return;
    }
    m_resultList->setCurrentIndex(m_nResultIndex);
    m_periodStart->setDate(DateOf(m_calc.m_dtPeriodStart));
    m_periodEnd->setDate(DateOf(m_calc.m_dtPeriodEnd));
    m_userNameEdit->setText(m_calc.m_strUserNameFilter);
    // An empty filter does not clear the box, which keeps the number that CreateGrids put there.
    if (!m_calc.m_strUserIDFilter.isEmpty()) {
        m_userIdEdit->setText(m_calc.m_strUserIDFilter);
    }
    // The kind is an index into the five radios, so a value such as -1 must not get through.
    if (m_calc.m_nReportKind >= 0 && m_calc.m_nReportKind < 5) {
        m_kindRadios[size_t(m_calc.m_nReportKind)]->setChecked(true);
    }
    m_rebuildAllBox->setChecked(m_calc.m_bRebuildAll != 0);
}

// Daily, per-person and other reports share the day grid and differ in grouping, sort and rows.
int CReportsListView::GridOfKind() const {
    switch (m_calc.m_nReportKind) {
    case kReportDailySummary:
        return kDailySummary;
    case kReportSummary:
        return kSummary;
    default:
        return kDay;
    }
}

void CReportsListView::FillDayGrid() {
    BuildDayGridRows();
    m_grids[kDay]->Repopulate();
}

// Replaces the rows without telling the grid. The caller must repopulate afterwards, as
// FillDayGrid does directly and OnReportKind does through ApplyKindLayout.
void CReportsListView::BuildDayGridRows() {
    // The result choice counts for the kind "other" alone, and the rest pass -1. With no entry
    // selected that kind passes 0, so that it does not send the value of the others.
    const int filter = m_calc.m_nReportKind == kReportOther ? std::max(0, m_nResultIndex) : -1;
    m_sources[kDay].rows =
        BuildDayRows(m_calc.DayRecordMap, g_UserListLogic.m_customFields, FindUser, filter, [](int i, int n) {
            // Progress is shown at each 256th record, so the display does not slow the build down.
            // Record 512 of 2000 gives 512 * 100 / 2000 = 25 percent.
            if (n > 0 && i % 256 == 0) {
                ShowProgressById(9014, i * 100 / n);
            }
        });
}

void CReportsListView::FillDailySummaryGrid() {
    // The summary asks about a date and not about a person, so in the group case the holiday test
    // gets the user found under id 0.
    m_sources[kDailySummary].rows = BuildDailySummaryRows(m_calc.DateSummaryMap, [this](TnaTime date) {
        const CivilTime c = TnaCivil(date);
        if (theApp.UseAccessGroupEx) {
            return m_calc.IsGroupHoliday(c.month, c.day, c.year, g_UserList.FindUserByID(0));
        }
        return m_calc.IsHoliday(c.month, c.day, c.year);
    });
    m_grids[kDailySummary]->Repopulate();
}

// Reads the user summaries as they stand, so after a change to a day BuildSummaries has to run
// first.
void CReportsListView::FillSummaryGrid() {
    m_sources[kSummary].rows =
        BuildSummaryRows(m_calc.UserSummaryMap, g_UserListLogic.m_customFields, FindUser);
    m_grids[kSummary]->Repopulate();
}

void CReportsListView::ClearGrids() {
    for (size_t g = 0; g < m_grids.size(); ++g) {
        m_sources[g].rows.clear();
        // The grid must drop its record numbers together with the rows they point to.
        m_grids[g]->Repopulate();
    }
}

// Switches the grid, the controls and the grouping to the clicked kind. For "other" the day rows
// are not rebuilt here: they stay as they are until the show button applies the chosen result. For
// the rest they are, which also removes the result filter of an earlier "other" report.
void CReportsListView::OnReportKind() {
    UpdateData(true);
    if (m_calc.m_nReportKind != kReportOther) {
        // The grids are rebuilt once below, with the kind's grouping and sort.
        BuildDayGridRows();
        HidePopups();
    }
    const int shown = GridOfKind();
    for (size_t g = 0; g < m_grids.size(); ++g) {
        m_grids[g]->setVisible(int(g) == shown);
    }
    const bool other = m_calc.m_nReportKind == kReportOther;
    m_resultList->setEnabled(other);
    m_showButton->setEnabled(other);
    // Repopulates the grids, so it must come after the rows were rebuilt.
    ApplyKindLayout();
    AppendGroupNames();
    UpdateData(false);
}

void CReportsListView::AppendGroupNames() {
    // The per-person captions carry the name through the model's caption decorator; repaint them.
    if (m_calc.m_nReportKind == kReportPerPerson) {
        m_grids[kDay]->View()->viewport()->update();
    }
}

void CReportsListView::OnShowResultRows() {
    // Takes in the chosen result, by which the rows are then filtered.
    UpdateData(true);
    FillDayGrid();
    HidePopups();
}

// Comes from the cell's list by a queued call. Stores the result for the day and, once that has
// worked, refills the day grid and works both summaries out again.
void CReportsListView::OnResultChosen(int record, int code) {
    const ReportCell* cell = m_sources[kDay].Cell(record, kDayItemResult);
    const ReportRow& row = m_sources[kDay].rows[size_t(std::max(0, record))];
    // Choosing the result that the cell already has changes nothing, and a row without a day has
    // nothing to store it in.
    if (!cell || cell->resultCode == code || !row.day) {
        return;
    }
    // The row supplies just the key; the change is made on the record in the calculation's own
    // map.
    CTnaDayData* day = m_calc.DayRecordMap.Lookup(row.day->strKey);
    if (!day) {
        return;
    }
    // Remembered because the refill rebuilds the grid, and the user should stay at the same place.
    const int top = m_grids[kDay]->TopRow();
    if (!AssignDayResult(*day, code, g_UserList.FindUserByID(day->nUserID))) {
        // Nothing was stored: the day and its cell keep their result.
        AfxMessageBox(LoadString(2204));
        m_grids[kDay]->Model()->RecordChanged(record);
        return;
    }
    FillDayGrid();
    SetTopRow(top);
    // The summaries are derived from the day records, so they are built again before the two
    // summary grids read them.
    m_calc.BuildSummaries();
    FillDailySummaryGrid();
    FillSummaryGrid();
    HidePopups();
}

// Keeps at least seven columns that carry data. In the day grid the columns naming the group are
// not counted: the date in a daily report, id and name otherwise. A per-person report with 9
// visible columns including id and name counts 7 and refuses; with 10 it counts 8 and allows. The
// summary grid counts all its visible columns.
bool CReportsListView::RemoveColumnEnabled(int grid) const {
    const CGroupGrid* g = m_grids[size_t(grid)];
    const std::vector<int> visible = g->VisibleColumns();
    if (grid == kSummary) {
        return visible.size() >= 8;
    }
    int counted = 0;
    for (int column : visible) {
        const int item = g->Model()->Columns()[size_t(column)].item;
        const bool skipped = m_calc.m_nReportKind == kReportDaily
                                 ? item == kDayItemDate
                                 : item == kDayItemID || item == kDayItemName;
        counted += skipped ? 0 : 1;
    }
    return counted > 7;
}

// Each action carries a command code for ExecuteHeaderCommand. The menu is a child of the view, so
// the caller should delete it after use or it stays until the view goes.
QMenu* CReportsListView::BuildHeaderMenu(int grid, int column) {
    CGroupGrid* g = m_grids[size_t(grid)];
    const auto& columns = g->Model()->Columns();
    const int count = int(columns.size());
    auto* menu = new QMenu(this);
    auto add = [](QMenu* m, const QString& text, int command) {
        QAction* action = m->addAction(text);
        action->setData(command);
        return action;
    };
    // The daily summary grid offers neither showing nor removing columns.
    const bool hasColumnMenu = grid != kDailySummary;
    if (hasColumnMenu) {
        QMenu* hidden = menu->addMenu(LoadString(254));
        for (int c = 0; c < count; ++c) {
            if (columns[size_t(c)].exists && !g->IsColumnVisible(c)) {
                // The column number is added to the base code, and ExecuteHeaderCommand subtracts
                // it again.
                add(hidden, columns[size_t(c)].header, CGroupGrid::kToggleColumn + c);
            }
        }
        hidden->setEnabled(!hidden->isEmpty());
    }
    QMenu* sortBy = menu->addMenu(LoadString(136));
    for (int c : g->VisibleColumns()) {
        if (!columns[size_t(c)].header.isEmpty()) {
            add(sortBy, columns[size_t(c)].header, CGroupGrid::kSortByColumn + c);
        }
    }
    sortBy->addSeparator();
    // The code just past the last column stands for the switch of items in groups. With 20
    // columns, offsets 0 to 19 sort by a column and offset 20 is the switch.
    QAction* inGroups = add(sortBy, LoadString(142), CGroupGrid::kSortByColumn + count);
    inGroups->setCheckable(true);
    inGroups->setChecked(g->Model()->ItemsInGroups());
    add(menu, LoadString(145), CGroupGrid::kSortAscending);
    add(menu, LoadString(146), CGroupGrid::kSortDescending);
    menu->addSeparator();
    if (hasColumnMenu) {
        add(menu, LoadString(149), CGroupGrid::kRemoveColumn)->setEnabled(RemoveColumnEnabled(grid));
        menu->addSeparator();
    }
    add(menu, LoadString(151), CGroupGrid::kBestFit);
    QMenu* align = menu->addMenu(LoadString(141));
    const int alignIds[3][2] = {
        {138, CGroupGrid::kAlignLeft}, {139, CGroupGrid::kAlignRight}, {140, CGroupGrid::kAlignCentre}};
    for (int k = 0; k < 3; ++k) {
        QAction* action = add(align, LoadString(alignIds[k][0]), alignIds[k][1]);
        action->setCheckable(true);
        // Relies on the order of the table above: alignment 0 is left, 1 is right and 2 is centre.
        action->setChecked(columns[size_t(column)].alignment == k);
    }
    return menu;
}

// Handles two commands here, showing a hidden column and the switch of items in groups, and leaves
// the rest to the grid. The column count must be the one the menu was built with, because the
// codes are offset by it.
void CReportsListView::ExecuteHeaderCommand(int grid, int command, int column) {
    CGroupGrid* g = m_grids[size_t(grid)];
    const int count = int(g->Model()->Columns().size());
    if (command >= CGroupGrid::kToggleColumn && command < CGroupGrid::kToggleColumn + count) {
        // The hidden column takes the clicked column's place; past 12 columns the clicked one goes.
        const int shown = command - CGroupGrid::kToggleColumn;
        QHeaderView* header = g->View()->header();
        g->SetColumnVisible(shown, true);
        // Sections are moved by their visual positions, which differ from the column numbers once
        // columns have been moved.
        header->moveSection(header->visualIndex(shown), header->visualIndex(column));
        if (g->VisibleColumns().size() > 12) {
            g->SetColumnVisible(column, false);
        }
        return;
    }
    // Must be caught before the grid gets the command, since this code names no column.
    if (command == CGroupGrid::kSortByColumn + count) {
        g->SetItemsInGroups(!g->Model()->ItemsInGroups());
        g->Repopulate();
        return;
    }
    g->ExecuteHeaderCommand(command, column);
}

void CReportsListView::FillCompanyCombo() {
    m_companyCombo->clear();
    m_companyCombo->addItem(LoadString(226), kNoFilter);
    for (int i = 0; i < g_CompanyCodeMap.GetCount(); ++i) {
        const CCodeItem* item = g_CompanyCodeMap.GetAt(i);
        m_companyCombo->addItem(item->strName, item->nIndex);
    }
    m_companyCombo->setCurrentIndex(m_companyCombo->findData(kNoFilter));
    // Selecting an entry in code does not send the signal that sets the filter, so the field is
    // reset here together with the list.
    m_calc.m_nCompanyFilter = kNoFilter;
}

void CReportsListView::FillDepartmentCombo() {
    m_departmentCombo->clear();
    m_departmentCombo->addItem(LoadString(226), kNoFilter);
    for (int i = 0; i < g_DepartmentCodeMap.GetCount(); ++i) {
        const CCodeItem* item = g_DepartmentCodeMap.GetAt(i);
        m_departmentCombo->addItem(item->strName, item->nIndex);
    }
    m_departmentCombo->setCurrentIndex(m_departmentCombo->findData(kNoFilter));
    // Reset by hand for the same reason as the company filter: a refill drops the user's choice in
    // both the list and the field.
    m_calc.m_nDepartmentFilter = kNoFilter;
}

// Table 2 refills the companies and table 3 the departments; other tables do not concern this
// view. A refill also resets that filter.
void CReportsListView::ReloadCodes(int table) {
    if (table == 2) {
        FillCompanyCombo();
    } else if (table == 3) {
        FillDepartmentCombo();
    }
}

void CReportsListView::LoadUserEvents(int reload) {
    TnaCalculation::LoadTNAUserEvents(reload);
}

void CReportsListView::UpdateCaptionText() {
    CMainFrame* frame = GetMainFrameWindow();
    // Another view's status text is left alone while this view is not the current one.
    if (frame && frame->CurrentView() == kReportsListView) {
        frame->SetStatusText(QStringLiteral(" "));
    }
}

// The copy command counts as handled even with nothing selected; the clipboard then keeps its
// content.
bool CReportsListView::OnViewCommand(int commandId) {
    if (commandId == kCopyCommand) {
        const QString text = CopyText();
        if (!text.isEmpty()) {
            QApplication::clipboard()->setText(text);
        }
        return true;
    }
    return false;
}

// Opens the event dialog for a record's day. Group rows, records out of range and days that are no
// longer in the map are passed over.
void CReportsListView::OnGridDblClick(int record) {
    const ReportRow* row = record >= 0 && record < int(m_sources[kDay].rows.size())
                               ? &m_sources[kDay].rows[size_t(record)]
                               : nullptr;
    if (!row || !row->day) {
        return;
    }
    CTnaDayData* day = m_calc.DayRecordMap.Lookup(row->day->strKey);
    if (!day) {
        return;
    }
    CUserData* user = g_UserList.FindUserByID(day->nUserID);
    // A day may belong to a user who is not in the list; a blank stands for the name then.
    const QString name = user ? user->strUserName : QStringLiteral(" ");
    const TnaTime dayStart = m_calc.GetDayStart(TnaDateOf(day->dtDayStart), user);
    QString result;
    // A day with flags shows its own stored result; otherwise the text already shown in the cell
    // is used.
    if (day->nFlags != 0) {
        result = ReportResultText(day->nResult);
    } else {
        const ReportCell* cell = m_sources[kDay].Cell(record, kDayItemResult);
        result = cell ? cell->text : QString();
    }
    // Taken before the dialog, because a refresh afterwards can move the grid.
    const int top = m_grids[kDay]->TopRow();
    // The day goes in by reference, so the dialog can edit the record itself. A refresh follows
    // when it reports a change.
    if (runEventDataDialog && runEventDataDialog(*day, name, dayStart, result)) {
        m_calc.RefreshReports();
    }
    SetTopRow(top);
}

void CReportsListView::SetTopRow(int row) {
    m_grids[kDay]->SetTopRow(row);
}

void CReportsListView::OnDownloadLogs() {
    // Every device, as if chosen in the device selection.
    for (int i = 0; i < g_DeviceMap.GetCount(); ++i) {
        g_DeviceMap.GetAt(i)->bSelected = 1;
    }
    // The hook is set where the view is registered, which keeps the view itself free of the log
    // view.
    CallRequiredHook("ReportsListView.downloadLogs", downloadLogs);
}

// Uses the order of VisibleColumns, as VisibleRows does, so that captions and cells line up in the
// CSV file.
QStringList CReportsListView::VisibleCaptions(int grid) const {
    QStringList captions;
    const CGroupGrid* g = m_grids[size_t(grid)];
    for (int column : g->VisibleColumns()) {
        captions << g->Model()->Columns()[size_t(column)].header;
    }
    return captions;
}

std::vector<QStringList> CReportsListView::VisibleRows(int grid) const {
    std::vector<QStringList> out;
    const CGroupGrid* g = m_grids[size_t(grid)];
    const CGroupGridModel* model = g->Model();
    const std::vector<int> columns = g->VisibleColumns();
    std::vector<int> items;
    for (int column : columns) {
        items.push_back(model->Columns()[size_t(column)].item);
    }
    // Every record in display order, group rows left out.
    std::vector<int> records;
    for (int r = 0; r < model->rowCount(); ++r) {
        // Asked for each top-level row: a group adds the records beneath it, so the list runs in
        // display order and not in the order of the source.
        model->CollectRecords(model->index(r, 0), records);
    }
    out.reserve(records.size());
    for (int record : records) {
        QStringList texts;
        for (int item : items) {
            if (const ReportCell* cell = m_sources[size_t(grid)].Cell(record, item)) {
                texts << cell->text;
            }
        }
        out.push_back(texts);
    }
    return out;
}

// Makes one line for each selected record, with tabs between the visible columns, which a
// spreadsheet takes as cells.
QString CReportsListView::CopyText() const {
    const int grid = GridOfKind();
    const CGroupGrid* g = m_grids[size_t(grid)];
    std::vector<int> items;
    for (int column : g->VisibleColumns()) {
        items.push_back(g->Model()->Columns()[size_t(column)].item);
    }
    QStringList lines;
    for (int record : g->SelectedRecords()) {
        QStringList texts;
        for (int item : items) {
            const ReportCell* cell = m_sources[size_t(grid)].Cell(record, item);
            // A missing cell still gives an empty field, so that the later ones keep their
            // columns.
            texts << (cell ? cell->text : QString());
        }
        lines << texts.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

void CReportsListView::OnExportCsv() {
    UpdateData(true);
    const int grid = GridOfKind();
    const QStringList captions = VisibleCaptions(grid);
    const std::vector<QStringList> rows = VisibleRows(grid);
    // Tested before a file is asked for, so no name is chosen for an export without content.
    if (captions.isEmpty() || rows.empty()) {
        ShowStatusMessageById(2582, 2000);
        return;
    }
    QString path;
    if (!Prompter().ChooseSaveFile(QString(), QStringLiteral("*.csv"), LoadString(69019), path) ||
        path.isEmpty()) {
        return;
    }
    // A file that could not be opened and one that could not be written to the end get different
    // messages; success shows in the status bar for three seconds.
    switch (WriteFileWhole(path, ReportCsvBytes(captions, rows))) {
    case WriteFileResult::OpenFailed:
        AfxMessageBox(LoadString(2577));
        break;
    case WriteFileResult::WriteFailed:
        AfxMessageBox(LoadString(2127));
        break;
    case WriteFileResult::Written:
        ShowStatusMessage(LoadString(71501).arg(QDir::toNativeSeparators(path)), 3000); // "저장했습니다: %1"
        break;
    }
}

// Hands the visible columns and records to the local report table and then opens the preview on
// it. The dialog gets the kind, period and captions through the view, so the captions must be
// filled before the runner is called.
void CReportsListView::OnPreview() {
    UpdateData(true);
    m_strCaptions.clear();
    const int grid = GridOfKind();
    const CGroupGrid* g = m_grids[size_t(grid)];
    std::vector<PrepareColumn> visible;
    for (int column : g->VisibleColumns()) {
        const GroupGridColumn& c = g->Model()->Columns()[size_t(column)];
        visible.push_back({c.item, c.header});
    }
    std::vector<int> records;
    for (int r = 0; r < g->Model()->rowCount(); ++r) {
        g->Model()->CollectRecords(g->Model()->index(r, 0), records);
    }
    const CReportGridSource& source = m_sources[size_t(grid)];
    const int status = FillPrepareReport(
        g_LocalDatabase, m_calc.m_nReportKind, visible, int(records.size()),
        [&](int row, int item) {
            // The row is a position in display order and not a record number: with records {4, 1},
            // row 0 reads record 4.
            const ReportCell* cell = source.Cell(records[size_t(row)], item);
            return cell ? cell->text : QString();
        },
        &m_strCaptions);
    // A status other than 0 is the id of the message to show, and the preview is not opened.
    if (status != 0) {
        ShowStatusMessageById(status, 2000);
        return;
    }
    if (runPreviewDialog) {
        runPreviewDialog(*this);
    }
}

namespace {

// Button 1488: the log view's download of new logs, with its device choice, progress and status
// word; the report rows are worked out again when it stored new logs.
void DownloadWithLogView(CReportsListView& view) {
    CMainFrame* frame = GetMainFrameWindow();
    // The log view is null when there is no main frame, or when that place holds no log view;
    // nothing is downloaded then.
    auto* logView = frame ? dynamic_cast<CLogListView*>(frame->View(kLogListView)) : nullptr;
    if (!logView) {
        return;
    }
    logView->Logic().DownloadNewLogs();
    // Working the reports out again is needed just when new logs came in.
    if (logView->Logic().LastStoredCount() > 0) {
        view.Calculation().RefreshReports();
    }
}

} // namespace

// Installs the rule dialogs and registers the factory by which the frame creates this view.
void RegisterReportsListView() {
    InstallTnaRuleDialogs();
    RegisterFrameView(kReportsListView, [](QWidget* parent) -> CFrameView* {
        auto* view = new CReportsListView(parent);
        // The hook captures the view's raw pointer, but it is stored in that same view and so goes
        // with it.
        view->downloadLogs = [view] { DownloadWithLogView(*view); };
        return view;
    });
}
