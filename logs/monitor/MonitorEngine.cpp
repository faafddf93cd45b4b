/*
 * Polls the connected devices' log caches in a worker pass and turns their records into queued
 * events. A start notes that every device owes a clear; the pass makes that clear first, then
 * makes the device current in a background session and reads its cache by protocol. Each shown
 * record goes into the event list under MonitorEventListLock, and the views are notified. Two
 * debts are kept under m_owedLock: start clears by device key, and clears that failed after a read
 * by device ID. A terminal that fails often enough in a row is marked unreachable and drops out of
 * polling.
 */
#include "logs/monitor/MonitorEngine.h"

#include "core/GlobalMaps.h"
#include "core/app/AppHooks.h"
#include "core/app/DeviceSession.h"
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

// State 23 is cleared but is not a polled state, so such a device loses its old records at the
// start and is read only if it is a module reader with a parent.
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
    AppFrameHooks().clearDeviceLogCaches = [&engine] { engine.OweStartClears(); };
    AppFrameHooks().notifyMonitorViews = [&engine] { engine.NotifyMonitorViews(); };
}

// --- Start ---

void CMonitorEngine::OweStartClears() {
    const std::vector<int> keys = SnapshotDeviceIds();
    std::lock_guard lock(m_owedLock);
    // Replaces the whole set, so a debt left from an earlier start for a device now gone does not
    // linger.
    m_startClears = std::set<int>(keys.begin(), keys.end());
}

bool CMonitorEngine::StartClearOwed(int key) {
    std::lock_guard lock(m_owedLock);
    return m_startClears.count(key) != 0;
}

void CMonitorEngine::StartClearMade(int key) {
    std::lock_guard lock(m_owedLock);
    m_startClears.erase(key);
}

bool CMonitorEngine::StartClearsOwed() {
    std::lock_guard lock(m_owedLock);
    return !m_startClears.empty();
}

bool CMonitorEngine::ClearDeviceLogCache(int key, const std::function<bool()>& goOn) {
    // One session for the connect and the clears: nothing can move the device between them, and the
    // window's current device is back when it ends.
    CDeviceSession session(CDeviceSession::Background);
    CDeviceRecord* record = g_DeviceMap.Lookup(key);
    if (record == nullptr || !IsClearedState(record->nStatus) || record->nCommType == kLinkUsbMemory) {
        return false;
    }
    const int family = record->nProtocol;
    if (family != kFamilyModuleReader && !IsTerminalProtocol(family)) {
        return false; // controllers keep no log cache that monitoring reads
    }
    const uint32_t deviceId = record->nDeviceID;
    {
        // A question cannot be shown from here; a device that owes its checks gets them at its next
        // selection. Clearing its cache changes nothing they decide.
        CQuietConnect quiet;
        if (theApp.ConnectDevice(record) != kConnectOk) {
            return false;
        }
    }
    if (goOn && !goOn()) {
        return false;
    }
    bool cleared = false;
    // A pair is a try, a pause of 100 ms and a second try, so a device that refuses throughout
    // gets six clears and 300 ms of pauses.
    for (int pair = 0; pair < kClearPairs && !cleared; ++pair) {
        cleared = ClearCurrentCache(family) == 0;
        if (!cleared) {
            SleepMilliseconds(100);
            cleared = ClearCurrentCache(family) == 0;
        }
    }
    if (cleared) {
        // An emptied cache also settles a clear owed from an earlier read; left standing, that
        // debt would make the next poll clear again and drop events that came in between.
        SetClearOwed(deviceId, false);
    }
    return cleared;
}

// --- Polling pass ---

void CMonitorEngine::PollDeviceLogCaches() {
    // The pass walks a copy of the keys, so devices may come and go meanwhile; PollDevice looks
    // each key up again.
    for (const int key : SnapshotDeviceIds()) {
        if (!theApp.m_bPolling) {
            theApp.m_bMonitorBusy = 0;
            return;
        }
        if (StartClearOwed(key)) {
            // Only events from the start on: its clear before the device's first poll. A device that
            // fell silent is waited for here, on this thread, never on the window's.
            ClearDeviceLogCache(key, [] { return theApp.m_bPolling != 0; });
            if (!theApp.m_bPolling) {
                theApp.m_bMonitorBusy = 0;
                return; // still owed: a stop came while the device was waited for
            }
            // Settled even if the clear failed or the device takes none, so each device is waited
            // for once per start and not in every pass.
            StartClearMade(key);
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
    // A module reader behind a parent is polled whatever its own state says; the others need a
    // polled state.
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
            // Reading on after a failed clear would queue the same events twice, so the poll gives
            // up and the debt stays.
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
    // The count comes from the SDK and bounds the callers' loops over a fixed array, so it is held
    // to the array's size.
    count = std::clamp(count, 0, int(TQ_MAX_LOG_CACHE_RECORDS));
    return true;
}

void CMonitorEngine::ClearAfterRead(uint32_t deviceId, int handle) {
    // A read does not empty the cache; without the clear the next pass would show them again.
    if (TQ_ClearLogCache(handle) != 0) {
        SetClearOwed(deviceId, true);
    }
}

// Works on the record's own handle without opening a connection. A failed read is not counted and
// leaves the reader's state alone, so the next pass tries again.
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

// The probe tells a silent terminal from one that merely failed a read: if it answers, the count
// returns to 0. Nine silent failures change nothing but the count; the tenth sets state 9, which
// IsPolledState rejects, so this terminal is not polled again until its state is changed
// elsewhere.
void CMonitorEngine::CountTerminalFailure(CDeviceRecord& record) {
    if (theApp.ProbeCurrentDevice() == kConnectOk) {
        record.nFailCount = 0;
    } else {
        ++record.nFailCount;
    }
    if (record.nFailCount >= kFailuresBeforeUnreachable) {
        record.nStatus = kStateUnreachableTerminal;
        // Closed while the record still holds the handle; the -1 set afterwards lets a later poll
        // store a new one.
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
        // bHasParent serves as the parent's device ID here, with 0 for no parent.
        QueueModuleRecord((*records)[size_t(i)], record.nDeviceID, uint32_t(record.bHasParent));
    }
    SleepMilliseconds(20);
}

// --- The queue ---

bool CMonitorEngine::QueueTerminalRecord(const TQLogRecord& record, uint32_t deviceId, int source) {
    // Converted before the lock is taken, so the name lookup and formatting do not hold up the
    // views.
    std::optional<CMonitorData> event = MonitorDataFromTerminalRecord(record, deviceId, source);
    if (!event) {
        return false;
    }
    std::lock_guard lock(theApp.MonitorEventListLock);
    // The door changes and the event is appended under one lock, so a view reading under it never
    // sees one without the other.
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
    // Door states are left alone here, as UpdateDoorFromEvent is for terminal-protocol events.
    g_MonitorEventList.AddTail(std::make_unique<CMonitorData>(std::move(*event)));
    NotifyMonitorViews();
    return true;
}

void CMonitorEngine::NotifyMonitorViews() {
    for (CMonitorViewSink* view : m_views) {
        // The exchange sets the flag and returns its old value, so of 30 events queued before a
        // view refreshes only the first posts.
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
    // NotifyMonitorViews runs under this same lock, so once the removal returns the worker no
    // longer uses the sink and its owner may destroy it.
    std::lock_guard lock(theApp.MonitorEventListLock);
    m_views.erase(std::remove(m_views.begin(), m_views.end(), sink), m_views.end());
}

bool CMonitorEngine::ClearOwed(uint32_t deviceId) {
    // Held only for the set access and never across a device call, so a thread asking about a debt
    // does not wait for a slow device.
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
