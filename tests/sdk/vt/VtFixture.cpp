/*
 * Plays the terminal's side of the stick for the tests: it makes a temporary folder tree and
 * writes and reads the terminal's files with its own AES-256-ECB code instead of the SDK's.
 * Content is laid out in a byte vector with the little-endian Put and Get helpers, given a sum
 * where the format has one, then encrypted and written; readers go the other way. InstallTestKeys
 * must run before the SDK handles such files, since both sides need the same key.
 */
#include "VtFixture.h"

#include "cipher/KeyConfig.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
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

// Input is filled up with zeros to whole 16-byte blocks, 20 bytes to (20 + 15) / 16 * 16 = 32.
// Decryption doesn't remove them, so callers get the rounded length back.
Bytes Ecb(const Bytes& in, bool encrypt) {
    Bytes data = in;
    data.resize((data.size() + 15) / 16 * 16, 0);
    if (data.empty())
        return data;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        EVP_CIPHER_CTX_free);
    EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, kKey, nullptr, encrypt ? 1 : 0);
    // With padding on, OpenSSL would add a block to input that is already whole, and on decryption
    // would check and strip padding bytes the files don't have.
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
    // The error_code form reports a failed removal without throwing, and remove_all deletes links
    // without following them, so their targets survive.
    std::error_code ec;
    fs::remove_all(root_, ec);
}

// Backslashes become slashes, so terminal 21 with db\sysinfo gives talonis_vt_21/db/sysinfo under
// the root; an empty relative path gives the terminal's folder without a trailing slash.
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
    // The top byte is made unsigned before the shift, since 0x80 or more shifted by 24 doesn't fit
    // a signed int.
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

// A missing file gives an empty result, the same as an empty file; Exists tells them apart.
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
    // symlink_status looks at the link itself, so a dangling link still counts as existing.
    return fs::exists(fs::symlink_status(path));
}

size_t IdAreaEntries(uint32_t terminalId) {
    return terminalId < 1536 ? 2048 : 25000;
}

void WriteUserIndex(const Stick& stick, uint32_t terminalId, int copy, uint32_t sequence, uint32_t users,
                    uint32_t templates, const std::vector<uint32_t>& ids) {
    // The file has its full size however few ids are given: 16 + 4 * 2048 = 8208 bytes for
    // terminals below 1536. The users count is written as passed and needn't match ids.
    Bytes b(16 + 4 * IdAreaEntries(terminalId), 0);
    Put32(b, 0, 0x1F1F3F3F);
    Put32(b, 4, sequence);
    Put32(b, 8, users);
    Put32(b, 12, templates);
    for (size_t i = 0; i < ids.size(); ++i)
        Put32(b, 16 + 4 * i, ids[i]);
    WriteEncrypted(stick.path(terminalId, copy == 0 ? "db/ql_user0.db" : "db/ql_user1.db"), b);
}

UserIndex ReadUserIndex(const Stick& stick, uint32_t terminalId, int copy) {
    UserIndex r;
    const Bytes b = ReadEncrypted(stick.path(terminalId, copy == 0 ? "db/ql_user0.db" : "db/ql_user1.db"));
    r.fileBytes = b.size();
    if (b.size() < 16 || Get32(b, 0) != 0x1F1F3F3F)
        return r;
    r.present = true;
    r.sequence = Get32(b, 4);
    r.users = Get32(b, 8);
    r.templates = Get32(b, 12);
    // The second condition stops at the end of the file when the count claims more ids than it
    // holds.
    for (uint32_t i = 0; i < r.users && 16 + 4 * (i + 1) <= b.size(); ++i)
        r.ids.push_back(Get32(b, 16 + 4 * i));
    return r;
}

Bytes UserHeader(uint32_t userId, uint16_t fingers, bool extended, uint8_t fill) {
    Bytes h(extended ? 148 : 116, fill);
    Put32(h, 0, userId);
    Put16(h, 4, extended ? 19 : 1);
    Put16(h, 100, fingers);
    return h;
}

Bytes FingerTemplates(uint16_t fingers, uint8_t seed) {
    Bytes t(static_cast<size_t>(fingers) * 768);
    for (size_t i = 0; i < t.size(); ++i)
        t[i] = static_cast<uint8_t>(seed + i * 13);
    return t;
}

std::string UserFilePath(const Stick& stick, uint32_t terminalId, uint32_t userId) {
    char name[40];
    std::snprintf(name, sizeof name, "db/%010u.dat", userId);
    return stick.path(terminalId, name);
}

void WriteUserFile(const Stick& stick, uint32_t terminalId, const Bytes& header, const Bytes& templates,
                   bool goodSum) {
    Bytes f = header;
    f.insert(f.end(), templates.begin(), templates.end());
    // The sum covers header and templates and sits right after them: one finger with a plain
    // header gives 116 + 768 = 884 bytes, the sum at offset 884, and 896 bytes once encrypted.
    const uint32_t sum = Sum(f, 0, f.size()) + (goodSum ? 0 : 1);
    f.resize(f.size() + 4);
    Put32(f, f.size() - 4, sum);
    WriteEncrypted(UserFilePath(stick, terminalId, Get32(header, 0)), f);
}

UserFile ReadUserFile(const Stick& stick, uint32_t terminalId, uint32_t userId) {
    UserFile r;
    const Bytes f = ReadEncrypted(UserFilePath(stick, terminalId, userId));
    if (f.size() < 116)
        return r;
    // The sum's place has to be worked out from the header, because padding may follow it. The
    // size check above makes the fields at 4 and 100 readable.
    const size_t headerSize = Get16(f, 4) == 19 ? 148 : 116;
    const size_t templateBytes = static_cast<size_t>(Get16(f, 100)) * 768;
    if (f.size() < headerSize + templateBytes + 4)
        return r;
    r.present = true;
    r.header.assign(f.begin(), f.begin() + static_cast<long>(headerSize));
    r.templates.assign(f.begin() + static_cast<long>(headerSize),
                       f.begin() + static_cast<long>(headerSize + templateBytes));
    r.sumOk = Get32(f, headerSize + templateBytes) == Sum(f, 0, headerSize + templateBytes);
    return r;
}

void WriteConfigImage(const Stick& stick, uint32_t terminalId, int copy, uint32_t sequence, Bytes image,
                      bool goodSum) {
    image.resize(kConfigImageSize, 0);
    Put32(image, 0, 0x1F1F1F1F);
    Put32(image, 4, sequence);
    // Summing from byte 12 leaves out the magic, the sequence and the sum itself; with goodSum
    // false the stored value is one too high.
    Put32(image, 8, Sum(image, 12, kConfigImageSize) + (goodSum ? 0 : 1));
    WriteEncrypted(stick.path(terminalId, copy == 0 ? "db/config0.db" : "db/config1.db"), image);
}

Bytes ReadConfigImage(const Stick& stick, uint32_t terminalId, int copy) {
    return ReadEncrypted(stick.path(terminalId, copy == 0 ? "db/config0.db" : "db/config1.db"));
}

} // namespace vtfix
