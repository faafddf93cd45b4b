// Display names of the event codes that devices write into their log records.
#pragma once

#include <QString>

#include <array>
#include <cstdint>

// The event table of the log filters and of monitoring: 87 codes. The code at position i < 42 is
// named by string 6000 + i; the others have names of their own (GetEventName).
constexpr int kEventNameFirstString = 6000;
constexpr size_t kNamedEventCount = 42;
extern const std::array<uint8_t, 87> g_EventCodes;

// The display name of an event code: the event table's string, else the string of a further code,
// else string 30004 "알수 없음 (%02x)" with the code.
QString GetEventName(unsigned code);
