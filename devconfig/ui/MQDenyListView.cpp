#include "devconfig/ui/MQDenyListView.h"

#include "core/StringTable.h"
#include "devconfig/MQInfo.h"
#include "devconfig/ui/MQInfoView.h"
#include "platform/Prompter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

namespace {

QLineEdit* MQDenyListEdit(QWidget* parent, int id, bool readOnly) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(readOnly);
    edit->setMaxLength(10);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

QPushButton* MQDenyListButton(QWidget* parent, int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), parent);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    return button;
}

} // namespace

CDeviceBlacklistView::CDeviceBlacklistView(QWidget* parent) : CMQTabView(parent) {
    setObjectName(QStringLiteral("CDeviceBlacklistView"));
    auto* top = new QVBoxLayout(this);

    auto* counts = new QHBoxLayout();
    counts->addWidget(new QLabel(LoadString(48601), this));
    counts->addWidget(MQDenyListEdit(this, 1022, true));
    counts->addWidget(new QLabel(LoadString(48602), this));
    counts->addWidget(MQDenyListEdit(this, 1014, true));
    counts->addStretch(1);
    top->addLayout(counts);

    m_model = new CBlacklistModel(&m_logic.Entries(), this);
    m_list = new QTableView(this);
    m_list->setObjectName(QStringLiteral("ctl1512"));
    m_list->setModel(m_model);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setShowGrid(true);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    // "No." 60 pixels, "제한 대상" the rest; the reader's list has one kind, so no kind column.
    m_list->setColumnHidden(2, true);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->setColumnWidth(0, 60);
    top->addWidget(m_list, 1);

    auto* idRow = new QHBoxLayout();
    idRow->addWidget(new QLabel(LoadString(30436), this));
    idRow->addWidget(MQDenyListEdit(this, 1117, false));
    QPushButton* add = MQDenyListButton(this, 3, 48606);
    m_delete = MQDenyListButton(this, 4, 48607);
    QPushButton* deleteAll = MQDenyListButton(this, 5, 48608);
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
        m_logic.OnListClick(rows.isEmpty() ? -1 : rows.first().row());
        ShowSelection();
    });
    connect(add, &QPushButton::clicked, this, [this] { m_logic.OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_logic.OnDelete(); });
    connect(deleteAll, &QPushButton::clicked, this, [this] { m_logic.OnDeleteAll(); });
    m_logic.Entries().changed = [this] { m_model->Reload(); };
    m_logic.SetHost(this);
    EnableControls(0);
}

int CDeviceBlacklistView::Refresh() {
    return m_logic.Refresh();
}

QLineEdit* CDeviceBlacklistView::Edit(int id) const {
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CDeviceBlacklistView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

void CDeviceBlacklistView::EnableControls(int enable) {
    m_enabled = enable != 0;
    CMQTabView::EnableControls(enable);
    ShowSelection();
}

void CDeviceBlacklistView::ShowSelection() {
    Edit(1117)->setText(QString::number(m_logic.UserId()));
    m_delete->setEnabled(m_enabled && m_logic.DeleteEnabled() && CMQTab::CanManage());
}

void CDeviceBlacklistView::ShowConfig() {
    m_model->Reload();
    const int count = m_logic.Entries().Count();
    Edit(1022)->setText(QString::number(count));
    Edit(1014)->setText(QString::number(kMQDenyListCapacity - count));
    ShowSelection();
}

bool CDeviceBlacklistView::StoreControls() {
    const QString text = Edit(1117)->text();
    if (text.isEmpty()) {
        m_logic.SetUserId(0);
        return true;
    }
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok);
    if (!ok || value > 0xFFFFFFFFull) {
        AfxMessageBox(LoadString(36421), MB_OK | MB_ICONWARNING);
        return false;
    }
    m_logic.SetUserId(static_cast<uint32_t>(value));
    return true;
}

void InstallDeviceBlacklistView() {
    RegisterMQReaderTab(kMQTabDenyList, [](QWidget* parent) { return new CDeviceBlacklistView(parent); });
}
