#include "logs/LogData.h"

#include "core/GlobalMaps.h"

#include <cstdio>

QString CLogData::UniqueKey() const {
    char key[64];
    std::snprintf(key, sizeof key, "%07d%07d%010u%03d%010u", PackedDate(), PackedTime(), uint32_t(nDeviceID),
                  int(nEvent), nUserID);
    return QString::fromLatin1(key);
}

QString GetUserEventName(int index) {
    const CUserEventData* event = g_UserEventMap.Lookup(index);
    return event ? event->strName : QString();
}
