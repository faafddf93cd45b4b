/*
 * Lets the user add, rename and delete the names of one code table. The logic object is also the
 * model of the list view, so its changes reach the list through model signals, while the dialog
 * turns buttons and keys into calls on it. The caller sets the table name and caption after
 * construction, and the first show event hands them to the logic and loads the codes. Enter in the
 * name field adds a name and is kept from closing the dialog.
 */
#include "users/ui/CodeListDlg.h"

#include "core/StringTable.h"
#include "users/UserCodesAndPhotos.h"

#include <QApplication>

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsAdd = 63560;    // "추가"
constexpr int kIdsModify = 63561; // "수정"
constexpr int kIdsDelete = 63562; // "삭제"
constexpr int kIdsClose = 63563;  // "닫기"

QPushButton* MakeButton(const QString& text, const char* id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(id));
    // Enter never presses a button of this dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

bool IsEnter(const QKeyEvent* key) {
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

CCodeListDlg::CCodeListDlg(QWidget* parent) : QDialog(parent) {
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1126"));
    m_name->setMaxLength(CCodeListLogic::kMaxNameLength);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("1127"));
    m_list->setModel(&m_logic);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Besides the button, a name can be edited in place with the platform's edit key or by
    // clicking a row that is already selected.
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setUniformItemSizes(true);

    m_add = MakeButton(LoadString(kIdsAdd), "3", this);
    m_modify = MakeButton(LoadString(kIdsModify), "5", this);
    m_delete = MakeButton(LoadString(kIdsDelete), "4", this);
    m_close = MakeButton(LoadString(kIdsClose), "2", this);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(m_name, 1);
    editRow->addWidget(m_add);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_modify);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(editRow);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(320, 380);

    connect(m_add, &QPushButton::clicked, this, &CCodeListDlg::OnAdd);
    connect(m_modify, &QPushButton::clicked, this, &CCodeListDlg::OnModify);
    connect(m_delete, &QPushButton::clicked, this, &CCodeListDlg::OnDelete);
    connect(m_close, &QPushButton::clicked, this, &CCodeListDlg::reject);
    // setModel() gives the view a new selection model, so this connection must be made after it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CCodeListDlg::UpdateButtons);
    connect(&m_logic, &QAbstractItemModel::rowsRemoved, this, &CCodeListDlg::UpdateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the buttons would
    // stay enabled without this.
    connect(&m_logic, &QAbstractItemModel::modelReset, this, &CCodeListDlg::UpdateButtons);
    // Comes when the editor closes, whether the text was taken over or given up, so the flag falls
    // in both cases.
    connect(m_list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { m_logic.m_bEditing = 0; });
    m_name->installEventFilter(this);
    m_list->installEventFilter(this);
    UpdateButtons();
}

void CCodeListDlg::showEvent(QShowEvent* event) {
    // The names are not known in the constructor, so loading waits for the first show. The flag
    // keeps a later show from loading again and moving the focus.
    if (!m_loaded) {
        m_loaded = true;
        m_logic.m_strTableName = m_strTableName;
        m_logic.m_strCaption = m_strCaption;
        setWindowTitle(m_strCaption);
        m_logic.LoadCodes();
        m_name->setFocus();
    }
    QDialog::showEvent(event);
}

void CCodeListDlg::OnAdd() {
    int row = -1;
    // The row is used only for Added, to bring the new name into view. A duplicate or a failure
    // returns the focus to the field so the user can correct it.
    switch (m_logic.OnAdd(m_name->text(), &row)) {
    case CCodeListLogic::AddResult::Added:
        m_list->scrollTo(m_logic.index(row, 0));
        break;
    case CCodeListLogic::AddResult::Duplicate:
    case CCodeListLogic::AddResult::Failed:
        m_name->setFocus();
        break;
    case CCodeListLogic::AddResult::Nothing:
        break;
    }
}

void CCodeListDlg::OnModify() {
    const int row = SelectedRow();
    if (row < 0) {
        return;
    }
    m_list->setFocus();
    // Raised before the editor opens; the closeEditor connection of the constructor lowers it
    // again.
    m_logic.m_bEditing = 1;
    m_list->edit(m_logic.index(row, 0));
}

void CCodeListDlg::OnDelete() {
    m_logic.OnDelete(SelectedRow());
}

// Sees the keys of the name field and the list before these do; returning true stops a key there,
// so Enter that added a name goes no further. Delete and F2 without a selected row take the normal
// path.
bool CCodeListDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_name && IsEnter(key)) {
            OnAdd();
            return true;
        }
        if (watched == m_list && key->key() == Qt::Key_Delete && SelectedRow() >= 0) {
            OnDelete();
            return true;
        }
        if (watched == m_list && key->key() == Qt::Key_F2 && SelectedRow() >= 0) {
            OnModify();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CCodeListDlg::keyPressEvent(QKeyEvent* event) {
    if (IsEnter(event)) {
        // Enter never closes the dialog.
        event->accept();
        return;
    }
    // Other keys keep their usual meaning, so Escape still closes the dialog.
    QDialog::keyPressEvent(event);
}

void CCodeListDlg::UpdateButtons() {
    const bool selected = SelectedRow() >= 0;
    m_modify->setEnabled(selected);
    m_delete->setEnabled(selected);
}

int CCodeListDlg::SelectedRow() const {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    // The list allows a single selection, so the first row is the only one; -1 stands for none.
    return rows.isEmpty() ? -1 : rows.first().row();
}

void RegisterCodeListDialog(CUserCodesAndPhotos& codes) {
    codes.runCodeListDialog = [](const QString& tableName, const QString& caption) {
        // The dialog lives for one run. Both strings must be set before exec(), because the show
        // event reads them.
        CCodeListDlg dialog(QApplication::activeWindow());
        dialog.m_strTableName = tableName;
        dialog.m_strCaption = caption;
        dialog.exec();
    };
}
