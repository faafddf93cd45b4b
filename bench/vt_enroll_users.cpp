// Enrolling 10,000 users one by one on a virtual terminal of a USB memory stick (terminal ID 1536,
// no configuration image, so no template limit is reached), through TQ_EnrollUser.
// Counters: the time per user and the bytes written per user (from /proc/self/io), which should be
// no more than one user index (100016 bytes) and one user file.
// The stick is a temporary folder under $VT_BENCH_DIR (default: the system's temporary folder).
#include "cipher/KeyConfig.h"
#include "portavia_sdk.h"

#include <benchmark/benchmark.h>

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {
namespace fs = std::filesystem;

constexpr uint32_t kTerminalId = 1536;
constexpr int kUsers = 10000;

uint64_t WrittenBytes() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value) {
        if (key == "wchar:")
            return value;
    }
    return 0;
}

void Store32(std::vector<uint8_t>& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[o + i] = static_cast<uint8_t>(v >> (8 * i));
}

// An empty user index for the stick, enciphered as the terminal writes it.
void WriteEmptyIndex(const std::string& path, const uint8_t* key) {
    std::vector<uint8_t> plain(16 + 100000, 0);
    Store32(plain, 0, 0x1F1F3F3F);
    std::vector<uint8_t> cipher(plain.size() + 16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_ecb(), nullptr, key, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, cipher.data(), &n, plain.data(), static_cast<int>(plain.size()));
    EVP_CIPHER_CTX_free(ctx);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(cipher.data()), n);
}

void BM_EnrollUsersOnVirtualTerminal(benchmark::State& state) {
    const char* base = std::getenv("VT_BENCH_DIR");
    const fs::path parent = base != nullptr ? fs::path(base) : fs::temp_directory_path();
    TQ_InitSDK();
    SdkKeys keys = PlaceholderSdkKeys();
    for (int i = 0; i < 32; ++i)
        keys.builtInKey[i] = static_cast<uint8_t>(i * 3 + 1);
    SetSdkKeys(keys);
    const int fingers = static_cast<int>(state.range(0));
    std::vector<uint8_t> templates(static_cast<size_t>(fingers) * TQ_FINGER_SIZE, 0x5A);
    uint64_t written = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path root = parent / ("vt_bench_" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "talonis_vt_1536" / "db");
        std::ofstream(root / "usb_talonis_vt").close();
        WriteEmptyIndex((root / "talonis_vt_1536" / "db" / "ql_user0.db").string(), keys.builtInKey);
        int handle = -1;
        if (TQ_OpenUSBMemory(root.c_str(), &handle) != 0 || TQ_SetDeviceID(handle, kTerminalId, 0) != 0) {
            state.SkipWithError("cannot open the stick");
            break;
        }
        const uint64_t before = WrittenBytes();
        state.ResumeTiming();
        for (int i = 1; i <= kUsers; ++i) {
            TQUserHeader header{};
            header.userId = static_cast<uint32_t>(i * 7);
            header.fingerCount = static_cast<uint16_t>(fingers);
            if (TQ_EnrollUser(handle, &header, templates.data()) != 0) {
                state.SkipWithError("enrolment failed");
                break;
            }
        }
        state.PauseTiming();
        written += WrittenBytes() - before;
        TQ_CloseUSBMemory(handle);
        fs::remove_all(root);
        state.ResumeTiming();
    }
    const double users = static_cast<double>(state.iterations()) * kUsers;
    state.counters["bytes_per_user"] = static_cast<double>(written) / users;
    state.counters["users_per_s"] = benchmark::Counter(users, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_EnrollUsersOnVirtualTerminal)
    ->Arg(0)
    ->Arg(2)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

BENCHMARK_MAIN();
