/*
 * Turns device log records into display events, keeps the newest of them in a bounded queue and
 * derives door states from them. Both conversions first drop events whose kind is hidden, then
 * fill a CMonitorData with the time and user name as text. UpdateDoorFromEvent takes such an event
 * and changes the first door it matches. The queue and door functions take no lock themselves and
 * rely on the caller holding the list lock.
 */
#include "logs/monitor/MonitorData.h"

#include "core/StringTable.h"
#include "core/app/PortaviaApp.h"
#include "frame/EventNames.h"
#include "portavia_sdk.h"
#include "users/UserData.h"

#include <QDateTime>
#include <QLocale>

CMonitorEventList g_MonitorEventList;
CDoorList g_DoorList;

void CMonitorEventList::AddTail(std::unique_ptr<CMonitorData> event) {
    m_items.push_back(std::move(event));
    // Popping frees the event, so a pointer from GetAt must not be kept past the lock it was read
    // under.
    while (m_items.size() > kMaxEvents) {
        m_items.pop_front();
    }
}

const CMonitorData* CMonitorEventList::GetAt(size_t position) const {
    return position < m_items.size() ? m_items[position].get() : nullptr;
}

bool IsMonitorEventShown(unsigned code) {
    for (size_t i = 0; i < g_EventCodes.size() && i < size_t(kMonitorEventCount); ++i) {
        // Codes and flags share the index. Where a code has several entries, one cleared flag is
        // enough to hide it.
        if (g_EventCodes[i] == code && g_EventShowFlags[i] == 0) {
            return false;
        }
    }
    return true;
}

QString MonitorTimeText(int32_t deviceTime) {
    // Device times are the device's wall-clock seconds: their UTC breakdown is the wall clock.
    const QDateTime utc = deviceTime > 0 ? QDateTime::fromSecsSinceEpoch(deviceTime, Qt::UTC)
                                         : QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    // Rebuilt without the UTC mark, so no zone offset is added: 3600 reads as 01:00:00.
    const QDateTime wallClock(utc.date(), utc.time());
    // The program's locale with the seconds, as the log list shows the same events: events of one
    // minute tell apart.
    const QLocale locale;
    QString format = locale.dateTimeFormat(QLocale::ShortFormat);
    // A pattern such as HH:mm becomes HH:mm:ss; one that has seconds already stays as it is.
    if (!format.contains(QLatin1String("ss"))) {
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    }
    return locale.toString(wallClock, format);
}

namespace {

QString UserNameOf(uint32_t userId) {
    QString name;
    // A failed lookup does not hold the event back; it shows with an empty name.
    if (!g_UserList.CopyUserName(userId, &name)) {
        name.clear();
    }
    return name;
}

} // namespace

std::optional<CMonitorData> MonitorDataFromTerminalRecord(const TQLogRecord& record, uint32_t deviceId,
                                                          int source) {
    if (!IsMonitorEventShown(record.event) || record.deviceId != 0) {
        return std::nullopt;
    }
    CMonitorData data;
    data.nDeviceID = static_cast<int>(deviceId);
    data.nEvent = record.event;
    data.nUserID = record.userId;
    data.nSource = source;
    data.nTnaEvent = record.tnaEvent;
    data.strDateTime = MonitorTimeText(record.time);
    data.strUserName = UserNameOf(record.userId);
    return data;
}

std::optional<CMonitorData> MonitorDataFromModuleRecord(const MQLogRecord& record, uint32_t readerId,
                                                        uint32_t parentId) {
    if (!IsMonitorEventShown(record.event)) {
        return std::nullopt;
    }
    CMonitorData data;
    // With source 10, reader 70 and parent 500 the event goes to 500; with parent 0 it stays with
    // 70.
    data.nDeviceID = static_cast<int>(record.source == 10 && parentId != 0 ? parentId : readerId);
    data.nEvent = record.event;
    data.nSource = record.source;
    data.nTnaEvent = 0;
    data.nUserID = record.userId;
    // The record holds its date in separate fields, the year counted from 2000, so 24 gives 2024
    // and no locale is involved.
    data.strDateTime = QString::asprintf("%04d-%02d-%02d %02d:%02d:%02d", record.year + 2000, record.month,
                                         record.day, record.hour, record.minute, record.second);
    data.strUserName = UserNameOf(record.userId);
    return data;
}

void UpdateDoorFromEvent(const CMonitorData& event, CDoorList& doors) {
    const int code = event.nEvent;
    const bool doorEvent = code >= 130 && code <= 139;
    // The low bit of a door code names the door: 134 is door 0, 137 is door 1. Other codes give -1
    // and match a door through either device ID.
    const int doorNumber = doorEvent ? (code % 2) : -1;
    CDoorData* door = nullptr;
    for (size_t i = 0; i < doors.GetCount() && door == nullptr; ++i) {
        CDoorData* d = doors.GetAt(i);
        const bool door0 = d->nDoor0EventDeviceID == event.nDeviceID;
        const bool door1 = d->nDoor1EventDeviceID == event.nDeviceID;
        if ((doorNumber == 0 && door0) || (doorNumber == 1 && door1) ||
            (doorNumber < 0 && (door0 || door1))) {
            door = d;
        }
    }
    if (door == nullptr) {
        return;
    }
    if (code == 39 || code == 55 || code == 99) {
        door->strLastEvent =
            QString::asprintf("%s %s(%u) %u %s", event.strDateTime.toUtf8().constData(),
                              GetEventName(unsigned(code)).toUtf8().constData(), unsigned(event.nDeviceID),
                              event.nUserID, event.strUserName.toUtf8().constData());
    }
    // Taken before the switch changes the alarm. A forced alarm outlasts later open, close and
    // held-open events, so 134 followed by 132 leaves a closed door that still shows it.
    const bool forced = door->strAlarm.compare(LoadString(IDS_DOOR_FORCED), Qt::CaseInsensitive) == 0;
    switch (code) {
    case 130:
    case 131:
        door->strState = LoadString(IDS_DOOR_OPEN);
        if (!forced) {
            door->strAlarm.clear();
        }
        break;
    case 132:
    case 133:
        door->strState = LoadString(IDS_DOOR_CLOSED);
        if (!forced) {
            door->strAlarm.clear();
        }
        break;
    case 134:
    case 135:
        door->strState = LoadString(IDS_DOOR_OPEN);
        door->strAlarm = LoadString(IDS_DOOR_FORCED);
        break;
    case 136:
    case 137:
        door->strState = LoadString(IDS_DOOR_OPEN);
        if (!forced) {
            door->strAlarm = LoadString(IDS_DOOR_HELD_OPEN);
        }
        break;
    default:
        // Other events say nothing about the door's position, so only a door without a state yet
        // is given one.
        if (door->strState.isEmpty()) {
            door->strState = LoadString(IDS_DOOR_CLOSED);
        }
        break;
    }
}
