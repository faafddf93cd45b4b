// Plain sockets and byte helpers for tests that talk to a simulator without the SDK.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace portavia::test {

using Bytes = std::vector<uint8_t>;

// Takes ints so that character literals and computed values can be listed without narrowing
// errors; only the low 8 bits of each are kept.
inline Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<uint8_t>(v));
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Least significant byte first: 0x12345678 becomes 78 56 34 12.
inline Bytes le32(uint32_t v) {
    return bytes({int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF), int(v >> 24)});
}
// The operands are promoted to int, so no casts are needed: 0x1234 becomes 34 12.
inline Bytes le16(uint16_t v) {
    return bytes({v & 0xFF, v >> 8});
}

// address is numeric dotted text; host names are not resolved. The port is given in host byte
// order.
inline sockaddr_in ipv4(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

// An owned file descriptor with blocking-with-deadline reads and writes.
class RawLine {
  public:
    RawLine() = default;
    explicit RawLine(int fd) : fd_(fd) {}
    // The source is left with -1, so its destructor closes nothing and the descriptor keeps a
    // single owner.
    RawLine(RawLine&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    RawLine& operator=(RawLine&& o) noexcept {
        // Swapping hands the old descriptor to o, whose destructor closes it; for a temporary that
        // is at the end of the statement.
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~RawLine() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    // A failed connection gives a line without a descriptor, so callers check valid() before using
    // it.
    static RawLine tcp(const std::string& address, uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = ipv4(address, port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            ::close(fd);
            return RawLine();
        }
        return RawLine(fd);
    }

    // A UDP socket bound to address:port (0: any port), talking to peer.
    static RawLine udp(const std::string& address, uint16_t port) {
        int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = ipv4(address, port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        return RawLine(fd);
    }

    // O_NOCTTY keeps a terminal device from becoming the controlling terminal of the test process.
    static RawLine open(const std::string& path) { return RawLine(::open(path.c_str(), O_RDWR | O_NOCTTY)); }

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

    // One write may accept only part of the data, so the rest is offered again. False can
    // therefore mean that some bytes have already gone out.
    bool write(const Bytes& b) const {
        size_t done = 0;
        while (done < b.size()) {
            ssize_t n = ::write(fd_, b.data() + done, b.size() - done);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }

    bool sendTo(const Bytes& b, const sockaddr_in& to) const {
        return ::sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(b.size());
    }

    // Up to n bytes, stopping when nothing arrives for timeoutMs.
    Bytes read(size_t n, int timeoutMs) const {
        Bytes out;
        while (out.size() < n) {
            // The time-out starts anew for each piece, so it limits the silence and not the whole
            // read: with 100 ms, three bytes arriving 50 ms apart are all collected in about 150
            // ms.
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            uint8_t buf[8192];
            // Never asks for more than is still missing, so later bytes stay queued for the next
            // read. For n = 10000 the first request is for 8192 bytes and, if that is filled, the
            // second for 1808.
            ssize_t got = ::read(fd_, buf, std::min(sizeof buf, n - out.size()));
            // Zero means the other side has closed; what was collected so far is still returned.
            if (got <= 0) {
                break;
            }
            out.insert(out.end(), buf, buf + got);
        }
        return out;
    }

    // One datagram, or empty after timeoutMs.
    Bytes receive(int timeoutMs, sockaddr_in* from = nullptr) const {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0) {
            return {};
        }
        // Larger than any UDP payload over IPv4, because recvfrom discards the part of a datagram
        // that does not fit.
        Bytes buf(65536);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t got = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
        if (from != nullptr) {
            *from = a;
        }
        // An error and a datagram without data both give an empty result, just like a time-out;
        // from, however, is left untouched only by a time-out.
        buf.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buf;
    }

  private:
    // The only owner of the descriptor; -1 means there is none and nothing is closed.
    int fd_ = -1;
};

} // namespace portavia::test
