#include "logs/monitor/MonitorEngine.h"

#include "core/GlobalMaps.h"
#include "core/app/AppHooks.h"
#include "core/app/DeviceSession.h"
#include "core/app/DeviceStep.h"
#include "core/app/PortaviaApp.h"
#include "frame/DeviceRegistry.h"
#include "logs/monitor/MonitorData.h"
#include "platform/Clock.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <array>
#include <memory>

namespace {

constexpr int kStateUnreachableTerminal = 9;
constexpr int kFailuresBeforeUnreachable = 10;
constexpr int kClearPairs = 3;

bool IsPolledState(int state) {
    return state == 7 || state == 10 || state == 13;
}

bool IsClearedState(int state) {
    return state == 7 || state == 10 || state == 13 || state == 23;
}

bool IsTerminalProtocol(int family) {
    return family == kFamilyTalonis || family == kFamilyQL2Reader;
}

// The log cache clear of the current device by its protocol.
int ClearCurrentCache(int family) {
    return family == kFamilyModuleReader ? MQ_ClearLogCache() : TQ_ClearLogCache(theApp.m_hSdk);
}

} // namespace

CMonitorEngine& MonitorEngine() {
    static CMonitorEngine engine;
    return engine;
}

void InstallMonitoring() {
    CMonitorEngine& engine = MonitorEngine();
    AppFrameHooks().pollDeviceLogCaches = [&engine] { engine.PollDeviceLogCaches(); };
    // The start's clearing ends early once the start was stopped: nothing is polled then.
    AppFrameHooks().clearDeviceLogCaches = [&engine] {
        engine.ClearDeviceLogCaches([] { return theApp.m_bMonitoring != 0; });
    };
    AppFrameHooks().notifyMonitorViews = [&engine] { engine.NotifyMonitorViews(); };
}

// --- Start ---

void CMonitorEngine::ClearDeviceLogCaches(const std::function<bool()>& goOn) {
    // A walk over the devices that serves the window's events while each device is waited for: what
    // is started from those events (another start of monitoring among them) waits until it ends.
    const CCommandInProgress clearing(CCommandInProgress::ServesEvents);
    // Every connect below moves the current device; the matched restore brings the user's back.
    RunDeviceStep([] { theApp.SaveCurrentDevice(); });
    for (const int key : SnapshotDeviceIds()) {
        if (goOn && !goOn()) {
            break;
        }
        CDeviceRecord* record = g_DeviceMap.Lookup(key);
        if (record == nullptr || !IsClearedState(record->nStatus) || record->nCommType == kLinkUsbMemory) {
            continue;
        }
        const int family = record->nProtocol;
        if (family != kFamilyModuleReader && !IsTerminalProtocol(family)) {
            continue; // controllers keep no log cache that monitoring reads
        }
        // One session per step, each addressing this device again first: between two steps the
        // worker or another command may have moved the current device or the link's device ID.
        const uint32_t deviceId = record->nDeviceID;
        const CStepDevice stepDevice(deviceId);
        if (ConnectDeviceInStep(record) != kConnectOk) {
            continue;
        }
        const bool cleared = RunDeviceStepFor([family] {
            for (int pair = 0; pair < kClearPairs; ++pair) {
                if (ClearCurrentCache(family) == 0) {
                    return true;
                }
                SleepMilliseconds(100);
                if (ClearCurrentCache(family) == 0) {
                    return true;
                }
            }
            return false;
        });
        if (cleared) {
            SetClearOwed(deviceId, false);
        }
    }
    RunDeviceStep([] { theApp.RestoreSavedDevice(); });
}

// --- Polling pass ---

void CMonitorEngine::PollDeviceLogCaches() {
    for (const int key : SnapshotDeviceIds()) {
        if (!theApp.m_bPolling) {
            theApp.m_bMonitorBusy = 0;
            return;
        }
        PollDevice(key);
    }
}

void CMonitorEngine::PollDevice(int key) {
    // The session is the registry's lock too: the record cannot go while it is held.
    CDeviceSession session(CDeviceSession::Background);
    CDeviceRecord* record = g_DeviceMap.Lookup(key);
    if (record == nullptr) {
        return;
    }
    const int family = record->nProtocol;
    const bool attachedReader = family == kFamilyModuleReader && record->bHasParent != 0;
    const bool connected =
        IsPolledState(record->nStatus) &&
        (family == kFamilyModuleReader || family == kFamilyTalonis || family == kFamilyQL2Reader);
    if (!(attachedReader || connected) || record->nCommType == kLinkUsbMemory) {
        return;
    }

    // The device becomes current without connecting.
    ConnectionInfo info = theApp.m_Connection;
    info.SetPortText(record->strComPort);
    info.SetBaudText(record->strBaudrate);
    info.nIPAddr = record->nIPAddr;
    info.nIPPort = record->nIPPort;
    info.nLinkType = record->nCommType;
    info.nFamily = family;
    info.nDeviceID = record->nDeviceID;
    if (IsTerminalProtocol(family)) {
        theApp.m_hSdk = record->hSdk;
        theApp.m_strMountPoint = record->strMountPoint;
    }
    if (record->bHasParent != 0 && record->nCommType == kLinkTcp) {
        SleepMilliseconds(20);
    }
    theApp.SetCurrentConnection(info);
    theApp.m_nCurrentRecordID = record->nDeviceID;

    switch (family) {
    case kFamilyQL2Reader:
        PollQuilletPlus(*record);
        break;
    case kFamilyTalonis:
        PollTerminal(*record);
        break;
    default:
        PollModuleReader(*record);
        break;
    }
}

bool CMonitorEngine::ReadTerminalCache(uint32_t deviceId, int handle, TQLogRecord* records, int& count) {
    count = 0;
    if (ClearOwed(deviceId)) {
        // The last read's records are still in the cache: they were shown already.
        if (TQ_ClearLogCache(handle) != 0) {
            return false;
        }
        SetClearOwed(deviceId, false);
    }
    std::fill(records, records + TQ_MAX_LOG_CACHE_RECORDS, TQLogRecord{});
    SleepMilliseconds(50);
    if (TQ_ReadLogCache(handle, &count, records) != 0) {
        count = 0;
        return false;
    }
    count = std::clamp(count, 0, int(TQ_MAX_LOG_CACHE_RECORDS));
    return true;
}

void CMonitorEngine::ClearAfterRead(uint32_t deviceId, int handle) {
    // A read does not empty the cache; without the clear the next pass would show them again.
    if (TQ_ClearLogCache(handle) != 0) {
        SetClearOwed(deviceId, true);
    }
}

void CMonitorEngine::PollQuilletPlus(CDeviceRecord& record) {
    const int handle = record.hSdk;
    TQ_SetDeviceID(handle, record.nDeviceID, record.nCommType == kLinkServer ? 0 : record.bPlus);
    std::array<TQLogRecord, TQ_MAX_LOG_CACHE_RECORDS> records{};
    int count = 0;
    if (!ReadTerminalCache(record.nDeviceID, handle, records.data(), count) || count == 0) {
        return;
    }
    ClearAfterRead(record.nDeviceID, handle);
    for (int i = 0; i < count; ++i) {
        QueueTerminalRecord(records[size_t(i)], record.nDeviceID, 12);
    }
}

void CMonitorEngine::PollTerminal(CDeviceRecord& record) {
    if (!theApp.OpenCurrentConnection()) {
        CountTerminalFailure(record);
        return;
    }
    if (record.hSdk == -1 && theApp.m_hSdk != -1) {
        record.hSdk = theApp.m_hSdk; // the record keeps the link it was polled on
    }
    const int handle = theApp.m_hSdk;
    TQ_SetDeviceID(handle, record.nDeviceID, 0);
    std::array<TQLogRecord, TQ_MAX_LOG_CACHE_RECORDS> records{};
    int count = 0;
    if (!ReadTerminalCache(record.nDeviceID, handle, records.data(), count)) {
        SleepMilliseconds(50);
        CountTerminalFailure(record);
        return;
    }
    record.nFailCount = 0; // the count is of failures in a row
    if (count == 0) {
        return;
    }
    ClearAfterRead(record.nDeviceID, handle);
    for (int i = 0; i < count; ++i) {
        QueueTerminalRecord(records[size_t(i)], record.nDeviceID, 11);
    }
    SleepMilliseconds(20);
}

void CMonitorEngine::CountTerminalFailure(CDeviceRecord& record) {
    if (theApp.ProbeCurrentDevice() == kConnectOk) {
        record.nFailCount = 0;
    } else {
        ++record.nFailCount;
    }
    if (record.nFailCount >= kFailuresBeforeUnreachable) {
        record.nStatus = kStateUnreachableTerminal;
        theApp.CloseDeviceHandle(&record);
        record.hSdk = -1;
        record.nFailCount = 0;
        emit deviceStateChanged(int(record.nDeviceID));
        SleepMilliseconds(100);
    } else {
        SleepMilliseconds(20);
    }
}

void CMonitorEngine::PollModuleReader(CDeviceRecord& record) {
    if (!theApp.OpenCurrentConnection()) {
        return;
    }
    SleepMilliseconds(100);
    auto records = std::make_unique<std::array<MQLogRecord, MQ_LOG_CACHE_MAX_RECORDS>>();
    int count = 0;
    if (MQ_ReadLogCache(MQ_GetDefaultPacketSize(), &count, records->data()) != 0) {
        SleepMilliseconds(20);
        return;
    }
    count = std::clamp(count, 0, int(MQ_LOG_CACHE_MAX_RECORDS));
    if (count == 0) {
        return;
    }
    for (int i = 0; i < count; ++i) {
        QueueModuleRecord((*records)[size_t(i)], record.nDeviceID, uint32_t(record.bHasParent));
    }
    SleepMilliseconds(20);
}

// --- The queue ---

bool CMonitorEngine::QueueTerminalRecord(const TQLogRecord& record, uint32_t deviceId, int source) {
    std::optional<CMonitorData> event = MonitorDataFromTerminalRecord(record, deviceId, source);
    if (!event) {
        return false;
    }
    std::lock_guard lock(theApp.MonitorEventListLock);
    UpdateDoorFromEvent(*event);
    g_MonitorEventList.AddTail(std::make_unique<CMonitorData>(std::move(*event)));
    NotifyMonitorViews();
    return true;
}

bool CMonitorEngine::QueueModuleRecord(const MQLogRecord& record, uint32_t readerId, uint32_t parentId) {
    std::optional<CMonitorData> event = MonitorDataFromModuleRecord(record, readerId, parentId);
    if (!event) {
        return false;
    }
    std::lock_guard lock(theApp.MonitorEventListLock);
    g_MonitorEventList.AddTail(std::make_unique<CMonitorData>(std::move(*event)));
    NotifyMonitorViews();
    return true;
}

void CMonitorEngine::NotifyMonitorViews() {
    for (CMonitorViewSink* view : m_views) {
        if (view->pending.exchange(1) == 0 && view->post) {
            view->post();
        }
    }
}

void CMonitorEngine::AddView(CMonitorViewSink* sink) {
    std::lock_guard lock(theApp.MonitorEventListLock);
    if (std::find(m_views.begin(), m_views.end(), sink) == m_views.end()) {
        m_views.push_back(sink);
    }
}

void CMonitorEngine::RemoveView(CMonitorViewSink* sink) {
    std::lock_guard lock(theApp.MonitorEventListLock);
    m_views.erase(std::remove(m_views.begin(), m_views.end(), sink), m_views.end());
}

bool CMonitorEngine::ClearOwed(uint32_t deviceId) {
    std::lock_guard lock(m_owedLock);
    return m_clearOwed.count(deviceId) != 0;
}

void CMonitorEngine::SetClearOwed(uint32_t deviceId, bool owed) {
    std::lock_guard lock(m_owedLock);
    if (owed) {
        m_clearOwed.insert(deviceId);
    } else {
        m_clearOwed.erase(deviceId);
    }
}
