// Tab 2 "출입 통제 설정" of the reader view: authentication limits, the automatic
// time-and-attendance mode with its fixed schedules, and the default access group.
#pragma once

#include "devconfig/QL2AuthLimit.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CQL2ACView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2ACView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CQL2AuthLimitForm& Logic() { return m_logic; }

    // The row must be 0 to 3 here and in the three accessors below; the array index is not
    // checked.
    QCheckBox* Check(int row) const { return m_checks[static_cast<size_t>(row)]; }
    QLineEdit* Start(int row) const { return m_starts[static_cast<size_t>(row)]; }
    QLineEdit* End(int row) const { return m_ends[static_cast<size_t>(row)]; }
    QLineEdit* Count(int row) const { return m_counts[static_cast<size_t>(row)]; }
    QLineEdit* IntervalEdit() const { return m_interval; }
    QComboBox* ModeCombo() const { return m_mode; }
    // Takes 0 or 1, the same index the logic receives in OnFixedScheduleChange.
    QComboBox* FixedCombo(int which) const { return m_fixed[static_cast<size_t>(which)]; }
    QComboBox* GroupCombo() const { return m_group; }

  private:
    // Overwrites every field with the logic's values, so text not yet collected is lost.
    void ToControls();
    void FromControls();
    void EnableRows();

    CQL2AuthLimitForm m_logic;
    QLineEdit* m_interval = nullptr; // 1012
    // The widgets belong to their Qt parents; these arrays only point to them, with one index for
    // the same row in all four.
    std::array<QCheckBox*, 4> m_checks{};
    std::array<QLineEdit*, 4> m_starts{}, m_ends{}, m_counts{};
    QComboBox* m_mode = nullptr;              // 1024
    std::array<QComboBox*, 2> m_fixed{};      // 1025, 1026
    QComboBox* m_group = nullptr;             // 1027
    // The last state from onEnable; a row's edits need this as well as their check.
    bool m_enabled = false;
    bool m_filling = false;
};

void InstallQL2ACView();
