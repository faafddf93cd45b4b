/*
 * Packs generated events into 16-byte reader records and puts them in a module's log. Both writers
 * reach the log through the rules object's With call; the bulk one makes its events beforehand and
 * appends them directly, the single one goes through AddLog.
 */
#include "module/ModuleLogFill.h"

#include <ctime>

namespace portavia::sim {

LogRecord ModuleLogRecord(const SimLogEvent& e) {
    const time_t t = time_t(e.time);
    tm c{};
    // The time is wall-clock seconds, so a local conversion would shift it a second time.
    gmtime_r(&t, &c);
    LogRecord r{};
    r[0] = e.event;
    r[1] = e.source;
    // Years count from 2000: 2026 is stored as 26.
    r[2] = uint8_t(c.tm_year + 1900 - 2000);
    r[3] = uint8_t(c.tm_mon + 1);
    r[4] = uint8_t(c.tm_mday);
    r[5] = uint8_t(c.tm_hour);
    r[6] = uint8_t(c.tm_min);
    r[7] = uint8_t(c.tm_sec);
    for (int i = 0; i < 4; ++i) {
        r[size_t(8 + i)] = uint8_t(e.userId >> (8 * i));
    }
    return r;
}

void FillModuleLog(ModuleRulesSim& rules, uint16_t moduleId, size_t count, int64_t now, uint32_t seed) {
    // Adding the ID gives readers different series from one seed.
    const std::vector<SimLogEvent> events = GenerateLogEvents(count, now, 7, seed + moduleId);
    rules.With([&](ModuleRulesSim& r) {
        auto& log = r.State(moduleId).log;
        log.reserve(log.size() + events.size());
        for (const SimLogEvent& e : events) {
            log.push_back(ModuleLogRecord(e));
        }
        return 0;
    });
}

void AddModuleLog(ModuleRulesSim& rules, uint16_t moduleId, const SimLogEvent& event) {
    rules.With([&](ModuleRulesSim& r) {
        r.State(moduleId).AddLog(ModuleLogRecord(event));
        return 0;
    });
}

} // namespace portavia::sim
