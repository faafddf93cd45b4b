/*
 * Lays out the deny list page and ties its widgets to the form logic, which does the actual work.
 * Clicks and row selections are passed on to the logic, and the logic answers through four
 * callbacks: one sets the enabled states and the status line, one shows its values, one collects
 * the typed ones and one clears the selection. The constructor installs these callbacks before it
 * shows the first state, because it ends by calling one of them itself.
 */
#include "devconfig/ui/BlacklistView.h"

#include "core/StringTable.h"
#include "devconfig/ui/FormControls.h"
#include "platform/Prompter.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

CTalonisBlackListView::CTalonisBlackListView(QWidget* parent) : CTalonisTabView(parent) {
    setObjectName(QStringLiteral("CTalonisBlackListView"));
    OnFormCtlColor(this);
    auto* top = new QVBoxLayout(this);

    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(LoadString(48601), this));
    m_count = MakeDigitsEdit(this, 1022, true);
    counts->addWidget(m_count);
    counts->addWidget(new QLabel(LoadString(48602), this));
    m_remaining = MakeDigitsEdit(this, 1014, true);
    counts->addWidget(m_remaining);
    counts->addStretch(1);
    m_readAgain = MakeIdButton(this, 1358, 47205);
    counts->addWidget(m_readAgain);
    top->addLayout(counts);

    m_list = MakeRowList(this, 1512, &m_logic.Model());
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    // "No." 60 pixels, the other two share the rest.
    m_list->horizontalHeader()->setMinimumSectionSize(40);
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    m_list->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    m_list->setColumnWidth(0, 60);
    top->addWidget(m_list, 1);

    auto* group = new QGroupBox(LoadString(48603), this);
    auto* grid = new QGridLayout(group);
    m_userRadio = new QRadioButton(LoadString(48604), group);
    m_userRadio->setObjectName(QStringLiteral("ctl1633"));
    m_cardRadio = new QRadioButton(LoadString(48605), group);
    m_cardRadio->setObjectName(QStringLiteral("ctl1632"));
    // The group makes the radios exclusive. idClicked is emitted for user clicks but not for
    // setChecked(), so ToControls can set a radio without triggering OnKindChange.
    auto* radios = new QButtonGroup(group);
    radios->addButton(m_userRadio, 0);
    radios->addButton(m_cardRadio, 1);
    m_userId = MakeDigitsEdit(group, 1117, false);
    m_card = MakeDigitsEdit(group, 1013, false);
    grid->addWidget(m_userRadio, 0, 0);
    grid->addWidget(m_userId, 0, 1);
    grid->addWidget(m_cardRadio, 1, 0);
    grid->addWidget(m_card, 1, 1);
    auto* buttons = new QHBoxLayout;
    m_add = MakeIdButton(group, 3, 48606);
    m_delete = MakeIdButton(group, 4, 48607);
    m_deleteAll = MakeIdButton(group, 5, 48608);
    buttons->addStretch(1);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_deleteAll);
    grid->addLayout(buttons, 2, 0, 1, 2);
    top->addWidget(group);

    auto* bottom = new QHBoxLayout;
    m_statusLine = MakeFormStatusLine(this);
    bottom->addWidget(m_statusLine, 1);
    m_others = MakeIdButton(this, 1051, 47207);
    bottom->addWidget(m_others);
    top->addLayout(bottom);

    connect(m_readAgain, &QPushButton::clicked, this, [this] { m_logic.Refresh(); });
    connect(radios, &QButtonGroup::idClicked, this, [this] { m_logic.OnKindChange(); });
    // A click on a row selects it, a click below the last row deselects.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const QModelIndexList rows = m_list->selectionModel()->selectedRows();
        m_logic.OnListClick(rows.isEmpty() ? -1 : rows.first().row());
    });
    connect(m_add, &QPushButton::clicked, this, [this] { m_logic.OnAdd(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { m_logic.OnDelete(); });
    connect(m_deleteAll, &QPushButton::clicked, this, [this] { m_logic.OnDeleteAll(); });
    connect(m_others, &QPushButton::clicked, this, [this] { m_logic.OnApplyToOthers(); });

    m_logic.onEnable = [this](int enable) {
        // EnableEdits has to run after the general pass, so that its own states for the two edits
        // and the delete button have the last word.
        EnableFormControls(this, enable, {m_add, m_delete, m_deleteAll});
        EnableEdits();
        ShowFormStatusLine(m_statusLine, m_logic.StatusLine());
    };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { return FromControls(); };
    m_logic.onSelectRow = [this](int row) {
        // Only a negative row is acted on. Clearing an existing selection emits selectionChanged,
        // so the logic also receives OnListClick(-1) from it.
        if (row < 0) {
            m_list->clearSelection();
        }
    };
    // Shows the logic's starting values; then the enable callback is run once by hand with 0,
    // which also fills the status line before anything has been read.
    ToControls();
    m_logic.onEnable(0);
}

QLineEdit* CTalonisBlackListView::Edit(int id) const {
    // The search goes through nested children too, so it reaches the edits inside the group box.
    // It gives null when no line edit has that name, for instance when the number belongs to a
    // button.
    return findChild<QLineEdit*>(QStringLiteral("ctl%1").arg(id));
}

QPushButton* CTalonisBlackListView::Button(int id) const {
    return findChild<QPushButton*>(QStringLiteral("ctl%1").arg(id));
}

// Both edits are written whichever kind is chosen, so the number of the other kind is there when
// the user switches.
void CTalonisBlackListView::ToControls() {
    m_count->setText(QString::number(m_logic.m_nShownCount));
    m_remaining->setText(QString::number(m_logic.m_nRemaining));
    m_userId->setText(QString::number(m_logic.m_nUserId));
    m_card->setText(QString::number(m_logic.m_nCardNumber));
    (m_logic.m_nKindRadio == 1 ? m_cardRadio : m_userRadio)->setChecked(true);
    EnableEdits();
}

// Only the edit of the chosen kind is read: with the card radio checked, text in the user ID edit
// cannot cause a refusal and m_nUserId keeps its value. The kind itself is stored even when the
// number is refused.
bool CTalonisBlackListView::FromControls() {
    m_logic.m_nKindRadio = m_cardRadio->isChecked() ? 1 : 0;
    // The field named in a refusal: "카드 번호" or "사용자 ID".
    return m_logic.m_nKindRadio == 1 ? TakeUInt32Edit(m_card, &m_logic.m_nCardNumber, LoadString(30437))
                                     : TakeUInt32Edit(m_userId, &m_logic.m_nUserId, LoadString(30436));
}

// Takes the states from the logic as they are now, so it must be called again after a change
// there; the add and delete-all buttons are not touched.
void CTalonisBlackListView::EnableEdits() {
    m_userId->setEnabled(m_logic.UserIdEditEnabled());
    m_card->setEnabled(m_logic.CardEditEnabled());
    m_delete->setEnabled(m_logic.DeleteEnabled());
}

// Only registers a factory for tab 10; no view is created until that factory is called with a
// parent.
void InstallTalonisBlackListView() {
    RegisterTalonisTab(10, [](QWidget* parent) { return new CTalonisBlackListView(parent); });
}
