// Simulated terminals as a program, so that a person can reach them from the running application.
//
//   terminal_sim [--id N]... [--type N] [--model TEXT] [--tcp PORT] [--udp PORT] [--pty]
//                [--keys FILE] [--tcp-address A] [--udp-address A] [--card SERIAL]
//                [--control PORT] [--reply-delay MS] [--logs N] [--log-every S] [fault options]
//   terminal_sim --tell PORT COMMAND...
//
// --keys names a key file in the SDK's format (the terminals' secrets must match the program's).
// Prints one line per link ("tcp 127.0.0.1 1470", "udp 127.0.0.2 1470", "pty /dev/pts/5", then
// "control 127.0.0.1 PORT") and serves until interrupted. --help lists the defaults, the control
// commands and the fault options; sim/programs/README.md says more.
#include "guard/WriteGuard.h"
#include "programs/ProgramControl.h"
#include "programs/ProgramStop.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalControlPort.h"
#include "terminal/TerminalKeysFile.h"
#include "terminal/TerminalLogFill.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: terminal_sim [--id N]... [--type N] [--model TEXT] [--tcp PORT] [--udp PORT]\n"
    "                    [--pty] [--keys FILE] [--tcp-address A] [--udp-address A]\n"
    "                    [--card SERIAL] [--control PORT] [--reply-delay MS] [--logs N]\n"
    "                    [--log-every S] [fault options]\n"
    "       terminal_sim --tell PORT COMMAND [ARGUMENT]...\n";

// The answer to a wrong command line: standard error and exit code 2. A key file that cannot be
// loaded and errors while serving give 1.
int usage() {
    std::fputs(kUsage, stderr);
    std::fputs("terminal_sim --help lists the defaults and the fault options\n", stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Simulated terminals on loopback TCP, UDP or a pseudo-terminal line.\n"
               "\n"
               "Defaults:\n"
               "  --id 1 --type 7           one terminal, ID 1, device type 7 (--id again for more)\n"
               "                            types modelled: 7, 8 (Mifare), 9 (terminals; 0 is the same\n"
               "                            as 7), 16, 17 (Quillet Plus readers, 17 with Mifare).\n"
               "                            Terminals answer the search with 0, the search type of a\n"
               "                            terminal (the program's Talonis search finds them), and\n"
               "                            tell their model by their model text; readers answer\n"
               "                            with their own type (the Quillet Plus search finds them)\n"
               "  --model (by type)         the model text: Talonis TQ (7), Talonis TQM (8), Talonis\n"
               "                            TQR (9), QLP-100 (16), QLPM-100 (17)\n"
               "  --tcp 1470                TCP on 127.0.0.1:1470 when no link is chosen\n"
               "  --udp-address 127.0.0.2   UDP listens apart from the PC, which binds the same port\n"
               "  --pty                     prints the line's path; any baud rate the PC sets is taken\n"
               "  --keys (none)             every secret zero; plain packets work, encrypted ones need\n"
               "                            the key file the program reads (named by PORTAVIA_SDK_KEYS)\n"
               "  --logs 0                  each terminal's log starts with N records (a fixed series:\n"
               "                            users 1-20, authentication events, over the last 7 days)\n"
               "  --log-every 0             every S seconds each terminal records one more event\n"
               "  --card (none)             no card held to the terminals; with a serial number\n"
               "                            (hexadecimal) a blank card of that number held to each\n"
               "                            from the start (as \"present ID SERIAL\")\n"
               "  --control (none)          with a port (0: any free one), a control port on\n"
               "                            127.0.0.1, printed as \"control 127.0.0.1 PORT\"\n"
               "\n"
               "Control commands (terminal_sim --tell PORT COMMAND, or a line sent to the port):\n"
               "  show [ID]                 type, model text, Mifare site keys, Mifare\n"
               "                            configuration, the card held and a card number waiting\n"
               "  present ID [SERIAL]       a card held to the terminal (SERIAL hexadecimal: a new\n"
               "                            blank card, whose number the card reader reads once)\n"
               "  remove ID                 the card taken away\n"
               "  restart ID close|reset PLACE=HEX...\n"
               "                            the terminal restarts with other values: the bytes HEX\n"
               "                            at each PLACE (TYPE:OFFSET of a configuration block, or\n"
               "                            mifare:OFFSET of the Mifare configuration, decimal); its\n"
               "                            connections then close (close), or answer their next\n"
               "                            request with a TCP reset (reset: a device that lost power\n"
               "                            behind a link the program kept)\n"
               "\n"
               "A settings write of a block the program did not read whole over the same connection,\n"
               "or one that brings back bytes from before a restart, is told on standard error\n"
               "(\"write guard: ...\").\n"
               "\n"
               "Fault options (the terminals misbehave in every reply):\n"
               "  --reply-delay MS          pause before each reply\n"
               "  --drip MS                 send replies one byte every MS milliseconds\n"
               "  --packet-gap MS           pause before each packet of a transfer after the first\n"
               "  --endless-prefix          answer with \"{{<\" over and over, never a whole marker\n"
               "  --garbage-before N        N bytes of noise before every packet\n"
               "  --garbage-inside N        N bytes of noise between each packet's header and the rest\n"
               "  --announce-count N        word 1 of every packet (a counted reply's count) is N\n"
               "  --announce-length N       every transfer packet announces N data bytes\n"
               "  --announce-packets N      every transfer announces N packets\n"
               "  --silence-after-header    send each answer's first header, then nothing\n"
               "  --close-after N           a stream link closes once it has sent N packets\n"
               "\n"
               "Example:\n"
               "  terminal_sim --id 1 --id 2 --tcp 1470 --keys \"$PORTAVIA_SDK_KEYS\"\n"
               "  terminal_sim --pty --drip 50\n"
               "  terminal_sim --id 1 --logs 5000 --log-every 10\n"
               "  terminal_sim --id 12 --type 8 --control 7470 --keys \"$PORTAVIA_SDK_KEYS\"\n"
               "  terminal_sim --tell 7470 show 12\n",
               stdout);
    return 0;
}

// Makes n filler bytes for the garbage faults, the same ones on every run. They count up from 0x80
// and start over after 96: index 95 gives 0xDF, index 96 gives 0x80 again. As none is an ASCII
// character, the noise cannot be taken for a part of the "{{<" marker. Zero, a negative number or
// text without a number gives no bytes.
std::vector<uint8_t> noise(int n) {
    std::vector<uint8_t> bytes(n > 0 ? static_cast<size_t>(n) : 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0x80 + i % 0x60);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    using namespace portavia::sim;
    // A settings write the terminals should not have got (a block not read whole on the same
    // connection, stale bytes from before a restart) is told on standard error.
    setUnreadWritesPrinted(true);
    SimulatorConfig config;
    std::vector<uint32_t> ids;
    uint32_t type = 7;
    std::string model;
    // For the three ports -1 means "not asked for". Zero cannot serve for that, because it is a
    // port a user may give, to have the system choose a free one.
    int controlPort = -1;
    int tcpPort = -1;
    int udpPort = -1;
    bool pty = false;
    long logCount = 0;
    int logEvery = 0;
    bool card = false;
    uint32_t cardSerial = 0;
    Faults faults;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the next argument and moves i past it, through the captured reference, so that the
        // loop does not read the value as an option. Returns null when the option is the last
        // argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            return help();
        }
        // Turns the program into the client of a control port that another run opened: everything
        // after --tell is the port and the command, and the result becomes the exit code. No
        // simulator is built in this case, and options standing before --tell have no effect.
        if (arg == "--tell") {
            return tellControlPort("terminal_sim", argc, argv, i + 1);
        }
        // The options without a value are dealt with before value() is called and leave by
        // continue; further down they would swallow the argument that follows them.
        if (arg == "--pty") {
            pty = true;
            continue;
        }
        if (arg == "--endless-prefix") {
            faults.endlessMarkerPrefix = true;
            continue;
        }
        if (arg == "--silence-after-header") {
            // The two fields work together: silence from the very first packet on, except that
            // this packet's header still goes out. The PC then knows that an answer has begun and
            // waits for a rest that does not come.
            faults.silenceAfterPackets = 0;
            faults.headerBeforeSilence = true;
            continue;
        }
        // From here on each option needs a value. It is fetched before the name is compared, so an
        // unknown option also reaches usage(), either here or in the last branch.
        if ((v = value()) == nullptr) {
            return usage();
        }
        if (arg == "--id") {
            // Only collected here; the terminals are added after the loop, when the type, the
            // model and the keys are known, so these options may stand in any order.
            ids.push_back(static_cast<uint32_t>(std::strtoul(v, nullptr, 10)));
        } else if (arg == "--type") {
            type = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        } else if (arg == "--model") {
            model = v;
        } else if (arg == "--control") {
            // The helper checks the text and fills controlPort only as its result says; a text it
            // refuses ends in the usage instead of a port nobody asked for.
            if (!controlPortArgument(v, controlPort)) {
                return usage();
            }
        } else if (arg == "--tcp") {
            tcpPort = std::atoi(v);
        } else if (arg == "--udp") {
            udpPort = std::atoi(v);
        } else if (arg == "--tcp-address") {
            config.tcpAddress = v;
        } else if (arg == "--udp-address") {
            config.udpAddress = v;
        } else if (arg == "--logs") {
            logCount = std::strtol(v, nullptr, 10);
        } else if (arg == "--log-every") {
            logEvery = std::atoi(v);
        } else if (arg == "--card") {
            // card records whether the serial could be read. It is true after this branch only for
            // a valid number, as anything else returns at once, and it is what later decides
            // whether cards are presented. A flag is needed because every value of cardSerial, 0
            // included, may be a real serial number.
            card = ControlNumber(v, true, cardSerial);
            if (!card) {
                return usage();
            }
        } else if (arg == "--close-after") {
            faults.closeAfterPackets = std::atoi(v);
        } else if (arg == "--reply-delay") {
            faults.replyDelayMs = std::atoi(v);
        } else if (arg == "--drip") {
            faults.byteIntervalMs = std::atoi(v);
        } else if (arg == "--packet-gap") {
            faults.packetIntervalMs = std::atoi(v);
        } else if (arg == "--garbage-before") {
            // The noise is made once here and the same bytes are used for every packet, so a
            // failing exchange can be repeated exactly.
            faults.garbageBeforeMarker = noise(std::atoi(v));
        } else if (arg == "--garbage-inside") {
            faults.garbageInsideReply = noise(std::atoi(v));
        } else if (arg == "--announce-count") {
            // Base 0 takes decimal and hexadecimal, so a count of 0xFFFFFFFF can be announced as
            // easily as 3.
            faults.announcedCount = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--announce-length") {
            faults.announcedLength = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--announce-packets") {
            // The field has 16 bits, and the cast keeps the low ones: 65535 is the largest number
            // of packets that can be announced.
            faults.announcedPacketCount = static_cast<uint16_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--keys") {
            std::string error;
            auto keys = loadTerminalKeys(v, error);
            if (!keys) {
                std::fprintf(stderr, "terminal_sim: %s\n", error.c_str());
                return 1;
            }
            config.keys = *keys;
        } else {
            return usage();
        }
    }
    // Checked after the loop, because one type holds for all terminals, and before the simulator
    // exists, so that nothing has to be taken down.
    if (!isModelledDeviceType(type)) {
        std::fprintf(stderr,
                     "terminal_sim: device type %u is not modelled; terminals are types 0, 7, 8 and 9, "
                     "Quillet Plus readers types 16 and 17\n",
                     type);
        return 2;
    }
    if (ids.empty()) {
        ids.push_back(1);
    }
    // TCP is the default only when no link at all was chosen. With --udp 1470 or --pty alone no
    // TCP port is opened; --tcp has to be given as well to get both.
    if (tcpPort < 0 && udpPort < 0 && !pty) {
        tcpPort = 1470;
    }
    try {
        // Declared before the feeder and the control port, which both keep a reference to it.
        // Locals are destroyed in reverse order, so it also outlives them when an exception leaves
        // this block.
        TerminalSimulator sim(config);
        for (uint32_t id : ids) {
            SimTerminal& terminal = sim.addTerminal(id, type);
            // Without --model the terminal keeps the text that belongs to its type. A text that
            // does not fit ends the program here, before any link is open.
            if (!model.empty() && !setSimModelText(terminal, model)) {
                std::fprintf(stderr, "terminal_sim: the model text \"%s\" does not fit its field\n",
                             model.c_str());
                return 2;
            }
            if (logCount > 0) {
                // Filled before the links open, so that a program that connects right away finds
                // the whole log and not a growing one. Each ID gets its own logCount records.
                FillTerminalLog(sim, id, static_cast<size_t>(logCount));
            }
        }
        // Stands outside the if so that the feeder lives until the program is interrupted; null
        // when no live events were asked for.
        std::unique_ptr<LiveLogFeeder> feeder;
        if (logEvery > 0) {
            // One event from the feeder is recorded by every terminal, so with --id 1 --id 2 both
            // logs gain the same one every logEvery seconds. The list of IDs is copied into the
            // handler, but sim is held by reference, hence the reset of the feeder before sim
            // stops.
            feeder = std::make_unique<LiveLogFeeder>(logEvery, [&sim, ids](const SimLogEvent& e) {
                for (uint32_t id : ids) {
                    AddTerminalLog(sim, id, e);
                }
            });
        }
        if (card) {
            char serial[16];
            // Written as the control command expects it, in hexadecimal and padded to eight
            // digits: 0x1A2B becomes "00001A2B". A 32-bit number needs at most eight digits, so
            // the text fits the 16 bytes with its ending zero.
            std::snprintf(serial, sizeof serial, "%08X", cardSerial);
            // The cards take the same way as a "present" line sent to the control port, for
            // example "present 1 00001A2B", so both have the same effect. The handler is called
            // directly and works without --control.
            const ControlHandler present = TerminalControlHandler(sim);
            for (uint32_t id : ids) {
                present("present " + std::to_string(id) + " " + serial);
            }
        }
        // Set before the first link opens, so that the very first reply already misbehaves as
        // asked.
        sim.setFaults(faults);
        // The listen calls return the port in use, which is the one to print when 0 was given. A
        // port that cannot be opened throws, and the links opened before it go down with sim.
        if (tcpPort >= 0) {
            std::printf("tcp %s %u\n", config.tcpAddress.c_str(),
                        sim.listenTcp(static_cast<uint16_t>(tcpPort)));
        }
        if (udpPort >= 0) {
            std::printf("udp %s %u\n", config.udpAddress.c_str(),
                        sim.listenUdp(static_cast<uint16_t>(udpPort)));
        }
        if (pty) {
            std::printf("pty %s\n", sim.openPty().c_str());
        }
        std::unique_ptr<ControlPort> control;
        // Opened after the links, so its line comes last. This handler acts on the same sim as the
        // links, so a card presented through it is there for a PC that is already connected.
        if (controlPort >= 0) {
            control = std::make_unique<ControlPort>(TerminalControlHandler(sim));
            std::printf("control 127.0.0.1 %u\n", control->listen(static_cast<uint16_t>(controlPort)));
        }
        // Standard output is buffered in a pipe, and the next call blocks until the interrupt.
        // Without the flush, a script waiting for the addresses would not see them.
        std::fflush(stdout);
        waitUntilInterrupted();
        // The control port and the feeder both call into sim, so they have to be gone before it
        // stops. Resetting a null pointer does nothing, so neither needs a check.
        control.reset();
        feeder.reset();
        sim.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
