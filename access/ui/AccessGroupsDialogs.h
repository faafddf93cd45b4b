// The access-group dialogs: classic (184) and extended (409).
#pragma once

#include "access/AccessGroupsDialogs.h"

#include <QDialog>

class CCheckListView;
class QCheckBox;
class QComboBox;
class QPushButton;

// View over m_model, which owns the record being edited. m_model is declared before m_Record
// because members are initialised in declaration order and the reference binds into the model.
class CAccessGroupDlg : public QDialog {
    Q_OBJECT
    CAccessGroupDlgModel m_model;

  public:
    explicit CAccessGroupDlg(QWidget* parent = nullptr);
    // The working copy: filled before exec(), read after Accepted.
    CAccessGroupData& m_Record = m_model.m_Record;

    int exec() override;
    void accept() override;
    CAccessGroupDlgModel& Model() { return m_model; }
    // Fills the controls from the working copy (exec does it once).
    void Open();

  private:
    // Refills names, lists and arrow states from the model; call it after each model change. It
    // leaves the active check box alone, which Open() sets.
    void Show();

    QComboBox* m_name = nullptr;              // 1222
    QCheckBox* m_active = nullptr;            // 1208, hidden
    CCheckListView* m_timeZonesIn = nullptr;  // 1218
    CCheckListView* m_timeZonesOut = nullptr; // 1219
    CCheckListView* m_doorZonesIn = nullptr;  // 1028
    CCheckListView* m_doorZonesOut = nullptr; // 1217
    QPushButton* m_addTimeZone = nullptr;     // 1220
    QPushButton* m_removeTimeZone = nullptr;  // 1221
    QPushButton* m_addDoorZone = nullptr;     // 1215
    QPushButton* m_removeDoorZone = nullptr;  // 1216
    // Set by Open(), so that exec() does not load the model a second time.
    bool m_opened = false;
};

class CAccessGroupDlgEx : public QDialog {
    Q_OBJECT
    CAccessGroupDlgExModel m_model;

  public:
    explicit CAccessGroupDlgEx(QWidget* parent = nullptr);
    // Refers to the record inside m_model, so changes made through it reach the model directly,
    // without a copy.
    CAccessGroupDataEx& m_Record = m_model.m_Record;

    int exec() override;
    void accept() override;
    CAccessGroupDlgExModel& Model() { return m_model; }
    void Open();

  private:
    void FillPairs();

    QComboBox* m_name = nullptr;       // 1222
    QComboBox* m_device = nullptr;     // 1028
    QComboBox* m_timeZone = nullptr;   // 1556
    CCheckListView* m_pairs = nullptr; // 1182
    // Guards exec() against a second Open() and also keeps name changes made during opening away
    // from the model.
    bool m_opened = false;
};
