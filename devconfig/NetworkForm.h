// The network form of a terminal: IP (type 16), wireless LAN (17), serial (18) and USB (19) blocks,
// the enabling rules of its control groups, the address check, the two-stage write with the
// serial-speed question, and the key rules of a wireless preset.
#pragma once

#include "devconfig/ConfigForm.h"

#include <QString>

#include <array>
#include <functional>

enum NetworkArea { kNetIp = 0, kNetWlan = 1, kNetSerial = 2, kNetUsb = 3 };

// Offsets of the IP block.
constexpr int kIpTypeOffset = 0, kIpDhcpOffset = 4, kIpPortOffset = 8, kIpAddressOffset = 12,
              kIpGatewayOffset = 44, kIpMaskOffset = 76, kIpServerOffset = 108, kIpAllowedOffset = 140,
              kIpServerUseOffset = 144, kIpServerPortOffset = 148, kIpTimeSyncOffset = 152;
// Serial block.
constexpr int kSerial485Speed = 0, kSerial232Speed = 4, kSerialNetwork = 8, kSerialSio = 12,
              kSerialSlave = 16, kSerialRole = 20;
constexpr int kSpeedUnused = 135;

// What the network page's controls hold (values, not list positions) and which groups are enabled.
struct NetworkControls {
    int networkType = 0;                   // 0 none, 1 Ethernet, 2 wireless
    int dhcpRadio = 0;                     // 0 DHCP, 1 fixed address
    QString port = QStringLiteral("1470"); // the number fields as typed
    QString ip, mask, gateway, serverIp;
    int allowed = 4;
    int serverRadio = 1; // 0 use, 1 not
    QString serverPort = QStringLiteral("0");
    int timeSync = 0;
    int preset = 0;
    int rs232 = kSpeedUnused;
    int rs485Mode = 0; // 0 none, 1 host, 2 slave, 3 PC connection
    int rs485Speed = 115200;
    std::array<int, 4> sio{};
    QString slaveId = QStringLiteral("0");
    int usbRadio = 1; // 0 allowed, 1 locked
    // Texts of the active preset.
    QString presetName, authText, encryptionText, essid;
    // Enabling rules.
    bool wirelessGroup = false, addressGroup = false, tcpGroup = false, serverGroup = false;
    bool sioDefaults = false, slaveAndSio = false, rs485SpeedEnabled = false, wlanButton = false;
};

// The wireless preset inside the type-17 block.
constexpr int kWlanPresetSize = 204;
constexpr int kWlanPresetOffset(int i) {
    return 4 + kWlanPresetSize * i;
}

// The status id of a refused preset (11000, 11001, 11002), or 0 with the preset filled from the
// texts. The preset's bytes are zeroed first, as the dialog does.
struct WlanInput {
    QString name, ssid;
    int authentication = 2080;
    int encryption = 2090;
    QString key, keyConfirm;
};
int ComposeWlanPreset(const WlanInput& input, uint8_t* preset);
// The encryptions an authentication allows, in list order.
std::vector<int> AllowedEncryptions(int authentication);

class CNetworkForm : public IConfigFormHost {
  public:
    CNetworkForm();
    CConfigForm& Form() { return m_form; }
    NetworkControls& Controls() { return m_c; }

    // The wireless flag handed in by the information view.
    void SetNetworkTypes(int wireless) { m_wireless = wireless; }
    int Wireless() const { return m_wireless; }

    void EnableControls(int enable) override;
    void ShowConfig() override;
    void StoreControls() override;
    void SetDefaults() override;

    // Handlers of the controls: each applies the enabling rules and stores the controls.
    void OnNetworkType(int type);
    void OnDhcp(int radio);
    void OnServer(int radio);
    void OnRs485Mode(int mode);
    void OnSio(int unit, int checked);
    void OnPreset(int preset);
    // 1 when "적용" may go on. A wrong address, or a number out of its range in an enabled number field
    // (port 1 to 65535, server port 0 to 65535, slave device 0 to 4294967295), is refused with a
    // message naming the field; a fixed address of 0.0.0.0 shows 40217 and stops.
    int CheckAddress();

    // What the page adds to these rules.
    std::function<void()> onShow;
    std::function<void(int)> onEnable;

  private:
    void ApplyGroups();
    void ShowPreset();
    void UpdateSioDefaults();
    int StageOne(CConfigForm& form, int handle);
    void AskSpeeds(CConfigForm& form);
    int StageTwo(CConfigForm& form, int handle);
    void AfterStageTwo(CConfigForm& form, bool written);

    CConfigForm m_form;
    NetworkControls m_c;
    int m_wireless = 0;
    int m_answer = 0; // the speed question's answer of this write (0: not asked)
};
