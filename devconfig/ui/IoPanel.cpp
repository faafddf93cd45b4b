/*
 * Edits inputs and outputs through a CIoEditor, which holds the data; the widgets are kept in maps
 * by control id. A choice of device or port goes to the editor first, and the handlers then read
 * the editor back into the ports, the entry and the event lists. The input fields travel the other
 * way, as one whole entry, through StoreInput. Both event lists show rows of one event table, so a
 * change to it is followed by RebuildLists, which also renews details and buttons. Bind has to
 * come before ShowAll, which does nothing without an editor.
 */
#include "devconfig/ui/IoPanel.h"

#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/ui/InputFields.h"
#include "devconfig/ConfigForm.h"
#include "devconfig/ui/AddEventDlg.h"
#include "devconfig/ui/TalonisTabView.h"
#include "platform/Prompter.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRegularExpression>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

CIoPanel::CIoPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("CIoPanel"));
    // OnAdd and OnEdit go on only when this returns exactly 1, so a replacement has to keep to
    // that value.
    runDialog = [](CAddEventDlg& dialog) { return dialog.exec() == QDialog::Accepted ? 1 : 0; };
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);

    auto* inBox = new QGroupBox(LoadString(47332), this);
    auto* in = new QFormLayout(inBox);
    in->addRow(LoadString(47636), AddCombo(1025));
    in->addRow(LoadString(47601), AddCombo(1026));
    in->addRow(LoadString(47332), AddCombo(1023));
    in->addRow(LoadString(47600), AddCombo(1028));
    in->addRow(LoadString(47334), AddCombo(1585));
    in->addRow(LoadString(47335), AddEdit(1587, false));
    // The input time is a signed 16-bit field: a minus sign and up to five digits; any other character
    // shows the sign of a refused character, a number out of range the message when it is taken.
    m_edits[1587]->setValidator(new CSignalingValidator(
        m_edits[1587],
        [](const QString& text) {
            // Checks the shape alone: an empty text and a lone "-" pass so that typing can start,
            // and 99999 passes too, its range being left to TypedInputTime.
            static const QRegularExpression shape(QStringLiteral("^-?\\d{0,5}$"));
            return shape.match(text).hasMatch() ? QValidator::Acceptable : QValidator::Invalid;
        },
        LoadString(kDigitsTypingSign).replace(QStringLiteral("%d"), QStringLiteral("5"))));
    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->addWidget(AddCombo(1586), 1);
    scheduleRow->addWidget(AddButton(1014, 47603));
    in->addRow(LoadString(47602), scheduleRow);
    top->addWidget(inBox, 1, Qt::AlignTop);

    auto* outBox = new QGroupBox(LoadString(47336), this);
    auto* out = new QVBoxLayout(outBox);
    auto* outHead = new QFormLayout;
    outHead->addRow(LoadString(47636), AddCombo(1577));
    outHead->addRow(LoadString(47279), AddCombo(1578));
    out->addLayout(outHead);
    // The button ids come in the order add, edit, delete, delete all, which the texts below and
    // the connections at the end of the constructor rely on.
    const auto listGroup = [&](bool start, int titleId, std::array<int, 4> buttonIds) {
        auto* box = new QGroupBox(LoadString(titleId), outBox);
        auto* grid = new QGridLayout(box);
        auto* list = new QListView(box);
        list->setObjectName(QStringLiteral("ctl%1").arg(start ? 1588 : 1589));
        list->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // The model starts without an editor and gets it in Bind; the list is its parent and
        // deletes it.
        auto* model = new CEventListModel(nullptr, start, list);
        // Compact enough for the default window: the four buttons two by two beside the list, the
        // fields of the start event two to a row under it.
        grid->addWidget(list, 0, 0);
        auto* buttons = new QGridLayout;
        const int texts[4] = {47606, 47607, 47608, 47609};
        for (int i = 0; i < 4; ++i) {
            // Buttons 0 and 1 go to row 0, 2 and 3 to row 1.
            buttons->addWidget(AddButton(buttonIds[static_cast<size_t>(i)], texts[i]), i / 2, i % 2);
        }
        buttons->setRowStretch(2, 1);
        grid->addLayout(buttons, 0, 1);
        auto* details = new QGridLayout;
        // Each detail takes two columns, label and field: for at = 3 that is row 1, label in
        // column 2, field in column 3.
        const auto detail = [&](int at, int labelId, int editId) {
            details->addWidget(new QLabel(LoadString(labelId), box), at / 2, at % 2 * 2);
            details->addWidget(AddEdit(editId, true), at / 2, at % 2 * 2 + 1);
        };
        if (start) {
            detail(0, 47339, 1593);
            detail(1, 47610, 1590);
            detail(2, 47337, 1591);
            detail(3, 47338, 1592);
            detail(4, 47611, 1569);
        } else {
            detail(0, 47611, 1568);
        }
        details->setColumnStretch(1, 1);
        details->setColumnStretch(3, 1);
        grid->addLayout(details, 1, 0, 1, 2);
        out->addWidget(box);
        (start ? m_startList : m_stopList) = list;
        (start ? m_startModel : m_stopModel) = model;
    };
    listGroup(true, 47604, {1594, 1595, 1018, 1019});
    listGroup(false, 47605, {1022, 1027, 1020, 1024});
    top->addWidget(outBox, 1);

    // The function and the tamper combo offer the same six codes, 0 to 5, kept as item data;
    // ShowEntry finds the row by that code, not by position.
    for (int f = 0; f <= 5; ++f) {
        m_combos[1028]->addItem(LoadString(11600 + f), f);
        m_combos[1026]->addItem(LoadString(11600 + f), f);
    }
    m_combos[1585]->addItem(LoadString(30029), 0);
    m_combos[1585]->addItem(LoadString(30030), 1);

    // activated is sent for a user's choice and not by setCurrentIndex, so showing an entry does
    // not store it again.
    connect(m_combos[1025], &QComboBox::activated, this, [this] { OnInputDeviceChanged(); });
    connect(m_combos[1023], &QComboBox::activated, this, [this] { OnInputPortChanged(); });
    for (int id : {1028, 1585, 1026}) {
        connect(m_combos[id], &QComboBox::activated, this, [this] { StoreInput(); });
    }
    connect(m_combos[1586], &QComboBox::activated, this, [this] {
        StoreInput();
        // The view button depends on the chosen schedule, so it is set again after each choice.
        EnableScheduleView();
    });
    // A time out of its range is refused with a message naming the field, and the field shows again
    // the time kept (it was ignored in silence, and the next change of a combo stored 0).
    connect(m_edits[1587], &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.isEmpty() || text == QStringLiteral("-") || m_editor == nullptr) {
            return; // still being typed
        }
        int typed = 0;
        if (TypedInputTime(text, &typed)) {
            StoreInput();
        } else {
            // setText does not send textEdited, so putting the old time back does not enter this
            // handler again.
            m_edits[1587]->setText(QString::number(m_editor->Entry().inputTimeMs));
        }
    });
    connect(m_buttons[1014], &QPushButton::clicked, this,
            [this] { ShowTimeZoneViewOnly(this, m_combos[1586]->currentData().toInt()); });
    connect(m_combos[1577], &QComboBox::activated, this, [this] { OnOutputDeviceChanged(); });
    connect(m_combos[1578], &QComboBox::activated, this, [this] { OnOutputPortChanged(); });
    for (bool start : {true, false}) {
        connect(m_buttons[start ? 1594 : 1022], &QPushButton::clicked, this, [this, start] { OnAdd(start); });
        connect(m_buttons[start ? 1595 : 1027], &QPushButton::clicked, this,
                [this, start] { OnEdit(start); });
        connect(m_buttons[start ? 1018 : 1020], &QPushButton::clicked, this,
                [this, start] { OnDelete(start); });
        connect(m_buttons[start ? 1019 : 1024], &QPushButton::clicked, this,
                [this, start] { OnDeleteAll(start); });
        // setModel gives the view a new selection model, so the connection below has to come after
        // it; made earlier, it would miss the selection of these rows.
        List(start)->setModel(ListModel(start));
        connect(List(start)->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
            ShowDetails();
            UpdateListButtons();
        });
    }
}

// The layout that takes the combo moves it from the panel into its group box. An id has to be
// added here before m_combos[id] is used, since operator[] of a map would create a null entry for
// an unknown id.
QComboBox* CIoPanel::AddCombo(int id) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_combos[id] = combo;
    return combo;
}

QLineEdit* CIoPanel::AddEdit(int id, bool readOnly) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    edit->setReadOnly(readOnly);
    m_edits[id] = edit;
    return edit;
}

QPushButton* CIoPanel::AddButton(int id, int textId) {
    auto* button = new QPushButton(LoadString(textId), this);
    button->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_buttons[id] = button;
    return button;
}

std::vector<QPushButton*> CIoPanel::RightButtons() const {
    std::vector<QPushButton*> buttons;
    // at() throws for an id that is missing, so the constructor must have made all eight. The
    // schedule view button 1014 only views and is not among them.
    for (int id : {1594, 1595, 1018, 1019, 1022, 1027, 1020, 1024}) {
        buttons.push_back(m_buttons.at(id));
    }
    return buttons;
}

void CIoPanel::EnableControls(QWidget* form, int enable) {
    // The general enabling goes first: SetFormEnabled then narrows it for the tamper combo, the
    // schedule view button and the edit and delete buttons. The other way round, those would be
    // enabled without their condition.
    EnableFormControls(form, enable, RightButtons());
    SetFormEnabled(enable != 0);
}

void CIoPanel::SetSchedules(const std::vector<std::pair<int, QString>>& schedules) {
    // 254 and 253 are the two fixed choices and not schedules of the terminal; EnableScheduleView
    // tells them apart by number, so ids of real schedules have to stay below 253.
    std::vector<ListRow> rows{{LoadString(30038), 254}, {LoadString(30037), 253}};
    for (const auto& [id, name] : schedules) {
        rows.push_back({name, id});
    }
    SetComboRows(m_combos[1586], rows);
}

void CIoPanel::SetFormEnabled(bool enabled) {
    m_formEnabled = enabled;
    if (m_editor != nullptr) {
        // The tamper combo needs both the form's state and an editor whose current selection has a
        // tamper; ShowEntry applies the same rule when the selection changes.
        m_combos[1026]->setEnabled(enabled && m_editor->HasTamper());
        EnableScheduleView();
    }
    UpdateListButtons();
}

void CIoPanel::ShowAll() {
    if (m_editor == nullptr) {
        return;
    }
    // Keeps StoreInput from writing half-filled controls into the editor while they change.
    m_showing = true;
    for (int id : {1025, 1577}) {
        SetComboRows(m_combos[id], m_editor->facts.DeviceRows());
        m_combos[id]->setCurrentIndex(0);
    }
    m_editor->Reset();
    // Reads both device combos, which is why they are filled and set to row 0 first; this one call
    // then fills ports, lists and entry.
    OnInputDeviceChanged();
    m_showing = false;
}

// The number of rows depends on the devices the editor has selected, so they must be selected
// before this is called. Ports are listed from 0 without gaps, so a row's index is also its port
// number, and the port handlers pass currentIndex on as it is.
void CIoPanel::FillPorts() {
    std::vector<ListRow> inputs;
    for (int p = 0; p < InputPortCount(m_editor->InputDevice()); ++p) {
        inputs.push_back({TextOf(30095, p), p});
    }
    SetComboRows(m_combos[1023], inputs);
    m_combos[1023]->setCurrentIndex(m_editor->InputPort());
    std::vector<ListRow> relays;
    for (int r = 0; r < RelayCount(m_editor->OutputDevice()); ++r) {
        relays.push_back({TextOf(30096, r), r});
    }
    SetComboRows(m_combos[1578], relays);
    m_combos[1578]->setCurrentIndex(m_editor->OutputPort());
}

void CIoPanel::SelectSchedule(int schedule) {
    // A schedule not in the list leaves the combo without a selection; StoreInput then keeps the
    // entry's number instead of replacing it.
    m_combos[1586]->setCurrentIndex(m_combos[1586]->findData(schedule));
    EnableScheduleView();
}

void CIoPanel::EnableScheduleView() {
    const QVariant data = m_combos[1586]->currentData();
    // Without a selection the data is invalid and toInt would give 0, which is below 253, hence
    // the isValid test. Schedule 5 enables the button, 253 and 254 do not.
    m_buttons[1014]->setEnabled(m_formEnabled && data.isValid() && data.toInt() < 253);
}

void CIoPanel::ShowEntry() {
    const InputEntry e = m_editor->Entry();
    m_combos[1028]->setCurrentIndex(m_combos[1028]->findData(e.function));
    m_combos[1585]->setCurrentIndex(m_combos[1585]->findData(e.switchType));
    m_edits[1587]->setText(QString::number(e.inputTimeMs));
    // The tamper code is not part of InputEntry; the editor gives it, and takes it in StoreInput,
    // separately.
    m_combos[1026]->setCurrentIndex(m_combos[1026]->findData(m_editor->Tamper()));
    m_combos[1026]->setEnabled(m_formEnabled && m_editor->HasTamper());
    SelectSchedule(e.schedule);
}

void CIoPanel::OnInputDeviceChanged() {
    if (m_editor == nullptr) {
        return;
    }
    m_editor->SelectInputDevice(m_combos[1025]->currentData().toInt());
    // The output device is selected here as well, so that ShowAll has both sides set before
    // FillPorts asks for their port counts.
    m_editor->SelectOutputDevice(m_combos[1577]->currentData().toInt());
    FillPorts();
    RebuildLists();
    ShowEntry();
}

void CIoPanel::OnInputPortChanged() {
    if (m_editor == nullptr) {
        return;
    }
    m_editor->SelectInputPort(m_combos[1023]->currentIndex());
    // The editor has the last word on the port, so the combo is set to the one it holds.
    m_combos[1023]->setCurrentIndex(m_editor->InputPort());
    ShowEntry();
}

void CIoPanel::OnOutputDeviceChanged() {
    if (m_editor == nullptr) {
        return;
    }
    m_editor->SelectOutputDevice(m_combos[1577]->currentData().toInt());
    // Must come before OnOutputPortChanged, which reads the relay combo: it has to hold the new
    // device's relays by then, with the editor's port selected.
    FillPorts();
    OnOutputPortChanged();
}

void CIoPanel::OnOutputPortChanged() {
    if (m_editor == nullptr) {
        return;
    }
    m_editor->SelectOutputPort(m_combos[1578]->currentIndex());
    m_combos[1578]->setCurrentIndex(m_editor->OutputPort());
    // The lists belong to the shown relay, so they are built only after the editor has the new
    // port.
    RebuildLists();
}

// Every field of the entry is read again, not just the one that changed, so each control has to
// show a valid state before this runs.
void CIoPanel::StoreInput() {
    if (m_editor == nullptr || m_showing) {
        return;
    }
    InputEntry e;
    e.function = m_combos[1028]->currentData().toInt();
    bool typed = false;
    // toShort gives 0 and typed = false for a text that is no number from -32768 to 32767. With
    // "40000" the time kept is used, while an empty field stores 0.
    e.inputTimeMs = m_edits[1587]->text().toShort(&typed);
    if (!typed && !m_edits[1587]->text().isEmpty()) {
        e.inputTimeMs = m_editor->Entry().inputTimeMs; // "-" alone: the time kept
    }
    e.switchType = m_combos[1585]->currentData().toInt();
    const QVariant schedule = m_combos[1586]->currentData();
    e.schedule = schedule.isValid() ? schedule.toInt() : m_editor->Entry().schedule;
    m_editor->StoreInput(e, m_combos[1026]->currentData().toInt());
}

int CIoPanel::SelectedRow(bool start) const {
    const QModelIndex current = List(start)->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void CIoPanel::SelectRow(bool start, int row) {
    QListView* list = List(start);
    // A row outside the list, such as -1 for none, clears the selection instead of failing.
    if (row < 0 || row >= ListModel(start)->rowCount()) {
        list->setCurrentIndex(QModelIndex());
        list->clearSelection();
    } else {
        list->setCurrentIndex(ListModel(start)->index(row));
    }
    // Called directly because currentChanged is not sent when the same index is set again, though
    // the event in that row may be another one after a rebuild.
    ShowDetails();
    UpdateListButtons();
}

void CIoPanel::RebuildLists() {
    for (bool start : {true, false}) {
        // Read before the rebuild, so that it is the row the user had selected.
        const int former = SelectedRow(start);
        ListModel(start)->Rebuild();
        const int rows = ListModel(start)->rowCount();
        // Keeps the row number if it still exists, else takes the first row, or none in an empty
        // list. With row 2 of three selected and one event deleted, two rows remain and row 0 is
        // selected; with row 1 selected, row 1 stays.
        SelectRow(start, former >= 0 && former < rows ? former : rows > 0 ? 0 : -1);
    }
}

void CIoPanel::ShowDetails() {
    // Without a selected row the fields show the values of a default-constructed event.
    OutputEvent start, stop;
    // A list row is not a table position: TableIndex turns it into the index that Events()
    // expects, and a negative result means no event.
    const int startIndex = ListModel(true)->TableIndex(SelectedRow(true));
    const int stopIndex = ListModel(false)->TableIndex(SelectedRow(false));
    if (m_editor != nullptr && startIndex >= 0) {
        start = m_editor->Events().At(startIndex);
    }
    if (m_editor != nullptr && stopIndex >= 0) {
        stop = m_editor->Events().At(stopIndex);
    }
    m_edits[1590]->setText(QString::number(start.delay));
    m_edits[1591]->setText(QString::number(start.onMs));
    m_edits[1592]->setText(QString::number(start.offMs));
    m_edits[1593]->setText(QString::number(start.repeat));
    m_edits[1569]->setText(QString::number(start.priority));
    m_edits[1568]->setText(QString::number(stop.priority));
}

// Only edit and delete need a selected row; add and delete all keep the state EnableFormControls
// gave them.
void CIoPanel::UpdateListButtons() {
    for (bool start : {true, false}) {
        const bool on = ListButtonsEnabled(SelectedRow(start) >= 0, m_formEnabled);
        m_buttons[start ? 1595 : 1027]->setEnabled(on);
        m_buttons[start ? 1018 : 1020]->setEnabled(on);
    }
}

void CIoPanel::OnAdd(bool start) {
    if (m_editor == nullptr || !CConfigForm::CanManage()) {
        return;
    }
    // The count is of the editor's one event table, which serves both lists, so adding can be
    // refused while the shown list is short.
    if (m_editor->Events().Count() >= kOutputTableLimit) {
        AfxMessageBox(9021, MB_OK | MB_ICONWARNING);
        return;
    }
    // The start list uses the derived dialog. The unique_ptr deletes it on every return path, and
    // its destructor takes it off the panel's children, so it is not deleted twice.
    std::unique_ptr<CAddEventDlg> dialog(start ? new CAddSignalEventDlg(this) : new CAddEventDlg(this));
    dialog->SetTitle(
        QStringLiteral("%1 %2").arg(m_combos[1577]->currentText(), m_combos[1578]->currentText()));
    CEventDialogLogic& in = dialog->Inputs();
    in.m_nSioMask = m_editor->facts.sioMask;
    in.m_nSlaveId = m_editor->facts.slaveId;
    in.m_nRole = m_editor->facts.DialogRole();
    if (runDialog(*dialog) != 1) {
        return;
    }
    const int index = m_editor->AddEvent(dialog->m_Result, start);
    RebuildLists();
    // A negative index means no event was added, so the selection stays as RebuildLists left it;
    // otherwise the last row is taken as the new one.
    if (index >= 0) {
        SelectRow(start, ListModel(start)->rowCount() - 1);
    }
}

void CIoPanel::OnEdit(bool start) {
    const int row = SelectedRow(start);
    const int index = ListModel(start)->TableIndex(row);
    if (m_editor == nullptr || index < 0 || !CConfigForm::CanManage()) {
        return;
    }
    std::unique_ptr<CAddEventDlg> dialog(start ? new CAddSignalEventDlg(this) : new CAddEventDlg(this));
    dialog->SetTitle(
        QStringLiteral("%1 %2").arg(m_combos[1577]->currentText(), m_combos[1578]->currentText()));
    const uint8_t* record = m_editor->Events().Record(index);
    const OutputEvent e = m_editor->Events().At(index);
    CEventDialogLogic& in = dialog->Inputs();
    in.m_nSioMask = m_editor->facts.sioMask;
    in.m_nSlaveId = m_editor->facts.slaveId;
    in.m_nRole = m_editor->facts.DialogRole();
    // The source is two bytes of the record, low byte first: 0x34 and 0x12 give 0x1234, or 4660.
    in.m_nInitSource = static_cast<int>((record[2] | (record[3] << 8)));
    in.m_nInitEvent = e.code;
    in.m_nInitPriority = e.priority;
    in.m_nInitDelay = e.delay;
    in.m_nInitOn = static_cast<unsigned>(e.onMs);
    in.m_nInitOff = static_cast<unsigned>(e.offMs);
    in.m_nInitRepeat = static_cast<unsigned>(e.repeat);
    if (runDialog(*dialog) != 1) {
        return;
    }
    // index was taken before the dialog opened and still names the same event only if the table
    // did not change meanwhile.
    m_editor->EditEvent(index, dialog->m_Result, start);
    RebuildLists();
    SelectRow(start, row);
}

void CIoPanel::OnDelete(bool start) {
    const int index = ListModel(start)->TableIndex(SelectedRow(start));
    if (m_editor == nullptr || index < 0) {
        return;
    }
    m_editor->DeleteEvent(index);
    // Rebuilds both lists, since their rows refer to positions in the same table.
    RebuildLists();
}

void CIoPanel::OnDeleteAll(bool start) {
    if (m_editor == nullptr) {
        return;
    }
    m_editor->DeleteAll(start);
    RebuildLists();
}
