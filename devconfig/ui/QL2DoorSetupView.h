// Tab 3 "출입문 설정" of the reader view: no door, one door or two doors of a Quillet Plus reader,
// each with its relay, exit button, door sensor, times, schedules, switch types and readers; the
// anti-passback of the reader; the door names.
#pragma once

#include "devconfig/QL2DoorSetup.h"
#include "devconfig/ui/DoorPageBase.h"

class CQL2DoorSetupView : public CDoorPageBase {
    Q_OBJECT
  public:
    explicit CQL2DoorSetupView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    // The whole fill again: the RS-485 facts, the reader's schedules, the door part (the network form
    // asks for it after it wrote the RS-485 settings). Nothing before the form was first refreshed.
    void LoadTimeSchedules();
    CQL2DoorForm& Logic() { return m_logic; }

    // The handlers, callable without clicks.
    void OnDoorModeChange(int mode);
    void OnRelayChange();
    void FillInputLists();
    void UpdateResetTimeEdit();

  private:
    void ShowBlock();
    void Collect();

    CQL2DoorForm m_logic;
};

// The reader door page, when it was made.
CQL2DoorSetupView* CurrentQL2DoorSetupView();
void InstallQL2DoorSetupView();
