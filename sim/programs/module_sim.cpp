// Runs simulated module-protocol readers so that a person can reach them from the program:
//   module_sim [--tcp] [--baud N] [--ascii] [--network] [--id N ...] [--card SERIAL]
//              [--control PORT] [--logs N] [--log-every S] [fault options]
//   module_sim --tell PORT COMMAND...
// On a pseudo-terminal it prints the terminal's path; with --tcp the loopback port; then the control
// port's. --help lists the defaults, the control commands and the fault options;
// sim/programs/README.md says more.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <pthread.h>
#include <vector>

#include "guard/WriteGuard.h"
#include "module/ModuleControlPort.h"
#include "module/ModuleLogFill.h"
#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"
#include "programs/ProgramControl.h"

namespace {

// Runs one simulated line, pseudo-terminal or TCP, with one or more modules on it until SIGINT or
// SIGTERM comes. main() reads the options, blocks the stop signals, opens the line, adds the
// modules and attaches the command families, which all work on the same simulator object. Log
// records, the live log feeder, a first card and the control port come after that, since they need
// the modules or the rules object. The main thread then only waits, and at the end takes down the
// control port and the feeder before the objects they use.
constexpr const char* kUsage = "usage: module_sim [--tcp] [--baud N] [--ascii] [--network] [--id N ...]\n"
                               "                  [--card SERIAL] [--control PORT] [--logs N]\n"
                               "                  [--log-every S] [fault options]\n"
                               "       module_sim --tell PORT COMMAND [ARGUMENT]...\n";

// The text goes to standard error and the result is the exit code for a malformed call, so main()
// can leave with `return usage()`.
int usage() {
    std::fputs(kUsage, stderr);
    std::fputs("module_sim --help lists the defaults and the fault options\n", stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "Simulated module-protocol readers on a pseudo-terminal line or a loopback TCP port.\n"
               "\n"
               "Defaults:\n"
               "  (no --tcp)          a pseudo-terminal line; its path is printed\n"
               "  --tcp               a free TCP port on 127.0.0.1 (printed), like a serial converter\n"
               "  --baud 9600         the modules' rate on the line (they ignore other rates)\n"
               "  --id 1              one module with ID 1 (--id again for more)\n"
               "  binary packets; --ascii for ASCII-hex, --network for 15-byte network packets\n"
               "  no key files: the modules keep their passwords and card keys in memory (card keys\n"
               "                      from the factory: FF FF FF FF FF FF, the transport key)\n"
               "  --card (none)       no card on the readers; with a serial number (hexadecimal) a\n"
               "                      blank card of that number on each reader from the start\n"
               "  --logs 0            each module's log starts with N records (a fixed series: users\n"
               "                      1-20, authentication events, over the last 7 days)\n"
               "  --log-every 0       every S seconds each module records one more event\n"
               "  --control (none)    with a port (0: any free one), a control port on 127.0.0.1,\n"
               "                      printed as \"control 127.0.0.1 PORT\"\n"
               "\n"
               "Control commands (module_sim --tell PORT COMMAND, or a line sent to the port):\n"
               "  show [ID]             card keys and key option, card layout and mode, the card\n"
               "  present ID [SERIAL]   a card held to the reader (SERIAL hexadecimal: a new blank\n"
               "                        card; without, the card that was there before)\n"
               "  remove ID             the card taken away\n"
               "  restart ID CHANGE...  the reader restarts with other values: pN=V (system\n"
               "                        parameter N, characters as codes), inN=F,V (input N),\n"
               "                        evO.E=P,S or evO.E=none (output O's event E),\n"
               "                        layout=HEX (card layout), mode=M (card mode)\n"
               "\n"
               "A settings write of a value the program did not read over the same line, or one\n"
               "that brings back a value from before a restart, is told on standard error\n"
               "(\"write guard: ...\").\n"
               "\n"
               "Fault options (the modules misbehave in every reply):\n"
               "  --reply-delay MS      hold each reply back MS milliseconds\n"
               "  --drip MS             write one byte every MS milliseconds\n"
               "  --endless-noise       answer with noise that never holds a start byte\n"
               "  --garbage-before N    N noise bytes before each reply\n"
               "  --garbage-inside N    N noise bytes after the first 4 bytes of each reply\n"
               "  --announce-size N     every reply's size field says N\n"
               "  --silence-after N     send N bytes of each reply, then nothing\n"
               "\n"
               "Example:\n"
               "  module_sim --baud 115200 --id 1 --id 2\n"
               "  module_sim --tcp --network --id 3 --drip 20\n"
               "  module_sim --tcp --id 1 --logs 2000 --log-every 10\n"
               "  module_sim --tcp --network --id 3 --control 7480\n"
               "  module_sim --tell 7480 present 3 5A5A0001\n",
               stdout);
    return 0;
}

// The bytes run from 0x90 to 0x9F and then start again, so the noise is the same on every run:
// noise(18) ends with 0x90, 0x91. Zero or a negative count gives an empty vector.
std::vector<uint8_t> noise(int n) {
    std::vector<uint8_t> bytes(n > 0 ? static_cast<size_t>(n) : 0);
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<uint8_t>(0x90 + i % 16);
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    // A settings write the readers should not have got is told on standard error.
    portavia::sim::setUnreadWritesPrinted(true);
    bool tcp = false;
    bool ascii = false;
    bool network = false;
    int baud = 9600;
    // Each --id adds an entry; the default of 1 is filled in after parsing, so that it does not
    // join the IDs given.
    std::vector<int> ids;
    long logCount = 0;
    int logEvery = 0;
    // -1 stands for no control port, since 0 is a valid request for any free one.
    int controlPort = -1;
    bool card = false;
    uint32_t cardSerial = 0;
    portavia::sim::ModuleFaults faults;
    for (int i = 1; i < argc; ++i) {
        // Options that need a value are matched only when a word follows. As the last word,
        // "--baud" matches no branch and ends in usage().
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            return help();
        } else if (!std::strcmp(argv[i], "--tell")) {
            return portavia::sim::tellControlPort("module_sim", argc, argv, i + 1);
        } else if (!std::strcmp(argv[i], "--tcp")) {
            tcp = true;
        } else if (!std::strcmp(argv[i], "--ascii")) {
            ascii = true;
        } else if (!std::strcmp(argv[i], "--network")) {
            network = true;
        } else if (!std::strcmp(argv[i], "--endless-noise")) {
            faults.endlessNoise = true;
        } else if (!std::strcmp(argv[i], "--baud") && hasValue) {
            baud = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--id") && hasValue) {
            ids.push_back(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--control") && hasValue) {
            if (!portavia::sim::controlPortArgument(argv[++i], controlPort)) {
                return usage();
            }
        } else if (!std::strcmp(argv[i], "--card") && hasValue) {
            // The flag true asks for hexadecimal, where controlPortArgument() passes false for a
            // port. Whether a card was asked for is kept in card and not read from the serial, so
            // the number 0 need not mean "no card".
            card = portavia::sim::ControlNumber(argv[++i], true, cardSerial);
            if (!card) {
                return usage();
            }
        } else if (!std::strcmp(argv[i], "--logs") && hasValue) {
            logCount = std::strtol(argv[++i], nullptr, 10);
        } else if (!std::strcmp(argv[i], "--log-every") && hasValue) {
            logEvery = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--reply-delay") && hasValue) {
            faults.replyDelayMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--drip") && hasValue) {
            faults.byteIntervalMs = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--garbage-before") && hasValue) {
            faults.noiseBytes = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--garbage-inside") && hasValue) {
            faults.garbageInsideReply = noise(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--announce-size") && hasValue) {
            // Base 0 takes the notation from the prefix: "0x200" and "512" announce the same size.
            faults.announcedSize = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 0));
        } else if (!std::strcmp(argv[i], "--silence-after") && hasValue) {
            faults.silenceAfterBytes = std::atoi(argv[++i]);
        } else {
            return usage();
        }
    }
    if (ids.empty()) {
        ids.push_back(1);
    }
    // The simulator's thread must not take the stop signals: they are awaited below.
    sigset_t stop;
    // A signal set has no defined content until sigemptyset() has run, so this must come before
    // the two additions.
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Must stay ahead of opening the line: a new thread inherits the mask of the thread that
    // starts it. If one were left with SIGINT unblocked, the signal could end the process by its
    // default action instead of reaching sigwait(), and the takedown at the end would not run.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto sim =
        tcp ? portavia::sim::ModuleSim::CreateTcp(ascii) : portavia::sim::ModuleSim::CreatePty(baud, ascii);
    if (!sim) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    for (int id : ids) {
        // The --network choice is one for the whole line, so all modules get the same packet form.
        sim->AddModule(static_cast<uint16_t>(id), network);
    }
    // Replaces the whole set of faults in one call, so no reply is meant to see half of the
    // options. The modules on the line share this set.
    sim->With([&](auto&, portavia::sim::ModuleFaults& f) { f = faults; });
    // Every command family the simulated readers know.
    portavia::sim::ModuleIoSim io(*sim);
    portavia::sim::ModuleRulesSim rules(*sim);
    portavia::sim::ModuleUsersSim users(*sim, &rules);
    // The test also keeps a negative count away from the cast to size_t, where it would become
    // huge. Filling comes before the feeder is made, so the fixed series is in the log before the
    // live records.
    if (logCount > 0) {
        for (int id : ids) {
            portavia::sim::FillModuleLog(rules, static_cast<uint16_t>(id), static_cast<size_t>(logCount));
        }
    }
    std::unique_ptr<portavia::sim::LiveLogFeeder> feeder;
    if (logEvery > 0) {
        // The callback takes rules by reference, so the feeder must be gone before rules is; ids
        // is copied. One event is recorded in every module, so their logs get the same live
        // records.
        feeder = std::make_unique<portavia::sim::LiveLogFeeder>(
            logEvery, [&rules, ids](const portavia::sim::SimLogEvent& e) {
                for (int id : ids) {
                    portavia::sim::AddModuleLog(rules, static_cast<uint16_t>(id), e);
                }
            });
    }
    // Made even without --control, because --card uses it too.
    const portavia::sim::ControlHandler control = portavia::sim::ModuleControlHandler(*sim, rules, io);
    if (card) {
        char serial[16];
        // A 32-bit number has at most 8 hexadecimal digits, so with the terminator 9 of the 16
        // bytes are used.
        std::snprintf(serial, sizeof serial, "%08X", cardSerial);
        for (int id : ids) {
            // Presents the card through the same command a person would send: for module 1 and
            // serial 1A the line is "present 1 0000001A". The answer is not looked at.
            control("present " + std::to_string(id) + " " + serial);
        }
    }
    if (tcp) {
        // The port is asked of the simulator because the system picks a free one; no option sets
        // it.
        std::printf("module simulator on 127.0.0.1:%d\n", sim->Port());
    } else {
        std::printf("module simulator on %s at %d baud%s\n", sim->SlavePath().c_str(), baud,
                    ascii ? " (ASCII)" : "");
    }
    // Declared after everything its handler works on, so an early return also destroys the port
    // first.
    std::unique_ptr<portavia::sim::ControlPort> port;
    if (controlPort >= 0) {
        try {
            port = std::make_unique<portavia::sim::ControlPort>(control);
            // Prints the port that listen() returns, which matters when 0 was asked for. An
            // exception from here ends the program with 1, and leaving main() takes down what was
            // already built.
            std::printf("control 127.0.0.1 %u\n", port->listen(static_cast<uint16_t>(controlPort)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "module_sim: %s\n", e.what());
            return 1;
        }
    }
    // Output to a pipe is held in a buffer, so a script would not learn the path or port while the
    // program waits below.
    std::fflush(stdout);
    int signal = 0;
    // Takes a pending signal as well: a Ctrl-C during the set-up is not lost but makes this return
    // at once.
    sigwait(&stop, &signal);
    // The control port and the feeder both reach into the rules object, so both end here, before
    // the locals they use are destroyed.
    port.reset();
    feeder.reset();
    return 0;
}
