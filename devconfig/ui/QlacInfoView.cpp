/*
 * Shows a controller's door mode, rate, relay settings and switch settings in a frame view with
 * two tab pages. Each page passes the user's edits at once to the form it got from m_logic and
 * writes the form's kept values back when an edit is refused. Device reads go through
 * ReadController, which greys the view, runs the logic and then shows the outcome. The logic
 * refreshes the active page through its refreshTab callback, while ShowValues fills the mode, the
 * rate and the buttons around the tabs.
 */
#include "devconfig/ui/QlacInfoView.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/TalonisTabView.h"
#include "frame/FrameIds.h"
#include "frame/ui/DevicePane.h"
#include "frame/ui/MainFrame.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int kControllerReadersCommand = 32867;

// Names a widget after its id, so 1022 becomes "ctl1022", the form that the Edit and Button
// lookups compare with. Returning the same pointer type lets the call wrap a new expression.
template <typename W> W* QlacNamed(W* w, int id) {
    w->setObjectName(QStringLiteral("ctl%1").arg(id));
    return w;
}

// The field stops at five digits, so up to 99999 can be typed; whether a value is accepted is left
// to the form's setters.
QLineEdit* QlacTimeEdit(int id, QWidget* parent) {
    auto* edit = QlacNamed(new QLineEdit(parent), id);
    SetDigitsField(edit, 5); // a refused character, or a sixth digit, shows its sign
    edit->setMaximumWidth(120);
    return edit;
}

// An edit with its "ms" unit behind it.
QWidget* QlacWithUnit(QLineEdit* edit, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    // Adding the edit to this layout makes the box its parent in place of the group it was created
    // in. It still greys with the group, because the box itself is a child of that group.
    row->addWidget(edit);
    row->addWidget(new QLabel(LoadString(69638), box));
    row->addStretch();
    return box;
}

// Sets a combo's selection without running its handler.
void QlacSelect(QComboBox* combo, int index) {
    const QSignalBlocker block(combo);
    combo->setCurrentIndex(index);
}

// Writes a kept number into an edit with its signals blocked, so that the write cannot come back
// to the form as if the user had typed it.
void QlacSetText(QLineEdit* edit, int value) {
    const QSignalBlocker block(edit);
    edit->setText(QString::number(value));
}

} // namespace

// --- Relay tab ---

CQLAConRelayView::CQLAConRelayView(CQlacRelayForm& form, QWidget* parent) : QWidget(parent), m_form(form) {
    setObjectName(QStringLiteral("CQLAConRelayView"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_relayLabel = new QLabel(LoadString(69633), this);
    m_relay = QlacNamed(new QComboBox(this), 1022);
    // The text counts from 1 but the combo index from 0: the entry for relay 1 has index 0, and
    // the index is what ChooseRelay receives.
    for (int r = 1; r <= 4; ++r) {
        m_relay->addItem(QString::asprintf(LoadString(69634).toUtf8().constData(), r));
    }
    m_on = QlacNamed(new QPushButton(LoadString(69635), this), 1021);
    m_off = QlacNamed(new QPushButton(LoadString(69636), this), 1023);
    top->addWidget(m_relayLabel);
    top->addWidget(m_relay);
    top->addWidget(m_on);
    top->addWidget(m_off);
    top->addStretch();
    layout->addLayout(top);

    m_doorGroup = QlacNamed(new QGroupBox(this), 1327);
    auto* doorLayout = new QFormLayout(m_doorGroup);
    m_doorTime = QlacTimeEdit(1335, m_doorGroup);
    doorLayout->addRow(LoadString(69637), QlacWithUnit(m_doorTime, m_doorGroup));
    layout->addWidget(m_doorGroup);

    m_alarmGroup = QlacNamed(new QGroupBox(this), 1328);
    auto* alarmLayout = new QHBoxLayout(m_alarmGroup);
    auto* startGroup = QlacNamed(new QGroupBox(LoadString(69639), m_alarmGroup), 1350);
    auto* startLayout = new QFormLayout(startGroup);
    m_event = QlacNamed(new QComboBox(startGroup), 1028);
    // Slot 0 is left out, so index and slot differ by one: index 0 carries slot 1. The slot
    // travels as item data, and the handler reads that instead of the index.
    for (int slot = 1; slot < kQlacAlarmSlots; ++slot) {
        m_event->addItem(LoadString(QlacEvent(slot).textId), slot);
    }
    m_enabled = QlacNamed(new QCheckBox(LoadString(69641), startGroup), 1113);
    m_onTime = QlacTimeEdit(1336, startGroup);
    m_offTime = QlacTimeEdit(1014, startGroup);
    m_repeat = QlacTimeEdit(1015, startGroup);
    startLayout->addRow(LoadString(69640), m_event);
    startLayout->addRow(m_enabled);
    startLayout->addRow(LoadString(69642), QlacWithUnit(m_onTime, startGroup));
    startLayout->addRow(LoadString(69643), QlacWithUnit(m_offTime, startGroup));
    startLayout->addRow(LoadString(69644), m_repeat);
    alarmLayout->addWidget(startGroup);

    auto* stopGroup = QlacNamed(new QGroupBox(LoadString(69645), m_alarmGroup), 1351);
    auto* stopLayout = new QGridLayout(stopGroup);
    m_runList = QlacNamed(new QListWidget(stopGroup), 1027);
    m_stopList = QlacNamed(new QListWidget(stopGroup), 1029);
    m_toStop = QlacNamed(new QPushButton(LoadString(69648), stopGroup), 1334);
    m_toRun = QlacNamed(new QPushButton(LoadString(69649), stopGroup), 1333);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    arrows->addWidget(m_toStop);
    arrows->addWidget(m_toRun);
    arrows->addStretch();
    stopLayout->addWidget(new QLabel(LoadString(69646), stopGroup), 0, 0);
    stopLayout->addWidget(new QLabel(LoadString(69647), stopGroup), 0, 2);
    stopLayout->addWidget(m_runList, 1, 0);
    stopLayout->addLayout(arrows, 1, 1);
    stopLayout->addWidget(m_stopList, 1, 2);
    alarmLayout->addWidget(stopGroup, 1);
    layout->addWidget(m_alarmGroup, 1);

    // The order matters: the group rule reads the kind of the relay just chosen, and ShowRelay
    // leads to ShowSlot, which looks at whether the alarm group is enabled. The activated signal
    // comes only from the user, so selections made in code do not enter here.
    connect(m_relay, &QComboBox::activated, this, [this](int r) {
        m_form.ChooseRelay(r);
        ApplyGroupRule();
        ShowRelay();
    });
    connect(m_event, &QComboBox::activated, this, [this](int index) {
        m_form.ChooseEvent(m_event->itemData(index).toInt());
        ShowSlot();
    });
    // Showing the slot again makes the check box follow the form and sets the three time edits to
    // match it.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) {
        m_form.SetEventEnabled(on);
        ShowSlot();
    });
    // A time out of its range was refused with a message naming the edit: the edit shows again the
    // value kept.
    const auto timeEdit = [this](QLineEdit* edit, bool (CQlacRelayForm::*set)(const QString&)) {
        connect(edit, &QLineEdit::textEdited, this, [this, edit, set](const QString& text) {
            if (!text.isEmpty() && !(m_form.*set)(text)) {
                if (edit == m_doorTime) {
                    ShowRelay();
                } else {
                    ShowSlot();
                }
            }
        });
    };
    timeEdit(m_doorTime, &CQlacRelayForm::SetDoorTime);
    timeEdit(m_onTime, &CQlacRelayForm::SetOnTime);
    timeEdit(m_offTime, &CQlacRelayForm::SetOffTime);
    timeEdit(m_repeat, &CQlacRelayForm::SetRepeat);
    // True moves from the run list to the stop list, false the other way; a double-click on an
    // item does the same as the arrow beside it.
    connect(m_toStop, &QPushButton::clicked, this, [this] { MoveSelected(true); });
    connect(m_toRun, &QPushButton::clicked, this, [this] { MoveSelected(false); });
    connect(m_runList, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(true); });
    connect(m_stopList, &QListWidget::itemDoubleClicked, this, [this] { MoveSelected(false); });
    connect(m_on, &QPushButton::clicked, this, [this] { m_form.SetRelay(1); });
    connect(m_off, &QPushButton::clicked, this, [this] { m_form.SetRelay(0); });
}

// Works from coarse to fine: everything follows whether the form acts, then the group rule leaves
// one group enabled, then a failed read takes both away. Changing this order would let an earlier,
// wider step undo a later one.
void CQLAConRelayView::Refresh(const QlacFormContext& context) {
    const bool acts = m_form.Refresh(context);
    setEnabled(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_relayLabel, m_relay, m_doorGroup, m_alarmGroup}) {
        w->setEnabled(acts);
    }
    // Switching a relay by hand also needs the managing right, while choosing a relay to look at
    // does not.
    const bool manage = acts && CConfigForm::CanManage();
    m_on->setEnabled(manage);
    m_off->setEnabled(manage);
    QlacSelect(m_relay, m_form.RelayIndex());
    if (acts) {
        ApplyGroupRule();
        ShowRelay();
    }
    // Has to come after ApplyGroupRule, which would otherwise enable the door or alarm group
    // again.
    if (acts && context.readFailed) {
        DisableAfterFailedRead();
    }
}

// Greys both groups of settings but keeps the relay choice, and for those who can manage also the
// on and off buttons, which do not use the values in the groups.
void CQLAConRelayView::DisableAfterFailedRead() {
    m_doorGroup->setEnabled(false);
    m_alarmGroup->setEnabled(false);
    m_relayLabel->setEnabled(true);
    m_relay->setEnabled(true);
    m_on->setEnabled(CConfigForm::CanManage());
    m_off->setEnabled(CConfigForm::CanManage());
}

// A relay is either a door relay or not, so exactly one of the two groups is enabled. Both titles
// are renewed each time, as they come from the form's present state.
void CQLAConRelayView::ApplyGroupRule() {
    const bool door = m_form.CurrentKind() == CQlacRelayForm::Door;
    m_doorGroup->setEnabled(door);
    m_doorGroup->setTitle(m_form.DoorTitle());
    m_alarmGroup->setEnabled(!door);
    m_alarmGroup->setTitle(m_form.AlarmTitle());
}

void CQLAConRelayView::ShowRelay() {
    if (m_form.CurrentKind() == CQlacRelayForm::Door) {
        // The relay's position is not the door's: the door record also depends on the controller's
        // mode, so the form's mapping gives the index into doorTime.
        const int door = CQlacRelayForm::DoorIndex(m_form.RelayIndex(), m_form.Context().mode);
        QlacSetText(m_doorTime, m_form.Working().doorTime[static_cast<size_t>(door)]);
        return;
    }
    // Every newly shown alarm relay starts at its first event. The form's slot 1 and the combo's
    // index 0 mean the same entry and must be set together, or the edits would show one event
    // under another's name.
    m_form.ChooseEvent(1);
    QlacSelect(m_event, 0);
    ShowSlot();
    FillLists();
}

// A door relay has no alarm slot to show, so the call ends before CurrentSlot is asked for.
void CQLAConRelayView::ShowSlot() {
    if (m_form.CurrentKind() != CQlacRelayForm::Alarm) {
        return;
    }
    const QlacAlarmSlot& slot = m_form.CurrentSlot();
    {
        // Blocked while the box is set from the form, so that only the user's click counts as a
        // change.
        const QSignalBlocker block(m_enabled);
        m_enabled->setChecked(slot.enabled != 0);
    }
    QlacSetText(m_onTime, slot.onTime);
    QlacSetText(m_offTime, slot.offTime);
    QlacSetText(m_repeat, slot.repeat);
    const bool on = slot.enabled != 0 && m_alarmGroup->isEnabled();
    for (QLineEdit* edit : {m_onTime, m_offTime, m_repeat}) {
        edit->setEnabled(on);
    }
}

void CQLAConRelayView::FillLists() {
    // Rebuilds both lists from the form, false giving the events for the run list and true those
    // for the stop list. No list is edited in place, so the two cannot drift from what the form
    // holds.
    for (auto [list, stopping] : {std::pair{m_runList, false}, std::pair{m_stopList, true}}) {
        list->clear();
        for (int slot : m_form.EventSlots(stopping)) {
            // Created with the list as parent, the item belongs to it and is deleted by the next
            // clear. The slot is stored because a row number says nothing about which event it is.
            auto* item = new QListWidgetItem(LoadString(QlacEvent(slot).textId), list);
            item->setData(Qt::UserRole, slot);
        }
    }
}

void CQLAConRelayView::MoveSelected(bool toStop) {
    QListWidget* from = toStop ? m_runList : m_stopList;
    const QListWidgetItem* item = from->currentItem();
    if (item == nullptr) {
        return; // nothing chosen: nothing changes
    }
    // The slot is copied out before the move: FillLists clears the lists and deletes the item, so
    // the pointer must not be used after that.
    const int slot = item->data(Qt::UserRole).toInt();
    // The lists are rebuilt only when the form accepted the move; after a refusal they stay as
    // they are, with the selection kept.
    if (toStop ? m_form.MoveToStop(slot) : m_form.MoveToRun(slot)) {
        FillLists();
    }
}

// Looks only among this page's four time edits and gives null for an id that none of them bears.
QLineEdit* CQLAConRelayView::Edit(int id) const {
    for (QLineEdit* e : {m_doorTime, m_onTime, m_offTime, m_repeat}) {
        if (e->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return e;
        }
    }
    return nullptr;
}

QPushButton* CQLAConRelayView::Button(int id) const {
    for (QPushButton* b : {m_on, m_off, m_toStop, m_toRun}) {
        if (b->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return b;
        }
    }
    return nullptr;
}

// --- Switch tab ---

CQLAConSwitchView::CQLAConSwitchView(CQlacSwitchForm& form, QWidget* parent) : QWidget(parent), m_form(form) {
    setObjectName(QStringLiteral("CQLAConSwitchView"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QFormLayout;
    top->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    m_switchLabel = QlacNamed(new QLabel(LoadString(69650), this), 1347);
    m_switch = QlacNamed(new QComboBox(this), 1025);
    // As with the relays, the text runs from 1 to 6 while the index passed to ChooseSwitch runs
    // from 0 to 5.
    for (int k = 1; k <= 6; ++k) {
        m_switch->addItem(QString::asprintf(LoadString(69652).toUtf8().constData(), k));
    }
    m_contactLabel = QlacNamed(new QLabel(LoadString(69651), this), 1348);
    m_contact = QlacNamed(new QComboBox(this), 1024);
    for (int id : {69653, 69654, 69655}) {
        m_contact->addItem(LoadString(id));
    }
    top->addRow(m_switchLabel, m_switch);
    top->addRow(m_contactLabel, m_contact);
    layout->addLayout(top);

    m_statusGroup = QlacNamed(new QGroupBox(this), 1036);
    auto* statusLayout = new QFormLayout(m_statusGroup);
    m_relock = QlacTimeEdit(1318, m_statusGroup);
    m_heldOpen = QlacTimeEdit(1319, m_statusGroup);
    statusLayout->addRow(LoadString(69656), QlacWithUnit(m_relock, m_statusGroup));
    statusLayout->addRow(LoadString(69657), QlacWithUnit(m_heldOpen, m_statusGroup));
    layout->addWidget(m_statusGroup);
    m_exitGroup = QlacNamed(new QGroupBox(this), 1035);
    auto* exitLayout = new QFormLayout(m_exitGroup);
    m_exitMin = QlacTimeEdit(1321, m_exitGroup);
    exitLayout->addRow(LoadString(69658), QlacWithUnit(m_exitMin, m_exitGroup));
    layout->addWidget(m_exitGroup);
    m_generalGroup = QlacNamed(new QGroupBox(this), 1337);
    auto* generalLayout = new QFormLayout(m_generalGroup);
    generalLayout->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    // Left empty here, because the functions on offer depend on the controller's mode; Refresh
    // fills it once the mode is known.
    m_function = QlacNamed(new QComboBox(m_generalGroup), 1028);
    m_generalMin = QlacTimeEdit(1320, m_generalGroup);
    generalLayout->addRow(LoadString(69659), m_function);
    generalLayout->addRow(LoadString(69658), QlacWithUnit(m_generalMin, m_generalGroup));
    layout->addWidget(m_generalGroup);
    layout->addStretch();

    // The switch is chosen first, since both the group rule and the values shown depend on its
    // kind.
    connect(m_switch, &QComboBox::activated, this, [this](int k) {
        m_form.ChooseSwitch(k);
        ApplyGroupRule();
        ShowSwitch();
    });
    connect(m_contact, &QComboBox::activated, this, [this](int contact) { m_form.SetContact(contact); });
    connect(m_function, &QComboBox::activated, this, [this](int position) {
        m_form.SetFunctionPosition(position);
        ShowSwitch(); // a refused choice shows the kept function again
    });
    // Works like the relay page's helper, but one call to ShowSwitch is enough for all four edits,
    // because it rewrites whichever values belong to the current kind.
    const auto timeEdit = [this](QLineEdit* edit, bool (CQlacSwitchForm::*set)(const QString&)) {
        connect(edit, &QLineEdit::textEdited, this, [this, set](const QString& text) {
            if (!text.isEmpty() && !(m_form.*set)(text)) {
                ShowSwitch(); // the kept value shows again
            }
        });
    };
    timeEdit(m_relock, &CQlacSwitchForm::SetRelockTime);
    timeEdit(m_heldOpen, &CQlacSwitchForm::SetHeldOpenTime);
    timeEdit(m_exitMin, &CQlacSwitchForm::SetExitMinTime);
    timeEdit(m_generalMin, &CQlacSwitchForm::SetGeneralMinTime);
}

void CQLAConSwitchView::Refresh(const QlacFormContext& context) {
    const bool acts = m_form.Refresh(context);
    // The function list is rebuilt only when the mode differs from the one it was filled for. This
    // comes before ShowSwitch, which selects by position and needs the entries of the present mode
    // in place.
    if (m_functionMode != context.mode) {
        const QSignalBlocker block(m_function);
        m_function->clear();
        for (const auto& [textId, code] : CQlacSwitchForm::Functions(context.mode)) {
            m_function->addItem(LoadString(textId), code);
        }
        m_functionMode = context.mode;
    }
    // Enables or greys everything alike; when the form acts, ApplyGroupRule then narrows the three
    // groups to the one that fits.
    for (QWidget* w : std::initializer_list<QWidget*>{m_switchLabel, m_switch, m_contactLabel, m_contact,
                                                      m_statusGroup, m_exitGroup, m_generalGroup}) {
        w->setEnabled(acts);
    }
    QlacSelect(m_switch, m_form.SwitchIndex());
    if (acts) {
        ApplyGroupRule();
        ShowSwitch();
    }
    // Comes last for the same reason as on the relay page: the group rule before it has just
    // enabled a group.
    if (acts && context.readFailed) {
        DisableAfterFailedRead();
    }
}

// The switch combo and its label are not touched, so what Refresh set for them stands while the
// contact and all three groups grey.
void CQLAConSwitchView::DisableAfterFailedRead() {
    m_contactLabel->setEnabled(false);
    m_contact->setEnabled(false);
    m_statusGroup->setEnabled(false);
    m_exitGroup->setEnabled(false);
    m_generalGroup->setEnabled(false);
}

// The kind has a single value, so at most one group is enabled, but all three titles are renewed.
void CQLAConSwitchView::ApplyGroupRule() {
    const CQlacSwitchForm::Kind kind = m_form.CurrentKind();
    m_statusGroup->setEnabled(kind == CQlacSwitchForm::Status);
    m_statusGroup->setTitle(m_form.StatusTitle());
    m_exitGroup->setEnabled(kind == CQlacSwitchForm::Exit);
    m_exitGroup->setTitle(m_form.ExitTitle());
    m_generalGroup->setEnabled(kind == CQlacSwitchForm::General);
    m_generalGroup->setTitle(m_form.GeneralTitle());
}

void CQLAConSwitchView::ShowSwitch() {
    // Status, exit and general records lie in separate arrays. The index counts within the array
    // of the switch's own kind and depends on the mode, so it may only be used with the array that
    // the current kind selects below.
    const int index = CQlacSwitchForm::RecordIndex(m_form.SwitchIndex(), m_form.Context().mode);
    const QlacSwitchSettings& s = m_form.Working();
    // The contact belongs to every kind of switch, so it is shown before the kinds part.
    QlacSelect(m_contact, m_form.Contact());
    switch (m_form.CurrentKind()) {
    case CQlacSwitchForm::Status:
        QlacSetText(m_relock, s.status[static_cast<size_t>(index)].relockTime);
        QlacSetText(m_heldOpen, s.status[static_cast<size_t>(index)].heldOpenTime);
        break;
    case CQlacSwitchForm::Exit:
        QlacSetText(m_exitMin, s.exit[static_cast<size_t>(index)].minTime);
        break;
    case CQlacSwitchForm::General:
        QlacSelect(m_function, m_form.FunctionPosition());
        QlacSetText(m_generalMin, s.general[static_cast<size_t>(index)].minTime);
        break;
    }
}

// Gives null for an id other than the three group ids.
QGroupBox* CQLAConSwitchView::Group(int id) const {
    return id == 1036 ? m_statusGroup : id == 1035 ? m_exitGroup : id == 1337 ? m_generalGroup : nullptr;
}

QLineEdit* CQLAConSwitchView::Edit(int id) const {
    for (QLineEdit* e : {m_relock, m_heldOpen, m_exitMin, m_generalMin}) {
        if (e->objectName() == QStringLiteral("ctl%1").arg(id)) {
            return e;
        }
    }
    return nullptr;
}

// --- The controller view ---

CQLAConInfoView::CQLAConInfoView(QWidget* parent) : CFrameView(kQLAConInfoView, parent) {
    setObjectName(QStringLiteral("CQLAConInfoView"));
    auto* layout = new QVBoxLayout(this);
    auto* controller = new QGroupBox(LoadString(69620), this);
    auto* controllerLayout = new QVBoxLayout(controller);
    auto* settings = new QHBoxLayout;
    auto* modeGroup = new QGroupBox(LoadString(69621), controller);
    auto* modeLayout = new QHBoxLayout(modeGroup);
    m_oneDoor = QlacNamed(new QRadioButton(LoadString(69622), modeGroup), 1269);
    m_twoDoors = QlacNamed(new QRadioButton(LoadString(69623), modeGroup), 1270);
    auto* modes = new QButtonGroup(this);
    // The button ids double as the mode values: 0 for one door and 1 for two reach OnModeChanged,
    // and ShowValues reads mode 1 the same way.
    modes->addButton(m_oneDoor, 0);
    modes->addButton(m_twoDoors, 1);
    modeLayout->addWidget(m_oneDoor);
    modeLayout->addWidget(m_twoDoors);
    settings->addWidget(modeGroup);
    auto* rateGroup = new QGroupBox(LoadString(69624), controller);
    auto* rateLayout = new QHBoxLayout(rateGroup);
    m_rate = QlacNamed(new QComboBox(rateGroup), 1239);
    // ShowValues takes the number of these entries from QlacRates(), so this run of five texts has
    // to keep the same length and order as that table; otherwise a rate index would select the
    // wrong text.
    for (int id = 69625; id <= 69629; ++id) {
        m_rate->addItem(LoadString(id));
    }
    rateLayout->addWidget(m_rate);
    settings->addWidget(rateGroup);
    settings->addStretch();
    controllerLayout->addLayout(settings);
    m_tabs = QlacNamed(new QTabWidget(controller), 100);
    controllerLayout->addWidget(m_tabs, 1);
    auto* buttons = new QHBoxLayout;
    m_reload = QlacNamed(new QPushButton(LoadString(69630), controller), 1358);
    m_apply = QlacNamed(new QPushButton(LoadString(69631), controller), 1050);
    m_applyOthers = QlacNamed(new QPushButton(LoadString(69632), controller), 1051);
    buttons->addStretch();
    buttons->addWidget(m_reload);
    buttons->addWidget(m_apply);
    buttons->addWidget(m_applyOthers);
    controllerLayout->addLayout(buttons);
    layout->addWidget(controller);

    // The active tab is read when the logic calls, not when this is set, so the page then in front
    // is the one refreshed.
    m_logic.refreshTab = [this] { RefreshTab(m_activeTab); };
    connect(modes, &QButtonGroup::idClicked, this, [this](int mode) { m_logic.OnModeChanged(mode); });
    connect(m_rate, &QComboBox::activated, this, [this](int index) { m_logic.OnRateChosen(index); });
    // Reloading may read the device, so it goes through ReadController, which greys the page for
    // that time and shows the result after it.
    connect(m_reload, &QPushButton::clicked, this,
            [this] { ReadController([this] { m_logic.OnReload(); }); });
    // Either may read the controller again first, under the page's edits: the values shown follow.
    connect(m_apply, &QPushButton::clicked, this, [this] {
        m_logic.OnApply();
        ShowValues();
    });
    connect(m_applyOthers, &QPushButton::clicked, this, [this] {
        m_logic.OnApplyToOthers();
        ShowValues();
    });
    OnInitialUpdate();
}

void CQLAConInfoView::OnInitialUpdate() {
    // The constructor already calls this; the guard keeps a later call from adding the two tabs
    // and the connection a second time.
    if (m_initialised) {
        return;
    }
    m_relayView = new CQLAConRelayView(m_logic.Relay(), m_tabs);
    // The order of the two addTab calls fixes the indexes that RefreshTab relies on: 0 for the
    // relays and 1 for the switches.
    m_tabs->addTab(m_relayView, LoadString(223));
    m_switchView = new CQLAConSwitchView(m_logic.Switch(), m_tabs);
    m_tabs->addTab(m_switchView, LoadString(222));
    m_tabs->setCurrentIndex(0);
    // Nothing acts before a controller is read (a refresh passed over during the start-up's walk
    // leaves the tabs as made).
    m_relayView->Refresh(QlacFormContext{});
    m_switchView->Refresh(QlacFormContext{});
    // Connected after the tabs are in place, because QTabWidget also emits currentChanged when its
    // first tab is added, at a time when the second page does not exist yet.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == m_activeTab) {
            return;
        }
        // The page coming to the front is filled from the logic's context at this moment, since
        // refreshTab serves only the active page and a hidden one may hold older values.
        RefreshTab(index);
        m_activeTab = index;
        if (QWidget* page = m_tabs->widget(index)) {
            RedrawAll(page); // the page with all its children
        }
    });
    m_initialised = true;
}

// Does nothing during a device walk or before the tabs exist; ReadController uses both page
// pointers.
void CQLAConInfoView::Refresh() {
    if (g_DeviceWalkActive || !m_initialised) {
        return;
    }
    ReadController([this] { m_logic.Refresh(); });
}

void CQLAConInfoView::ReadController(const std::function<void()>& read) {
    // The logic reads what the cache lacks in a device step, while the window paints and answers:
    // meanwhile the page shows greyed and takes nothing (the reading line and the wait cursor are
    // up); the controls it disabled itself stay so. The page shows through (not the note of a view
    // without a device, which the frame takes away once the refresh is over).
    ShowDeviceViewSelectionState(this, kQLAConInfoView);
    setEnabled(false);
    read();
    setEnabled(true);
    // Both pages are greyed here, although the logic's callback refreshes only the active one;
    // without this the hidden page would keep its earlier state until it is opened.
    if (m_logic.Context().readFailed) {
        m_relayView->DisableAfterFailedRead();
        m_switchView->DisableAfterFailedRead();
    }
    // Comes after the whole view is enabled again and sets the mode, rate and button states from
    // the logic's state after the read.
    ShowValues();
}

// Passes the context already held to one page and starts no read through ReadController; an index
// other than 0 or 1 is ignored.
void CQLAConInfoView::RefreshTab(int index) {
    if (g_DeviceWalkActive) {
        return;
    }
    if (index == 0) {
        m_relayView->Refresh(m_logic.Context());
    } else if (index == 1) {
        m_switchView->Refresh(m_logic.Context());
    }
}

void CQLAConInfoView::ShowValues() {
    const CQlacInfoLogic::State& s = m_logic.Shown();
    (s.mode == 1 ? m_twoDoors : m_oneDoor)->setChecked(true);
    // A rate the list does not hold shows as its number, an entry after the list.
    const int listed = static_cast<int>(QlacRates().size());
    // Removes a number entry left by an earlier call, which would otherwise pile up. With five
    // listed rates the extra entry sits at index 5; it is taken out, and a new unlisted rate gets
    // index 5 again.
    while (m_rate->count() > listed) {
        const QSignalBlocker block(m_rate);
        m_rate->removeItem(listed);
    }
    if (s.rateIndex < 0) {
        const QSignalBlocker block(m_rate);
        m_rate->addItem(QString::number(s.rate));
        QlacSelect(m_rate, listed);
    } else {
        QlacSelect(m_rate, s.rateIndex);
    }
    // One flag covers both the door mode and the rate, and one further down covers both apply
    // buttons, so each pair greys together.
    m_oneDoor->setEnabled(s.modeEnabled);
    m_twoDoors->setEnabled(s.modeEnabled);
    m_rate->setEnabled(s.modeEnabled);
    m_reload->setEnabled(s.reloadEnabled);
    m_apply->setEnabled(s.applyEnabled);
    m_applyOthers->setEnabled(s.applyEnabled);
}

// Shows the logic's present state again whenever the view appears, without reading the controller.
void CQLAConInfoView::showEvent(QShowEvent* event) {
    CFrameView::showEvent(event);
    if (m_initialised) {
        ShowValues();
    }
}

// Answers one command and returns false for the rest. It returns true even when there is no frame
// or device pane to act on, so the command still counts as taken.
bool CQLAConInfoView::OnViewCommand(int commandId) {
    if (commandId != kControllerReadersCommand) {
        return false;
    }
    CMainFrame* frame = GetMainFrameWindow();
    if (frame != nullptr && frame->DevicePane() != nullptr) {
        frame->DevicePane()->Logic().CheckControllerReaders();
    }
    return true;
}

void CQLAConInfoView::ShowDeviceCount() {
    CMainFrame* frame = GetMainFrameWindow();
    // While the frame shows another view, the status line is left to that view.
    if (frame != nullptr && frame->CurrentView() != kQLAConInfoView) {
        return;
    }
    // The count is cast because a printf-style call does not convert its arguments to fit the
    // format; the temporary UTF-8 text lives until the whole expression ends, so its pointer stays
    // valid for the call.
    SetFrameStatusText(
        QString::asprintf(LoadString(30109).toUtf8().constData(), unsigned(g_DeviceMap.GetCount())));
}

// Covers the three buttons below the tabs; the relay page's buttons have their own lookup, and
// other ids give null.
QPushButton* CQLAConInfoView::Button(int id) const {
    return id == 1358 ? m_reload : id == 1050 ? m_apply : id == 1051 ? m_applyOthers : nullptr;
}
