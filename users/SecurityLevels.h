// The terminal security-level codes and the reader levels they pair with.
#pragma once

#include <array>

// Terminal level codes; 260 means the device's own setting.
constexpr std::array<int, 6> TQSecurityLevelCodes = {260, 261, 262, 263, 264, 265};
// The reader level paired with each code, by position (11 stands second).
constexpr std::array<int, 6> TQSecurityLevelReaderValues = {0, 11, 1, 3, 5, 7};

// The terminal code for a reader level: 260 for 10 (always pass); otherwise the code of the first
// position, in table order, whose paired value is not less than the level; 0 when there is none.
int ReaderToTQSecurityLevel(int readerLevel);

// The PC reader level of each security code a reader stores (0-12); shared by the device-user
// comparison, the reader sender and the reader security-level list.
constexpr std::array<int, 13> ReaderLevelByCode = {0, 11, 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

// The reader level paired with a terminal code; 0 for any other code.
int TQSecurityLevelToReader(int code);

// 1 when the terminal code stands for reader level v: 260 with v 0, or the code at position k+1 for
// some k (0-4) with value[k] < v <= value[k+1], positions in table order; else 0.
int TQSecurityLevelInRange(int readerLevel, int code);

// The PC reader level a reader's stored security code reads as; codes without an entry (the record's
// field holds 4 bits, the table 13 entries) read as -1, which equals no level.
int ReaderLevelOfCode(int code);

// The code a reader stores for a PC reader level: 0 for 10 (always pass); otherwise the last code 0-11
// whose level equals it, 0 when none.
int ReaderCodeOfLevel(int readerLevel);
