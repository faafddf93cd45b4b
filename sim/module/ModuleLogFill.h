// Filling a simulated module reader's log with generated events (logs/SimLogEvents.h).
#pragma once

#include "logs/SimLogEvents.h"
#include "module/ModuleSimRules.h"

namespace portavia::sim {

// The reader's 16-byte record of an event: event, source, calendar fields, user ID.
LogRecord ModuleLogRecord(const SimLogEvent& event);
// Appends count generated events to the module's log (see GenerateLogEvents).
void FillModuleLog(ModuleRulesSim& rules, uint16_t moduleId, size_t count, int64_t now = LocalDeviceNow(),
                   uint32_t seed = 20261214);
// Records one event as the reader does: into its log and its log cache.
void AddModuleLog(ModuleRulesSim& rules, uint16_t moduleId, const SimLogEvent& event);

} // namespace portavia::sim
