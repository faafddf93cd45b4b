// The control port of the simulator programs that have one (--control PORT), and their client mode
// (--tell PORT COMMAND...), so that nothing but the program itself is needed to use the port.
#ifndef PORTAVIA_SIM_PROGRAM_CONTROL_H
#define PORTAVIA_SIM_PROGRAM_CONTROL_H

#include "control/ControlPort.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace portavia::sim {

// Whether the argument is a port number (0 to 65535); sets port.
inline bool controlPortArgument(const char* text, int& port) {
    uint32_t value = 0;
    if (text == nullptr || !ControlNumber(text, false, value) || value > 65535) {
        return false;
    }
    port = static_cast<int>(value);
    return true;
}

// `program --tell PORT WORD...` (argv[first] is PORT): sends the words as one line to the control
// port on 127.0.0.1:PORT and prints the answer. Exit code 0, 1 when the answer reports an error, 2
// when the port cannot be reached or the call is malformed.
inline int tellControlPort(const char* program, int argc, char** argv, int first) {
    int port = 0;
    if (first >= argc || !controlPortArgument(argv[first], port) || first + 1 >= argc) {
        std::fprintf(stderr, "usage: %s --tell PORT COMMAND [ARGUMENT]...\n", program);
        return 2;
    }
    std::string line;
    for (int i = first + 1; i < argc; ++i) {
        line += (i > first + 1 ? " " : "") + std::string(argv[i]);
    }
    std::string answer;
    if (!SendControlLine("127.0.0.1", static_cast<uint16_t>(port), line, answer)) {
        std::fprintf(stderr, "%s: %s\n", program, answer.c_str());
        return 2;
    }
    std::fputs(answer.c_str(), stdout);
    return answer.rfind("error: ", 0) == 0 ? 1 : 0;
}

} // namespace portavia::sim

#endif
