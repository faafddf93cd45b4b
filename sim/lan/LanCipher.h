// The LAN key as a device's firmware holds it: AES-256-CBC where every message starts from the
// same initial vector, and a short last block is padded with zero bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace portavia::sim {

class LanCipher {
  public:
    LanCipher() = default;
    LanCipher(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv) : key_(key), iv_(iv) {}

    // key = SHA-256(pass phrase's 32 bytes || derivation block), vector = key[0..15] XOR the
    // pass phrase's first 16 bytes.
    static LanCipher derive(const std::array<uint8_t, 32>& passPhrase, const std::array<uint8_t, 32>& block);
    // A text of at most 31 characters as 32 bytes, zero-filled (the terminating zero included).
    static std::array<uint8_t, 32> phrase(std::string_view text);

    // The bytes zero-padded to the next multiple of 16, encrypted.
    std::vector<uint8_t> encrypt(std::span<const uint8_t> plain) const;
    // Whole 16-byte blocks decrypted (a trailing partial block is ignored).
    std::vector<uint8_t> decrypt(std::span<const uint8_t> cipherText) const;

    const std::array<uint8_t, 32>& key() const { return key_; }
    const std::array<uint8_t, 16>& iv() const { return iv_; }

  private:
    std::array<uint8_t, 32> key_{};
    std::array<uint8_t, 16> iv_{};
};

} // namespace portavia::sim
