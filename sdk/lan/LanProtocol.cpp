#include "lan/LanProtocol.h"

#include "cipher/SdkCipher.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kReceiveCapacity = kLanDatagramSize + 1; // one byte more shows an oversized datagram

int RemainingMs(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Whether a datagram from sender, carrying headerTerminalId, may belong to the exchange.
bool AcceptsSender(const LanLink& link, uint32_t sender, uint32_t headerTerminalId) {
    if (link.senderPinned) {
        return sender == link.pinnedSender;
    }
    if (link.anySender) {
        return true;
    }
    if (link.broadcastSend) {
        return link.terminalId == 0 || headerTerminalId == link.terminalId;
    }
    return sender == link.address;
}

// The clear-text terminal ID of a datagram, 0 when it is too short to carry one.
uint32_t TerminalIdOf(const uint8_t* datagram, int length) {
    return length >= 8 ? LoadLanU32(datagram + 4) : 0;
}

// Devices encrypt every datagram (flag bit 0) and start it with the marker. Anything else is
// nobody's reply, whoever sent it: it is passed over before it can pin a sender, give a count or
// end a receive.
bool IsSealedLanDatagram(const uint8_t* datagram, int length) {
    return length > 8 && HasLanStartMarker(datagram, static_cast<size_t>(length)) && (datagram[8] & 1) != 0;
}

// Whether n bytes are an acknowledgement of command, sealed as a device seals it; its plain
// header in h and plain.
bool OpenLanAck(const uint8_t* datagram, int n, uint16_t command, LanHeaderFields& h,
                uint8_t plain[kLanHeaderSize]) {
    return n >= static_cast<int>(kLanHeaderSize + kLanTrailerSize) &&
           n <= static_cast<int>(kLanDatagramSize) && IsSealedLanDatagram(datagram, n) &&
           DecodeLanHeader(datagram, h, plain) == 0 && h.command == command &&
           IsLanEndMarker(datagram + kLanHeaderSize + 4) &&
           LoadLanU32(datagram + kLanHeaderSize) == LanChecksum(plain, nullptr, 0);
}

// Whether n bytes are a datagram of command, sealed as a device seals it; its plain header in h
// and plain, its plain data (h.length bytes) in data.
bool OpenLanReply(const uint8_t* datagram, int n, uint16_t command, LanHeaderFields& h,
                  uint8_t plain[kLanHeaderSize], uint8_t data[kLanMaxData]) {
    if (n != static_cast<int>(kLanDatagramSize) || !IsSealedLanDatagram(datagram, n) ||
        DecodeLanHeader(datagram, h, plain) != 0 || h.command != command || h.length > kLanMaxData) {
        return false;
    }
    const uint32_t padded = (h.length + 15) / 16 * 16;
    uint32_t outLength = 0;
    if (padded > 0 && DecryptLanData(datagram + kLanHeaderSize, padded, data, &outLength) != 0) {
        return false;
    }
    const uint8_t* trailer = datagram + kLanHeaderSize + padded;
    return IsLanEndMarker(trailer + 4) && LoadLanU32(trailer) == LanChecksum(plain, data, h.length);
}

void Pin(LanLink& link, uint32_t sender) {
    if (!link.anySender && !link.senderPinned) {
        link.senderPinned = true;
        link.pinnedSender = sender;
    }
}

} // namespace

uint32_t LanLinkLocalAddress() {
    return htonl(0xA9FE0A01u); // 169.254.10.1
}

int LanSendTo(int fd, uint32_t address, const uint8_t* bytes, size_t length) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(GetLanPort());
    to.sin_addr.s_addr = address;
    if (address == GetLanBroadcastAddress() || address == kLanBroadcast) {
        int on = 1; // the LAN handle has it already; other UDP handles get it here
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    for (;;) {
        ssize_t n = sendto(fd, bytes, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n >= 0) {
            return static_cast<int>(n);
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

int LanReceiveFrom(int fd, uint8_t* buffer, size_t capacity, int ms, uint32_t* sender) {
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, RemainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (ready == 0) {
            return -2;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n =
            recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return -1;
        }
        *sender = from.sin_addr.s_addr;
        return static_cast<int>(n);
    }
}

void DrainLanSocket(int fd) {
    uint8_t scratch[kReceiveCapacity];
    for (int i = 0; i < 4096; ++i) {
        if (recv(fd, scratch, sizeof scratch, MSG_DONTWAIT) < 0 && errno != EINTR) {
            return;
        }
    }
}

int SendLanFrames(LanLink& link, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                  const uint8_t* data, uint32_t length) {
    if (length > 0 && data == nullptr) {
        return -307;
    }
    if (SdkKeysRefused()) {
        return TQ_ERR_KEYS_REFUSED; // datagrams are always encrypted: none go out under other keys
    }
    const uint32_t count = length == 0 ? 1 : (length + kLanMaxData - 1) / kLanMaxData;
    if (count > 0xFFFF) {
        return -307;
    }
    const uint32_t destination = link.broadcastSend ? GetLanBroadcastAddress() : link.address;
    uint8_t datagram[kLanDatagramSize];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = i * kLanMaxData;
        const uint32_t chunk = length - offset < kLanMaxData ? length - offset : kLanMaxData;
        LanHeaderFields fields;
        fields.terminalId = link.terminalId;
        fields.sequence = link.counter++;
        fields.index = static_cast<uint16_t>(i);
        fields.count = static_cast<uint16_t>(count);
        fields.command = command;
        fields.param = param;
        fields.word1 = word1;
        fields.word2 = word2;
        if (EncodeLanDatagram(fields, chunk > 0 ? data + offset : nullptr, chunk, datagram) != 0) {
            return -102;
        }
        int sent = LanSendTo(link.fd, destination, datagram, sizeof datagram);
        if (sent < 0) {
            return -102;
        }
        if (sent < static_cast<int>(sizeof datagram)) {
            return -103;
        }
        if (chunk > 0) {
            if (WaitLanAck(link, command, link.counter) != 0) {
                return -102;
            }
            ++link.counter;
        }
        if (i + 1 < count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    return 0;
}

int WaitLanAck(LanLink& link, uint16_t command, uint16_t expected) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kLanAckLimitMs);
    uint8_t datagram[kReceiveCapacity];
    for (;;) {
        uint32_t sender = 0;
        int n = LanReceiveFrom(link.fd, datagram, sizeof datagram, RemainingMs(deadline), &sender);
        if (n == -2) {
            return -105;
        }
        if (n < 0) {
            return -104;
        }
        LanHeaderFields h;
        uint8_t plain[kLanHeaderSize];
        // An acknowledgement of another number (a late one of an earlier exchange) is not this one's.
        if (!AcceptsSender(link, sender, TerminalIdOf(datagram, n)) ||
            !OpenLanAck(datagram, n, command, h, plain) || h.sequence != expected) {
            if (Clock::now() >= deadline) {
                return -105; // a steady stream of other datagrams does not hold the call past its limit
            }
            continue;
        }
        Pin(link, sender);
        return h.param == kLanAckParam ? 0 : -301;
    }
}

int ReceiveLanReply(LanLink& link, int limitMs, uint16_t command, uint8_t* buffer, uint32_t capacity,
                    LanReply& reply) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    uint8_t datagram[kReceiveCapacity];
    uint8_t data[kLanMaxData];
    uint32_t received = 0;
    uint32_t count = 1;
    uint32_t total = 0;
    bool haveSender = false;
    uint32_t replySender = 0;
    for (;;) {
        uint32_t sender = 0;
        int n = LanReceiveFrom(link.fd, datagram, sizeof datagram, RemainingMs(deadline), &sender);
        if (n == -2) {
            return -105;
        }
        if (n < 0) {
            return -104;
        }
        const bool accepted =
            haveSender ? sender == replySender : AcceptsSender(link, sender, TerminalIdOf(datagram, n));
        LanHeaderFields h;
        uint8_t plain[kLanHeaderSize];
        // A datagram of the command with another number (a late one of an earlier exchange, or one
        // sent again) is not the one this exchange waits for.
        if (!accepted || !OpenLanReply(datagram, n, command, h, plain, data) || h.sequence != link.counter) {
            if (Clock::now() >= deadline) {
                return -105; // a steady stream of other datagrams does not hold the call past its limit
            }
            continue;
        }
        Pin(link, sender);
        if (received == 0) {
            count = h.count > 0 ? h.count : 1;
            reply.param = h.param;
            reply.word1 = h.word1;
            reply.word2 = h.word2;
            reply.terminalId = h.terminalId;
            reply.sender = sender;
            haveSender = true;
            replySender = sender;
        }
        if (buffer != nullptr && h.length > 0) {
            if (h.length > capacity - total) {
                return -106;
            }
            std::memcpy(buffer + total, data, h.length);
            total += h.length;
        }
        ++link.counter;
        if (h.length > 0) {
            LanHeaderFields ack;
            ack.terminalId = reply.terminalId;
            ack.sequence = link.counter++;
            ack.command = command;
            ack.param = kLanAckParam;
            uint8_t out[kLanDatagramSize];
            if (EncodeLanDatagram(ack, nullptr, 0, out) != 0) {
                return -102;
            }
            const uint32_t to = link.broadcastAck ? GetLanBroadcastAddress() : sender;
            if (LanSendTo(link.fd, to, out, sizeof out) != static_cast<int>(sizeof out)) {
                return -102;
            }
        }
        if (++received >= count) {
            reply.size = total;
            return 0;
        }
    }
}
