// Tab 7 "출입문 설정": no door, one door or two doors, each with its relay, exit button, door sensor,
// times, schedules and readers; the anti-passback of the terminal; the door names.
#pragma once

#include "devconfig/DoorForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <map>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CDoorSetupView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CDoorSetupView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    // The block into the controls with the terminal's schedules read again (after a network write).
    void LoadSchedules();
    CDoorForm& Logic() { return m_logic; }

    QComboBox* Combo(int id) const { return m_combos.at(id); }
    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QRadioButton* Radio(int id) const { return m_radios.at(id); }

    // The handlers, callable without clicks.
    void OnModeChanged(int mode);
    void RebuildDoorRows();

  private:
    QComboBox* AddCombo(int id);
    QLineEdit* AddEdit(int id);
    void ShowBlock();
    void Collect();
    int Mode() const;
    void Select(int comboId, int data);

    CDoorForm m_logic;
    std::map<int, QComboBox*> m_combos;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QRadioButton*> m_radios;
    QButtonGroup* m_modes = nullptr;
    bool m_enabled = false;
};

// The door page of the information view, when it was made (the network page asks it to show its
// schedules again after a write).
CDoorSetupView* CurrentDoorSetupView();
void InstallDoorSetupView();
