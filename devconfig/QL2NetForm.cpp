#include "devconfig/QL2NetForm.h"

#include "core/DeviceRecord.h"
#include "core/GlobalMaps.h"
#include "core/InputChecks.h"
#include "core/StringTable.h"
#include "core/app/DeviceSession.h"
#include "core/app/PortaviaApp.h"
#include "devconfig/BlockModel.h"
#include "devconfig/UdpNetwork.h"
#include "frame/DeviceRegistry.h"
#include "platform/Prompter.h"
#include "portavia_sdk.h"
#include "terminal/TerminalConfig.h"

#include <cstring>

namespace {

using namespace ql2net;

// Areas of the form: the TCP/IP and server fields, and the RS-485 settings.
constexpr int kQL2NetArea = 0, kQL2NetRs485Area = 1;
constexpr int kQL2NetBadIpText = 40217;
constexpr int kQL2IpLabel = 49703;      // "IP 주소"
constexpr int kQL2SubnetLabel = 49704;  // "서브넷"
constexpr int kQL2GatewayLabel = 49705; // "게이트웨이"
constexpr int kQL2ServerLabel = 49710;  // "서버 IP"
constexpr int kQL2PortLabel = 49706;    // "포트"
constexpr int kQL2SlaveLabel = 49715;   // "슬레이브 장치"
constexpr int kQL2NetNoRecord = -401;
constexpr int kQL2UnknownValueText = 49830; // "알 수 없음 (%1)"

// A field of the block by its offset, whichever area holds it.
struct QL2NetSpot {
    int area;
    int offset; // inside the area
};
QL2NetSpot QL2NetAt(int blockOffset) {
    if (blockOffset >= ql2::kRs485.offset) {
        return {kQL2NetRs485Area, blockOffset - ql2::kRs485.offset};
    }
    return {kQL2NetArea, blockOffset - ql2::kNetwork.offset};
}

// The ranges of the number fields (the slave number is a signed field of the block).
constexpr uint64_t kQL2PortLow = 1, kQL2PortHigh = 65535;
constexpr uint64_t kQL2SlaveHigh = INT32_MAX;

// A number field's value into the block when it is a number within its range; otherwise the block
// keeps what it holds (the check before any write names the field). Whether it was written.
bool PutTypedNumber(uint8_t* field, const QString& text, uint64_t low, uint64_t high) {
    uint64_t value = 0;
    if (!ParseNumberInRange(text, low, high, &value)) {
        return false;
    }
    WriteBlockField(field, 0, 4, static_cast<int64_t>(value));
    return true;
}

} // namespace

int QL2NetModeTextId(int code) {
    return code >= 0 && code < kModeCount ? 11500 + code : 0;
}

int QL2NetRateTextId(int code) {
    return code >= 0 && code < kRateCount ? 20305 - code : 0;
}

QString QL2NetModeText(int code) {
    const int id = QL2NetModeTextId(code);
    return id != 0 ? LoadString(id) : LoadString(kQL2UnknownValueText).arg(code);
}

QString QL2NetRateText(int code) {
    const int id = QL2NetRateTextId(code);
    return id != 0 ? LoadString(id) : LoadString(kQL2UnknownValueText).arg(code);
}

EmergencySource QL2EmergencySource(uint32_t deviceId) {
    EmergencySource source;
    source.deviceId = deviceId;
    source.type = 80;
    source.offset = kReaderEmergencyOffset;
    if (CQL2Config* element = FindQL2Config(deviceId)) {
        source.loadedFlag = &element->bIoLoaded;
        source.cachedTable = element->config.data() + kReaderEmergencyOffset;
    }
    return source;
}

std::function<void()>& QL2DoorTabReloader() {
    static std::function<void()> reload;
    return reload;
}

CQL2NetworkForm::CQL2NetworkForm() : m_form(ConfigFormPlan{}, this) {
    ConfigFormPlan plan = QL2FormPlan();
    plan.areas = {QL2Area(ql2::kNetwork, &CQL2Config::bNetworkLoaded),
                  QL2Area(ql2::kRs485, &CQL2Config::bNetworkLoaded)};
    plan.writing.enableBracket = true; // a reader ignores the disable; kept for the shape of the loop
    plan.writing.checkBeforeTraffic = [this](CConfigForm&) { return CheckBeforeWrite(); };
    plan.others.preMessageId = 40206;
    plan.writing.writeReadsWhole = true; // the block is read whole at write time
    plan.writing.writeConfig = [this](CConfigForm&, int handle) { return WriteConfig(handle); };
    // Written or ignored: the doors of the readers may have changed.
    const auto doorsChanged = [] {
        if (DevConfigHooks().rebuildDoorList) {
            DevConfigHooks().rebuildDoorList();
        }
        if (QL2DoorTabReloader()) {
            QL2DoorTabReloader()();
        }
    };
    plan.writing.afterApply = [doorsChanged](CConfigForm&, bool) { doorsChanged(); };
    plan.others.afterApplyToOthers = [doorsChanged](CConfigForm&) { doorsChanged(); };
    m_form = CConfigForm(plan, this);
}

void CQL2NetworkForm::Collect() {
    if (onCollect) {
        onCollect();
    }
}

void CQL2NetworkForm::EnableControls(int enable) {
    if (onEnable) {
        onEnable(enable);
    }
}

void CQL2NetworkForm::AddressAndServerRules() {
    m_c.addressEnabled = m_c.dhcpRadio == 1;
    m_c.serverEnabled = m_c.serverRadio == 0;
}

void CQL2NetworkForm::ModeRule(bool fromUser) {
    const bool anySio = m_c.sio[0] || m_c.sio[1] || m_c.sio[2] || m_c.sio[3];
    switch (m_c.mode) {
    case 1: // host
        m_c.rate = 0;
        m_c.rateEnabled = false;
        m_c.slaveSioEnabled = true;
        m_c.sioDefaultsEnabled = fromUser || anySio;
        break;
    case 2: // slave
        m_c.rate = 0;
        m_c.rateEnabled = false;
        m_c.slaveSioEnabled = false;
        m_c.sioDefaultsEnabled = false;
        break;
    case 3: // PC connection
        m_c.rateEnabled = true;
        m_c.slaveSioEnabled = false;
        m_c.sioDefaultsEnabled = false;
        break;
    default: // not used: the rate keeps its selection
        m_c.rateEnabled = false;
        m_c.slaveSioEnabled = false;
        m_c.sioDefaultsEnabled = false;
        break;
    }
}

void CQL2NetworkForm::ShowConfig() {
    const uint8_t* net = m_form.Working(kQL2NetArea);
    const uint8_t* rs = m_form.Working(kQL2NetRs485Area);
    const auto at = [&](int offset) {
        const QL2NetSpot s = QL2NetAt(offset);
        return (s.area == kQL2NetArea ? net : rs) + s.offset;
    };
    m_c.ip = BlockAddressText(at(kIp));
    m_c.subnet = BlockAddressText(at(kSubnet));
    m_c.gateway = BlockAddressText(at(kGateway));
    m_c.server = BlockAddressText(at(kServer));
    m_c.port = QString::number(ReadBlockField(at(kPort), 0, 4, true));
    m_c.dhcpRadio = *at(kDhcp) != 0 ? 0 : 1;
    m_c.serverRadio = *at(kUseServer) != 0 ? 0 : 1;
    m_c.clockSync = *at(kClockSync) != 0 ? 1 : 0;
    const int64_t mode = ReadBlockField(at(kMode), 0, 4, true);
    const int64_t rate = ReadBlockField(at(kRate), 0, 4, true);
    // Codes the lists do not name are kept as read, shown as such and written back unchanged.
    m_c.mode = static_cast<int>(mode);
    m_c.rate = static_cast<int>(rate);
    m_c.slave = QString::number(ReadBlockField(at(kSlave), 0, 4, true));
    for (int i = 0; i < 4; ++i) {
        m_c.sio[static_cast<size_t>(i)] = (*at(kSio) >> i) & 1;
    }
    ModeRule(false);
    AddressAndServerRules();
    StoreControls();
    if (onShow) {
        onShow();
    }
}

void CQL2NetworkForm::StoreControls() {
    uint8_t* net = m_form.Working(kQL2NetArea);
    uint8_t* rs = m_form.Working(kQL2NetRs485Area);
    const auto at = [&](int offset) {
        const QL2NetSpot s = QL2NetAt(offset);
        return (s.area == kQL2NetArea ? net : rs) + s.offset;
    };
    *at(kDhcp) = m_c.dhcpRadio == 0 ? 1 : 0;
    *at(kUseServer) = m_c.serverRadio == 0 ? 1 : 0;
    *at(kClockSync) = m_c.clockSync ? 1 : 0;
    PutTypedNumber(at(kPort), m_c.port, kQL2PortLow, kQL2PortHigh);
    WriteBlockField(at(kMode), 0, 4, m_c.mode);
    WriteBlockField(at(kRate), 0, 4, m_c.rate);
    PutTypedNumber(at(kSlave), m_c.slave, 0, kQL2SlaveHigh);
    uint8_t sio = 0;
    for (int i = 0; i < 4; ++i) {
        sio |= static_cast<uint8_t>(m_c.sio[static_cast<size_t>(i)] ? 1 << i : 0);
    }
    *at(kSio) = sio;
    PutBlockAddress(at(kIp), m_c.ip);
    PutBlockAddress(at(kGateway), m_c.gateway);
    PutBlockAddress(at(kSubnet), m_c.subnet);
    PutBlockAddress(at(kServer), m_c.server);
}

void CQL2NetworkForm::SetDefaults() {
    Collect();
    const int sync = m_c.clockSync;
    m_c = QL2NetControls{};
    m_c.dhcpRadio = 0;
    m_c.serverRadio = 1;
    m_c.ip = m_c.gateway = m_c.subnet = m_c.server = QStringLiteral("0.0.0.0");
    m_c.port = QString::number(kDefaultPort);
    m_c.mode = 3;
    m_c.rate = 0;
    m_c.slave = QStringLiteral("0");
    m_c.clockSync = sync;
    StoreControls();
}

void CQL2NetworkForm::OnDhcpChanged(int radio) {
    Collect();
    m_c.dhcpRadio = radio;
    AddressAndServerRules();
    // Only the user's choice of a fixed address suggests the usual mask.
    if (radio == 1) {
        m_c.subnet = QStringLiteral("255.255.255.0");
    }
    StoreControls();
    if (onShow) {
        onShow();
    }
}

void CQL2NetworkForm::OnServerChanged(int radio) {
    Collect();
    m_c.serverRadio = radio;
    AddressAndServerRules();
    StoreControls();
    if (onShow) {
        onShow();
    }
}

void CQL2NetworkForm::OnModeChanged(int mode) {
    Collect();
    m_c.mode = mode;
    ModeRule(true);
    if (onShow) {
        onShow();
    }
}

void CQL2NetworkForm::OnSioChanged(int unit, int checked) {
    Collect();
    if (unit < 0 || unit > 3) {
        return;
    }
    m_c.sio[static_cast<size_t>(unit)] = checked ? 1 : 0;
    // A ticked box reaches the page's part at once; a cleared one with the next store of the form.
    if (checked) {
        uint8_t* sio = m_form.Working(kQL2NetRs485Area) + (kSio - ql2::kRs485.offset);
        *sio |= static_cast<uint8_t>(1 << unit);
    }
    m_c.sioDefaultsEnabled = m_c.sio[0] || m_c.sio[1] || m_c.sio[2] || m_c.sio[3];
    if (onShow) {
        onShow();
    }
}

void CQL2NetworkForm::OnPortEdited(const QString& text) {
    m_c.port = text;
    const int offset = kPort - ql2::kNetwork.offset;
    PutTypedNumber(m_form.Working(kQL2NetArea) + offset, text, kQL2PortLow, kQL2PortHigh);
}

void CQL2NetworkForm::OnAddressOrSyncChanged() {
    Collect();
    StoreControls();
}

int CQL2NetworkForm::CheckBeforeWrite() {
    Collect();
    // A wrong address is refused as typed, never written as another one.
    const QString bad = FirstBadAddressMessage({{LoadString(kQL2IpLabel), m_c.ip},
                                                {LoadString(kQL2SubnetLabel), m_c.subnet},
                                                {LoadString(kQL2GatewayLabel), m_c.gateway},
                                                {LoadString(kQL2ServerLabel), m_c.server}});
    if (!bad.isEmpty()) {
        AfxMessageBox(bad, MB_OK | MB_ICONWARNING);
        return 0;
    }
    uint8_t ip[4] = {};
    PutBlockAddress(ip, m_c.ip);
    if (m_c.dhcpRadio == 1 && ip[0] == 0 && ip[1] == 0 && ip[2] == 0 && ip[3] == 0) {
        AfxMessageBox(kQL2NetBadIpText, MB_OK);
        if (focusIp) {
            focusIp();
        }
        return 0;
    }
    // A number out of its range is refused as typed, naming the field and the range.
    if (!ParseNumberInRange(m_c.port, kQL2PortLow, kQL2PortHigh)) {
        AfxMessageBox(NumberRangeMessage(LoadString(kQL2PortLabel), m_c.port, kQL2PortLow, kQL2PortHigh),
                      MB_OK | MB_ICONWARNING);
        if (focusPort) {
            focusPort();
        }
        return 0;
    }
    const QString slave =
        m_c.slaveSioEnabled
            ? FirstNumberOutOfRangeMessage({{LoadString(kQL2SlaveLabel), m_c.slave, 0, kQL2SlaveHigh}})
            : QString();
    if (!slave.isEmpty()) {
        AfxMessageBox(slave, MB_OK | MB_ICONWARNING);
        return 0;
    }
    return 1;
}

int CQL2NetworkForm::WriteConfig(int handle) {
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(CurrentDeviceId()));
    if (record == nullptr) {
        return kQL2NetNoRecord;
    }
    // The reader's own block read whole at write time: a short answer fails the write, nothing is sent.
    WholeBlock whole;
    int rc = ReadWholeBlock(handle, 80, whole);
    if (rc != 0) {
        m_form.NoteFailedBlock(80);
        m_form.NoteFailedRead();
        return rc;
    }
    std::vector<uint8_t> block = whole.bytes();
    const int64_t heldPort = ReadBlockField(block.data(), kPort, 4, true);
    const int64_t heldRate = ReadBlockField(block.data(), kRate, 4, true);
    uint32_t heldIp = 0;
    std::memcpy(&heldIp, block.data() + kIp, 4);

    const auto copy = [&](int offset, int width) {
        const QL2NetSpot s = QL2NetAt(offset);
        std::memcpy(block.data() + offset, m_form.Working(s.area) + s.offset, static_cast<size_t>(width));
    };
    // The address and line settings belong to the reader whose form this is.
    const bool shown = CurrentDeviceId() == m_form.SourceDeviceId();
    if (shown) {
        for (auto [offset, width] : {std::pair{kDhcp, 1},
                                     {kIp, 4},
                                     {kGateway, 4},
                                     {kSubnet, 4},
                                     {kPort, 4},
                                     {kMode, 4},
                                     {kRate, 4},
                                     {kSio, 1},
                                     {kSlave, 4}}) {
            copy(offset, width);
        }
    }
    copy(kUseServer, 1);
    copy(kClockSync, 1);
    copy(kServer, 4);
    if (block[kUseServer] != 0) {
        copy(kPort, 4);
    }
    rc = TQ_WriteConfig(handle, 80, kQl2ConfigBlockSize, block.data());
    if (rc != 0) {
        m_form.NoteFailedBlock(80);
        return rc;
    }
    // The reader now holds what was written: its own page shows and writes that.
    if (CQL2Config* written = FindQL2Config(CurrentDeviceId())) {
        CConfigStore::NoteWritten(*written, 80, block);
    }

    const int64_t sentPort = ReadBlockField(block.data(), kPort, 4, true);
    const int64_t sentRate = ReadBlockField(block.data(), kRate, 4, true);
    const bool rateChanged = sentRate != heldRate;
    bool recordChanged = false;
    bool addressChanged = false;
    if (rateChanged && QL2NetRateTextId(static_cast<int>(sentRate)) != 0) {
        record->strBaudrate = LoadString(QL2NetRateTextId(static_cast<int>(sentRate)));
        recordChanged = true;
    }
    // A reader reached over TCP is reached at the port and fixed address it now has.
    if (shown && record->nCommType == kLinkTcp) {
        if (sentPort != heldPort && record->nIPPort != static_cast<int>(sentPort)) {
            record->nIPPort = static_cast<int>(sentPort);
            recordChanged = true;
        }
        uint32_t sentIp = 0;
        std::memcpy(&sentIp, block.data() + kIp, 4);
        if (block[kDhcp] == 0 && sentIp != heldIp && record->nIPAddr != sentIp) {
            record->nIPAddr = sentIp;
            recordChanged = addressChanged = true;
        }
    }
    // Stored before the link is reopened, so that the next start connects the same way.
    if (recordChanged) {
        SaveDeviceRecord(record);
    }
    if ((shown && sentPort != heldPort) || rateChanged || addressChanged) {
        // In the write's device session: a question the reconnect asks waits with the session let go.
        CDeviceSession session;
        theApp.CloseDeviceHandle(record);
        theApp.ConnectDevice(record);
    }
    return 0;
}
