/*
 * Reads a virtual terminal's log in blocks of filtered records. Both read functions load the
 * current header afresh, then ReadRecords walks the ring from the query's logical position towards
 * the header's end and collects matches. They work on a copy of the query and store it back only
 * on success, so a failed read does not move the caller's position. Between blocks the queries
 * live in one process-wide map, which LogQueryLock guards for as long as it exists. A query must
 * be started by VtFileReadLog before VtFileReadNextLog returns records from it.
 */
#include "vt/VtLogRing.h"

#include "vt/VtFileStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace vt {
namespace {

// 65536 / 16 = 4096 records. As the ring size is a multiple of 16 too, a full read never splits a
// record between two chunks.
constexpr size_t kReadChunkBytes = 64 * 1024; // whole records

// Owns one descriptor, so that each return path of ReadRecords closes it. Copying is disabled
// because two owners would close the same number twice.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Bytes read at offset, fewer only at the end of the file; -1 on an error.
ssize_t ReadAt(int fd, uint8_t* buffer, size_t length, off_t offset) {
    size_t done = 0;
    // pread may return less than asked before the end of the file, so the rest is requested until
    // length is reached or a read yields 0.
    while (done < length) {
        const ssize_t got = ::pread(fd, buffer + done, length - done, offset + static_cast<off_t>(done));
        if (got < 0) {
            // Interrupted by a signal before any data was read: the same range is tried again, as
            // done has not moved.
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// Tests the records from position p up to the header's end, appending matches until the block
// is full. query.next gets the position after the last record tested.
int ReadRecords(const std::string& vtFolder, const VtLogHeader& header, VtLogQuery& query,
                TQLogRecord* records, int* count) {
    Fd ring(OpenVtFileForReading(VtJoinPath(vtFolder, "log\\logfile")));
    if (ring.get() < 0)
        return TQ_ERR_USBMEM_INVALID;
    std::vector<uint8_t> chunk(kReadChunkBytes);
    uint32_t p = query.next;
    int n = 0;
    // The test for inequality ends only because p and the end are both multiples of 16 with p not
    // above the end. ParseLogHeader and the position checks in VtFileReadNextLog ensure this.
    while (p != header.end && n < kLogBlockRecords) {
        // Turns a logical position into a file offset: 8,000,016 becomes 16. One subtraction is
        // enough below 16,000,000; a higher position fails the next test.
        const uint32_t offset = p >= kLogRingBytes ? p - kLogRingBytes : p;
        if (offset >= kLogRingBytes)
            return TQ_ERR_FILE_IO;
        // Up to the end of the log, the end of the ring file or the end of the buffer.
        const size_t want = std::min<size_t>({header.end - p, kLogRingBytes - offset, chunk.size()});
        // A run over the wrap takes two reads. With p = 7,999,968 and an end of 8,000,032, the
        // first want is min(64, 32, 65536) = 32 bytes; the second starts at offset 0 for the other
        // 32.
        const ssize_t got = ReadAt(ring.get(), chunk.data(), want, offset);
        if (got < 0)
            return TQ_ERR_FILE_IO;
        // Bytes of an incomplete last record are dropped here; the short read is then reported
        // below unless the block is already full.
        const size_t whole = static_cast<size_t>(got) / kLogRecordBytes;
        for (size_t i = 0; i < whole && n < kLogBlockRecords; ++i) {
            TQLogRecord record;
            std::memcpy(&record, chunk.data() + i * kLogRecordBytes, kLogRecordBytes);
            if (LogRecordMatches(record, query.filter))
                records[n++] = record;
            // Advances for records that do not match as well, so the next block does not test them
            // again.
            p += kLogRecordBytes;
        }
        if (static_cast<size_t>(got) < want && n < kLogBlockRecords)
            return TQ_ERR_FILE_IO; // the ring file ends before the log does
    }
    query.next = p;
    // Also turns false when the block fills exactly at the last record, which spares the caller an
    // empty block.
    query.active = p != header.end;
    *count = n;
    return TQ_OK;
}

// openSerial tells which opening of the slot the query belongs to.
struct QueryEntry {
    uint64_t openSerial = 0;
    VtLogQuery query;
};

std::mutex& QueriesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Inserting into a std::map does not move its other entries, so the pointer kept by LogQueryLock
// stays valid.
std::map<std::pair<int, uint32_t>, QueryEntry>& Queries() {
    static std::map<std::pair<int, uint32_t>, QueryEntry> queries;
    return queries;
}

} // namespace

bool ParseLogHeader(const uint8_t* bytes, size_t length, VtLogHeader* header) {
    if (bytes == nullptr || length < kLogHeaderBytes || VtLoad32(bytes) != kLogHeaderMagic)
        return false;
    VtLogHeader h;
    h.sequence = VtLoad32(bytes + 4);
    h.start = VtLoad32(bytes + 8);
    h.end = VtLoad32(bytes + 12);
    h.reserved[0] = VtLoad32(bytes + 16);
    h.reserved[1] = VtLoad32(bytes + 20);
    h.recordCount = VtLoad32(bytes + 24);
    // The order of start and end must be checked before the subtraction below, which would wrap
    // around in unsigned arithmetic.
    if (h.start % kLogRecordBytes != 0 || h.end % kLogRecordBytes != 0 || h.end < h.start)
        return false;
    const uint32_t span = h.end - h.start;
    // A span of 64 bytes needs a record count of 4. A full ring, 8,000,000 bytes with 500,000
    // records, is still accepted.
    if (span > kLogRingBytes || span / kLogRecordBytes != h.recordCount)
        return false;
    *header = h;
    return true;
}

int ReadCurrentLogHeader(const std::string& vtFolder, VtLogHeader* header) {
    constexpr size_t kLargestCopy = 4096;
    // Lets ReadDoubleFile judge a copy by the full header rules and not by its magic alone; the
    // parsed fields are thrown away and read again from the chosen copy.
    const auto parses = [](const std::vector<uint8_t>& plain) {
        VtLogHeader ignored;
        return ParseLogHeader(plain.data(), plain.size(), &ignored);
    };
    const DoubleFileRead read =
        ReadDoubleFile(VtJoinPath(vtFolder, "log\\log_hdr_0"), VtJoinPath(vtFolder, "log\\log_hdr_1"),
                       kLogHeaderMagic, kLogHeaderBytes, kLargestCopy, parses);
    if (read.current < 0 || !ParseLogHeader(read.plain.data(), read.plain.size(), header))
        return TQ_ERR_USBMEM_INVALID;
    return TQ_OK;
}

// Every restriction that is set must hold. Both time limits are inclusive: 100 to 200 keeps
// records at 100 and at 200.
bool LogRecordMatches(const TQLogRecord& record, const TQLogFilter& filter) {
    if (filter.userId != 0 && filter.userId != record.userId)
        return false;
    if (filter.startTime > 0 && record.time < filter.startTime)
        return false;
    if (filter.endTime > 0 && record.time > filter.endTime)
        return false;
    if (filter.eventCodeCount > 0) {
        // The count comes from the caller and the array holds 16 codes, so a count of 40 searches
        // 16. The T&A values below are limited the same way.
        const auto codes = std::min<int32_t>(filter.eventCodeCount, 16);
        if (std::find(filter.eventCodes, filter.eventCodes + codes, record.event) ==
            filter.eventCodes + codes)
            return false;
    }
    if (filter.tnaValueCount > 0) {
        const auto values = std::min<int32_t>(filter.tnaValueCount, 16);
        if (std::find(filter.tnaValues, filter.tnaValues + values, record.tnaEvent) ==
            filter.tnaValues + values)
            return false;
    }
    return true;
}

int VtFileReadLog(const std::string& vtFolder, VtLogQuery& query, const TQLogFilter& filter,
                  TQLogRecord* records, int* count) {
    if (count == nullptr || records == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *count = 0;
    VtLogHeader header;
    if (int rc = ReadCurrentLogHeader(vtFolder, &header); rc != TQ_OK)
        return rc;
    // Built apart from the caller's query, so an earlier query survives when this read fails.
    VtLogQuery fresh;
    fresh.filter = filter;
    fresh.next = header.start;
    if (header.recordCount == 0) {
        query = fresh; // inactive: the log is empty
        return TQ_OK;
    }
    const int rc = ReadRecords(vtFolder, header, fresh, records, count);
    if (rc == TQ_OK)
        query = fresh;
    return rc;
}

int VtFileReadNextLog(const std::string& vtFolder, VtLogQuery& query, TQLogRecord* records, int* count) {
    if (count == nullptr || records == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *count = 0;
    // Read again for each block because the ring may have moved on: records appended since the
    // last block are included as long as the query is still active.
    VtLogHeader header;
    if (int rc = ReadCurrentLogHeader(vtFolder, &header); rc != TQ_OK)
        return rc;
    // A query that ended, or one whose position the current log does not hold, has no more.
    if (!query.active || header.recordCount == 0 || query.next < header.start || query.next >= header.end ||
        query.next % kLogRecordBytes != 0) {
        // If the start has moved to 320 while the query stood at 160, its position is gone; the
        // query then ends with 0 records and TQ_OK, not an error.
        query.active = false;
        return TQ_OK;
    }
    VtLogQuery next = query;
    const int rc = ReadRecords(vtFolder, header, next, records, count);
    if (rc == TQ_OK)
        query = next;
    return rc;
}

// One mutex serves all slots and terminals and stays locked until the destructor runs. A thread
// must not create a second LogQueryLock while it holds one, since the mutex is not recursive.
LogQueryLock::LogQueryLock(int slot, uint64_t openSerial, uint32_t terminalId) {
    QueriesMutex().lock();
    QueryEntry& entry = Queries()[{slot, terminalId}];
    // A different serial means that the slot was opened again, so the position and filter left by
    // the earlier opening are dropped.
    if (entry.openSerial != openSerial) {
        entry.openSerial = openSerial;
        entry.query = VtLogQuery{};
    }
    query_ = &entry.query;
}

LogQueryLock::~LogQueryLock() {
    QueriesMutex().unlock();
}

} // namespace vt
