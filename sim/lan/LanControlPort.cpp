/*
 * Turns one line of control text into a reply, either reading bytes of a simulated device's block
 * or restarting the device with some bytes changed. A restart first parses its changes, then
 * checks them against the device's blocks, and only then hands the simulator a function that
 * applies them. Failures come back as text starting with "error: ". The handler keeps a reference
 * to the simulator, which must outlive it.
 */
#include "lan/LanControlPort.h"

#include "lan/LanPeerSimulator.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace portavia::sim {

namespace {

constexpr const char* kHelp = "commands:\n"
                              "  show ID TYPE OFFSET COUNT   COUNT bytes of block TYPE from OFFSET\n"
                              "  restart ID TYPE:OFFSET=HEX...\n"
                              "                              the device restarts with other values: the\n"
                              "                              bytes HEX at OFFSET of block TYPE (decimal)\n";

struct Change {
    uint16_t type = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

bool change(const std::string& word, Change& out) {
    const size_t colon = word.find(':');
    const size_t equals = word.find('=');
    uint32_t type = 0;
    // "96:40=80" splits into type 96, offset 40 and the hexadecimal bytes 80. A type above 65535
    // is refused here because the cast below would silently cut it to 16 bits. On failure out may
    // already hold the offset, so the caller must not use it.
    if (colon == std::string::npos || equals == std::string::npos || equals < colon ||
        !ControlNumber(word.substr(0, colon), false, type) || type > 0xFFFF ||
        !ControlNumber(word.substr(colon + 1, equals - colon - 1), false, out.offset) ||
        !ControlHexBytes(word.substr(equals + 1), out.bytes)) {
        return false;
    }
    out.type = static_cast<uint16_t>(type);
    return true;
}

} // namespace

ControlHandler LanControlHandler(LanPeerSimulator& sim) {
    return [&sim](const std::string& line) -> std::string {
        const std::vector<std::string> words = ControlWords(line);
        const std::string& command = words.at(0);
        if (command == "help") {
            return kHelp;
        }
        uint32_t id = 0;
        if (words.size() >= 2 && !ControlNumber(words[1], false, id)) {
            return "error: no device " + words[1];
        }
        try {
            if (command == "show" && words.size() == 5) {
                uint32_t type = 0;
                uint32_t offset = 0;
                uint32_t count = 0;
                if (!ControlNumber(words[2], false, type) || !ControlNumber(words[3], false, offset) ||
                    !ControlNumber(words[4], false, count)) {
                    return "error: show ID TYPE OFFSET COUNT, in decimal";
                }
                const auto block = sim.block(id, static_cast<uint16_t>(type));
                // The sum is made in 64 bits: offset 4294967295 with count 2 would wrap to 1 in 32
                // bits and pass the check.
                if (!block || uint64_t(offset) + count > block->size()) {
                    return "error: device " + words[1] + " holds no such bytes";
                }
                return ControlHex(block->data() + offset, count);
            }
            if (command == "restart" && words.size() >= 2) {
                // No changes are needed: "restart 3" gives an empty list and still restarts the
                // device.
                std::vector<Change> changes(words.size() - 2);
                for (size_t i = 2; i < words.size(); ++i) {
                    if (!change(words[i], changes[i - 2])) {
                        return "error: a change is TYPE:OFFSET=HEX: " + words[i];
                    }
                }
                // Every change is checked before the restart, so one bad change refuses the whole
                // command and leaves the device as it was.
                for (const Change& c : changes) {
                    const auto block = sim.block(id, c.type);
                    if (!block || c.offset + c.bytes.size() > block->size()) {
                        return "error: device " + words[1] + " holds no such bytes: block " +
                               std::to_string(c.type) + " at +" + std::to_string(c.offset);
                    }
                }
                // The copy has no bounds check of its own and relies on the loop above. Changes
                // apply in the order typed, so where two overlap the later one wins.
                sim.restartWithOtherValues(id, [&](std::map<uint16_t, std::vector<uint8_t>>& blocks) {
                    for (const Change& c : changes) {
                        std::copy(c.bytes.begin(), c.bytes.end(), blocks[c.type].begin() + c.offset);
                    }
                });
                return "device " + words[1] + ": restarted with " + std::to_string(changes.size()) +
                       " changes";
            }
        } catch (const std::out_of_range&) {
            return "error: no device " + words[1];
        }
        return "error: unknown command: " + line + "\n" + kHelp;
    };
}

} // namespace portavia::sim
