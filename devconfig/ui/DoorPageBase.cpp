/*
 * Builds the controls that door pages share and finds them again by number. BuildDoorControls
 * creates each control as a child of the page and enters it in one of three maps under its control
 * id, so it must run before a lookup; the page then fills, reads and connects the controls through
 * those maps. Combos whose rows depend on the device leave here empty. Select and Mode translate
 * between stored values and what the combos and radios show.
 */
#include "devconfig/ui/DoorPageBase.h"

#include "core/StringTable.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

// The values fill DoorControlIds by position, so their order must follow its fields: door 0 has
// name 1014, outside 1028, inside 1044, relay 1026. Swapping two numbers would silently bind a
// control to another setting.
const DoorControlIds kDoorControlIds[2] = {
    {1014, 1028, 1044, 1026, 1015, 1027, 1035, 1029, 1032, 1018, 1041, 1031, 1030},
    {1019, 1045, 1046, 1033, 1020, 1034, 1043, 1036, 1039, 1023, 1042, 1038, 1037},
};

void CDoorPageBase::BuildDoorControls(QVBoxLayout* top, bool withEvents, int resetMinutesMax) {
    auto* modeRow = new QHBoxLayout;
    m_modes = new QButtonGroup(this);
    const std::pair<int, int> radios[] = {{1617, 47618}, {1615, 47619}, {1616, 47620}};
    for (int mode = 0; mode < 3; ++mode) {
        auto* radio = new QRadioButton(LoadString(radios[mode].second), this);
        radio->setObjectName(QStringLiteral("ctl%1").arg(radios[mode].first));
        m_radios[radios[mode].first] = radio;
        // The group id is the mode itself, 0 to 2, which lets Mode() return checkedId() directly;
        // the control ids do not run in that order.
        m_modes->addButton(radio, mode);
        modeRow->addWidget(radio);
    }
    modeRow->addStretch(1);
    top->addLayout(modeRow);

    auto* doors = new QHBoxLayout;
    for (int d = 0; d < 2; ++d) {
        const DoorControlIds& ids = kDoorControlIds[d];
        auto* box = new QGroupBox(LoadString(265 + d), this);
        auto* form = new QFormLayout(box);
        form->addRow(LoadString(47634), AddEdit(ids.name));
        form->addRow(LoadString(47621), AddCombo(ids.relay));
        for (auto [label, input, type] : {std::tuple{47622, ids.button, ids.buttonSwitch},
                                          std::tuple{47623, ids.sensor, ids.sensorSwitch}}) {
            // The switch type on a row of its own: beside the input its combo left too little room
            // for "사용 안함" in the default window.
            form->addRow(LoadString(label), AddCombo(input));
            form->addRow(LoadString(47334), AddCombo(type));
            m_combos[type]->addItem(LoadString(30029), 0);
            m_combos[type]->addItem(LoadString(30030), 1);
        }
        // Without events the id gets no entry in m_combos: Combo() then throws std::out_of_range,
        // while m_combos[id] would insert a null pointer.
        if (withEvents) {
            form->addRow(LoadString(47624), AddCombo(ids.event));
        }
        form->addRow(LoadString(47625), AddEdit(ids.openTime));
        form->addRow(LoadString(47626), AddEdit(ids.heldOpen));
        form->addRow(LoadString(47627), AddCombo(ids.unlock));
        form->addRow(LoadString(47628), AddCombo(ids.lock));
        form->addRow(LoadString(47629), AddCombo(ids.outside));
        form->addRow(LoadString(47630), AddCombo(ids.inside));
        doors->addWidget(box, 1);
        for (int id : {ids.openTime, ids.heldOpen}) {
            m_edits[id]->setValidator(new QIntValidator(0, 2147483647, m_edits[id]));
        }
    }
    top->addLayout(doors);
    auto* apb = new QHBoxLayout;
    apb->addWidget(new QLabel(LoadString(47631), this));
    apb->addWidget(AddCombo(1040));
    apb->addWidget(new QLabel(LoadString(47632), this));
    apb->addWidget(AddEdit(1575));
    m_edits[1575]->setValidator(new QIntValidator(0, resetMinutesMax, m_edits[1575]));
    apb->addWidget(new QLabel(LoadString(47633), this));
    apb->addStretch(1);
    top->addLayout(apb);
    // Row and data are both 0, 1, 2 here, so a page may store the row number as the value; a row
    // inserted in between would break that.
    m_combos[1040]->addItem(LoadString(30031), 0);
    m_combos[1040]->addItem(LoadString(30033), 1);
    m_combos[1040]->addItem(LoadString(30032), 2);
}

QComboBox* CDoorPageBase::AddCombo(int id) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_combos[id] = combo;
    return combo;
}

QLineEdit* CDoorPageBase::AddEdit(int id) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("ctl%1").arg(id));
    m_edits[id] = edit;
    return edit;
}

// Data that no row carries falls back to row 0; an empty combo stays at index -1. The combo must
// have been built already.
void CDoorPageBase::Select(int comboId, int data) {
    QComboBox* combo = m_combos[comboId];
    const int row = combo->findData(data);
    combo->setCurrentIndex(row < 0 ? 0 : row);
}

int CDoorPageBase::Mode() const {
    const int mode = m_modes->checkedId();
    return mode < 0 ? 0 : mode;
}
