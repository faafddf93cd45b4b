// Live monitoring data: the events the worker takes from the devices' log caches, the bounded event
// queue the monitoring views show, the monitored doors, and the record conversions.
//
// Threads: the worker appends to g_MonitorEventList and changes the doors' state, alarm and
// last-event texts while it holds theApp.MonitorEventListLock; the views count and read both lists
// under that lock. The door list's membership changes only on the user-interface thread while
// monitoring is stopped (and then under the lock too).
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

struct TQLogRecord;
struct MQLogRecord;

// One live event.
class CMonitorData {
  public:
    CMonitorData() = default;

    int nDeviceID = 0;
    int nEvent = 0;
    uint32_t nUserID = 0;
    int nSource = 0; // 11 terminal, 12 Quillet Plus reader, else the module record's source byte
    int nTnaEvent = 0;
    QString strDateTime;
    QString strUserName;
};

// The newest events, oldest first. Entry r is found in constant time.
class CMonitorEventList {
  public:
    static constexpr size_t kMaxEvents = 5000;

    // Takes the event; drops the oldest ones beyond kMaxEvents.
    void AddTail(std::unique_ptr<CMonitorData> event);
    size_t GetCount() const { return m_items.size(); }
    // The entry at a position from the oldest, or null at or past the end.
    const CMonitorData* GetAt(size_t position) const;
    void RemoveAll() { m_items.clear(); }

  private:
    std::deque<std::unique_ptr<CMonitorData>> m_items;
};

extern CMonitorEventList g_MonitorEventList;

// One monitored door of a terminal or a Quillet Plus reader.
class CDoorData {
  public:
    CDoorData() = default;

    QString strDoorName;
    int nDeviceID = 0;
    int nDoor0EventDeviceID = 0; // device whose door #0 events (even codes 130-138) concern this door
    int nDoor1EventDeviceID = 0; // device whose door #1 events (odd codes 131-139) concern this door
    int nDoorNumber = 0;         // 0 or 1
    QString strLastEvent;
    QString strState;
    QString strAlarm;
    int bChecked = 0;
};

// The monitored doors in build order.
class CDoorList {
  public:
    size_t GetCount() const { return m_items.size(); }
    CDoorData* GetAt(size_t position) const {
        return position < m_items.size() ? m_items[position].get() : nullptr;
    }
    void AddTail(std::unique_ptr<CDoorData> door) { m_items.push_back(std::move(door)); }
    void RemoveAll() { m_items.clear(); }
    void Swap(CDoorList& other) { m_items.swap(other.m_items); }

  private:
    std::vector<std::unique_ptr<CDoorData>> m_items;
};

extern CDoorList g_DoorList;

// String ids of the door states and alarms.
constexpr int IDS_DOOR_OPEN = 11708;      // "문 열림"
constexpr int IDS_DOOR_CLOSED = 11709;    // "문 닫힘"
constexpr int IDS_DOOR_FORCED = 11710;    // "문 강제 열림"
constexpr int IDS_DOOR_HELD_OPEN = 11711; // "문 장시간 열림"

// Whether an event code is shown: false when an entry of the event table with that code has its
// show flag cleared; codes outside the table are always shown.
bool IsMonitorEventShown(unsigned code);

// The date-time text of a device time: the short date and time format of the current locale, with
// the seconds, applied to the wall-clock breakdown of the time, or of 2000-01-01 00:00:00 for a time
// not above 0.
QString MonitorTimeText(int32_t deviceTime);

// The event of a terminal-protocol record polled from a device (source 11 or 12), or nothing when
// the record is not shown (show flag 0, or a sub-device record). The user name comes from the user
// list's copying lookup.
std::optional<CMonitorData> MonitorDataFromTerminalRecord(const TQLogRecord& record, uint32_t deviceId,
                                                          int source);
// The event of a module-protocol record of a reader, or nothing when not shown. Source 10 from a
// reader with a parent is the parent's event.
std::optional<CMonitorData> MonitorDataFromModuleRecord(const MQLogRecord& record, uint32_t readerId,
                                                        uint32_t parentId);

// Applies a terminal-protocol event to the first door it concerns (the caller holds
// MonitorEventListLock).
void UpdateDoorFromEvent(const CMonitorData& event, CDoorList& doors = g_DoorList);
