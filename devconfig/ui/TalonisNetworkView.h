// Tab 1 "네트워크": the terminal's network type and addresses, server connection, wireless presets,
// serial lines and USB lock, and the wireless preset dialog (328).
#pragma once

#include "devconfig/NetworkForm.h"
#include "devconfig/ui/TalonisTabView.h"

#include <QDialog>

#include <array>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

class CTalonisNetworkView : public CConfigFormView {
    Q_OBJECT
  public:
    explicit CTalonisNetworkView(QWidget* parent = nullptr);

    int Refresh() override { return m_logic.Form().Refresh(); }
    // Fills the network types: "사용 안함", "이더넷", and "무선 LAN 사용" only with the wireless flag.
    void SetNetworkTypes(int wireless);
    CNetworkForm& Logic() { return m_logic; }
    QComboBox* NetworkTypeCombo() const { return m_type; }

    void OnWlanSettings();

  private:
    void ToControls();
    void FromControls();
    void ApplyEnabling();
    QComboBox* Combo(int id, const std::vector<std::pair<int, int>>& items);

    CNetworkForm m_logic;
    QComboBox *m_type, *m_allowed, *m_rs485Mode, *m_rs232, *m_rs485Speed, *m_preset;
    QLineEdit *m_ip, *m_mask, *m_gateway, *m_serverIp, *m_port, *m_serverPort, *m_slave;
    QLineEdit *m_presetName, *m_auth, *m_encryption, *m_essid;
    QRadioButton *m_dhcp, *m_fixed, *m_serverOn, *m_serverOff, *m_usbAllow, *m_usbLock;
    QCheckBox* m_timeSync;
    std::array<QCheckBox*, 4> m_sio{};
    QPushButton *m_wlanButton, *m_sioButton;
    bool m_filling = false;
};

// Dialog 328 "Talonis 무선랜 설정": one wireless preset.
class CWlanSettingDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CWlanSettingDlg(QWidget* parent = nullptr);

    std::array<uint8_t, kWlanPresetSize> m_Preset{}; // in and out

    int exec() override;
    // Fills the controls from m_Preset (exec does it first).
    void Open();
    void accept() override;
    QLineEdit* KeyEdit() const { return m_key; }
    QComboBox* AuthenticationCombo() const { return m_auth; }
    QComboBox* EncryptionCombo() const { return m_encryption; }
    QLineEdit *m_name, *m_ssid, *m_key, *m_confirm;

  private:
    void FillEncryptions(int keep);
    void EnableKeys();
    QComboBox *m_auth, *m_encryption;
    QCheckBox* m_adhoc;
};

void InstallTalonisNetworkView();
