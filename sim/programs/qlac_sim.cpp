// Runs a simulated access controller on a loopback TCP port so that a person can reach it from
// the program:
//   qlac_sim [--id N]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>

#include "module/QlacSim.h"

namespace {

constexpr const char* kUsage = "usage: qlac_sim [--id N]\n";

int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "A simulated access controller on a free TCP port of 127.0.0.1 (printed).\n"
               "\n"
               "Defaults:\n"
               "  --id 1      the controller's ID\n"
               "  no baud rate (TCP only) and no key files\n"
               "\n"
               "Example:\n"
               "  qlac_sim --id 7\n",
               stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int id = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            return help();
        } else if (!std::strcmp(argv[i], "--id") && i + 1 < argc) {
            id = std::atoi(argv[++i]);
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
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto sim = portavia::sim::QlacSim::Create();
    if (!sim) {
        std::fprintf(stderr, "cannot open a listener\n");
        return 1;
    }
    sim->With([id](portavia::sim::QlacState& s, portavia::sim::QlacFaults&) { s.controllerId = id; });
    std::printf("access controller simulator on 127.0.0.1:%d\n", sim->Port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
