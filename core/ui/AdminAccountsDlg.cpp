/*
 * Shows the entries of the account logic in a checkable list and hands the button clicks to that
 * logic. The list model keeps no copy: it reads the logic's entries on every call, so Refresh()
 * has to follow each change that rebuilds them. The reset that Refresh() sends clears the
 * selection and brings "change" and "delete" up to date. Check marks go straight into the logic's
 * entries, and accept() ends the dialog only when the logic agrees to close.
 */
#include "core/ui/AdminAccountsDlg.h"

#include "core/StringTable.h"
#include "core/ui/AddAdminDlg.h"
#include "platform/Prompter.h"

#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int kIdsAdminAccountsCaption = 63110; // "관리자 계정"
constexpr int kIdsAddAdmin = 63111;             // "새 관리자 추가"
constexpr int kIdsChangeAdmin = 63112;          // "비밀번호/권한 변경"
constexpr int kIdsDelete = 63113;               // "삭제"
constexpr int kIdsClose = 63114;                // "닫기"

} // namespace

CAdminListModel::CAdminListModel(CAdminAccountsLogic& logic, QObject* parent)
    : QAbstractListModel(parent), m_logic(logic) {}

int CAdminListModel::rowCount(const QModelIndex& parent) const {
    // A list has no tree below its rows, so a valid parent has no children.
    return parent.isValid() ? 0 : int(m_logic.Entries().size());
}

QVariant CAdminListModel::data(const QModelIndex& index, int role) const {
    // A view may still hold an index from before the entries shrank; such a row gives an empty
    // value instead of a read past the end.
    if (!index.isValid() || index.row() >= int(m_logic.Entries().size())) {
        return QVariant();
    }
    const AdminListEntry& entry = m_logic.Entries()[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return entry.text;
    case Qt::CheckStateRole:
        return entry.checked ? Qt::Checked : Qt::Unchecked;
    case Qt::UserRole:
        return entry.nIndex;
    default:
        return QVariant();
    }
}

bool CAdminListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= int(m_logic.Entries().size())) {
        return false;
    }
    // Only Qt::Checked sets the mark; a partial check counts as unchecked.
    m_logic.SetChecked(index.row(), value.toInt() == Qt::Checked);
    // Views repaint the row on this signal.
    emit dataChanged(index, index, {Qt::CheckStateRole});
    return true;
}

Qt::ItemFlags CAdminListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

void CAdminListModel::Refresh() {
    // The entries have already changed when this runs. The empty reset makes the views forget
    // their old indexes and read all rows again.
    beginResetModel();
    endResetModel();
}

CAdminAccountsDlg::CAdminAccountsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(kIdsAdminAccountsCaption));
    m_model = new CAdminListModel(m_logic, this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("1371"));
    m_list->setModel(m_model);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumSize(260, 200);

    m_add = new QPushButton(LoadString(kIdsAddAdmin), this);
    m_change = new QPushButton(LoadString(kIdsChangeAdmin), this);
    m_delete = new QPushButton(LoadString(kIdsDelete), this);
    m_close = new QPushButton(LoadString(kIdsClose), this);
    // A dialog's push buttons take over Enter when they get the focus. With autoDefault off, Enter
    // keeps pressing "닫기" even while one of these three has the focus.
    for (QPushButton* button : {m_add, m_change, m_delete}) {
        button->setAutoDefault(false);
    }
    m_close->setDefault(true);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_add);
    buttons->addWidget(m_change);
    buttons->addWidget(m_delete);
    buttons->addStretch(1);
    buttons->addWidget(m_close);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);

    connect(m_add, &QPushButton::clicked, this, &CAdminAccountsDlg::OnAdd);
    connect(m_change, &QPushButton::clicked, this, &CAdminAccountsDlg::OnChange);
    connect(m_delete, &QPushButton::clicked, this, &CAdminAccountsDlg::OnDelete);
    connect(m_close, &QPushButton::clicked, this, &CAdminAccountsDlg::accept);
    // The selection model exists only after setModel(), so this connection has to come later.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CAdminAccountsDlg::UpdateButtons);
    // A reset clears the selection without sending selectionChanged, so the buttons would stay
    // enabled with no row selected if this signal were not handled too.
    connect(m_model, &QAbstractItemModel::modelReset, this, &CAdminAccountsDlg::UpdateButtons);

    // Runs after the connections, so this first refresh also disables "change" and "delete" while
    // nothing is selected.
    m_logic.Reload();
    m_model->Refresh();
}

int CAdminAccountsDlg::SelectedRow() const {
    // Single selection leaves at most one row here; -1 stands for none.
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CAdminAccountsDlg::UpdateButtons() {
    const bool selected = SelectedRow() >= 0;
    m_change->setEnabled(selected);
    m_delete->setEnabled(selected);
}

void CAdminAccountsDlg::OnAdd() {
    CAddAdminDlg dialog(QString(), 0, this);
    if (dialog.exec() != IDOK) {
        return;
    }
    if (m_logic.Add(dialog.m_strUserID, dialog.m_strPassword, dialog.m_nAuthority)) {
        m_model->Refresh();
    }
}

void CAdminAccountsDlg::OnChange() {
    const int row = SelectedRow();
    // A null result ends the change before a dialog opens. The entry only supplies the ID and
    // authority that the dialog starts with.
    const CAdminData* admin = m_logic.BeginChange(row);
    if (!admin) {
        return;
    }
    CAddAdminDlg dialog(admin->strUserID, admin->nAuthority, this);
    if (dialog.exec() != IDOK) {
        return;
    }
    // The row is still the one chosen above, because the modal dialog keeps the list from being
    // used meanwhile.
    if (m_logic.Change(row, dialog.m_strPassword, dialog.m_nAuthority)) {
        m_model->Refresh();
    }
}

void CAdminAccountsDlg::OnDelete() {
    if (m_logic.Delete(SelectedRow())) {
        m_model->Refresh();
    }
}

void CAdminAccountsDlg::accept() {
    // When Close() returns false, the dialog stays open with the check marks as they are.
    if (m_logic.Close()) {
        done(IDOK);
    }
}

void CAdminAccountsDlg::reject() {
    // QDialog's own reject() would end with 0 instead of IDCANCEL.
    done(IDCANCEL);
}
