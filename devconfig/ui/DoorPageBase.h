// What the door pages of a terminal and of a Quillet Plus reader share: the door-mode radios, the two
// door group boxes (the terminal's with a door event row), the anti-passback row, and the lookups of
// their controls by control id.
#pragma once

#include "devconfig/ui/TalonisTabView.h"

#include <map>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;
class QVBoxLayout;

struct DoorControlIds {
    int name, outside, inside, relay, openTime, button, buttonSwitch, sensor, sensorSwitch, heldOpen, event,
        unlock, lock;
};
// The control ids of door 0 and door 1.
extern const DoorControlIds kDoorControlIds[2];

class CDoorPageBase : public CConfigFormView {
  public:
    explicit CDoorPageBase(QWidget* parent = nullptr) : CConfigFormView(parent) {}

    QComboBox* Combo(int id) const { return m_combos.at(id); }
    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QRadioButton* Radio(int id) const { return m_radios.at(id); }

  protected:
    // Lays the radios, the two door boxes and the anti-passback row into the page's layout; the
    // switch-type and anti-passback combos get their fixed rows, the time edits their ranges (the
    // reset time in minutes up to resetMinutesMax).
    void BuildDoorControls(QVBoxLayout* top, bool withEvents, int resetMinutesMax);
    QComboBox* AddCombo(int id);
    QLineEdit* AddEdit(int id);
    // Selects the row of a combo with the data given, else the first.
    void Select(int comboId, int data);
    // The door mode the radios show (0 when none is checked).
    int Mode() const;

    std::map<int, QComboBox*> m_combos;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QRadioButton*> m_radios;
    QButtonGroup* m_modes = nullptr;
    bool m_enabled = false;
};
