/*
 * Connects the door controls to the door model held by m_logic. The form logic drives the page
 * through three callbacks: onEnable switches it on or off, onShow copies the model into the
 * controls, and onCollect copies the controls back. Between those calls, clicks write many choices
 * straight into the model, while the relay and the texts wait for Collect. ShowBlock ends in
 * RebuildDoorRows, which also runs after a mode or relay change and settles the mode, the button
 * and sensor rows and the enabled states.
 */
#include "devconfig/ui/DoorSetupView.h"

#include "core/StringTable.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// QPointer turns null when the page is destroyed, so callers get null rather than a dangling
// pointer; the page built last is the one remembered.
QPointer<CDoorSetupView>& DoorPage() {
    static QPointer<CDoorSetupView> page;
    return page;
}

// Clearing drops the selection and the first row added becomes current, so a caller has to select
// the stored value again afterwards.
void FillRows(QComboBox* combo, const std::vector<ListRow>& rows) {
    combo->clear();
    for (const ListRow& row : rows) {
        combo->addItem(row.text, row.data);
    }
}

} // namespace

CDoorSetupView* CurrentDoorSetupView() {
    return DoorPage().data();
}

CDoorSetupView::CDoorSetupView(QWidget* parent) : CDoorPageBase(parent) {
    setObjectName(QStringLiteral("CDoorSetupView"));
    DoorPage() = this;
    auto* top = new QVBoxLayout(this);
    // 71582788 minutes are 4294967280 seconds, the largest whole number of minutes whose seconds
    // fit an unsigned 32-bit number.
    BuildDoorControls(top, true, 71582788);
    for (const DoorControlIds& ids : kDoorControlIds) {
        FillRows(m_combos[ids.event], CDoorModel::EventRows());
    }
    top->addStretch(1);
    top->addWidget(MakeButtonRow(&m_logic.Form()));

    CDoorModel& model = m_logic.Model();
    // idClicked comes from user clicks only. The setChecked calls in ShowBlock and RebuildDoorRows
    // therefore do not come back here and write the model.
    connect(m_modes, &QButtonGroup::idClicked, this, [this](int mode) { OnModeChanged(mode); });
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        // The new relay is not stored here: RebuildDoorRows reads it from the combo, and the model
        // receives it in Collect.
        connect(m_combos[ids.relay], &QComboBox::activated, this, [this] { RebuildDoorRows(); });
        const std::pair<int, DoorWord> dataWords[] = {
            {ids.button, kDoorButton},       {ids.sensor, kDoorSensor},
            {ids.event, kDoorEvent},         {ids.unlock, kDoorUnlockSchedule},
            {ids.lock, kDoorLockSchedule},   {ids.outside, kDoorOutsideReader},
            {ids.inside, kDoorInsideReader}, {ids.buttonSwitch, kDoorButtonSwitch}};
        // Button and sensor choices must reach the model at once, because RebuildDoorRows refills
        // those combos and selects from the model's words; a choice held only by the combo would
        // be lost at the next relay or mode change.
        for (auto [id, word] : dataWords) {
            QComboBox* combo = m_combos[id];
            connect(combo, &QComboBox::activated, this,
                    [&model, combo, d, word] { model.SetWord(d, word, combo->currentData().toInt()); });
        }
    }
    connect(m_combos[1040], &QComboBox::activated, this, [this, &model](int row) {
        model.SetDeviceWord(kDoorApbKind, row);
        m_edits[1575]->setEnabled(m_enabled && m_combos[1040]->isEnabled() && row == 2);
    });

    // m_enabled is remembered so that RebuildDoorRows leaves the enabled states alone while the
    // page is off.
    m_logic.onEnable = [this](int enable) {
        m_enabled = enable != 0;
        EnableAll(enable);
    };
    m_logic.onShow = [this] { ShowBlock(); };
    m_logic.onCollect = [this] { Collect(); };
    EnableAll(0);
}

// ShowBlock redraws the whole page from the logic, so texts and a relay choice not yet collected
// are replaced as well.
void CDoorSetupView::LoadSchedules() {
    m_logic.LoadSchedules();
    ShowBlock();
}

void CDoorSetupView::ShowBlock() {
    const CDoorModel& m = m_logic.Model();
    const bool slave = m.facts.IsSlave();
    const std::vector<ListRow> relays = m.RelayRows();
    const std::vector<ListRow> readers = m.ReaderRows();
    // The three fixed choices come first under the data 255, 254 and 253, followed by the
    // terminal's own schedules under their ids.
    std::vector<ListRow> schedules{
        {LoadString(20140), 255}, {LoadString(30038), 254}, {LoadString(30037), 253}};
    for (const auto& [id, name] : m_logic.Schedules()) {
        schedules.push_back({name, id});
    }
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        FillRows(m_combos[ids.relay], relays);
        for (int id : {ids.outside, ids.inside}) {
            FillRows(m_combos[id], readers);
        }
        Select(ids.relay,
               slave ? static_cast<int>(m.facts.noRelay) : static_cast<int>(m.Word(d, kDoorRelay)));
        Select(ids.outside, slave ? 0 : static_cast<int>(m.Word(d, kDoorOutsideReader)));
        Select(ids.inside, slave ? 0 : static_cast<int>(m.Word(d, kDoorInsideReader)));
        // For a slave the schedule combos are left as they are, which means empty if they were
        // never filled; Collect allows for that.
        if (!slave) {
            FillRows(m_combos[ids.unlock], schedules);
            FillRows(m_combos[ids.lock], schedules);
            Select(ids.unlock, static_cast<int>(m.Word(d, kDoorUnlockSchedule)));
            Select(ids.lock, static_cast<int>(m.Word(d, kDoorLockSchedule)));
        }
        Select(ids.event, static_cast<int>(m.Word(d, kDoorEvent)));
        m_edits[ids.openTime]->setText(QString::number(m.OpenTimeShown(d)));
        m_edits[ids.heldOpen]->setText(QString::number(m.Word(d, kDoorHeldOpen)));
        m_combos[ids.buttonSwitch]->setCurrentIndex(m.Word(d, kDoorButtonSwitch) == 1 ? 1 : 0);
        m_combos[ids.sensorSwitch]->setCurrentIndex(m.Word(d, kDoorSensorSwitch) == 1 ? 1 : 0);
        m_edits[ids.name]->setText(m_logic.names[static_cast<size_t>(d)]);
    }
    // A stored kind above 2 is shown as the last row, for example 7 as row 2.
    m_combos[1040]->setCurrentIndex(std::min<int>(static_cast<int>(m.DeviceWord(kDoorApbKind)), 2));
    m_edits[1575]->setText(QString::number(m.ApbResetMinutes()));
    // The radio must be set before RebuildDoorRows, which takes the mode from the radios and not
    // from the model.
    m_modes->button(m.EffectiveMode())->setChecked(true);
    RebuildDoorRows();
}

void CDoorSetupView::OnModeChanged(int mode) {
    m_logic.Model().SetDeviceWord(kDoorMode, mode);
    RebuildDoorRows();
}

void CDoorSetupView::RebuildDoorRows() {
    CDoorModel& m = m_logic.Model();
    int shown = Mode();
    // A slave shows mode 0 whatever was chosen, and mode 2 stands only with role 1 and RS-485 in
    // use. Otherwise 2 drops to 0, not to 1. Only the radio changes here; the model takes the
    // corrected mode in Collect.
    if (m.facts.IsSlave() || (shown == 2 && !(m.facts.role == 1 && m.facts.rs485InUse))) {
        shown = 0;
    }
    m_modes->button(shown)->setChecked(true);
    DoorEnables e = m.Enables(shown);
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        // An open time of exactly "0" becomes 3 on each rebuild, and Collect then stores the 3. An
        // emptied field is left alone and is collected as 0.
        if (m_edits[ids.openTime]->text() == QStringLiteral("0")) {
            m_edits[ids.openTime]->setText(QStringLiteral("3"));
        }
        // The button and sensor rows belong to the relay chosen now; the rows keep the door's own words.
        const auto relay = static_cast<uint32_t>(m_combos[ids.relay]->currentData().toUInt());
        FillRows(m_combos[ids.button], m.ButtonRows(relay));
        FillRows(m_combos[ids.sensor], m.SensorRows(relay));
        Select(ids.button, static_cast<int>(m.Word(d, kDoorButton)));
        Select(ids.sensor, static_cast<int>(m.Word(d, kDoorSensor)));
        // Worked out from the relay in the combo, since the model may still hold the previous one.
        // A door without a relay has neither button nor sensor to choose.
        e.buttonSensor[d] = e.door[d] && relay != m.facts.noRelay;
        // Rows and selections above are refreshed even while the page is off; only the enabling
        // below is skipped.
        if (!m_enabled) {
            continue;
        }
        for (int id : {ids.name, ids.openTime, ids.heldOpen}) {
            m_edits[id]->setEnabled(e.door[d]);
        }
        for (int id : {ids.buttonSwitch, ids.sensorSwitch, ids.event, ids.unlock, ids.lock}) {
            m_combos[id]->setEnabled(e.door[d]);
        }
        m_combos[ids.relay]->setEnabled(e.door[d] && e.relays);
        m_combos[ids.outside]->setEnabled(e.door[d] && e.outsideReaders);
        m_combos[ids.inside]->setEnabled(e.door[d] && e.insideReaders);
        m_combos[ids.button]->setEnabled(e.buttonSensor[d]);
        m_combos[ids.sensor]->setEnabled(e.buttonSensor[d]);
    }
    if (m_enabled) {
        m_radios[1617]->setEnabled(e.radioNone);
        m_radios[1615]->setEnabled(e.radioOne);
        m_radios[1616]->setEnabled(e.radioTwo);
        m_combos[1040]->setEnabled(e.apbKind);
        m_edits[1575]->setEnabled(e.apbKind && m_combos[1040]->currentIndex() == 2);
    }
}

void CDoorSetupView::Collect() {
    CDoorModel& m = m_logic.Model();
    // The change callback is set aside so that copying the controls back cannot trigger it. It is
    // restored on the last line, so an early return added in between would leave it null.
    const auto keep = m.changed;
    m.changed = nullptr;
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        const std::pair<int, DoorWord> dataWords[] = {
            {ids.relay, kDoorRelay},           {ids.button, kDoorButton},
            {ids.sensor, kDoorSensor},         {ids.event, kDoorEvent},
            {ids.unlock, kDoorUnlockSchedule}, {ids.lock, kDoorLockSchedule},
            {ids.outside, kDoorOutsideReader}, {ids.inside, kDoorInsideReader}};
        for (auto [id, word] : dataWords) {
            // An empty combo has index -1 and no data, which would convert to 0. Skipping it keeps
            // the model's word, as with the schedules of a slave.
            if (m_combos[id]->currentIndex() >= 0) {
                m.SetWord(d, word, m_combos[id]->currentData().toLongLong());
            }
        }
        // The row number is the value here; max turns the -1 of no selection into 0.
        m.SetWord(d, kDoorButtonSwitch, std::max(0, m_combos[ids.buttonSwitch]->currentIndex()));
        m.SetWord(d, kDoorSensorSwitch, std::max(0, m_combos[ids.sensorSwitch]->currentIndex()));
        m.SetWord(d, kDoorOpenTime, m_edits[ids.openTime]->text().toLongLong());
        m.SetWord(d, kDoorHeldOpen, m_edits[ids.heldOpen]->text().toLongLong());
        m_logic.names[static_cast<size_t>(d)] = m_edits[ids.name]->text();
    }
    m.SetDeviceWord(kDoorApbKind, std::max(0, m_combos[1040]->currentIndex()));
    m.SetApbResetMinutes(m_edits[1575]->text().toInt());
    m.SetDeviceWord(kDoorMode, Mode());
    m.changed = keep;
}

void InstallDoorSetupView() {
    RegisterTalonisTab(7, [](QWidget* parent) { return new CDoorSetupView(parent); });
}
