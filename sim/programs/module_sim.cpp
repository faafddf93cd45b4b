// Runs simulated module-protocol readers so that a person can reach them from the program:
//   module_sim [--tcp] [--baud N] [--ascii] [--network] [--id N ...]
// On a pseudo-terminal it prints the terminal's path; with --tcp the loopback port.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <vector>

#include "module/ModuleSim.h"
#include "module/ModuleSimIo.h"
#include "module/ModuleSimRules.h"
#include "module/ModuleSimUsers.h"

int main(int argc, char** argv) {
    bool tcp = false;
    bool ascii = false;
    bool network = false;
    int baud = 9600;
    std::vector<int> ids;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--tcp")) {
            tcp = true;
        } else if (!std::strcmp(argv[i], "--ascii")) {
            ascii = true;
        } else if (!std::strcmp(argv[i], "--network")) {
            network = true;
        } else if (!std::strcmp(argv[i], "--baud") && i + 1 < argc) {
            baud = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "--id") && i + 1 < argc) {
            ids.push_back(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: %s [--tcp] [--baud N] [--ascii] [--network] [--id N ...]\n",
                         argv[0]);
            return 2;
        }
    }
    if (ids.empty()) {
        ids.push_back(1);
    }
    // The simulator's thread must not take the stop signals: they are awaited below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    auto sim =
        tcp ? portavia::sim::ModuleSim::CreateTcp(ascii) : portavia::sim::ModuleSim::CreatePty(baud, ascii);
    if (!sim) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    for (int id : ids) {
        sim->AddModule(static_cast<uint16_t>(id), network);
    }
    // Every command family the simulated readers know.
    portavia::sim::ModuleIoSim io(*sim);
    portavia::sim::ModuleRulesSim rules(*sim);
    portavia::sim::ModuleUsersSim users(*sim, &rules);
    if (tcp) {
        std::printf("module simulator on 127.0.0.1:%d\n", sim->Port());
    } else {
        std::printf("module simulator on %s at %d baud%s\n", sim->SlavePath().c_str(), baud,
                    ascii ? " (ASCII)" : "");
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
