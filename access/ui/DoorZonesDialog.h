// The door-zone dialog (183): the zone's name and its member devices.
#pragma once

#include "access/DoorZonesDialog.h"

#include <QDialog>

class CCheckListView;
class QComboBox;
class QPushButton;

class CDoorZoneDlg : public QDialog {
    Q_OBJECT
    CDoorZoneDlgModel m_model;

  public:
    explicit CDoorZoneDlg(QWidget* parent = nullptr);
    // The working copy: filled before exec(), read after Accepted.
    CDoorZoneData& m_Record = m_model.m_Record;

    int exec() override;
    void accept() override;
    CDoorZoneDlgModel& Model() { return m_model; }
    // Fills the controls from the working copy (exec does it once).
    void Open();

  private:
    void Show();

    QComboBox* m_name = nullptr;           // 1211
    CCheckListView* m_members = nullptr;   // 1027
    CCheckListView* m_available = nullptr; // 1212
    QPushButton* m_add = nullptr;          // 1213
    QPushButton* m_remove = nullptr;       // 1214
    bool m_opened = false;
};
