// The time-and-attendance page of the user sheet (CUserInfoTNA, dialog 299).
#pragma once

#include "users/UserSheetTna.h"
#include "users/ui/UserSheet.h"

#include <array>

class CDayToggleButton;
class QComboBox;
class QLineEdit;
class QPushButton;

// Holds the form that carries the data and the widgets that show it. The widgets are owned by Qt
// through their parents, so the raw pointers are never deleted here.
class CUserInfoTNA : public CUserSheetPage {
    Q_OBJECT
  public:
    explicit CUserInfoTNA(QWidget* parent = nullptr);

    void SetUser(CUserData* user) override;
    void WriteRecord() override;
    bool AppliedToAll() const override { return m_form.appliedToAll != 0; }

    // Fills the group list and shows the chosen group.
    void OnInitDialog();
    void OnGroupChanged();
    // "모든 사용자에 적용" (1014).
    void OnApplyToAll();

    CUserTnaForm& Form() { return m_form; }
    QComboBox* GroupList() const { return m_groups; }
    QLineEdit* Field(int id) const;
    // Position is 7 * week + day, both from zero, and must lie in 0 to 41 because the index is not
    // checked.
    CDayToggleButton* DayButton(int position) const { return m_days[size_t(position)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Redraws all details from the form's current group, so ruleGroup must be set first.
    void ShowRuleGroup();

    CUserTnaForm m_form;
    QComboBox* m_groups;
    std::array<QLineEdit*, 8> m_ruleFields{};
    QLineEdit* m_holidayGroups;
    QLineEdit* m_schedule;
    std::array<CDayToggleButton*, 42> m_days{};
    QWidget* m_workSwatch;
    QWidget* m_holidaySwatch;
};
