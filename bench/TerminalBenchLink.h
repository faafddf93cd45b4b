// The link the terminal benchmarks measure: the SDK started with a known packet pass phrase and a
// TCP handle to simulated terminal 1 over loopback, whose secrets match.
#ifndef PORTAVIA_BENCH_TERMINAL_BENCH_LINK_H
#define PORTAVIA_BENCH_TERMINAL_BENCH_LINK_H

#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "terminal/TerminalSimulator.h"

#include <cstring>
#include <functional>

struct TerminalBenchLink {
    portavia::sim::TerminalSimulator sim;
    int handle = -1;

    static portavia::sim::SimulatorConfig Config() {
        portavia::sim::SimulatorConfig c;
        c.keys.packetPassPhrase = portavia::sim::TerminalKeys::phrase("bench packet phrase");
        c.frameLogLimit = 16;
        return c;
    }

    // prepare readies the simulator once terminal 1 is added, before the handle is opened.
    explicit TerminalBenchLink(const std::function<void(portavia::sim::TerminalSimulator&)>& prepare)
        : sim(Config()) {
        TQ_InitSDK();
        SdkKeys keys{};
        std::strcpy(reinterpret_cast<char*>(keys.packetPassPhrase), "bench packet phrase");
        SetSdkKeys(keys);
        sim.addTerminal(1);
        prepare(sim);
        TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &handle);
    }
};

#endif
