// The stored choice of the event kinds that live monitoring shows: profile value "LogEvent", 42
// pairs of 32-bit values (show flag, second flag), each 0 or 1.
#pragma once

#include <QByteArray>

constexpr int kEditableEventKinds = 42;
constexpr int kEventShowFlagsBytes = kEditableEventKinds * 2 * 4; // 336

// Sets the first 42 entries of g_EventShowFlags and g_EventShowFlags2 from "LogEvent": the pairs the
// value holds (a shorter value sets only those); all 1 when the value does not exist.
void LoadEventShowFlags();
// Writes the first 42 entries of both arrays as "LogEvent".
void SaveEventShowFlags();

// The bytes of the stored value and their reading (little-endian words), for both directions.
QByteArray EventShowFlagsBytes();
void ApplyEventShowFlagsBytes(const QByteArray& bytes);

// What the event selection dialog edits: copies of the first 42 entries of both flag arrays.
class CMonitorEventSelection {
  public:
    // Copies the flags as they are now.
    CMonitorEventSelection();
    bool Shown(int kind) const { return m_show[kind] != 0; }
    // Toggles one kind's show flag in the copy.
    void Toggle(int kind);
    // Writes both copies back and stores them.
    void Apply() const;

  private:
    int m_show[kEditableEventKinds];
    int m_second[kEditableEventKinds];
};
