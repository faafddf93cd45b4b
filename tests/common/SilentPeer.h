// A TCP port on 127.0.0.1 that takes every link (the kernel's backlog) and never says a word: the
// device that is switched on but does not answer. Made switched off, the port is held but refuses
// every link until SwitchOn(): a device that an earlier run stored and that is switched on only
// after the program has started (its start-up walk is refused at once instead of waiting for a
// reply). Header only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

class SilentPeer {
  public:
    enum class Power { On, Off };
    explicit SilentPeer(Power power = Power::On) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        if (power == Power::On) {
            SwitchOn();
        }
    }
    // From now on every link is taken (and never answered).
    void SwitchOn() const { ::listen(m_fd, 128); }
    ~SilentPeer() { ::close(m_fd); }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;
    uint16_t Port() const { return m_port; }
    // The links made to the port so far: none is ever taken off the kernel's queue, whose length
    // the kernel gives for a listening socket (-1 when it does not).
    int Links() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        if (::getsockopt(m_fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) {
            return -1;
        }
        return static_cast<int>(info.tcpi_unacked);
    }

  private:
    int m_fd = -1;
    uint16_t m_port = 0;
};
