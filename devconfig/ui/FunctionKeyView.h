// Tab 2 "기능키": the T&A function keys of a terminal.
#pragma once

#include "devconfig/FunctionKeyForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CTalonisFunctionKeyView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisFunctionKeyView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CFunctionKeyForm& Logic() { return m_logic; }

    QComboBox* KeyCombo() const { return m_key; }
    QComboBox* ScheduleCombo() const { return m_schedule; }
    QLineEdit* NameEdit() const { return m_name; }
    QCheckBox* UsedCheck() const { return m_used; }
    QCheckBox* DoorCheck() const { return m_door; }
    QCheckBox* FixedCheck() const { return m_fixed; }
    // k must be a key index from 0 to kFunctionKeyCount - 1; operator[] of std::array does not
    // check it.
    QLabel* KeyLine(int k) const { return m_lines[static_cast<size_t>(k)]; }

  private:
    void ToControls();
    void FromControls();

    // Its callbacks capture this view, so they must not run once the view is gone.
    CFunctionKeyForm m_logic;
    QComboBox* m_key = nullptr;      // 1022
    QCheckBox* m_fixed = nullptr;    // 1020
    QLineEdit* m_name = nullptr;     // 1012
    QCheckBox* m_used = nullptr;     // 1016
    QCheckBox* m_door = nullptr;     // 1017
    QComboBox* m_schedule = nullptr; // 1028
    std::array<QLabel*, kFunctionKeyCount> m_lines{};
    // The last state given through onEnable; while false, ToControls leaves the enabling of the
    // widgets alone.
    bool m_enabled = false;
    // True while ToControls runs: a nested ToControls or FromControls returns at once, so
    // half-filled widgets are not stored.
    bool m_showing = false;
};

void InstallTalonisFunctionKeyView();
