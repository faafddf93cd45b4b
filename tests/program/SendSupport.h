// What the send tests store and look at: users and access rules as an earlier run stored them, a
// terminal's firmware text, and the users a simulated terminal holds.
#pragma once

#include "terminal/TerminalSimulator.h"

#include <cstdint>
#include <set>

namespace e2e {

// The holiday groups StoreExtendedRules stores.
inline constexpr int kHolidayGroups[] = {1, 2, 3};

// Users 1..count as the user list stores a new user, each with one template (its bytes the user's
// number) or none.
void StoreUsers(uint32_t count, bool withTemplate = true);

// The extended access model chosen, holiday groups 1 to 3 (one day each) and access group 7 "직원".
void StoreExtendedRules();

// The firmware text of the terminal's system information (batches from 1.4 on).
void SetFirmware(portavia::sim::SimTerminal& terminal, const char* firmware);

// The users the simulated terminal holds.
std::set<uint32_t> HeldUsers(portavia::sim::TerminalSimulator& sim, uint32_t id);

} // namespace e2e
