// Tab 9 "출입 통제 설정": the authentication limits of a terminal and its default access group.
#pragma once

#include "devconfig/AuthLimitForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;

class CTalonisACView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisACView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CAuthLimitForm& Logic() { return m_logic; }

    // The row runs from 0 to 3 here and in the three accessors below; the array index is not range
    // checked.
    QCheckBox* Check(int row) const { return m_checks[static_cast<size_t>(row)]; }
    QLineEdit* Start(int row) const { return m_starts[static_cast<size_t>(row)]; }
    QLineEdit* End(int row) const { return m_ends[static_cast<size_t>(row)]; }
    QLineEdit* Count(int row) const { return m_counts[static_cast<size_t>(row)]; }
    QComboBox* GroupCombo() const { return m_group; }
    QLineEdit* IntervalEdit() const { return m_interval; }

  private:
    void ToControls();
    void FromControls();
    void EnableRows();

    CAuthLimitForm m_logic;
    // The trailing numbers are control IDs, which the widgets carry in object names such as
    // ctl1012.
    QLineEdit* m_interval = nullptr; // 1012
    QComboBox* m_group = nullptr;    // 1027
    std::array<QCheckBox*, 4> m_checks{};
    std::array<QLineEdit*, 4> m_starts{}, m_ends{}, m_counts{};
    // The last state passed to onEnable. EnableRows combines it with the checkboxes, so a ticked
    // row stays grey on a disabled page.
    bool m_enabled = false;
};

void InstallTalonisACView();
