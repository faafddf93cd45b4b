// Access tables and blacklist of a simulated terminal: state and command handlers (80-90, 182-184).
#pragma once

#include "terminal/TerminalSimulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace portavia::sim {

using TableRecord = std::vector<uint8_t>;

// Record sizes of the tables as the firmware keeps them.
inline constexpr size_t kScheduleSize = 180;
inline constexpr size_t kHolidaySize = 124;
inline constexpr size_t kGroupSize = 104;
inline constexpr size_t kScheduleExSize = 232;
inline constexpr size_t kHolidayExSize = 304;
inline constexpr size_t kGroupExSize = 312;

// One classic table: records by their index (the first 32-bit field), at most limit of them.
struct ClassicTable {
    std::map<uint32_t, TableRecord> records;
    size_t limit = 0;
};

// One extended table: records in the order written, at most limit of them.
struct ExtendedTable {
    std::vector<TableRecord> records;
    size_t limit = 0;
};

struct AccessTableStore {
    ClassicTable schedules{{}, 64};
    ClassicTable holidays{{}, 16};
    ClassicTable groups{{}, 64};
    ExtendedTable schedulesEx{{}, 128}; // table kind 1 of commands 89 and 90
    ExtendedTable holidaysEx{{}, 32};   // kind 2
    ExtendedTable groupsEx{{}, 128};    // kind 3
    // Fault: the reads announce this record count in word 1 instead of the true one.
    std::optional<uint32_t> announcedCount;

    ExtendedTable* extended(uint16_t kind);
};

using BlacklistEntryBytes = std::array<uint8_t, 8>;

struct BlacklistStore {
    std::vector<BlacklistEntryBytes> entries;
    size_t capacity = 1000;
    std::optional<uint32_t> announcedCount; // fault, as for the access tables
};

// A record of size bytes whose first 32-bit field is index; the other bytes follow a pattern of
// the index, so that records can be told apart.
TableRecord makeTableRecord(size_t size, uint32_t index);
// A blacklist entry: kind (1 user ID, 2 card number) and value.
BlacklistEntryBytes makeBlacklistEntry(uint8_t kind, uint32_t value);

void installTableCommands(TerminalSimulator& simulator);

} // namespace portavia::sim
