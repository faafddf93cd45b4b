#include "devconfig/ui/QL2ParamView.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamGroups.h"
#include "devconfig/ui/QL2InfoView.h"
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

constexpr std::array<int, 4> kQL2ModeComboIds{1619, 1028, 1030, 1032};
constexpr std::array<int, 4> kQL2DualIds{1018, 1019, 1020, 1022};
constexpr std::array<int, 4> kQL2ModeLabels{49732, 49733, 49734, 49735};
constexpr std::array<int, 5> kQL2OptionIds{1005, 1025, 1003, 1026, 1488};
constexpr std::array<int, 5> kQL2OptionLabels{49738, 49739, 49740, 49741, 49742};

template <typename W> W* QL2ParamNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}

} // namespace

CQL2ParameterView::CQL2ParameterView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CQL2ParameterView"));
    auto* top = new QVBoxLayout(this);

    m_clock = BuildParamClockGroup(this, 49730);
    top->addWidget(m_clock.group);

    auto* middle = new QHBoxLayout;
    auto* modeBox = new QGroupBox(LoadString(49731), this);
    auto* modes = new QGridLayout(modeBox);
    modes->addWidget(new QLabel(LoadString(49743), modeBox), 0, 1);
    for (size_t k = 0; k < 4; ++k) {
        const int row = static_cast<int>(k) + 1;
        m_modes[k] = QL2ParamNamed(new QComboBox(modeBox), kQL2ModeComboIds[k]);
        m_modes[k]->setMinimumContentsLength(12);
        m_dual[k] = QL2ParamNamed(new QCheckBox(LoadString(49736), modeBox), kQL2DualIds[k]);
        modes->addWidget(new QLabel(LoadString(kQL2ModeLabels[k]), modeBox), row, 0);
        modes->addWidget(m_modes[k], row, 1);
        modes->addWidget(m_dual[k], row, 2);
    }
    modes->setRowStretch(5, 1);
    modes->setColumnStretch(3, 1);
    middle->addWidget(modeBox, 1);

    auto* right = new QVBoxLayout;
    auto* fingerBox = new QGroupBox(LoadString(49737), this);
    auto* finger = new QGridLayout(fingerBox);
    for (size_t i = 0; i < m_options.size(); ++i) {
        m_options[i] = QL2ParamNamed(new QComboBox(this), kQL2OptionIds[i]);
        // Entries whose text cannot be loaded are left out.
        for (const ParamListItem& item : QL2ParamOptionList(QL2ParamOptionOffsets()[i])) {
            const QString text = LoadString(item.textId);
            if (!text.isEmpty()) {
                m_options[i]->addItem(text, item.value);
            }
        }
    }
    for (int i = 0; i < 4; ++i) {
        finger->addWidget(new QLabel(LoadString(kQL2OptionLabels[static_cast<size_t>(i)]), fingerBox), i, 0);
        finger->addWidget(m_options[static_cast<size_t>(i)], i, 1);
    }
    right->addWidget(fingerBox);
    auto* optionBox = new QGroupBox(LoadString(47817), this);
    auto* option = new QGridLayout(optionBox);
    m_iso = QL2ParamNamed(new QLineEdit(optionBox), 1013);
    m_iso->setReadOnly(true);
    option->addWidget(new QLabel(LoadString(47819), optionBox), 0, 0);
    option->addWidget(m_iso, 0, 1);
    option->addWidget(new QLabel(LoadString(kQL2OptionLabels[4]), optionBox), 1, 0);
    option->addWidget(m_options[4], 1, 1);
    right->addWidget(optionBox);
    m_mifare = BuildParamMifareGroup(this);
    right->addWidget(m_mifare.group);
    middle->addLayout(right);
    top->addLayout(middle);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });

    for (int k = 0; k < 4; ++k) {
        connect(m_modes[static_cast<size_t>(k)], &QComboBox::activated, this,
                [this, k](int position) { m_logic.OnModeScheduleChanged(k, position); });
        connect(m_dual[static_cast<size_t>(k)], &QCheckBox::clicked, this,
                [this, k](bool on) { m_logic.OnDualAuthChanged(k, on ? 1 : 0); });
    }
    for (int i = 0; i < 5; ++i) {
        connect(m_options[static_cast<size_t>(i)], &QComboBox::activated, this, [this, i](int index) {
            // The combo may lack an entry whose text is missing: its value finds the list row.
            const std::vector<ParamListItem>& list =
                QL2ParamOptionList(QL2ParamOptionOffsets()[static_cast<size_t>(i)]);
            const int value = m_options[static_cast<size_t>(i)]->itemData(index).toInt();
            for (size_t row = 0; row < list.size(); ++row) {
                if (list[row].value == value) {
                    m_logic.OnFingerprintOptionChanged(i, static_cast<int>(row));
                }
            }
        });
    }
    connect(m_clock.sync, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnSyncToPcChanged(on ? 1 : 0); });
    connect(m_clock.getTime, &QPushButton::clicked, this, [this] { m_logic.OnGetTime(); });
    connect(m_clock.setTime, &QPushButton::clicked, this, [this] { m_logic.OnSetTime(); });
    connect(m_mifare.off, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnMifareOffChanged(on ? 1 : 0); });
    connect(m_mifare.templates, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnTemplateOnCardChanged(on ? 1 : 0); });

    m_logic.onEnable = [this](int enable) { ApplyEnables(enable); };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    m_logic.Controls().time = CurrentDateTime().time();
    QL2ParameterFormCreated() = true;
    ToControls();
    ApplyEnables(0);
}

int CQL2ParameterView::Refresh() {
    m_timer->start(); // (re)started by every refresh, whether or not the reader could be read
    return m_logic.Form().Refresh();
}

void CQL2ParameterView::showEvent(QShowEvent* event) {
    CConfigFormView::showEvent(event);
    auto& c = m_logic.Controls();
    ShowPcTimeOnClock(m_clock, c.sync, c.date, c.time, m_showing, m_timer);
}

void CQL2ParameterView::OnTimer() {
    FromControls();
    TickParamClock(m_clock, m_logic.Controls().time, m_showing);
}

void CQL2ParameterView::ToControls() {
    if (m_showing) {
        return;
    }
    m_showing = true;
    const QL2ParamControls& c = m_logic.Controls();
    for (size_t k = 0; k < 4; ++k) {
        QComboBox* combo = m_modes[k];
        combo->clear();
        for (const auto& [id, name] : m_logic.Schedules()) {
            combo->addItem(name, id);
        }
        combo->setCurrentIndex(c.modeRows[k] < combo->count() ? c.modeRows[k] : -1);
        m_dual[k]->setChecked(c.dual[k] != 0);
    }
    for (size_t i = 0; i < m_options.size(); ++i) {
        const std::vector<ParamListItem>& list = QL2ParamOptionList(QL2ParamOptionOffsets()[i]);
        const int row = c.optionRows[i];
        m_options[i]->setCurrentIndex(row >= 0 && row < static_cast<int>(list.size())
                                          ? m_options[i]->findData(list[static_cast<size_t>(row)].value)
                                          : -1);
    }
    m_iso->setText(c.isoText);
    m_mifare.off->setChecked(c.mifareOff != 0);
    m_mifare.templates->setChecked(c.templateOnCard != 0);
    ShowParamClock(m_clock, c.sync, c.date, c.time);
    m_showing = false;
    if (m_enabled) {
        const QL2ParamEnables e = m_logic.Enables();
        EnableParamPickers(m_clock, c.sync, e.clock);
        m_mifare.templates->setEnabled(e.mifare && c.mifareOff == 0);
        m_mifare.layout->setEnabled(e.mifare && c.mifareOff == 0);
    }
}

void CQL2ParameterView::FromControls() {
    if (m_showing) {
        return;
    }
    QL2ParamControls& c = m_logic.Controls();
    TakeParamClock(m_clock, c.sync, c.date, c.time);
}

void CQL2ParameterView::ApplyEnables(int enable) {
    m_enabled = enable != 0;
    EnableAll(enable);
    if (!m_enabled) {
        return;
    }
    const QL2ParamEnables e = m_logic.Enables();
    ApplyParamRules(m_clock, m_mifare, e.clock, e.manage, e.mifare);
}

void InstallQL2ParameterView() {
    RegisterQL2Tab(kQL2ParameterTab, [](QWidget* parent) { return new CQL2ParameterView(parent); });
}
