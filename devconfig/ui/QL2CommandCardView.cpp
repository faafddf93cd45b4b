/*
 * Lists a reader's command cards and lets the user read, add and delete them. The handlers follow
 * one path: copy the fields into the logic's edits where the action needs them, call the logic,
 * then write the edits back to the fields and update the delete button. The logic can also ask for
 * a redraw or a change of enabled state through its two hooks. The list draws straight from the
 * logic's model, so no rows are copied here.
 */
#include "devconfig/ui/QL2CommandCardView.h"

#include "core/StringTable.h"
#include "devconfig/ui/FormControls.h"
#include "devconfig/ui/QL2InfoView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QVBoxLayout>

CQL2CommandCardView::CQL2CommandCardView(QWidget* parent) : CTalonisTabView(parent) {
    setObjectName(QStringLiteral("CQL2CommandCardView"));
    OnFormCtlColor(this);
    auto* top = new QHBoxLayout(this);
    m_list = MakeRowList(this, 1027, &m_logic.Model());
    m_list->horizontalHeader()->setDefaultSectionSize(130);
    m_list->horizontalHeader()->setStretchLastSection(false);
    top->addWidget(m_list, 1);

    // Each button is also stored in m_buttons under its id. The connects below look it up there,
    // so a button must be made before it is connected; otherwise the lookup would insert a null
    // pointer.
    const auto button = [this](int id, int textId) {
        auto* b = new QPushButton(LoadString(textId), this);
        b->setObjectName(QStringLiteral("ctl%1").arg(id));
        m_buttons[id] = b;
        return b;
    };
    // Digits only; the range of the prefix is checked when the card is added.
    const auto digits = [this](int id) {
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("ctl%1").arg(id));
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
        return edit;
    };
    auto* side = new QVBoxLayout;
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(LoadString(49311), this), 0, 0);
    auto* cardRow = new QHBoxLayout;
    m_prefix = digits(1611);
    m_prefix->setMaximumWidth(60);
    m_card = digits(1610);
    cardRow->addWidget(m_prefix);
    cardRow->addWidget(new QLabel(QStringLiteral("-"), this));
    cardRow->addWidget(m_card, 1);
    grid->addLayout(cardRow, 0, 1);
    grid->addWidget(new QLabel(LoadString(49312), this), 1, 0);
    m_command = new QComboBox(this);
    m_command->setObjectName(QStringLiteral("ctl1022"));
    // Rows count from 0 and commands from 1: row 0 carries command 1 with text 30430, and row 2
    // carries command 3 with text 30432.
    for (int command = 1; command <= 3; ++command) {
        m_command->addItem(LoadString(30429 + command), command);
    }
    grid->addWidget(m_command, 1, 1);
    m_admin = new QCheckBox(LoadString(49313), this);
    m_admin->setObjectName(QStringLiteral("ctl1016"));
    grid->addWidget(m_admin, 2, 1);
    side->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(5, 49314));
    buttons->addWidget(button(3, 47606));
    buttons->addWidget(button(4, 47608));
    buttons->addWidget(button(1015, 47609));
    side->addLayout(buttons);
    side->addStretch(1);
    m_statusLine = MakeFormStatusLine(this);
    side->addWidget(m_statusLine);
    auto* common = new QHBoxLayout;
    common->addStretch(1);
    common->addWidget(button(1358, 47205));
    common->addWidget(button(1051, 47207));
    side->addLayout(common);
    top->addLayout(side, 1);

    connect(m_list, &QTableView::clicked, this,
            [this](const QModelIndex& index) { OnListClick(index.row()); });
    connect(m_command, &QComboBox::activated, this, [this](int row) {
        // The fields are saved first because ToControls rewrites all of them; without this, a
        // number just typed would vanish when the command changes.
        FromControls();
        m_logic.OnCommandChange(row);
        ToControls();
    });
    connect(m_buttons[5], &QPushButton::clicked, this, [this] { OnReadCard(); });
    connect(m_buttons[3], &QPushButton::clicked, this, [this] { OnAdd(); });
    connect(m_buttons[4], &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_buttons[1015], &QPushButton::clicked, this, [this] { OnDeleteAll(); });
    connect(m_buttons[1358], &QPushButton::clicked, this, [this] { m_logic.ReadConfig(); });
    connect(m_buttons[1051], &QPushButton::clicked, this, [this] { m_logic.OnApplyToOthers(); });

    m_logic.onEnable = [this](int enable) { EnableControls(enable); };
    m_logic.onShow = [this] {
        ToControls();
        EnableDelete();
    };
    ToControls();
    EnableControls(0);
}

// The at() call throws for an unknown id, where operator[] would add an empty entry to the map.
QPushButton* CQL2CommandCardView::Button(int id) const {
    return m_buttons.at(id);
}

void CQL2CommandCardView::EnableControls(int enable) {
    m_enabled = enable != 0;
    EnableFormControls(this, enable, {m_buttons[3], m_buttons[4], m_buttons[1015], m_buttons[1051]});
    // Comes after the general enabling, so the retry button stays usable even when the failed read
    // has disabled the page.
    if (m_logic.Form().ReadFailed()) {
        m_buttons[1358]->setEnabled(true); // "다시 가져오기" tries the failed read again
    }
    // EnableFormControls knows nothing of the selection, so the delete button is decided again
    // here, after it.
    EnableDelete();
    ToControls();
    ShowFormStatusLine(m_statusLine, m_logic.Form().StatusLine());
}

void CQL2CommandCardView::EnableDelete() {
    // All three must hold: the page is enabled, a row is selected and the user may manage. It is
    // called again after each action that can change the selection.
    m_buttons[4]->setEnabled(m_enabled && m_logic.SelectedRow() >= 0 && CConfigForm::CanManage());
}

void CQL2CommandCardView::ToControls() {
    const QL2CommandCardEdits& e = m_logic.edits;
    m_prefix->setText(QString::number(e.prefix));
    m_card->setText(QString::number(e.cardId));
    m_command->setCurrentIndex(e.commandRow);
    m_admin->setChecked(e.admin);
    // When the logic has no selected row, the table must not go on highlighting one that the
    // delete button would ignore.
    if (m_logic.SelectedRow() < 0) {
        m_list->clearSelection();
    }
}

void CQL2CommandCardView::FromControls() {
    QL2CommandCardEdits& e = m_logic.edits;
    // Ten digits can exceed 32 bits, so the prefix is read as a 64-bit number: 9999999999 arrives
    // unchanged for the range check. An empty field gives 0.
    e.prefix = m_prefix->text().toLongLong();
    e.cardId = m_card->text().toUInt();
    // A combo without a selection reports -1, which is stored as row 0.
    e.commandRow = std::max(0, m_command->currentIndex());
    e.admin = m_admin->isChecked();
}

void CQL2CommandCardView::OnListClick(int row) {
    m_logic.OnListClick(row);
    // The logic hears of every click, but only a row that still exists is highlighted. The count
    // is read after the call, in case the logic changed the list.
    if (row >= 0 && row < m_logic.Count()) {
        m_list->selectRow(row);
    }
    ToControls();
    EnableDelete();
}

void CQL2CommandCardView::OnReadCard() {
    FromControls();
    m_logic.OnReadCard();
    ToControls();
}

void CQL2CommandCardView::OnAdd() {
    FromControls();
    m_logic.OnAdd();
    ToControls();
    EnableDelete();
}

void CQL2CommandCardView::OnDelete() {
    // The fields are not collected first, so afterwards they show the logic's values rather than
    // text typed in the meantime.
    m_logic.OnDelete();
    ToControls();
    EnableDelete();
}

void CQL2CommandCardView::OnDeleteAll() {
    m_logic.OnDeleteAll();
    ToControls();
    EnableDelete();
}

void InstallQL2CommandCardView() {
    RegisterQL2Tab(kQL2CommandCardTab, [](QWidget* parent) { return new CQL2CommandCardView(parent); });
}
