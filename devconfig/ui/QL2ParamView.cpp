#include "devconfig/ui/QL2ParamView.h"

#include "core/StringTable.h"
#include "devconfig/ui/ParamView.h"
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

    auto* clockBox = new QGroupBox(LoadString(49730), this);
    auto* clock = new QGridLayout(clockBox);
    m_date = QL2ParamNamed(new QDateEdit(clockBox), 1031);
    m_date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_time = QL2ParamNamed(new QTimeEdit(clockBox), 1029);
    m_time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_sync = QL2ParamNamed(new QCheckBox(LoadString(47803), clockBox), 1016);
    m_getTime = QL2ParamNamed(new QPushButton(LoadString(47804), clockBox), 1014);
    m_setTime = QL2ParamNamed(new QPushButton(LoadString(47805), clockBox), 1021);
    clock->addWidget(new QLabel(LoadString(47801), clockBox), 0, 0);
    clock->addWidget(m_date, 0, 1);
    clock->addWidget(new QLabel(LoadString(47802), clockBox), 0, 2);
    clock->addWidget(m_time, 0, 3);
    clock->addWidget(m_sync, 0, 4);
    clock->addWidget(m_getTime, 0, 5);
    clock->addWidget(m_setTime, 0, 6);
    clock->setColumnStretch(7, 1);
    top->addWidget(clockBox);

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
    m_mifareGroup = QL2ParamNamed(new QGroupBox(LoadString(47820), this), 1628);
    auto* mifare = new QVBoxLayout(m_mifareGroup);
    m_mifareOff = QL2ParamNamed(new QCheckBox(LoadString(47821), m_mifareGroup), 1017);
    m_templates = QL2ParamNamed(new QCheckBox(LoadString(47822), m_mifareGroup), 1023);
    m_layout = QL2ParamNamed(new QPushButton(LoadString(47823), m_mifareGroup), 1015);
    mifare->addWidget(m_mifareOff);
    mifare->addWidget(m_templates);
    mifare->addWidget(m_layout);
    right->addWidget(m_mifareGroup);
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
    connect(m_sync, &QCheckBox::clicked, this, [this](bool on) { m_logic.OnSyncToPcChanged(on ? 1 : 0); });
    connect(m_getTime, &QPushButton::clicked, this, [this] { m_logic.OnGetTime(); });
    connect(m_setTime, &QPushButton::clicked, this, [this] { m_logic.OnSetTime(); });
    connect(m_mifareOff, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnMifareOffChanged(on ? 1 : 0); });
    connect(m_templates, &QCheckBox::clicked, this,
            [this](bool on) { m_logic.OnTemplateOnCardChanged(on ? 1 : 0); });
    // The Mifare layout dialog reads the current reader's configuration itself.
    connect(m_layout, &QPushButton::clicked, this, [] {
        if (MifareLayoutOpener()) {
            MifareLayoutOpener()();
        }
    });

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

void CQL2ParameterView::OnTimer() {
    QL2ParamControls& c = m_logic.Controls();
    FromControls();
    c.time = c.time.addSecs(1);
    const bool was = m_showing;
    m_showing = true;
    m_time->setTime(c.time);
    m_showing = was;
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
    m_mifareOff->setChecked(c.mifareOff != 0);
    m_templates->setChecked(c.templateOnCard != 0);
    m_sync->setChecked(c.sync != 0);
    if (c.date.isValid()) {
        m_date->setDate(c.date);
    }
    if (c.time.isValid()) {
        m_time->setTime(c.time);
    }
    m_showing = false;
    if (m_enabled) {
        const QL2ParamEnables e = m_logic.Enables();
        const bool pickers = c.sync == 0 && e.clock;
        m_date->setEnabled(pickers);
        m_time->setEnabled(pickers);
        m_templates->setEnabled(e.mifare && c.mifareOff == 0);
        m_layout->setEnabled(e.mifare && c.mifareOff == 0);
    }
}

void CQL2ParameterView::FromControls() {
    if (m_showing) {
        return;
    }
    QL2ParamControls& c = m_logic.Controls();
    c.date = m_date->date();
    c.time = m_time->time();
    c.sync = m_sync->isChecked() ? 1 : 0;
}

void CQL2ParameterView::ApplyEnables(int enable) {
    m_enabled = enable != 0;
    EnableAll(enable);
    if (!m_enabled) {
        return;
    }
    const QL2ParamEnables e = m_logic.Enables();
    if (!e.clock) {
        for (QWidget* w : std::initializer_list<QWidget*>{m_date, m_time, m_sync, m_getTime, m_setTime}) {
            w->setEnabled(false);
        }
    }
    if (!e.manage) {
        m_sync->setEnabled(false);
        m_setTime->setEnabled(false);
    }
    if (!e.mifare) {
        for (QWidget* w :
             std::initializer_list<QWidget*>{m_mifareGroup, m_mifareOff, m_templates, m_layout}) {
            w->setEnabled(false);
        }
    }
}

void InstallQL2ParameterView() {
    RegisterQL2Tab(kQL2ParameterTab, [](QWidget* parent) { return new CQL2ParameterView(parent); });
}
