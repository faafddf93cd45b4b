/*
 * Shows the function keys of a terminal and edits one of them at a time. What the user does goes
 * to m_logic, which holds the values in a FunctionKeyControls. When the screen has to follow, the
 * logic calls back onShow or onEnable, both of which run ToControls; onCollect has FromControls
 * read the widgets into the same structure. The callbacks are set after the widgets are built,
 * because they use them without a check.
 */
#include "devconfig/ui/FunctionKeyView.h"

#include "core/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Indexed by key, and the ids do not run in key order: key 4 has the line ctl1438, and keys 13 and
// 14 have 1452 and 1451. Sorting the table would give lines the names of other keys.
constexpr std::array<int, kFunctionKeyCount> kFunctionKeyLineIds{1441, 1442, 1443, 1444, 1438, 1439, 1440, 1445,
                                                                 1446, 1447, 1448, 1449, 1450, 1452, 1451, 1453};
} // namespace

CTalonisFunctionKeyView::CTalonisFunctionKeyView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisFunctionKeyView"));
    auto* top = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* keyBox = new QGroupBox(LoadString(47830), this);
    auto* grid = new QGridLayout(keyBox);
    m_key = new QComboBox(keyBox);
    m_key->setObjectName(QStringLiteral("ctl1022"));
    for (int k = 0; k < kFunctionKeyCount; ++k) {
        m_key->addItem(FunctionKeyLabel(k), k);
    }
    m_fixed = new QCheckBox(LoadString(47832), keyBox);
    m_fixed->setObjectName(QStringLiteral("ctl1020"));
    m_name = new QLineEdit(keyBox);
    m_name->setObjectName(QStringLiteral("ctl1012"));
    m_name->setMaxLength(10);
    m_used = new QCheckBox(LoadString(47834), keyBox);
    m_used->setObjectName(QStringLiteral("ctl1016"));
    m_door = new QCheckBox(LoadString(47835), keyBox);
    m_door->setObjectName(QStringLiteral("ctl1017"));
    m_schedule = new QComboBox(keyBox);
    m_schedule->setObjectName(QStringLiteral("ctl1028"));
    m_schedule->setMinimumContentsLength(14);
    grid->addWidget(new QLabel(LoadString(47831), keyBox), 0, 0);
    grid->addWidget(m_key, 0, 1);
    grid->addWidget(m_fixed, 0, 2);
    grid->addWidget(new QLabel(LoadString(47833), keyBox), 1, 0);
    grid->addWidget(m_name, 1, 1);
    grid->addWidget(m_used, 2, 1);
    grid->addWidget(m_door, 2, 2);
    grid->addWidget(new QLabel(LoadString(47836), keyBox), 3, 0);
    grid->addWidget(m_schedule, 3, 1, 1, 2);
    grid->setRowStretch(4, 1);
    row->addWidget(keyBox);
    auto* infoBox = new QGroupBox(LoadString(47837), this);
    auto* info = new QVBoxLayout(infoBox);
    for (int k = 0; k < kFunctionKeyCount; ++k) {
        auto* line = new QLabel(infoBox);
        line->setObjectName(QStringLiteral("ctl%1").arg(kFunctionKeyLineIds[static_cast<size_t>(k)]));
        m_lines[static_cast<size_t>(k)] = line;
        info->addWidget(line);
    }
    info->addWidget(new QLabel(LoadString(47838), infoBox));
    row->addWidget(infoBox, 1);
    top->addLayout(row);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));
    DefaultsButton()->setText(LoadString(47839));

    // activated, clicked and textEdited are not sent by setCurrentIndex, setChecked or setText, so
    // filling the widgets in ToControls does not call the logic again.
    connect(m_key, &QComboBox::activated, this, [this](int i) { m_logic.OnKeySelect(i); });
    connect(m_used, &QCheckBox::clicked, this, [this](bool on) { m_logic.OnUsed(on ? 1 : 0); });
    connect(m_door, &QCheckBox::clicked, this, [this](bool on) { m_logic.OnDoor(on ? 1 : 0); });
    connect(m_fixed, &QCheckBox::clicked, this, [this](bool on) { m_logic.OnFixedKey(on ? 1 : 0); });
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        // While a name is typed, only the line of the current key is written again, and only when
        // the logic reports a change.
        if (m_logic.OnNameChange(text)) {
            m_lines[static_cast<size_t>(m_logic.Controls().key)]->setText(
                m_logic.KeyLine(m_logic.Controls().key));
        }
    });
    // The logic takes the schedule's value, kept as item data, and not its row in the list.
    connect(m_schedule, &QComboBox::activated, this,
            [this](int i) { m_logic.OnScheduleSelect(m_schedule->itemData(i).toInt()); });

    // m_enabled is set first because ToControls reads it. ToControls runs after EnableAll so that
    // its narrower rules for door, name, fixed key and schedule have the last word.
    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        EnableAll(enable);
        ToControls();
    };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    // m_enabled is still false here, so this fills in texts without enabling anything; the page
    // then waits for onEnable.
    ToControls();
    EnableAll(0);
}

void CTalonisFunctionKeyView::ToControls() {
    if (m_showing) {
        return;
    }
    m_showing = true;
    const FunctionKeyControls& c = m_logic.Controls();
    m_key->setCurrentIndex(c.key);
    m_used->setChecked(c.used != 0);
    m_door->setChecked(c.door != 0);
    m_fixed->setChecked(c.fixed != 0);
    // setText moves the cursor to the end, so an equal text is left alone; otherwise a refresh
    // would disturb typing in the middle of a name.
    if (m_name->text() != c.name) {
        m_name->setText(c.name);
    }
    m_schedule->clear();
    for (const auto& [value, text] : m_logic.Schedules()) {
        m_schedule->addItem(text, value);
    }
    // A schedule that is not in the list gives findData -1 and so no selection; FromControls then
    // keeps the stored number.
    m_schedule->setCurrentIndex(m_schedule->findData(c.schedule));
    // Without an element the lines show the bare key labels, as KeyLine is asked only when there
    // is one.
    const bool haveElement = m_logic.Form().Element() != nullptr;
    for (int k = 0; k < kFunctionKeyCount; ++k) {
        m_lines[static_cast<size_t>(k)]->setText(haveElement ? m_logic.KeyLine(k) : FunctionKeyLabel(k));
    }
    // Skipped while the page is disabled, or these four widgets could become enabled on their own.
    if (m_enabled) {
        m_door->setEnabled(m_logic.DoorEnabled());
        m_name->setEnabled(m_logic.DoorEnabled());
        m_fixed->setEnabled(m_logic.FixedEnabled());
        m_schedule->setEnabled(m_logic.ScheduleEnabled());
    }
    m_showing = false;
}

// The selected key is not read here; it reaches the logic through OnKeySelect.
void CTalonisFunctionKeyView::FromControls() {
    if (m_showing) {
        return;
    }
    FunctionKeyControls& c = m_logic.Controls();
    c.used = m_used->isChecked() ? 1 : 0;
    c.door = m_door->isChecked() ? 1 : 0;
    c.fixed = m_fixed->isChecked() ? 1 : 0;
    c.name = m_name->text();
    if (m_schedule->currentIndex() >= 0) {
        c.schedule = m_schedule->currentData().toInt();
    }
}

void InstallTalonisFunctionKeyView() {
    RegisterTalonisTab(2, [](QWidget* parent) { return new CTalonisFunctionKeyView(parent); });
}
