#include "lan/LanCipher.h"

#include "terminal/TerminalCipher.h"

namespace portavia::sim {

// The LAN key is the packet key's algorithm under the LAN secrets: the work is PacketCipher's.

LanCipher LanCipher::derive(const std::array<uint8_t, 32>& passPhrase, const std::array<uint8_t, 32>& block) {
    const PacketCipher derived = PacketCipher::derive(passPhrase, block);
    return LanCipher(derived.key(), derived.iv());
}

std::array<uint8_t, 32> LanCipher::phrase(std::string_view text) {
    return TerminalKeys::phrase(text);
}

std::vector<uint8_t> LanCipher::encrypt(std::span<const uint8_t> plain) const {
    return PacketCipher(key_, iv_).encrypt(plain);
}

std::vector<uint8_t> LanCipher::decrypt(std::span<const uint8_t> cipherText) const {
    return PacketCipher(key_, iv_).decrypt(cipherText);
}

} // namespace portavia::sim
