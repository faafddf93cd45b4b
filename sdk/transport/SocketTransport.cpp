// TCP and UDP handles.
#include "transport/Transports.h"

#include "common/SocketWait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <mutex>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kConnectLimitMs = 5000;
constexpr int kAfterConnectPauseMs = 100;

std::mutex g_senderMutex;
sockaddr_in g_lastUdpSender{};
bool g_haveUdpSender = false;
thread_local bool t_anyUdpSender = false;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

bool SameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Closes the socket of a handle of the given type and frees the handle.
int CloseSocketHandle(int handle, int type) {
    if (!IsHandleOfType(handle, type))
        return TQ_ERR_INVALID_HANDLE;
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r->fd >= 0)
        ::close(r->fd);
    r->fd = -1;
    FreeHandle(handle);
    return TQ_OK;
}

int PurgeNothing(int) {
    return 0;
}

int CloseTcp(int handle) {
    return TQ_CloseSocket(handle);
}
int CloseUdp(int handle) {
    return TQ_CloseSocketUDP(handle);
}

} // namespace

UdpSenderScope::UdpSenderScope(bool anySender) : previous_(t_anyUdpSender) {
    if (anySender)
        t_anyUdpSender = true;
}
UdpSenderScope::~UdpSenderScope() {
    t_anyUdpSender = previous_;
}

bool GetLastUdpSender(sockaddr_in* sender) {
    std::lock_guard lock(g_senderMutex);
    if (g_haveUdpSender && sender != nullptr)
        *sender = g_lastUdpSender;
    return g_haveUdpSender;
}

void FillSocketTransportOps(int type, TransportOps& ops) {
    if (type == TQ_HANDLE_TCP) {
        ops.receive = TcpReceive;
        ops.send = TcpSend;
        ops.purgeInput = PurgeNothing;
        ops.purgeOutput = PurgeNothing;
        ops.close = CloseTcp;
    } else if (type == TQ_HANDLE_UDP) {
        ops.receive = UdpReceive;
        ops.send = UdpSend;
        ops.purgeInput = PurgeNothing;
        ops.purgeOutput = PurgeNothing;
        ops.close = CloseUdp;
    }
}

// ----------------------------------------------------------------------------------------------
// TCP

extern "C" int TQ_OpenSocket(const char* address, int port, int* handle) {
    sockaddr_in peer{};
    const bool addressOk = ParseAddress(address, port, &peer);
    const int h = AllocateHandle(TQ_HANDLE_TCP);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (!addressOk || fd < 0 || flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        if (fd >= 0)
            ::close(fd);
        FreeHandle(h);
        return TQ_ERR_TCP_SOCKET;
    }
    // Header, data and trailer go as separate writes: SetStreamSocketOptions lets each leave at once.
    SetStreamSocketOptions(fd);
    if (!ConnectWithin(fd, peer, kConnectLimitMs) || ::fcntl(fd, F_SETFL, flags) != 0) {
        ::close(fd);
        FreeHandle(h);
        return TQ_ERR_TCP_SOCKET;
    }
    TQHandleRecord* r = GetHandleRecord(h);
    r->fd = fd;
    r->peer = peer;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAfterConnectPauseMs));
    if (handle != nullptr)
        *handle = h;
    return TQ_OK;
}

extern "C" int TQ_CloseSocket(int handle) {
    return CloseSocketHandle(handle, TQ_HANDLE_TCP);
}

// Until the count is reached, within one deadline timeoutMs after the start: a peer that trickles
// bytes cannot stretch the receive. Once the deadline has passed, what arrived is returned (a wait
// for readability that times out after part came ends there too, so that the caller sees too
// little rather than nothing); a wait that fails, or times out before any byte came, returns -1.
int TcpReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (!IsHandleOfType(handle, TQ_HANDLE_TCP))
        return -1;
    const int fd = GetHandleRecord(handle)->fd;
    uint32_t got = 0;
    const auto start = Clock::now();
    while (got < length) {
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0)
            break;
        const int ready = WaitFor(fd, POLLIN, static_cast<int>(left));
        if (ready == 0 && got > 0)
            break;
        if (ready != 1)
            return -1;
        const ssize_t n = ::recv(fd, buffer + got, length - got, MSG_DONTWAIT);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
        } else if (n == 0) {
            return -1; // the terminal closed the connection
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return -1;
        }
    }
    return static_cast<int>(got);
}

int TcpSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (!IsHandleOfType(handle, TQ_HANDLE_TCP))
        return -1;
    const int fd = GetHandleRecord(handle)->fd;
    uint32_t sent = 0;
    auto last = Clock::now();
    bool wait = false; // try at once; wait for writability only when the socket is full
    while (sent < length) {
        if (ElapsedMs(last) >= timeoutMs)
            break;
        if (wait && WaitFor(fd, POLLOUT, timeoutMs) != 1)
            return -1;
        wait = true;
        const ssize_t n = ::send(fd, buffer + sent, length - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            last = Clock::now();
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return -1;
        }
    }
    return static_cast<int>(sent);
}

// ----------------------------------------------------------------------------------------------
// UDP

extern "C" int TQ_OpenSocketUDP(const char* address, int port, int* handle) {
    sockaddr_in peer{};
    const bool addressOk = ParseAddress(address, port, &peer);
    const int h = AllocateHandle(TQ_HANDLE_UDP);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    const int fd = addressOk ? ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0) : -1;
    if (fd < 0) {
        FreeHandle(h);
        return TQ_ERR_UDP_SOCKET;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = peer.sin_port; // the same port number as the terminal's
    if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        ::close(fd);
        FreeHandle(h);
        return TQ_ERR_UDP_SOCKET;
    }
    TQHandleRecord* r = GetHandleRecord(h);
    r->fd = fd;
    r->peer = peer;
    if (handle != nullptr)
        *handle = h;
    return TQ_OK;
}

extern "C" int TQ_CloseSocketUDP(int handle) {
    return CloseSocketHandle(handle, TQ_HANDLE_UDP);
}

// Until the count is reached, within one deadline timeoutMs after the start: wait for a
// datagram (-1 when none comes in time) and take it into the rest of the buffer. A datagram
// longer than the space left is dropped, and so is one from another address than the
// terminal's (unless a UdpSenderScope allows any sender).
int UdpReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (!IsHandleOfType(handle, TQ_HANDLE_UDP))
        return -1;
    const TQHandleRecord* r = GetHandleRecord(handle);
    uint32_t got = 0;
    const auto since = Clock::now(); // one deadline for the whole receive, whatever arrives
    while (got < length) {
        const long long left = timeoutMs - ElapsedMs(since);
        if (left <= 0 || WaitFor(r->fd, POLLIN, static_cast<int>(left)) != 1)
            return -1;
        sockaddr_in from{};
        iovec iov{buffer + got, length - got};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        const ssize_t n = ::recvmsg(r->fd, &msg, MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
                continue;
            return -1;
        }
        if ((msg.msg_flags & MSG_TRUNC) != 0)
            continue;
        if (!t_anyUdpSender && !SameAddress(from, r->peer))
            continue;
        {
            std::lock_guard lock(g_senderMutex);
            g_lastUdpSender = from;
            g_haveUdpSender = true;
        }
        got += static_cast<uint32_t>(n);
    }
    return static_cast<int>(got);
}

int UdpSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (!IsHandleOfType(handle, TQ_HANDLE_UDP))
        return -1;
    const TQHandleRecord* r = GetHandleRecord(handle);
    for (;;) {
        if (WaitFor(r->fd, POLLOUT, timeoutMs) != 1)
            return -1;
        const ssize_t n = ::sendto(r->fd, buffer, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&r->peer), sizeof r->peer);
        if (n >= 0)
            return static_cast<int>(n);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return -1;
    }
}
