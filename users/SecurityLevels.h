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
