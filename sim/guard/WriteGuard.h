// The simulators' record of settings writes that a device should not have got:
// - a write of a block or value the program did not read from the device over the same link first
//   (a block a terminal or reader never sent whole on that connection, a module reader's or
//   controller's value not read on that line, a LAN device's block not read over that socket: a
//   short or refused read, a read on an earlier link, another device's copy);
// - a write that brings back a value the device held before it restarted with other values
//   (RestartHistory.h), where the device now holds another: a stale copy.
// Every test program fails the test during which such a write came (tests/common); a simulator
// program prints it on standard error, and a test that runs the program fails on the printed line
// (tests/sim/SimProcess.h).
#pragma once

#include <string>
#include <vector>

namespace portavia::sim {

// Records one such write, described for the test's failure message ("configuration block type 96
// of terminal 1 written without a whole read on this connection", "stale byte at +40 of ...").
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

// Whether reports are also printed to standard error as they come (the simulator programs), each
// on a line of its own that starts with kPrintedReportPrefix.
void setUnreadWritesPrinted(bool printed);
constexpr const char* kPrintedReportPrefix = "write guard: ";

} // namespace portavia::sim
