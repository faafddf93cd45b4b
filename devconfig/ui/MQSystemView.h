// Tab 0 "시스템" of the reader view: the system parameters, the operation mode and the serial rate.
#pragma once

#include "devconfig/MQSystem.h"
#include "devconfig/ui/MQTabView.h"

class QComboBox;
class QLabel;
class QLineEdit;

class CDeviceParameterView : public CMQTabView {
    Q_OBJECT
  public:
    explicit CDeviceParameterView(QWidget* parent = nullptr);
    int Refresh() override;
    CMQSystemTab& Logic() { return m_logic; }

    void EnableControls(int enable) override;
    void ShowConfig() override;

    QComboBox* Combo(int id) const;
    QLineEdit* IsoEdit() const { return m_iso; }

  private:
    // The sensitivity list and its label follow the sensor, the fake-finger list the firmware.
    void EnableBySensor();
    void OnComboChange(int id, int index);

    CMQSystemTab m_logic;
    QComboBox* m_scanWait = nullptr;      // 1003
    QComboBox* m_security = nullptr;      // 1005
    QComboBox* m_quality = nullptr;       // 1011
    QComboBox* m_mode = nullptr;          // 1006
    QComboBox* m_authTimeout = nullptr;   // 1037
    QComboBox* m_sensitivity = nullptr;   // 1009
    QLabel* m_sensitivityLabel = nullptr; // 404
    QComboBox* m_fast = nullptr;          // 1038
    QComboBox* m_baud = nullptr;          // 1007
    QLineEdit* m_iso = nullptr;           // 1013
    QComboBox* m_fakeFinger = nullptr;    // 1488
};

void InstallDeviceParameterView();
