// Simulated terminals as a program, so that a person can reach them from the running application.
//
//   terminal_sim [--id N]... [--type N] [--tcp PORT] [--udp PORT] [--pty] [--keys FILE]
//                [--tcp-address A] [--udp-address A] [--reply-delay MS] [fault options]
//
// --keys names a key file in the SDK's format (the terminals' secrets must match the program's).
// Prints one line per link ("tcp 127.0.0.1 1470", "udp 127.0.0.2 1470", "pty /dev/pts/5") and
// serves until interrupted. --help lists the defaults and the fault options.
#include "programs/ProgramStop.h"
#include "terminal/TerminalKeysFile.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: terminal_sim [--id N]... [--type N] [--tcp PORT] [--udp PORT] [--pty]\n"
    "                    [--keys FILE] [--tcp-address A] [--udp-address A]\n"
    "                    [--reply-delay MS] [fault options]\n";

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
               "                            types modelled: 0 (a terminal the program's terminal\n"
               "                            search finds), 7, 8, 9 (terminals), 16, 17 (Quillet Plus)\n"
               "  --tcp 1470                TCP on 127.0.0.1:1470 when no link is chosen\n"
               "  --udp-address 127.0.0.2   UDP listens apart from the PC, which binds the same port\n"
               "  --pty                     prints the line's path; any baud rate the PC sets is taken\n"
               "  --keys (none)             every secret zero; plain packets work, encrypted ones need\n"
               "                            the key file the program reads (named by PORTAVIA_SDK_KEYS)\n"
               "\n"
               "Fault options (the terminals misbehave in every reply):\n"
               "  --reply-delay MS          pause before each reply\n"
               "  --drip MS                 send replies one byte every MS milliseconds\n"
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
               "  terminal_sim --pty --drip 50\n",
               stdout);
    return 0;
}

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
    SimulatorConfig config;
    std::vector<uint32_t> ids;
    uint32_t type = 7;
    int tcpPort = -1;
    int udpPort = -1;
    bool pty = false;
    Faults faults;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (arg == "--help" || arg == "-h") {
            return help();
        }
        if (arg == "--pty") {
            pty = true;
            continue;
        }
        if (arg == "--endless-prefix") {
            faults.endlessMarkerPrefix = true;
            continue;
        }
        if (arg == "--silence-after-header") {
            faults.silenceAfterPackets = 0;
            faults.headerBeforeSilence = true;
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
        } else if (arg == "--close-after") {
            faults.closeAfterPackets = std::atoi(v);
        } else if (arg == "--reply-delay") {
            faults.replyDelayMs = std::atoi(v);
        } else if (arg == "--drip") {
            faults.byteIntervalMs = std::atoi(v);
        } else if (arg == "--garbage-before") {
            faults.garbageBeforeMarker = noise(std::atoi(v));
        } else if (arg == "--garbage-inside") {
            faults.garbageInsideReply = noise(std::atoi(v));
        } else if (arg == "--announce-count") {
            faults.announcedCount = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--announce-length") {
            faults.announcedLength = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--announce-packets") {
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
    if (tcpPort < 0 && udpPort < 0 && !pty) {
        tcpPort = 1470;
    }
    try {
        TerminalSimulator sim(config);
        for (uint32_t id : ids) {
            sim.addTerminal(id, type);
        }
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
