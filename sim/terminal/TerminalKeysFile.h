// Reading the simulated firmware's secrets from a text file.
#pragma once

#include "terminal/TerminalCipher.h"

#include <optional>
#include <string>

namespace portavia::sim {

// The same file the program's SDK reads: lines "name = 64 hexadecimal digits" (32 bytes), '#'
// starts a comment; names builtin_key, lan_passphrase, packet_passphrase and derivation_block.
// Names not given stay zero. Empty with a message in error on a malformed file.
std::optional<TerminalKeys> loadTerminalKeys(const std::string& path, std::string& error);

} // namespace portavia::sim
