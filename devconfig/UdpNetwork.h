// The Quillet Plus network dialog's work over the LAN UDP link: the reader's identity (system
// block) and its network fields (configuration block) read, edited and written back, and the
// reader restarted, without a connection to it.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// Blocks and offsets of the reader's LAN blocks.
constexpr int kQLPlusSysInfoType = 81, kQLPlusSysInfoSize = 0xEC;
constexpr int kQLPlusConfigType = 80, kQLPlusConfigSize = 0x3000;
constexpr int kSysInfoIdOffset = 32, kSysInfoMacOffset = 36;
constexpr int kUdpDhcpOffset = 100, kUdpIpOffset = 104, kUdpGatewayOffset = 108, kUdpSubnetOffset = 112,
              kUdpServerOffset = 116, kUdpPortOffset = 120, kUdpUseServerOffset = 124,
              kUdpClockSyncOffset = 125;

// What the dialog's controls hold and which are enabled.
struct UdpNetworkControls {
    QString target;  // 1023
    uint32_t id = 0; // 1015
    QString mac;     // 1016
    bool dhcp = false;
    QString ip, gateway, subnet, server; // dotted, first octet first
    QString port;                        // 1012, as typed
    bool useServer = false;
    bool clockSync = false;
    bool addressEnabled = true; // IP, gateway, subnet
    bool serverEnabled = false; // server address and clock check
    // What was read from this reader in this visit: the identity block (its ID and MAC shown), the
    // network block (its fields shown, taking input, and 저장 offered). A block not read shows blanks.
    bool identityRead = false;
    bool networkRead = false;
    QString outcome;            // what the last 새로 고침 or 저장 came to (empty: nothing yet)
};

// The four octets of a block's address field as "a.b.c.d", and back (0.0.0.0 for a text that is no
// address).
QString BlockAddressText(const uint8_t* field);
void PutBlockAddress(uint8_t* field, const QString& text);

class CQLPlusNetworkLogic {
  public:
    // The SDK's LAN handle, the reader's device ID and its address (network byte order).
    void SetTarget(int udpHandle, uint32_t deviceId, uint32_t address);

    // Every call to the reader runs in a device step: the window goes on answering meanwhile.
    bool ReadSysInfo(std::vector<uint8_t>& block) const;
    bool ReadNetConfig(std::vector<uint8_t>& block) const;

    // Reads both blocks; false when the reader answered neither (the dialog is then not opened: its
    // opener shows ReadFailedText). A block that could not be read is named in the outcome line, and
    // its fields stay blank until a 새로 고침 reads it.
    bool OnInitDialog();
    // "장치[ID:%u]에서 설정값을 읽는데 실패하였습니다" with the reader's ID.
    QString ReadFailedText() const;
    void OnRefreshSysInfo();
    void OnRefreshNetwork();
    // Refused (with ReadFailedText) while the network block was not read in this visit. Otherwise the
    // block is read afresh and only the fields the user changed since it was last read or saved are
    // laid over it: a field never edited keeps what the reader holds. 1 when the block was written.
    int OnSave();
    int OnRestart();
    void OnDhcpChanged();
    void OnServerChanged();

    UdpNetworkControls& Controls() { return m_c; }
    uint32_t TargetId() const { return m_deviceId; }

    // The dialog puts the focus into the IP control.
    std::function<void()> focusIp;
    std::function<void()> focusPort;

  private:
    // False when the reader did not answer (the shown values stay).
    bool ShowSysInfo();
    bool ShowNetwork();
    void ShowSysInfo(const std::vector<uint8_t>& block);
    void ShowNetwork(const std::vector<uint8_t>& block);
    // The user's edits (the fields that differ from m_asRead) laid over a block read afresh; false,
    // with the field named, for an edit that cannot be written.
    bool LayEdits(std::vector<uint8_t>& block, uint32_t* port);
    // TQ_ReadConfigUDP of the block into a buffer of its size: its return code, and -104 for a block
    // that came shorter than that size.
    int ReadBlock(int type, int capacity, std::vector<uint8_t>& block) const;
    // The outcome line: the text of the string with the reader's ID.
    void SetOutcome(int stringId);
    void ApplyEnabling();

    int m_handle = -1;
    uint32_t m_deviceId = 0;
    uint32_t m_address = 0;
    UdpNetworkControls m_c;
    UdpNetworkControls m_asRead; // the network fields as last read or saved: what is not an edit
};
