/*
 * Edits an interval, four rows of start, end and count with a checkbox each, and a choice of
 * access group. The values live in the controls struct of m_logic; ToControls copies it to the
 * widgets and FromControls copies it back. The constructor hands both to the logic as callbacks
 * and leaves the page disabled until the logic calls onEnable. A row's fields are usable while the
 * page is enabled and its box is ticked, so EnableRows has to follow a change to either.
 */
#include "devconfig/ui/TalonisACView.h"

#include "core/StringTable.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {
// The four tables are indexed by row. The count IDs do not run on, so an ID cannot be worked out
// from the row number.
constexpr std::array<int, 4> kCheckIds{1017, 1018, 1019, 1020};
constexpr std::array<int, 4> kStartIds{1029, 1030, 1031, 1032};
constexpr std::array<int, 4> kEndIds{1033, 1034, 1035, 1036};
constexpr std::array<int, 4> kCountIds{1581, 1582, 1016, 1583};

// The pattern accepts empty text, so whoever reads the field has to cope with that. A maxLength of
// 0 leaves the line edit's default limit in place.
QLineEdit* DigitsEdit(QWidget* parent, int id, int maxLength) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    if (maxLength > 0) {
        edit->setMaxLength(maxLength);
    }
    return edit;
}
} // namespace

CTalonisACView::CTalonisACView(QWidget* parent) : CConfigFormView(parent) {
    setObjectName(QStringLiteral("CTalonisACView"));
    auto* top = new QVBoxLayout(this);
    auto* limitBox = new QGroupBox(LoadString(47320), this);
    auto* grid = new QGridLayout(limitBox);
    grid->addWidget(new QLabel(LoadString(47321), limitBox), 0, 0);
    m_interval = DigitsEdit(this, 1012, 0);
    grid->addWidget(m_interval, 0, 1);
    grid->addWidget(new QLabel(LoadString(47322), limitBox), 1, 4);
    for (size_t k = 0; k < 4; ++k) {
        // Grid rows 0 and 1 hold the interval and the count heading, so k = 0 goes to row 2 and k
        // = 3 to row 5.
        const int row = static_cast<int>(k) + 2;
        m_checks[k] = new QCheckBox(LoadString(47323).arg(k + 1), this);
        m_checks[k]->setObjectName(QStringLiteral("ctl%1").arg(kCheckIds[k]));
        m_starts[k] = DigitsEdit(this, kStartIds[k], 4);
        m_ends[k] = DigitsEdit(this, kEndIds[k], 4);
        m_counts[k] = DigitsEdit(this, kCountIds[k], 0);
        grid->addWidget(m_checks[k], row, 0);
        grid->addWidget(m_starts[k], row, 1);
        grid->addWidget(new QLabel(QStringLiteral("~"), limitBox), row, 2);
        grid->addWidget(m_ends[k], row, 3);
        grid->addWidget(m_counts[k], row, 4);
        connect(m_checks[k], &QCheckBox::clicked, this, [this] {
            m_logic.StoreControls();
            EnableRows();
        });
    }
    top->addWidget(limitBox);
    auto* groupBox = new QGroupBox(LoadString(47324), this);
    auto* groupRow = new QHBoxLayout(groupBox);
    groupRow->addWidget(new QLabel(LoadString(47325), groupBox));
    m_group = new QComboBox(this);
    m_group->setObjectName(QStringLiteral("ctl1027"));
    groupRow->addWidget(m_group, 1);
    connect(m_group, &QComboBox::activated, this, [this] { m_logic.StoreControls(); });
    top->addWidget(groupBox);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        // EnableRows comes second, so that an unticked row ends up grey whatever EnableAll did to
        // it.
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

void CTalonisACView::ToControls() {
    const AuthLimitControls& c = m_logic.Controls();
    m_interval->setText(QString::number(c.intervalMinutes));
    for (size_t k = 0; k < 4; ++k) {
        m_checks[k]->setChecked(c.checks[k] != 0);
        m_starts[k]->setText(c.starts[k]);
        m_ends[k]->setText(c.ends[k]);
        m_counts[k]->setText(QString::number(c.counts[k]));
    }
    m_group->clear();
    for (const auto& [id, name] : m_logic.Groups()) {
        m_group->addItem(name, id);
    }
    // groupRow is a position in the list just rebuilt, not a group ID, so the items must be in
    // place before it is selected.
    m_group->setCurrentIndex(c.groupRow);
    if (m_enabled) {
        EnableRows();
    }
}

void CTalonisACView::FromControls() {
    AuthLimitControls& c = m_logic.Controls();
    // Empty or overflowing text converts to 0, here and in the counts. Starts and ends stay text,
    // so "0030" keeps its zeros.
    c.intervalMinutes = m_interval->text().toInt();
    for (size_t k = 0; k < 4; ++k) {
        c.checks[k] = m_checks[k]->isChecked() ? 1 : 0;
        c.starts[k] = m_starts[k]->text();
        c.ends[k] = m_ends[k]->text();
        c.counts[k] = m_counts[k]->text().toUInt();
    }
    c.groupRow = m_group->currentIndex();
}

void CTalonisACView::EnableRows() {
    for (size_t k = 0; k < 4; ++k) {
        const bool on = m_enabled && m_checks[k]->isChecked();
        m_starts[k]->setEnabled(on);
        m_ends[k]->setEnabled(on);
        m_counts[k]->setEnabled(on);
    }
}

void InstallTalonisACView() {
    RegisterTalonisTab(9, [](QWidget* parent) { return new CTalonisACView(parent); });
}
