/*
 * Lays out, enciphers and stores the files of a stick, and reads them back, so that tests can hold
 * the SDK against a second, separate encoding. Going out, records are placed at fixed offsets in a
 * Bytes buffer, Ecb enciphers it and WriteFile stores it; coming back, ReadEncrypted deciphers and
 * the table readers check or trim the result. The log ring is stored plain, while its two headers
 * are enciphered. Both directions share the key from TestKey, which UseTestKey must give to the
 * SDK before either side can read the other's files.
 */
#include "VtTerminalSide.h"

#include "cipher/KeyConfig.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace vtside {
namespace {

// Works on a copy padded with zeros to whole blocks: 28 bytes become (28 + 15) / 16 * 16 = 32, and
// 16 stay 16. The result does not tell the original length, so readers must know it from the
// layout.
Bytes Ecb(const Bytes& in, bool encrypt) {
    Bytes padded = in;
    padded.resize((in.size() + 15) / 16 * 16, 0);
    Bytes out(padded.size());
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                        &EVP_CIPHER_CTX_free);
    int len = 0;
    // OpenSSL's own padding is turned off, as it would add a block when enciphering and look for
    // pad bytes when deciphering. With whole blocks and no padding, the update call delivers all
    // the output and no final call is needed.
    if (!EVP_CipherInit_ex(ctx.get(), EVP_aes_256_ecb(), nullptr, TestKey().data(), nullptr,
                           encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_set_padding(ctx.get(), 0) ||
        !EVP_CipherUpdate(ctx.get(), out.data(), &len, padded.data(), static_cast<int>(padded.size()))) {
        ADD_FAILURE() << "OpenSSL ECB failed";
        return {};
    }
    return out;
}

// Copies the record as it lies in memory, so the struct must have the file's exact layout. The
// caller must keep offset + size within b.
void PutRecordBytes(Bytes& b, size_t offset, const void* record, size_t size) {
    std::memcpy(b.data() + offset, record, size);
}

constexpr size_t kClassicBytes = 20172;
// The parts follow each other without gaps: 8 + 16 * 124 = 1992, 1992 + 64 * 180 = 13512, 13512 +
// 64 * 104 = 20168, and the four bytes of the sum end at 20172.
constexpr size_t kHolidays = 8, kSchedules = 1992, kGroups = 13512, kClassicSum = 20168;

} // namespace

const std::array<uint8_t, 32>& TestKey() {
    static const std::array<uint8_t, 32> key = {
        0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01,
        0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0x0F};
    return key;
}

// Replaces just the built-in key; the other keys stay as PlaceholderSdkKeys returns them.
void UseTestKey() {
    SdkKeys keys = PlaceholderSdkKeys();
    std::memcpy(keys.builtInKey, TestKey().data(), 32);
    SetSdkKeys(keys);
}

Stick::Stick() {
    std::string pattern = (fs::temp_directory_path() / "vtstick-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so pattern must be writable. On failure root_
    // stays empty, which the destructor checks.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed";
        return;
    }
    root_ = pattern;
    WriteFile(root_ + "/usb_talonis_vt", {});
}

Stick::~Stick() {
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program.
    std::error_code ec;
    if (!root_.empty())
        fs::remove_all(root_, ec);
}

// Folders that exist already are left as they are, so asking again for the same id keeps the files
// inside.
std::string Stick::Folder(uint32_t terminalId) const {
    const std::string folder = root_ + "/talonis_vt_" + std::to_string(terminalId);
    fs::create_directories(folder + "/db");
    fs::create_directories(folder + "/log");
    fs::create_directories(folder + "/default/Vever");
    return folder;
}

// Replaces any earlier content. The parent folder must exist, since opening a stream creates none.
void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// A missing file and an empty one look the same here; Exists tells them apart.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    return fs::exists(path);
}

void WriteEncrypted(const std::string& path, const Bytes& plain) {
    WriteFile(path, Ecb(plain, true));
}

Bytes ReadEncrypted(const std::string& path) {
    const Bytes cipher = ReadFile(path);
    // Whole-block enciphering cannot give any other length, so such a file is treated like a
    // missing one.
    if (cipher.empty() || cipher.size() % 16 != 0)
        return {};
    return Ecb(cipher, false);
}

// Low byte first whatever the host's order: 0x1F2F3F4F is stored as 4F 3F 2F 1F. The four bytes
// must already exist in b.
void PutU32(Bytes& b, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        b[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetU32(const Bytes& b, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | b[offset + i];
    return v;
}

// The byte at to is left out, so a sum's own offset can be passed as the end.
uint32_t ByteSum(const Bytes& b, size_t from, size_t to) {
    uint32_t sum = 0;
    for (size_t i = from; i < to; ++i)
        sum += b[i];
    return sum;
}

TQLogRecord Record(uint32_t userId, int32_t time, uint8_t event, uint16_t tna) {
    // Starts from all zeros, so the fields without a parameter, such as subEvent and deviceId, are
    // 0.
    TQLogRecord r{};
    r.event = event;
    r.tnaEvent = tna;
    r.time = time;
    r.userId = userId;
    return r;
}

void WriteLogHeader(const std::string& folder, int copy, uint32_t sequence, uint32_t start, uint32_t end,
                    uint32_t count) {
    Bytes h(28, 0);
    PutU32(h, 0, 0x1F2F3F4F);
    PutU32(h, 4, sequence);
    PutU32(h, 8, start);
    PutU32(h, 12, end);
    PutU32(h, 16, 0xAAAA5555); // fields of the terminal's own
    PutU32(h, 20, 0x12345678);
    PutU32(h, 24, count);
    WriteEncrypted(folder + "/log/log_hdr_" + std::to_string(copy), h);
}

// Positions are logical and keep growing past the file's end; just the file offset wraps. With
// start 7999984 and two records, the first goes to 7999984, the second to 8000000 % 8000000 = 0,
// and end is 8000016. As kRing is a multiple of 16, a start that is one too keeps every record in
// one piece.
void WriteLog(const std::string& folder, uint32_t start, const std::vector<TQLogRecord>& records) {
    const std::string path = folder + "/log/logfile";
    if (!Exists(path)) {
        WriteFile(path, {});
        fs::resize_file(path, kRing);
    }
    // Opened for update, because a mode that truncates would lose the ring's size and the records
    // already in it.
    std::FILE* f = std::fopen(path.c_str(), "r+b");
    // On failure this leaves WriteLog only; the calling test goes on unless it checks for the
    // failure.
    ASSERT_NE(f, nullptr);
    uint32_t p = start;
    for (const TQLogRecord& r : records) {
        const uint32_t offset = p % kRing;
        uint8_t bytes[16] = {r.event, r.subEvent, static_cast<uint8_t>(r.tnaEvent),
                             static_cast<uint8_t>(r.tnaEvent >> 8)};
        for (int i = 0; i < 4; ++i) {
            bytes[4 + i] = static_cast<uint8_t>(static_cast<uint32_t>(r.time) >> (8 * i));
            bytes[8 + i] = static_cast<uint8_t>(r.userId >> (8 * i));
            bytes[12 + i] = static_cast<uint8_t>(r.deviceId >> (8 * i));
        }
        std::fseek(f, offset, SEEK_SET);
        std::fwrite(bytes, 1, 16, f);
        p += 16;
    }
    std::fclose(f);
    const uint32_t end = start + static_cast<uint32_t>(records.size()) * 16;
    WriteLogHeader(folder, 0, 4, start, end, static_cast<uint32_t>(records.size()));
    WriteLogHeader(folder, 1, 5, start, end, static_cast<uint32_t>(records.size()));
}

// The conditions must all hold, while within a list one match is enough: events {1, 2} with no
// values keeps event 1 or 2 with whatever tnaEvent. Log order is kept, and so are duplicates.
std::vector<TQLogRecord> Select(const std::vector<TQLogRecord>& log, const Selection& selection) {
    std::vector<TQLogRecord> selected;
    for (const TQLogRecord& r : log) {
        const bool user = selection.userId == 0 || r.userId == selection.userId;
        const bool from = selection.from <= 0 || r.time >= selection.from;
        const bool to = selection.to <= 0 || r.time <= selection.to;
        bool event = selection.events.empty();
        for (uint8_t e : selection.events)
            event = event || e == r.event;
        bool value = selection.values.empty();
        for (uint16_t v : selection.values)
            value = value || v == r.tnaEvent;
        if (user && from && to && event && value)
            selected.push_back(r);
    }
    return selected;
}

// WriteClassicTable and ReadClassicTable index exactly 16, 64 and 64 places without checking, so a
// test may change entries but must not shrink the vectors.
ClassicTable::ClassicTable() : holidays(16), schedules(64), groups(64) {
    for (auto& r : holidays)
        r.index = 0xFFFFFFFF;
    for (auto& r : schedules)
        r.index = 0xFFFFFFFF;
    for (auto& r : groups)
        r.index = 0xFFFFFFFF;
}

void WriteClassicTable(const std::string& folder, const ClassicTable& table, bool breakSum) {
    Bytes b(kClassicBytes, 0);
    PutU32(b, 0, 0x1F1F1F1F);
    PutU32(b, 4, table.sequence);
    for (size_t i = 0; i < 16; ++i)
        PutRecordBytes(b, kHolidays + i * 124, &table.holidays[i], 124);
    for (size_t i = 0; i < 64; ++i)
        PutRecordBytes(b, kSchedules + i * 180, &table.schedules[i], 180);
    for (size_t i = 0; i < 64; ++i)
        PutRecordBytes(b, kGroups + i * 104, &table.groups[i], 104);
    // Comes last because the sum covers all bytes before it, magic and sequence included. breakSum
    // makes it one too high, which ReadClassicTable refuses.
    PutU32(b, kClassicSum, ByteSum(b, 0, kClassicSum) + (breakSum ? 1 : 0));
    WriteEncrypted(folder + "/db/actable", b);
}

bool ReadClassicTable(const std::string& folder, ClassicTable& table) {
    const Bytes b = ReadEncrypted(folder + "/db/actable");
    // The length is tested first so that GetU32 stays inside the buffer. It is a lower bound
    // because padding makes the 20172 bytes 20176. On any mismatch table is left untouched.
    if (b.size() < kClassicBytes || GetU32(b, 0) != 0x1F1F1F1F ||
        GetU32(b, kClassicSum) != ByteSum(b, 0, kClassicSum))
        return false;
    table.sequence = GetU32(b, 4);
    for (size_t i = 0; i < 16; ++i)
        std::memcpy(&table.holidays[i], b.data() + kHolidays + i * 124, 124);
    for (size_t i = 0; i < 64; ++i)
        std::memcpy(&table.schedules[i], b.data() + kSchedules + i * 180, 180);
    for (size_t i = 0; i < 64; ++i)
        std::memcpy(&table.groups[i], b.data() + kGroups + i * 104, 104);
    return true;
}

// Takes its own copy, so the caller's bytes do not change. A shorter table is filled with zeros, a
// longer one cut, and whatever stood in the last four bytes is replaced by the sum over the 80396
// before them.
void WriteExtendedTable(const std::string& folder, Bytes table, bool breakSum) {
    table.resize(kExBytes, 0);
    PutU32(table, kExBytes - 4, ByteSum(table, 0, kExBytes - 4) + (breakSum ? 1 : 0));
    WriteEncrypted(folder + "/db/actable_ext", table);
}

// Does not check the sum, unlike ReadClassicTable: a table written with breakSum comes back as it
// is, and a test that cares must compare the sum itself.
Bytes ReadExtendedTable(const std::string& folder) {
    Bytes b = ReadEncrypted(folder + "/db/actable_ext");
    if (b.size() < kExBytes)
        return {};
    b.resize(kExBytes);
    return b;
}

} // namespace vtside
