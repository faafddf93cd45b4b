// Socket steps shared by the TCP/UDP transports and the server relay link.
#ifndef PORTAVIA_SDK_SOCKET_WAIT_H
#define PORTAVIA_SDK_SOCKET_WAIT_H

#include <netinet/in.h>

// poll for one descriptor, at most timeoutMs (a negative time does not wait); 1 ready, 0 time-out,
// -1 failure.
int WaitFor(int fd, short events, int timeoutMs);

// A dotted IPv4 address and a port 0..65535; false (out untouched) for anything else.
bool ParseAddress(const char* text, int port, sockaddr_in* out);

// For a TCP link to a peer: address reuse, an abortive close (the connection is reset at once)
// and no delay on small writes, so that each of a packet's writes leaves at once.
void SetStreamSocketOptions(int fd);

// Connects the non-blocking socket fd to peer within timeoutMs; true once connected.
bool ConnectWithin(int fd, const sockaddr_in& peer, int timeoutMs);

#endif
