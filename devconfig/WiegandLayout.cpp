/*
 * Reads and writes the numbered words of a Wiegand record in either of its two layouts. Each typed
 * accessor goes through Word or SetWord, which add the layout's base offset and check the record's
 * size. The field count, starts, lengths and the parity count are clamped on reading, while parity
 * positions, types and masks come back as stored.
 */
#include "devconfig/WiegandLayout.h"

#include <algorithm>

int32_t CWiegandRecord::Word(int n) const {
    const int offset = m_layout.base + 4 * n;
    // In the terminal layout (base 8, size 300) word 72 ends at byte 300 and still fits; word 73
    // would end at 304 and reads 0.
    if (m_bytes == nullptr || n < 0 || offset + 4 > m_layout.size) {
        return 0;
    }
    int32_t value = 0;
    std::memcpy(&value, m_bytes + offset, 4);
    return value;
}

void CWiegandRecord::SetWord(int n, int32_t value) {
    const int offset = m_layout.base + 4 * n;
    if (m_bytes == nullptr || n < 0 || offset + 4 > m_layout.size) {
        return;
    }
    std::memcpy(m_bytes + offset, &value, 4);
}

int CWiegandRecord::FieldCount() const {
    return std::clamp(Word(2), 0, kWiegandMaxFields);
}

int CWiegandRecord::FieldStart(int j) const {
    const int word = Kind() == kWiegandPassThrough ? 3 + 2 * j : 4 + 2 * j;
    return std::clamp(Word(word), 0, kWiegandCells);
}

int CWiegandRecord::FieldLength(int j) const {
    const int word = Kind() == kWiegandPassThrough ? 4 + 2 * j : 5 + 2 * j;
    // The limit depends on the start: a field starting at 60 can be at most 4 bits long, one
    // starting at 64 has length 0.
    return std::clamp(Word(word), 0, kWiegandCells - FieldStart(j));
}

bool CWiegandRecord::IsIdField(int j) const {
    return Kind() == kWiegandPassThrough || ((static_cast<uint32_t>(Word(3)) >> j) & 1u) != 0;
}

int CWiegandRecord::ParityCount() const {
    return std::clamp(Word(28), 0, kWiegandMaxParities);
}

int CWiegandRecord::ParityPosition(int k) const {
    return Word(29 + 4 * k);
}

int CWiegandRecord::ParityType(int k) const {
    return Word(30 + 4 * k);
}

uint64_t CWiegandRecord::ParityMask(int k) const {
    // The casts to uint32_t prevent sign extension; a low word of -1 would otherwise set all 32
    // upper bits of the mask.
    return static_cast<uint64_t>(static_cast<uint32_t>(Word(31 + 4 * k))) |
           (static_cast<uint64_t>(static_cast<uint32_t>(Word(32 + 4 * k))) << 32);
}

// k must be 0..7: the last mask lies in words 59 and 60, directly before the fixed values at 61.
void CWiegandRecord::SetParityMask(int k, uint64_t mask) {
    SetWord(31 + 4 * k, static_cast<int32_t>(static_cast<uint32_t>(mask)));
    SetWord(32 + 4 * k, static_cast<int32_t>(static_cast<uint32_t>(mask >> 32)));
}

uint32_t CWiegandRecord::FixedValue(int j) const {
    return static_cast<uint32_t>(Word(61 + j));
}

bool CWiegandRecord::HasFixedValue(int j) const {
    return m_layout.fixedFlags ? Word(73 + j) != 0 : FixedValue(j) != 0;
}

void CWiegandRecord::SetFixedValue(int j, uint32_t value) {
    if (j >= 0 && j < kWiegandMaxFields) {
        SetWord(61 + j, static_cast<int32_t>(value));
    }
}

void CWiegandRecord::SetFixedFlag(int j, bool on) {
    if (j < 0 || j >= kWiegandMaxFields) {
        return;
    }
    // Without flag words a value other than 0 is itself the flag, so switching on writes nothing
    // here; the caller has to store the value.
    if (m_layout.fixedFlags) {
        SetWord(73 + j, on ? 1 : 0);
    } else if (!on) {
        SetWord(61 + j, 0);
    }
}
