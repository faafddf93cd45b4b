// ConnectDevice and the family connect operations: make a device current, check that it answers and
// read its basic information into its configuration cache the first time.
#include "core/app/ConnectionManager.h"
#include "core/app/Ql2SystemInfo.h"

#include "core/ConfigStore.h"
#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/RemovableMounts.h"
#include "core/app/DeviceSession.h"
#include "core/app/TemplateServices.h"
#include "common/HandleTable.h"
#include "portavia_sdk.h"

#include <poll.h>

#include <cstring>
#include <string_view>

namespace {

constexpr int kProbeCommand = 4;
constexpr uint8_t kReplyOk = 0x61;
constexpr uint8_t kReplyLocked = 0xA1;
constexpr int kModuleLocked = -118; // controller reply 0xA1

// System parameters read when a module reader first connects.
constexpr int kParamFirmwareVersion = 110;
constexpr int kParamSerialNumber = 111;
constexpr int kParamFirmwareBuild = 137;

// Where the Quillet Plus reader's information block (type 81) holds its firmware and model texts.
constexpr int kQl2FirmwareOffset = 61;
constexpr int kQl2ModelOffset = 76;

// Doors and zones are read from terminals above this firmware version.
constexpr int kDoorZoneFirmware = FirmwareVersion("1.3");

constexpr uint32_t kTemplateCheckedFlag = 1; // bit 0 of nCheckFlags

// A zero-terminated text inside a block, read no further than the end offset.
std::string_view TextIn(const uint8_t* block, int offset, int end) {
    const char* start = reinterpret_cast<const char*>(block) + offset;
    const size_t room = static_cast<size_t>(end - offset);
    const void* zero = std::memchr(start, '\0', room);
    return std::string_view(
        start, zero == nullptr ? room : static_cast<size_t>(static_cast<const char*>(zero) - start));
}

thread_local CQuietConnect* t_quiet = nullptr;

// Whether the peer has closed or reset the TCP link of a terminal-protocol handle (a terminal that
// restarted drops the links it held): asked without waiting and without reading anything.
bool TcpLinkClosedByPeer(int handle) {
    const TQHandleRecord* link = GetHandleRecord(handle);
    if (link == nullptr || link->type != TQ_HANDLE_TCP || link->fd < 0) {
        return false;
    }
    pollfd watched{link->fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) == 1 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Whether a call on a handle the record kept failed because the peer closed its TCP link.
bool FailedOnClosedLink(int result, int handle) {
    return (result == TQ_ERR_RECEIVE || result == TQ_ERR_SEND) && TcpLinkClosedByPeer(handle);
}

} // namespace

CQuietConnect::CQuietConnect() : m_outer(t_quiet) {
    t_quiet = this;
}

CQuietConnect::~CQuietConnect() {
    t_quiet = m_outer;
}

bool CQuietConnect::Active() {
    return t_quiet != nullptr;
}

void CQuietConnect::NoteChecksOwed() {
    if (t_quiet != nullptr) {
        t_quiet->m_owed = true;
    }
}

namespace {

// The current block with the record's link and device.
ConnectionInfo BlockOf(const ConnectionInfo& current, const CDeviceRecord& record) {
    ConnectionInfo info = current;
    info.nDeviceID = record.nDeviceID;
    info.SetBaudText(record.strBaudrate);
    info.SetPortText(record.strComPort);
    info.nLinkType = record.nCommType;
    info.nIPAddr = record.nIPAddr;
    info.nIPPort = record.nIPPort;
    info.nFamily = record.nProtocol;
    return info;
}

// The module reader's type, version, sensor, firmware and serial number, read over the module line
// open now into its cache element (the record, when given, takes the type). They count as read
// only when every value came: a value not read stays -1 and the next connect asks again.
void ReadModuleInfo(CMQReaderConfig& config, CDeviceRecord* record) {
    CConfigStore::ReadValues(config, &CMQReaderConfig::bModuleInfoLoaded, [&] {
        int moduleType = -1;
        int version = -1;
        int sensor = -1;
        int rc = MQ_GetModuleInfo(&moduleType, &version, &sensor);
        if (record != nullptr) {
            record->nDeviceType = moduleType;
        }
        config.nModuleType = moduleType;
        config.nModuleVersion = version;
        config.nSensorType = sensor;
        for (const auto& [id, value] : {std::pair{kParamFirmwareVersion, &config.nFirmwareVersion},
                                        std::pair{kParamFirmwareBuild, &config.nFirmwareBuild},
                                        std::pair{kParamSerialNumber, &config.nSerialNumber}}) {
            int read = -1;
            const int got = MQ_GetSysParameter(id, &read);
            *value = got == 0 ? read : -1;
            rc = rc != 0 ? rc : got;
        }
        return rc;
    });
}

// A TCP link that the device closed under a call: opened once more and the device's status asked
// again on it; the status, or the open's code (the handle then -1).
int ReopenTcpLink(CAppConnection& app, CDeviceRecord& record, int* handle) {
    app.CloseDeviceHandle(&record);
    app.m_hSdk = -1;
    *handle = -1;
    const int opened = TQ_OpenSocket(app.m_Connection->AddressText().toUtf8().constData(),
                                     app.m_Connection->nIPPort, handle);
    if (opened != 0) {
        *handle = -1;
        return opened;
    }
    app.m_hSdk = *handle;
    record.hSdk = *handle;
    TQ_SetDeviceID(*handle, record.nDeviceID, record.bPlus);
    return TQ_CheckSystemStatus(*handle);
}

} // namespace

int CAppConnection::ConnectDevice(CDeviceRecord* record) {
    if (record == nullptr) {
        return kConnectNoRecord;
    }
    SetCurrentConnection(BlockOf(m_Connection, *record));
    const int result = [this] {
        switch (m_Connection->nFamily) {
        case kFamilyModuleReader:
            return ConnectMQReader();
        case kFamilyQLACon:
            return ConnectQLACon();
        case kFamilyTalonis:
            return ConnectTalonis();
        case kFamilyQL2Reader:
            return ConnectQL2Reader();
        default:
            return kConnectFailed;
        }
    }();
    // Outside a background session the block is the window's: its connected flag goes with it.
    if (!CDeviceSession::BackgroundHeldByThisThread()) {
        PublishWindowDevice();
    }
    return result;
}

int CAppConnection::ReaddressDevice(CDeviceRecord* record) {
    if (record == nullptr) {
        return kConnectNoRecord;
    }
    const ConnectionInfo info = BlockOf(m_Connection, *record);
    const uint32_t deviceId = record->nDeviceID;
    const int family = record->nProtocol;
    const bool module = family == kFamilyModuleReader || family == kFamilyQLACon;
    if (module ? !ModuleLinkOpenOn(info) : record->hSdk == -1 || TcpLinkClosedByPeer(record->hSdk)) {
        // Another thread closed or moved the link since, or the device dropped it (a restart):
        // connected afresh, with no question.
        CQuietConnect quiet;
        return ConnectDevice(record);
    }
    SetCurrentConnection(info);
    m_nCurrentRecordID = deviceId;
    if (module) {
        if (MQ_GetProtocol() != family || MQ_GetModuleID() != static_cast<int>(deviceId)) {
            MQ_SetProtocol(family, static_cast<int>(deviceId));
            MQ_Reconnect(); // what was read through the link belongs to the other device
        }
        if (CMQReaderConfig* config = g_MQReaderConfigCache.FindById(static_cast<int>(deviceId));
            family == kFamilyModuleReader && config != nullptr) {
            // Read over a line opened since (a session put the line back after another device's):
            // the reader's information is read again over this one (its record keeps the type the
            // connect gave it).
            if (!config->bModuleInfoLoaded) {
                ReadModuleInfo(*config, nullptr);
            }
            if (config->bModuleInfoLoaded) {
                TakeModuleInfo(*config);
            }
        }
        m_bConnected = 1;
        return kConnectOk;
    }
    if (m_hSdk != record->hSdk) {
        m_hSdk = record->hSdk;
        m_bConnected = 1;
    }
    m_strMountPoint = record->strMountPoint;
    TQ_SetDeviceID(m_hSdk, deviceId, record->bPlus);
    return kConnectOk;
}

void CAppConnection::TakeModuleInfo(const CMQReaderConfig& config) {
    m_nModuleType = config.nModuleType;
    m_nModuleVersion = config.nModuleVersion;
    m_nSensorType = config.nSensorType;
    m_nFirmwareVersion = config.nFirmwareVersion;
    m_nFirmwareBuild = config.nFirmwareBuild;
    m_nSerialNumber = config.nSerialNumber;
}

int CAppConnection::ReaddressOpenDevice(CDeviceRecord* record) {
    if (record == nullptr) {
        return kConnectNoRecord;
    }
    const int family = record->nProtocol;
    const bool module = family == kFamilyModuleReader || family == kFamilyQLACon;
    if (module ? !ModuleLinkOpenOn(BlockOf(m_Connection, *record)) : record->hSdk == -1) {
        return kConnectFailed;
    }
    return ReaddressDevice(record);
}

int CAppConnection::ConnectMQReader() {
    if (OpenModuleLink() == 0) {
        return kConnectFailed;
    }
    const uint32_t deviceId = m_Connection->nDeviceID;
    MQ_SetProtocol(kFamilyModuleReader, static_cast<int>(deviceId));
    MQ_Reconnect();
    int param = 0;
    int size = 0;
    uint8_t flag = 0;
    if (MQ_Command(kProbeCommand, &param, &size, &flag) != 0) {
        CloseModuleConnection();
        return kConnectFailed;
    }
    if (flag == kReplyLocked) {
        return kConnectLocked;
    }
    if (flag != kReplyOk) {
        m_bConnected = 0;
        return kConnectFailed;
    }
    CDeviceRecord* record = LookupCurrentRecord();
    CMQReaderConfig* config = g_MQReaderConfigCache.FindById(static_cast<int>(deviceId));
    if (config == nullptr) {
        CloseModuleConnection();
        return kConnectFailed;
    }
    if (!config->bModuleInfoLoaded) {
        ReadModuleInfo(*config, record);
    }
    TakeModuleInfo(*config);
    m_bConnected = 1;
    if (record != nullptr && CQuietConnect::Active()) {
        if (!TemplateServices().DeviceTemplateFormatMatches()) {
            CQuietConnect::NoteChecksOwed();
        }
    } else if (record != nullptr) {
        const int changed = TemplateServices().SetDeviceTemplateFormat(*record);
        if (changed == 3 || changed == 5) {
            CloseModuleConnection();
            return kConnectFailed;
        }
    }
    return kConnectOk;
}

int CAppConnection::ConnectQLACon() {
    if (OpenModuleLink() == 0) {
        return kConnectFailed;
    }
    const uint32_t deviceId = m_Connection->nDeviceID;
    MQ_SetProtocol(kFamilyQLACon, static_cast<int>(deviceId));
    MQ_Reconnect();
    int reader1 = 0;
    int reader2 = 0;
    const int result = MQ_QLAC_GetReaderID(&reader1, &reader2);
    if (result == kModuleLocked) {
        return kConnectLocked;
    }
    if (result != 0) {
        CloseModuleConnection();
        return kConnectFailed;
    }
    CQLAConConfig* config = g_QLAConConfigCache.FindById(static_cast<int>(deviceId));
    if (config == nullptr) {
        CloseModuleConnection();
        return kConnectFailed;
    }
    if (!config->bOpModeLoaded) {
        // Mode and rate count as read together, only when both came.
        CConfigStore::ReadValues(*config, &CQLAConConfig::bOpModeLoaded, [&] {
            int mode = 0;
            const int modeRead = MQ_QLAC_Opmode(&mode, 0);
            if (modeRead == 0) {
                config->nOpMode = mode;
            }
            int baud = 0;
            const int baudRead = MQ_QLAC_Baudrate(&baud, 0);
            if (baudRead == 0) {
                config->nBaudRate = baud;
            }
            return modeRead != 0 ? modeRead : baudRead;
        });
    }
    m_bConnected = 1;
    return kConnectOk;
}

int CAppConnection::OpenTerminalSerial(CDeviceRecord& record, int* handle) {
    ++m_nModuleLinkChanges;
    MQ_CloseCommPort();
    const QString port = m_Connection->PortText();
    const QString baud = m_Connection->BaudText();
    CDeviceRecord* holder = nullptr;
    g_DeviceMap.ForEach([&](int, CDeviceRecord& other) {
        if (holder == nullptr && other.nCommType == kLinkSerial && other.strComPort == port &&
            other.hSdk != -1) {
            holder = &other;
        }
    });
    if (holder != nullptr && holder->strBaudrate == baud) {
        *handle = holder->hSdk;
    } else {
        if (holder != nullptr) {
            CloseDeviceHandle(holder); // the line runs at another baud rate now
        }
        const int result = TQ_OpenSerial485(port.toUtf8().constData(), m_Connection->BaudValue(), handle);
        if (result != 0) {
            *handle = -1;
            return result;
        }
    }
    ShareSerialHandle(record.nComPortNo, *handle);
    return 0;
}

int CAppConnection::OpenLineLink(CDeviceRecord& record, int* handle) {
    ConnectionInfo info = m_Connection;
    info.nDeviceID = record.nDeviceID;
    info.SetBaudText(record.strBaudrate);
    info.SetPortText(record.strComPort);
    info.nLinkType = record.nCommType;
    info.nFamily = record.nProtocol;
    SetCurrentConnection(info);
    *handle = record.hSdk;
    if (*handle != -1) {
        return 0;
    }
    int result = 0;
    if (record.nCommType == kLinkSerial) {
        result = OpenTerminalSerial(record, handle);
    } else {
        *handle = FindOpenUsbHandle();
        if (*handle == -1) {
            result = TQ_OpenUSB(handle);
            result = result == TQ_ERR_USB_LOCKED ? 0 : result; // a locked terminal still answers its status
        }
    }
    if (result != 0) {
        *handle = -1;
        return result;
    }
    record.hSdk = *handle;
    return 0;
}

int CAppConnection::CheckTemplateFormat(CDeviceRecord& record, bool checkEncryption) {
    if (CQuietConnect::Active()) {
        if ((record.nCheckFlags & kTemplateCheckedFlag) == 0) {
            if (TemplateServices().DeviceTemplateFormatMatches()) {
                record.nCheckFlags |= kTemplateCheckedFlag;
            } else {
                CQuietConnect::NoteChecksOwed();
            }
        }
        if (checkEncryption && !TemplateServices().DeviceEncryptionMatches(record)) {
            CQuietConnect::NoteChecksOwed();
        }
        return 0;
    }
    if ((record.nCheckFlags & kTemplateCheckedFlag) == 0) {
        record.nCheckFlags |= kTemplateCheckedFlag;
        if (!TemplateServices().DeviceTemplateFormatMatches()) {
            QString question = LoadString(4537);
            question.replace(QStringLiteral("%u"), QString::number(record.nDeviceID));
            // The terminal has just answered its status: the box waits with the device lock let go.
            const int answer = MessageBoxWithSessionsLetGo(question, MB_OKCANCEL | MB_ICONQUESTION);
            if (answer == IDOK) {
                const int changed = TemplateServices().SetDeviceTemplateFormat(record);
                if (changed == 3 || changed == 5) {
                    m_bConnected = 0;
                    CloseDeviceHandle(&record);
                    record.nStatus = kStateFormatChangeAborted;
                    return kConnectFormatMismatch;
                }
            }
        }
    }
    if (checkEncryption && !TemplateServices().CheckDeviceEncryption(record)) {
        m_bConnected = 0;
        CloseTQHandle(m_hSdk);
        record.nStatus = kStateUnreachable;
        m_hSdk = -1;
        return kConnectFormatMismatch;
    }
    return 0;
}

int CAppConnection::ConnectTalonis() {
    CDeviceRecord* record = LookupCurrentRecord();
    if (record == nullptr) {
        return kConnectUnknownDevice;
    }
    const uint32_t deviceId = m_Connection->nDeviceID;
    m_hSdk = record->hSdk;
    m_strMountPoint = record->strMountPoint;
    if (m_hSdk != -1 && m_Connection->nLinkType == kLinkTcp && TcpLinkClosedByPeer(m_hSdk)) {
        CloseDeviceHandle(record); // the device dropped the link (a restart): a new one is opened
        m_hSdk = -1;
    }
    const bool kept = m_hSdk != -1;
    if (m_hSdk == -1) {
        // A new link: nothing read on an earlier one counts (the store's reads belong to the link
        // they came over, which is closed).
        m_bConnected = 0;
        int handle = -1;
        int result = 0;
        switch (m_Connection->nLinkType) {
        case kLinkTcp:
            result = TQ_OpenSocket(m_Connection->AddressText().toUtf8().constData(), m_Connection->nIPPort,
                                   &handle);
            if (result != 0) {
                return result;
            }
            break;
        case kLinkUsb:
            result = TQ_OpenUSB(&handle);
            if (result != 0 && result != TQ_ERR_USB_LOCKED) {
                return result;
            }
            break;
        case kLinkUsbMemory:
            if (record->strMountPoint.isEmpty() || !FindRemovableMount(record->strMountPoint)) {
                return kConnectNoUsbMemory;
            }
            result = TQ_OpenUSBMemory(record->strMountPoint.toUtf8().constData(), &handle);
            if (result != 0) {
                record->strMountPoint.clear();
                record->chDriveLetter = 0;
                m_strMountPoint->clear();
                m_hSdk = -1;
                return result;
            }
            break;
        case kLinkSerial:
            result = OpenTerminalSerial(*record, &handle);
            if (result != 0) {
                return result;
            }
            break;
        case kLinkServer:
            // The server relays to the terminal whose ID the shared server handle carries.
            result = OpenServerConnection();
            if (result != 0) {
                return result;
            }
            handle = m_hServer;
            break;
        default:
            break;
        }
        m_hSdk = handle;
        record->hSdk = handle;
    }
    int handle = m_hSdk;
    TQ_SetDeviceID(handle, deviceId, record->bPlus);
    int status = TQ_CheckSystemStatus(handle);
    if (kept && m_Connection->nLinkType == kLinkTcp && FailedOnClosedLink(status, handle)) {
        status = ReopenTcpLink(*this, *record, &handle);
    }
    if (status == TQ_ERR_COMM_DISABLED) {
        return kConnectLocked;
    }
    if (status == 0) {
        CTalonisConfig* config = g_TalonisConfigCache.FindById(static_cast<int>(deviceId));
        if (config == nullptr) {
            return kConnectFailed;
        }
        m_bConnected = 1;
        if (!config->bSysInfoLoaded) {
            record->nDeviceType = 7;
            const int result = CConfigStore::Read(handle, *config, TQ_CONFIG_SYSINFO);
            if (result != 0) {
                config->bSysInfoLoaded.Clear();
                m_bConnected = 0;
                CloseDeviceHandle(record);
                record->nStatus = kStateUnreachable;
                m_hSdk = -1;
                return result;
            }
            record->nDeviceType = config->DeviceTypeFromSysInfo();
            record->nFirmwareVersion = config->FirmwareVersionFromSysInfo();
        }
        if (record->nFirmwareVersion > kDoorZoneFirmware) {
            // A door or zone block not read whole stays unread: its page reads it again.
            if (!config->bDoorLoaded) {
                CConfigStore::Read(handle, *config, TQ_CONFIG_DOOR);
            }
            if (!config->bZoneLoaded) {
                CConfigStore::Read(handle, *config, TQ_CONFIG_ZONE);
            }
        }
        const int checked = CheckTemplateFormat(*record, true);
        return checked != 0 ? checked : kConnectOk;
    }
    if (status == TQ_ERR_NOT_SUPPORTED && m_Connection->nLinkType == kLinkUsbMemory) {
        // A virtual terminal answers no status request: its files are read instead.
        CTalonisConfig* config =
            deviceId == 0 ? nullptr : g_TalonisConfigCache.FindById(static_cast<int>(deviceId));
        if (config == nullptr) {
            return kConnectNoVirtualCache;
        }
        m_bConnected = 1;
        if (!config->bDoorLoaded) {
            CConfigStore::Read(handle, *config, TQ_CONFIG_DOOR);
        }
        if (config->bSysInfoLoaded) {
            return kConnectOk;
        }
        record->nDeviceType = 7;
        const int result = CConfigStore::Read(handle, *config, TQ_CONFIG_SYSINFO);
        if (result == TQ_ERR_USBMEM_INVALID) {
            CloseTQHandle(handle);
            record->nStatus = kStateUnreachable;
            m_hSdk = -1;
            m_bConnected = 0;
            return kConnectNoUsbMemory;
        }
        if (result != 0) {
            // Unreadable system information: the virtual terminal is not usable.
            config->bSysInfoLoaded.Clear();
            m_bConnected = 0;
            record->nStatus = kStateUnreachable;
            return result;
        }
        record->nDeviceType = config->DeviceTypeFromSysInfo();
        record->nFirmwareVersion = config->FirmwareVersionFromSysInfo();
        const int checked = CheckTemplateFormat(*record, true);
        if (checked != 0) {
            return checked;
        }
        return kConnectOk;
    }
    CloseDeviceHandle(record);
    record->nStatus = kStateUnreachable;
    record->hSdk = -1;
    m_hSdk = -1;
    m_bConnected = 0;
    return status;
}

int CAppConnection::ConnectQL2Reader() {
    CDeviceRecord* record = LookupCurrentRecord();
    if (record == nullptr) {
        return kConnectUnknownDevice;
    }
    const uint32_t deviceId = m_Connection->nDeviceID;
    m_hSdk = record->hSdk;
    if (m_hSdk != -1 && m_Connection->nLinkType == kLinkTcp && TcpLinkClosedByPeer(m_hSdk)) {
        CloseDeviceHandle(record); // the reader dropped the link (a restart): a new one is opened
        m_hSdk = -1;
    }
    const bool kept = m_hSdk != -1;
    if (m_hSdk == -1) {
        // A new link: nothing read on an earlier one counts (the store's reads belong to the link
        // they came over, which is closed).
        m_bConnected = 0;
        int handle = -1;
        int result = 0;
        if (m_Connection->nLinkType == kLinkSerial) {
            result = OpenTerminalSerial(*record, &handle);
        } else if (m_Connection->nLinkType == kLinkTcp) {
            result = TQ_OpenSocket(m_Connection->AddressText().toUtf8().constData(), m_Connection->nIPPort,
                                   &handle);
        } else if (m_Connection->nLinkType == kLinkServer) {
            result = OpenServerConnection();
            handle = result == 0 ? m_hServer : -1;
        }
        if (result != 0) {
            CloseDeviceHandle(record);
            return result;
        }
        m_hSdk = handle;
        record->hSdk = handle;
    }
    int handle = m_hSdk;
    TQ_SetDeviceID(handle, deviceId, record->bPlus);
    int status = TQ_CheckSystemStatus(handle);
    if (kept && m_Connection->nLinkType == kLinkTcp && FailedOnClosedLink(status, handle)) {
        status = ReopenTcpLink(*this, *record, &handle);
    }
    if (status == TQ_ERR_COMM_DISABLED) {
        return kConnectLocked;
    }
    if (status != 0) {
        CloseDeviceHandle(record);
        m_hSdk = -1;
        m_bConnected = 0;
        return status;
    }
    CQL2Config* config = g_QL2ConfigCache.FindById(static_cast<int>(deviceId));
    if (config == nullptr) {
        return kConnectFailed;
    }
    m_bConnected = 1;
    if (!config->bSysInfoLoaded) {
        const int result = CConfigStore::Read(handle, *config, TQ_CONFIG_READER_INFO);
        record->nStatus = kStateQL2InfoRead;
        if (result == kConnectReaderBusy) {
            record->nDeviceType = 16;
            m_bConnected = 0;
            return kConnectReaderBusy;
        }
        if (result != 0) {
            config->bSysInfoLoaded.Clear();
            m_bConnected = 0;
            CloseDeviceHandle(record);
            record->nStatus = kStateQL2Unreachable;
            m_hSdk = -1;
            return result;
        }
        ApplyQl2SystemInfo(record, config->sysInfo.data());
    }
    const int checked = CheckTemplateFormat(*record, false);
    if (checked != 0) {
        return checked;
    }
    if (!config->bZoneLoaded) {
        CConfigStore::Read(handle, *config, TQ_CONFIG_ZONE);
    }
    if (!config->bConfigLoaded) {
        CConfigStore::Read(handle, *config, TQ_CONFIG_READER);
    }
    return kConnectOk;
}

void ApplyQl2SystemInfo(CDeviceRecord* record, const uint8_t* info) {
    if (TextIn(info, kQl2ModelOffset, kQl2SysInfoBlockSize).find("QLPM") != std::string_view::npos) {
        record->nDeviceType = 17;
    }
    record->nFirmwareVersion = ParseFirmwareVersion(TextIn(info, kQl2FirmwareOffset, kQl2ModelOffset));
}
