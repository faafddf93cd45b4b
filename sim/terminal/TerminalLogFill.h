// Filling a simulated terminal's log with generated events (logs/SimLogEvents.h).
#pragma once

#include "logs/SimLogEvents.h"
#include "terminal/TerminalLogCommands.h"

namespace portavia::sim {

// The terminal's record of an event (the terminal's own log: sub-device 0).
LogRecordBytes TerminalLogRecord(const SimLogEvent& event);
// Appends count generated events to the terminal's log (see GenerateLogEvents).
void FillTerminalLog(TerminalSimulator& simulator, uint32_t terminalId, size_t count,
                     int64_t now = LocalDeviceNow(), uint32_t seed = 20261214);
// Records one event as the terminal does: into its log and its event cache.
void AddTerminalLog(TerminalSimulator& simulator, uint32_t terminalId, const SimLogEvent& event);

} // namespace portavia::sim
