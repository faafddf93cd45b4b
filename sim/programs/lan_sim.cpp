// Simulated devices on the LAN UDP protocol as a program, so that a person can search for them and
// edit their network settings from the running application.
//
//   lan_sim --keys FILE [--port N] [--broadcast A] [--device ID:TYPE:ADDRESS[:linklocal]]...
//           [--control PORT] [fault options]   (--help lists the defaults and the fault options)
//   lan_sim --tell PORT COMMAND...
//
// The key file holds the devices' secrets, one "Name = value" a line ('#' starts a comment):
// LanPassPhrase (text of at most 31 characters) and KeyDerivationBlock (64 hexadecimal digits).
// The program's LAN settings must point at the same port and at the broadcast address (default
// 127.255.255.255). Each device starts with a zeroed 12288-byte type-80 block whose port field
// (offset 120) is 1470 and a 236-byte type-81 block. Prints "lan PORT" and serves until interrupted.
#include "guard/WriteGuard.h"
#include "programs/ProgramControl.h"
#include "programs/ProgramStop.h"
#include "lan/LanControlPort.h"
#include "lan/LanPeerSimulator.h"
#include "terminal/TerminalKeysFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Serves simulated devices on the LAN protocol until a stop signal comes, or passes one command to
// a running instance with --tell. main() first gathers keys, faults and devices from the options
// and only then builds the simulator, so the order of the options does not matter. loadLanKey()
// turns the key file into the cipher that all the devices share, and parseDevice() turns one
// device text into a configuration with its blocks. The ports are printed once they are open, for
// a person or script to read.
constexpr const char* kUsage = "usage: lan_sim --keys FILE [--port N] [--broadcast A]\n"
                               "               [--device ID:TYPE:ADDRESS[:linklocal]]... [--control PORT]\n"
                               "               [fault options]\n"
                               "       lan_sim --tell PORT COMMAND [ARGUMENT]...\n";

// Returns the exit code for a malformed call, so main() can leave with `return usage()`. It writes
// to standard error, which keeps standard output free for the port lines; help() uses standard
// output and returns 0.
int usage() {
    std::fputs(kUsage, stderr);
    std::fputs("lan_sim --help lists the defaults and the fault options\n", stderr);
    return 2;
}

int help() {
    std::fputs(kUsage, stdout);
    std::fputs(
        "\n"
        "Simulated terminals and readers answering the LAN UDP protocol on loopback addresses.\n"
        "\n"
        "Defaults:\n"
        "  --keys FILE               needed: \"LanPassPhrase = text\" (at most 31 characters) and\n"
        "                            \"KeyDerivationBlock = 64 hex digits\", matching the program's\n"
        "                            SDK key file; keep it readable only by you (chmod 600)\n"
        "  --port 0                  a free port, printed as \"lan PORT\"; the program's LAN port\n"
        "                            setting must name the same one\n"
        "  --broadcast 127.255.255.255\n"
        "  --device 1:1:127.0.0.2    terminal ID 1, type 1 (Quillet Plus), at 127.0.0.2; its\n"
        "                            configuration port field says 1470\n"
        "  --control (none)          with a port (0: any free one), a control port on 127.0.0.1,\n"
        "                            printed as \"control 127.0.0.1 PORT\"\n"
        "\n"
        "Control commands (lan_sim --tell PORT COMMAND, or a line sent to the port):\n"
        "  show ID TYPE OFFSET COUNT COUNT bytes of the device's block TYPE from OFFSET\n"
        "  restart ID TYPE:OFFSET=HEX...\n"
        "                            the device restarts with other values: the bytes HEX at\n"
        "                            OFFSET of block TYPE (decimal)\n"
        "\n"
        "A block write of a type the device did not send whole over the same socket first, or\n"
        "one that brings back bytes from before a restart, is told on standard error\n"
        "(\"write guard: ...\").\n"
        "\n"
        "Fault options (every device misbehaves in every reply):\n"
        "  --reply-delay MS          pause before each datagram a device sends\n"
        "  --endless-noise           answer with datagrams that never hold a start marker\n"
        "  --garbage-before N        N noise datagrams before each datagram\n"
        "  --garbage-inside N        N noise bytes over the start of each datagram's data\n"
        "  --announce-count N        every datagram announces N datagrams\n"
        "  --silence-after-header    send only the 32-byte header of each datagram\n"
        "\n"
        "Example:\n"
        "  d=$(mktemp -d)   # a private folder (mode 0700) for throwaway keys\n"
        "  printf 'LanPassPhrase = try-out\\nKeyDerivationBlock = %s\\n' \"$(openssl rand -hex 32)\" \\\n"
        "      > \"$d/lan-keys\"\n"
        "  lan_sim --keys \"$d/lan-keys\" --port 1471 --device 1:1:127.0.0.2 \\\n"
        "      --device 2:7:127.0.0.3\n",
        stdout);
    return 0;
}

// The LAN key from the key file; false with a message on a malformed or incomplete file.
bool loadLanKey(const char* path, portavia::sim::LanCipher& cipher, std::string& error) {
    std::ifstream in(path);
    if (!in) {
        error = std::string("cannot read ") + path;
        return false;
    }
    std::array<uint8_t, 32> phrase{}, block{};
    // These flags record that a line was seen, because the zero-filled arrays alone cannot show
    // whether a value was given.
    bool havePhrase = false, haveBlock = false;
    std::string line;
    while (std::getline(in, line)) {
        // The comment is cut off before the line is split, so a '#' also ends a value:
        // "LanPassPhrase = a#b" gives "a". Without a '#', find() returns npos and substr() keeps
        // the whole line.
        line = portavia::sim::trimKeyText(line.substr(0, line.find('#')));
        if (line.empty()) {
            continue;
        }
        // Only the first '=' splits the line, so a value may hold others: "LanPassPhrase = a=b"
        // gives "a=b".
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "a line without '='";
            return false;
        }
        std::string name = portavia::sim::trimKeyText(line.substr(0, eq));
        std::string value = portavia::sim::trimKeyText(line.substr(eq + 1));
        // Lines with other names are passed over without an error. When a name comes twice, the
        // later line wins.
        if (name == "LanPassPhrase") {
            // The phrase fills a 32-byte array, so 31 characters leave at least one byte over.
            if (value.size() > 31) {
                error = "LanPassPhrase longer than 31 characters";
                return false;
            }
            phrase = portavia::sim::LanCipher::phrase(value);
            havePhrase = true;
        } else if (name == "KeyDerivationBlock") {
            if (!portavia::sim::parseKeyHex32(value, block)) {
                error = "KeyDerivationBlock is not 64 hexadecimal digits";
                return false;
            }
            haveBlock = true;
        }
    }
    // Checked after the last line, so the two names may come in either order.
    if (!havePhrase || !haveBlock) {
        error = "LanPassPhrase and KeyDerivationBlock are both needed";
        return false;
    }
    // The only place that writes cipher: after a failure the caller's object is as it was.
    cipher = portavia::sim::LanCipher::derive(phrase, block);
    return true;
}

// ID:TYPE:ADDRESS[:linklocal]
bool parseDevice(const std::string& text, portavia::sim::LanDeviceConfig& d) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon - start));
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    // Tested before d is touched, so a refused text leaves it unchanged. Since each colon splits,
    // the address itself cannot contain one, and a fourth part is accepted only as the word
    // linklocal.
    if (parts.size() < 3 || parts.size() > 4 || (parts.size() == 4 && parts[3] != "linklocal")) {
        return false;
    }
    d.terminalId = static_cast<uint32_t>(std::strtoul(parts[0].c_str(), nullptr, 10));
    d.deviceType = static_cast<uint32_t>(std::strtoul(parts[1].c_str(), nullptr, 10));
    d.address = parts[2];
    d.linkLocal = parts.size() == 4;
    std::vector<uint8_t> config(12288, 0);
    // The port is stored low byte first: 1470 is 0x05BE, so offset 120 gets BE and offset 121 gets
    // 05.
    config[120] = 1470 & 0xFF;
    config[121] = 1470 >> 8;
    d.blocks[80] = config;
    d.blocks[81] = std::vector<uint8_t>(236, 0);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace portavia::sim;
    // A block write the devices should not have got is told on standard error.
    setUnreadWritesPrinted(true);
    // -1 means that no control port was asked for; 0 cannot mean that, as it asks for any free
    // port.
    int controlPort = -1;
    LanCipher cipher;
    bool haveKeys = false;
    int port = 0;
    std::string broadcast = "127.255.255.255";
    std::vector<LanDeviceConfig> devices;
    // One set of faults for the whole program: it is applied after parsing, so a fault option also
    // reaches devices named before it.
    LanFaults faults;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return help();
        }
        // Everything after --tell belongs to the command, so parsing ends here and no simulator is
        // started.
        if (arg == "--tell") {
            return tellControlPort("lan_sim", argc, argv, i + 1);
        }
        // The options without a value must be tested before the check for a following argument
        // below; otherwise they would be refused as the last word of the call.
        if (arg == "--endless-noise") {
            faults.endlessNoise = true;
            continue;
        }
        if (arg == "--silence-after-header") {
            faults.truncateTo = 32;
            continue;
        }
        if (i + 1 >= argc) {
            return usage();
        }
        // Steps over the value, so the loop does not read it as an option. An unknown option also
        // takes the next word, but then ends in usage().
        const char* v = argv[++i];
        if (arg == "--reply-delay") {
            faults.replyDelayMs = std::atoi(v);
        } else if (arg == "--garbage-before") {
            faults.garbageDatagramsBefore = std::atoi(v);
        } else if (arg == "--garbage-inside") {
            // A negative count must be raised to 0 before the cast, because as size_t it would
            // become a huge length.
            faults.garbageInside.assign(static_cast<size_t>(std::max(std::atoi(v), 0)), 0xA5);
        } else if (arg == "--announce-count") {
            // Base 0 takes the notation from the prefix: "16" and "0x10" both announce 16
            // datagrams.
            faults.announcedCount = static_cast<uint16_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--keys") {
            std::string error;
            if (!loadLanKey(v, cipher, error)) {
                std::fprintf(stderr, "lan_sim: %s\n", error.c_str());
                // A bad key file gives 1, unlike the 2 for a malformed call, so a script can tell
                // them apart.
                return 1;
            }
            haveKeys = true;
        } else if (arg == "--port") {
            port = std::atoi(v);
        } else if (arg == "--control") {
            if (!controlPortArgument(v, controlPort)) {
                return usage();
            }
        } else if (arg == "--broadcast") {
            broadcast = v;
        } else if (arg == "--device") {
            LanDeviceConfig d;
            if (!parseDevice(v, d)) {
                return usage();
            }
            devices.push_back(d);
        } else {
            return usage();
        }
    }
    // The range is checked here because start() gets the port cast to 16 bits, where 70000 would
    // turn into 4464.
    if (!haveKeys || port < 0 || port > 65535) {
        return usage();
    }
    if (devices.empty()) {
        LanDeviceConfig d;
        // The default goes through the same parser as a --device option, so it gets the same
        // blocks. The fixed text is well formed, so the result need not be tested.
        parseDevice("1:1:127.0.0.2", d);
        devices.push_back(d);
    }
    try {
        LanPeerSimulator sim(cipher, broadcast);
        for (const auto& d : devices) {
            sim.addDevice(d);
            // Faults are set by terminal ID, after the device with that ID has been added.
            sim.setFaults(d.terminalId, faults);
        }
        // Prints what start() returns and not the requested number, since a request for port 0
        // does not tell which port was taken.
        std::printf("lan %u\n", sim.start(static_cast<uint16_t>(port)));
        std::unique_ptr<ControlPort> control;
        if (controlPort >= 0) {
            control = std::make_unique<ControlPort>(LanControlHandler(sim));
            std::printf("control 127.0.0.1 %u\n", control->listen(static_cast<uint16_t>(controlPort)));
        }
        // Standard output to a pipe is fully buffered. Without the flush, a script waiting for the
        // port lines would see nothing while the program sits in the wait below.
        std::fflush(stdout);
        // No masking is needed in this main(): the variable in ProgramStop.h has blocked both
        // signals before it runs, ahead of any thread started here.
        waitUntilInterrupted();
        // The control port goes before the simulator stops, because its handler was built on sim
        // and should not be given commands for a stopped one.
        control.reset();
        sim.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lan_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
