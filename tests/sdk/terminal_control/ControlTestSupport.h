// Keys, reference ciphers and a simulator fixture for the terminal control tests.
#pragma once

#include "../packet/PacketTestSupport.h"
#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"
#include "terminal/TerminalControlCommands.h"
#include "terminal/TerminalSimulator.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace portavia::test {

// Gives the terminal control tests one fixed built-in key and places it on both sides, in the SDK
// and in the simulator's configuration, so the two can understand each other. Around that it
// offers an independent OpenSSL encryption to compare results with, a temporary folder for calls
// that take file paths, and a millisecond timer. A test starts the SDK with the keys before it
// opens a handle.
inline std::array<uint8_t, 32> TestBuiltInKey() {
    std::array<uint8_t, 32> k{};
    for (int i = 0; i < 32; ++i) {
        // The largest value is 0x31 + 31 * 5 = 204, so nothing wraps and all 32 bytes differ.
        k[i] = static_cast<uint8_t>(0x31 + i * 5);
    }
    return k;
}

// The SDK with the test keys, the built-in key included.
inline void StartSdkWithBuiltInKey() {
    TQ_InitSDK();
    SdkKeys keys = TestSdkKeys();
    const auto b = TestBuiltInKey();
    // Only the built-in key is replaced; the other keys stay as TestSdkKeys returned them.
    std::memcpy(keys.builtInKey, b.data(), 32);
    SetSdkKeys(keys);
}

inline portavia::sim::SimulatorConfig ControlSimConfig() {
    auto c = TestSimConfig();
    c.keys.builtInKey = TestBuiltInKey();
    return c;
}

// AES-256-ECB under the test built-in key, zero-padded to 16, straight from OpenSSL.
inline Bytes refBuiltIn(const Bytes& plain) {
    Bytes in = plain;
    // Rounds up to whole blocks: 17 bytes become 32, 16 stay 16 and an empty input stays empty.
    in.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(in.size());
    const auto key = TestBuiltInKey();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    // With padding off and whole blocks as input, EVP_EncryptUpdate writes all the output, so no
    // final call is needed and out has the right size.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// A private temporary folder removed with the object.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/portavia-control-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw on a file system error, which matters
        // inside a destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::string write(const std::string& name, const Bytes& content) const {
        // The stream is a temporary that closes at the end of this statement, so the content is
        // flushed before the path is returned.
        std::ofstream(path / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return file(name);
    }
    static Bytes read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        // A file that cannot be opened gives an empty result, so callers check the size.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

using SteadyClock = std::chrono::steady_clock;
inline long long MsSince(SteadyClock::time_point t) {
    // The cast cuts off fractions: 299.9 ms counts as 299, so a lower bound is never met early.
    return std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - t).count();
}

} // namespace portavia::test
