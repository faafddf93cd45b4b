// The monitoring work behind the application object's live-monitoring operations: the polling pass
// over the connected devices' log caches, the clearing of those caches when monitoring starts, and
// the notification of the monitoring views. The application object forwards to it through its frame
// hooks (InstallMonitoring fills them).
#pragma once

#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

class CDeviceRecord;
struct TQLogRecord;
struct MQLogRecord;

// A monitoring view as the worker sees it. The worker posts a refresh only while the view's pending
// flag is clear and sets it; the view clears it before it counts the rows, so an event appended
// after the count posts again and no refresh is lost.
struct CMonitorViewSink {
    std::atomic<int> pending{0};
    std::function<void()> post; // posts the refresh to the view's thread
};

class CMonitorEngine : public QObject {
    Q_OBJECT
  public:
    CMonitorEngine() = default;

    // The start of monitoring (user-interface thread, no device call): every device's log cache is
    // to be cleared before the worker's first poll of it, so that only events from now on show.
    void OweStartClears();
    // Clears one device's log cache as the start wants it, in a background session of its own (any
    // thread): the device connected with its questions held back, then up to three pairs of tries.
    // Nothing for a device not in a connected state, on a USB stick or without a log cache that
    // monitoring reads. `goOn`, when given, is asked once the device answered: no clear when it says
    // no (monitoring stopped while the device was waited for). True when the cache was cleared.
    bool ClearDeviceLogCache(int key, const std::function<bool()>& goOn = {});
    // Whether the last start still owes a device's clear (until the pass has made its last one).
    bool StartClearsOwed();
    // One polling pass (the worker); ends early when the polling flag is cleared. A device whose
    // clear the start owes is cleared first (ClearDeviceLogCache), then polled.
    void PollDeviceLogCaches();
    // Posts a refresh to each registered view that has none pending (caller holds
    // MonitorEventListLock).
    void NotifyMonitorViews();

    // Views register while their window exists (takes MonitorEventListLock).
    void AddView(CMonitorViewSink* sink);
    void RemoveView(CMonitorViewSink* sink);

    // Queues one terminal-protocol or module-protocol record as the worker does (door update,
    // append, notify); false when the record is not shown.
    bool QueueTerminalRecord(const TQLogRecord& record, uint32_t deviceId, int source);
    bool QueueModuleRecord(const MQLogRecord& record, uint32_t readerId, uint32_t parentId);

  signals:
    // A device's state changed in the worker (queued to the device pane).
    void deviceStateChanged(int deviceId);

  private:
    void PollDevice(int key);
    void PollQuilletPlus(CDeviceRecord& record);
    void PollTerminal(CDeviceRecord& record);
    void PollModuleReader(CDeviceRecord& record);
    // A failed terminal poll: probe, count, and after 10 in a row the terminal is unreachable.
    void CountTerminalFailure(CDeviceRecord& record);
    // Reads the terminal-protocol cache of the current handle, clearing it first when a clear is
    // still owed from an earlier poll; true with the records read.
    bool ReadTerminalCache(uint32_t deviceId, int handle, TQLogRecord* records, int& count);
    void ClearAfterRead(uint32_t deviceId, int handle);

    bool StartClearOwed(int key);
    void StartClearMade(int key);
    bool ClearOwed(uint32_t deviceId);
    void SetClearOwed(uint32_t deviceId, bool owed);

    std::vector<CMonitorViewSink*> m_views; // under MonitorEventListLock
    std::mutex m_owedLock;
    std::set<uint32_t> m_clearOwed; // terminal-protocol devices whose cache clear failed
    std::set<int> m_startClears;    // device keys whose clear the last start still owes
};

// The one engine of the program.
CMonitorEngine& MonitorEngine();
// Puts the engine behind the application object's hooks.
void InstallMonitoring();
