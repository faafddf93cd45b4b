// For the simulator programs that serve until interrupted.
#ifndef PORTAVIA_SIM_PROGRAM_STOP_H
#define PORTAVIA_SIM_PROGRAM_STOP_H

#include <csignal>
#include <unistd.h>

namespace portavia::sim {

inline volatile std::sig_atomic_t g_programStop = 0;

inline void onProgramStop(int) {
    g_programStop = 1;
}

// Returns once SIGINT or SIGTERM has come.
inline void waitUntilInterrupted() {
    std::signal(SIGINT, onProgramStop);
    std::signal(SIGTERM, onProgramStop);
    while (!g_programStop) {
        ::pause();
    }
}

} // namespace portavia::sim

#endif
