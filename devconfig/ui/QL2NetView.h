// Tab 1 "네트워크" of the reader view: address, port, server and the RS-485 line of a Quillet Plus
// reader, and the emergency I/O settings of its SIO boards.
#pragma once

#include "devconfig/QL2NetForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CQL2NetworkView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CQL2NetworkView(QWidget* parent = nullptr);
    int Refresh() override { return m_logic.Form().Refresh(); }
    CQL2NetworkForm& Logic() { return m_logic; }

    // "SIO 기본값 설정": the reader's emergency table in the emergency I/O dialog.
    void OnSioDefaults();

    QLineEdit* Edit(int id) const;     // 1038 IP, 1039 subnet, 1040 gateway, 1041 server, 1012, 1584
    QRadioButton* Radio(int id) const; // 1036, 1037, 1159, 1043
    QComboBox* ModeCombo() const { return m_mode; } // 1023
    QComboBox* RateCombo() const { return m_rate; } // 1239
    QCheckBox* SioCheck(int unit) const { return m_sio[static_cast<size_t>(unit)]; }
    QCheckBox* SyncCheck() const { return m_sync; }
    QPushButton* SioDefaultsButton() const { return m_sioDefaults; }

  private:
    void ToControls();
    void FromControls();
    void ApplyRules();

    CQL2NetworkForm m_logic;
    QRadioButton *m_dhcp = nullptr, *m_fixed = nullptr; // 1036, 1037
    QLineEdit *m_ip = nullptr, *m_subnet = nullptr, *m_gateway = nullptr, *m_server = nullptr;
    std::array<QLabel*, 4> m_addressLabels{};                   // 1411, 1412, 1413, 1414
    QLineEdit* m_port = nullptr;                                // 1012
    QRadioButton *m_serverOn = nullptr, *m_serverOff = nullptr; // 1159, 1043
    QCheckBox* m_sync = nullptr;                                // 1020
    QComboBox* m_mode = nullptr;                                // 1023
    QComboBox* m_rate = nullptr;                                // 1239
    std::array<QCheckBox*, 4> m_sio{};                          // 1016-1019
    QLineEdit* m_slave = nullptr;                               // 1584
    QPushButton* m_sioDefaults = nullptr;                       // 1021
    bool m_enabled = false;
    bool m_filling = false;
};

void InstallQL2NetworkView();
