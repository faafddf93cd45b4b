// The two records a Wiegand output format is edited in, and where their words lie.
//
// WiegandSettings (reader Wiegand forms and card settings), 94 signed 32-bit words:
//   0 kind (1 standard 26-bit, 2 pass-through, 3 custom), 1 total bits,
//   2..60 format data (by kind, below), 61+j fixed value of field j (61: facility code),
//   73+j 1 when field j has a fixed value, 85/86 the reader's input switch and output mode,
//   87 ABA Track II output, 88 its digit count, 89 pulse width, 90 pulse interval (microseconds),
//   91 send the fail ID, 92 the fail ID, 93 invert the parity bits on failure.
// Format data, pass-through: 2 field count, 3+2j start, 4+2j length.
// Format data, custom: 2 field count, 3 ID-field mask, 4+2j start, 5+2j length (12 fields),
//   28 parity count, 29+4k position, 30+4k type (0 even, 1 odd), 31+4k..32+4k coverage mask.
//
// TQWiegandConfig (terminals, and inside the Quillet Plus reader block), 300 bytes: two words the
// program only carries, then words 0..60 above moved 8 bytes on, then the 12 fixed values at +252
// (a fixed value of 0 means none; there are no flag words).
#pragma once

#include "core/WiegandSettings.h"

#include <cstdint>
#include <cstring>

static_assert(61 * 4 == 244 && 73 * 4 == 292 && 93 * 4 == 372);

constexpr int kTQWiegandConfigSize = 300;
static_assert(8 + 61 * 4 == 252 && 252 + 12 * 4 == kTQWiegandConfigSize);

constexpr int kWiegandCells = 64;
constexpr int kWiegandMaxFields = 12;
constexpr int kWiegandMaxParities = 8;
constexpr int kWiegandMaxIdBits = 32;

enum WiegandKind { kWiegandStandard = 1, kWiegandPassThrough = 2, kWiegandCustom = 3 };
enum WiegandRole { kRoleI = 0, kRoleE = 1, kRoleO = 2, kRoleBlank = 3 };

// Where the format words of a record lie.
struct WiegandLayout {
    int base = 0;           // byte offset of word 0 (the kind)
    int size = 376;         // bytes of the record
    bool fixedFlags = true; // flag words at 73+j; without them a fixed value of 0 means none

    static WiegandLayout Settings() { return {0, 376, true}; }
    static WiegandLayout Terminal() { return {8, kTQWiegandConfigSize, false}; }
};

// Word access to a record by the word numbers of WiegandSettings.
class CWiegandRecord {
  public:
    CWiegandRecord() = default;
    CWiegandRecord(uint8_t* bytes, WiegandLayout layout) : m_bytes(bytes), m_layout(layout) {}

    bool IsNull() const { return m_bytes == nullptr; }
    const WiegandLayout& Layout() const { return m_layout; }
    uint8_t* Bytes() const { return m_bytes; }

    // Word n (WiegandSettings numbering); words outside the record read 0 and are not written.
    int32_t Word(int n) const;
    void SetWord(int n, int32_t value);

    int Kind() const { return Word(0); }
    int TotalBits() const { return Word(1); }

    // The format data read inside the record's limits: counts at most 12 fields and 8 parity bits,
    // positions and lengths inside the 64 bits.
    int FieldCount() const;
    int FieldStart(int j) const;
    int FieldLength(int j) const;
    bool IsIdField(int j) const; // pass-through: every field
    int ParityCount() const;
    int ParityPosition(int k) const;
    int ParityType(int k) const;
    uint64_t ParityMask(int k) const;
    void SetParityMask(int k, uint64_t mask);

    // Fixed value of field j (field 0 of the standard format is the facility code) and its flag.
    uint32_t FixedValue(int j) const;
    bool HasFixedValue(int j) const;
    void SetFixedValue(int j, uint32_t value);
    // Clearing the flag: the settings keep the value word, the terminal record stores 0.
    void SetFixedFlag(int j, bool on);

  private:
    uint8_t* m_bytes = nullptr;
    WiegandLayout m_layout;
};
