// Tab 0 "동작모드" of the reader view: the reader's clock, the schedules and dual authentication of
// the four authentication modes, the fingerprint options and the Mifare options of a type-17 reader.
#pragma once

#include "devconfig/QL2ParamForm.h"
#include "devconfig/ui/ParamGroups.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLineEdit;
class QTimeEdit;
class QTimer;

class CQL2ParameterView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2ParameterView(QWidget* parent = nullptr);
    int Refresh() override;
    CQL2ParamForm& Logic() { return m_logic; }

    QComboBox* ModeCombo(int row) const {
        return m_modes[static_cast<size_t>(row)];
    }                                                                                // 1619, 1028, 1030, 1032
    QCheckBox* DualCheck(int row) const { return m_dual[static_cast<size_t>(row)]; } // 1018, 1019, 1020, 1022
    QComboBox* OptionCombo(int which) const {
        return m_options[static_cast<size_t>(which)];
    } // 1005, 1025, 1003, 1026, 1488
    QLineEdit* IsoEdit() const { return m_iso; }
    QCheckBox* SyncCheck() const { return m_clock.sync; }
    QCheckBox* MifareOffCheck() const { return m_mifare.off; }
    QCheckBox* TemplateCheck() const { return m_mifare.templates; }
    QPushButton* LayoutButton() const { return m_mifare.layout; }
    QPushButton* SetTimeButton() const { return m_clock.setTime; }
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

    CQL2ParamForm m_logic;
    std::array<QComboBox*, 4> m_modes{};
    std::array<QCheckBox*, 4> m_dual{};
    std::array<QComboBox*, 5> m_options{};
    QLineEdit* m_iso = nullptr; // 1013
    ParamClockWidgets m_clock;
    ParamMifareWidgets m_mifare;
    QTimer* m_timer = nullptr; // 1029
    bool m_enabled = false;
    bool m_showing = false;
};

void InstallQL2ParameterView();
