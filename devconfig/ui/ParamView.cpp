/*
 * Shows the terminal's clock and operation modes on one page and keeps them in step with the form
 * logic. The logic calls three hooks: one fills the widgets from its control values, one reads
 * values back before they are used, and one switches the widgets on or off. Combo choices go to
 * the logic at once through their own handlers, while clock and Mifare states are picked up on
 * collection and at every timer tick. A shared flag marks a fill in progress, so that a
 * half-filled page is not read back.
 */
#include "devconfig/ui/ParamView.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamGroups.h"
#include "platform/Clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The position matters, not just the id: 0 to 3 are the method rows, 4 is the 1:N schedule and 5
// the dual schedule. The constructor and ToControls pick the value and handler by this index, so a
// reordering here must be matched there.
constexpr std::array<int, 6> kParamScheduleIds{1620, 1032, 1033, 1034, 1028, 1030};

// The object name built from the id is what Combo(id) searches for. The size policy with 14
// characters keeps a long entry from widening the whole grid.
QComboBox* ParamCombo(QWidget* parent, int id) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(14);
    return combo;
}

// An entry whose text comes back empty gets no row, and the entries after it move up. The value is
// therefore stored as item data with the row.
void ParamFillList(QComboBox* combo, const std::vector<ParamListItem>& items) {
    for (const ParamListItem& item : items) {
        const QString text = LoadString(item.textId);
        if (!text.isEmpty()) {
            combo->addItem(text, item.value);
        }
    }
}

// Returns the first matching row, or -1. Item data that is not a number converts to 0 and would
// match a search for 0.
int ParamIndexOfValue(const QComboBox* combo, int value) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemData(i).toInt() == value) {
            return i;
        }
    }
    return -1;
}

} // namespace

// The function object is created on the first call and stays empty until somebody assigns to the
// returned reference. Test it before calling, since calling an empty std::function throws.
std::function<void()>& MifareLayoutOpener() {
    static std::function<void()> opener;
    return opener;
}

CTalonisParameterView::CTalonisParameterView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisParameterView"));
    auto* top = new QVBoxLayout(this);

    m_clock = BuildParamClockGroup(this, 47800);
    top->addWidget(m_clock.group);

    auto* basic = new QGroupBox(LoadString(47806), this);
    auto* basicLayout = new QGridLayout(basic);
    auto* methodBox = new QGroupBox(LoadString(47807), basic);
    auto* methods = new QGridLayout(methodBox);
    // The page is only the first parent. Adding a combo to a layout moves it under that layout's
    // group box, and Combo still finds it because findChild searches all levels.
    for (size_t k = 0; k < m_schedules.size(); ++k) {
        m_schedules[k] = ParamCombo(this, kParamScheduleIds[k]);
    }
    const int methodLabels[] = {47808, 47809, 47810, 47811};
    for (int k = 0; k < 4; ++k) {
        methods->addWidget(new QLabel(LoadString(methodLabels[k]), methodBox), k, 0);
        methods->addWidget(m_schedules[static_cast<size_t>(k)], k, 1);
    }
    basicLayout->addWidget(methodBox, 0, 0, 1, 2);
    m_oneToN = ParamCombo(this, 1025);
    m_tnaKey = ParamCombo(this, 1024);
    m_tnaMode = ParamCombo(this, 1026);
    ParamFillList(m_oneToN, ParamOneToNModes());
    ParamFillList(m_tnaKey, ParamTnaKeyModes());
    ParamFillList(m_tnaMode, ParamTnaModes());
    const std::pair<int, QComboBox*> rows[] = {{47812, m_oneToN},
                                               {47813, m_schedules[4]},
                                               {47814, m_tnaKey},
                                               {47815, m_tnaMode},
                                               {47816, m_schedules[5]}};
    // Grid row 0 is taken by the method box, so the five labelled combos fill rows 1 to 5.
    int row = 1;
    for (const auto& [label, combo] : rows) {
        basicLayout->addWidget(new QLabel(LoadString(label), basic), row, 0);
        basicLayout->addWidget(combo, row, 1);
        ++row;
    }
    auto* fingerBox = new QGroupBox(LoadString(47817), basic);
    auto* finger = new QGridLayout(fingerBox);
    m_encryption = new QLineEdit(fingerBox);
    m_encryption->setObjectName(QStringLiteral("ctl1012"));
    m_encryption->setReadOnly(true);
    m_iso = new QLineEdit(fingerBox);
    m_iso->setObjectName(QStringLiteral("ctl1013"));
    m_iso->setReadOnly(true);
    finger->addWidget(new QLabel(LoadString(47818), fingerBox), 0, 0);
    finger->addWidget(m_encryption, 0, 1);
    finger->addWidget(new QLabel(LoadString(47819), fingerBox), 1, 0);
    finger->addWidget(m_iso, 1, 1);
    basicLayout->addWidget(fingerBox, 0, 2, 3, 1);
    m_mifare = BuildParamMifareGroup(basic);
    basicLayout->addWidget(m_mifare.group, 3, 2, 3, 1);
    basicLayout->setColumnStretch(3, 1);
    top->addWidget(basic);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

    // The activated signal comes only from a user's choice, so refilling the lists in ToControls
    // does not call the logic. These three handlers pass the row; the schedule handlers below pass
    // the schedule value stored in the row.
    connect(m_oneToN, &QComboBox::activated, this, [this](int i) { m_logic.OnOneToNMode(i); });
    connect(m_tnaKey, &QComboBox::activated, this, [this](int i) { m_logic.OnTnaKey(i); });
    connect(m_tnaMode, &QComboBox::activated, this, [this](int i) { m_logic.OnTnaMode(i); });
    connect(m_schedules[4], &QComboBox::activated, this,
            [this](int i) { m_logic.OnOneToNSchedule(m_schedules[4]->itemData(i).toInt()); });
    connect(m_schedules[5], &QComboBox::activated, this,
            [this](int i) { m_logic.OnDualSchedule(m_schedules[5]->itemData(i).toInt()); });
    for (int k = 0; k < 4; ++k) {
        QComboBox* combo = m_schedules[static_cast<size_t>(k)];
        connect(combo, &QComboBox::activated, this,
                [this, k, combo](int i) { m_logic.OnScheduleChange(k, combo->itemData(i).toInt()); });
    }
    connect(m_clock.sync, &QCheckBox::clicked, this, [this](bool on) { m_logic.OnSyncToPc(on ? 1 : 0); });
    connect(m_clock.getTime, &QPushButton::clicked, this, [this] { m_logic.OnGetTime(); });
    connect(m_clock.setTime, &QPushButton::clicked, this, [this] { m_logic.OnSetTime(); });
    connect(m_mifare.off, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnMifareNotUsed(on ? 1 : 0); });
    connect(m_mifare.templates, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnTemplateOnCard(on ? 1 : 0); });

    m_logic.onEnable = [this](int enable) { ApplyEnables(enable); };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    // The time is seeded before the first fill so that the clock starts from the PC's time. The
    // page then stays disabled until the logic calls onEnable.
    m_logic.Controls().time = CurrentDateTime().time();
    ToControls();
    ApplyEnables(0);
}

QComboBox* CTalonisParameterView::Combo(int id) const {
    return findChild<QComboBox*>(QStringLiteral("ctl%1").arg(id));
}

int CTalonisParameterView::Refresh() {
    // The clock keeps ticking whether or not the terminal could be read.
    if (!m_timer->isActive()) {
        // Starting a running QTimer again would restart its interval, so repeated refreshes could
        // hold back the next tick.
        m_timer->start();
    }
    return m_logic.Form().Refresh();
}

void CTalonisParameterView::showEvent(QShowEvent* event) {
    CConfigFormView::showEvent(event);
    auto& c = m_logic.Controls();
    ShowPcTimeOnClock(m_clock, c.sync, c.date, c.time, m_showing, m_timer);
}

// Reads the widgets first, so the tick continues from the time now on screen, including one the
// user has just edited.
void CTalonisParameterView::OnTimer() {
    FromControls();
    TickParamClock(m_clock, m_logic.Controls().time, m_showing);
}

void CTalonisParameterView::ToControls() {
    if (m_showing) {
        return;
    }
    // While this is set, FromControls and a nested ToControls return at once, so signals raised by
    // the fill cannot copy half-filled widgets into the logic.
    m_showing = true;
    const ParamControls& c = m_logic.Controls();
    for (size_t k = 0; k < m_schedules.size(); ++k) {
        QComboBox* combo = m_schedules[k];
        combo->clear();
        for (const auto& [value, text] : m_logic.Schedules()) {
            combo->addItem(text, value);
        }
        // A negative value means no choice and leaves the combo blank. A value without a row falls
        // back to a fixed row: if 7 is not in the list, the 1:N schedule shows row 0 and the other
        // five show row 1.
        const int value = k < 4 ? c.methods[k] : k == 4 ? c.oneToNSchedule : c.dual;
        int index = value < 0 ? -1 : ParamIndexOfValue(combo, value);
        if (index < 0 && value >= 0 && combo->count() > 0) {
            index = k == 4 ? 0 : 1; // "항상 적용" for the 1:N schedule, "사용 안함" for the others
        }
        combo->setCurrentIndex(index);
    }
    m_oneToN->setCurrentIndex(c.oneToN);
    m_tnaKey->setCurrentIndex(c.tnaKey);
    m_tnaMode->setCurrentIndex(c.tnaMode);
    m_encryption->setText(c.encryptionText);
    m_iso->setText(c.isoText);
    m_mifare.off->setChecked(c.mifareNotUsed != 0);
    m_mifare.templates->setChecked(c.templateOnCard != 0);
    ShowParamClock(m_clock, c.sync, c.date, c.time);
    m_showing = false;
    if (m_enabled) {
        const ParamEnables e = m_logic.Enables();
        // The mode can be chosen only while the key row carries the value 1061. With no key row
        // selected the data converts to 0, which also disables it.
        m_tnaMode->setEnabled(m_tnaKey->currentData().toInt() == 1061);
        EnableParamPickers(m_clock, c.sync, e.clock);
        // Template and layout controls follow the "not used" check only where the rules allow
        // Mifare at all; otherwise they keep the state ApplyEnables gave them.
        if (e.mifare) {
            m_mifare.templates->setEnabled(c.mifareNotUsed == 0);
            m_mifare.layout->setEnabled(c.mifareNotUsed == 0);
        }
    }
}

// Reads only the clock and the Mifare checks. The combos are left out because their handlers have
// already reported each choice.
void CTalonisParameterView::FromControls() {
    if (m_showing) {
        return;
    }
    auto& c = m_logic.Controls();
    TakeParamClock(m_clock, c.sync, c.date, c.time);
    c.mifareNotUsed = m_mifare.off->isChecked() ? 1 : 0;
    c.templateOnCard = m_mifare.templates->isChecked() ? 1 : 0;
}

void CTalonisParameterView::ApplyEnables(int enable) {
    m_enabled = enable != 0;
    // Everything is switched on first and the rules then take back what is not allowed. In the
    // other order EnableAll would undo the rules.
    EnableAll(enable);
    if (!m_enabled) {
        return;
    }
    const ParamEnables e = m_logic.Enables();
    ApplyParamRules(m_clock, m_mifare, e.clock, e.manage, e.mifare);
    if (!e.schedules) {
        for (QComboBox* combo : m_schedules) {
            combo->setEnabled(false);
        }
    }
}

void InstallTalonisParameterView() {
    RegisterTalonisTab(0, [](QWidget* parent) { return new CTalonisParameterView(parent); });
}
