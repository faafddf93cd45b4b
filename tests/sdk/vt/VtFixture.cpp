#include "VtFixture.h"

#include "cipher/KeyConfig.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace vtfix {
namespace fs = std::filesystem;

namespace {
const uint8_t kKey[32] = {0x3c, 0x11, 0x92, 0x5e, 0x07, 0xaa, 0x61, 0x2f, 0xd0, 0x44, 0x18,
                          0xbe, 0x73, 0x05, 0xc9, 0x8a, 0x26, 0xf1, 0x5d, 0x39, 0x80, 0x6e,
                          0x12, 0xa7, 0x4b, 0xe3, 0x58, 0x9c, 0x01, 0x7d, 0xb6, 0x2a};

Bytes Ecb(const Bytes& in, bool encrypt) {
    Bytes data = in;
    data.resize((data.size() + 15) / 16 * 16, 0);
    if (data.empty())
        return data;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    Bytes out(data.size() + 16);
    int n = 0, m = 0;
    EVP_CipherUpdate(ctx.get(), out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m);
    out.resize(static_cast<size_t>(n + m));
    return out;
}
} // namespace

const uint8_t* TestBuiltInKey() {
    return kKey;
}

void InstallTestKeys() {
    SdkKeys k = PlaceholderSdkKeys();
    std::memcpy(k.builtInKey, kKey, 32);
    SetSdkKeys(k);
}

Stick::Stick(bool withMarker) {
    std::string t = (fs::temp_directory_path() / "vtstick.XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr)
        ADD_FAILURE() << "no temporary folder";
    root_ = t;
    if (withMarker)
        WriteRaw(root_ + "/usb_talonis_vt", {});
}

Stick::~Stick() {
    std::error_code ec;
    fs::remove_all(root_, ec);
}

std::string Stick::path(uint32_t terminalId, const std::string& relative) const {
    std::string rel = relative;
    for (char& c : rel)
        if (c == '\\')
            c = '/';
    return root_ + "/talonis_vt_" + std::to_string(terminalId) + (rel.empty() ? "" : "/" + rel);
}

void Stick::addTerminal(uint32_t terminalId) const {
    fs::create_directories(path(terminalId, "db"));
    fs::create_directories(path(terminalId, "log"));
    fs::create_directories(path(terminalId, "default/Vever"));
}

void Put32(Bytes& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.at(o + i) = static_cast<uint8_t>(v >> (8 * i));
}
void Put16(Bytes& b, size_t o, uint16_t v) {
    b.at(o) = static_cast<uint8_t>(v);
    b.at(o + 1) = static_cast<uint8_t>(v >> 8);
}
uint32_t Get32(const Bytes& b, size_t o) {
    return b.at(o) | b.at(o + 1) << 8 | b.at(o + 2) << 16 | static_cast<uint32_t>(b.at(o + 3)) << 24;
}
uint16_t Get16(const Bytes& b, size_t o) {
    return static_cast<uint16_t>(b.at(o) | b.at(o + 1) << 8);
}
uint32_t Sum(const Bytes& b, size_t from, size_t to) {
    uint32_t s = 0;
    for (size_t i = from; i < to; ++i)
        s += b.at(i);
    return s;
}

void WriteRaw(const std::string& path, const Bytes& content) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(f.good()) << path;
}

Bytes ReadRaw(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

Bytes Encrypt(const Bytes& plain) {
    return Ecb(plain, true);
}
Bytes Decrypt(const Bytes& cipher) {
    return Ecb(cipher, false);
}
void WriteEncrypted(const std::string& path, const Bytes& plain) {
    WriteRaw(path, Encrypt(plain));
}
Bytes ReadEncrypted(const std::string& path) {
    return Decrypt(ReadRaw(path));
}
bool Exists(const std::string& path) {
    return fs::exists(fs::symlink_status(path));
}

} // namespace vtfix
