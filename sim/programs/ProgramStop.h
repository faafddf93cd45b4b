// For the simulator programs that serve until interrupted.
#ifndef PORTAVIA_SIM_PROGRAM_STOP_H
#define PORTAVIA_SIM_PROGRAM_STOP_H

#include <pthread.h>

#include <csignal>

namespace portavia::sim {

// SIGINT and SIGTERM are blocked before main() runs, so every thread the simulator starts inherits
// the block and the signals stay pending until waitUntilInterrupted() takes them. (A handler with
// pause() loses the signal when it comes to another thread, or just before pause().)
inline sigset_t StopSignals() {
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    return stop;
}

inline const bool g_stopSignalsBlocked = [] {
    const sigset_t stop = StopSignals();
    return pthread_sigmask(SIG_BLOCK, &stop, nullptr) == 0;
}();

// Returns once SIGINT or SIGTERM has come (also one that came before the call).
inline void waitUntilInterrupted() {
    const sigset_t stop = StopSignals();
    int signal = 0;
    sigwait(&stop, &signal);
}

} // namespace portavia::sim

#endif
