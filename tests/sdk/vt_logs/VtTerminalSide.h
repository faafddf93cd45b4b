// The terminal's side of a virtual-terminal stick, for tests: it writes and reads the log ring,
// the log header pair, the access tables, the notice and the resource files the way a terminal
// does, from the file layouts alone. It shares no code with the SDK: files are enciphered with
// OpenSSL's AES-256-ECB under the test key (zero-padded to 16 bytes), and every layout is written
// out field by field here.
#pragma once

#include "portavia_sdk.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vtside {

using Bytes = std::vector<uint8_t>;

// The built-in key the tests give the SDK (SetSdkKeys) and the terminal side uses.
const std::array<uint8_t, 32>& TestKey();
// Makes TestKey the SDK's built-in key (after TQ_InitSDK, which reloads the keys).
void UseTestKey();

// A stick in a temporary folder: the marker file at its root; removed with everything in it.
class Stick {
  public:
    Stick();
    ~Stick();
    Stick(const Stick&) = delete;
    Stick& operator=(const Stick&) = delete;

    const std::string& root() const { return root_; }
    // talonis_vt_<id> with db/, log/ and default/Vever/ inside (created on first use).
    std::string Folder(uint32_t terminalId) const;

  private:
    std::string root_;
};

// Files.
void WriteFile(const std::string& path, const Bytes& bytes);
Bytes ReadFile(const std::string& path); // empty when missing
bool Exists(const std::string& path);
void WriteEncrypted(const std::string& path, const Bytes& plain);
Bytes ReadEncrypted(const std::string& path); // the padded plain bytes; empty when missing

void PutU32(Bytes& b, size_t offset, uint32_t value);
uint32_t GetU32(const Bytes& b, size_t offset);
uint32_t ByteSum(const Bytes& b, size_t from, size_t to);

// Log. The ring file is created at full size (sparse) when missing.
constexpr uint32_t kRing = 8000000;
TQLogRecord Record(uint32_t userId, int32_t time, uint8_t event = 1, uint16_t tna = 0);
// One copy (0 or 1) of the header.
void WriteLogHeader(const std::string& folder, int copy, uint32_t sequence, uint32_t start, uint32_t end,
                    uint32_t count);
// The records written into the ring from logical position start on (wrapping at the end of the
// file), and both header copies naming them (copy 1 with the higher sequence).
void WriteLog(const std::string& folder, uint32_t start, const std::vector<TQLogRecord>& records);

// A log query as the terminal's own log viewer would select: 0 (or an empty list) does not
// restrict; times are inclusive.
struct Selection {
    uint32_t userId = 0;
    int32_t from = 0;
    int32_t to = 0;
    std::vector<uint8_t> events;
    std::vector<uint16_t> values;
};
std::vector<TQLogRecord> Select(const std::vector<TQLogRecord>& log, const Selection& selection);

// Classic access table (db/actable, 20172 bytes) as the terminal keeps it.
struct ClassicTable {
    uint32_t sequence = 0;
    std::vector<TQHoliday> holidays;       // 16 places
    std::vector<TQTimeSchedule> schedules; // 64 places
    std::vector<TQAccessGroup> groups;     // 64 places
    ClassicTable();                        // every place free (first field 0xFFFFFFFF)
};
void WriteClassicTable(const std::string& folder, const ClassicTable& table, bool breakSum = false);
// False when the file is missing, short, or its magic or sum is wrong.
bool ReadClassicTable(const std::string& folder, ClassicTable& table);

// Extended access table (db/actable_ext, 80400 bytes) as raw bytes with the sum fixed.
constexpr size_t kExBytes = 80400;
constexpr size_t kExSchedulesCount = 0, kExSchedules = 4;
constexpr size_t kExHolidaysCount = 29700, kExHolidays = 29704;
constexpr size_t kExGroupsCount = 39432, kExGroups = 39436;
constexpr size_t kExTail = 79372;
void WriteExtendedTable(const std::string& folder, Bytes table, bool breakSum = false);
Bytes ReadExtendedTable(const std::string& folder); // the 80400 bytes, or empty

} // namespace vtside
