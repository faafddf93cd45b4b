/*
 * Edits one time-and-attendance rule in a dialog with a device page and a time page, both working
 * on the dialog's m_rule. The caller fills m_rule and m_bFirstRule before DoModal, because the
 * controls are built from them once. The device page writes each click straight into m_rule, while
 * the time page holds its values until accept calls SaveToRule. Accepting checks the device choice
 * first and stays open on a refusal. Since some edits reach m_rule early, its contents count as
 * the result only when the dialog ends with Accepted.
 */
#include "logs/reports/ui/TnaRuleDialogs.h"

#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/AdminRights.h"
#include "core/app/PortaviaApp.h"
#include "frame/ui/DeviceSelectDlg.h"
#include "logs/attendance/TnaCalculation.h"
#include "platform/Prompter.h"
#include "users/UserListLogic.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

constexpr int kHoursOutOfRange = 69481;

} // namespace

// --- device page ---

std::function<bool()>& CTNARuleDevicePage::RunDeviceSelect() {
    static std::function<bool()> runner = [] {
        CDeviceSelectDlg dialog(0, nullptr);
        return dialog.exec() == QDialog::Accepted;
    };
    return runner;
}

CTNARuleDevicePage::CTNARuleDevicePage(CTNARuleDlg* owner, QWidget* parent)
    : QWidget(parent), m_owner(owner) {
    auto* modeBox = new QGroupBox(this);
    auto* modeLayout = new QVBoxLayout(modeBox);
    const int modeCaptions[3] = {69414, 69415, 69416};
    auto* modes = new QButtonGroup(this);
    for (int m = 0; m < 3; ++m) {
        m_modes[size_t(m)] = new QRadioButton(LoadString(modeCaptions[m]), modeBox);
        modes->addButton(m_modes[size_t(m)], m);
        modeLayout->addWidget(m_modes[size_t(m)]);
        if (m == 1) {
            m_excludeBox = new QCheckBox(LoadString(69417), modeBox);
            auto* indent = new QHBoxLayout;
            indent->addSpacing(24);
            indent->addWidget(m_excludeBox);
            modeLayout->addLayout(indent);
        }
    }
    auto* deviceBox = new QGroupBox(this);
    auto* deviceLayout = new QGridLayout(deviceBox);
    auto* choices = new QButtonGroup(this);
    m_all = new QRadioButton(LoadString(69418), deviceBox);
    m_chosen = new QRadioButton(LoadString(69419), deviceBox);
    choices->addButton(m_all, 0);
    choices->addButton(m_chosen, 1);
    m_inEdit = new QLineEdit(deviceBox);
    m_outEdit = new QLineEdit(deviceBox);
    for (QLineEdit* edit : {m_inEdit, m_outEdit}) {
        edit->setReadOnly(true);
        edit->setMaxLength(255);
    }
    m_inButton = new QPushButton(deviceBox);
    m_outButton = new QPushButton(deviceBox);
    deviceLayout->addWidget(m_all, 0, 0, 1, 2);
    deviceLayout->addWidget(m_chosen, 1, 0, 1, 2);
    deviceLayout->addWidget(m_inEdit, 2, 0);
    deviceLayout->addWidget(m_inButton, 2, 1);
    deviceLayout->addWidget(m_outEdit, 3, 0);
    deviceLayout->addWidget(m_outButton, 3, 1);
    deviceLayout->setColumnStretch(0, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(modeBox);
    layout->addWidget(deviceBox);
    layout->addStretch(1);

    // Opening.
    m_state = TnaDevicePageState::FromRule(m_owner->m_rule);
    WriteControls();

    // clicked comes from the user and not from setChecked, so WriteControls can set the buttons
    // inside OnClicked without calling it again.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{m_modes[0], m_modes[1], m_modes[2],
                                                                      m_all, m_chosen, m_excludeBox}) {
        connect(b, &QAbstractButton::clicked, this, &CTNARuleDevicePage::OnClicked);
    }
    connect(m_inButton, &QPushButton::clicked, this, [this] { Pick(true); });
    connect(m_outButton, &QPushButton::clicked, this, [this] { Pick(false); });
}

void CTNARuleDevicePage::WriteControls() {
    const TnaDevicePageState::Controls c = m_state.UpdateControls();
    // A mode outside 0 to 2 would index past the array: 5 checks the third button and -1 the
    // first. m_state.mode itself isn't clamped here; the next click reads it back from the checked
    // button.
    m_modes[size_t(std::clamp(m_state.mode, 0, 2))]->setChecked(true);
    (m_state.choice == 1 ? m_chosen : m_all)->setChecked(true);
    m_excludeBox->setChecked(m_state.excludeAfterOut);
    m_inEdit->setText(m_state.inDevices);
    m_outEdit->setText(m_state.outDevices);
    m_all->setEnabled(c.allDevices);
    m_chosen->setEnabled(c.chosenDevices);
    m_inEdit->setEnabled(c.inList);
    m_inButton->setEnabled(c.inList);
    m_inButton->setText(LoadString(c.inButtonCaption));
    m_outEdit->setEnabled(c.outList);
    m_outButton->setEnabled(c.outList);
    m_outButton->setText(LoadString(c.outButtonCaption));
    m_excludeBox->setEnabled(c.excludeBox);
}

// Reads the controls into m_state, then rewrites them, since a new mode or choice can change what
// is enabled and how the buttons are labelled. The rule is updated at once, so accept needs no
// save step for this page.
void CTNARuleDevicePage::OnClicked() {
    for (int m = 0; m < 3; ++m) {
        if (m_modes[size_t(m)]->isChecked()) {
            m_state.mode = m;
        }
    }
    m_state.choice = m_chosen->isChecked() ? 1 : 0;
    m_state.excludeAfterOut = m_excludeBox->isChecked();
    WriteControls();
    m_state.ApplyToRule(m_owner->m_rule);
}

void CTNARuleDevicePage::Pick(bool inList) {
    // The first test is for an empty runner, as calling an empty std::function throws; the second
    // runs the dialog. Either way out leaves state and rule untouched. The chosen devices can be
    // taken only after the dialog has returned.
    if (!RunDeviceSelect() || !RunDeviceSelect()()) {
        return;
    }
    m_state.TakeChosenDevices(inList);
    WriteControls();
    m_state.ApplyToRule(m_owner->m_rule);
}

// --- time page ---

CTNARuleTimePage::CTNARuleTimePage(CTNARuleDlg* owner, QWidget* parent) : QWidget(parent), m_owner(owner) {
    // A child widget paints no background of its own by default, so the white palette colour shows
    // only with auto-fill on.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    for (auto& picker : m_pickers) {
        picker = new QTimeEdit(this);
        picker->setDisplayFormat(QStringLiteral("HH : mm "));
    }
    m_minWork = new QLineEdit(this);
    m_minOverTime = new QLineEdit(this);
    for (QLineEdit* edit : {m_minWork, m_minOverTime}) {
        edit->setMaximumWidth(60);
    }
    auto* grid = new QGridLayout(this);
    int r = 0;
    auto label = [this](int id) { return new QLabel(LoadString(id), this); };
    grid->addWidget(label(69420), r, 0);
    grid->addWidget(m_pickers[kRuleDayStart], r, 1);
    grid->addWidget(label(69421), r, 2, 1, 3);
    ++r;
    grid->addWidget(label(69422), r, 0);
    grid->addWidget(m_minWork, r, 1);
    grid->addWidget(label(69423), r, 2);
    ++r;
    grid->addWidget(label(69424), r, 0);
    grid->addWidget(m_pickers[kRuleCheckIn1], r, 1);
    grid->addWidget(label(69425), r, 2);
    grid->addWidget(m_pickers[kRuleCheckOut1], r, 3);
    ++r;
    grid->addWidget(label(69426), r, 0);
    grid->addWidget(m_pickers[kRuleOTStart], r, 1);
    grid->addWidget(label(69427), r, 2);
    grid->addWidget(m_pickers[kRuleOTEnd], r, 3);
    grid->addWidget(label(69428), r, 4);
    ++r;
    grid->addWidget(label(69429), r, 0);
    grid->addWidget(m_minOverTime, r, 1);
    grid->addWidget(label(69423), r, 2);
    ++r;
    // The from and to enumerators of the three ranges must each lie two apart: k = 2 picks
    // kRuleExcludeFrom1 + 4 and kRuleExcludeTo1 + 4. Only the first range gets the label.
    for (int k = 0; k < 3; ++k, ++r) {
        if (k == 0) {
            grid->addWidget(label(69431), r, 0);
        }
        grid->addWidget(m_pickers[size_t(kRuleExcludeFrom1 + 2 * k)], r, 1);
        grid->addWidget(new QLabel(QStringLiteral("~"), this), r, 2, Qt::AlignCenter);
        grid->addWidget(m_pickers[size_t(kRuleExcludeTo1 + 2 * k)], r, 3);
    }
    // r is now 8, the first empty row; it and the empty column 5 take up the spare room.
    grid->setRowStretch(r, 1);
    grid->setColumnStretch(5, 1);

    LoadFromRule();
    // textEdited fires for typing only, so the setText calls in LoadFromRule and OnHoursEdited
    // don't start another check.
    connect(m_minWork, &QLineEdit::textEdited, this, [this] { OnHoursEdited(m_minWork, m_lastWork); });
    connect(m_minOverTime, &QLineEdit::textEdited, this,
            [this] { OnHoursEdited(m_minOverTime, m_lastOverTime); });
}

void CTNARuleTimePage::LoadFromRule() {
    if (m_owner == nullptr) {
        return;
    }
    m_loaded = LoadTimePage(m_owner->m_rule);
    for (size_t k = 0; k < m_pickers.size(); ++k) {
        m_pickers[k]->setTime(m_loaded.shown[k]);
    }
    m_lastWork = m_loaded.minWorkHours;
    m_lastOverTime = m_loaded.minOverTimeHours;
    m_minWork->setText(QString::number(m_lastWork));
    m_minOverTime->setText(QString::number(m_lastOverTime));
}

// Checks the hours at each edit. An empty box is let through so a number can be retyped, but the
// last valid value stands: 8 cleared and then saved is still 8. A refused text brings the message
// and puts the last valid values back into both boxes, so the other box, if left empty, is filled
// again too.
void CTNARuleTimePage::OnHoursEdited(QLineEdit* edit, int& lastValid) {
    const QString text = edit->text();
    if (text.isEmpty()) {
        return;
    }
    int hours = 0;
    if (ValidRuleHours(text, &hours)) {
        lastValid = hours;
        return;
    }
    AfxMessageBox(kHoursOutOfRange, MB_OK | MB_ICONWARNING);
    m_minWork->setText(QString::number(m_lastWork));
    m_minOverTime->setText(QString::number(m_lastOverTime));
}

TnaTimePageValues CTNARuleTimePage::Current() const {
    TnaTimePageValues values;
    for (size_t k = 0; k < m_pickers.size(); ++k) {
        values.shown[k] = m_pickers[k]->time();
    }
    // Taken from the last valid numbers and not from the text, so an empty box can't reach the
    // rule.
    values.minWorkHours = m_lastWork;
    values.minOverTimeHours = m_lastOverTime;
    return values;
}

void CTNARuleTimePage::SaveToRule() {
    if (m_owner != nullptr) {
        SaveTimePage(m_owner->m_rule, m_loaded, Current());
    }
}

// --- rule dialog ---

CTNARuleDlg::CTNARuleDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(LoadString(69401));
}

// Meant to run once per dialog object: a widget takes only one layout, and a second run would
// create the controls again.
void CTNARuleDlg::Open() {
    auto* layout = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(LoadString(9003), this));
    m_nameEdit = new QLineEdit(this);
    m_nameEdit->setMaxLength(255);
    m_nameEdit->setText(m_rule.strName);
    nameRow->addWidget(m_nameEdit, 1);
    layout->addLayout(nameRow);
    m_defaultBox = new QCheckBox(LoadString(69413), this);
    // A first rule becomes the default, and a default rule can't be unmarked here: with
    // m_bFirstRule set and bIsDefault 0 the box is checked and disabled, and accept writes 1. The
    // box is hidden but still carries the value to accept.
    m_defaultBox->setChecked(m_bFirstRule || m_rule.bIsDefault != 0);
    m_defaultBox->setEnabled(!m_defaultBox->isChecked());
    m_defaultBox->hide();
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs, 1);
    m_saveButton = new QPushButton(LoadString(69411), this);
    m_cancelButton = new QPushButton(LoadString(69412), this);
    m_saveButton->setEnabled(theApp.HasManageAuthority(kManageReportTasks) != 0);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_saveButton, &QPushButton::clicked, this, &CTNARuleDlg::accept);
    connect(m_cancelButton, &QPushButton::clicked, this, &CTNARuleDlg::reject);
    CreatePages();
    resize(560, 440);
}

void CTNARuleDlg::CreatePages() {
    m_devicePage = new CTNARuleDevicePage(this, m_tabs);
    m_timePage = new CTNARuleTimePage(this, m_tabs);
    m_tabs->addTab(m_devicePage, LoadString(9000));
    m_tabs->addTab(m_timePage, LoadString(9001));
}

int CTNARuleDlg::DoModal() {
    Open();
    return exec();
}

void CTNARuleDlg::accept() {
    // accept can be called without a click on Save, so the right to save is tested again through
    // the button's state.
    if (!m_saveButton->isEnabled()) {
        return;
    }
    m_rule.strName = m_nameEdit->text();
    m_rule.bIsDefault = m_defaultBox->isChecked() ? 1 : 0;
    // A refusal is a string id; 0 lets the save go on. The name and default mark are already in
    // m_rule by now, but the times aren't, and the dialog stays open for another try.
    if (const int refused = CheckRuleDevices(m_devicePage->State(), m_rule)) {
        ShowStatusMessageById(refused, 2000);
        return;
    }
    TnaCalculation::LoadTNAUserEvents(1);
    g_UserListLogic.LoadTNARuleCodes(1);
    m_timePage->SaveToRule();
    QDialog::accept();
}

// Escape and the window's close button end here too, so the load call also runs when the dialog is
// left that way.
void CTNARuleDlg::reject() {
    TnaCalculation::LoadTNAUserEvents(1);
    QDialog::reject();
}
