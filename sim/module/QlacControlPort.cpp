/*
 * Turns one text line of the control port into an action on the simulated controller and a text
 * answer. For a restart, each word is parsed into a function that edits a QlacState, and only when
 * all of them have parsed are the functions handed to the simulator, which runs them in one go
 * under its lock. For a listing, the state is formatted while the same lock is held, so the text
 * shows a single moment. Nothing is kept here between lines.
 */
#include "module/QlacControlPort.h"

#include "module/QlacSim.h"

#include <string>
#include <vector>

namespace portavia::sim {

namespace {

constexpr const char* kHelp =
    "commands:\n"
    "  show                  the mode, rate and every setting the controller holds\n"
    "  restart CHANGE...     the controller restarts with other values, each CHANGE\n"
    "                        one of mode=M, doorD=T (door D's open time),\n"
    "                        switchS=F,C,T (function, contact, time), rteS=C,T,\n"
    "                        statusS=C,H,R (contact, held open, relock),\n"
    "                        alarmR.G.N=ON,OFF,REPEAT or alarmR.G.N=none (relay R,\n"
    "                        group G, event N), stopR=A,B (relay R's stop events)\n";

// Widening to int64_t lets one function print the signed mode and the unsigned times without a
// change of sign.
std::string number(int64_t value) {
    return std::to_string(value);
}

// Numbers separated by commas (and the count wanted); false on anything else.
bool numbers(const std::string& text, size_t count, std::vector<uint32_t>& out) {
    out.clear();
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        uint32_t value = 0;
        // The last field has no comma after it: npos - start is still longer than what is left, so
        // substr runs to the end of the text.
        if (!ControlNumber(text.substr(start, comma - start), false, value)) {
            return false;
        }
        out.push_back(value);
        if (comma == std::string::npos) {
            // The count is judged at the last field: "1,0,30" passes with count 3, while "1,0"
            // fails although both its fields parsed. out holds those fields all the same, so it
            // means something only after true.
            return out.size() == count;
        }
        start = comma + 1;
    }
}

// NAME followed by numbers separated by dots ("alarm3.1.8" gives 3, 1, 8); false on anything else.
bool indexes(const std::string& word, const std::string& name, size_t count, std::vector<int>& out) {
    // A prefix match: "door12" passes for "door" and leaves "12" to the loop below.
    if (word.rfind(name, 0) != 0) {
        return false;
    }
    out.clear();
    size_t start = name.size();
    for (;;) {
        const size_t dot = word.find('.', start);
        uint32_t value = 0;
        // The cap keeps each index well inside int, so the cast below cannot make it negative.
        if (!ControlNumber(word.substr(start, dot - start), false, value) || value > 0xFFFF) {
            return false;
        }
        out.push_back(static_cast<int>(value));
        if (dot == std::string::npos) {
            return out.size() == count;
        }
        start = dot + 1;
    }
}

// One CHANGE word of a restart (see kHelp) as a change of the state; empty when malformed.
std::function<void(QlacState&)> restartChange(const std::string& word) {
    const size_t equals = word.find('=');
    if (equals == std::string::npos) {
        return {};
    }
    const std::string name = word.substr(0, equals);
    const std::string value = word.substr(equals + 1);
    std::vector<int> at;
    std::vector<uint32_t> v;
    if (name == "mode" && numbers(value, 1, v)) {
        // The numbers are captured by copy, here and below: the function runs later, from the
        // handler, when these locals are gone.
        return [v](QlacState& s) { s.opmode = static_cast<int32_t>(v[0]); };
    }
    if (indexes(name, "door", 1, at) && numbers(value, 1, v)) {
        // Indexing the map adds the door if the state had no entry for it, so a restart can bring
        // in settings as well as alter them.
        return [at, v](QlacState& s) { s.unlock[at[0]] = v[0]; };
    }
    if (indexes(name, "switch", 1, at) && numbers(value, 3, v)) {
        // The typed order is the stored order: "switch2=1,0,30" makes switches[2] = {1, 0, 30}.
        return [at, v](QlacState& s) { s.switches[at[0]] = {v[0], v[1], v[2]}; };
    }
    if (indexes(name, "rte", 1, at) && numbers(value, 2, v)) {
        return [at, v](QlacState& s) { s.rte[at[0]] = {v[0], v[1]}; };
    }
    if (indexes(name, "status", 1, at) && numbers(value, 3, v)) {
        return [at, v](QlacState& s) { s.status[at[0]] = {v[0], v[1], v[2]}; };
    }
    if (indexes(name, "stop", 1, at) && numbers(value, 2, v)) {
        return [at, v](QlacState& s) { s.alarmOffByRelay[at[0]] = {v[0], v[1]}; };
    }
    if (indexes(name, "alarm", 3, at) && value == "none") {
        // Erasing the entry is what makes a read answer "not enabled"; zero times would leave it
        // present. Erasing an event that has no entry changes nothing.
        return [at](QlacState& s) { s.alarmOn.erase({at[0], at[1], at[2]}); };
    }
    if (indexes(name, "alarm", 3, at) && numbers(value, 3, v)) {
        return [at, v](QlacState& s) { s.alarmOn[{at[0], at[1], at[2]}] = {v[0], v[1], v[2]}; };
    }
    return {};
}

// The maps iterate in key order, so equal states give equal text. A setting without an entry has
// no line, but a PC's read of such a switch, request-to-exit, door or status adds an entry of
// zeros, which is listed from then on.
std::string describe(const QlacState& s) {
    std::string text = "controller " + number(s.controllerId) + ": mode " + number(s.opmode) + ", rate " +
                       number(s.baud) + "\n";
    for (const auto& [door, time] : s.unlock) {
        text += "  door " + number(door) + " open time " + number(time) + "\n";
    }
    for (const auto& [index, v] : s.switches) {
        text += "  switch " + number(index) + ": function " + number(v[0]) + ", contact " + number(v[1]) +
                ", time " + number(v[2]) + "\n";
    }
    for (const auto& [index, v] : s.rte) {
        text += "  request-to-exit " + number(index) + ": contact " + number(v[0]) + ", time " +
                number(v[1]) + "\n";
    }
    for (const auto& [index, v] : s.status) {
        text += "  status " + number(index) + ": contact " + number(v[0]) + ", held open " + number(v[1]) +
                ", relock " + number(v[2]) + "\n";
    }
    for (const auto& [key, v] : s.alarmOn) {
        const auto [relay, group, event] = key;
        text += "  alarm relay " + number(relay) + " group " + number(group) + " event " + number(event) +
                ": on " + number(v.on) + ", off " + number(v.off) + ", repeat " + number(v.repeat) + "\n";
    }
    for (const auto& [relay, v] : s.alarmOffByRelay) {
        text += "  alarm stop events of relay " + number(relay) + ": " + number(v[0]) + ", " + number(v[1]) +
                "\n";
    }
    return text;
}

} // namespace

ControlHandler QlacControlHandler(QlacSim& controller) {
    return [&controller](const std::string& line) -> std::string {
        const std::vector<std::string> words = ControlWords(line);
        // The line must hold at least one word, since at(0) throws on an empty list.
        const std::string& command = words.at(0);
        if (command == "help") {
            return kHelp;
        }
        if (command == "show" && words.size() == 1) {
            return controller.With([](QlacState& s, QlacFaults&) { return describe(s); });
        }
        if (command == "restart") {
            std::vector<std::function<void(QlacState&)>> changes;
            for (size_t i = 1; i < words.size(); ++i) {
                changes.push_back(restartChange(words[i]));
                // Parsing every word before the restart makes it all or nothing: with "door1=5
                // bogus" the second word has no '=', so the error is returned and door 1 keeps its
                // time.
                if (!changes.back()) {
                    return "error: not a change: " + words[i];
                }
            }
            // Changes run in the order typed, so "door1=5 door1=9" leaves 9 and is answered as 2
            // changes. With no CHANGE at all the restart still takes place, and the connection's
            // reads are forgotten.
            controller.RestartWithOtherValues([&](QlacState& s) {
                for (const auto& change : changes) {
                    change(s);
                }
            });
            return "controller restarted with " + number(int64_t(changes.size())) + " changes";
        }
        return "error: unknown command: " + line + "\n" + kHelp;
    };
}

} // namespace portavia::sim
