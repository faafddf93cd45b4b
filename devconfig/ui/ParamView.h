// Tab 0 "파라미터": the terminal clock and the operation-mode settings.
#pragma once

#include "devconfig/ParamForm.h"
#include "devconfig/ui/ParamGroups.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QTimeEdit;
class QTimer;

class CTalonisParameterView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisParameterView(QWidget* parent = nullptr);
    int Refresh() override;
    CParamForm& Logic() { return m_logic; }

    QComboBox* Combo(int id) const;
    QCheckBox* SyncCheck() const { return m_clock.sync; }
    QDateEdit* DateEdit() const { return m_clock.date; }
    QTimeEdit* TimeEdit() const { return m_clock.time; }
    QTimer* ClockTimer() const { return m_timer; }

  protected:
    // The clock shows the PC's time whenever the tab shows, and ticks from there.
    void showEvent(QShowEvent* event) override;

  private:
    void ToControls();
    void FromControls();
    void ApplyEnables(int enable);
    void OnTimer();

    CParamForm m_logic;
    // 1620, 1032, 1033, 1034 (the four methods), 1028, 1030
    std::array<QComboBox*, 6> m_schedules{};
    QComboBox* m_oneToN = nullptr;     // 1025
    QComboBox* m_tnaKey = nullptr;     // 1024
    QComboBox* m_tnaMode = nullptr;    // 1026
    QLineEdit* m_encryption = nullptr; // 1012
    QLineEdit* m_iso = nullptr;        // 1013
    ParamClockWidgets m_clock;
    ParamMifareWidgets m_mifare;
    QTimer* m_timer = nullptr; // 1029
    bool m_enabled = false;
    bool m_showing = false;
};

// Opens the Mifare layout of the current terminal (the card subsystem installs it; without it the
// button does nothing).
std::function<void()>& MifareLayoutOpener();

void InstallTalonisParameterView();
