/*
 * Lets the user name a door zone and move devices between two check lists, the zone's members and
 * the ones still available. Handlers pass IDs or text to m_model and then call Show(), which
 * refills the controls from it. Open() has to run once before the controls mean anything, and
 * exec() sees to that. accept() closes the dialog only when the model agrees.
 */
#include "access/ui/DoorZonesDialog.h"

#include "access/ui/RuleDialogParts.h"
#include "core/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kIdsOk = 64022;
constexpr int kIdsCancel = 64023;
constexpr int kIdsCaption = 61830;
constexpr int kIdsName = 61831;
constexpr int kIdsSetBox = 61832;
constexpr int kIdsClearBox = 61833;
constexpr int kIdsAddArrows = 61856;
constexpr int kIdsRemoveArrows = 61857;
} // namespace

CDoorZoneDlg::CDoorZoneDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("183"));
    setWindowTitle(LoadString(kIdsCaption));
    m_name = new QComboBox(this);
    m_name->setObjectName(QStringLiteral("1211"));
    m_name->setEditable(true);
    m_name->lineEdit()->setMaxLength(255);
    m_members = new CCheckListView(1027, true, this);
    m_available = new CCheckListView(1212, true, this);
    m_add = MakeRuleButton(kIdsAddArrows, 1213, this);
    m_remove = MakeRuleButton(kIdsRemoveArrows, 1214, this);

    auto* setBox = new QGroupBox(LoadString(kIdsSetBox), this);
    (new QVBoxLayout(setBox))->addWidget(m_members);
    auto* clearBox = new QGroupBox(LoadString(kIdsClearBox), this);
    (new QVBoxLayout(clearBox))->addWidget(m_available);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch(1);
    arrows->addWidget(m_add);
    arrows->addWidget(m_remove);
    arrows->addStretch(1);
    auto* lists = new QHBoxLayout;
    lists->addWidget(setBox, 1);
    lists->addLayout(arrows);
    lists->addWidget(clearBox, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(LoadString(kIdsName), this));
    nameRow->addWidget(m_name, 1);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(kIdsOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kIdsCancel), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("2"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(nameRow);
    layout->addLayout(lists, 1);
    layout->addWidget(buttons);
    resize(560, 360);

    connect(buttons, &QDialogButtonBox::accepted, this, &CDoorZoneDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDoorZoneDlg::reject);
    connect(m_name, &QComboBox::activated, this, [this](int index) {
        m_model.SelectZone(m_name->itemData(index).toInt());
        Show();
    });
    // Keeps the typed name in the model, because Show() writes m_strName back into the box after
    // each move and would otherwise undo the typing.
    connect(m_name, &QComboBox::editTextChanged, this,
            [this](const QString& text) { m_model.m_strName = text; });
    connect(m_add, &QPushButton::clicked, this, [this] {
        m_model.AddChecked(m_available->Lines()->CheckedIds());
        Show();
    });
    // A double click moves that one line, whatever is checked. The Show() that follows refills
    // both lists and so drops the checks set in them.
    connect(m_available, &CCheckListView::lineDoubleClicked, this, [this](int id) {
        m_model.AddChecked({id});
        Show();
    });
    connect(m_remove, &QPushButton::clicked, this, [this] {
        m_model.RemoveChecked(m_members->Lines()->CheckedIds());
        Show();
    });
    connect(m_members, &CCheckListView::lineDoubleClicked, this, [this](int id) {
        m_model.RemoveChecked({id});
        Show();
    });
}

int CDoorZoneDlg::exec() {
    // A caller may have run Open() already; the flag then stops a second m_model.Open().
    if (!m_opened) {
        Open();
    }
    return QDialog::exec();
}

void CDoorZoneDlg::Open() {
    m_opened = true;
    m_model.Open();
    Show();
}

void CDoorZoneDlg::Show() {
    // A selected index below 0 means no entry and must not reach m_NameEntries, so it becomes ID
    // -1, which selects nothing.
    FillRuleCombo(m_name, m_model.m_NameEntries,
                  m_model.m_nSelectedName >= 0 ? m_model.m_NameEntries[size_t(m_model.m_nSelectedName)].id
                                               : -1);
    // Must follow FillRuleCombo, which leaves the selected entry's own text in the box; the name
    // in the model takes precedence.
    m_name->setEditText(m_model.m_strName);
    m_members->Lines()->SetLines(m_model.m_Members);
    m_available->Lines()->SetLines(m_model.m_Available);
    m_add->setEnabled(m_model.CanAdd());
    m_remove->setEnabled(m_model.CanRemove());
}

void CDoorZoneDlg::accept() {
    m_model.m_strName = m_name->currentText();
    // A false result leaves the dialog open with its controls untouched.
    if (m_model.Accept()) {
        QDialog::accept();
    }
}
