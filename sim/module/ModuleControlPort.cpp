#include "module/ModuleControlPort.h"

#include "module/ModuleSim.h"
#include "module/ModuleSimRules.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace portavia::sim {

namespace {

constexpr const char* kHelp =
    "commands:\n"
    "  show [ID]             what the reader (every reader without ID) holds\n"
    "  present ID [SERIAL]   a card held to the reader: with SERIAL (hexadecimal)\n"
    "                        a new blank card; without, the card that was there before\n"
    "  remove ID             the card taken away\n";

std::string number(uint64_t value) {
    return std::to_string(value);
}

uint32_t headerSerial(const SimCard& card) {
    uint32_t serial = 0;
    for (int i = 3; i >= 0; --i) {
        serial = serial << 8 | card.header[static_cast<size_t>(i)];
    }
    return serial;
}

std::string describe(uint16_t id, const RulesModule& m) {
    std::string text = "reader " + number(id) + ": primary key " + ControlKey(m.primaryKey.data()) +
                       ", secondary key " + ControlKey(m.secondaryKey.data()) + ", key option " +
                       number(static_cast<uint64_t>(m.keyOption)) +
                       ((m.keyOption & 1) != 0 ? " (secondary key used" : " (secondary key not used") +
                       ((m.keyOption & 2) != 0 ? ", cards updated)\n" : ", cards not updated)\n");
    text += "  card layout " + ControlHex(m.layout.data(), m.layout.size()) + ", card mode " +
            number(static_cast<uint64_t>(m.smartCardMode)) + "\n";
    const SimCard& card = m.card;
    text += card.present ? "  card: serial " + ControlHex32(headerSerial(card)) : std::string("  card: none");
    text += "; header " + ControlHex(card.header.data(), card.header.size()) + ", templates " +
            number(card.template1.size()) + " and " + number(card.template2.size()) + " bytes, groups " +
            ControlHex(card.groups.data(), card.groups.size()) + "; read " + number(uint64_t(card.reads)) +
            ", written " + number(uint64_t(card.writes)) + ", formatted " + number(uint64_t(card.formats)) +
            " times\n";
    return text;
}

} // namespace

ControlHandler ModuleControlHandler(ModuleSim& line, ModuleRulesSim& rules) {
    return [&line, &rules](const std::string& text) -> std::string {
        const std::vector<std::string> words = ControlWords(text);
        const std::string& command = words.at(0);
        if (command == "help") {
            return kHelp;
        }
        const bool show = command == "show" && words.size() <= 2;
        const bool present = command == "present" && (words.size() == 2 || words.size() == 3);
        const bool remove = command == "remove" && words.size() == 2;
        if (!show && !present && !remove) {
            return "error: unknown command: " + text + "\n" + kHelp;
        }
        uint32_t id = 0;
        if (words.size() >= 2 && (!ControlNumber(words[1], false, id) || id > 0xFFFF)) {
            return "error: no reader " + words[1];
        }
        uint32_t serial = 0;
        if (present && words.size() == 3 && !ControlNumber(words[2], true, serial)) {
            return "error: the serial number is hexadecimal, at most 8 digits: " + words[2];
        }
        // The rules state is kept under the line's state lock.
        return line.With([&](std::deque<SimModule>& modules, ModuleFaults&) -> std::string {
            std::vector<uint16_t> ids;
            for (const SimModule& m : modules) {
                if (words.size() < 2 || m.id == id) {
                    ids.push_back(m.id);
                }
            }
            if (ids.empty()) {
                return "error: no reader " + words[1];
            }
            if (show) {
                std::string all;
                for (uint16_t each : ids) {
                    all += describe(each, rules.State(each));
                }
                return all;
            }
            SimCard& card = rules.State(ids[0]).card;
            if (remove) {
                card.present = false;
                return "reader " + number(id) + ": card removed";
            }
            card.present = true;
            if (words.size() == 3) {
                const int delay = card.replyDelayMs;
                card = SimCard{};
                card.present = true;
                card.replyDelayMs = delay;
                card.serial = serial;
                for (size_t i = 0; i < 4; ++i) {
                    card.header[i] = static_cast<uint8_t>(serial >> (8 * i));
                }
                return "reader " + number(id) + ": card " + ControlHex32(serial) + " presented";
            }
            return "reader " + number(id) + ": card " + ControlHex32(headerSerial(card)) + " presented again";
        });
    };
}

} // namespace portavia::sim
