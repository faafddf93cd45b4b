// The secret values the SDK's ciphers need, which must match the terminals' firmware: the
// built-in key (Rijndael, 16-byte blocks, 256-bit key), the LAN and packet pass phrases and the
// fixed block of the packet-key derivation.
//
// They come from a key configuration file, never from the code:
//   - its path is the one given with SetKeyConfigPath (the program's setting), else the
//     environment variable PORTAVIA_SDK_KEYS;
//   - the file must be a regular file owned by the user running the program and readable by
//     nobody else (mode 0600 or 0400); any other file is refused;
//   - it holds four lines "name = 64 hexadecimal digits" (32 bytes each); '#' starts a comment:
//         builtin_key       = ...   the final 32-byte key, terminating zero included
//         lan_passphrase    = ...   31 characters and the terminating zero
//         packet_passphrase = ...
//         derivation_block  = ...
// When no path is set, the documented placeholders below are used for all four; real terminals do
// not accept them, but the simulators, earlier installations' USB-memory files and peers set up
// alike rely on them. When a path is set and its file is missing, refused or malformed, no keys are
// current (SdkKeysRefused, LastKeyConfigStatus says why): every use of a key then fails with
// TQ_ERR_KEYS_REFUSED (an encrypted terminal link, a LAN datagram, the built-in key's ciphers, the
// USB-memory virtual terminal), so nothing is ever spoken or stored under the placeholders in their
// place.
// Key values are never written to a log, an error text or an exception.
#ifndef PORTAVIA_SDK_KEY_CONFIG_H
#define PORTAVIA_SDK_KEY_CONFIG_H

#include <cstdint>
#include <string>

struct SdkKeys {
    uint8_t builtInKey[32];
    uint8_t lanPassPhrase[32];
    uint8_t packetPassPhrase[32];
    uint8_t derivationBlock[32];
};

enum class KeyConfigStatus {
    Loaded,     // read from the configuration file
    NoPath,     // no path set: placeholders
    Missing,    // the file does not exist or cannot be read: no keys
    NotPrivate, // not a regular file of this user, or readable by others: no keys
    Malformed,  // a line is not "name = 64 hex digits", a name is unknown or missing: no keys
    Caller,     // set by SetSdkKeys (tests, embedding programs)
};

constexpr const char* kKeyConfigEnvironmentVariable = "PORTAVIA_SDK_KEYS";

// Placeholders (ASCII, 31 characters and a zero byte each):
//   built-in key "PORTAVIA-PLACEHOLDER-BUILTINKEY", LAN pass phrase "PORTAVIA-PLACEHOLDER-LAN-PHRASE",
//   packet pass phrase "PORTAVIA-PLACEHOLDER-PKT-PHRASE", block "PORTAVIA-PLACEHOLDER-KDF-BLOCK!".
SdkKeys PlaceholderSdkKeys();

// Reads and checks one key file. On any status other than Loaded, out is left unchanged.
KeyConfigStatus ReadSdkKeyFile(const std::string& path, SdkKeys& out);

// The path setting; an empty path falls back to the environment variable.
void SetKeyConfigPath(const std::string& path);
std::string KeyConfigPath();

// Loads the keys from the configured file (the placeholders when no file is named, none when the
// named file is refused) and makes them current. Run by TQ_InitSDK; the packet keys are derived
// again on their next use.
KeyConfigStatus ReloadSdkKeys();
// Makes the given keys current (status Caller).
void SetSdkKeys(const SdkKeys& keys);
// A copy of the current keys, with their generation when asked (all zeros while SdkKeysRefused).
SdkKeys CurrentSdkKeys(uint64_t* generation = nullptr);
// How the current keys were set.
KeyConfigStatus LastKeyConfigStatus();
// True while the key file named by the setting (or the environment) was refused: no keys are
// current, and every caller of a key returns TQ_ERR_KEYS_REFUSED without using one.
bool SdkKeysRefused();
// True for the statuses of a named file that was refused (Missing, NotPrivate, Malformed).
bool IsRefusedKeyConfigStatus(KeyConfigStatus status);
// Grows by one whenever the current keys change, so that derived keys know to be made again.
uint64_t SdkKeysGeneration();

#endif
