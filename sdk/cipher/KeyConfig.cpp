/*
 * Keeps one current set of four 32-byte secrets together with a status and a generation number,
 * all guarded by one mutex. A reload finds the path, parses the file into local storage and only
 * then publishes the result under the lock, so readers get a complete old or new set. Users of the
 * keys take a copy and compare generations to learn when values derived from an earlier set are
 * stale.
 */
#include "KeyConfig.h"

#include "common/PrivateFile.h"

#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

constexpr char kPlaceholderBuiltIn[] = "PORTAVIA-PLACEHOLDER-BUILTINKEY";
constexpr char kPlaceholderLan[] = "PORTAVIA-PLACEHOLDER-LAN-PHRASE";
constexpr char kPlaceholderPacket[] = "PORTAVIA-PLACEHOLDER-PKT-PHRASE";
constexpr char kPlaceholderBlock[] = "PORTAVIA-PLACEHOLDER-KDF-BLOCK!";
// PlaceholderSdkKeys copies 32 bytes from each literal, terminating zero included; a literal of
// another length stops the build.
static_assert(sizeof kPlaceholderBuiltIn == 32 && sizeof kPlaceholderLan == 32 &&
              sizeof kPlaceholderPacket == 32 && sizeof kPlaceholderBlock == 32);

constexpr size_t kMaxKeyFileBytes = 16384;

std::mutex g_mutex;
std::string g_pathSetting;
SdkKeys g_keys = PlaceholderSdkKeys();
KeyConfigStatus g_status = KeyConfigStatus::NoPath;
// Starts at 1 because the packet-key cache in SdkCipher.cpp uses 0 for "not derived yet".
uint64_t g_generation = 1;

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool ParseHex32(std::string_view text, uint8_t* out) {
    if (text.size() != 64)
        return false;
    for (size_t i = 0; i < 32; ++i) {
        const int hi = HexDigit(text[2 * i]);
        const int lo = HexDigit(text[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        // For the digits "7f", hi is 7 and lo is 15, which gives 7 * 16 + 15 = 127.
        out[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

// The four names may come in any order, but each must appear exactly once. On failure keys may be
// partly filled, so the caller passes a scratch copy.
bool ParseKeyText(std::string_view text, SdkKeys& keys) {
    bool seen[4] = {false, false, false, false};
    const bool ok = ForEachSettingLine(text, [&](std::string_view name, std::string_view value) {
        uint8_t* target = nullptr;
        int index = -1;
        if (name == "builtin_key") {
            target = keys.builtInKey, index = 0;
        } else if (name == "lan_passphrase") {
            target = keys.lanPassPhrase, index = 1;
        } else if (name == "packet_passphrase") {
            target = keys.packetPassPhrase, index = 2;
        } else if (name == "derivation_block") {
            target = keys.derivationBlock, index = 3;
        } else {
            return false;
        }
        if (seen[index] || !ParseHex32(value, target))
            return false;
        seen[index] = true;
        return true;
    });
    return ok && seen[0] && seen[1] && seen[2] && seen[3];
}

} // namespace

SdkKeys PlaceholderSdkKeys() {
    SdkKeys k;
    std::memcpy(k.builtInKey, kPlaceholderBuiltIn, 32);
    std::memcpy(k.lanPassPhrase, kPlaceholderLan, 32);
    std::memcpy(k.packetPassPhrase, kPlaceholderPacket, 32);
    std::memcpy(k.derivationBlock, kPlaceholderBlock, 32);
    return k;
}

KeyConfigStatus ReadSdkKeyFile(const std::string& path, SdkKeys& out) {
    if (path.empty())
        return KeyConfigStatus::NoPath;
    std::string text;
    switch (ReadPrivateFile(path, kMaxKeyFileBytes, text)) {
    case PrivateFileStatus::Loaded:
        break;
    case PrivateFileStatus::Missing:
        return KeyConfigStatus::Missing;
    case PrivateFileStatus::NotPrivate:
        return KeyConfigStatus::NotPrivate;
    }
    SdkKeys parsed{};
    // A text of exactly 16384 bytes already counts as Malformed.
    const bool ok = text.size() < kMaxKeyFileBytes && ParseKeyText(text, parsed);
    // The text holds the secrets in hexadecimal, so it is wiped whether or not it parsed.
    OPENSSL_cleanse(text.data(), text.size());
    if (!ok) {
        OPENSSL_cleanse(&parsed, sizeof parsed);
        return KeyConfigStatus::Malformed;
    }
    out = parsed;
    OPENSSL_cleanse(&parsed, sizeof parsed);
    return KeyConfigStatus::Loaded;
}

void SetKeyConfigPath(const std::string& path) {
    std::lock_guard lock(g_mutex);
    g_pathSetting = path;
}

std::string KeyConfigPath() {
    {
        std::lock_guard lock(g_mutex);
        if (!g_pathSetting.empty())
            return g_pathSetting;
    }
    const char* env = std::getenv(kKeyConfigEnvironmentVariable);
    return env ? std::string(env) : std::string();
}

KeyConfigStatus ReloadSdkKeys() {
    // With NoPath these placeholders survive, because ReadSdkKeyFile writes its output only when
    // the file is Loaded.
    SdkKeys keys = PlaceholderSdkKeys();
    // This must run before g_mutex is taken: KeyConfigPath locks the same non-recursive mutex.
    const KeyConfigStatus status = ReadSdkKeyFile(KeyConfigPath(), keys);
    if (IsRefusedKeyConfigStatus(status))
        keys = SdkKeys{}; // no placeholders in the place of a named file
    std::lock_guard lock(g_mutex);
    g_keys = keys;
    g_status = status;
    // Counts a reload even if it yields the same bytes; derived keys are then made once more.
    ++g_generation;
    OPENSSL_cleanse(&keys, sizeof keys);
    return status;
}

void SetSdkKeys(const SdkKeys& keys) {
    std::lock_guard lock(g_mutex);
    g_keys = keys;
    g_status = KeyConfigStatus::Caller;
    ++g_generation;
}

// Keys and generation are copied under one lock, so the number belongs to exactly these bytes.
// Fetched separately, old keys could be paired with a newer number.
SdkKeys CurrentSdkKeys(uint64_t* generation) {
    std::lock_guard lock(g_mutex);
    if (generation)
        *generation = g_generation;
    return g_keys;
}

KeyConfigStatus LastKeyConfigStatus() {
    std::lock_guard lock(g_mutex);
    return g_status;
}

// Takes no lock, so SdkKeysRefused can call it while holding g_mutex.
bool IsRefusedKeyConfigStatus(KeyConfigStatus status) {
    return status == KeyConfigStatus::Missing || status == KeyConfigStatus::NotPrivate ||
           status == KeyConfigStatus::Malformed;
}

bool SdkKeysRefused() {
    std::lock_guard lock(g_mutex);
    return IsRefusedKeyConfigStatus(g_status);
}

uint64_t SdkKeysGeneration() {
    std::lock_guard lock(g_mutex);
    return g_generation;
}
