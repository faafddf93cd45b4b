/*
 * Waits on sockets with poll, parses IPv4 peers and sets up TCP links; ConnectWithin starts a
 * non-blocking connect and lets WaitFor time it.
 */
#include "common/SocketWait.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

int WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        // A negative time would make poll wait without limit, so it becomes 0.
        const int r = ::poll(&p, 1, timeoutMs < 0 ? 0 : timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        // POLLNVAL alone, as for a closed descriptor, is a failure; a hang-up or error counts as
        // ready, leaving the caller's next socket call to report it.
        if (r > 0 && (p.revents & (events | POLLHUP | POLLERR)) == 0)
            return -1;
        return r > 0 ? 1 : r;
    }
}

bool ParseAddress(const char* text, int port, sockaddr_in* out) {
    if (text == nullptr || port < 0 || port > 65535)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, text, &a.sin_addr) != 1)
        return false;
    *out = a;
    return true;
}

void SetStreamSocketOptions(int fd) {
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const linger abortive{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool ConnectWithin(int fd, const sockaddr_in& peer, int timeoutMs) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0)
        return true;
    if (errno != EINPROGRESS || WaitFor(fd, POLLOUT, timeoutMs) != 1)
        return false;
    // A refused connect also makes the socket ready, so SO_ERROR decides the result.
    int error = 0;
    socklen_t n = sizeof error;
    return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0;
}
