// The classic holiday-group dialog (185) and the holiday dialog (229) that it opens.
#pragma once

#include "access/HolidaysDialogs.h"

#include <QDialog>

class CCheckListView;
class QComboBox;
class QLineEdit;
class QPushButton;

class CHolidayGroupDlg : public QDialog {
    Q_OBJECT
    CHolidayGroupDlgModel m_model;

  public:
    explicit CHolidayGroupDlg(QWidget* parent = nullptr);
    // The record: filled by the caller before exec(), read after Accepted.
    CHolidayGroupData& m_Record = m_model.m_Record;

    int exec() override;
    void accept() override;
    CHolidayGroupDlgModel& Model() { return m_model; }
    // Fills the controls from the record (exec does it once).
    void Open();
    // Opens the holiday dialog and takes its outcome (tests call the outcome part directly).
    void OnHolidays();
    void AfterHolidays(bool accepted);

  private:
    void Show();
    void ReadControls();

    QComboBox* m_name = nullptr;       // 1185
    QComboBox* m_timeCode = nullptr;   // 1186
    CCheckListView* m_group = nullptr; // 1192
    CCheckListView* m_other = nullptr; // 1182
    QPushButton* m_add = nullptr;      // 1197
    QPushButton* m_remove = nullptr;   // 1198
    bool m_opened = false;
};

class CHolidayDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CHolidayDlg(QWidget* parent = nullptr);
    void accept() override;
    CHolidayDlgModel& Model() { return m_model; }

  private:
    void FillList();
    void ReadControls();
    void ShowFields();
    void OnSelect();

    CHolidayDlgModel m_model;
    CCheckListView* m_list = nullptr; // 1182
    QLineEdit* m_name = nullptr;      // 1126
    QLineEdit* m_month = nullptr;     // 1364
    QLineEdit* m_day = nullptr;       // 1365
    QPushButton* m_modify = nullptr;  // 1191
};
