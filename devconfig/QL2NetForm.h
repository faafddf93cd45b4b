// The network tab of a Quillet Plus reader: address by DHCP or fixed, TCP port, the server and its
// clock synchronisation, and the RS-485 line (mode, rate code, SIO boards, slave number). The
// address settings go only to the reader whose form this is; every reader written gets the server
// settings. A changed rate or port of that reader reopens its connection, and a write rebuilds the
// door lists.
#pragma once

#include "devconfig/EmergencyIO.h"
#include "devconfig/QL2Info.h"

#include <QString>

#include <array>
#include <functional>

// Offsets of the network fields inside the reader's type-80 block.
namespace ql2net {
constexpr int kDhcp = 100, kIp = 104, kGateway = 108, kSubnet = 112, kServer = 116, kPort = 120,
              kUseServer = 124, kClockSync = 125;
constexpr int kMode = 7776, kRate = 7780, kSio = 7785, kSlave = 7792;
constexpr int kDefaultPort = 1471;
constexpr int kModeCount = 4; // 0 none, 1 host, 2 slave, 3 PC connection
constexpr int kRateCount = 5; // codes 0..4: 115200, 57600, 38400, 19200, 9600
} // namespace ql2net

// String ids of the mode and rate combos, by code.
int QL2NetModeTextId(int code);
int QL2NetRateTextId(int code);
// The text of a mode or rate code: its list entry, or "알 수 없음 (n)" for a code the list does not
// name (kept as the reader has it unless another is picked).
QString QL2NetModeText(int code);
QString QL2NetRateText(int code);

// What the tab's controls hold and which of them the rules enable.
struct QL2NetControls {
    int dhcpRadio = 0;                   // 0 "DHCP 사용", 1 fixed address
    QString ip, gateway, subnet, server; // dotted, first octet first
    QString port;                        // 1012 as typed
    int serverRadio = 1;                 // 0 "서버 사용", 1 not
    int clockSync = 0;
    int mode = 3; // combo 1023 row (= code); a code not listed is kept as read
    int rate = 0; // combo 1239 row (= code); a code not listed is kept as read
    std::array<int, 4> sio{};
    QString slave;               // 1584 as typed
    bool addressEnabled = false; // 1411-1413, 1038-1040
    bool serverEnabled = false;  // 1414, 1041, 1020
    bool rateEnabled = true;
    bool slaveSioEnabled = false;    // 1584, 1016-1019
    bool sioDefaultsEnabled = false; // 1021 (also needs manage right 64)
};

// The reader's emergency table for the emergency I/O dialog: its cache element's copy, read from the
// reader while the I/O flag is clear.
EmergencySource QL2EmergencySource(uint32_t deviceId);

// Runs after network settings were written: the door tab of the reader view fills its form again.
std::function<void()>& QL2DoorTabReloader();

class CQL2NetworkForm : public IConfigFormHost {
  public:
    CQL2NetworkForm();
    CConfigForm& Form() { return m_form; }
    QL2NetControls& Controls() { return m_c; }

    void EnableControls(int enable) override;
    // CacheToForm: the cached fields into the controls with the mode, address and server rules,
    // then back into the cache (codes outside the lists become 0).
    void ShowConfig() override;
    // FormToCache.
    void StoreControls() override;
    void SetDefaults() override;

    // Change handlers.
    void OnDhcpChanged(int radio);
    void OnServerChanged(int radio);
    void OnModeChanged(int mode);
    void OnSioChanged(int unit, int checked);
    void OnPortEdited(const QString& text);
    void OnAddressOrSyncChanged();

    // The checks before any write: a fixed address of 0 (40217, focus into the IP control) and a
    // port outside 1..65535. 1 when the write may go on.
    int CheckBeforeWrite();

    std::function<void(int)> onEnable;
    std::function<void()> onShow;
    std::function<void()> onCollect;
    std::function<void()> focusIp;
    std::function<void()> focusPort;

  private:
    int WriteConfig(int handle);
    void AddressAndServerRules();
    void ModeRule(bool fromUser);
    void Collect();

    CConfigForm m_form;
    QL2NetControls m_c;
};
