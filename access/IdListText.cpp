/*
 * Converts between a comma-separated list of indexes and a fixed array of slots in which a
 * negative value marks an empty slot.
 */
#include "access/IdListText.h"

#include "core/Utilities.h"

int ReadIdList(const QString& text, int* slotIds, int capacity) {
    const QByteArray bytes = text.toUtf8();
    const char* cursor = bytes.constData();
    int count = 0;
    bool reading = true;
    // Runs on after reading stops to overwrite old values: "3,7" with capacity 4 gives 3, 7, -1,
    // -1.
    for (int k = 0; k < capacity; ++k) {
        slotIds[k] = -1;
        if (!reading) {
            continue;
        }
        int ended = 0;
        const int value = ParseIntToken(&cursor, &ended);
        if (ended == 0) {
            reading = false;
            continue;
        }
        slotIds[k] = value;
        ++count;
    }
    return count;
}

QString JoinIdList(const int* slotIds, int capacity) {
    QString text;
    for (int k = 0; k < capacity; ++k) {
        // Gaps close up: 3, -1, 12 becomes "3,12".
        if (slotIds[k] < 0) {
            continue;
        }
        if (!text.isEmpty()) {
            text += QLatin1Char(',');
        }
        text += QString::number(slotIds[k]);
    }
    return text;
}
