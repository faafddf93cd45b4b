/*
 * Answers the commands by which a host sets up and reads back the I/O side of a simulated reader.
 * The constructor of ModuleIoSim registers one lambda per command, and a wrapper hands it the
 * SimIoState of the addressed module, which FactoryState makes on first use. A handler checks the
 * request, takes a raw block if one is due, tells the context which named setting it writes or
 * reads, then changes the state and replies. AddValues reports the settings under names from the
 * same helpers, so guard and report can be matched. The lambdas share ownership of the state map.
 */
#include "module/ModuleSimIo.h"

#include <algorithm>

namespace portavia::sim {

namespace {

constexpr uint8_t kOk = 0x61;
constexpr uint8_t kNotFound = 0x69;
constexpr uint8_t kMemory = 0x6D;
constexpr uint8_t kUnsupported = 0x75;

constexpr uint8_t kCmdGpioRead = 54;
constexpr uint8_t kCmdGpioWrite = 55;
constexpr uint8_t kCmdGpioClear = 56;
constexpr uint8_t kCmdGpioDefault = 57;
constexpr uint8_t kCmdLegacyWrite = 65;
constexpr uint8_t kCmdLegacyRead = 66;
constexpr uint8_t kCmdSetInputFunction = 71;
constexpr uint8_t kCmdGetInputFunction = 72;
constexpr uint8_t kCmdGetInputStatus = 73;
constexpr uint8_t kCmdSetOutputEvent = 74;
constexpr uint8_t kCmdGetOutputEvent = 75;
constexpr uint8_t kCmdOutputEventList = 76;
constexpr uint8_t kCmdSetOutputStatus = 77;
constexpr uint8_t kCmdAddCommandCard = 104;
constexpr uint8_t kCmdCommandCardList = 105;
constexpr uint8_t kCmdClearCommandCards = 106;
constexpr uint8_t kCmdSetFormat = 192;
constexpr uint8_t kCmdGetFormat = 193;
constexpr uint8_t kCmdSetAltValue = 196;
constexpr uint8_t kCmdGetAltValue = 197;
constexpr uint8_t kCmdSetIo = 198;
constexpr uint8_t kCmdGetIo = 199;
constexpr int32_t kWiegandInputOn = 34;

// More than the lists can hold: an event code is one byte, so an output has at most 256 of them,
// and command cards stop at kMaxCommandCards, 100.
constexpr size_t kOversize = 300;

// Least significant byte first, the order Le32 reads back: 500 (0x1F4) becomes F4 01 00 00.
void Push32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}

// Each byte is widened to unsigned before its shift; a top byte of 0x80 or more would otherwise be
// shifted into the sign bit of an int.
int32_t Le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// A reply followed by a raw block and its end byte.
void ReplyWithBlock(ModuleContext& c, int32_t param, int32_t size, std::vector<uint8_t> block) {
    // The meaning of size is the caller's: codes for the event list, entries for a GPIO port,
    // bytes for the format and the command cards. An empty block sends the reply alone, without an
    // end byte.
    c.Reply(kOk, param, size);
    if (!block.empty()) {
        block.push_back(0x0A);
        c.WriteBytes(block);
    }
}

// The module's own reading of a Wiegand data block: field and parity counts against the length.
bool BlockFits(int type, const std::vector<uint8_t>& b) {
    if (b.size() < 2 || b[1] > 12) {
        return false;
    }
    // b[1] counts the fields, two bytes each after the two leading bytes. For type 2 that is the
    // whole block, so 3 fields need 8 bytes.
    size_t n = b[1];
    if (type == 2) {
        return b.size() == 2 * n + 2;
    }
    // Makes sure that b[2 + 2 * n], the parity count read next, lies inside the block.
    if (b.size() < 2 * n + 3) {
        return false;
    }
    size_t m = b[2 + 2 * n];
    // With 2 fields and 1 parity the length must be 4 + 10 + 5 = 19. The largest block, 12 fields
    // and 8 parities, has 24 + 80 + 5 = 109 bytes, which is the length limit in the kCmdSetFormat
    // handler.
    return m <= 8 && b.size() == 2 * n + 10 * m + 5;
}

// The write guard's names of the I/O settings (ModuleSim.h) and their values.
std::string InputKey(int input) {
    // These helpers are the one source of the names. A handler and AddValues that spelled a name
    // differently would no longer speak of the same setting.
    return "input " + std::to_string(input);
}
std::string EventKey(int output, int event) {
    return "output " + std::to_string(output) + " event " + std::to_string(event);
}
std::string PortKey(int port) {
    return "GPIO port " + std::to_string(port);
}
std::string AltKey(int index) {
    return "alternative value " + std::to_string(index);
}
std::string CardKey(int32_t card) {
    return "command card " + std::to_string(card);
}
std::string LegacyKey(int flag) {
    // Any flag other than 0 means the output, the same choice the two legacy handlers make when
    // they pick the pair.
    return flag == 0 ? "legacy Wiegand input" : "legacy Wiegand output";
}
constexpr const char* kFormatKey = "Wiegand format";
constexpr const char* kIoKey = "Wiegand I/O";
constexpr const char* kCardsKey = "command cards";

SimValue EventValue(const SimIoState& s, int output, int event) {
    // An event without an assignment gives an empty value, which is also what the set handler
    // passes to the guard as the new value when it removes one.
    const auto it = s.events.find({output, event});
    return it == s.events.end() ? SimValue{} : SimValue{it->second.first, it->second.second};
}

SimValue PortValue(const SimGpioPort& port) {
    // Flattens the port to its mode followed by the pairs in order, so default port 6 gives {2, 1,
    // 500}. Two ports compare equal only with the same entries in the same order.
    SimValue value{port.mode};
    for (const auto& [a, b] : port.entries) {
        value.push_back(a);
        value.push_back(b);
    }
    return value;
}

// What a format read answers: the type, the pulse and, for types 2 and 3, the data block.
SimValue FormatValue(const SimIoState& s) {
    SimValue value{s.wiegandType, s.pulseWidth, s.pulseInterval};
    if (s.wiegandType != 1) {
        value.insert(value.end(), s.wiegandBlock.begin(), s.wiegandBlock.end());
    }
    return value;
}

void AddValues(const SimIoState& s, std::map<std::string, SimValue>& values) {
    for (int input = 0; input < SimIoState::kInputs; ++input) {
        values[InputKey(input)] = {s.inputFunction[input], s.inputValue[input]};
    }
    // Only assigned events are reported; an unassigned one has no name in the map instead of an
    // empty value. The alternative values and command cards below work the same way, while inputs
    // and ports are reported in full.
    for (const auto& [key, value] : s.events) {
        values[EventKey(key.first, key.second)] = {value.first, value.second};
    }
    for (int port = 0; port < SimIoState::kPorts; ++port) {
        values[PortKey(port)] = PortValue(s.ports[port]);
    }
    values[kFormatKey] = FormatValue(s);
    values[kIoKey] = {s.ioWord, s.options};
    for (const auto& [index, value] : s.altValues) {
        values[AltKey(index)] = {value};
    }
    for (const auto& [card, function] : s.commandCards) {
        values[CardKey(card)] = {function};
    }
    values[LegacyKey(0)] = {s.legacyInput.first, s.legacyInput.second};
    values[LegacyKey(1)] = {s.legacyOutput.first, s.legacyOutput.second};
}

} // namespace

SimIoState& FactoryState(std::map<const SimModule*, SimIoState>& states, const SimModule& m) {
    // The key is the address of the module object, not its id. try_emplace builds a state only
    // when there is none, and the reference returned stays valid when other modules are added,
    // since map nodes do not move.
    const auto [it, fresh] = states.try_emplace(&m);
    const auto identity = m.params.find(110);
    // Without the test of fresh, each later lookup would put the factory word back over what
    // kCmdSetIo stored. The top byte of parameter 110 decides, and the word becomes 34 << 16 =
    // 0x220000.
    if (fresh && identity != m.params.end() && uint32_t(identity->second) >> 24 == 'S') {
        it->second.ioWord = kWiegandInputOn << 16; // a Quillet Smart takes the ID it verifies from its input
    }
    return it->second;
}

SimIoState::SimIoState() {
    SetDefaultGpio();
}

void SimIoState::SetDefaultGpio() {
    for (auto& p : ports) {
        p = SimGpioPort{};
    }
    ports[0] = {1, {{0, 0}}};
    ports[1] = {1, {{0, 0}}};
    // Ports 2 and 3 share one Wiegand setting, as do 4 and 5. The kCmdGpioWrite handler keeps the
    // same pairs together.
    ports[2] = ports[3] = {4, {{26, 0}}};
    ports[4] = ports[5] = {5, {{26, 0}}};
    ports[6] = {2, {{1, 500}}};
    ports[7] = {2, {{1, 500}}};
}

ModuleIoSim::ModuleIoSim(ModuleSim& sim)
    : sim_(sim), states_(std::make_shared<std::map<const SimModule*, SimIoState>>()) {
    // The lambdas copy this shared pointer instead of capturing this, so the states live as long
    // as any handler or value source does.
    auto states = states_;
    // Goes through FactoryState as well, so a module that has had no I/O command yet is reported
    // with its factory values.
    sim.AddValueSource([states](const SimModule& m, std::map<std::string, SimValue>& values) {
        AddValues(FactoryState(*states, m), values);
    });
    // Wraps a handler so that the state is looked up for each request, by the module it addresses.
    // The reference to sim is used only during registration; the stored lambda keeps just states
    // and f.
    auto on = [&sim, states](uint8_t command, std::function<void(ModuleContext&, SimIoState&)> f) {
        sim.SetHandler(command, [states, f](ModuleContext& c) { f(c, FactoryState(*states, c.module)); });
    };

    on(kCmdSetInputFunction, [](ModuleContext& c, SimIoState& s) {
        int input = c.request.flag;
        if (input >= SimIoState::kInputs) {
            c.Reply(kUnsupported);
            return;
        }
        // The guard gets the new value and the one still held, so the call has to come before the
        // assignments. The other guarded writes keep this order too.
        c.GuardWrite(InputKey(input), {c.request.param, c.request.size},
                     {s.inputFunction[input], s.inputValue[input]});
        s.inputFunction[input] = c.request.param;
        s.inputValue[input] = c.request.size;
        c.Reply(kOk);
    });
    on(kCmdGetInputFunction, [](ModuleContext& c, SimIoState& s) {
        int input = c.request.flag;
        if (input >= SimIoState::kInputs) {
            c.Reply(kUnsupported);
            return;
        }
        // Noted only after the range check, so a refused request does not count as having read a
        // setting.
        c.NoteRead(InputKey(input));
        c.Reply(kOk, s.inputFunction[input], s.inputValue[input]);
    });
    on(kCmdGetInputStatus, [](ModuleContext& c, SimIoState& s) {
        int input = c.request.flag;
        if (input >= SimIoState::kInputs) {
            c.Reply(kUnsupported);
            return;
        }
        // Input and output status are left out of the guard and of AddValues: they are live
        // states, not settings.
        c.Reply(kOk, s.inputStatus[input]);
    });
    on(kCmdSetOutputStatus, [](ModuleContext& c, SimIoState& s) {
        int output = c.request.flag;
        if (output >= SimIoState::kOutputs) {
            c.Reply(kUnsupported);
            return;
        }
        s.outputStatus[output] = c.request.param;
        c.Reply(kOk);
    });
    on(kCmdSetOutputEvent, [](ModuleContext& c, SimIoState& s) {
        int output = c.request.flag;
        if (output >= SimIoState::kOutputs) {
            c.Reply(kUnsupported);
            return;
        }
        // The low byte of param is the event code. Param 0 with size 0 removes all events of the
        // output, param 5 with size 0 removes event 5, and param 0x0105 stores an assignment for
        // event 5. Event 0 cannot be removed alone, because its param is the one that removes all.
        auto p = static_cast<uint32_t>(c.request.param);
        int event = static_cast<int>(p & 0xFF);
        if (p == 0 && c.request.size == 0) {
            for (auto it = s.events.begin(); it != s.events.end();) {
                if (it->first.first == output) {
                    // Must run before the erase below, which destroys the key the name is built
                    // from.
                    c.GuardClear(EventKey(output, it->first.second));
                }
                // erase returns the next element, so the loop header has no increment; stepping an
                // erased iterator would be undefined.
                it = it->first.first == output ? s.events.erase(it) : std::next(it);
            }
        } else if ((p >> 8) == 0 && c.request.size == 0) {
            c.GuardWrite(EventKey(output, event), {}, EventValue(s, output, event));
            s.events.erase({output, event});
        } else {
            c.GuardWrite(EventKey(output, event), {c.request.param, c.request.size},
                         EventValue(s, output, event));
            // Param is kept whole, event code included, so that a later read answers the two words
            // exactly as they were received.
            s.events[{output, event}] = {c.request.param, c.request.size};
        }
        c.Reply(kOk);
    });
    on(kCmdGetOutputEvent, [](ModuleContext& c, SimIoState& s) {
        auto it = s.events.find({c.request.flag, static_cast<int>(c.request.param & 0xFF)});
        // Noted before the lookup result is tested, since the answer "not found" also tells the
        // host what the event holds: nothing.
        c.NoteRead(EventKey(c.request.flag, static_cast<int>(c.request.param & 0xFF)));
        if (it == s.events.end()) {
            c.Reply(kNotFound);
            return;
        }
        c.Reply(kOk, it->second.first, it->second.second);
    });
    on(kCmdOutputEventList, [](ModuleContext& c, SimIoState& s) {
        std::vector<uint8_t> codes;
        for (const auto& [key, value] : s.events) {
            if (key.first == c.request.flag) {
                codes.push_back(static_cast<uint8_t>(key.second));
            }
        }
        if (s.oversizeLists) {
            codes.assign(kOversize, 7);
        } else {
            // The events not listed are known to hold nothing.
            for (int event = 0; event < 256; ++event) {
                // A listed event is not noted, because the list gives its code but not its
                // assignment; the host still has to read that with kCmdGetOutputEvent.
                if (std::find(codes.begin(), codes.end(), event) == codes.end()) {
                    c.NoteRead(EventKey(c.request.flag, event));
                }
            }
        }
        ReplyWithBlock(c, 0, static_cast<int32_t>(codes.size()), codes);
    });

    on(kCmdGpioRead, [](ModuleContext& c, SimIoState& s) {
        int port = c.request.param;
        if (port < 0 || port >= SimIoState::kPorts) {
            c.Reply(kUnsupported);
            return;
        }
        const SimGpioPort& g = s.ports[port];
        std::vector<uint8_t> block;
        for (const auto& [a, b] : g.entries) {
            Push32(block, static_cast<uint32_t>(a));
            Push32(block, static_cast<uint32_t>(b));
        }
        size_t count = g.entries.size();
        if (s.oversizeLists) {
            // 30 entries exceed kMaxPortEntries, 24. The block is filled to match, 240 bytes, and
            // the port is not noted as read because its real entries were not sent.
            count = 30;
            block.assign(count * 8, 1);
        } else {
            c.NoteRead(PortKey(port));
        }
        // Mode and port are packed as kCmdGpioWrite takes them. Default port 6 answers 0x20006
        // with size 1, followed by 8 bytes and the end byte.
        ReplyWithBlock(c, g.mode << 16 | port, static_cast<int32_t>(count), block);
    });
    on(kCmdGpioWrite, [](ModuleContext& c, SimIoState& s) {
        int port = c.request.param & 0xFFFF;
        int mode = static_cast<int>(static_cast<uint32_t>(c.request.param) >> 16);
        int count = c.request.size;
        // Checked before the block is read, so a count can ask for no more than 24 * 8 = 192
        // bytes.
        if (count < 0 || count > SimIoState::kMaxPortEntries) {
            c.Reply(kUnsupported);
            return;
        }
        std::vector<uint8_t> block;
        // The block is taken before port and mode are judged, so a request refused for those has
        // already had its data read.
        if (count > 0 && !c.ReadRawBlock(static_cast<size_t>(count) * 8, block)) {
            return;
        }
        // Only mode 0 may come without entries; every other mode needs at least one.
        if (port >= SimIoState::kPorts || mode > 5 || (mode != 0 && count == 0)) {
            c.Reply(kUnsupported);
            return;
        }
        SimGpioPort g;
        g.mode = mode;
        for (int i = 0; i < count; ++i) {
            g.entries.emplace_back(Le32(&block[8 * i]), Le32(&block[8 * i + 4]));
        }
        if (mode == 4 || mode == 5) {
            // A Wiegand mode covers two neighbouring ports and must be addressed to the first.
            // Mode 5 on port 4 sets ports 4 and 5 alike; mode 5 on port 5 is refused with nothing
            // changed.
            int first = mode == 4 ? 2 : 4;
            if (port != first) {
                c.Reply(kUnsupported);
                return;
            }
            c.GuardWrite(PortKey(first + 1), PortValue(g), PortValue(s.ports[first + 1]));
            s.ports[first + 1] = g;
        }
        c.GuardWrite(PortKey(port), PortValue(g), PortValue(s.ports[port]));
        s.ports[port] = g;
        c.Reply(kOk);
    });
    on(kCmdGpioClear, [](ModuleContext& c, SimIoState& s) {
        // Leaves all ports in mode 0 without entries, unlike kCmdGpioDefault, which brings back
        // the factory assignment.
        for (auto& p : s.ports) {
            p = SimGpioPort{};
        }
        c.Reply(kOk);
    });
    on(kCmdGpioDefault, [](ModuleContext& c, SimIoState& s) {
        s.SetDefaultGpio();
        c.Reply(kOk);
    });

    on(kCmdSetFormat, [](ModuleContext& c, SimIoState& s) {
        int type = c.request.flag;
        int length = c.request.size;
        std::vector<uint8_t> block;
        if (length < 0 || length > 109) {
            c.Reply(kUnsupported);
            return;
        }
        if (length > 0 && !c.ReadRawBlock(static_cast<size_t>(length), block)) {
            return;
        }
        // Type 1 must come without a block. An empty block for type 2 or 3 fails in BlockFits,
        // which wants at least two bytes.
        if ((type == 1 && length != 0) || ((type == 2 || type == 3) && !BlockFits(type, block)) || type < 1 ||
            type > 3) {
            c.Reply(kUnsupported);
            return;
        }
        auto p = static_cast<uint32_t>(c.request.param);
        // The copy lets FormatValue build the new value exactly as it builds the held one. Only
        // the four format fields are copied back afterwards.
        SimIoState next = s;
        next.wiegandType = type;
        next.wiegandBlock = block;
        // The pulse width is bits 16 to 23 and the interval the low 16 bits. The top byte is
        // ignored here because the type comes in the flag.
        next.pulseWidth = static_cast<int>((p >> 16) & 0xFF);
        next.pulseInterval = static_cast<int>(p & 0xFFFF);
        c.GuardWrite(kFormatKey, FormatValue(next), FormatValue(s));
        s.wiegandType = next.wiegandType;
        s.wiegandBlock = next.wiegandBlock;
        s.pulseWidth = next.pulseWidth;
        s.pulseInterval = next.pulseInterval;
        c.Reply(kOk);
    });
    on(kCmdGetFormat, [](ModuleContext& c, SimIoState& s) {
        // The type moves into the top byte for the answer: type 1, width 50 and interval 2000 give
        // 0x013207D0.
        int32_t param = s.wiegandType << 24 | s.pulseWidth << 16 | s.pulseInterval;
        std::vector<uint8_t> block = s.wiegandType == 1 ? std::vector<uint8_t>{} : s.wiegandBlock;
        c.NoteRead(kFormatKey);
        ReplyWithBlock(c, param, static_cast<int32_t>(block.size()), block);
    });
    on(kCmdSetIo, [](ModuleContext& c, SimIoState& s) {
        c.GuardWrite(kIoKey, {c.request.param, c.request.size}, {s.ioWord, s.options});
        s.ioWord = c.request.param;
        s.options = c.request.size;
        c.Reply(kOk);
    });
    on(kCmdGetIo, [](ModuleContext& c, SimIoState& s) {
        c.NoteRead(kIoKey);
        c.Reply(kOk, s.ioWord, s.options);
    });
    on(kCmdSetAltValue, [](ModuleContext& c, SimIoState& s) {
        int index = c.request.size;
        // The index travels in size; 0 to 11 and 255 are accepted.
        if (index != 255 && (index < 0 || index >= 12)) {
            c.Reply(kUnsupported);
            return;
        }
        const auto held = s.altValues.find(index);
        // An empty value stands for "none held", both as the new value when flag 1 removes the
        // entry and as the old one when there was no entry.
        c.GuardWrite(AltKey(index), c.request.flag == 1 ? SimValue{} : SimValue{c.request.param},
                     held != s.altValues.end() ? SimValue{held->second} : SimValue{});
        if (c.request.flag == 1) {
            s.altValues.erase(index);
        } else {
            s.altValues[index] = c.request.param;
        }
        c.Reply(kOk);
    });
    on(kCmdGetAltValue, [](ModuleContext& c, SimIoState& s) {
        auto it = s.altValues.find(c.request.size);
        // There is no range check here: the set handler stores nothing under an index out of
        // range, so such a read ends in "not found".
        c.NoteRead(AltKey(c.request.size));
        if (it == s.altValues.end()) {
            c.Reply(kNotFound);
            return;
        }
        c.Reply(kOk, it->second);
    });

    on(kCmdAddCommandCard, [](ModuleContext& c, SimIoState& s) {
        auto function = static_cast<uint8_t>(c.request.param);
        // Stays empty when the card is not in the list yet.
        SimValue held;
        for (const auto& card : s.commandCards) {
            if (card.first == c.request.size) {
                held = {card.second};
            }
        }
        // The last argument names the whole list, because that is the name kCmdCommandCardList
        // notes; no handler notes a single card as read.
        c.GuardWrite(CardKey(c.request.size), {function}, held, kCardsKey);
        // A known card is changed in place before the capacity is tested, so a full list of 100
        // still accepts a new function for a card it holds.
        for (auto& card : s.commandCards) {
            if (card.first == c.request.size) {
                card.second = function;
                c.Reply(kOk);
                return;
            }
        }
        if (s.commandCards.size() >= SimIoState::kMaxCommandCards) {
            c.Reply(kMemory);
            return;
        }
        s.commandCards.emplace_back(c.request.size, function);
        c.Reply(kOk);
    });
    on(kCmdCommandCardList, [](ModuleContext& c, SimIoState& s) {
        std::vector<uint8_t> block;
        // A copy, so that the oversize fault can replace the entries without touching the stored
        // cards.
        auto cards = s.commandCards;
        if (s.oversizeLists) {
            cards.assign(kOversize, {1, 1});
        } else {
            c.NoteRead(kCardsKey);
        }
        for (const auto& [id, function] : cards) {
            // Five bytes a card, four of ID and one of function. Three cards answer param 3 and
            // size 15.
            Push32(block, static_cast<uint32_t>(id));
            block.push_back(function);
        }
        ReplyWithBlock(c, static_cast<int32_t>(cards.size()), static_cast<int32_t>(block.size()), block);
    });
    on(kCmdClearCommandCards, [](ModuleContext& c, SimIoState& s) {
        // Clearing an empty list loses nothing, so the guard is not told.
        if (!s.commandCards.empty()) {
            c.GuardClear(kCardsKey);
        }
        s.commandCards.clear();
        c.Reply(kOk);
    });

    on(kCmdLegacyWrite, [](ModuleContext& c, SimIoState& s) {
        // Has to be a reference: the assignment below writes through it into the state.
        auto& legacy = c.request.flag == 0 ? s.legacyInput : s.legacyOutput;
        c.GuardWrite(LegacyKey(c.request.flag), {c.request.param, c.request.size},
                     {legacy.first, legacy.second});
        legacy = {c.request.param, c.request.size};
        c.Reply(kOk);
    });
    on(kCmdLegacyRead, [](ModuleContext& c, SimIoState& s) {
        const auto& v = c.request.flag == 0 ? s.legacyInput : s.legacyOutput;
        c.NoteRead(LegacyKey(c.request.flag));
        c.Reply(kOk, v.first, v.second);
    });
}

} // namespace portavia::sim
