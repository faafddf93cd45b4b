// What a terminal simulator received during monitoring: its frames per device and command, and the
// log cache clears a device got before its first cache read (those of the monitoring start; a poll
// that has read events clears the cache after its read).
#pragma once

#include "terminal/TerminalSimulator.h"

#include <cstdint>

namespace e2e {

constexpr uint16_t kClearLogCache = 16;
constexpr uint16_t kReadLogCache = 17;

// The frames the simulator received for device `id`, of `command` only when it is not negative.
inline int Frames(const portavia::sim::TerminalSimulator& sim, uint32_t id, int command = -1) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        n += frame.header.terminalId == id && (command < 0 || frame.header.command == command) ? 1 : 0;
    }
    return n;
}

inline int ClearsBeforeTheFirstRead(const portavia::sim::TerminalSimulator& sim, uint32_t id) {
    int n = 0;
    for (const auto& frame : sim.frames()) {
        if (frame.header.terminalId != id) {
            continue;
        }
        if (frame.header.command == kReadLogCache) {
            break;
        }
        n += frame.header.command == kClearLogCache ? 1 : 0;
    }
    return n;
}

} // namespace e2e
