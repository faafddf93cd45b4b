#include "devconfig/UdpNetwork.h"

#include "core/ConfigStore.h"
#include "core/ErrorStrings.h"
#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/app/ConnectionInfo.h"
#include "core/app/DeviceStep.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "devconfig/BlockModel.h"
#include "devconfig/ConfigForm.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"

#include <QStringList>

#include <cstring>

namespace {

constexpr int kBadIpText = 40217;
constexpr int kIpLabel = 69605;      // "IP 주소"
constexpr int kGatewayLabel = 69606; // "게이트웨이"
constexpr int kSubnetLabel = 69607;  // "서브넷"
constexpr int kServerLabel = 69608;  // "서버 IP 주소"
constexpr int kPortLabel = 69609;    // "포트"
constexpr uint64_t kPortLow = 1, kPortHigh = 65535;
constexpr int kSendFailedText = 4512;
constexpr int kResetDoneText = 2152;
constexpr int kWriteDoneText = 4509;  // "쓰기 성공"
constexpr int kReadFailedText = 4511; // "장치[ID:%u]에서 설정값을 읽는데 실패하였습니다"
constexpr int kReadDoneText = 71503;  // "장치[ID:%u]에서 설정값을 읽었습니다"

// Shows the wait cursor for the lifetime of the object.
class UdpWaitCursor {
  public:
    UdpWaitCursor() { Set(true); }
    ~UdpWaitCursor() { Set(false); }
    UdpWaitCursor(const UdpWaitCursor&) = delete;
    UdpWaitCursor& operator=(const UdpWaitCursor&) = delete;

  private:
    static void Set(bool on) {
        if (DevConfigHooks().waitCursor) {
            DevConfigHooks().waitCursor(on);
        }
    }
};

} // namespace

QString BlockAddressText(const uint8_t* field) {
    return QStringLiteral("%1.%2.%3.%4").arg(field[0]).arg(field[1]).arg(field[2]).arg(field[3]);
}

void PutBlockAddress(uint8_t* field, const QString& text) {
    uint8_t octets[4] = {0, 0, 0, 0};
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    bool valid = parts.size() == 4;
    for (int i = 0; valid && i < 4; ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        valid = ok && value >= 0 && value <= 255;
        octets[i] = static_cast<uint8_t>(value);
    }
    if (!valid) {
        std::memset(octets, 0, sizeof octets);
    }
    std::memcpy(field, octets, sizeof octets);
}

void CQLPlusNetworkLogic::SetTarget(int udpHandle, uint32_t deviceId, uint32_t address) {
    m_handle = udpHandle;
    m_deviceId = deviceId;
    m_address = address;
}

int CQLPlusNetworkLogic::ReadBlock(int type, int capacity, std::vector<uint8_t>& block) const {
    block.assign(static_cast<size_t>(capacity), 0);
    uint32_t size = static_cast<uint32_t>(capacity);
    const int rc = TQ_ReadConfigUDP(m_handle, m_address, m_deviceId, type, &size, block.data());
    // A block shorter than the reader's is no reading: its fields would be the buffer's zeros.
    if (rc == 0 && size < static_cast<uint32_t>(capacity)) {
        return TQ_ERR_RECEIVE;
    }
    return rc;
}

bool CQLPlusNetworkLogic::ReadSysInfo(std::vector<uint8_t>& block) const {
    return RunDeviceStepFor([&] { return ReadBlock(kQLPlusSysInfoType, kQLPlusSysInfoSize, block); }) == 0;
}

bool CQLPlusNetworkLogic::ReadNetConfig(std::vector<uint8_t>& block) const {
    return RunDeviceStepFor([&] { return ReadBlock(kQLPlusConfigType, kQLPlusConfigSize, block); }) == 0;
}

bool CQLPlusNetworkLogic::OnInitDialog() {
    uint8_t octets[4];
    std::memcpy(octets, &m_address, 4);
    m_c.target = QString::asprintf("%d.%d.%d.%d(%u)", octets[0], octets[1], octets[2], octets[3],
                                   static_cast<unsigned>(m_deviceId));
    // Nothing of an earlier visit counts: each block is shown only once read in this one.
    const QString target = m_c.target;
    m_c = UdpNetworkControls{};
    m_c.target = target;
    m_asRead = m_c;
    UdpWaitCursor wait;
    // Both blocks in one step; a reader that let the identity read run out its time-out is not there,
    // and is not waited for a second time.
    std::vector<uint8_t> system;
    std::vector<uint8_t> network;
    int systemRead = 0;
    int networkRead = TQ_ERR_RECEIVE_TIMEOUT;
    // The dialog's first read is its connect to the reader: the window takes input meanwhile.
    RunConnectStep([&] {
        systemRead = ReadBlock(kQLPlusSysInfoType, kQLPlusSysInfoSize, system);
        if (systemRead != TQ_ERR_RECEIVE_TIMEOUT) {
            networkRead = ReadBlock(kQLPlusConfigType, kQLPlusConfigSize, network);
        }
    });
    if (systemRead == 0) {
        ShowSysInfo(system);
    }
    if (networkRead == 0) {
        ShowNetwork(network);
    }
    if (systemRead != 0 || networkRead != 0) {
        SetOutcome(kReadFailedText); // what could not be read is named, not shown as blanks
    }
    return systemRead == 0 || networkRead == 0;
}

QString CQLPlusNetworkLogic::ReadFailedText() const {
    return QString::asprintf(LoadString(kReadFailedText).toUtf8().constData(),
                             static_cast<unsigned>(m_deviceId));
}

void CQLPlusNetworkLogic::OnRefreshSysInfo() {
    m_c.id = 0;
    m_c.mac.clear();
    m_c.identityRead = false;
    UdpWaitCursor wait;
    SetOutcome(ShowSysInfo() ? kReadDoneText : kReadFailedText);
}

void CQLPlusNetworkLogic::OnRefreshNetwork() {
    UdpWaitCursor wait;
    SetOutcome(ShowNetwork() ? kReadDoneText : kReadFailedText);
}

void CQLPlusNetworkLogic::SetOutcome(int stringId) {
    m_c.outcome =
        QString::asprintf(LoadString(stringId).toUtf8().constData(), static_cast<unsigned>(m_deviceId));
}

bool CQLPlusNetworkLogic::ShowSysInfo() {
    std::vector<uint8_t> block;
    if (!ReadSysInfo(block)) {
        return false;
    }
    ShowSysInfo(block);
    return true;
}

void CQLPlusNetworkLogic::ShowSysInfo(const std::vector<uint8_t>& block) {
    m_c.id = static_cast<uint32_t>(ReadBlockField(block.data(), kSysInfoIdOffset, 4, false));
    const uint8_t* mac = block.data() + kSysInfoMacOffset;
    m_c.mac =
        QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    m_c.identityRead = true;
}

bool CQLPlusNetworkLogic::ShowNetwork() {
    std::vector<uint8_t> block;
    if (!ReadNetConfig(block)) {
        return false;
    }
    ShowNetwork(block);
    return true;
}

void CQLPlusNetworkLogic::ShowNetwork(const std::vector<uint8_t>& block) {
    const uint8_t* b = block.data();
    m_c.dhcp = b[kUdpDhcpOffset] != 0;
    m_c.ip = BlockAddressText(b + kUdpIpOffset);
    m_c.gateway = BlockAddressText(b + kUdpGatewayOffset);
    m_c.subnet = BlockAddressText(b + kUdpSubnetOffset);
    m_c.server = BlockAddressText(b + kUdpServerOffset);
    m_c.port = QString::number(ReadBlockField(b, kUdpPortOffset, 4, false));
    m_c.useServer = b[kUdpUseServerOffset] != 0;
    m_c.clockSync = b[kUdpClockSyncOffset] != 0;
    m_c.networkRead = true;
    ApplyEnabling();
    m_asRead = m_c;
}

void CQLPlusNetworkLogic::ApplyEnabling() {
    m_c.addressEnabled = !m_c.dhcp;
    m_c.serverEnabled = m_c.useServer;
}

void CQLPlusNetworkLogic::OnDhcpChanged() {
    m_c.addressEnabled = !m_c.dhcp;
    if (!m_c.dhcp) {
        m_c.subnet = QStringLiteral("255.255.255.0");
    }
}

void CQLPlusNetworkLogic::OnServerChanged() {
    m_c.serverEnabled = m_c.useServer;
}

bool CQLPlusNetworkLogic::LayEdits(std::vector<uint8_t>& block, uint32_t* port) {
    // A wrong address is refused as typed, naming its field, never written as another one (an empty
    // field stands for 0.0.0.0).
    const QString badAddress = FirstBadAddressMessage({{LoadString(kIpLabel), m_c.ip},
                                                       {LoadString(kGatewayLabel), m_c.gateway},
                                                       {LoadString(kSubnetLabel), m_c.subnet},
                                                       {LoadString(kServerLabel), m_c.server}});
    if (!badAddress.isEmpty()) {
        AfxMessageBox(badAddress, MB_OK | MB_ICONWARNING);
        return false;
    }
    uint8_t* b = block.data();
    const auto putAddress = [&](int offset, const QString& shown, const QString& read) {
        if (shown != read) {
            PutBlockAddress(b + offset, shown);
        }
    };
    const auto putFlag = [&](int offset, bool shown, bool read) {
        if (shown != read) {
            b[offset] = shown ? 1 : 0;
        }
    };
    putAddress(kUdpIpOffset, m_c.ip, m_asRead.ip);
    putAddress(kUdpGatewayOffset, m_c.gateway, m_asRead.gateway);
    putAddress(kUdpSubnetOffset, m_c.subnet, m_asRead.subnet);
    putAddress(kUdpServerOffset, m_c.server, m_asRead.server);
    putFlag(kUdpDhcpOffset, m_c.dhcp, m_asRead.dhcp);
    putFlag(kUdpUseServerOffset, m_c.useServer, m_asRead.useServer);
    putFlag(kUdpClockSyncOffset, m_c.clockSync, m_asRead.clockSync);
    if (b[kUdpDhcpOffset] == 0 && ReadBlockField(b, kUdpIpOffset, 4, false) == 0) {
        AfxMessageBox(kBadIpText);
        if (focusIp) {
            focusIp();
        }
        return false;
    }
    *port = static_cast<uint32_t>(ReadBlockField(b, kUdpPortOffset, 4, false));
    if (m_c.port == m_asRead.port) {
        return true;
    }
    // A port out of its range is refused as typed, naming the field and the range.
    uint64_t typed = 0;
    if (!ParseNumberInRange(m_c.port, kPortLow, kPortHigh, &typed)) {
        AfxMessageBox(NumberRangeMessage(LoadString(kPortLabel), m_c.port, kPortLow, kPortHigh),
                      MB_OK | MB_ICONWARNING);
        if (focusPort) {
            focusPort();
        }
        return false;
    }
    WriteBlockField(b, kUdpPortOffset, 4, static_cast<int64_t>(typed));
    *port = static_cast<uint32_t>(typed);
    return true;
}

int CQLPlusNetworkLogic::OnSave() {
    UdpWaitCursor wait;
    std::vector<uint8_t> block;
    // Fields never read are not written: without a reading of this visit there is nothing to save,
    // and a reader that does not answer now gets nothing. The user is told so.
    if (!m_c.networkRead || !ReadNetConfig(block)) {
        SetOutcome(kReadFailedText);
        ShowStatusMessage(m_c.outcome, 2000);
        return 0;
    }
    m_c.outcome.clear();
    uint32_t port = 0;
    if (!LayEdits(block, &port)) {
        return 0;
    }
    const uint8_t* b = block.data();
    if (RunDeviceStepFor([&] {
            return TQ_WriteConfigUDP(m_handle, m_address, m_deviceId, kQLPlusConfigType, kQLPlusConfigSize,
                                     block.data());
        }) != 0) {
        ShowStatusMessage(QString::asprintf(LoadString(kSendFailedText).toUtf8().constData(),
                                            static_cast<unsigned>(m_deviceId)),
                          2000);
        SetOutcome(kSendFailedText);
        return 0;
    }
    m_c.outcome = LoadString(kWriteDoneText);
    m_asRead = m_c; // what was written is no edit any more
    // The reader's settings changed outside its pages: what they read before is read again.
    if (m_deviceId != 0) {
        CConfigStore::Forget(static_cast<int>(m_deviceId));
    }
    // The known reader takes the address and port written, in memory only.
    CDeviceRecord* record = m_deviceId != 0 ? g_DeviceMap.Lookup(static_cast<int>(m_deviceId)) : nullptr;
    if (record != nullptr) {
        uint32_t address = 0;
        std::memcpy(&address, b + kUdpIpOffset, 4);
        record->nIPAddr = address;
        record->nIPPort = static_cast<int>(port);
        if (b[kUdpUseServerOffset] != 0) {
            record->nCommType = kLinkServer;
        }
    }
    return 1;
}

int CQLPlusNetworkLogic::OnRestart() {
    UdpWaitCursor wait;
    const int rc = RunDeviceStepFor([&] { return TQ_ResetUDP(m_handle, m_address, m_deviceId); });
    ShowStatusMessageById(rc == 0 ? kResetDoneText : GetTQErrorStringId(rc, false), 2000);
    return rc == 0 ? 1 : 0;
}
