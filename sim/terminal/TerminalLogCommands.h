// The event log of a simulated terminal: state and command handlers (16-21).
#pragma once

#include "terminal/TerminalSimulator.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace portavia::sim {

// One 16-byte log record: event, sub-event, time-and-attendance event (16 bits), time, user ID,
// sub-device ID.
using LogRecordBytes = std::array<uint8_t, 16>;

LogRecordBytes makeLogRecord(uint8_t event, uint32_t time, uint32_t userId, uint16_t tnaEvent = 0,
                             uint8_t subEvent = 0, uint32_t deviceId = 0);

struct LogStore {
    std::vector<LogRecordBytes> records; // the log, oldest first
    std::vector<LogRecordBytes> cache;   // events since the cache was last cleared
    size_t cacheCapacity = 64;           // the oldest cached event is dropped beyond this
    size_t blockSize = 32768;            // records per reply of a log read
    bool monitoring = false;             // set by command 21
    // Fault: the reads announce this record count in word 1 instead of the true one.
    std::optional<uint32_t> announcedCount;

    // The query of the last log read: its times and where the next block starts.
    uint32_t queryStart = 0;
    uint32_t queryEnd = 0;
    size_t next = 0;

    // An event as the terminal records it: into the log and the cache.
    void record(const LogRecordBytes& r);
};

void installLogCommands(TerminalSimulator& simulator);

} // namespace portavia::sim
