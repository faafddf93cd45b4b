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

constexpr const char* kHelp =
    "commands:\n"
    "  show [ID]             what the terminal (every terminal without ID) holds\n"
    "  present ID [SERIAL]   a card held to the terminal: with SERIAL (hexadecimal)\n"
    "                        a new blank card, whose number the card reader also\n"
    "                        reads once; without, the card that was there before\n"
    "  remove ID             the card taken away\n";

std::string number(uint64_t value) {
    return std::to_string(value);
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    if (b.size() < at + 4) {
        return 0;
    }
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

std::string describe(SimTerminal& t) {
    std::string text = "terminal " + number(t.id()) + ": type " + number(t.deviceType()) + ", model \"" +
                       simModelText(t) + "\", search answer " + number(searchTypeOf(t.deviceType())) + "\n";
    const MifareStore& mifare = t.state<MifareStore>();
    text += "  site keys (last key change): current " + ControlKey(mifare.keys.data()) + ", primary " +
            ControlKey(mifare.keys.data() + 6) + ", secondary " + ControlKey(mifare.keys.data() + 12) + "\n";
    text += "  Mifare configuration:";
    for (size_t at = 0; at + 4 <= mifare.configuration.size(); at += 4) {
        text += " " + number(u32(mifare.configuration, at));
    }
    text += "\n";
    if (!mifare.cardPresent) {
        text += "  card: none\n";
    } else {
        const size_t templates = mifare.card.size() > 13 ? mifare.card[13] : 0;
        text += "  card: serial " + ControlHex32(u32(mifare.card, 0)) + ", user " +
                number(u32(mifare.card, 4)) + ", " + number(templates) + " templates; header " +
                ControlHex(mifare.card.data(), std::min(mifare.card.size(), MifareStore::kHeaderSize)) + "\n";
    }
    const auto& input = t.state<PresentedInput>();
    text += input.card ? "  card reader: card " + ControlHex32(input.card->id) + " waiting to be read\n"
                       : "  card reader: nothing waiting\n";
    return text;
}

bool terminalId(TerminalSimulator& sim, const std::string& word, uint32_t& id, std::string& error) {
    if (!ControlNumber(word, false, id) || sim.terminal(id) == nullptr) {
        error = "error: no terminal " + word;
        return false;
    }
    return true;
}

} // namespace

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
                        mifare.card[i] = static_cast<uint8_t>(serial >> (8 * i));
                    }
                    mifare.templateSize = 0;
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
                t.state<MifareStore>().cardPresent = false;
                t.state<PresentedInput>().card.reset();
                return "terminal " + number(id) + ": card removed";
            });
        }
        return "error: unknown command: " + line + "\n" + kHelp;
    };
}

} // namespace portavia::sim
