// The record of reads and writes of the link's addressed device made outside a device session.
// The members of the current connection (the block, the terminal handle, the connected flag and the
// current record) belong to whoever holds the device session; a thread without one sees another
// thread's device there. Each access outside a session is reported (a warning naming the member and
// where the code is) and kept, so that the test programs fail the test that made it. The program
// itself goes on.
#pragma once

#include <string>
#include <vector>

// Reports one access of `member` outside a session, located at the address it is called from.
[[gnu::noinline]] void ReportOutsideSession(const char* member);
// The reports kept since the last call, oldest first; they are no longer kept afterwards.
std::vector<std::string> TakeOutsideSessionReports();
