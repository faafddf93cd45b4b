// The log of a virtual terminal: the ring of log records that the terminal writes into
// log/logfile (8,000,000 bytes, plain) and the header that tells where the ring starts and ends
// (log/log_hdr_0 and log/log_hdr_1, an encrypted double file the terminal writes; the SDK only
// reads it).
//
// Header positions are logical: a position of 8,000,000 or more stands for the file offset
// position - 8,000,000. The log is the records from the start position up to the end position,
// oldest first. Reads go in blocks of at most 32768 matching records; the query that the next
// block continues is kept per USB-memory slot and terminal ID.
#pragma once

#include "portavia_sdk.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace vt {

constexpr uint32_t kLogHeaderMagic = 0x1F2F3F4F;
constexpr size_t kLogHeaderBytes = 28;
constexpr uint32_t kLogRingBytes = 8000000;
constexpr uint32_t kLogRecordBytes = 16;
constexpr int kLogBlockRecords = TQ_MAX_LOG_BLOCK_RECORDS; // 32768

static_assert(sizeof(TQLogRecord) == kLogRecordBytes);

// One copy of the log header (28 bytes: magic, then these fields, all 32-bit little-endian).
struct VtLogHeader {
    uint32_t sequence = 0;
    uint32_t start = 0; // position of the oldest record
    uint32_t end = 0;   // one past the newest record
    uint32_t reserved[2] = {};
    uint32_t recordCount = 0;
};

// The filter of a log read (68 bytes). A field of 0 (counts: 0 or less) does not restrict.
struct TQLogFilter {
    uint32_t userId;
    int32_t startTime; // records at or after it
    int32_t endTime;   // records at or before it
    int32_t eventCodeCount;
    uint8_t eventCodes[16];
    int32_t tnaValueCount;
    uint16_t tnaValues[16];
};
static_assert(sizeof(TQLogFilter) == 68);

// Parses one header copy. False when it is shorter than 28 bytes, its magic is wrong, or its
// positions cannot describe the ring: a position not a multiple of 16, the end before the start,
// a span above 8,000,000 bytes, or a span / 16 other than the record count.
bool ParseLogHeader(const uint8_t* bytes, size_t length, VtLogHeader* header);

// The current header of the virtual terminal in vtFolder: of the two copies that parse, the one
// with the higher sequence number (on a tie log_hdr_1). -260 when neither parses.
int ReadCurrentLogHeader(const std::string& vtFolder, VtLogHeader* header);

bool LogRecordMatches(const TQLogRecord& record, const TQLogFilter& filter);

// Where a log query stands between blocks. An inactive query has no more records.
struct VtLogQuery {
    bool active = false;
    TQLogFilter filter{};
    uint32_t next = 0; // logical position of the next record to test
};

// The first block of the records of the log that match the filter: at most 32768 of them into
// records (room for 32768). The query is set to continue after the block. 0; -260 when the header
// or log/logfile cannot be read; -304 when the ring file is shorter than the header says.
int VtFileReadLog(const std::string& vtFolder, VtLogQuery& query, const TQLogFilter& filter,
                  TQLogRecord* records, int* count);
// The next block of the query; 0 records once the query has reached the end of the log.
int VtFileReadNextLog(const std::string& vtFolder, VtLogQuery& query, TQLogRecord* records, int* count);

// The query of one slot and terminal ID, held for the duration of one read. A slot opened again
// (another open serial, see vt/VtFileStore.h) starts without queries.
class LogQueryLock {
  public:
    LogQueryLock(int slot, uint64_t openSerial, uint32_t terminalId);
    ~LogQueryLock();
    LogQueryLock(const LogQueryLock&) = delete;
    LogQueryLock& operator=(const LogQueryLock&) = delete;
    VtLogQuery& query() { return *query_; }

  private:
    VtLogQuery* query_;
};

} // namespace vt
