// What a terminal simulator was written by the configuration pages: the config writes addressed to a
// terminal, and the output time its I/O block holds. Header only.
#pragma once

#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace e2e {

constexpr uint16_t kWriteConfigCommand = 49;
constexpr int kIoBlock = 2;
constexpr int kOutputTimeOffset = 20;

// How many config writes the terminal with the ID got.
inline int ConfigWritesTo(const portavia::sim::TerminalSimulator& terminals, uint32_t id) {
    int writes = 0;
    for (const auto& frame : terminals.frames()) {
        writes += frame.header.terminalId == id && frame.header.command == kWriteConfigCommand ? 1 : 0;
    }
    return writes;
}

// The output time the terminal holds in its I/O block (nothing when it was never written).
inline std::optional<uint32_t> OutputTimeOf(portavia::sim::TerminalSimulator& terminals, uint32_t id) {
    return terminals.with(id, [](portavia::sim::SimTerminal& t) -> std::optional<uint32_t> {
        const auto& blocks = t.state<portavia::sim::ConfigStore>().blocks;
        const auto found = blocks.find(kIoBlock);
        if (found == blocks.end() || found->second.size() < kOutputTimeOffset + 4u) {
            return std::nullopt;
        }
        uint32_t value = 0;
        std::memcpy(&value, found->second.data() + kOutputTimeOffset, 4);
        return value;
    });
}

} // namespace e2e
