// Reading the simulated firmware's secrets from a text file.
#pragma once

#include "terminal/TerminalCipher.h"

#include <optional>
#include <string>

namespace portavia::sim {

// Lines "Name = value"; '#' starts a comment. Names: PacketPassPhrase and LanPassPhrase (text of at
// most 31 characters), KeyDerivationBlock and BuiltInKey (64 hexadecimal digits). Names not given
// stay zero. Empty with a message in error on a malformed file.
std::optional<TerminalKeys> loadTerminalKeys(const std::string& path, std::string& error);

} // namespace portavia::sim
