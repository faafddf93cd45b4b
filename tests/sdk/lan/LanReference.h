// An independent reference for LAN datagrams in tests: headers laid out byte by byte from the
// datagram table, AES-256-CBC straight from OpenSSL, and a raw UDP socket. Neither the SDK's nor
// the simulator's code is used here.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace portavia::test::lan {

using Bytes = std::vector<uint8_t>;

inline Bytes le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
inline Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}
inline Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}
inline uint32_t byteSum(const Bytes& b) {
    uint32_t s = 0;
    for (uint8_t x : b) {
        s += x;
    }
    return s;
}

// The test's LAN key: pass phrase and derivation block of the test's own choosing.
struct RefKey {
    std::array<uint8_t, 32> passPhrase{};
    std::array<uint8_t, 32> block{};
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 16> iv{};
};

inline RefKey testLanKey() {
    RefKey k;
    const char* phrase = "LAN-TEST-PASSPHRASE-0123456789A"; // 31 characters
    std::memcpy(k.passPhrase.data(), phrase, 31);
    for (size_t i = 0; i < 32; ++i) {
        k.block[i] = static_cast<uint8_t>(0xA0 + i);
    }
    uint8_t input[64];
    std::memcpy(input, k.passPhrase.data(), 32);
    std::memcpy(input + 32, k.block.data(), 32);
    SHA256(input, sizeof input, k.key.data());
    for (size_t i = 0; i < 16; ++i) {
        k.iv[i] = static_cast<uint8_t>(k.key[i] ^ k.passPhrase[i]);
    }
    return k;
}

// AES-256-CBC of whole 16-byte blocks from the fixed vector.
inline Bytes refCbc(const RefKey& k, const Bytes& in, bool encrypt) {
    Bytes out(in.size());
    if (in.empty()) {
        return out;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.key.data(), k.iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// A whole 982-byte datagram from its plain header (32 bytes) and data, encrypted as the devices expect.
inline Bytes refDatagram(const RefKey& k, const Bytes& plainHeader, const Bytes& data = {}) {
    Bytes padded = data;
    padded.resize((data.size() + 15) / 16 * 16, 0);
    Bytes out =
        cat({slice(plainHeader, 0, 16), refCbc(k, slice(plainHeader, 16, 16), true), refCbc(k, padded, true),
             le32(byteSum(plainHeader) + byteSum(data)), Bytes{'>', '>', '}', '}'}});
    out.resize(982, 0);
    return out;
}

// The plain 32-byte header of a datagram as it came (bytes 16-31 decrypted).
inline Bytes refPlainHeader(const RefKey& k, const Bytes& datagram) {
    return cat({slice(datagram, 0, 16), refCbc(k, slice(datagram, 16, 16), false)});
}

inline uint32_t ipv4(const char* text) {
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr; // network byte order
}

// A raw UDP socket on 127.0.0.1 with an ephemeral port and broadcast allowed.
class RawUdp {
  public:
    RawUdp() {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = ipv4("127.0.0.1");
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ~RawUdp() { close(fd_); }
    RawUdp(const RawUdp&) = delete;
    RawUdp& operator=(const RawUdp&) = delete;

    void sendTo(const char* address, uint16_t port, const Bytes& b) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = ipv4(address);
        sendto(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    // One datagram within ms, with its sender; empty when nothing came.
    Bytes receive(int ms, std::string* from = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) {
            return {};
        }
        Bytes b(4096);
        sockaddr_in a{};
        socklen_t len = sizeof a;
        ssize_t n = recvfrom(fd_, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
        b.resize(n > 0 ? static_cast<size_t>(n) : 0);
        if (from != nullptr) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
            *from = text;
        }
        return b;
    }

  private:
    int fd_ = -1;
};

} // namespace portavia::test::lan
