#include "core/app/DeviceSession.h"

#include "core/GlobalMaps.h"
#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "portavia_sdk.h"

#include <algorithm>

namespace {
// Sessions this thread holds, so that only the outermost one saves, restores or reopens.
thread_local int t_depth = 0;
// The outermost of them.
thread_local CDeviceSession* t_outermost = nullptr;

// Inside a session: the connected current device (its block's device) made current and its link
// addressed again, when that link is still open; a closed link is left for the command to meet.
// A question asked while the link is addressed again (a connect that asks) does not address it
// once more when it closes: the connect under way goes on with its own link, and a device that keeps
// failing cannot nest connects and questions without end.
thread_local bool t_addressing = false;

void AddressAgain(CAppConnection& app, uint32_t deviceId) {
    if (deviceId == 0 || t_addressing) {
        return;
    }
    if (CDeviceRecord* record = g_DeviceMap.Lookup(static_cast<int>(deviceId))) {
        t_addressing = true;
        app.ReaddressOpenDevice(record);
        t_addressing = false;
    }
}

// The device a command on the current device works on: the block's, while it is connected.
uint32_t ConnectedDevice(const CAppConnection& app) {
    return app.m_bConnected != 0 ? app.m_Connection->nDeviceID : 0;
}
} // namespace

CCurrentDeviceSession::CCurrentDeviceSession() {
    AddressAgain(theApp, ConnectedDevice(theApp));
}

CDeviceSession::CDeviceSession(Kind kind, CAppConnection* app)
    : m_app(app != nullptr ? *app : theApp), m_kind(kind) {
    m_app.DeviceIoLock.lock();
    m_outermost = t_depth++ == 0;
    if (!m_outermost) {
        return;
    }
    t_outermost = this;
    if (m_kind == Background) {
        m_saved = Saved{m_app.m_Connection,     m_app.m_bConnected,    m_app.m_nCurrentRecordID,
                        m_app.m_hSdk,           m_app.m_strMountPoint, m_app.m_nModuleType,
                        m_app.m_nModuleVersion, m_app.m_nSensorType,   m_app.m_nFirmwareVersion,
                        m_app.m_nFirmwareBuild, m_app.m_nSerialNumber, m_app.m_nModuleLinkChanges};
        ++m_app.m_nBackgroundSessions;
        return;
    }
    ReopenMovedLink();
    // What was made current without a session (before it) is the window's.
    m_app.PublishWindowDevice();
}

void CDeviceSession::ReopenMovedLink() {
    if (m_app.m_bModuleLinkMoved) {
        m_app.m_bModuleLinkMoved = 0;
        const int family = m_app.m_Connection->nFamily;
        if (m_app.m_bConnected && (family == kFamilyModuleReader || family == kFamilyQLACon)) {
            if (m_app.OpenCurrentConnection() != 0) {
                MQ_Reconnect(); // what was read through the link belongs to the other device
            }
        }
    }
}

bool CDeviceSession::HeldByThisThread() {
    return t_depth > 0;
}

bool CDeviceSession::BackgroundHeldByThisThread() {
    return t_outermost != nullptr && t_outermost->m_kind == Background;
}

CDeviceSession::~CDeviceSession() {
    // The session is this thread's until the lock goes: what it puts back is written inside it.
    if (m_outermost && m_kind == Background) {
        // The block goes back through SetCurrentConnection so that the module link's timing follows.
        m_app.SetCurrentConnection(m_saved.connection);
        const bool handleClosed =
            m_saved.hSdk != -1 && std::find(m_app.m_closedHandles.begin(), m_app.m_closedHandles.end(),
                                            m_saved.hSdk) != m_app.m_closedHandles.end();
        m_app.m_hSdk = handleClosed ? -1 : m_saved.hSdk;
        m_app.m_bConnected = handleClosed ? 0 : m_saved.bConnected;
        m_app.m_nCurrentRecordID = m_saved.nCurrentRecordID;
        m_app.m_strMountPoint = m_saved.strMountPoint;
        m_app.m_nModuleType = m_saved.nModuleType;
        m_app.m_nModuleVersion = m_saved.nModuleVersion;
        m_app.m_nSensorType = m_saved.nSensorType;
        m_app.m_nFirmwareVersion = m_saved.nFirmwareVersion;
        m_app.m_nFirmwareBuild = m_saved.nFirmwareBuild;
        m_app.m_nSerialNumber = m_saved.nSerialNumber;
        if (m_app.m_nModuleLinkChanges != m_saved.nModuleLinkChanges) {
            m_app.m_bModuleLinkMoved = 1;
        }
        if (--m_app.m_nBackgroundSessions == 0) {
            m_app.m_closedHandles.clear();
        }
    }
    if (m_outermost) {
        t_outermost = nullptr;
        // The window's block is back (or was the window's throughout): the window's copy is published
        // from it in one piece, connected flag included.
        m_app.PublishWindowDevice();
    }
    --t_depth;
    m_app.DeviceIoLock.unlock();
}

int AskWithSessionsLetGo(const std::function<int()>& ask) {
    CDeviceSession* const outermost = t_outermost;
    if (outermost == nullptr || outermost->m_kind == CDeviceSession::Background) {
        return ask();
    }
    std::recursive_mutex& lock = outermost->m_app.DeviceIoLock;
    const int depth = t_depth;
    // The device the command works on: another thread may address another device on its link (a
    // shared serial line, the server link) or make another device current while the box waits.
    const uint32_t device = ConnectedDevice(outermost->m_app);
    struct TakeAgain {
        CDeviceSession* session;
        std::recursive_mutex& lock;
        int depth;
        uint32_t device;
        ~TakeAgain() {
            for (int i = 0; i < depth; ++i) {
                lock.lock();
            }
            t_depth = depth;
            t_outermost = session;
            session->ReopenMovedLink();
            AddressAgain(session->m_app, device);
        }
    };
    outermost->m_app.PublishWindowDevice();
    for (int i = 0; i < depth; ++i) {
        lock.unlock();
    }
    t_depth = 0;
    t_outermost = nullptr;
    const TakeAgain again{outermost, lock, depth, device};
    return ask();
}

int MessageBoxWithSessionsLetGo(const QString& text, unsigned style) {
    return AskWithSessionsLetGo([&] { return AfxMessageBox(text, style); });
}

int MessageBoxWithSessionsLetGo(int stringId, unsigned style) {
    return AskWithSessionsLetGo([&] { return AfxMessageBox(stringId, style); });
}
