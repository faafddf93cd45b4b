// Tab 7 "출입문 설정": no door, one door or two doors, each with its relay, exit button, door sensor,
// times, schedules and readers; the anti-passback of the terminal; the door names.
#pragma once

#include "devconfig/DoorForm.h"
#include "devconfig/ui/DoorPageBase.h"

class CDoorSetupView : public CDoorPageBase {
    Q_OBJECT
  public:
    explicit CDoorSetupView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    // The block into the controls with the terminal's schedules read again (after a network write).
    void LoadSchedules();
    CDoorForm& Logic() { return m_logic; }

    // The handlers, callable without clicks.
    void OnModeChanged(int mode);
    void RebuildDoorRows();

  private:
    void ShowBlock();
    void Collect();

    CDoorForm m_logic;
};

// The door page of the information view, when it was made (the network page asks it to show its
// schedules again after a write).
CDoorSetupView* CurrentDoorSetupView();
void InstallDoorSetupView();
