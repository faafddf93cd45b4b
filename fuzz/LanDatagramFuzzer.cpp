// LAN datagrams: replies of the LAN UDP protocol, received on a loopback UDP socket into which the
// input's datagrams were sent beforehand. Byte 0: bits 0-2 pick the command awaited, bit 3 a
// search (replies from anyone), bit 4 a reply buffer of 204 bytes instead of 4096, bit 5 framed
// mode. Raw mode cuts the rest into datagrams at each 16-bit length; framed
// mode reads records (sequence, index, count, command, param u16; word 1, word 2 u32; data length
// u16; data) and encodes each as a whole datagram under the LAN key. Acknowledgements the SDK sends
// back go to a socket of the target's own.
#include "TerminalFraming.h"

#include "lan/LanDatagram.h"
#include "lan/LanProtocol.h"
#include "lan/LanSettings.h"
#include "portavia_sdk.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t kMaxDatagrams = 40;

int BoundUdpSocket(uint16_t* port) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return -1;
    const int bufferSize = 1 << 20;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);
    *port = ntohs(a.sin_port);
    return fd;
}

struct Sockets {
    int sdk = -1; // the SDK's end
    int device = -1;
    int acks = -1; // where the SDK's acknowledgements go
    uint16_t sdkPort = 0;
    Sockets() {
        uint16_t unused = 0, ackPort = 0;
        sdk = BoundUdpSocket(&sdkPort);
        device = BoundUdpSocket(&unused);
        acks = BoundUdpSocket(&ackPort);
        SetLanPort(ackPort);
    }
    void Send(const uint8_t* bytes, size_t length) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(sdkPort);
        sendto(device, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
};

const uint16_t kCommands[] = {kLanSearch, kLanFirmware, kLanReadConfig, kLanWriteConfig,
                              kLanReset,  kLanSearch,   kLanReadConfig, kLanReadConfig};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TQ_InitSDK();
    fuzz::InstallFuzzKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const Sockets s;
    if (size < 1 || s.sdk < 0 || s.device < 0 || s.acks < 0)
        return 0;
    const uint8_t mode = data[0];
    const uint16_t command = kCommands[mode & 7];
    const uint8_t* p = data + 1;
    size_t left = size - 1;
    auto u16 = [](const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); };
    auto u32 = [](const uint8_t* b) {
        return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    };

    DrainLanSocket(s.sdk);
    for (size_t i = 0; i < kMaxDatagrams && left >= 2; ++i) {
        if (mode & 0x20) {
            if (left < 20)
                break;
            LanHeaderFields h;
            h.terminalId = 1;
            h.sequence = u16(p);
            h.index = u16(p + 2);
            h.count = u16(p + 4);
            h.command = u16(p + 6);
            h.param = u16(p + 8);
            h.word1 = u32(p + 10);
            h.word2 = u32(p + 14);
            const uint32_t length = std::min<uint32_t>(u16(p + 18), static_cast<uint32_t>(left - 20));
            uint8_t out[kLanDatagramSize];
            if (EncodeLanDatagram(h, p + 20, length, out) == 0)
                s.Send(out, sizeof out);
            p += 20 + length;
            left -= 20 + length;
        } else {
            const size_t length = std::min<size_t>(u16(p), left - 2);
            s.Send(p + 2, length);
            p += 2 + length;
            left -= 2 + length;
        }
    }

    LanLink link;
    link.fd = s.sdk;
    link.address = htonl(INADDR_LOOPBACK);
    link.terminalId = 1;
    link.anySender = (mode & 8) != 0;
    static std::vector<uint8_t> large(4096);
    static std::vector<uint8_t> small(204);
    std::vector<uint8_t>& buffer = (mode & 0x10) ? small : large;
    LanReply reply;
    // Everything was sent already: a limit of 0 still takes what is waiting on the socket.
    ReceiveLanReply(link, 0, command, buffer.data(), static_cast<uint32_t>(buffer.size()), reply);
    DrainLanSocket(s.acks);
    return 0;
}
