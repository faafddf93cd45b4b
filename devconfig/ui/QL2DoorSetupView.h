// Tab 3 "출입문 설정" of the reader view: no door, one door or two doors of a Quillet Plus reader,
// each with its relay, exit button, door sensor, times, schedules, switch types and readers; the
// anti-passback of the reader; the door names.
#pragma once

#include "devconfig/QL2DoorSetup.h"
#include "devconfig/ui/TalonisTabView.h"

#include <map>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CQL2DoorSetupView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2DoorSetupView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    // The whole fill again: the RS-485 facts, the reader's schedules, the door part (the network form
    // asks for it after it wrote the RS-485 settings). Nothing before the form was first refreshed.
    void LoadTimeSchedules();
    CQL2DoorForm& Logic() { return m_logic; }

    QComboBox* Combo(int id) const { return m_combos.at(id); }
    QLineEdit* Edit(int id) const { return m_edits.at(id); }
    QRadioButton* Radio(int id) const { return m_radios.at(id); }

    // The handlers, callable without clicks.
    void OnDoorModeChange(int mode);
    void OnRelayChange();
    void FillInputLists();
    void UpdateResetTimeEdit();

  private:
    QComboBox* AddCombo(int id);
    QLineEdit* AddEdit(int id);
    void ShowBlock();
    void Collect();
    int Mode() const;
    void Select(int comboId, int data);

    CQL2DoorForm m_logic;
    std::map<int, QComboBox*> m_combos;
    std::map<int, QLineEdit*> m_edits;
    std::map<int, QRadioButton*> m_radios;
    QButtonGroup* m_modes = nullptr;
    bool m_enabled = false;
};

// The reader door page, when it was made.
CQL2DoorSetupView* CurrentQL2DoorSetupView();
void InstallQL2DoorSetupView();
