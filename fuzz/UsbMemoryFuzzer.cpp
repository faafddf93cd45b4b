// USB-memory sticks: the files of a virtual terminal's folder (user index and user files,
// configuration images, system information, log header copies and log ring, access tables,
// notice), written from the input into a stick folder in memory, then read through a USB-memory
// handle. Byte 0 picks the read; then records: file number, flags (bit 0: encipher the content as
// the terminal does, AES-256-ECB under the built-in key, zero-padded to 16), 16-bit length and
// that many bytes.
#include "TerminalFraming.h"

#include "portavia_sdk.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

// Part of the stick's folder name and also the ID set on the handle; the two must agree for the
// reads to look in the folder that was filled.
constexpr uint32_t kTerminalId = 7;
// Records pick a file by position: a number byte of 14 gives 14 % 13 = 1, db/ql_user1.db. Adding
// or reordering entries changes what existing inputs mean.
const char* const kFiles[] = {"db/ql_user0.db", "db/ql_user1.db", "db/0000000001.dat", "db/0000000002.dat",
                              "db/config0.db",  "db/config1.db",  "db/sysinfo",        "log/log_hdr_0",
                              "log/log_hdr_1",  "log/logfile",    "db/actable",        "db/actable_ext",
                              "db/notice.db"};

std::vector<uint8_t> Encipher(std::vector<uint8_t> data) {
    // Rounds up to whole cipher blocks, so 17 bytes become 32 and 16 stay 16.
    data.resize((data.size() + 15) / 16 * 16, 0);
    if (data.empty())
        return data;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, fuzz::BuiltInKey(), nullptr, 1);
    // With the cipher's own padding off and only whole blocks going in, the update call puts out
    // all the bytes and no final call is needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::vector<uint8_t> out(data.size());
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

// The stick: a folder in memory when /dev/shm is there, removed at exit.
struct StickFolder {
    std::string root;
    StickFolder() {
        std::string t =
            (fs::exists("/dev/shm") ? std::string("/dev/shm") : fs::temp_directory_path().string()) +
            "/portavia-fuzz-stick.XXXXXX";
        // mkdtemp replaces the X's in place, so t holds the real path afterwards; on failure root
        // stays empty, which the fuzz entry checks before doing anything.
        if (mkdtemp(t.data()) != nullptr)
            root = t;
        std::ofstream(root + "/usb_talonis_vt");
    }
    ~StickFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!root.empty())
            fs::remove_all(root, ec);
    }
    std::string Terminal() const { return root + "/talonis_vt_" + std::to_string(kTerminalId); }
};

// An output buffer of exactly count elements, made once per element type and count.
template <class T> T* Buffer(size_t count) {
    // Map nodes don't move, so a returned pointer stays valid when other counts are added. Calls
    // with the same type and count share one buffer, which keeps its contents from input to input.
    static std::map<size_t, std::vector<T>> buffers;
    std::vector<T>& b = buffers[count];
    b.resize(count);
    return b.data();
}

using Call = std::function<void(int h)>;

const std::vector<Call>& Calls() {
    static const std::vector<Call> calls = {
        [](int h) {
            int users = 0, templates = 0;
            TQ_GetUserDBInfo(h, &users, &templates);
            int n = 0;
            TQ_GetAllUserInfoEx(h, Buffer<TQUserHeaderEx>(TQ_USER_LIST_MAX), &n);
        },
        [](int h) {
            int n = 0;
            TQ_GetAllUserInfoQLPlus(h, Buffer<TQUserHeaderQLPlus>(TQ_USER_LIST_MAX), &n);
        },
        [](int h) {
            TQ_GetUserEx(h, 1, Buffer<TQUserHeaderEx>(1), Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
            TQ_GetUserQLPlus(h, 2, Buffer<TQUserHeaderQLPlus>(1), Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
        },
        [](int h) {
            uint32_t size = 0;
            static std::vector<uint8_t> block(TQ_CONFIG_MAX_BLOCK);
            TQ_ReadConfig(h, TQ_CONFIG_SYSINFO, &size, block.data());
            TQ_ReadConfig(h, TQ_CONFIG_IP, &size, block.data());
            TQ_ReadConfig(h, TQ_CONFIG_READER, &size, block.data());
        },
        [](int h) {
            int n = 0;
            TQ_GetAllTimeScheduleEx(h, &n, Buffer<TQTimeScheduleEx>(TQ_MAX_TIME_SCHEDULES_EX));
            TQ_GetAllHolidayEx(h, &n, Buffer<TQHolidayEx>(TQ_MAX_HOLIDAYS_EX));
            TQ_GetAllAccessGroupEx(h, &n, Buffer<TQAccessGroupEx>(TQ_MAX_ACCESS_GROUPS_EX));
        },
        [](int h) {
            int n = 0;
            TQ_GetAllTimeSchedule(h, &n, Buffer<TQTimeSchedule>(TQ_MAX_TIME_SCHEDULES));
            TQ_GetAllHoliday(h, &n, Buffer<TQHoliday>(TQ_MAX_HOLIDAYS));
            TQ_GetAllAccessGroup(h, &n, Buffer<TQAccessGroup>(TQ_MAX_ACCESS_GROUPS));
        },
        [](int h) {
            uint32_t count = 0;
            TQ_GetLogCount(h, &count);
            int n = 0;
            // The follow-up read runs only after a first block that succeeded and held records.
            if (TQ_ReadLog(h, 0, 0, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS)) == 0 && n > 0)
                TQ_ReadNextLog(h, 0, 0, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS));
        },
        [](int h) {
            int n = 0;
            TQ_ReadLog(h, 100, 5000, &n, Buffer<TQLogRecord>(TQ_MAX_LOG_BLOCK_RECORDS));
        },
        [](int h) {
            // Writes go through the same index and image reads first.
            TQUserHeaderEx user{};
            user.base.userId = 3;
            user.base.fingerCount = 1;
            // The template bytes are whatever earlier user reads left in this shared buffer, zeros
            // at first.
            TQ_EnrollUserEx(h, &user, Buffer<uint8_t>(TQ_USER_TEMPLATES_MAX));
            TQ_DeleteUser(h, 1);
        },
    };
    return calls;
}

} // namespace

// libFuzzer calls this once before the first input, so the SDK and the keys are set up for the
// whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TQ_InitSDK();
    fuzz::InstallFuzzKeys();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Created on the first input and reused by later ones; its destructor removes the folder at
    // exit.
    static const StickFolder stick;
    if (size < 1 || stick.root.empty())
        return 0;
    const auto& calls = Calls();
    const Call& call = calls[data[0] % calls.size()];

    std::error_code ec;
    // Each input starts from an empty terminal folder; otherwise files of an earlier input, or
    // changes made by the enroll and delete calls, would make a result impossible to repeat from
    // its input alone.
    fs::remove_all(stick.Terminal(), ec);
    fs::create_directories(stick.Terminal() + "/db", ec);
    fs::create_directories(stick.Terminal() + "/log", ec);
    fs::create_directories(stick.Terminal() + "/default/Vever", ec);
    size_t at = 1;
    // Clamping length below keeps at from passing size, so the subtraction can't wrap. A tail
    // shorter than a record header is ignored.
    while (size - at >= 4) {
        const char* name = kFiles[data[at] % std::size(kFiles)];
        const bool encipher = (data[at + 1] & 1) != 0;
        // The length is little-endian: bytes 10 01 (hex) mean 272, cut to 20 if only 20 bytes
        // follow the header.
        const size_t length = std::min<size_t>(data[at + 2] | data[at + 3] << 8, size - at - 4);
        std::vector<uint8_t> content(data + at + 4, data + at + 4 + length);
        at += 4 + length;
        if (encipher)
            content = Encipher(std::move(content));
        // Truncating makes the last record for a file win. The temporary stream closes at the end
        // of the statement, so the content is on the stick before the handle opens.
        std::ofstream(stick.Terminal() + "/" + name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
    }

    int h = -1;
    if (TQ_OpenUSBMemory(stick.root.c_str(), &h) != 0)
        return 0;
    TQ_SetDeviceID(h, kTerminalId, 0);
    call(h);
    TQ_CloseUSBMemory(h);
    return 0;
}
