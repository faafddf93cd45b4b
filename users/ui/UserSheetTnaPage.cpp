/*
 * Shows the attendance rule group of a user: one rule per weekday and for holidays, the holiday
 * groups, and a six-week grid of day states. The widgets only display; the chosen group lives in
 * m_form, which also supplies the list entries and the texts. SetUser hands the user to the form
 * and refills the list, and a later choice in the list stores the group in the form and redraws
 * the details. WriteRecord and the apply button pass straight on to the form.
 */
#include "users/ui/UserSheetTnaPage.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/DayToggleButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The ids marked as first are the start of a consecutive run, and the constructor adds the day or
// week number to them. For example, Saturday's full name is 63672 + 6 = 63678.
constexpr int kIdsTnaGroupLabel = 27210;   // "근태 규칙 그룹"
constexpr int kIdsTnaHolidayLabel = 27211; // "휴   일"
constexpr int kIdsTnaApplyToAll = 27212;   // "모든 사용자에 적용"
constexpr int kIdsTnaHolidayGroups = 194;  // "휴일군"
constexpr int kIdsTnaFirstDayName = 63672; // "일요일" .. "토요일"
constexpr int kIdsTnaSchedule = 63681;     // "월간 규칙"
constexpr int kIdsTnaWorkDay = 63682;      // "일반 근무일"
constexpr int kIdsTnaHoliday = 63679;      // "휴일"
constexpr int kIdsTnaFirstDay = 63683;     // "일" .. "토"
constexpr int kIdsTnaFirstWeek = 63690;    // "첫번째 주" .. "여섯번째 주"

// The numeric id becomes the object name, which is the key that Field searches by.
QLineEdit* TnaPageField(int id, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setReadOnly(true);
    return field;
}

// An empty placeholder of fixed size; the page's paintEvent draws the colour at its position.
QWidget* TnaPageSwatch(int id, QWidget* parent) {
    auto* swatch = new QWidget(parent);
    swatch->setObjectName(QString::number(id));
    swatch->setFixedSize(28, 16);
    return swatch;
}

} // namespace

CUserInfoTNA::CUserInfoTNA(QWidget* parent) : CUserSheetPage(parent) {
    setObjectName(QStringLiteral("299"));
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(LoadString(kIdsTnaGroupLabel), this));
    m_groups = new QComboBox(this);
    m_groups->setObjectName(QStringLiteral("1022"));
    m_groups->setMinimumWidth(220);
    top->addWidget(m_groups, 1);
    auto* apply = new QPushButton(LoadString(kIdsTnaApplyToAll), this);
    apply->setObjectName(QStringLiteral("1014"));
    top->addWidget(apply);
    layout->addLayout(top);

    auto* rules = new QGroupBox(this);
    auto* rulesLayout = new QGridLayout(rules);
    // The order matches the days array of TnaGroupDisplay: Sunday to Saturday, then the holiday
    // rule. Id 1014 is absent because the apply button uses it.
    const int fieldIds[8] = {1012, 1013, 1015, 1016, 1017, 1018, 1019, 1020};
    for (int k = 0; k < 8; ++k) {
        m_ruleFields[size_t(k)] = TnaPageField(fieldIds[k], rules);
        // Slot 7 needs its own label, since 63672 + 7 would run past the weekday names into the
        // legend's holiday text.
        const QString label = k < 7 ? LoadString(kIdsTnaFirstDayName + k) : LoadString(kIdsTnaHolidayLabel);
        const int row = k % 4;
        // Slots fill two blocks of four rows, each block being a label column and a field column.
        // Slot 5 gives row 1 and column 2, with its field in column 3.
        const int column = (k / 4) * 2;
        rulesLayout->addWidget(new QLabel(label, rules), row, column);
        rulesLayout->addWidget(m_ruleFields[size_t(k)], row, column + 1);
    }
    m_holidayGroups = TnaPageField(1021, rules);
    rulesLayout->addWidget(new QLabel(LoadString(kIdsTnaHolidayGroups), rules), 4, 0);
    rulesLayout->addWidget(m_holidayGroups, 4, 1, 1, 3);
    layout->addWidget(rules);

    auto* monthly = new QGroupBox(this);
    auto* monthlyLayout = new QGridLayout(monthly);
    m_schedule = TnaPageField(1519, monthly);
    monthlyLayout->addWidget(new QLabel(LoadString(kIdsTnaSchedule), monthly), 0, 0);
    monthlyLayout->addWidget(m_schedule, 0, 1, 1, 7);
    for (int w = 0; w < 6; ++w) {
        monthlyLayout->addWidget(new QLabel(LoadString(kIdsTnaFirstWeek + w), monthly), w + 1, 0);
        for (int d = 0; d < 7; ++d) {
            // Positions run week by week from 0 to 41. Week 2, day 3 gives 17, so the button is
            // named 20017 and sits in grid row 3, column 4, after the week label and the title
            // row.
            const int p = 7 * w + d;
            auto* button = new CDayToggleButton(LoadString(kIdsTnaFirstDay + d), monthly);
            button->setObjectName(QString::number(20000 + p));
            // The day buttons only show a state, so they take no clicks.
            button->setEnabled(false);
            m_days[size_t(p)] = button;
            monthlyLayout->addWidget(button, w + 1, d + 1);
        }
    }
    layout->addWidget(monthly);

    auto* legend = new QHBoxLayout;
    m_workSwatch = TnaPageSwatch(1495, this);
    m_holidaySwatch = TnaPageSwatch(1496, this);
    legend->addWidget(m_workSwatch);
    legend->addWidget(new QLabel(LoadString(kIdsTnaWorkDay), this));
    legend->addSpacing(16);
    legend->addWidget(m_holidaySwatch);
    legend->addWidget(new QLabel(LoadString(kIdsTnaHoliday), this));
    legend->addStretch(1);
    layout->addLayout(legend);
    layout->addStretch(1);

    connect(m_groups, &QComboBox::currentIndexChanged, this, [this] { OnGroupChanged(); });
    connect(apply, &QPushButton::clicked, this, [this] { OnApplyToAll(); });
}

// Matches both name and type, so an id belonging to another kind of widget, such as the apply
// button's 1014, gives null.
QLineEdit* CUserInfoTNA::Field(int id) const {
    return findChild<QLineEdit*>(QString::number(id));
}

void CUserInfoTNA::SetUser(CUserData* user) {
    m_form.SetUser(user);
    OnInitDialog();
}

void CUserInfoTNA::OnInitDialog() {
    int selected = -1;
    const auto entries = m_form.FillGroups(&selected);
    {
        // Without the block, adding the first item to the empty list would select it and signal
        // OnGroupChanged, which would overwrite the form's ruleGroup with that first entry.
        const QSignalBlocker block(m_groups);
        m_groups->clear();
        for (const auto& entry : entries) {
            // The group's index travels as item data, so OnGroupChanged does not depend on the row
            // number.
            m_groups->addItem(entry.name, entry.index);
        }
        // A selection of -1 leaves the list with no current entry.
        m_groups->setCurrentIndex(selected);
    }
    // Called directly because the blocked signals did not refresh the details.
    ShowRuleGroup();
}

void CUserInfoTNA::OnGroupChanged() {
    // No entry is selected, so the form keeps its present group.
    if (m_groups->currentIndex() < 0) {
        return;
    }
    m_form.ruleGroup = m_groups->currentData().toInt();
    ShowRuleGroup();
}

void CUserInfoTNA::ShowRuleGroup() {
    const TnaGroupDisplay shown = m_form.ShowRuleGroup(theApp.UseAccessGroupEx == 1);
    for (size_t k = 0; k < m_ruleFields.size(); ++k) {
        m_ruleFields[k]->setText(shown.days[k]);
    }
    m_holidayGroups->setText(shown.holidayGroups);
    m_schedule->setText(shown.scheduleName);
    for (size_t p = 0; p < m_days.size(); ++p) {
        m_days[p]->SetState(shown.dayStates[p]);
    }
}

void CUserInfoTNA::OnApplyToAll() {
    m_form.ApplyToAll();
}

void CUserInfoTNA::WriteRecord() {
    m_form.Commit();
}

void CUserInfoTNA::paintEvent(QPaintEvent* event) {
    CUserSheetPage::paintEvent(event);
    QPainter painter(this);
    // The swatches are direct children of the page, so geometry is already in the painter's
    // coordinates. The colours come from CDayToggleButton, which keeps the legend in step with its
    // constants.
    DrawColorSwatch(painter, m_workSwatch->geometry(), QColor(CDayToggleButton::kWorkDayColor));
    DrawColorSwatch(painter, m_holidaySwatch->geometry(), QColor(CDayToggleButton::kHolidayColor));
}
