// What a terminal simulator was written by the configuration pages: the config writes addressed to a
// terminal, and the output time its I/O block holds; and the system information and door a terminal
// is given. Header only.
#pragma once

#include "core/ConfigCaches.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSimulator.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace e2e {

constexpr uint16_t kWriteConfigCommand = 49;
constexpr int kSysInfoBlock = 65;
constexpr int kDoorBlock = 96;
constexpr int kDoorCountOffset = 136;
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

// Gives the terminal with the ID its system information: the model text and the firmware version.
inline void GiveSystemInfo(portavia::sim::TerminalSimulator& terminals, uint32_t id, const char* model,
                           const char* firmware) {
    std::vector<uint8_t> block(kSysInfoBlockSize, 0);
    std::memcpy(block.data() + kSysInfoModelOffset, model, std::strlen(model));
    std::memcpy(block.data() + kSysInfoFirmwareOffset, firmware, std::strlen(firmware));
    terminals.with(id, [&](portavia::sim::SimTerminal& terminal) {
        terminal.state<portavia::sim::ConfigStore>().blocks[kSysInfoBlock] = block;
        return 0;
    });
}

// Gives the terminal with the ID one door (the door count of its door block).
inline void GiveOneDoor(portavia::sim::TerminalSimulator& terminals, uint32_t id) {
    std::vector<uint8_t> block(kDoorBlockSize, 0);
    const uint32_t count = 1;
    std::memcpy(block.data() + kDoorCountOffset, &count, sizeof count);
    terminals.with(id, [&](portavia::sim::SimTerminal& terminal) {
        terminal.state<portavia::sim::ConfigStore>().blocks[kDoorBlock] = block;
        return 0;
    });
}

} // namespace e2e
