/*
 * Lets a user correct the attendance rows of one user's day by hand. A CTnaEventEditor does the
 * adding, changing and deleting; the grid shows only what its Rows() returned, so after each
 * successful change FillGrid fetches the rows again. Selecting a row copies its values into the
 * edit controls below the grid, and Add and Modify read them back from there. Rows are addressed
 * by the editor's own rowIndex, not by grid position. OK and Close only end the dialog with their
 * result; neither saves or undoes anything here.
 */
#include "logs/reports/ui/TnaEventDataDlg.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "logs/reports/ReportRows.h"
#include "platform/SettingsFile.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QTableView>
#include <QTimeEdit>
#include <QVBoxLayout>

// --- rows ---

void CTnaEventRowModel::SetRows(std::vector<TnaEventRow> rows) {
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int CTnaEventRowModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CTnaEventRowModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant CTnaEventRowModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(m_rows.size())) {
        return {};
    }
    const TnaEventRow& row = m_rows[size_t(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return row.dateText;
        case 1:
            return row.timeText;
        case 2:
            return row.eventText;
        default:
            return row.deviceText;
        }
    }
    // The row index is given under UserRole for every column, so SelectedRowIndex can read it from
    // whichever cell selectedRows returns.
    if (role == Qt::UserRole) {
        return row.rowIndex;
    }
    return {};
}

QVariant CTnaEventRowModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // Header captions are consecutive string ids: section 2 reads 30442. Other sections, the
    // vertical header and other roles go to the base class.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 4) {
        return LoadString(30440 + section);
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

// --- dialog ---

CTNAEventDataDlg::CTNAEventDataDlg(CTnaDayData& day, const QString& name, TnaTime dayStart,
                                   const QString& result, QWidget* parent)
    : QDialog(parent), m_editor(day, dayStart) {
    setWindowTitle(LoadString(69405));
    auto readOnly = [this] {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        return edit;
    };
    m_baseDate = readOnly();
    m_userId = readOnly();
    m_name = readOnly();
    m_result = readOnly();
    auto* top = new QGridLayout;
    top->addWidget(new QLabel(LoadString(69457), this), 0, 0);
    top->addWidget(m_baseDate, 0, 1);
    top->addWidget(new QLabel(LoadString(69458), this), 0, 2);
    top->addWidget(m_userId, 0, 3);
    top->addWidget(new QLabel(LoadString(69459), this), 1, 0);
    top->addWidget(m_name, 1, 1);
    top->addWidget(new QLabel(LoadString(69460), this), 1, 2);
    top->addWidget(m_result, 1, 3);

    m_model = new CTnaEventRowModel(this);
    m_grid = new QTableView(this);
    m_grid->setModel(m_model);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->verticalHeader()->hide();
    for (int c = 0; c < 4; ++c) {
        m_grid->setColumnWidth(c, 120);
    }

    // The position in this list is itself the value: DayChoiceOf returns it and AddEvent and
    // ModifyEvent receive it, so the two entries must keep their order.
    m_dayCombo = new QComboBox(this);
    m_dayCombo->addItem(LoadString(30024));
    m_dayCombo->addItem(LoadString(30025));
    m_time = new QTimeEdit(this);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_eventCombo = new QComboBox(this);
    for (const TnaEventChoice& choice : CTnaEventEditor::EventChoices()) {
        m_eventCombo->addItem(choice.text, choice.data);
    }
    m_deviceCombo = new QComboBox(this);
    for (const TnaEventChoice& choice : m_editor.DeviceChoices()) {
        m_deviceCombo->addItem(choice.text, choice.data);
    }
    m_deviceCombo->setCurrentIndex(m_deviceCombo->count() > 0 ? 0 : -1);
    auto* edit = new QGridLayout;
    edit->addWidget(new QLabel(LoadString(69461), this), 0, 0);
    edit->addWidget(m_dayCombo, 0, 1);
    edit->addWidget(new QLabel(LoadString(69462), this), 0, 2);
    edit->addWidget(m_time, 0, 3);
    edit->addWidget(new QLabel(LoadString(69463), this), 1, 0);
    edit->addWidget(m_eventCombo, 1, 1);
    edit->addWidget(new QLabel(LoadString(69464), this), 1, 2);
    edit->addWidget(m_deviceCombo, 1, 3);
    edit->setColumnStretch(1, 1);
    edit->setColumnStretch(3, 1);

    m_addButton = new QPushButton(LoadString(69465), this);
    m_modifyButton = new QPushButton(LoadString(69466), this);
    m_deleteButton = new QPushButton(LoadString(69467), this);
    auto* editButtons = new QHBoxLayout;
    editButtons->addStretch(1);
    for (QPushButton* b : {m_addButton, m_modifyButton, m_deleteButton}) {
        // Buttons in a QDialog are auto-default, so without this Enter in an edit control could
        // press Add, Modify or Delete.
        b->setAutoDefault(false);
        editButtons->addWidget(b);
    }
    auto* note = new QLabel(LoadString(69469), this);
    m_okButton = new QPushButton(LoadString(69468), this);
    m_closeButton = new QPushButton(LoadString(69410), this);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(note, 1);
    bottom->addWidget(m_okButton);
    bottom->addWidget(m_closeButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_grid, 1);
    layout->addLayout(edit);
    layout->addLayout(editButtons);
    layout->addLayout(bottom);

    connect(m_addButton, &QPushButton::clicked, this, &CTNAEventDataDlg::OnAddEvent);
    connect(m_modifyButton, &QPushButton::clicked, this, &CTNAEventDataDlg::OnModifyEvent);
    connect(m_deleteButton, &QPushButton::clicked, this, &CTNAEventDataDlg::OnDeleteEvent);
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Opening.
    m_result->setText(result);
    m_baseDate->setText(ReportDateText(TnaDateOf(day.dtDayStart)));
    m_userId->setText(QString::number(day.nUserID));
    m_name->setText(name);
    // The grid's layout is read once and never written here.
    const QByteArray layoutState = OpenSettingsFile()->value(QStringLiteral("EditEventData")).toByteArray();
    if (!layoutState.isEmpty()) {
        m_grid->horizontalHeader()->restoreState(layoutState);
    }
    FillGrid();
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &CTNAEventDataDlg::OnRowChanged);
    m_grid->setFocus();
    if (m_model->rowCount() > 0) {
        m_grid->selectRow(0);
    }
    // On a day without rows nothing is selected and no signal arrives, so this call is what sets
    // the buttons' first state.
    OnRowChanged();
    resize(560, 480);
}

// Replaces the grid's rows with the editor's present ones and puts the scroll position back, so
// the list doesn't jump after a change. The model reset drops the selection; restoring it is up to
// the caller.
void CTNAEventDataDlg::FillGrid() {
    const int top = m_grid->verticalScrollBar()->value();
    m_model->SetRows(m_editor.Rows());
    m_grid->verticalScrollBar()->setValue(top);
}

int CTNAEventDataDlg::SelectedRowIndex() const {
    const QModelIndexList rows = m_grid->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : m_model->data(rows.first(), Qt::UserRole).toInt();
}

// Translates an editor index back to a grid row by search; if no row carries the index, the
// selection stays as it is.
void CTNAEventDataDlg::SelectRow(int rowIndex) {
    for (int r = 0; r < m_model->rowCount(); ++r) {
        if (m_model->Rows()[size_t(r)].rowIndex == rowIndex) {
            m_grid->selectRow(r);
            return;
        }
    }
}

void CTNAEventDataDlg::OnRowChanged() {
    const int selected = SelectedRowIndex();
    if (selected >= 0) {
        m_lastSelected = selected;
        if (const CTnaLogData* row = m_editor.Row(selected)) {
            m_dayCombo->setCurrentIndex(m_editor.DayChoiceOf(*row));
            // Seconds since midnight of the row's own date, split into clock parts: 34215 gives
            // 34215 / 3600 = 9, 570 % 60 = 30 and 34215 % 60 = 15, so 09:30:15.
            const TnaTime t = row->dtLogTime - TnaDateOf(row->dtLogTime);
            m_time->setTime(QTime(int(t / 3600), int(t / 60 % 60), int(t % 60)));
            // findData returns -1 for a code the list doesn't offer, which leaves that combo
            // without a choice.
            m_eventCombo->setCurrentIndex(m_eventCombo->findData(row->nEvent));
            m_deviceCombo->setCurrentIndex(m_deviceCombo->findData(row->nDeviceID));
        }
    }
    UpdateButtons();
}

// Runs after each row change and each successful edit, since an emptied grid or a first change can
// switch a button. Modify and Delete need a row to act on; OK opens only once the editor reports a
// change.
void CTNAEventDataDlg::UpdateButtons() {
    const bool edit = CTnaEventEditor::CanEdit();
    const bool rows = m_model->rowCount() > 0;
    m_addButton->setEnabled(edit);
    m_modifyButton->setEnabled(edit && rows);
    m_deleteButton->setEnabled(edit && rows);
    for (QWidget* w : std::initializer_list<QWidget*>{m_dayCombo, m_time, m_eventCombo, m_deviceCombo}) {
        w->setEnabled(edit);
    }
    m_okButton->setEnabled(edit && m_editor.Changed());
}

// A status of 0 means the editor made the change; any other value is the string id of the message
// to show, and the grid, its selection and the buttons then stay as they were.
void CTNAEventDataDlg::AfterChange(int status) {
    if (status != 0) {
        ShowStatusMessageById(status, 2000);
        return;
    }
    FillGrid();
    UpdateButtons();
}

void CTNAEventDataDlg::OnAddEvent() {
    AfterChange(m_editor.AddEvent(m_dayCombo->currentIndex(), m_time->time(),
                                  m_eventCombo->currentData().toInt(), m_deviceCombo->currentData().toInt()));
}

void CTNAEventDataDlg::OnModifyEvent() {
    // The index is taken before the edit because refilling the grid clears the selection;
    // SelectRow then selects the row with that index again, even if it now stands elsewhere in the
    // grid.
    const int selected = SelectedRowIndex();
    if (m_model->rowCount() == 0 || selected < 0) {
        return;
    }
    m_lastSelected = selected;
    AfterChange(m_editor.ModifyEvent(selected, m_dayCombo->currentIndex(), m_time->time(),
                                     m_eventCombo->currentData().toInt(),
                                     m_deviceCombo->currentData().toInt()));
    SelectRow(selected);
}

void CTNAEventDataDlg::OnDeleteEvent() {
    const int selected = SelectedRowIndex();
    if (selected >= 0) {
        m_lastSelected = selected;
    }
    // m_lastSelected stands in when no row is selected; -1 means none has been chosen since the
    // dialog opened.
    if (m_lastSelected < 0) {
        return;
    }
    AfterChange(m_editor.DeleteEvent(m_lastSelected));
}
