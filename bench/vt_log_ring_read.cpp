// Reading a full virtual-terminal log ring (500,000 records, wrapped in the middle of the file)
// block by block through the exported calls, as the log download does: TQ_ReadLog and
// TQ_ReadNextLog until an empty block. Counters give the records and bytes read per second. The goal is a
// full ring in under 1 s.
#include "cipher/SdkCipher.h"
#include "portavia_sdk.h"
#include "vt/VtLogRing.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kRecords = vt::kLogRingBytes / vt::kLogRecordBytes;
// Byte position of the oldest record. At 16 bytes a record this is slot 250,000 of 500,000, and
// being a multiple of 16 it keeps the wrap from splitting a record.
constexpr uint32_t kStart = 4000000;

// Stores the lowest byte first: 0x01020304 becomes 04 03 02 01.
void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A stick folder with a full, wrapped ring; removed at exit.
class FullRing {
  public:
    FullRing() {
        TQ_InitSDK();
        std::string pattern = (fs::temp_directory_path() / "vtring-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so pattern holds the real folder name
        // afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        root_ = pattern;
        folder_ = root_ + "/talonis_vt_1";
        fs::create_directories(folder_ + "/log");
        std::vector<uint8_t> ring(vt::kLogRingBytes);
        for (uint32_t i = 0; i < kRecords; ++i) {
            // Record 0 lands at byte 4,000,000 and record 249,999 fills the last slot; record
            // 250,000 gives 8,000,000 % 8,000,000 = 0 and continues at the front of the file.
            uint8_t* r = ring.data() + (kStart + i * 16) % vt::kLogRingBytes;
            r[0] = static_cast<uint8_t>(1 + i % 40);
            PutU32(r + 4, 1600000000 + i);
            PutU32(r + 8, 1 + i % 5000);
        }
        Write(folder_ + "/log/logfile", ring.data(), ring.size());
        uint8_t header[32] = {};
        PutU32(header, vt::kLogHeaderMagic);
        PutU32(header + 4, 1);
        PutU32(header + 8, kStart);
        // The end is not reduced to the ring size: 4,000,000 to 12,000,000 marks one whole ring,
        // where two equal positions would leave no difference between them.
        PutU32(header + 12, kStart + vt::kLogRingBytes);
        PutU32(header + 24, kRecords);
        // Enciphered in place, so every field has to be stored before this call.
        EncryptWithBuiltInKey(header, header, 28, sizeof header);
        Write(folder_ + "/log/log_hdr_0", header, sizeof header);
        // Size 0 leaves an empty marker file; the header only supplies a valid pointer.
        Write(root_ + "/usb_talonis_vt", header, 0);
        // The stick is opened after its files are complete, and device ID 1 matches the folder
        // name talonis_vt_1.
        if (TQ_OpenUSBMemory(root_.c_str(), &handle_) != TQ_OK || TQ_SetDeviceID(handle_, 1, 0) != TQ_OK)
            std::abort();
    }
    ~FullRing() {
        TQ_CloseUSBMemory(handle_);
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(root_, ec);
    }
    int handle() const { return handle_; }

  private:
    static void Write(const std::string& path, const uint8_t* data, size_t size) {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(data, 1, size, f) != size)
            std::abort();
        std::fclose(f);
    }
    std::string root_;
    std::string folder_;
    int handle_ = -1;
};

void BM_ReadFullLogRing(benchmark::State& state) {
    // Static, so the ring is written once however often the library calls this function while it
    // settles the iteration count.
    static FullRing ring;
    std::vector<TQLogRecord> block(vt::kLogBlockRecords);
    int64_t records = 0;
    for (auto _ : state) {
        int count = 0;
        int total = 0;
        if (TQ_ReadLog(ring.handle(), 0, 0, &count, block.data()) != TQ_OK) {
            state.SkipWithError("read failed");
            break;
        }
        while (count > 0) {
            total += count;
            if (TQ_ReadNextLog(ring.handle(), 0, 0, &count, block.data()) != TQ_OK) {
                state.SkipWithError("next block failed");
                break;
            }
        }
        // A read that ends early would look fast, so a run counts only when all the records came
        // back.
        if (total != static_cast<int>(kRecords))
            state.SkipWithError("records missing");
        records += total;
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["records/s"] =
        benchmark::Counter(static_cast<double>(records), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(records * 16);
}
BENCHMARK(BM_ReadFullLogRing)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
