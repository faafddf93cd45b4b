// An independent reference for terminal packets in tests: plain packets built field by field from
// the wire tables, and AES-256-CBC straight from OpenSSL. Neither the SDK nor the simulator code is
// used here, so tests can compare both against it.
#pragma once

#include "RawLine.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <array>
#include <string>

namespace portavia::test {

struct RefHeader {
    uint32_t id = 0;
    uint8_t flags = 0;
    uint16_t index = 0;
    uint16_t count = 1;
    uint32_t length = 0;
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

inline Bytes refHeaderBytes(const RefHeader& h) {
    return concat({bytes({'{', '{', '<', '<'}), le32(h.id), bytes({h.flags, 0, 0, 0}), le16(h.index),
                   le16(h.count), le32(h.length), le16(h.command), le16(h.param), le32(h.word1),
                   le32(h.word2)});
}

inline uint32_t refSum(const Bytes& b) {
    uint32_t s = 0;
    for (uint8_t x : b) {
        s += x;
    }
    return s;
}

// A plain packet: header, data, trailer.
inline Bytes refPacket(RefHeader h, const Bytes& data = {}) {
    h.length = static_cast<uint32_t>(data.size());
    Bytes head = refHeaderBytes(h);
    return concat({head, data, le32(refSum(head) + refSum(data)), bytes({'>', '>', '}', '}'})});
}

struct RefKey {
    std::array<uint8_t, 32> key{};
    std::array<uint8_t, 16> iv{};
};

// key = SHA-256(pass phrase (32 bytes) || block (32 bytes)); iv = key[0..15] XOR pass phrase[0..15].
inline RefKey refDeriveKey(const std::string& passPhrase, const std::array<uint8_t, 32>& block) {
    uint8_t in[64] = {};
    std::copy(passPhrase.begin(), passPhrase.end(), in);
    std::copy(block.begin(), block.end(), in + 32);
    RefKey k;
    SHA256(in, sizeof in, k.key.data());
    for (int i = 0; i < 16; ++i) {
        k.iv[i] = static_cast<uint8_t>(k.key[i] ^ in[i]);
    }
    return k;
}

// AES-256-CBC from the fixed vector, zero-padded to 16.
inline Bytes refCbc(const RefKey& k, Bytes data, bool encrypt) {
    data.resize((data.size() + 15) / 16 * 16, 0);
    Bytes out(data.size());
    if (data.empty()) {
        return out;
    }
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_CipherInit_ex(ctx, EVP_aes_256_cbc(), nullptr, k.key.data(), k.iv.data(), encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// An encrypted packet: header bytes 16-31 and the data encrypted, the checksum over the plain bytes.
inline Bytes refEncryptedPacket(const RefKey& k, RefHeader h, const Bytes& data = {}) {
    h.flags |= 1;
    h.length = static_cast<uint32_t>(data.size());
    Bytes head = refHeaderBytes(h);
    uint32_t sum = refSum(head) + refSum(data);
    Bytes tail = refCbc(k, Bytes(head.begin() + 16, head.end()), true);
    std::copy(tail.begin(), tail.end(), head.begin() + 16);
    return concat({head, refCbc(k, data, true), le32(sum), bytes({'>', '>', '}', '}'})});
}

inline Bytes pattern(size_t n, uint8_t seed = 1) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return b;
}

} // namespace portavia::test
