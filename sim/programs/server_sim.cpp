// The server program simulated, so that a person can connect the application to it.
//
//   server_sim --cert FILE --key FILE --client-ca FILE [--port PORT] [--address A]
//              [--id N]... [--type N] [--model TEXT] [--state N] [--keys FILE] [--reply-delay MS]
//
// --cert holds the server's certificate (and chain), --key its private key (not encrypted),
// --client-ca the CA whose client certificates are accepted; all PEM. The server lists the
// terminals given with --id (default 1) and relays to simulated devices of those IDs, of the type
// --type (default 7) with the model text --model (default: the type's), whose secrets come from
// --keys (a key file in the SDK's format). Its information block says "in service" (first word 1,
// or --state). Prints "tls ADDRESS PORT" and serves until interrupted.
#include "guard/WriteGuard.h"
#include "programs/ProgramStop.h"
#include "server/ServerSimulator.h"
#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalKeysFile.h"
#include "terminal/TerminalSimulator.h"
#include "terminal/TerminalUserStore.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: server_sim --cert FILE --key FILE --client-ca FILE [--port PORT]\n"
    "                  [--address A] [--id N]... [--type N] [--model TEXT] [--state N]\n"
    "                  [--keys FILE] [--reply-delay MS]\n";

// Goes to standard error and gives exit code 2, the code for a wrong command line; files that
// cannot be read and errors while serving give 1.
int usage() {
    std::fputs(kUsage, stderr);
    std::fputs("server_sim --help lists the defaults and an example\n", stderr);
    return 2;
}

// Asked for by the user, so it goes to standard output with exit code 0, unlike usage().
int help() {
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "The server program simulated: a TLS listener relaying to simulated terminals.\n"
               "\n"
               "Defaults:\n"
               "  --cert, --key, --client-ca   needed, PEM: the server's certificate and its private\n"
               "                               key (not encrypted), and the CA of accepted clients\n"
               "  --address 127.0.0.1 --port 0 a free port, printed as \"tls ADDRESS PORT\"\n"
               "  --id 1                       the devices the server lists and relays to\n"
               "  --type 7                     their device type: 7, 8 (Mifare), 9 (terminals), 16,\n"
               "                               17 (Quillet Plus readers); the server's list says it\n"
               "  --model (by type)            their model text: Talonis TQ (7), Talonis TQM (8),\n"
               "                               Talonis TQR (9), QLP-100 (16), QLPM-100 (17)\n"
               "  --state 1                    the first word of the server's information block: 1\n"
               "                               in service (the program's \"서버 재 접속\" connects),\n"
               "                               any other value out of service\n"
               "  --keys (none)                the terminals' secrets all zero (the SDK's key file format)\n"
               "  --reply-delay 0\n"
               "\n"
               "Example (throwaway certificates in a private folder):\n"
               "  d=$(mktemp -d) && cd \"$d\"\n"
               "  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=try-ca \\\n"
               "      -keyout ca.key -out ca.pem\n"
               "  openssl req -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -keyout server.key \\\n"
               "      -out server.csr && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key \\\n"
               "      -days 2 -out server.pem -extfile <(echo subjectAltName=IP:127.0.0.1)\n"
               "  server_sim --cert server.pem --key server.key --client-ca ca.pem --port 4433\n"
               "  server_sim ... --id 31 --type 8 --keys \"$PORTAVIA_SDK_KEYS\"   a Mifare terminal\n",
               stdout);
    return 0;
}

// Reads the whole file in binary, so the PEM text arrives byte for byte. The message is printed
// here, which is why main just exits with 1 on false. An empty file counts as read and leaves out
// empty; main's check after the option loop then catches it.
bool readFile(const char* path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "server_sim: cannot read %s\n", path);
        return false;
    }
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

} // namespace

int main(int argc, char** argv) {
    using namespace portavia::sim;
    // A settings write the terminals behind the server should not have got is told on standard error.
    setUnreadWritesPrinted(true);
    ServerIdentity identity;
    SimulatorConfig terminalConfig;
    std::vector<uint32_t> ids;
    std::string address = "127.0.0.1";
    int port = 0;
    int replyDelay = 0;
    uint32_t type = 7;
    std::string model;
    uint32_t state = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            return help();
        }
        // Every option but --help takes a value, so the value is fetched before the option is
        // looked at. An option standing last without one gives the usage, and so does an unknown
        // name further down.
        const char* v = i + 1 < argc ? argv[++i] : nullptr;
        if (v == nullptr) {
            return usage();
        }
        bool ok = true;
        if (arg == "--cert") {
            ok = readFile(v, identity.certificatePem);
        } else if (arg == "--key") {
            ok = readFile(v, identity.keyPem);
        } else if (arg == "--client-ca") {
            ok = readFile(v, identity.clientCaPem);
        } else if (arg == "--port") {
            port = std::atoi(v);
        } else if (arg == "--address") {
            address = v;
        } else if (arg == "--id") {
            // Collected rather than applied, because --type, --model and --keys may follow on the
            // command line and count for every ID, whatever the order.
            ids.push_back(static_cast<uint32_t>(std::strtoul(v, nullptr, 10)));
        } else if (arg == "--type") {
            type = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
        } else if (arg == "--model") {
            model = v;
        } else if (arg == "--state") {
            // Base 0 lets the word be written in hexadecimal too: "0x10" is 16. IDs and types
            // above are read as decimal only.
            state = static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
        } else if (arg == "--reply-delay") {
            replyDelay = std::atoi(v);
        } else if (arg == "--keys") {
            std::string error;
            auto keys = loadTerminalKeys(v, error);
            if (!keys) {
                std::fprintf(stderr, "server_sim: %s\n", error.c_str());
                return 1;
            }
            // Kept in the terminals' configuration and handed from there to the server simulator
            // as well, so that both work with the same secrets.
            terminalConfig.keys = *keys;
        } else {
            return usage();
        }
        if (!ok) {
            return 1;
        }
    }
    // Covers both an option that was not given and a file that held nothing; without all three
    // parts there is no TLS identity to serve with.
    if (identity.certificatePem.empty() || identity.keyPem.empty() || identity.clientCaPem.empty()) {
        return usage();
    }
    if (ids.empty()) {
        ids.push_back(1);
    }
    // Checked once after the loop, since one type holds for all IDs, and before anything is built
    // or listening.
    if (!isModelledDeviceType(type)) {
        std::fprintf(stderr,
                     "server_sim: device type %u is not modelled; terminals are types 0, 7, 8 and 9, "
                     "Quillet Plus readers types 16 and 17\n",
                     type);
        return 2;
    }
    try {
        // Declared before the server because the server gets a pointer to it through relayTo:
        // locals are destroyed in reverse order, so the terminals outlive the server even when an
        // exception or an early return leaves this block.
        TerminalSimulator terminals(terminalConfig);
        ServerSimulator server(identity, terminalConfig.keys);
        for (uint32_t id : ids) {
            SimTerminal& device = terminals.addTerminal(id, type);
            // An empty model keeps the text that addTerminal gave the device for its type. A text
            // too long for the field ends the program before any port is open.
            if (!model.empty() && !setSimModelText(device, model)) {
                std::fprintf(stderr, "server_sim: the model text \"%s\" does not fit its field\n",
                             model.c_str());
                return 2;
            }
            // The same ID and type are entered on both sides: the terminals answer for the device,
            // and the server lists it and relays to it. An ID entered on one side only would be
            // listed without an answer or answer without being listed.
            server.addTerminal({.id = id, .deviceType = type});
        }
        server.with([state](ServerState& s) {
            for (int i = 0; i < 4; ++i) {
                // Writes the state as a 32-bit word, lowest byte first, into the first four bytes
                // of the block: 1 becomes 01 00 00 00, and 0x0102 becomes 02 01 00 00.
                s.information[static_cast<size_t>(i)] = static_cast<uint8_t>(state >> (8 * i));
            }
        });
        // The relay and the faults are set before listen, so that even the first client finds the
        // terminals behind the server and gets the chosen delay.
        server.relayTo(&terminals);
        ServerFaults faults;
        faults.replyDelayMs = replyDelay;
        server.setFaults(faults);
        // listen returns the port in use, which matters with --port 0, where the system picks a
        // free one. The program now blocks until interrupted, so the flush below is needed for a
        // script reading through a pipe to learn the port.
        std::printf("tls %s %u\n", address.c_str(), server.listen(address, static_cast<uint16_t>(port)));
        std::fflush(stdout);
        waitUntilInterrupted();
        // The server stops first, so that no client request is still being relayed while the
        // terminals shut down.
        server.stop();
        terminals.stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
