// Socket helpers the simulators' listeners share.
#pragma once

#include <cstdint>
#include <string>

namespace portavia::sim {

// A TCP listener on address:port (0: any free port), close-on-exec, with its address reusable at
// once. Its descriptor, with the port it got in bound; -1 when the address is not one or the port
// cannot be had.
int ListenTcpOn(const std::string& address, uint16_t port, int backlog, uint16_t& bound);

// poll() on one descriptor, taken up again after a signal: > 0 ready, 0 time-out, < 0 failure.
int WaitFd(int fd, short events, int timeoutMs);

} // namespace portavia::sim
