/*
 * Runs the simulator's AES-256 transforms through OpenSSL's EVP interface. Encryption first copies
 * its input into a zero-filled buffer of whole blocks, decryption passes its input on directly,
 * and both end in runCipher. No cipher state outlives a call, so messages can be handled in any
 * order.
 */
#include "terminal/TerminalCipher.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace portavia::sim {

namespace {

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// The input must hold at least blocks * 16 bytes; iv is null for ECB, which uses none.
std::vector<uint8_t> runCipher(const EVP_CIPHER* type, const uint8_t* key, const uint8_t* iv, bool encrypt,
                               const uint8_t* in, size_t blocks) {
    std::vector<uint8_t> out(blocks * 16);
    if (blocks == 0) {
        return out;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    // With padding left on, decryption would hold back the last block and fail the length check.
    // With it off, one update puts out every whole block, so no final call is needed.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), type, nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &n, in, static_cast<int>(out.size())) != 1 ||
        static_cast<size_t>(n) != out.size()) {
        throw std::runtime_error("terminal simulator: AES failed");
    }
    return out;
}

std::vector<uint8_t> padded(std::span<const uint8_t> plain) {
    // 17 bytes become 32, 16 stay 16, and empty input stays empty. The plain length is not
    // recorded, so decrypted data keeps its zeros.
    std::vector<uint8_t> in((plain.size() + 15) / 16 * 16, 0);
    std::copy(plain.begin(), plain.end(), in.begin());
    return in;
}

} // namespace

std::array<uint8_t, 32> TerminalKeys::phrase(std::string_view text) {
    std::array<uint8_t, 32> out{};
    // Longer text is cut to 31 bytes, which keeps the last byte zero.
    size_t n = std::min<size_t>(text.size(), 31);
    std::copy_n(reinterpret_cast<const uint8_t*>(text.data()), n, out.begin());
    return out;
}

PacketCipher PacketCipher::derive(const std::array<uint8_t, 32>& passPhrase,
                                  const std::array<uint8_t, 32>& block) {
    // The phrase must come first: the hash depends on the order.
    uint8_t input[64];
    std::copy(passPhrase.begin(), passPhrase.end(), input);
    std::copy(block.begin(), block.end(), input + 32);
    std::array<uint8_t, 32> key{};
    SHA256(input, sizeof input, key.data());
    std::array<uint8_t, 16> iv{};
    for (size_t i = 0; i < 16; ++i) {
        iv[i] = static_cast<uint8_t>(key[i] ^ passPhrase[i]);
    }
    return PacketCipher(key, iv);
}

std::vector<uint8_t> PacketCipher::encrypt(std::span<const uint8_t> plain) const {
    auto in = padded(plain);
    return runCipher(EVP_aes_256_cbc(), key_.data(), iv_.data(), true, in.data(), in.size() / 16);
}

std::vector<uint8_t> PacketCipher::decrypt(std::span<const uint8_t> cipherText) const {
    return runCipher(EVP_aes_256_cbc(), key_.data(), iv_.data(), false, cipherText.data(),
                     cipherText.size() / 16);
}

std::vector<uint8_t> encryptBuiltIn(const std::array<uint8_t, 32>& key, std::span<const uint8_t> plain) {
    auto in = padded(plain);
    return runCipher(EVP_aes_256_ecb(), key.data(), nullptr, true, in.data(), in.size() / 16);
}

std::vector<uint8_t> decryptBuiltIn(const std::array<uint8_t, 32>& key, std::span<const uint8_t> cipherText) {
    // 40 bytes count as two blocks and give 32 bytes back.
    return runCipher(EVP_aes_256_ecb(), key.data(), nullptr, false, cipherText.data(),
                     cipherText.size() / 16);
}

} // namespace portavia::sim
