// Tab 3 "단말기 설정": the terminal's fingerprint, input/output and relay settings, the relay test
// and the read-only view of the schedules the relay block names.
#pragma once

#include "devconfig/SetupForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <map>

class QComboBox;
class QDataWidgetMapper;
class QLineEdit;

class CTalonisSetupView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisSetupView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    CSetupForm& Logic() { return m_logic; }

    QComboBox* Combo(int id) const { return m_combos.at(id); }
    QLineEdit* Edit(int id) const;     // 1012, 1013
    QPushButton* Button(int id) const; // 1014, 1015, 1021, 1035

    // The relay test: 1 on, 0 off; up to three tries 50 ms apart. 1 when the relay answered.
    int RelayTest(int on);

  private:
    QComboBox* AddCombo(int id, int labelId, CBlockModel* model, int column, class QFormLayout* layout);
    void ShowSchedules();
    void FillSchedules();
    void ShowSchedule(int column);
    void EnableViewButtons();

    CSetupForm m_logic;
    std::map<int, QComboBox*> m_combos;
    std::vector<QDataWidgetMapper*> m_mappers;
    QLineEdit* m_pulse = nullptr;      // 1012
    QLineEdit* m_openTime = nullptr;   // 1013
    QPushButton* m_viewLock = nullptr; // 1015
    QPushButton* m_viewOpen = nullptr; // 1014
    QPushButton* m_relayOn = nullptr;  // 1021
    QPushButton* m_relayOff = nullptr; // 1035
};

void InstallTalonisSetupView();
