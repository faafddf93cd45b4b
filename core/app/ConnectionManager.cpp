// Links of the current device: the connection block, opening and sharing handles, closing them,
// and the small queries on the current device.
#include "core/app/ConnectionManager.h"

#include "core/GlobalMaps.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"
#include "transport/Transports.h"

namespace {

// Module-link timing: normal links, and TCP links to a device that sits behind another device.
constexpr int kNetworkDelayMs = 40;
constexpr int kPacketSize = 4096;
constexpr int kCommandTimeoutMs = 2500;
// The slow set doubles the delay, cuts packets to a sixteenth (256 against 4096) and allows
// commands half a second more. SetCurrentConnection applies the three values together, never a mix
// of both sets.
constexpr int kSlowNetworkDelayMs = 80;
constexpr int kSlowPacketSize = 256;
constexpr int kSlowCommandTimeoutMs = 3000;

// The pause before the single retry of an enable or disable.
constexpr int kEnableRetryPauseMs = 50;

// Devices of these families are driven through a TQ handle kept in m_hSdk and in their records;
// the module families go through the MQ library's own link and have no handle here.
bool IsTerminalFamily(int family) {
    return family == kFamilyTalonis || family == kFamilyQL2Reader;
}

// The bytes come back as a temporary, so constData() taken from it in a call's argument lasts only
// until that call returns. Don't keep the pointer.
QByteArray Utf8(const QString& text) {
    return text.toUtf8();
}

// TQ_Enable or TQ_Disable, once more after a short pause when the first try fails.
int EnableWithRetry(int handle, int enable, int seconds) {
    // Only 1 enables; any other value disables. The seconds matter for a disable alone and must
    // not be negative: the cast would turn -1 into 4294967295.
    auto call = [&] {
        return enable == 1 ? TQ_Enable(handle) : TQ_Disable(handle, static_cast<uint32_t>(seconds));
    };
    int result = call();
    // Any error code earns the retry, and the second result replaces the first. The pause blocks
    // the calling thread.
    if (result != 0) {
        SleepMilliseconds(kEnableRetryPauseMs);
        result = call();
    }
    return result;
}

// The device path the module library opens for a port name: COM names map through the SDK's serial
// port setting like the terminal library's, other names go as they are.
QString ModulePortPath(const QString& portName) {
    const std::string mapped = SerialPortPath(portName.toStdString());
    return mapped.empty() ? portName : QString::fromStdString(mapped);
}

// WindowCurrentDevice's value for a block and its connected flag.
uint64_t PackedWindowDevice(const ConnectionInfo& block, int connected) {
    // Device 5 of family 2, connected, packs to 0x0001000200000005. The family passes through
    // uint16_t first: a negative one would otherwise be sign-extended over the connected bit at
    // 48.
    return uint64_t{block.nDeviceID} | uint64_t{static_cast<uint16_t>(block.nFamily)} << 32 |
           uint64_t{connected != 0 ? 1u : 0u} << 48;
}

} // namespace

CAppConnection::CAppConnection() : m_Connection("m_Connection", DefaultConnectionInfo()) {
    // While the object is made no thread can use it: the window's device is the default block's.
    m_windowDevice.store(PackedWindowDevice(m_Connection.Unchecked(), m_bConnected.Unchecked()),
                         std::memory_order_release);
}

CAppConnection::WindowDevice CAppConnection::WindowCurrentDevice() const {
    // One atomic load takes the ID, family and flag from the same publish. Three separate reads
    // could pair one device's ID with another's family.
    const uint64_t packed = m_windowDevice.load(std::memory_order_acquire);
    WindowDevice device;
    device.nDeviceID = static_cast<uint32_t>(packed);
    // The cast to int16_t brings a negative family back: stored bits 0xFFFF read as -1.
    device.nFamily = static_cast<int16_t>(static_cast<uint16_t>(packed >> 32));
    device.bConnected = ((packed >> 48) & 1) != 0;
    return device;
}

void CAppConnection::PublishWindowDevice() {
    m_windowDevice.store(PackedWindowDevice(m_Connection, m_bConnected), std::memory_order_release);
}

CDeviceRecord* CAppConnection::CurrentDeviceRecord() const {
    // The ID is kept instead of a pointer and looked up on each call, so a record that has left
    // the map comes back as null and not as a dangling pointer.
    return m_nCurrentRecordID == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(m_nCurrentRecordID));
}

// Unlike CurrentDeviceRecord this also writes m_nCurrentRecordID. A block without a device ID
// falls back on the record remembered before; an ID that the map doesn't know resets the memory to
// 0, so CurrentDeviceRecord then finds nothing either.
CDeviceRecord* CAppConnection::LookupCurrentRecord() {
    const uint32_t deviceId = m_Connection->nDeviceID;
    if (deviceId == 0) {
        return CurrentDeviceRecord();
    }
    CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    m_nCurrentRecordID = record != nullptr ? deviceId : 0;
    return record;
}

int CAppConnection::SetCurrentConnection(ConnectionInfo info) {
    m_bSlowLink = 0;
    int delay = kNetworkDelayMs;
    int packetSize = kPacketSize;
    int timeout = kCommandTimeoutMs;
    // An unknown device, or one on a link other than TCP, keeps the normal timing.
    if (info.nDeviceID != 0 && info.nLinkType == kLinkTcp) {
        const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(info.nDeviceID));
        if (record != nullptr && record->bHasParent) {
            delay = kSlowNetworkDelayMs;
            packetSize = kSlowPacketSize;
            timeout = kSlowCommandTimeoutMs;
            m_bSlowLink = 1;
        }
    }
    // Set on every call, whatever the family, so that the slow values of an earlier device don't
    // stay in the module library for the next one.
    MQ_SetNetworkDelay(delay);
    MQ_SetDefaultPacketSize(packetSize);
    MQ_SetGenericCommandTimeout(timeout);
    // The copy is ended by force before it is compared and stored, so text read from either field
    // stops inside its buffer.
    info.szPort[ConnectionInfo::kPortSize - 1] = '\0';
    info.szBaudrate[ConnectionInfo::kBaudSize - 1] = '\0';
    // Must come before the assignment: afterwards the block would be compared with itself.
    const int changed = m_Connection->SameLinkAndDevice(info) ? 0 : 1;
    // m_hSdk and m_bConnected still belong to the earlier device at this point. A caller moving to
    // another terminal has to set or clear m_hSdk itself, because OpenCurrentConnection takes any
    // handle other than -1 as already open.
    m_Connection = info;
    // A background session's device is its own for the moment: the window keeps its own.
    if (!CDeviceSession::BackgroundHeldByThisThread()) {
        PublishWindowDevice();
    }
    return changed;
}

int CAppConnection::OpenModuleLink() {
    // Counted before anything is closed: if the open below fails, the count has moved past
    // m_nModuleLinkOpenedAt and ModuleLinkOpenOn answers false.
    ++m_nModuleLinkChanges;
    if (m_Connection->nLinkType != kLinkSerial) {
        MQ_CloseSocket();
        MQ_CloseCommPort();
        m_bConnected = 0;
        if (MQ_InitSocket(Utf8(m_Connection->AddressText()).constData(), m_Connection->nIPPort,
                          m_Connection->bAsciiMode) != 0) {
            return 0;
        }
    } else {
        // A terminal handle on this port keeps the line open: close it first. The port is held
        // exclusively, so this applies at any baud rate (one handle per port at most).
        const QString port = m_Connection->PortText();
        const int comIndex = PortNameToIndex(port);
        int holder = -1;
        // The walk has no early exit, so the test for -1 keeps the first match. The close waits
        // until the walk is over, since CloseTQHandle walks the same map and changes its records.
        g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
            if (holder == -1 && record.nCommType == kLinkSerial && record.nComPortNo == comIndex &&
                record.hSdk != -1 && IsTerminalFamily(record.nProtocol)) {
                holder = record.hSdk;
            }
        });
        if (holder != -1) {
            CloseTQHandle(holder);
        }
        MQ_CloseSocket();
        MQ_CloseCommPort();
        m_bConnected = 0;
        if (MQ_InitCommPort(Utf8(ModulePortPath(port)).constData(), m_Connection->BaudValue(),
                            m_Connection->bAsciiMode) != 0) {
            return 0;
        }
    }
    MQ_SetProtocol(m_Connection->nFamily, static_cast<int>(m_Connection->nDeviceID));
    m_moduleLinkBlock = m_Connection;
    // Taken after the increment above: if that made the count 8, 8 is stored here, and the next
    // close or open moves the count to 9 and ends the match.
    m_nModuleLinkOpenedAt = m_nModuleLinkChanges;
    return 1;
}

bool CAppConnection::ModuleLinkOpenOn(const ConnectionInfo& info) const {
    // Before the first open the stored count is the largest 64-bit value and the running count
    // starts at 0, so they differ.
    if (m_nModuleLinkOpenedAt != m_nModuleLinkChanges) {
        return false;
    }
    const ConnectionInfo& open = m_moduleLinkBlock;
    if (open.nLinkType != info.nLinkType || open.bAsciiMode != info.bAsciiMode) {
        return false;
    }
    if (info.nLinkType == kLinkSerial) {
        // A search closes the port it opened without a change noted: the port must still be open.
        return open.PortText() == info.PortText() && open.BaudText() == info.BaudText() &&
               MQ_GetCommHandle() != -1;
    }
    // Neither branch compares family or device ID. True means the line or address is open, not
    // that MQ_SetProtocol last named this block's device.
    return open.nIPAddr == info.nIPAddr && open.nIPPort == info.nIPPort;
}

// Leaves m_hSdk alone, where CloseMQConnection also forgets it.
void CAppConnection::CloseModuleConnection() {
    ++m_nModuleLinkChanges;
    MQ_CloseCommPort();
    MQ_CloseSocket();
    m_bConnected = 0;
}

// The result is 1 for an open link and 0 for failure, the reverse of the SDK calls inside, where 0
// is success.
int CAppConnection::OpenCurrentConnection() {
    const int family = m_Connection->nFamily;
    if (IsTerminalFamily(family)) {
        if (m_hSdk != -1) {
            return 1;
        }
        m_bConnected = 0;
        int handle = -1;
        switch (m_Connection->nLinkType) {
        case kLinkTcp:
            if (TQ_OpenSocket(Utf8(m_Connection->AddressText()).constData(), m_Connection->nIPPort,
                              &handle) != 0) {
                return 0;
            }
            break;
        case kLinkUsb:
            // A handle that some USB record already holds is reused; TQ_OpenUSB runs only when
            // there is none.
            handle = FindOpenUsbHandle();
            if (handle == -1 && TQ_OpenUSB(&handle) != 0) {
                return 0;
            }
            break;
        case kLinkUsbMemory:
            if (m_strMountPoint->isEmpty()) {
                return 0;
            }
            if (TQ_OpenUSBMemory(Utf8(m_strMountPoint).constData(), &handle) != 0) {
                // The mount point is forgotten after a failed open, so further tries stop at the
                // empty check above until it is set again.
                m_strMountPoint->clear();
                return 0;
            }
            break;
        case kLinkSerial: {
            // The module library may hold this same serial port, so it lets go before the terminal
            // library opens it. The count moves because the module link is no longer the one
            // recorded.
            ++m_nModuleLinkChanges;
            MQ_CloseCommPort();
            const QString port = m_Connection->PortText();
            const QString baud = m_Connection->BaudText();
            int shared = -1;
            g_DeviceMap.ForEach([&](int, const CDeviceRecord& record) {
                // Port and rate must both match: a handle whose record says 9600 is not taken for
                // a block at 115200, which goes on to the open below.
                if (shared == -1 && record.nCommType == kLinkSerial && record.strBaudrate == baud &&
                    record.strComPort == port && record.hSdk != -1) {
                    shared = record.hSdk;
                }
            });
            if (shared != -1) {
                m_hSdk = shared;
                m_bConnected = 1;
                return 1;
            }
            if (TQ_OpenSerial485(Utf8(port).constData(), m_Connection->BaudValue(), &handle) != 0) {
                return 0;
            }
            // Sharing the new handle by port lets the search above find it next time instead of
            // opening the port twice.
            ShareSerialHandle(PortNameToIndex(port), handle);
            break;
        }
        default:
            // The server link ends here too: its devices use the shared m_hServer, so without a
            // handle already in m_hSdk nothing is opened for them.
            return 0;
        }
        m_hSdk = handle;
    } else if (family == kFamilyModuleReader || family == kFamilyQLACon) {
        if (OpenModuleLink() == 0) {
            return 0;
        }
    }
    // The flag says here that the link is open; the device itself has not been asked.
    // ProbeCurrentDevice does that.
    m_bConnected = 1;
    return 1;
}

int CAppConnection::ProbeCurrentDevice() {
    switch (m_Connection->nFamily) {
    case kFamilyQLACon: {
        int first = 0;
        int second = 0;
        const int result = MQ_QLAC_GetReaderID(&first, &second);
        // The SDK's 0 becomes 97, since a plain 0 would read as kConnectFailed.
        return result == 0 ? kConnectOk : result;
    }
    case kFamilyModuleReader: {
        int param = 0;
        int size = 0;
        uint8_t flag = 0;
        const int result = MQ_Command(4, &param, &size, &flag);
        // When the command itself succeeds, the reader's reply flag is the answer, so a caller has
        // to compare with kConnectOk and not just test for an error.
        return result == 0 ? flag : result;
    }
    case kFamilyTalonis: {
        const int result = TQ_CheckSystemStatus(m_hSdk);
        // On a USB memory, a status check the SDK doesn't support still counts as ready; on other
        // links the same code is passed on.
        if (result == 0 || (result == TQ_ERR_NOT_SUPPORTED && m_Connection->nLinkType == kLinkUsbMemory)) {
            return kConnectOk;
        }
        return result;
    }
    default:
        return 0;
    }
}

void CAppConnection::SaveCurrentDevice() {
    // Only the outermost save records the device. Save on A, switch to B, save again: A stays
    // remembered and the depth is 2.
    if (m_nSaveDepth == 0) {
        m_nSavedDeviceID = m_Connection->nDeviceID;
    }
    ++m_nSaveDepth;
}

int CAppConnection::RestoreSavedDevice() {
    // A restore without a save does nothing, which keeps the depth from going below zero.
    if (m_nSaveDepth == 0) {
        return 0;
    }
    if (--m_nSaveDepth > 0) {
        return 0; // an inner bracket: the outermost restore reconnects
    }
    // Depth and ID are both cleared before ConnectDevice runs, so a bracket opened during the
    // reconnect starts afresh.
    const uint32_t deviceId = m_nSavedDeviceID;
    m_nSavedDeviceID = 0;
    CDeviceRecord* record = deviceId == 0 ? nullptr : g_DeviceMap.Lookup(static_cast<int>(deviceId));
    // 0 also covers no remembered device and one no longer in the map, so it doesn't by itself
    // mean that a connect failed.
    return record == nullptr ? 0 : ConnectDevice(record);
}

int CAppConnection::OpenServerConnection() {
    // This base version opens nothing and only reports whether a server handle exists; an override
    // does the opening.
    return m_hServer != -1 ? 0 : TQ_ERR_TCP_SOCKET;
}

void CAppConnection::CloseServerConnection() {
    if (m_hServer == -1) {
        return;
    }
    const int handle = m_hServer;
    // The number may be given to the next open: no record may keep it.
    g_DeviceMap.ForEach([handle](int, CDeviceRecord& record) {
        if (record.hSdk == handle) {
            record.hSdk = -1;
        }
    });
    if (m_hSdk == handle) {
        m_hSdk = -1;
        m_bConnected = 0;
    }
    TQ_CloseServer(handle);
    m_hServer = -1;
}

void CAppConnection::DropDeviceLink(CDeviceRecord* record) {
    // Closing the server link cuts off the other devices reached through it as well. A null record
    // takes the other branch, which falls back on the current record.
    if (record != nullptr && record->nCommType == kLinkServer) {
        CloseServerConnection();
    } else {
        CloseDeviceHandle(record);
    }
}

void CAppConnection::CloseDeviceHandle(CDeviceRecord* record) {
    if (record == nullptr) {
        record = CurrentDeviceRecord();
    }
    if (record != nullptr) {
        // The handle is passed by value, which matters because CloseTQHandle resets this very
        // field during its walk.
        CloseTQHandle(record->hSdk);
    }
}

void CAppConnection::CloseTQHandle(int handle) {
    if (handle == -1) {
        return;
    }
    g_DeviceMap.ForEach([handle](int, CDeviceRecord& record) {
        if (record.hSdk == handle) {
            record.hSdk = -1;
        }
    });
    // Each close refuses a handle of another kind.
    TQ_CloseSerial(handle);
    TQ_CloseSerial485(handle);
    TQ_CloseSocket(handle);
    TQ_CloseInternalUDP(handle);
    TQ_CloseUSB(handle);
    TQ_CloseUSBMemory(handle);
    // The number may be given to the next open: the current handle must not keep it.
    if (m_hSdk == handle) {
        m_hSdk = -1;
        m_bConnected = 0;
    }
    if (m_nBackgroundSessions > 0) {
        m_closedHandles.push_back(handle);
    }
}

void CAppConnection::CloseMQConnection() {
    ++m_nModuleLinkChanges;
    MQ_CloseCommPort();
    MQ_CloseSocket();
    // The terminal handle is only forgotten, not closed: records that hold it keep it and can go
    // on using it.
    m_hSdk = -1;
    m_bConnected = 0;
}

int CAppConnection::FindOpenUsbHandle() const {
    int handle = -1;
    g_DeviceMap.ForEach([&handle](int, const CDeviceRecord& record) {
        if (handle == -1 && record.nCommType == kLinkUsb && record.hSdk != -1) {
            handle = record.hSdk;
        }
    });
    return handle;
}

int CAppConnection::ShareSerialHandle(int comIndex, int handle) {
    g_DeviceMap.ForEach([comIndex, handle](int, CDeviceRecord& record) {
        // Only records without a handle are filled in; one that already holds a handle keeps it.
        if (record.nCommType == kLinkSerial && record.nComPortNo == comIndex && record.hSdk == -1 &&
            IsTerminalFamily(record.nProtocol)) {
            record.hSdk = handle;
        }
    });
    return 1;
}

int CAppConnection::EnableDevice(int enable, int seconds) {
    if (m_Connection->nFamily != kFamilyTalonis || m_bConnected == 0) {
        return 0;
    }
    return EnableWithRetry(m_hSdk, enable, seconds);
}

int EnableDeviceByHandle(int handle, uint32_t deviceId, int enable, int seconds) {
    const CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId));
    if (record == nullptr) {
        return TQ_ERR_SERVER_NO_TERMINAL;
    }
    if (handle < 0) {
        return TQ_ERR_INVALID_HANDLE;
    }
    // A device of type 16 on TCP gives 1; the same device reached through the server gives 0.
    const bool plus =
        (record->nDeviceType == 16 || record->nDeviceType == 17) && record->nCommType != kLinkServer;
    // A shared handle carries one device ID at a time, so the ID is set right before the call;
    // otherwise the command could go to the device addressed last.
    TQ_SetDeviceID(handle, deviceId, plus ? 1 : 0);
    return EnableWithRetry(handle, enable, seconds);
}

int CAppConnection::IsCurrentTalonis() {
    // An ID of 0 means no current device, so the family left in the block doesn't count. The two
    // queries below follow the same rule.
    return m_Connection->nDeviceID != 0 && m_Connection->nFamily == kFamilyTalonis ? 1 : 0;
}

int CAppConnection::IsCurrentQLACon() {
    return m_Connection->nDeviceID != 0 && m_Connection->nFamily == kFamilyQLACon ? 1 : 0;
}

int CAppConnection::IsCurrentQL2Reader() {
    return m_Connection->nDeviceID != 0 && m_Connection->nFamily == kFamilyQL2Reader ? 1 : 0;
}

int CAppConnection::GetCurrentDeviceType() {
    const CDeviceRecord* record = LookupCurrentRecord();
    return record == nullptr ? -1 : record->nDeviceType;
}

QString CAppConnection::GetCurrentDeviceName() {
    const CDeviceRecord* record = LookupCurrentRecord();
    return record == nullptr ? QString() : record->strName;
}

namespace {

// The cache entry of the current module-protocol reader when its module information is loaded.
const CMQReaderConfig* LoadedReaderConfig(const ConnectionInfo& connection) {
    // Null stands for three cases alike: another family, no cache entry, or an entry whose module
    // information isn't loaded. The getters below turn it into their own "none" value.
    if (connection.nFamily != kFamilyModuleReader) {
        return nullptr;
    }
    const CMQReaderConfig* config = g_MQReaderConfigCache.FindById(static_cast<int>(connection.nDeviceID));
    return config != nullptr && config->bModuleInfoLoaded ? config : nullptr;
}

} // namespace

int CAppConnection::GetCurrentModuleType() {
    // Called for its effect on m_nCurrentRecordID; the values come from the cache, and the reader
    // is not asked.
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    return config == nullptr ? -1 : config->nModuleType;
}

int CAppConnection::GetCurrentSensorType() {
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    return config == nullptr ? -1 : config->nSensorType;
}

int CAppConnection::GetCurrentModuleVersion() {
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    // Versions, firmware and serial number are given only while connected, whereas module and
    // sensor type are given from the cache even without a link.
    return config == nullptr || m_bConnected == 0 ? -1 : config->nModuleVersion;
}

int CAppConnection::GetCurrentFirmwareVersion() {
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    // "None" is 0 from here on, not the -1 used for types and module version.
    return config == nullptr || m_bConnected == 0 ? 0 : config->nFirmwareVersion;
}

int CAppConnection::GetCurrentFirmwareBuild() {
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    return config == nullptr || m_bConnected == 0 ? 0 : config->nFirmwareBuild;
}

int CAppConnection::GetCurrentSerialNumber() {
    LookupCurrentRecord();
    const CMQReaderConfig* config = LoadedReaderConfig(m_Connection);
    return config == nullptr || m_bConnected == 0 ? 0 : config->nSerialNumber;
}
