// The extended holiday-group dialog (407): edits the group record it is given in place.
#pragma once

#include "access/HolidaysExDialog.h"

#include <QDialog>

class CCheckListView;
class QCheckBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QSpinBox;

class CHolidayGroupDlgEx : public QDialog {
    Q_OBJECT
    CHolidayGroupDlgExModel m_model;

  public:
    explicit CHolidayGroupDlgEx(QWidget* parent = nullptr);
    // The record the dialog edits; set before exec().
    CHolidayGroupDataEx*& m_pRecord = m_model.m_pRecord;

    int exec() override;
    void accept() override;
    CHolidayGroupDlgExModel& Model() { return m_model; }
    // Fills the controls from the record (exec does it once).
    void Fill();

  private:
    void FillList();
    bool ReadControls();

    QLineEdit* m_name = nullptr;      // 1126
    CCheckListView* m_list = nullptr; // 1182
    QPushButton* m_delete = nullptr;  // 1190
    QDateEdit* m_date = nullptr;      // 1029
    QCheckBox* m_repeat = nullptr;    // 1016
    QLineEdit* m_duration = nullptr;  // 1335
    QSpinBox* m_upDown = nullptr;     // 1607
    bool m_filled = false;
};
