/*
 * Builds the two dialogs for bulk edits of users and installs them as hooks of g_UserListLogic.
 * The access dialog passes its control states through UpdateAccessBatchControls after each change,
 * writes the resulting enable flags and selections back, and gathers the outcome in m_values. The
 * rule group dialog keeps only a group number; the day fields and the month grid merely display
 * what DescribeRuleGroup returns for it. Each hook runs its dialog modally and writes to the
 * caller's argument only after OK.
 */
#include "users/ui/UserBatchDlgs.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "core/GlobalMaps.h"
#include "frame/ui/DayToggleButton.h"
#include "users/UserData.h"
#include "users/UserListLogic.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

constexpr int kOk = 64022;     // "확인"
constexpr int kCancel = 64023; // "취소"

QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(LoadString(kOk), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("1"));
    buttons->addButton(LoadString(kCancel), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("2"));
    // QDialog::accept is virtual, so this connection also reaches the override in
    // CUserAccessBatchDlg, which can refuse to close.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

QCheckBox* MakeBox(int id, int text, QWidget* parent) {
    auto* box = new QCheckBox(LoadString(text), parent);
    box->setObjectName(QString::number(id));
    return box;
}

QLineEdit* UnsignedEdit(int id, QWidget* parent) {
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(QString::number(id));
    // The pattern limits typing to ten digits but still lets through an empty text and numbers
    // above 32 bits, such as 9999999999; ReadUnsigned rejects those when OK is pressed.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), edit));
    edit->setMaximumWidth(90);
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

// An unsigned 32-bit number of an edit; false for an empty text or one out of range.
bool ReadUnsigned(const QLineEdit* edit, unsigned& value) {
    bool ok = false;
    // Parsing in 64 bits makes the range test possible: 4294967295 is accepted, 4294967296 is not.
    // On failure value keeps what it held.
    const qulonglong number = edit->text().trimmed().toULongLong(&ok);
    if (!ok || number > 0xFFFFFFFFull) {
        return false;
    }
    value = unsigned(number);
    return true;
}

int ItemData(const QComboBox* list) {
    // A list without a selection reads as -1.
    return list->currentIndex() < 0 ? -1 : list->currentData().toInt();
}

void Select(QComboBox* list, int data) {
    // For a value that no item holds, findData returns -1, and index -1 clears the selection.
    list->setCurrentIndex(list->findData(data));
}

QLineEdit* ReadOnlyField(int id, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setReadOnly(true);
    return field;
}

} // namespace

// --- Dialog 416 ---

CUserAccessBatchDlg::CUserAccessBatchDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CUserAccessBatchDlg"));
    setWindowTitle(LoadString(63650)); // "출입 그룹 선택"
    auto* layout = new QVBoxLayout(this);

    auto* grid = new QGridLayout;
    m_state = MakeBox(1017, 63651, this);      // "출입 상태"
    m_active = MakeBox(1142, 63652, this);     // "활성화"
    m_method = MakeBox(1027, 63653, this);     // "출입 방법"
    m_bypass = MakeBox(1016, 63654, this);     // "항시 통과 카드"
    m_groups = MakeBox(1018, 63655, this);     // "출입 그룹"
    m_limitBox = MakeBox(1025, 63656, this);   // "제한 횟수"
    m_minTermBox = MakeBox(1026, 63657, this); // "인증 제한(분)"
    // Starts checked, so bActive is 1 unless the operator clears the box.
    m_active->setChecked(true);
    grid->addWidget(m_state, 0, 0);
    grid->addWidget(m_active, 0, 1);
    grid->addWidget(m_method, 1, 0);
    grid->addWidget(m_bypass, 1, 1);
    layout->addLayout(grid);

    auto* groupBox = new QGroupBox(this);
    auto* groupLayout = new QFormLayout(groupBox);
    groupLayout->addRow(m_groups);
    // The position in this array ties together the control id, the entry in m_lists, the caption
    // 63660 + k and the slot in m_values.groups: k = 2 is control 1036 with caption 63662.
    const int listIds[4] = {1151, 1035, 1036, 1037};
    const bool extended = theApp.UseAccessGroupEx == 1;
    const std::vector<int> order = AccessGroupOrder(extended);
    for (size_t k = 0; k < 4; ++k) {
        auto* list = new QComboBox(groupBox);
        list->setObjectName(QString::number(listIds[k]));
        list->setMinimumWidth(180);
        // The first item added to an empty combo box becomes current, so each list starts on this
        // entry; only the extended mode below moves the first list away from it.
        list->addItem(LoadString(226), kAccessGroupNone); // "사용 안함"
        for (int group : order) {
            list->addItem(AccessGroupListName(group, extended), group);
        }
        m_lists[k] = list;
        groupLayout->addRow(LoadString(63660 + int(k)), list); // "출입 그룹 1" ..
    }
    if (extended) {
        // The first list starts without a selection, or on the all-access group.
        m_lists[0]->setCurrentIndex(m_lists[0]->findData(kAccessGroupAllAccess));
    }
    layout->addWidget(groupBox);

    auto* counts = new QGridLayout;
    m_limit = UnsignedEdit(1013, this);
    m_minTerm = UnsignedEdit(1012, this);
    counts->addWidget(m_limitBox, 0, 0);
    counts->addWidget(m_limit, 0, 1);
    counts->addWidget(new QLabel(LoadString(63658), this), 0, 2); // "회"
    counts->addWidget(m_minTermBox, 1, 0);
    counts->addWidget(m_minTerm, 1, 1);
    counts->addWidget(new QLabel(LoadString(63659), this), 1, 2); // "분"
    counts->setColumnStretch(3, 1);
    layout->addLayout(counts);
    layout->addWidget(OkCancel(this));

    // Only the whole dialog answers its controls: a selection made while it is built (the first
    // list's, above) must not reach UpdateControls before every control it touches exists.
    for (QComboBox* list : m_lists) {
        connect(list, &QComboBox::currentIndexChanged, this, [this] { UpdateControls(); });
    }
    for (QCheckBox* box : {m_state, m_method, m_groups, m_limitBox, m_minTermBox, m_active, m_bypass}) {
        // clicked is emitted for user actions and not for setChecked, so code that sets a box must
        // call UpdateControls itself.
        connect(box, &QCheckBox::clicked, this, [this] { UpdateControls(); });
    }
    // Brings the enabled states and m_values in line with the initial controls before the user
    // touches anything.
    UpdateControls();
}

QCheckBox* CUserAccessBatchDlg::Box(int id) const {
    return findChild<QCheckBox*>(QString::number(id));
}

void CUserAccessBatchDlg::UpdateControls() {
    // Select, further down, changes a list and so emits currentIndexChanged, which leads back
    // here. The flag ends that nested call, and the outer pass finishes with one consistent set of
    // values.
    if (m_updating) {
        return;
    }
    m_updating = true;
    AccessBatchControls c;
    c.state = m_state->isChecked();
    c.method = m_method->isChecked();
    c.groups = m_groups->isChecked();
    c.limit = m_limitBox->isChecked();
    c.minTerm = m_minTermBox->isChecked();
    for (size_t k = 0; k < 4; ++k) {
        c.selection[k] = ItemData(m_lists[k]);
    }
    // Works on c in place: it fills in the enable flags and may replace selections, which is why
    // both are copied back to the widgets afterwards.
    UpdateAccessBatchControls(c);
    m_active->setEnabled(c.activeEnabled);
    m_bypass->setEnabled(c.bypassEnabled);
    m_limit->setEnabled(c.limitEnabled);
    m_minTerm->setEnabled(c.minTermEnabled);
    for (size_t k = 0; k < 4; ++k) {
        m_lists[k]->setEnabled(c.listEnabled[k]);
        // Lists that already show the wanted group are left alone, so they emit no needless change
        // signal.
        if (ItemData(m_lists[k]) != c.selection[k]) {
            Select(m_lists[k], c.selection[k]);
        }
    }
    m_values.changeState = c.state;
    m_values.bActive = m_active->isChecked() ? 1 : 0;
    m_values.changeMethod = c.method;
    m_values.nBypassID = m_bypass->isChecked() ? 1 : 0;
    m_values.changeGroups = c.groups;
    for (size_t k = 0; k < 4; ++k) {
        // Read from the list again instead of from c, so the stored group is the one the list
        // really shows, or -1 if Select found no such item.
        m_values.groups[k] = ItemData(m_lists[k]);
    }
    m_values.changeLimit = c.limit;
    m_values.changeMinTerm = c.minTerm;
    m_updating = false;
}

void CUserAccessBatchDlg::accept() {
    // Refreshes m_values except for the two counts, which are read only below. They are checked
    // whether or not their boxes are ticked; the initial "0" passes.
    UpdateControls();
    // Both counts must be unsigned numbers; the dialog stays open on the first that is not.
    for (auto [edit, value] :
         {std::pair{m_limit, &m_values.nAuthLimit}, std::pair{m_minTerm, &m_values.nAuthMinTerm}}) {
        if (!ReadUnsigned(edit, *value)) {
            edit->setFocus();
            edit->selectAll();
            QApplication::beep();
            return;
        }
    }
    QDialog::accept();
}

// --- Dialog 417 ---

CUserTNABatchDlg::CUserTNABatchDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("CUserTNABatchDlg"));
    setWindowTitle(LoadString(63670)); // "근태 관리 규칙 설정"
    auto* layout = new QVBoxLayout(this);

    auto* top = new QFormLayout;
    m_list = new QComboBox(this);
    m_list->setObjectName(QStringLiteral("1022"));
    m_list->setMinimumWidth(220);
    top->addRow(LoadString(63671), m_list); // "규칙 그룹"
    layout->addLayout(top);

    auto* rules = new QGroupBox(LoadString(63696), this); // "요일별 규칙"
    auto* rulesLayout = new QGridLayout(rules);
    const int fieldIds[8] = {1012, 1013, 1015, 1016, 1017, 1018, 1019, 1020};
    for (int k = 0; k < 8; ++k) {
        m_dayFields[size_t(k)] = ReadOnlyField(fieldIds[k], rules);
        // The eight fields fill two blocks of four rows, each block a label column and a field
        // column. For k = 5 the row is 1 and the label column 2, which puts the field in column 3.
        const int row = k % 4;
        const int column = (k / 4) * 2;
        rulesLayout->addWidget(new QLabel(LoadString(63672 + k), rules), row, column); // "일요일" .. "휴일"
        rulesLayout->addWidget(m_dayFields[size_t(k)], row, column + 1);
    }
    m_holidayGroups = ReadOnlyField(1021, rules);
    rulesLayout->addWidget(new QLabel(LoadString(63680), rules), 4, 0); // "휴일 그룹"
    rulesLayout->addWidget(m_holidayGroups, 4, 1, 1, 3);
    layout->addWidget(rules);

    auto* monthly = new QGroupBox(this);
    auto* monthlyLayout = new QGridLayout(monthly);
    m_schedule = ReadOnlyField(1519, monthly);
    monthlyLayout->addWidget(new QLabel(LoadString(63681), monthly), 0, 0); // "월간 규칙"
    monthlyLayout->addWidget(m_schedule, 0, 1, 1, 7);
    for (int w = 0; w < 6; ++w) {
        monthlyLayout->addWidget(new QLabel(LoadString(63690 + w), monthly), w + 1, 0); // "첫번째 주" ..
        for (int d = 0; d < 7; ++d) {
            // Positions run week by week, seven to a row: w = 2 and d = 3 give 17, hence the
            // object name 20017. DayButton and the day states use the same index.
            const int p = 7 * w + d;
            auto* button = new CDayToggleButton(LoadString(63683 + d), monthly); // "일" .. "토"
            button->setObjectName(QString::number(20000 + p));
            // The grid only shows the schedule, so its buttons take no clicks.
            button->setEnabled(false);
            m_days[size_t(p)] = button;
            monthlyLayout->addWidget(button, w + 1, d + 1);
        }
    }
    layout->addWidget(monthly);

    // The legend: a swatch of each colour, painted by the dialog.
    auto* legend = new QHBoxLayout;
    // The swatch widgets are empty and only reserve space in the layout; paintEvent draws the
    // colours at their positions.
    m_workSwatch = new QWidget(this);
    m_workSwatch->setObjectName(QStringLiteral("1495"));
    m_workSwatch->setFixedSize(28, 16);
    m_holidaySwatch = new QWidget(this);
    m_holidaySwatch->setObjectName(QStringLiteral("1496"));
    m_holidaySwatch->setFixedSize(28, 16);
    legend->addWidget(m_workSwatch);
    legend->addWidget(new QLabel(LoadString(63682), this)); // "일반 근무일"
    legend->addSpacing(16);
    legend->addWidget(m_holidaySwatch);
    legend->addWidget(new QLabel(LoadString(63679), this)); // "휴일"
    legend->addStretch(1);
    layout->addLayout(legend);
    layout->addWidget(OkCancel(this));

    // The group must be set before the list is filled, because FillRuleGroups selects the item
    // that matches it. Filling emits no signal, so the first display needs its own call.
    m_group = g_DefaultRuleGroup;
    FillRuleGroups();
    ShowRuleGroup();
    connect(m_list, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Index -1 means that nothing is selected; the last group then stays in force.
        if (index >= 0) {
            m_group = m_list->itemData(index).toInt();
            ShowRuleGroup();
        }
    });
}

QLineEdit* CUserTNABatchDlg::Field(int id) const {
    return findChild<QLineEdit*>(QString::number(id));
}

void CUserTNABatchDlg::FillRuleGroups() {
    // Without the blocker, the first item added would become current and the connected handler
    // would overwrite m_group before the lookup below uses it.
    const QSignalBlocker block(m_list);
    m_list->clear();
    g_RuleGroupMap.ForEach(
        [this](int, const CTnaRuleGroupData& group) { m_list->addItem(group.strName, group.nIndex); });
    // If the map has no such group, the list shows no selection while m_group keeps its number.
    m_list->setCurrentIndex(m_list->findData(m_group));
}

void CUserTNABatchDlg::ShowRuleGroup() {
    const TnaGroupDisplay display = DescribeRuleGroup(m_group, theApp.UseAccessGroupEx == 1);
    for (size_t k = 0; k < 8; ++k) {
        m_dayFields[k]->setText(display.days[k]);
    }
    if (display.holidayGroupsSet) {
        m_holidayGroups->setText(display.holidayGroups);
    }
    m_schedule->setText(display.scheduleName);
    for (size_t p = 0; p < m_days.size(); ++p) {
        m_days[p]->SetState(display.dayStates[p]);
    }
}

// Replaces only the schedule name and the month grid. m_group, the list and the day fields stay as
// they are, so RuleGroup() still returns the selected group.
void CUserTNABatchDlg::ShowMonthlySchedule(int code) {
    QString name;
    // Starts as all zeros, so each position has a defined state whatever the call below fills in.
    std::array<int, 42> days{};
    DescribeMonthlySchedule(code, name, days);
    m_schedule->setText(name);
    for (size_t p = 0; p < m_days.size(); ++p) {
        m_days[p]->SetState(days[p]);
    }
}

void CUserTNABatchDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    QPainter painter(this);
    // The swatches are direct children of the dialog, so their geometry is already in this
    // painter's coordinates.
    DrawColorSwatch(painter, m_workSwatch->geometry(), QColor(CDayToggleButton::kWorkDayColor));
    DrawColorSwatch(painter, m_holidaySwatch->geometry(), QColor(CDayToggleButton::kHolidayColor));
}

void InstallUserBatchDialogs() {
    g_UserListLogic.runAccessBatchDialog = [](AccessBatchValues& values) {
        // Using the active window as parent keeps the modal dialog in front of the window that
        // started the edit.
        CUserAccessBatchDlg dialog(QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        // Copied out while the dialog still exists; it is destroyed when the lambda returns.
        values = dialog.Values();
        return true;
    };
    g_UserListLogic.runTnaBatchDialog = [](int& group) {
        CUserTNABatchDlg dialog(QApplication::activeWindow());
        if (dialog.exec() != QDialog::Accepted) {
            return false;
        }
        group = dialog.RuleGroup();
        return true;
    };
}
