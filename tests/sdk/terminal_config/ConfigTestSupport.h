// A simulated terminal reached over TCP, with the test keys (a built-in key included) on both
// sides, and a private folder for the files the tests send.
#pragma once

#include "../packet/PacketTestSupport.h"

#include <openssl/evp.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace portavia::test {

inline std::array<uint8_t, 32> TestBuiltInKey() {
    std::array<uint8_t, 32> k{};
    for (int i = 0; i < 32; ++i) {
        k[i] = static_cast<uint8_t>(0x30 + i * 7);
    }
    return k;
}

// AES-256-ECB under the built-in key straight from OpenSSL, for checks on the bytes that travel.
inline Bytes refBuiltInEncrypt(const Bytes& plain) {
    const auto key = TestBuiltInKey();
    Bytes out(plain.size() + 16);
    int n = 0;
    int tail = 0;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(c, EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(c, 0);
    EVP_EncryptUpdate(c, out.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_EncryptFinal_ex(c, out.data() + n, &tail);
    EVP_CIPHER_CTX_free(c);
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

struct TerminalSimFixture : ::testing::TestWithParam<int> {
    portavia::sim::TerminalSimulator sim{ConfigSimConfig()};
    int h = -1;
    std::filesystem::path folder;

    static portavia::sim::SimulatorConfig ConfigSimConfig() {
        auto c = TestSimConfig();
        c.keys.builtInKey = TestBuiltInKey();
        return c;
    }

    void SetUp() override {
        // The simulator writes to its sockets with write(): a reply to a connection the test has
        // already closed must not end the test process.
        std::signal(SIGPIPE, SIG_IGN);
        TQ_InitSDK();
        SdkKeys keys = TestSdkKeys();
        const auto builtIn = TestBuiltInKey();
        std::memcpy(keys.builtInKey, builtIn.data(), 32);
        SetSdkKeys(keys);
        sim.addTerminal(1);
        ASSERT_EQ(TQ_OpenSocket("127.0.0.1", sim.listenTcp(), &h), TQ_OK);
        ASSERT_EQ(TQ_SetDeviceID(h, 1, GetParam()), TQ_OK);
        char name[] = "/tmp/portavia-terminal-config-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
    }

    void TearDown() override {
        if (h >= 0) {
            TQ_CloseSocket(h);
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::string writeFile(const std::string& name, const Bytes& content) const {
        const auto path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path.string();
    }

    template <class T> T state() {
        return sim.with(1, [](portavia::sim::SimTerminal& t) { return t.state<T>(); });
    }
    template <class T, class Fn> void change(Fn&& fn) {
        sim.with(1, [&](portavia::sim::SimTerminal& t) { fn(t.state<T>()); });
    }

    // Frames of a command, in order.
    std::vector<portavia::sim::ReceivedFrame> framesOf(uint16_t command) const {
        std::vector<portavia::sim::ReceivedFrame> out;
        for (const auto& f : sim.frames()) {
            if (f.header.command == command) {
                out.push_back(f);
            }
        }
        return out;
    }
};

inline std::string PlainOrEncrypted(const ::testing::TestParamInfo<int>& info) {
    return info.param == 1 ? "Encrypted" : "Plain";
}

} // namespace portavia::test
