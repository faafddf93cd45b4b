// The terminal's ciphers, from the firmware's side: AES-256-CBC packet and LAN keys derived from pass
// phrases, and AES-256 (128-bit blocks, ECB) under the built-in key. All zero-padded to 16 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace portavia::sim {

// The secrets a terminal's firmware holds. They are configuration: tests and the simulator program
// supply their own values; nothing here has a built-in default beyond zeros.
struct TerminalKeys {
    std::array<uint8_t, 32> packetPassPhrase{}; // 31 characters and a terminating zero
    std::array<uint8_t, 32> lanPassPhrase{};
    std::array<uint8_t, 32> derivationBlock{};
    std::array<uint8_t, 32> builtInKey{};

    // A pass phrase of at most 31 characters as its 32 bytes (zero-filled).
    static std::array<uint8_t, 32> phrase(std::string_view text);
};

// AES-256-CBC with a fixed initial vector: every message starts from the same vector.
class PacketCipher {
  public:
    PacketCipher() = default;
    PacketCipher(const std::array<uint8_t, 32>& key, const std::array<uint8_t, 16>& iv)
        : key_(key), iv_(iv) {}

    // key = SHA-256(pass phrase || block), vector = key[0..15] XOR pass phrase[0..15].
    static PacketCipher derive(const std::array<uint8_t, 32>& passPhrase,
                               const std::array<uint8_t, 32>& block);

    // Encrypts the bytes zero-padded to the next multiple of 16.
    std::vector<uint8_t> encrypt(std::span<const uint8_t> plain) const;
    // Decrypts a multiple of 16 bytes (a trailing partial block is ignored).
    std::vector<uint8_t> decrypt(std::span<const uint8_t> cipherText) const;

    const std::array<uint8_t, 32>& key() const { return key_; }
    const std::array<uint8_t, 16>& iv() const { return iv_; }

  private:
    std::array<uint8_t, 32> key_{};
    std::array<uint8_t, 16> iv_{};
};

// AES-256 in ECB mode, zero-padded to 16 bytes: the firmware's built-in-key cipher.
std::vector<uint8_t> encryptBuiltIn(const std::array<uint8_t, 32>& key, std::span<const uint8_t> plain);
std::vector<uint8_t> decryptBuiltIn(const std::array<uint8_t, 32>& key, std::span<const uint8_t> cipherText);

} // namespace portavia::sim
