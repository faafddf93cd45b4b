// Simulated terminals as a program, so that a person can reach them from the running application.
//
//   terminal_sim [--id N]... [--type N] [--tcp PORT] [--udp PORT] [--pty] [--keys FILE]
//                [--tcp-address A] [--udp-address A] [--reply-delay MS]
//
// --keys names a key file in the SDK's format (the terminals' secrets must match the program's).
// Prints one line per link ("tcp 127.0.0.1 1470", "udp 127.0.0.2 1470", "pty /dev/pts/5") and
// serves until interrupted.
#include "programs/ProgramStop.h"
#include "terminal/TerminalKeysFile.h"
#include "terminal/TerminalSimulator.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

int usage() {
    std::fprintf(stderr, "usage: terminal_sim [--id N]... [--type N] [--tcp PORT] [--udp PORT] [--pty]\n"
                         "                    [--keys FILE] [--tcp-address A] [--udp-address A]\n"
                         "                    [--reply-delay MS]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    using namespace portavia::sim;
    SimulatorConfig config;
    std::vector<uint32_t> ids;
    uint32_t type = 7;
    int tcpPort = -1;
    int udpPort = -1;
    bool pty = false;
    int replyDelay = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            usage();
            return 0;
        }
        if (arg == "--pty") {
            pty = true;
            continue;
        }
        if ((v = value()) == nullptr) {
            return usage();
        }
        if (arg == "--id") {
            ids.push_back(static_cast<uint32_t>(std::strtoul(v, nullptr, 10)));
        } else if (arg == "--type") {
            type = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        } else if (arg == "--tcp") {
            tcpPort = std::atoi(v);
        } else if (arg == "--udp") {
            udpPort = std::atoi(v);
        } else if (arg == "--tcp-address") {
            config.tcpAddress = v;
        } else if (arg == "--udp-address") {
            config.udpAddress = v;
        } else if (arg == "--reply-delay") {
            replyDelay = std::atoi(v);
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
    if (ids.empty()) {
        ids.push_back(1);
    }
    if (tcpPort < 0 && udpPort < 0 && !pty) {
        tcpPort = 1470;
    }
    try {
        TerminalSimulator sim(config);
        for (uint32_t id : ids) {
            sim.addTerminal(id, type);
        }
        Faults faults;
        faults.replyDelayMs = replyDelay;
        sim.setFaults(faults);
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
        std::fflush(stdout);
        waitUntilInterrupted();
        sim.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "terminal_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
