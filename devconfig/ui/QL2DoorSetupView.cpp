/*
 * Shows the settings of a reader's two doors and writes them back to the door model. ShowBlock
 * fills the widgets from the model and ends in FillInputLists, which rebuilds the lists that
 * depend on the chosen relay and applies the enabling rules. Most choices go to the logic as they
 * are made, but relays, texts and the door mode are gathered in Collect. The order inside
 * ShowBlock matters, because FillInputLists reads the relay, mode and open time from the widgets
 * and not from the model.
 */
#include "devconfig/ui/QL2DoorSetupView.h"

#include "core/StringTable.h"
#include "devconfig/ui/QL2InfoView.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// QPointer becomes null by itself when the page is destroyed, so a closed page leaves no dangling
// pointer behind.
QPointer<CQL2DoorSetupView>& QL2DoorPage() {
    static QPointer<CQL2DoorSetupView> page;
    return page;
}

// The combos of a door whose choice is a word of the door record, the relay aside.
std::vector<std::pair<int, DoorWord>> QL2ChoiceWords(const DoorControlIds& ids) {
    // Shared by the constructor, which connects these combos, and by Collect, which stores them,
    // so a new choice added here is handled in both. The relay is kept out because its change must
    // rebuild other lists.
    return {{ids.button, kDoorButton},
            {ids.sensor, kDoorSensor},
            {ids.unlock, kDoorUnlockSchedule},
            {ids.lock, kDoorLockSchedule},
            {ids.outside, kDoorOutsideReader},
            {ids.inside, kDoorInsideReader},
            {ids.buttonSwitch, kDoorButtonSwitch},
            {ids.sensorSwitch, kDoorSensorSwitch}};
}

} // namespace

// Returns the page created last, or null if none has been made or that one is gone. Callers must
// test the result.
CQL2DoorSetupView* CurrentQL2DoorSetupView() {
    return QL2DoorPage().data();
}

CQL2DoorSetupView::CQL2DoorSetupView(QWidget* parent) : CDoorPageBase(parent) {
    setObjectName(QStringLiteral("CQL2DoorSetupView"));
    QL2DoorPage() = this;
    auto* top = new QVBoxLayout(this);
    BuildDoorControls(top, false, 35791394);
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    connect(m_modes, &QButtonGroup::idClicked, this, [this](int mode) { OnDoorModeChange(mode); });
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        // A new relay only rebuilds the button and sensor lists; the relay word itself is stored
        // in Collect.
        connect(m_combos[ids.relay], &QComboBox::activated, this, [this] { OnRelayChange(); });
        for (auto [id, word] : QL2ChoiceWords(ids)) {
            QComboBox* combo = m_combos[id];
            // The combo, door and word are captured by value, since the loop variables are gone
            // when the signal arrives. The handler passes the row's data, not its position.
            connect(combo, &QComboBox::activated, this,
                    [this, combo, d, word] { m_logic.SetDoorChoice(d, word, combo->currentData().toInt()); });
        }
    }
    connect(m_combos[1040], &QComboBox::activated, this, [this](int row) {
        m_logic.OnApbKindChange(row);
        UpdateResetTimeEdit();
    });

    m_logic.onEnable = [this](int enable) {
        // The flag is set before EnableAll because later fills test it. The finer door rules are
        // not applied here but in FillInputLists.
        m_enabled = enable != 0;
        EnableAll(enable);
    };
    m_logic.onShow = [this] { ShowBlock(); };
    m_logic.onCollect = [this] { Collect(); };
    ShowBlock();
    EnableAll(0);
}

void CQL2DoorSetupView::LoadTimeSchedules() {
    // Without an element there is nothing to read the schedules from, so the page stays as it is.
    if (!m_logic.Form().HasElement()) {
        return;
    }
    m_logic.LoadSchedules();
    m_logic.ShowConfig();
}

void CQL2DoorSetupView::ShowBlock() {
    const CDoorModel& m = m_logic.Model();
    const bool slave = m.facts.IsSlave();
    const std::vector<ListRow> relays = m.RelayRows();
    const std::vector<ListRow> readers = m.ReaderRows();
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        SetComboRows(m_combos[ids.relay], relays);
        for (int id : {ids.outside, ids.inside}) {
            SetComboRows(m_combos[id], readers);
        }
        // A slave shows no relay and reader 0 for both doors, whatever its record holds.
        Select(ids.relay, slave ? static_cast<int>(kNoRelay) : static_cast<int>(m.Word(d, kDoorRelay)));
        // The cast through 16 bits restores the sign: a stored 65535 becomes -1, the value then
        // looked up in the list.
        Select(ids.outside,
               slave ? 0 : static_cast<int>(static_cast<int16_t>(m.Word(d, kDoorOutsideReader))));
        Select(ids.inside, slave ? 0 : static_cast<int>(static_cast<int16_t>(m.Word(d, kDoorInsideReader))));
        // Only a stored 1 selects the second row; every other value shows the first.
        m_combos[ids.buttonSwitch]->setCurrentIndex(m.Word(d, kDoorButtonSwitch) == 1 ? 1 : 0);
        m_combos[ids.sensorSwitch]->setCurrentIndex(m.Word(d, kDoorSensorSwitch) == 1 ? 1 : 0);
    }
    if (m_enabled) {
        m_combos[1040]->setEnabled(!slave && m.facts.HasSlave());
    }
    // Without the reader's schedules only the schedule lists stay empty (the status line says why);
    // an empty list collects nothing, so the reader keeps its own schedules.
    const std::vector<ListRow> schedules =
        m_logic.SchedulesRead() ? m_logic.ScheduleRows() : std::vector<ListRow>{};
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        SetComboRows(m_combos[ids.unlock], schedules);
        SetComboRows(m_combos[ids.lock], schedules);
        if (m_logic.SchedulesRead()) {
            Select(ids.unlock, static_cast<int>(m.Word(d, kDoorUnlockSchedule)));
            Select(ids.lock, static_cast<int>(m.Word(d, kDoorLockSchedule)));
        }
        m_edits[ids.openTime]->setText(QString::number(m.OpenTimeShown(d)));
        m_edits[ids.heldOpen]->setText(QString::number(static_cast<int32_t>(m.Word(d, kDoorHeldOpen))));
        m_edits[ids.name]->setText(m_logic.names[static_cast<size_t>(d)]);
    }
    // A stored kind above 2 is shown as row 2: a 5, for example, selects row 2 instead of leaving
    // the combo blank.
    m_combos[1040]->setCurrentIndex(std::min<int>(static_cast<int>(m.DeviceWord(kDoorApbKind)), 2));
    m_edits[1575]->setText(QString::number(m.ApbResetMinutes()));
    m_modes->button(m.EffectiveMode())->setChecked(true);
    // Must stay last, since it reads the relay, mode and open time just written to the widgets.
    FillInputLists();
}

void CQL2DoorSetupView::OnDoorModeChange(int mode) {
    // The logic takes the new mode first, so the lists and enabling rules are worked out from the
    // updated model.
    m_logic.OnDoorModeChange(mode);
    FillInputLists();
}

void CQL2DoorSetupView::OnRelayChange() {
    FillInputLists();
}

void CQL2DoorSetupView::UpdateResetTimeEdit() {
    // The reset time can be edited only with kind row 2, and only while the kind combo itself is
    // enabled. That combo's state must therefore be set before this is called.
    m_edits[1575]->setEnabled(m_enabled && m_combos[1040]->isEnabled() &&
                              m_combos[1040]->currentIndex() == 2);
}

void CQL2DoorSetupView::FillInputLists() {
    CDoorModel& m = m_logic.Model();
    int shown = Mode();
    // Mode 0 replaces the chosen mode for a slave, and replaces mode 2 unless the RS-485 mode is
    // 1. With mode 2 chosen and an RS-485 mode of 0, the page therefore goes back to the first
    // choice.
    if (m.facts.IsSlave() || (shown == 2 && m_logic.Rs485().mode != 1)) {
        shown = 0;
    }
    m_modes->button(shown)->setChecked(true);
    const DoorEnables e = m.Enables(shown);
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        // An open time of 0 is replaced by 3 in the field, and Collect then stores that 3. This
        // also applies to a 0 typed before a change of mode or relay.
        if (m_edits[ids.openTime]->text() == QStringLiteral("0")) {
            m_edits[ids.openTime]->setText(QStringLiteral("3"));
        }
        // The button and sensor rows belong to the relay chosen now; they keep the door's own values.
        const auto relay = static_cast<uint32_t>(m_combos[ids.relay]->currentData().toUInt());
        SetComboRows(m_combos[ids.button], m.ButtonRows(relay));
        SetComboRows(m_combos[ids.sensor], m.SensorRows(relay));
        const bool noRelay = relay == m.facts.noRelay;
        // The selection comes from the model because SetComboRows has just replaced the rows.
        // Without a relay, both inputs show 0.
        Select(ids.button, noRelay ? 0 : static_cast<int>(m.Word(d, kDoorButton)));
        Select(ids.sensor, noRelay ? 0 : static_cast<int>(m.Word(d, kDoorSensor)));
        // A disabled page still gets its lists, but the rules must not switch any control on.
        if (!m_enabled) {
            continue;
        }
        // The door rule decides every control of the door, the inner reader included.
        for (int id : {ids.name, ids.openTime, ids.heldOpen}) {
            m_edits[id]->setEnabled(e.door[d]);
        }
        for (int id :
             {ids.buttonSwitch, ids.sensorSwitch, ids.unlock, ids.lock, ids.relay, ids.outside, ids.inside}) {
            m_combos[id]->setEnabled(e.door[d]);
        }
        // Button and sensor need a relay as well as an enabled door, so this narrows the door
        // rule.
        m_combos[ids.button]->setEnabled(e.door[d] && !noRelay);
        m_combos[ids.sensor]->setEnabled(e.door[d] && !noRelay);
    }
    if (m_enabled) {
        m_radios[1617]->setEnabled(e.radioNone);
        m_radios[1615]->setEnabled(e.radioOne);
        m_radios[1616]->setEnabled(e.radioTwo);
        // Set before UpdateResetTimeEdit, which reads this combo's enabled state.
        m_combos[1040]->setEnabled(e.apbKind);
        UpdateResetTimeEdit();
    }
}

void CQL2DoorSetupView::Collect() {
    CDoorModel& m = m_logic.Model();
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        std::vector<std::pair<int, DoorWord>> dataWords = QL2ChoiceWords(ids);
        // The relay has its own handler in the constructor, so it is added to the shared words
        // only here.
        dataWords.emplace_back(ids.relay, kDoorRelay);
        for (auto [id, word] : dataWords) {
            // A combo with no row selected writes nothing, and the model keeps its word; writing
            // the empty data would store 0.
            if (m_combos[id]->currentIndex() >= 0) {
                m.SetWord(d, word, m_combos[id]->currentData().toLongLong());
            }
        }
        m.SetWord(d, kDoorOpenTime, m_edits[ids.openTime]->text().toInt());
        m.SetWord(d, kDoorHeldOpen, m_edits[ids.heldOpen]->text().toInt());
        m_logic.names[static_cast<size_t>(d)] = m_edits[ids.name]->text();
    }
    // No selection is stored as kind 0, not as -1.
    m.SetDeviceWord(kDoorApbKind, std::max(0, m_combos[1040]->currentIndex()));
    m.SetApbResetMinutes(m_edits[1575]->text().toInt());
    m.SetDeviceWord(kDoorMode, Mode());
}

void InstallQL2DoorSetupView() {
    RegisterQL2Tab(kQL2DoorTab, [](QWidget* parent) { return new CQL2DoorSetupView(parent); });
}
