/*
 * Shows the list of denied users of a reader and adds or deletes entries by user ID. The work is
 * done in m_logic: the buttons call it directly, and it uses this view as its host, with
 * ShowConfig to fill the widgets and StoreControls to take the typed ID. A selected row goes to
 * OnListClick, after which ShowSelection shows the logic's ID and sets the delete button. The
 * table model reads the logic's own entries, so it only has to be reloaded when they change.
 */
#include "devconfig/ui/MQDenyListView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/FormControls.h"
#include "devconfig/ui/MQInfoView.h"
#include "platform/Prompter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

CDeviceBlacklistView::CDeviceBlacklistView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceBlacklistView"));
    auto* top = new QVBoxLayout(this);

    auto* counts = new QHBoxLayout();
    counts->addWidget(new QLabel(LoadString(48601), this));
    counts->addWidget(MakeDigitsEdit(this, 1022, true));
    counts->addWidget(new QLabel(LoadString(48602), this));
    counts->addWidget(MakeDigitsEdit(this, 1014, true));
    counts->addStretch(1);
    top->addLayout(counts);

    m_model = new CBlacklistModel(&m_logic.Entries(), this);
    m_list = MakeRowList(this, 1512, m_model);
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    // "No." 60 pixels, "제한 대상" the rest; the reader's list has one kind, so no kind column.
    m_list->setColumnHidden(2, true);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->setColumnWidth(0, 60);
    top->addWidget(m_list, 1);

    auto* idRow = new QHBoxLayout();
    idRow->addWidget(new QLabel(LoadString(30436), this));
    idRow->addWidget(MakeDigitsEdit(this, 1117, false));
    QPushButton* add = MakeIdButton(this, 3, 48606);
    m_delete = MakeIdButton(this, 4, 48607);
    QPushButton* deleteAll = MakeIdButton(this, 5, 48608);
    idRow->addWidget(add);
    idRow->addWidget(m_delete);
    idRow->addWidget(deleteAll);
    idRow->addStretch(1);
    top->addLayout(idRow);
    top->addWidget(MakeButtonRow(&m_logic, 1358, false));
    // Add and delete change the reader at once: they need the manage right like the write buttons.
    m_rightButtons = {add, m_delete, deleteAll};

    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        // -1 tells the logic that no row is selected; of several selected rows only the first
        // counts.
        m_logic.OnListClick(rows.isEmpty() ? -1 : rows.first().row());
        ShowSelection();
    });
    connect(add, &QPushButton::clicked, this, [this] { m_logic.OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_logic.OnDelete(); });
    connect(deleteAll, &QPushButton::clicked, this, [this] { m_logic.OnDeleteAll(); });
    m_logic.Entries().changed = [this] { m_model->Reload(); };
    m_logic.SetHost(this);
    // Has to come after the widgets are made, as it reaches ShowSelection, which writes to field
    // 1117 and uses m_delete unchecked.
    EnableControls(0);
}

int CDeviceBlacklistView::Refresh() {
    return m_logic.Refresh();
}

// Looks the field up by object name and gives null for an id that this page does not have.
QLineEdit* CDeviceBlacklistView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CDeviceBlacklistView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

void CDeviceBlacklistView::EnableControls(int enable) {
    m_enabled = enable != 0;
    // m_enabled is set before this and ShowSelection runs after it: the base enabling does not
    // know the selection, so the delete button is decided last.
    CMQTabView::EnableControls(enable);
    ShowSelection();
}

void CDeviceBlacklistView::ShowSelection() {
    Edit(1117)->setText(QString::number(m_logic.UserId()));
    // Delete needs all three: an enabled page, the logic's consent and the manage right.
    m_delete->setEnabled(m_enabled && m_logic.DeleteEnabled() && CMQTab::CanManage());
}

void CDeviceBlacklistView::ShowConfig() {
    m_model->Reload();
    const int count = m_logic.Entries().Count();
    Edit(1022)->setText(QString::number(count));
    // The second count is the room left: with 3 entries it shows the capacity less 3.
    Edit(1014)->setText(QString::number(kMQDenyListCapacity - count));
    ShowSelection();
}

bool CDeviceBlacklistView::StoreControls() {
    uint32_t id = 0;
    // If the text is not taken as a number, the logic keeps its former ID and the caller learns of
    // it by false.
    if (!TakeUInt32Edit(Edit(1117), &id, LoadString(30436))) { // "사용자 ID"
        return false;
    }
    m_logic.SetUserId(id);
    return true;
}

void InstallDeviceBlacklistView() {
    RegisterMQReaderTab(kMQTabDenyList, [](QWidget* parent) { return new CDeviceBlacklistView(parent); });
}
