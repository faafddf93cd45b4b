/*
 * Keeps the show flags of the editable event kinds in step between the global arrays, the settings
 * file and a dialog's copy. Loading fills the arrays, the selection object copies them on
 * construction, and only its Apply writes them back and saves, so dropping the object discards the
 * edits. The stored form interleaves the two flags of a kind: kind 3 has its show flag at byte 24
 * and its second flag at byte 28.
 */
#include "logs/monitor/EventShowFlags.h"

#include "core/app/PortaviaApp.h"
#include "platform/SettingsFile.h"

namespace {

const char kLogEventValue[] = "Portavia/LogEvent";

void PutWord(QByteArray& bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes.append(char((value >> (8 * i)) & 0xFF));
    }
}

uint32_t WordAt(const QByteArray& bytes, int offset) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast to uint8_t comes first because a char of 0xFF may be negative and would then
        // set the higher bits too.
        value |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    }
    return value;
}

} // namespace

QByteArray EventShowFlagsBytes() {
    QByteArray bytes;
    bytes.reserve(kEventShowFlagsBytes);
    for (int i = 0; i < kEditableEventKinds; ++i) {
        PutWord(bytes, g_EventShowFlags[i] != 0 ? 1 : 0);
        PutWord(bytes, g_EventShowFlags2[i] != 0 ? 1 : 0);
    }
    return bytes;
}

void ApplyEventShowFlagsBytes(const QByteArray& bytes) {
    // Whole pairs only: 20 bytes give 2 pairs, and the last 4 bytes are ignored.
    const int pairs = std::min<int>(kEditableEventKinds, int(bytes.size() / 8));
    for (int i = 0; i < pairs; ++i) {
        g_EventShowFlags[i] = int(WordAt(bytes, i * 8));
        g_EventShowFlags2[i] = int(WordAt(bytes, i * 8 + 4));
    }
}

void LoadEventShowFlags() {
    const auto settings = OpenSettingsFile();
    if (!settings->contains(kLogEventValue)) {
        for (int i = 0; i < kEditableEventKinds; ++i) {
            g_EventShowFlags[i] = 1;
            g_EventShowFlags2[i] = 1;
        }
        return;
    }
    ApplyEventShowFlagsBytes(settings->value(kLogEventValue).toByteArray());
}

void SaveEventShowFlags() {
    OpenSettingsFile()->setValue(kLogEventValue, EventShowFlagsBytes());
}

CMonitorEventSelection::CMonitorEventSelection() {
    for (int i = 0; i < kEditableEventKinds; ++i) {
        m_show[i] = g_EventShowFlags[i];
        m_second[i] = g_EventShowFlags2[i];
    }
}

void CMonitorEventSelection::Toggle(int kind) {
    if (kind >= 0 && kind < kEditableEventKinds) {
        m_show[kind] = m_show[kind] ? 0 : 1;
    }
}

void CMonitorEventSelection::Apply() const {
    for (int i = 0; i < kEditableEventKinds; ++i) {
        g_EventShowFlags[i] = m_show[i];
        g_EventShowFlags2[i] = m_second[i];
    }
    SaveEventShowFlags();
}
