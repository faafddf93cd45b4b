#include "lan/LanCipher.h"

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

std::vector<uint8_t> runCbc(const uint8_t* key, const uint8_t* iv, bool encrypt, const uint8_t* in,
                            size_t length) {
    std::vector<uint8_t> out(length);
    if (length == 0) {
        return out;
    }
    std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
    int n = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key, iv, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &n, in, static_cast<int>(length)) != 1 ||
        static_cast<size_t>(n) != length) {
        throw std::runtime_error("LAN simulator: AES failed");
    }
    return out;
}

} // namespace

LanCipher LanCipher::derive(const std::array<uint8_t, 32>& passPhrase, const std::array<uint8_t, 32>& block) {
    uint8_t input[64];
    std::copy(passPhrase.begin(), passPhrase.end(), input);
    std::copy(block.begin(), block.end(), input + 32);
    std::array<uint8_t, 32> key{};
    SHA256(input, sizeof input, key.data());
    std::array<uint8_t, 16> iv{};
    for (size_t i = 0; i < iv.size(); ++i) {
        iv[i] = static_cast<uint8_t>(key[i] ^ passPhrase[i]);
    }
    return LanCipher(key, iv);
}

std::array<uint8_t, 32> LanCipher::phrase(std::string_view text) {
    std::array<uint8_t, 32> out{};
    std::copy_n(reinterpret_cast<const uint8_t*>(text.data()), std::min<size_t>(text.size(), 31),
                out.begin());
    return out;
}

std::vector<uint8_t> LanCipher::encrypt(std::span<const uint8_t> plain) const {
    std::vector<uint8_t> in((plain.size() + 15) / 16 * 16, 0);
    std::copy(plain.begin(), plain.end(), in.begin());
    return runCbc(key_.data(), iv_.data(), true, in.data(), in.size());
}

std::vector<uint8_t> LanCipher::decrypt(std::span<const uint8_t> cipherText) const {
    return runCbc(key_.data(), iv_.data(), false, cipherText.data(), cipherText.size() / 16 * 16);
}

} // namespace portavia::sim
