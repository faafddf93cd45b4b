/*
 * Edits the reader's authentication limits, its time-and-attendance mode with two fixed schedules,
 * and its default group. The logic owns the values: its show hook copies them into the widgets and
 * its collect hook copies them back. Which edits can be typed in depends on the enabled state,
 * each row's check and the chosen mode, and is worked out again after a fill or a change of these.
 * Combo signals also fire when code changes a list, so a flag silences their handlers during a
 * fill.
 */
#include "devconfig/ui/QL2ACView.h"

#include "core/StringTable.h"
#include "devconfig/ui/QL2InfoView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// These four tables run in parallel, one position per limit row: row 0 uses 1017, 1029, 1033 and
// 1581. The count ids are not consecutive, so they cannot be computed from the row.
constexpr std::array<int, 4> kQL2CheckIds{1017, 1018, 1019, 1020};
constexpr std::array<int, 4> kQL2StartIds{1029, 1030, 1031, 1032};
constexpr std::array<int, 4> kQL2EndIds{1033, 1034, 1035, 1036};
constexpr std::array<int, 4> kQL2CountIds{1581, 1582, 1016, 1583};
// The position is the mode number, which is also the row and the item data in the mode combo.
// EnableRows relies on this when it tests for row 3.
constexpr std::array<int, 4> kQL2ModeTextIds{30012, 30065, 30066, 30067};

// The pattern also accepts an empty field, which FromControls reads as 0. A maxLength of 0 leaves
// the length at Qt's default. The edit owns its validator.
QLineEdit* QL2DigitsEdit(QWidget* parent, int id, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    return edit;
}
} // namespace

CQL2ACView::CQL2ACView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CQL2ACView"));
    auto* top = new QVBoxLayout(this);
    auto* limitBox = new QGroupBox(LoadString(47320), this);
    auto* grid = new QGridLayout(limitBox);
    grid->addWidget(new QLabel(LoadString(47321), limitBox), 0, 0);
    m_interval = QL2DigitsEdit(this, 1012, 0);
    grid->addWidget(m_interval, 0, 1);
    grid->addWidget(new QLabel(LoadString(47322), limitBox), 1, 4);
    for (size_t k = 0; k < 4; ++k) {
        // Grid row 0 holds the interval and row 1 the heading of the count column, so the limits
        // start at row 2.
        const int row = static_cast<int>(k) + 2;
        m_checks[k] = new QCheckBox(LoadString(47323).arg(k + 1), this);
        m_checks[k]->setObjectName(QStringLiteral("ctl%1").arg(kQL2CheckIds[k]));
        m_starts[k] = QL2DigitsEdit(this, kQL2StartIds[k], 4);
        m_ends[k] = QL2DigitsEdit(this, kQL2EndIds[k], 4);
        m_counts[k] = QL2DigitsEdit(this, kQL2CountIds[k], 0);
        grid->addWidget(m_checks[k], row, 0);
        grid->addWidget(m_starts[k], row, 1);
        grid->addWidget(new QLabel(QStringLiteral("~"), limitBox), row, 2);
        grid->addWidget(m_ends[k], row, 3);
        grid->addWidget(m_counts[k], row, 4);
        // The option only changes which of the row's edits may be typed in.
        connect(m_checks[k], &QCheckBox::clicked, this, [this] {
            FromControls();
            EnableRows();
        });
    }
    top->addWidget(limitBox);

    auto* tnaBox = new QGroupBox(LoadString(49300), this);
    auto* tna = new QGridLayout(tnaBox);
    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("ctl1024"));
    for (int mode = 0; mode < 4; ++mode) {
        m_mode->addItem(LoadString(kQL2ModeTextIds[static_cast<size_t>(mode)]), mode);
    }
    tna->addWidget(new QLabel(LoadString(49301), tnaBox), 0, 0);
    tna->addWidget(m_mode, 0, 1);
    for (int which = 0; which < 2; ++which) {
        // A reference to the array slot, so the assignment below stores the new combo in m_fixed.
        QComboBox*& combo = m_fixed[static_cast<size_t>(which)];
        combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("ctl%1").arg(1025 + which));
        tna->addWidget(new QLabel(LoadString(49302 + which), tnaBox), which + 1, 0);
        tna->addWidget(combo, which + 1, 1);
        // Unlike activated, currentIndexChanged also fires for changes made by code. Without the
        // m_filling test, every refill would be reported as a user's choice.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, which](int row) {
            if (!m_filling) {
                m_logic.OnFixedScheduleChange(which, row);
            }
        });
    }
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (m_filling) {
            return;
        }
        // The widgets are collected before the logic handles the mode, so it works with the text
        // now on the page and a following show does not bring back older values.
        FromControls();
        m_logic.OnTnaModeChange(row);
        EnableRows();
    });
    top->addWidget(tnaBox);

    auto* groupBox = new QGroupBox(LoadString(47324), this);
    auto* groupRow = new QHBoxLayout(groupBox);
    groupRow->addWidget(new QLabel(LoadString(47325), groupBox));
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("ctl1027"));
    groupRow->addWidget(m_group, 1);
    top->addWidget(groupBox);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        // EnableAll also opens the edits of unchecked rows and the fixed schedules; EnableRows
        // closes them again, so it has to come second.
        EnableAll(enable);
        if (enable) {
            EnableRows();
        }
    };
    m_logic.onShow = [this] { ToControls(); };
    m_logic.onCollect = [this] { FromControls(); };
    ToControls();
    EnableAll(0);
}

void CQL2ACView::ToControls() {
    // Clearing a list, adding its first item and selecting a row each change the current index, so
    // the flag must cover the whole fill.
    m_filling = true;
    const QL2AuthLimitControls& c = m_logic.Controls();
    m_interval->setText(QString::number(c.limits.intervalMinutes));
    for (size_t k = 0; k < 4; ++k) {
        m_checks[k]->setChecked(c.limits.checks[k] != 0);
        m_starts[k]->setText(c.limits.starts[k]);
        m_ends[k]->setText(c.limits.ends[k]);
        m_counts[k]->setText(QString::number(c.limits.counts[k]));
    }
    m_mode->setCurrentIndex(c.modeRow);
    for (size_t which = 0; which < 2; ++which) {
        m_fixed[which]->clear();
        for (const auto& [id, name] : m_logic.FixedScheduleItems(static_cast<int>(which))) {
            m_fixed[which]->addItem(name, id);
        }
        // The stored value is a row number in the list just built, so it can be applied only after
        // the items are in.
        m_fixed[which]->setCurrentIndex(c.fixedRows[which]);
    }
    m_group->clear();
    for (const auto& [id, name] : m_logic.Groups()) {
        m_group->addItem(name, id);
    }
    m_group->setCurrentIndex(c.limits.groupRow);
    m_filling = false;
    if (m_enabled) {
        EnableRows();
    }
}

void CQL2ACView::FromControls() {
    QL2AuthLimitControls& c = m_logic.Controls();
    // Text that is empty or too large for the type converts to 0: 99999999999 in the interval
    // becomes 0, not a cut-off number.
    c.limits.intervalMinutes = m_interval->text().toInt();
    for (size_t k = 0; k < 4; ++k) {
        c.limits.checks[k] = m_checks[k]->isChecked() ? 1 : 0;
        c.limits.starts[k] = m_starts[k]->text();
        c.limits.ends[k] = m_ends[k]->text();
        c.limits.counts[k] = m_counts[k]->text().toUInt();
    }
    c.modeRow = m_mode->currentIndex(); // -1: the reader's own mode, which no entry shows
    c.fixedRows = {m_fixed[0]->currentIndex(), m_fixed[1]->currentIndex()};
    c.limits.groupRow = m_group->currentIndex();
}

// Safe to call at any time, because it changes only enabled states. The checks themselves are left
// alone, so an unchecked row can be switched on again.
void CQL2ACView::EnableRows() {
    for (size_t k = 0; k < 4; ++k) {
        const bool on = m_enabled && m_checks[k]->isChecked();
        m_starts[k]->setEnabled(on);
        m_ends[k]->setEnabled(on);
        m_counts[k]->setEnabled(on);
    }
    // The two fixed schedules are open only in the last of the four modes, row 3.
    const bool fixed = m_enabled && m_mode->currentIndex() == 3;
    m_fixed[0]->setEnabled(fixed);
    m_fixed[1]->setEnabled(fixed);
}

void InstallQL2ACView() {
    RegisterQL2Tab(kQL2ACTab, [](QWidget* parent) { return new CQL2ACView(parent); });
}
