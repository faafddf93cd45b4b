// The scan of the removable drives for virtual terminals that the program does not know yet.
#include "core/app/ConnectionManager.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/Utilities.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/DeviceViewHooks.h"
#include "core/app/RemovableMounts.h"
#include "portavia_sdk.h"

#include <algorithm>

namespace {
constexpr int kVirtualTerminalName = 256;
} // namespace

int CAppConnection::ScanUsbMemoryTerminals() {
    if (InsideAnotherCommand()) {
        // Its connects and map changes would come between two device calls of that command.
        if (m_bUsbScanPending == 0) {
            m_bUsbScanPending = 1;
            RunWhenNoOtherCommand([this] {
                m_bUsbScanPending = 0;
                ScanUsbMemoryTerminals();
            });
        }
        return 0;
    }
    // The scan uses the current-device fields and adds to the device map and the terminal cache,
    // which the workers read inside their sessions: it holds one throughout. Its one box (a failed
    // insert) lets the session go, so the scan keeps its handle and drive in its own variables.
    CDeviceSession session(CDeviceSession::Foreground, this);
    const int32_t previousLink = m_Connection->nLinkType;
    const int32_t previousFamily = m_Connection->nFamily;
    m_Connection->nLinkType = kLinkUsbMemory;
    m_Connection->nFamily = kFamilyTalonis;
    const ConnectionInfo block = m_Connection;
    for (const CRemovableMount& mount : ListRemovableMounts()) {
        m_Connection->nLinkType = kLinkUsbMemory;
        m_Connection->nFamily = kFamilyTalonis;
        m_hSdk = -1;
        m_strMountPoint = mount.strMountPoint;
        if (OpenCurrentConnection() == 0) {
            m_strMountPoint->clear();
            continue;
        }
        const int handle = m_hSdk;
        const QString mountPoint = mount.strMountPoint;
        int added = 0;
        uint32_t ids[TQ_SEARCH_MAX] = {};
        int count = 0;
        TQ_SetDeviceID(handle, 0, 0);
        if (TQ_SearchTalonis(handle, ids, &count) == 0) {
            count = std::clamp(count, 0, TQ_SEARCH_MAX);
            for (int i = 0; i < count; ++i) {
                const uint32_t id = ids[i];
                if (id == 0 || g_DeviceMap.FindById(static_cast<int>(id)) != nullptr) {
                    continue;
                }
                CDeviceRecord record;
                record.nDeviceID = id;
                record.nKeyID = static_cast<int>(id);
                record.strName = LoadString(kVirtualTerminalName);
                record.strComPort = block.PortText();
                record.nComPortNo = PortNameToIndex(record.strComPort);
                record.strBaudrate = block.BaudText();
                record.nCommType = block.nLinkType;
                record.nIPAddr = block.nIPAddr;
                record.nIPPort = block.nIPPort;
                record.bNew = 1;
                record.nStatus = kStateVirtualTerminalFound;
                record.nProtocol = kFamilyTalonis;
                record.chDriveLetter = '/';
                record.strMountPoint = mountPoint;
                record.hSdk = handle;
                InsertLocalDevice(record);
                g_DeviceMap.AddCopy(record);
                if (CDeviceRecord* stored = g_DeviceMap.Lookup(record.nKeyID)) {
                    stored->hSdk = handle; // copies carry no handle
                }
                CTalonisConfig config;
                config.nKeyID = static_cast<int>(id);
                config.nDeviceID = static_cast<int>(id);
                g_TalonisConfigCache.AddCopy(config);
                ++added;
            }
        }
        if (added > 0) {
            m_Connection->nLinkType = previousLink;
            m_Connection->nFamily = previousFamily;
            // The drive's handle stays the current one, as its terminals are connected on it.
            m_hSdk = handle;
            m_strMountPoint = mountPoint;
            return added;
        }
        // The SDK has few USB-memory slots: a drive that added nothing gives its slot back.
        CloseTQHandle(handle);
        m_hSdk = -1;
        m_bConnected = 0;
        m_strMountPoint->clear();
    }
    m_Connection->nLinkType = previousLink;
    m_Connection->nFamily = previousFamily;
    return 0;
}
