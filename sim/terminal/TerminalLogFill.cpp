/*
 * Turns generated events into log records and puts them into a terminal's LogStore, either in bulk
 * or one at a time.
 */
#include "terminal/TerminalLogFill.h"

namespace portavia::sim {

LogRecordBytes TerminalLogRecord(const SimLogEvent& e) {
    return makeLogRecord(e.event, uint32_t(e.time), e.userId, e.tnaEvent);
}

void FillTerminalLog(TerminalSimulator& simulator, uint32_t terminalId, size_t count, int64_t now,
                     uint32_t seed) {
    // Adding the terminal ID to the seed gives each terminal its own seed under one common base.
    const std::vector<SimLogEvent> events = GenerateLogEvents(count, now, 7, seed + terminalId);
    simulator.with(terminalId, [&](SimTerminal& t) {
        // The bulk fill appends to the log alone, whereas AddTerminalLog goes through record() and
        // so also reaches the event cache.
        auto& records = t.state<LogStore>().records;
        records.reserve(records.size() + events.size());
        for (const SimLogEvent& e : events) {
            records.push_back(TerminalLogRecord(e));
        }
        return 0;
    });
}

void AddTerminalLog(TerminalSimulator& simulator, uint32_t terminalId, const SimLogEvent& event) {
    simulator.with(terminalId, [&](SimTerminal& t) {
        t.state<LogStore>().record(TerminalLogRecord(event));
        return 0;
    });
}

} // namespace portavia::sim
