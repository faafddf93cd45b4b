// Runs a simulated access controller on a loopback TCP port so that a person can reach it from
// the program:
//   qlac_sim [--id N] [--control PORT]
//   qlac_sim --tell PORT COMMAND...
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <pthread.h>

#include "guard/WriteGuard.h"
#include "module/QlacControlPort.h"
#include "module/QlacSim.h"
#include "programs/ProgramControl.h"

namespace {

// Runs one simulated access controller on a TCP port of its own choosing until SIGINT or SIGTERM
// comes, or sends a command to a running instance with --tell. main() reads the options, blocks
// the stop signals, creates the simulator, sets the controller's ID and opens the control port if
// one was asked for. The client and the control port both act on that single simulator object. The
// main thread does nothing more than wait and then close the control port first.
constexpr const char* kUsage = "usage: qlac_sim [--id N] [--control PORT]\n"
                               "       qlac_sim --tell PORT COMMAND [ARGUMENT]...\n";

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "A simulated access controller on a free TCP port of 127.0.0.1 (printed).\n"
               "\n"
               "Defaults:\n"
               "  --id 1            the controller's ID\n"
               "  --control (none)  with a port (0: any free one), a control port on 127.0.0.1,\n"
               "                    printed as \"control 127.0.0.1 PORT\"\n"
               "  no baud rate (TCP only) and no key files\n"
               "\n"
               "Control commands (qlac_sim --tell PORT COMMAND, or a line sent to the port):\n"
               "  show                the mode, rate and every setting the controller holds\n"
               "  restart CHANGE...   the controller restarts with other values: mode=M, doorD=T,\n"
               "                      switchS=F,C,T, rteS=C,T, statusS=C,H,R,\n"
               "                      alarmR.G.N=ON,OFF,REPEAT or alarmR.G.N=none, stopR=A,B\n"
               "\n"
               "A settings write of a value the program did not read over the same connection, or\n"
               "one that brings back a value from before a restart, is told on standard error\n"
               "(\"write guard: ...\").\n"
               "\n"
               "Example:\n"
               "  qlac_sim --id 7 --control 7490\n"
               "  qlac_sim --tell 7490 restart door1=9000 switch6=1,2,7000\n",
               stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // A settings write the controller should not have got is told on standard error.
    portavia::sim::setUnreadWritesPrinted(true);
    int id = 1;
    // -1 keeps "no control port" apart from 0, which asks for any free port.
    int controlPort = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            return help();
        } else if (!std::strcmp(argv[i], "--tell")) {
            // Hands over the index of the word after --tell; tellControlPort() checks itself
            // whether a port and a command are there. No simulator is started in this mode.
            return portavia::sim::tellControlPort("qlac_sim", argc, argv, i + 1);
        } else if (!std::strcmp(argv[i], "--id") && i + 1 < argc) {
            // The `i + 1 < argc` test makes this read possible; an --id as the last word falls
            // through to the usage text and exit code 2.
            id = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--control") && i + 1 < argc) {
            if (!portavia::sim::controlPortArgument(argv[++i], controlPort)) {
                std::fputs(kUsage, stderr);
                return 2;
            }
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    // The simulator's thread must not take the stop signals: they are awaited below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Has to come before Create(): threads inherit the mask of their creator, and sigwait() needs
    // the signals blocked so that they stay pending for it.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto sim = portavia::sim::QlacSim::Create();
    if (!sim) {
        std::fprintf(stderr, "cannot open a listener\n");
        return 1;
    }
    // The ID is written through With(), the simulator's way to its state, and before the address
    // is printed, so a person who follows that line finds the ID already set.
    sim->With([id](portavia::sim::QlacState& s, portavia::sim::QlacFaults&) { s.controllerId = id; });
    std::printf("access controller simulator on 127.0.0.1:%d\n", sim->Port());
    std::unique_ptr<portavia::sim::ControlPort> port;
    if (controlPort >= 0) {
        try {
            port = std::make_unique<portavia::sim::ControlPort>(portavia::sim::QlacControlHandler(*sim));
            // The returned number is printed because with a request for 0 only listen() knows the
            // real port. A failure arrives as an exception and ends the program with 1.
            std::printf("control 127.0.0.1 %u\n", port->listen(static_cast<uint16_t>(controlPort)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "qlac_sim: %s\n", e.what());
            return 1;
        }
    }
    // The program now blocks for as long as it serves, so lines still buffered for a pipe would
    // not reach their reader.
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    // The handler was built on *sim, so the control port is closed while the simulator still
    // exists; sim itself goes when main() returns.
    port.reset();
    return 0;
}
