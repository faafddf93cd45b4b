// Reading the simulated firmware's secrets from a text file.
#pragma once

#include "terminal/TerminalCipher.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace portavia::sim {

// The same file the program's SDK reads: lines "name = 64 hexadecimal digits" (32 bytes), '#'
// starts a comment; names builtin_key, lan_passphrase, packet_passphrase and derivation_block.
// Names not given stay zero. Empty with a message in error on a malformed file.
std::optional<TerminalKeys> loadTerminalKeys(const std::string& path, std::string& error);

// Pieces of that format, for the other simulators' key files: the text without spaces, tabs and
// carriage returns at both ends, and 64 hexadecimal digits as 32 bytes (false on anything else).
std::string trimKeyText(const std::string& s);
bool parseKeyHex32(const std::string& text, std::array<uint8_t, 32>& out);

} // namespace portavia::sim
