// The emergency actions of the Secure I/O units: a 512-byte table of 16 entries (unit x 4 + input),
// kept inside a terminal's output block (type 98, at 5892) or a Quillet Plus reader's configuration
// block (type 80, at 6948); the dialog's logic and the callers' shared protocol.
#pragma once

#include "core/ConfigCaches.h"
#include <QString>

#include <array>
#include <cstdint>

constexpr int kEmergencyTableSize = 512;
constexpr int kEmergencyEntrySize = 32;
constexpr int kTerminalEmergencyOffset = 5892; // in the type-98 block
constexpr int kReaderEmergencyOffset = 6948;   // in the type-80 block

// Fields of an entry, by their offset.
enum EmergencyField {
    kEmSwitch = 0,
    kEmOutput = 2,
    kEmInputMs = 4,
    kEmOnMs = 6,
    kEmOffMs = 8,
    kEmRepeat = 10
};

using EmergencyTable = std::array<uint8_t, kEmergencyTableSize>;

class CEmergencyIOLogic {
  public:
    EmergencyTable m_Table{};

    int Unit() const { return m_unit; }
    int Input() const { return m_input; }
    // A unit change shows its input 0; an input change keeps the unit.
    void SetUnit(int unit);
    void SetInput(int input);
    int Field(EmergencyField field) const;
    // Stores a field of the shown entry: an empty text is 0; a number the 16-bit field cannot hold
    // is refused with the range message naming the field (false, nothing stored).
    bool SetFieldText(EmergencyField field, const QString& text);
    void SetField(EmergencyField field, int value);
    // "저장": the table into the current device's block (read, patch, write with the size read);
    // 1 written, 0 refused or failed (message 4512 shown).
    int Save();

  private:
    int m_unit = 0;
    int m_input = 0;
};

// What a caller hands the shared protocol: its cached table, the flag telling whether the cache
// holds the device's block, and the block that holds the table on the device.
struct EmergencySource {
    uint32_t deviceId = 0;
    const LoadedFlag* loadedFlag = nullptr;
    uint8_t* cachedTable = nullptr; // 512 bytes in the caller's cache
    int type = 98;
    int offset = kTerminalEmergencyOffset;
};
// The terminal network form's source (the current terminal's cache element), or one with a null
// table when there is none.
EmergencySource TerminalEmergencySource(uint32_t deviceId);
// Reads the table from the device when the flag is clear (message 4511 and 0 on failure); 1 when
// the cached table may be shown.
int LoadEmergencyTable(const EmergencySource& source);
