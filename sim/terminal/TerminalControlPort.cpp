/*
 * Turns lines of text into looks at, and changes to, the state of simulated terminals, and answers
 * each with text. The handler splits a line into words and checks the arguments before it changes
 * anything, so a refused command leaves the terminals as they were. Cards are presented and
 * removed inside sim.with, which holds the terminal's mutex. The changes of a restart are first
 * parsed into a list, then applied by a callback that the simulator runs as part of the restart.
 */
#include "terminal/TerminalControlPort.h"

#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace portavia::sim {

namespace {

// This text is the answer to help and is also appended to the unknown-command error, so it has to
// follow the word counts that the handler accepts.
constexpr const char* kHelp =
    "commands:\n"
    "  show [ID]             what the terminal (every terminal without ID) holds\n"
    "  present ID [SERIAL]   a card held to the terminal: with SERIAL (hexadecimal)\n"
    "                        a new blank card, whose number the card reader also\n"
    "                        reads once; without, the card that was there before\n"
    "  remove ID             the card taken away\n"
    "  restart ID close|reset PLACE=HEX...\n"
    "                        the terminal restarts with other values: at each PLACE\n"
    "                        (TYPE:OFFSET in a configuration block, mifare:OFFSET in\n"
    "                        the Mifare configuration, decimal) the bytes HEX; then\n"
    "                        its connections close (close), or answer their next\n"
    "                        request with a TCP reset (reset)\n";

std::string number(uint64_t value) {
    return std::to_string(value);
}

// Reads a little-endian word: the bytes 10 27 00 00 give 10000. Where fewer than four bytes are
// left it gives 0 instead of reading past the end.
uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    if (b.size() < at + 4) {
        return 0;
    }
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Has to run inside sim.with, because simModelText needs the terminal's mutex held.
std::string describe(SimTerminal& t) {
    std::string text = "terminal " + number(t.id()) + ": type " + number(t.deviceType()) + ", model \"" +
                       simModelText(t) + "\", search answer " + number(searchTypeOf(t.deviceType())) + "\n";
    const MifareStore& mifare = t.state<MifareStore>();
    // The 18 key bytes are three keys of six, starting at 0, 6 and 12.
    text += "  site keys (last key change): current " + ControlKey(mifare.keys.data()) + ", primary " +
            ControlKey(mifare.keys.data() + 6) + ", secondary " + ControlKey(mifare.keys.data() + 12) + "\n";
    text += "  Mifare configuration:";
    // Stops before an incomplete word at the end; the usual 128 bytes print as 32 numbers.
    for (size_t at = 0; at + 4 <= mifare.configuration.size(); at += 4) {
        text += " " + number(u32(mifare.configuration, at));
    }
    text += "\n";
    if (!mifare.cardPresent) {
        text += "  card: none\n";
    } else {
        // Byte 13 of the card header holds the template count; a card too short to have that byte
        // shows 0.
        const size_t templates = mifare.card.size() > 13 ? mifare.card[13] : 0;
        text += "  card: serial " + ControlHex32(u32(mifare.card, 0)) + ", user " +
                number(u32(mifare.card, 4)) + ", " + number(templates) + " templates; header " +
                ControlHex(mifare.card.data(), std::min(mifare.card.size(), MifareStore::kHeaderSize)) + "\n";
    }
    const auto& input = t.state<PresentedInput>();
    // This is the card number waiting for command 39, kept apart from the Mifare card above: once
    // read it is gone here while that card may still be present.
    text += input.card ? "  card reader: card " + ControlHex32(input.card->id) + " waiting to be read\n"
                       : "  card reader: nothing waiting\n";
    return text;
}

// One change of a restart: the bytes at an offset of a block (kWholeMifareConfiguration: the Mifare
// configuration).
struct RestartChange {
    uint32_t block = 0;
    uint32_t offset = 0;
    std::vector<uint8_t> bytes;
};

// TYPE:OFFSET=HEX or mifare:OFFSET=HEX; false with a reason in error.
bool restartChange(const std::string& word, RestartChange& change, std::string& error) {
    const size_t colon = word.find(':');
    const size_t equals = word.find('=');
    // Set in advance for the returns below that give no reason of their own. It stays filled on
    // success too, so callers may read it just after a false result.
    error = "error: a change is TYPE:OFFSET=HEX or mifare:OFFSET=HEX: " + word;
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) {
        return false;
    }
    const std::string block = word.substr(0, colon);
    uint32_t type = 0;
    // The size of the Mifare configuration; a numbered block replaces it with its own size below.
    size_t size = 128;
    if (block == "mifare") {
        change.block = kWholeMifareConfiguration;
    } else if (ControlNumber(block, false, type) && type <= 0xFFFF &&
               simConfigBlockSize(uint16_t(type)) != 0) {
        change.block = type;
        size = simConfigBlockSize(uint16_t(type));
    } else {
        error = "error: no configuration block type " + block;
        return false;
    }
    if (!ControlNumber(word.substr(colon + 1, equals - colon - 1), false, change.offset) ||
        !ControlHexBytes(word.substr(equals + 1), change.bytes)) {
        return false;
    }
    // This check is what keeps the copies in applyRestartChange inside the block. For mifare:126
    // with three bytes, 126 + 3 = 129 exceeds 128 and the change is refused.
    if (change.offset + change.bytes.size() > size) {
        error = "error: the bytes do not fit the block (" + number(size) + " bytes): " + word;
        return false;
    }
    return true;
}

// Relies on a change that restartChange accepted and does not check the bounds again. Changes made
// here are not entered in ConfigStore::writes, which a test can therefore still read as the PC's
// writes.
void applyRestartChange(SimTerminal& t, const RestartChange& change) {
    if (change.block == kWholeMifareConfiguration) {
        std::vector<uint8_t>& words = t.state<MifareStore>().configuration;
        words.resize(128, 0);
        std::copy(change.bytes.begin(), change.bytes.end(), words.begin() + change.offset);
        return;
    }
    const uint16_t type = static_cast<uint16_t>(change.block);
    auto& blocks = t.state<ConfigStore>().blocks;
    // A block never written starts from its factory content, so the bytes around the change keep
    // the values a read would have given.
    if (blocks.count(type) == 0) {
        blocks[type] = simFactoryConfigBlock(type, t.deviceType());
    }
    std::vector<uint8_t>& block = blocks[type];
    // Brings a stored block of another length to the full size first, so that the checked offset
    // lies inside it.
    block.resize(simConfigBlockSize(type), 0);
    std::copy(change.bytes.begin(), change.bytes.end(), block.begin() + change.offset);
}

bool terminalId(TerminalSimulator& sim, const std::string& word, uint32_t& id, std::string& error) {
    if (!ControlNumber(word, false, id) || sim.terminal(id) == nullptr) {
        error = "error: no terminal " + word;
        return false;
    }
    return true;
}

} // namespace

// The returned handler keeps a reference to the simulator, which must outlive it. A line needs at
// least one word, as at(0) throws on an empty list.
ControlHandler TerminalControlHandler(TerminalSimulator& sim) {
    return [&sim](const std::string& line) -> std::string {
        const std::vector<std::string> words = ControlWords(line);
        const std::string& command = words.at(0);
        uint32_t id = 0;
        std::string error;
        if (command == "help") {
            return kHelp;
        }
        if (command == "show" && words.size() <= 2) {
            if (words.size() == 2) {
                if (!terminalId(sim, words[1], id, error)) {
                    return error;
                }
                return sim.with(id, describe);
            }
            std::string text;
            for (uint32_t each : sim.terminalIds()) {
                // Each terminal is described under its own lock, one after another, so the whole
                // text is not a picture of a single moment.
                text += sim.with(each, describe);
            }
            return text;
        }
        if (command == "present" && (words.size() == 2 || words.size() == 3)) {
            if (!terminalId(sim, words[1], id, error)) {
                return error;
            }
            uint32_t serial = 0;
            if (words.size() == 3 && !ControlNumber(words[2], true, serial)) {
                return "error: the serial number is hexadecimal, at most 8 digits: " + words[2];
            }
            return sim.with(id, [&](SimTerminal& t) {
                MifareStore& mifare = t.state<MifareStore>();
                mifare.cardPresent = true;
                if (words.size() == 3) {
                    mifare.card.assign(MifareStore::kHeaderSize, 0);
                    for (size_t i = 0; i < 4; ++i) {
                        // The lowest byte goes first, as u32 reads it back: serial 1A2B3C4D is
                        // stored as 4D 3C 2B 1A.
                        mifare.card[i] = static_cast<uint8_t>(serial >> (8 * i));
                    }
                    mifare.templateSize = 0;
                    // The same number is left for the card reader, where one read uses it up.
                    // Presenting a card again without SERIAL skips this, so the reader gets
                    // nothing new.
                    t.state<PresentedInput>().card = PresentedInput::Card{serial, 0};
                    return "terminal " + number(id) + ": card " + ControlHex32(serial) + " presented";
                }
                return "terminal " + number(id) + ": card " + ControlHex32(u32(mifare.card, 0)) +
                       " presented again";
            });
        }
        if (command == "remove" && words.size() == 2) {
            if (!terminalId(sim, words[1], id, error)) {
                return error;
            }
            return sim.with(id, [&](SimTerminal& t) {
                // The card's bytes are kept, which lets a later present without SERIAL bring the
                // same card back.
                t.state<MifareStore>().cardPresent = false;
                t.state<PresentedInput>().card.reset();
                return "terminal " + number(id) + ": card removed";
            });
        }
        if (command == "restart" && words.size() >= 3) {
            if (!terminalId(sim, words[1], id, error)) {
                return error;
            }
            if (words[2] != "close" && words[2] != "reset") {
                return "error: a restart closes its connections (close) or resets them (reset): " + words[2];
            }
            // The first three words are the command, the ID and the mode, so a restart without
            // changes gives an empty list. All changes are parsed before the restart, and one bad
            // word stops it altogether.
            std::vector<RestartChange> changes(words.size() - 3);
            for (size_t i = 3; i < words.size(); ++i) {
                if (!restartChange(words[i], changes[i - 3], error)) {
                    return error;
                }
            }
            const bool close = words[2] == "close";
            sim.restartWithOtherValues(
                id,
                [&](SimTerminal& t) {
                    // Applied in the order typed, so where two changes overlap the later one wins.
                    for (const RestartChange& change : changes) {
                        applyRestartChange(t, change);
                    }
                },
                close ? TerminalSimulator::RestartLinks::Close
                      : TerminalSimulator::RestartLinks::ResetAtNextRequest);
            return "terminal " + number(id) + ": restarted with " + number(changes.size()) + " changes; " +
                   (close ? "its connections closed"
                          : "its connections answer their next request with a reset");
        }
        // Known commands with a wrong number of words end here as well, such as remove without an
        // ID.
        return "error: unknown command: " + line + "\n" + kHelp;
    };
}

} // namespace portavia::sim
