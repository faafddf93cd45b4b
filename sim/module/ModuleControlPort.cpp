/*
 * Turns text commands from the control port into changes of the simulated readers and answers with
 * text. A restart parses all its change words into functions first and then runs them inside the
 * line's restart call, which compares the values before and after. The other commands check their
 * arguments, then work on the rules state in one callback under the line's state lock. The
 * returned handler holds references to the three simulators.
 */
#include "module/ModuleControlPort.h"

#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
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
    "  remove ID             the card taken away\n"
    "  restart ID CHANGE...  the reader restarts with other values, each CHANGE one of\n"
    "                        pN=V (system parameter N; characters as their codes,\n"
    "                        '7' is 55), inN=F,V (input N's function and value),\n"
    "                        evO.E=P,S or evO.E=none (output O's event E),\n"
    "                        layout=HEX (the 7-byte card layout), mode=M (card mode)\n";

std::string number(uint64_t value) {
    return std::to_string(value);
}

// Reads the serial from the first four header bytes, lowest byte first, so the loop starts at the
// top: 78 56 34 12 gives 0x12345678.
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

// Numbers separated by commas; false on anything else.
bool numbers(const std::string& text, std::vector<int64_t>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // Without a further comma the count is npos minus start, which substr cuts to the rest of
        // the text. "5,-3" gives 5 and -3.
        const std::string word = text.substr(start, comma - start);
        const bool negative = !word.empty() && word[0] == '-';
        uint32_t value = 0;
        // The sign is taken off first because ControlNumber fills an unsigned value; it is put
        // back in 64 bits, so negating cannot overflow.
        if (!ControlNumber(negative ? word.substr(1) : word, false, value)) {
            return false;
        }
        out.push_back(negative ? -int64_t(value) : int64_t(value));
        if (comma == std::string::npos) {
            return true;
        }
        start = comma + 1;
    }
}

// The change of one CHANGE word of a restart (see kHelp), applied with the line's lock held; empty
// with a reason in error when the word is malformed.
std::function<void(uint16_t)> restartChange(const std::string& word, ModuleSim& line, ModuleRulesSim& rules,
                                            ModuleIoSim& io, std::string& error) {
    // Set before any form is tried, so a word that fits none can fall through to the empty return.
    // The caller looks at it only when the function is empty.
    error = "error: not a change: " + word;
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        return {};
    }
    const std::string name = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    std::vector<int64_t> v;
    uint32_t a = 0;
    uint32_t b = 0;
    if (name.size() > 1 && name[0] == 'p' && ControlNumber(name.substr(1), false, a) && numbers(value, v) &&
        v.size() == 1) {
        // The parsed numbers are captured by value, because this runs after the parser has
        // returned. Find takes no lock, which matters as the restart holds the mutex by then. A
        // parameter the reader lacks is added.
        return [&line, a, v](uint16_t id) { line.Find(id)->params[int(a)] = int32_t(v[0]); };
    }
    if (name.size() > 2 && name.rfind("in", 0) == 0 && ControlNumber(name.substr(2), false, a) &&
        a < SimIoState::kInputs && numbers(value, v) && v.size() == 2) {
        return [&io, a, v](uint16_t id) {
            io.State(id).inputFunction[a] = int32_t(v[0]);
            io.State(id).inputValue[a] = int32_t(v[1]);
        };
    }
    const size_t dot = name.find('.');
    // For "ev1.55" the dot is at 3, so dot - 2 = 1 character is the output and the rest is the
    // event. The search for the dot must succeed before its position is used.
    if (name.rfind("ev", 0) == 0 && dot != std::string::npos &&
        ControlNumber(name.substr(2, dot - 2), false, a) && ControlNumber(name.substr(dot + 1), false, b) &&
        b < 256 && (value == "none" || (numbers(value, v) && v.size() == 2))) {
        const bool none = value == "none";
        return [&io, a, b, v, none](uint16_t id) {
            auto& events = io.State(id).events;
            if (none) {
                // Erasing an event that is not set changes nothing, so "none" can be given for one
                // that is already absent.
                events.erase({int(a), int(b)});
            } else {
                events[{int(a), int(b)}] = {int32_t(v[0]), int32_t(v[1])};
            }
        };
    }
    std::vector<uint8_t> bytes;
    // The size must be checked before the copy, which writes as many bytes as were parsed.
    if (name == "layout" && ControlHexBytes(value, bytes) && bytes.size() == 7) {
        return [&rules, bytes](uint16_t id) {
            std::copy(bytes.begin(), bytes.end(), rules.State(id).layout.begin());
        };
    }
    if (name == "mode" && numbers(value, v) && v.size() == 1) {
        return [&rules, v](uint16_t id) { rules.State(id).smartCardMode = int(v[0]); };
    }
    return {};
}

} // namespace

ControlHandler ModuleControlHandler(ModuleSim& line, ModuleRulesSim& rules, ModuleIoSim& io) {
    return [&line, &rules, &io](const std::string& text) -> std::string {
        const std::vector<std::string> words = ControlWords(text);
        const std::string& command = words.at(0);
        if (command == "help") {
            return kHelp;
        }
        if (command == "restart" && words.size() >= 2) {
            uint32_t id = 0;
            // The range test comes before the cast, or 65537 would be found as reader 1. An
            // unknown reader is refused here with a text, where the restart call would throw.
            const bool known = ControlNumber(words[1], false, id) && id <= 0xFFFF &&
                               line.With([&](auto&, auto&) { return line.Find(uint16_t(id)) != nullptr; });
            if (!known) {
                return "error: no reader " + words[1];
            }
            std::vector<std::function<void(uint16_t)>> changes;
            std::string error;
            // Every word is parsed before the first change is applied, so one malformed word
            // leaves the reader as it was.
            for (size_t i = 2; i < words.size(); ++i) {
                changes.push_back(restartChange(words[i], line, rules, io, error));
                if (!changes.back()) {
                    return error;
                }
            }
            // All changes run in one call, so the restart compares the state before the first with
            // the state after the last. No change may take the line's mutex again.
            line.RestartWithOtherValues(uint16_t(id), [&] {
                for (const auto& change : changes) {
                    change(uint16_t(id));
                }
            });
            return "reader " + number(id) + ": restarted with " + number(changes.size()) + " changes";
        }
        // The word counts are part of the match: "remove" without an ID counts as an unknown
        // command, while "show" alone is allowed.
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
                // "show" without an ID takes in every reader; otherwise the list holds the readers
                // with the given ID.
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
                // A new card starts from defaults, which drops the old templates and counters. The
                // reply delay is carried over, so a delay set earlier outlasts the change of card.
                const int delay = card.replyDelayMs;
                card = SimCard{};
                card.present = true;
                card.replyDelayMs = delay;
                card.serial = serial;
                for (size_t i = 0; i < 4; ++i) {
                    // Lowest byte first, as headerSerial reads it back.
                    card.header[i] = static_cast<uint8_t>(serial >> (8 * i));
                }
                return "reader " + number(id) + ": card " + ControlHex32(serial) + " presented";
            }
            // Removal clears just the present flag, so the earlier card returns with its contents.
            return "reader " + number(id) + ": card " + ControlHex32(headerSerial(card)) + " presented again";
        });
    };
}

} // namespace portavia::sim
