/*
 * Builds and runs two modal editors, one for a rule group and one for a monthly schedule. In both,
 * the caller fills the record (m_group or m_schedule) before DoModal, which calls Open to create
 * the widgets from that record and then enters exec. Edits stay in the widgets until accept has
 * checked them and writes them back, so a cancelled group edit leaves m_group as it was. The
 * schedule editor can also switch to another stored schedule through its name box, which loads
 * that schedule into m_schedule while the dialog is open.
 */
#include "logs/reports/ui/TnaRuleDialogs.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/DayToggleButton.h"
#include "platform/Prompter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A legend box of the schedule dialog: the colour of a day state in a 3-D frame.
class CScheduleSwatch : public QWidget {
  public:
    CScheduleSwatch(QRgb color, QWidget* parent) : QWidget(parent), m_color(color) { setFixedSize(28, 16); }

  protected:
    void paintEvent(QPaintEvent*) override { DrawColorSwatch(this, rect(), QColor(m_color)); }

  private:
    QRgb m_color;
};

} // namespace

// --- rule group ---

CTNARuleGroupDlg::CTNARuleGroupDlg(QWidget* parent) : QDialog(parent) {
    // The widgets wait for Open, because the caller sets m_group and the flags after construction.
    setWindowTitle(LoadString(69401));
}

// Needs m_group and m_bFirstGroup set beforehand. Call it once per dialog object: it creates the
// widgets anew and installs the top layout, and a QWidget takes no second layout while it has one.
void CTNARuleGroupDlg::Open() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_nameEdit = new QLineEdit(this);
    // The limit holds for the stored name as well: text beyond 255 characters is cut off when it
    // is set.
    m_nameEdit->setMaxLength(255);
    m_nameEdit->setText(m_group.strName);
    grid->addWidget(new QLabel(LoadString(69432), this), 0, 0);
    grid->addWidget(m_nameEdit, 0, 1, 1, 3);
    // The combos are made first and placed below by their kGroup index. Those put into the holiday
    // box are reparented to it by its layout.
    for (auto& combo : m_combos) {
        combo = new QComboBox(this);
        combo->setMinimumWidth(140);
    }
    for (int d = 0; d < 7; ++d) {
        // Two days share a grid row, label before combo: Sunday (d = 0) lands in row 1, columns 0
        // and 1, Monday in columns 2 and 3, and Saturday (d = 6) in row 4, columns 0 and 1. The
        // index kGroupSun + d requires the day constants to be consecutive from Sunday on.
        grid->addWidget(new QLabel(LoadString(69433 + d), this), 1 + d / 2, (d % 2) * 2);
        grid->addWidget(m_combos[size_t(kGroupSun + d)], 1 + d / 2, (d % 2) * 2 + 1);
    }
    // Seven days fill three and a half rows, so the right half of row 4 is free for the monthly
    // combo.
    grid->addWidget(new QLabel(LoadString(958), this), 4, 2);
    grid->addWidget(m_combos[kGroupMonthly], 4, 3);
    layout->addLayout(grid);
    auto* holidayBox = new QGroupBox(LoadString(69440), this);
    auto* holidays = new QGridLayout(holidayBox);
    holidays->addWidget(new QLabel(LoadString(69441), holidayBox), 0, 0);
    holidays->addWidget(m_combos[kGroupHolidayRule], 0, 1);
    holidays->addWidget(new QLabel(LoadString(69442), holidayBox), 1, 0);
    holidays->addWidget(m_combos[kGroupHolidayGroup1], 1, 1);
    holidays->addWidget(new QLabel(LoadString(69443), holidayBox), 1, 2);
    holidays->addWidget(m_combos[kGroupHolidayGroup2], 1, 3);
    layout->addWidget(holidayBox);
    m_defaultBox = new QCheckBox(LoadString(69445), this);
    layout->addWidget(m_defaultBox);
    m_saveButton = new QPushButton(LoadString(69411), this);
    m_closeButton = new QPushButton(LoadString(69410), this);
    m_readOnlyClose = new QPushButton(LoadString(69410), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_closeButton);
    buttons->addWidget(m_readOnlyClose);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &CTNARuleGroupDlg::accept);
    connect(m_closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_readOnlyClose, &QPushButton::clicked, this, &QDialog::reject);

    // Groups are edited with manage right 64.
    const bool readOnly = theApp.HasManageAuthority(64) == 0;
    m_nameEdit->setEnabled(!readOnly);
    for (int c : {kGroupSun, kGroupMon, kGroupTue, kGroupWed, kGroupThu, kGroupFri, kGroupSat,
                  kGroupHolidayRule, kGroupHolidayGroup1, kGroupHolidayGroup2, kGroupMonthly}) {
        m_combos[size_t(c)]->setEnabled(!readOnly);
    }
    // Save and Close are shown for editing, the single read-only Close otherwise. The hidden state
    // of Save is what accept tests later.
    m_saveButton->setVisible(!readOnly);
    m_closeButton->setVisible(!readOnly);
    m_readOnlyClose->setVisible(readOnly);
    // A box that starts checked is locked, so an existing default mark, or that of the first
    // group, cannot be taken away here. A box that starts clear can still be toggled until the
    // save.
    m_defaultBox->setChecked(m_bFirstGroup || m_group.bIsDefault != 0);
    m_defaultBox->setEnabled(!m_defaultBox->isChecked());
    const bool extended = theApp.UseAccessGroupEx != 0;
    m_combos[kGroupHolidayGroup1]->setEnabled(extended);
    m_combos[kGroupHolidayGroup2]->setEnabled(extended);
    FillCombos();
}

// m_content keeps the choices behind the combos. Items are added in the order of choices, so a
// combo's current index is also the position in choices, and accept relies on that when it copies
// the indexes back.
void CTNARuleGroupDlg::FillCombos() {
    m_content = FillGroupCombos(m_group, theApp.UseAccessGroupEx != 0);
    for (size_t c = 0; c < m_combos.size(); ++c) {
        m_combos[c]->clear();
        for (const TnaComboChoice& choice : m_content[c].choices) {
            m_combos[c]->addItem(choice.text, choice.data);
        }
        m_combos[c]->setCurrentIndex(m_content[c].selected);
    }
}

// Returns QDialog::Accepted only when accept has stored the input in m_group; the list dialog
// takes the record over on that result alone.
int CTNARuleGroupDlg::DoModal() {
    Open();
    return exec();
}

// Checks first and writes afterwards, so a refused name leaves m_group untouched and the dialog
// open with the input kept.
void CTNARuleGroupDlg::accept() {
    // A hidden Save button means read-only mode, so nothing is stored, whatever called this slot.
    // isHidden tells the button's own state, while isVisible would also be false when the dialog
    // itself is not on screen.
    if (m_saveButton->isHidden()) {
        return;
    }
    const QString name = m_nameEdit->text();
    // The result is 0 for a name that can be saved, or else the id of the message to show.
    if (const int refused = CheckGroupSave(name, m_bNewGroup)) {
        AfxMessageBox(refused, MB_OK);
        return;
    }
    // m_content still holds the choices the combos were filled from, so the new positions are all
    // that ApplyGroupCombos has to be told.
    for (size_t c = 0; c < m_combos.size(); ++c) {
        m_content[c].selected = m_combos[c]->currentIndex();
    }
    m_group.strName = name;
    ApplyGroupCombos(m_group, m_content, theApp.UseAccessGroupEx != 0);
    m_group.bIsDefault = m_defaultBox->isChecked() ? 1 : 0;
    QDialog::accept();
}

// --- monthly schedule ---

CMonthlyScheduleDlg::CMonthlyScheduleDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(69404));
}

// Needs m_schedule filled in beforehand. The order counts: the name box settles which schedule is
// loaded, RefreshDays then sets the buttons from it, and the signal and the event filters come
// last, when the box is complete.
void CMonthlyScheduleDlg::Open() {
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(LoadString(69432), this));
    m_nameCombo = new QComboBox(this);
    m_nameCombo->setEditable(true);
    // Typed names are not added as entries, since an entry has to carry the nIndex of a stored
    // schedule for OnNameChanged to read.
    m_nameCombo->setInsertPolicy(QComboBox::NoInsert);
    nameRow->addWidget(m_nameCombo, 1);
    layout->addLayout(nameRow);

    auto* daysBox = new QGroupBox(LoadString(69452), this);
    auto* days = new QGridLayout(daysBox);
    for (int w = 0; w < 6; ++w) {
        days->addWidget(new QLabel(LoadString(69446 + w), daysBox), w, 0);
        for (int d = 0; d < 7; ++d) {
            // Day positions run row by row from 0 to 41: w = 2 and d = 3 give p = 17 and the
            // object name 20017. m_schedule.field uses the same position, so this formula and the
            // order of field must stay in step.
            const int p = 7 * w + d;
            auto* button = new CDayToggleButton(LoadString(950 + d), daysBox);
            button->setObjectName(QString::number(20000 + p));
            button->setMinimumSize(40, 28);
            m_days[size_t(p)] = button;
            days->addWidget(button, w, 1 + d);
        }
    }
    layout->addWidget(daysBox);
    auto* legendBox = new QGroupBox(LoadString(69453), this);
    auto* legend = new QHBoxLayout(legendBox);
    m_workSwatch = new CScheduleSwatch(CDayToggleButton::kWorkDayColor, legendBox);
    m_holidaySwatch = new CScheduleSwatch(CDayToggleButton::kHolidayColor, legendBox);
    legend->addWidget(m_workSwatch);
    legend->addWidget(new QLabel(LoadString(69454), legendBox));
    legend->addSpacing(24);
    legend->addWidget(m_holidaySwatch);
    legend->addWidget(new QLabel(LoadString(69455), legendBox));
    legend->addStretch(1);
    layout->addWidget(legendBox);
    auto* note = new QLabel(LoadString(69456), this);
    note->setWordWrap(true);
    layout->addWidget(note);
    m_saveButton = new QPushButton(LoadString(69411), this);
    auto* cancel = new QPushButton(LoadString(69412), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &CMonthlyScheduleDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The other schedules can be switched to from the name box.
    if (g_MonthlyScheduleMap.GetCount() == 0) {
        m_nameCombo->setEditText(m_schedule.strName);
    } else {
        g_MonthlyScheduleMap.ForEach([this](int, const CMonthlyScheduleData& schedule) {
            m_nameCombo->addItem(schedule.strName, schedule.nIndex);
        });
        const int entry = m_nameCombo->findData(m_schedule.nIndex);
        if (entry >= 0) {
            // setCurrentIndex does not emit activated, so the switch is called by hand.
            m_nameCombo->setCurrentIndex(entry);
            OnNameChanged(entry);
        } else {
            // Adding the first item to an empty combo selects it, which would show another
            // schedule's name. Clearing the selection clears the edit text too, so the schedule's
            // own name is set afterwards.
            m_nameCombo->setCurrentIndex(-1);
            m_nameCombo->setEditText(m_schedule.strName);
        }
    }
    RefreshDays();
    const bool editable = theApp.HasManageAuthority(kManageReportTasks) != 0;
    // Without the right, the name box stays usable for looking at other schedules, while Save and
    // the day buttons are disabled. accept tests the state of Save.
    m_saveButton->setEnabled(editable);
    for (CDayToggleButton* button : m_days) {
        button->setEnabled(editable);
    }
    // A choice from the drop-down list switches the schedule, but the same signal raised while
    // eventFilter delivers a finished text is ignored. Typing the name of schedule B over A and
    // pressing Tab therefore renames A, instead of loading B and losing the edited days.
    connect(m_nameCombo, &QComboBox::activated, this, [this](int entry) {
        if (!m_typedName) {
            OnNameChanged(entry);
        }
    });
    m_nameCombo->installEventFilter(this);
    m_nameCombo->lineEdit()->installEventFilter(this);
}

// Delivers the finishing event to the widget by hand, so that m_typedName is true while the combo
// reacts to it and the activated handler can tell typing from choosing.
bool CMonthlyScheduleDlg::eventFilter(QObject* watched, QEvent* event) {
    const bool finishing =
        event->type() == QEvent::FocusOut ||
        (event->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Return ||
                                               static_cast<QKeyEvent*>(event)->key() == Qt::Key_Enter));
    // m_typedName also guards against recursion: an event that arrives while another is being
    // delivered goes the normal way.
    if ((watched != m_nameCombo && watched != m_nameCombo->lineEdit()) || !finishing || m_typedName) {
        return QDialog::eventFilter(watched, event);
    }
    // The combo box takes a finished text that names an entry as a choice of that entry.
    m_typedName = true;
    const bool handled = watched->event(event);
    m_typedName = false;
    // A FocusOut counts as handled whatever the widget answered, because it has been delivered
    // already and would otherwise reach the widget twice.
    return handled || event->type() == QEvent::FocusOut;
}

// A negative entry (a text that names no stored schedule) or a failed switch changes nothing.
// After a successful switch, day edits not yet saved are lost, because RefreshDays sets the
// buttons from the loaded record.
void CMonthlyScheduleDlg::OnNameChanged(int entry) {
    if (entry < 0 || !SwitchMonthlySchedule(m_schedule, m_nameCombo->itemData(entry).toInt())) {
        return;
    }
    m_nameCombo->setEditText(m_schedule.strName);
    RefreshDays();
}

void CMonthlyScheduleDlg::RefreshDays() {
    for (size_t p = 0; p < m_days.size(); ++p) {
        m_days[p]->SetState(m_schedule.field[p]);
    }
}

int CMonthlyScheduleDlg::DoModal() {
    Open();
    return exec();
}

// Day edits live in the buttons until this point. A disabled Save or an empty name returns before
// m_schedule is changed.
void CMonthlyScheduleDlg::accept() {
    if (!m_saveButton->isEnabled()) {
        return;
    }
    const QString name = m_nameCombo->currentText();
    if (name.isEmpty()) {
        AfxMessageBox(2236, MB_OK);
        return;
    }
    m_schedule.strName = name;
    for (size_t p = 0; p < m_days.size(); ++p) {
        // State 1 is stored as 1 and every other state as 0, so a saved field holds nothing else.
        m_schedule.field[p] = m_days[p]->State() == 1 ? 1 : 0;
    }
    QDialog::accept();
}
