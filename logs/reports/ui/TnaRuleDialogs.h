// The time-and-attendance table dialogs of the reports pane: the three lists (rules 298, rule groups
// 365, monthly schedules 368) and the dialogs they open (rule 294 with its device and time pages,
// rule group 364, monthly schedule 373).
#pragma once

#include "logs/reports/TnaRuleEdit.h"
#include "logs/reports/TnaRuleLists.h"

#include <QAbstractTableModel>
#include <QDialog>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class CDayToggleButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableView;
class QTimeEdit;

// The rows of a list as a table model.
class CTnaRecordListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    explicit CTnaRecordListModel(CTnaRecordListBase& list, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void Reset();

  private:
    CTnaRecordListBase& m_list;
    std::vector<TnaListColumn> m_columns;
};

// The list dialog the three lists share: list 1182, buttons 3 add, 5 modify, 4 delete, 2 close.
class CTnaRecordListDlg : public QDialog {
    Q_OBJECT
  public:
    CTnaRecordListDlg(std::unique_ptr<CTnaRecordListBase> list, int captionId, QWidget* parent = nullptr);
    ~CTnaRecordListDlg() override;

    CTnaRecordListBase& List() const { return *m_list; }
    QTableView* View() const { return m_view; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* DeleteButton() const { return m_delete; }
    // The indexes of the selected rows.
    std::vector<int> SelectedIndexes() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ApplyColumnWidths();

    std::unique_ptr<CTnaRecordListBase> m_list;
    CTnaRecordListModel* m_model;
    QTableView* m_view;
    QPushButton* m_add;
    QPushButton* m_modify;
    QPushButton* m_delete;
};

class CTNARuleListDlg : public CTnaRecordListDlg {
    Q_OBJECT
  public:
    explicit CTNARuleListDlg(QWidget* parent = nullptr);
    CTnaRuleList& Rules() const { return static_cast<CTnaRuleList&>(List()); }
};

class CTNARuleGroupListDlg : public CTnaRecordListDlg {
    Q_OBJECT
  public:
    explicit CTNARuleGroupListDlg(QWidget* parent = nullptr);
    CTnaRuleGroupList& Groups() const { return static_cast<CTnaRuleGroupList&>(List()); }
};

class CMonthlyScheduleListDlg : public CTnaRecordListDlg {
    Q_OBJECT
  public:
    explicit CMonthlyScheduleListDlg(QWidget* parent = nullptr);
    CMonthlyScheduleList& Schedules() const { return static_cast<CMonthlyScheduleList&>(List()); }
};

class CTNARuleDlg;

// Dialog 105 inside the rule dialog: how check-in and check-out are decided and by which devices.
class CTNARuleDevicePage : public QWidget {
    Q_OBJECT
  public:
    CTNARuleDevicePage(CTNARuleDlg* owner, QWidget* parent);

    // The device selection of buttons 1021 and 1025: true on OK (the marks set in g_DeviceMap). The
    // program runs the device-selection dialog; tests answer here.
    static std::function<bool()>& RunDeviceSelect();

    const TnaDevicePageState& State() const { return m_state; }
    void Pick(bool inList);

    std::array<QRadioButton*, 3> m_modes{}; // 1036, 1037, 1038
    QRadioButton* m_all;                    // 440
    QRadioButton* m_chosen;                 // 1377
    QLineEdit* m_inEdit;                    // 1014
    QPushButton* m_inButton;                // 1021
    QLineEdit* m_outEdit;                   // 1024
    QPushButton* m_outButton;               // 1025
    QCheckBox* m_excludeBox;                // 1016

  private:
    void OnClicked();
    void WriteControls();
    CTNARuleDlg* m_owner;
    TnaDevicePageState m_state;
};

// Dialog 297 inside the rule dialog: the rule's times.
class CTNARuleTimePage : public QWidget {
    Q_OBJECT
  public:
    CTNARuleTimePage(CTNARuleDlg* owner, QWidget* parent);
    void SaveToRule();

    std::array<QTimeEdit*, kRuleTimeCount> m_pickers{};
    QLineEdit* m_minWork;     // 1017
    QLineEdit* m_minOverTime; // 1016

  private:
    void LoadFromRule();
    void OnHoursEdited(QLineEdit* edit, int& lastValid);
    TnaTimePageValues Current() const;

    CTNARuleDlg* m_owner;
    TnaTimePageValues m_loaded;
    int m_lastWork = 0;
    int m_lastOverTime = 0;
};

// Dialog 294: one rule.
class CTNARuleDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTNARuleDlg(QWidget* parent = nullptr);

    // Set before Open.
    CTnaRuleData m_rule;
    bool m_bFirstRule = false;

    // Builds the controls from the rule; DoModal opens and runs the dialog.
    void Open();
    int DoModal();

    void accept() override;
    void reject() override;

    QLineEdit* m_nameEdit = nullptr;     // 1385
    QCheckBox* m_defaultBox = nullptr;   // 1052 (not shown)
    QTabWidget* m_tabs = nullptr;        // 1383
    QPushButton* m_saveButton = nullptr; // 1
    QPushButton* m_cancelButton = nullptr;
    CTNARuleDevicePage* m_devicePage = nullptr;
    CTNARuleTimePage* m_timePage = nullptr;

  private:
    void CreatePages();
};

// Dialog 364: one rule group.
class CTNARuleGroupDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CTNARuleGroupDlg(QWidget* parent = nullptr);

    CTnaRuleGroupData m_group;
    bool m_bNewGroup = false;
    bool m_bFirstGroup = false;

    void Open();
    int DoModal();
    void accept() override;

    QLineEdit* m_nameEdit = nullptr;                     // 1508
    std::array<QComboBox*, kGroupComboCount> m_combos{}; // 1201-1207, 1621, 1032, 1034, 1031
    QCheckBox* m_defaultBox = nullptr;                   // 1016
    QPushButton* m_saveButton = nullptr;                 // 1
    QPushButton* m_closeButton = nullptr;                // 2
    QPushButton* m_readOnlyClose = nullptr;              // 1014

  private:
    void FillCombos();
    std::array<TnaComboContent, kGroupComboCount> m_content;
};

// Dialog 373: one monthly schedule.
class CMonthlyScheduleDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CMonthlyScheduleDlg(QWidget* parent = nullptr);

    CMonthlyScheduleData m_schedule;

    void Open();
    int DoModal();
    void accept() override;
    void OnNameChanged(int entry);
    void RefreshDays();

    QComboBox* m_nameCombo = nullptr; // 1519
    std::array<CDayToggleButton*, 42> m_days{};
    QWidget* m_workSwatch = nullptr;    // 1495
    QWidget* m_holidaySwatch = nullptr; // 1496
    QPushButton* m_saveButton = nullptr;

  protected:
    // A typed name that equals another schedule's does not switch to it: only a choice from the list.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool m_typedName = false;
};

// Installs the three list dialogs as the reports pane's tasks and the dialogs the lists open.
void InstallTnaRuleDialogs();
