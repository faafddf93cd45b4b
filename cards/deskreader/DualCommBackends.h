// The backends of the desktop reader: the simulated reader (sim/deskcard) and a reader library an
// installer supplies. No library ships with the program and none is assumed.
#pragma once

#include "DualComm.h"

#include <memory>
#include <string>

namespace deskcardsim {
class SimDeskReader;
}

// The six calls answered by a simulated reader.
std::shared_ptr<DualComm> MakeSimulatedDualComm(std::shared_ptr<deskcardsim::SimDeskReader> reader);
// A simulated reader whose cards are the card files of a folder (see deskcard_sim).
std::shared_ptr<DualComm> MakeFolderDualComm(const std::string& folder);

// Loads a reader library exporting the six calls by name (prototypes in DualComm.h). The library
// loads only from an absolute path whose file and folder nobody but the owner (or root) can write,
// and only when it exports all six calls; otherwise null and `why` says what was wrong.
std::shared_ptr<DualComm> LoadDualCommLibrary(const std::string& path, std::string* why = nullptr);
