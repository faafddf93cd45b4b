/*
 * Shows records in a table with buttons to add, modify and delete them. CTnaRecordListDlg owns a
 * record list that holds the rows and carries out the edits; the model only reads that list for
 * the view. Clicks go to the list with the selected record indexes, and the list reports back
 * through rowsChanged, on which the model is reset and the columns are sized again. Each derived
 * dialog supplies its own list and a runDialog callback that opens the matching editor, and then
 * calls Refresh. InstallTnaRuleDialogs makes the dialogs reachable through the frame hooks.
 */
#include "logs/reports/ui/TnaRuleDialogs.h"

#include "core/StringTable.h"
#include "frame/FrameHooks.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

// --- model ---

CTnaRecordListModel::CTnaRecordListModel(CTnaRecordListBase& list, QObject* parent)
    : QAbstractTableModel(parent), m_list(list), m_columns(list.Columns()) {}

// A valid parent is a cell, and the cells of a flat table have no children, so the answer for it
// is 0.
int CTnaRecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_list.rows.size());
}

int CTnaRecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Besides text and alignment, UserRole gives the record's own index, which SelectedIndexes hands
// to the list instead of a row number.
QVariant CTnaRecordListModel::data(const QModelIndex& index, int role) const {
    // The row is checked against the list as it is now, since the list owns the rows and can
    // change them before the view is told.
    if (!index.isValid() || index.row() >= int(m_list.rows.size())) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return m_list.rows[size_t(index.row())].cells.value(index.column());
    }
    if (role == Qt::TextAlignmentRole) {
        return int(Qt::AlignCenter);
    }
    if (role == Qt::UserRole) {
        return m_list.rows[size_t(index.row())].index;
    }
    return {};
}

QVariant CTnaRecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < int(m_columns.size())) {
        return LoadString(m_columns[size_t(section)].captionId);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// The list holds the new rows already when this runs, so the two calls enclose nothing; they make
// the view read everything again. A reset also drops the selection.
void CTnaRecordListModel::Reset() {
    beginResetModel();
    endResetModel();
}

// --- the list dialog ---

CTnaRecordListDlg::CTnaRecordListDlg(std::unique_ptr<CTnaRecordListBase> list, int captionId, QWidget* parent)
    : QDialog(parent), m_list(std::move(list)) {
    setWindowTitle(LoadString(captionId));
    // The model keeps a reference to the list, so m_list must not be replaced while the dialog
    // lives.
    m_model = new CTnaRecordListModel(*m_list, this);
    m_view = new QTableView(this);
    m_view->setObjectName(QStringLiteral("1182"));
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setShowGrid(true);
    m_view->verticalHeader()->hide();
    // Widths come from ApplyColumnWidths; a stretched last section would override the width set
    // for it.
    m_view->horizontalHeader()->setStretchLastSection(false);
    m_view->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);

    m_add = new QPushButton(LoadString(69407), this);
    m_modify = new QPushButton(LoadString(69408), this);
    m_delete = new QPushButton(LoadString(69409), this);
    auto* close = new QPushButton(LoadString(69410), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {m_add, m_modify, m_delete, close}) {
        // QDialog makes its push buttons auto-default, and Enter would then press one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_view, 1);
    layout->addLayout(buttons);

    // Opening: the buttons follow manage right 2048, then the list is filled.
    const bool editable = CTnaRecordListBase::CanEdit();
    for (QPushButton* b : {m_add, m_modify, m_delete}) {
        b->setEnabled(editable);
    }
    // Set before the derived constructors call Refresh, so that the first fill can already reach
    // the view.
    m_list->rowsChanged = [this] {
        m_model->Reset();
        ApplyColumnWidths();
    };
    connect(m_add, &QPushButton::clicked, this, [this] { m_list->OnAdd(); });
    connect(m_modify, &QPushButton::clicked, this, [this] { m_list->OnModify(SelectedIndexes()); });
    connect(m_view, &QTableView::doubleClicked, this, [this] { m_list->OnModify(SelectedIndexes()); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_list->OnDelete(SelectedIndexes()); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    m_view->installEventFilter(this);
    resize(760, 360);
}

CTnaRecordListDlg::~CTnaRecordListDlg() {
    // The callback uses this dialog and its model, so it is removed while both still exist and the
    // list cannot call into a half-destroyed dialog.
    m_list->rowsChanged = nullptr;
}

// Single selection makes this one index, or an empty vector when no row is selected; the list's
// handlers are called in that case too.
std::vector<int> CTnaRecordListDlg::SelectedIndexes() const {
    std::vector<int> indexes;
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
        indexes.push_back(m_model->data(index, Qt::UserRole).toInt());
    }
    return indexes;
}

void CTnaRecordListDlg::ApplyColumnWidths() {
    const std::vector<TnaListColumn> columns = m_list->Columns();
    const int width = m_view->width();
    for (size_t c = 0; c < columns.size(); ++c) {
        // A negative width means the view's width less that amount, but at least 60. With -400, a
        // view 760 wide gives 360, while one 450 wide gives 50, which is raised to 60. Other
        // widths are taken as they stand.
        const int w = columns[c].width < 0 ? std::max(60, width + columns[c].width) : columns[c].width;
        m_view->setColumnWidth(int(c), w);
    }
}

bool CTnaRecordListDlg::eventFilter(QObject* watched, QEvent* event) {
    // A column sized by the list's width follows the list.
    if (watched == m_view && event->type() == QEvent::Resize) {
        ApplyColumnWidths();
    }
    return QDialog::eventFilter(watched, event);
}

CTNARuleListDlg::CTNARuleListDlg(QWidget* parent)
    : CTnaRecordListDlg(std::make_unique<CTnaRuleList>(), 69400, parent) {
    // The editor works on a copy, which goes back only after an accepted edit, so a cancel returns
    // false with rule untouched. The unnamed flag is of no use to this editor.
    Rules().runDialog = [this](CTnaRuleData& rule, bool, bool first) {
        CTNARuleDlg dialog(this);
        dialog.m_rule = rule;
        dialog.m_bFirstRule = first;
        if (dialog.DoModal() != QDialog::Accepted) {
            return false;
        }
        rule = dialog.m_rule;
        return true;
    };
    List().Refresh();
}

CTNARuleGroupListDlg::CTNARuleGroupListDlg(QWidget* parent)
    : CTnaRecordListDlg(std::make_unique<CTnaRuleGroupList>(), 69402, parent) {
    // Here isNew matters as well: the group editor hands it to CheckGroupSave when saving.
    Groups().runDialog = [this](CTnaRuleGroupData& group, bool isNew, bool first) {
        CTNARuleGroupDlg dialog(this);
        dialog.m_group = group;
        dialog.m_bNewGroup = isNew;
        dialog.m_bFirstGroup = first;
        if (dialog.DoModal() != QDialog::Accepted) {
            return false;
        }
        group = dialog.m_group;
        return true;
    };
    List().Refresh();
}

CMonthlyScheduleListDlg::CMonthlyScheduleListDlg(QWidget* parent)
    : CTnaRecordListDlg(std::make_unique<CMonthlyScheduleList>(), 69403, parent) {
    // Neither flag is passed on. The editor's name box can switch to another stored schedule, so
    // schedule receives whatever record the editor ended on.
    Schedules().runDialog = [this](CMonthlyScheduleData& schedule, bool, bool) {
        CMonthlyScheduleDlg dialog(this);
        dialog.m_schedule = schedule;
        if (dialog.DoModal() != QDialog::Accepted) {
            return false;
        }
        schedule = dialog.m_schedule;
        return true;
    };
    List().Refresh();
}

// Has to run before the hooks are used. Each hook builds a new dialog, so its list is refreshed at
// every opening. The Close button goes through reject, so exec then returns QDialog::Rejected.
void InstallTnaRuleDialogs() {
    FrameHooks().tnaRuleListDialog = [] {
        CTNARuleListDlg dialog;
        return dialog.exec();
    };
    FrameHooks().tnaRuleGroupListDialog = [] {
        CTNARuleGroupListDlg dialog;
        return dialog.exec();
    };
    FrameHooks().monthlyRuleListDialog = [] {
        CMonthlyScheduleListDlg dialog;
        return dialog.exec();
    };
}
