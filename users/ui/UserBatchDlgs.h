// The dialogs of the two bulk edits of checked users: access fields (dialog 416) and the T&A rule
// group (dialog 417).
#pragma once

#include "users/UserBatchForms.h"
#include "users/UserListCommands.h"

#include <QDialog>

#include <array>

class CDayToggleButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QWidget;

class CUserAccessBatchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CUserAccessBatchDlg(QWidget* parent = nullptr);

    // The values after OK.
    AccessBatchValues Values() const { return m_values; }
    // Reads the controls, applies the enable rules and the special groups, writes the controls back.
    void UpdateControls();

    QCheckBox* Box(int id) const;
    QComboBox* GroupList(int k) const { return m_lists[size_t(k)]; }
    QLineEdit* LimitEdit() const { return m_limit; }
    QLineEdit* MinTermEdit() const { return m_minTerm; }

    void accept() override;

  private:
    QCheckBox* m_state;
    QCheckBox* m_active;
    QCheckBox* m_method;
    QCheckBox* m_bypass;
    QCheckBox* m_groups;
    QCheckBox* m_limitBox;
    QCheckBox* m_minTermBox;
    std::array<QComboBox*, 4> m_lists{};
    QLineEdit* m_limit;
    QLineEdit* m_minTerm;
    AccessBatchValues m_values;
    bool m_updating = false;
};

class CUserTNABatchDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CUserTNABatchDlg(QWidget* parent = nullptr);

    int RuleGroup() const { return m_group; }
    void FillRuleGroups();
    void ShowRuleGroup();
    void ShowMonthlySchedule(int code);

    QComboBox* RuleGroupList() const { return m_list; }
    QLineEdit* Field(int id) const;
    CDayToggleButton* DayButton(int position) const { return m_days[size_t(position)]; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int m_group = 0;
    QComboBox* m_list;
    std::array<QLineEdit*, 8> m_dayFields{};
    QLineEdit* m_holidayGroups;
    QLineEdit* m_schedule;
    std::array<CDayToggleButton*, 42> m_days{};
    QWidget* m_workSwatch;
    QWidget* m_holidaySwatch;
};

// Puts the two dialogs behind the user list's bulk edits.
void InstallUserBatchDialogs();
