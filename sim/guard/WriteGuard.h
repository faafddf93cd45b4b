// The simulators' record of settings writes that a device got without the program having read the
// block whole from it on the same connection first: a block a terminal or reader never sent whole
// on that link (a short or refused read, a read on an earlier connection, another device's block).
// Every test program fails the test during which such a write came (tests/common); a simulator
// program run by hand prints it.
#pragma once

#include <string>
#include <vector>

namespace portavia::sim {

// Records one such write, described for the test's failure message.
void reportUnreadWrite(const std::string& what);
// The writes recorded since the last call, oldest first; they are no longer kept afterwards.
std::vector<std::string> takeUnreadWriteReports();
// While one lives, no write is reported: for tests of the device link itself (the SDK's wrappers
// against a simulator), which send blocks of their own making on purpose.
class UnreadWritesAllowed {
  public:
    UnreadWritesAllowed();
    ~UnreadWritesAllowed();
    UnreadWritesAllowed(const UnreadWritesAllowed&) = delete;
    UnreadWritesAllowed& operator=(const UnreadWritesAllowed&) = delete;
};

// Whether reports are also printed to standard error as they come (the simulator programs).
void setUnreadWritesPrinted(bool printed);

} // namespace portavia::sim
