// Terminal logs: the log read in blocks (18), the log cache that live monitoring polls (16 clear,
// 17 read), deletion (19), the record count (20) and real-time monitoring (21).
#include "terminal/TerminalLogs.h"

#include "terminal/TerminalRecordReads.h"
#include "terminal/VirtualTerminalHook.h"

// Reads, counts and deletes a terminal's log records, polls its log cache and starts live
// monitoring. Replies are copied as raw bytes into the caller's TQLogRecord array, so the struct
// must keep this exact size. A log is read with a first-block call and then next-block calls over
// the same time range. Log reads and the count also work on USB-memory handles through the virtual
// terminal; cache, deletion and monitoring give -303 there. The tq functions take the caller's
// capacity, while the exported ones assume the documented maximum.
static_assert(sizeof(TQLogRecord) == 16);

namespace tq {
namespace {

constexpr uint16_t kClearCacheCommand = 16;
constexpr uint16_t kReadCacheCommand = 17;
constexpr uint16_t kReadLogCommand = 18;
constexpr uint16_t kDeleteCommand = 19;
constexpr uint16_t kCountCommand = 20;
constexpr uint16_t kMonitorCommand = 21;
// Sent as param of the read command: 0 asks for the first block of the time range, 1 for the one
// that follows.
constexpr uint16_t kFirstBlock = 0;
constexpr uint16_t kNextBlock = 1;
constexpr int kLogReplyMs = 20000; // for every packet header of a log reply

bool IsVirtual(int handle) {
    return IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY);
}

// Both block kinds send the same time range and differ only in param. The record size lets the
// shared reader work in whole records.
int ReadBlock(int handle, uint16_t block, uint32_t startTime, uint32_t endTime, int* count,
              TQLogRecord* records, int capacity) {
    const TQRequest request{.command = kReadLogCommand,
                            .param = block,
                            .word1 = startTime,
                            .word2 = endTime,
                            .replyTimeoutMs = kLogReplyMs};
    return detail::ReadRecordsInto(handle, request, sizeof(TQLogRecord), records, capacity, count);
}

// One block of the log (first or next) with the caller's capacity; a USB-memory handle reads
// through the virtual terminal's call of the same kind, VirtualRead.
template <auto VirtualRead>
int ReadLogWithCapacity(int handle, uint16_t block, uint32_t startTime, uint32_t endTime, int* count,
                        TQLogRecord* records, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // The outputs are checked before either path is taken, so a bad argument cannot use up a block
    // of the query.
    if (int rc = detail::CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    if (IsVirtual(handle)) {
        // The virtual terminal moves its query past every block it hands out: a block that did
        // not fit would be lost, so the caller must have room for a whole one.
        if (capacity < TQ_MAX_LOG_BLOCK_RECORDS)
            return TQ_ERR_OUT_OF_RANGE;
        // The lambda binds the handle and the time range, leaving the shared helper to supply only
        // the count and the record buffer.
        return detail::ReadVirtualRecords(
            count, records, capacity, TQ_MAX_LOG_BLOCK_RECORDS, [&](int* n, TQLogRecord* r) {
                return CallVirtualTerminal<VirtualRead>(handle, startTime, endTime, n, r);
            });
    }
    // A real terminal has no minimum capacity here; the caller's figure goes on to the reader.
    return ReadBlock(handle, block, startTime, endTime, count, records, capacity);
}

// -101 for a bad handle, -303 for a USB-memory handle.
int CheckLineHandle(int handle) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    return IsVirtual(handle) ? TQ_ERR_NOT_SUPPORTED : TQ_OK;
}

} // namespace

// Starts a read. Further blocks come from ReadNextLog, called with the same handle and time range.
int ReadLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records,
            int capacity) {
    return ReadLogWithCapacity<&TQ_ReadLog>(handle, kFirstBlock, startTime, endTime, count, records,
                                            capacity);
}

int ReadNextLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records,
                int capacity) {
    return ReadLogWithCapacity<&TQ_ReadNextLog>(handle, kNextBlock, startTime, endTime, count, records,
                                                capacity);
}

int ReadLogCache(int handle, int* count, TQLogRecord* records, int capacity) {
    // The cache is a matter of real terminals only, so a USB-memory handle is refused before the
    // outputs are looked at.
    if (int rc = CheckLineHandle(handle); rc != TQ_OK)
        return rc;
    if (int rc = detail::CheckRecordOutputs(count, records, capacity); rc != TQ_OK)
        return rc;
    return detail::ReadRecordsInto(handle, {.command = kReadCacheCommand}, sizeof(TQLogRecord), records,
                                   capacity, count);
}

} // namespace tq

using namespace tq;

extern "C" {

int TQ_ReadLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records) {
    // Goes straight to the virtual terminal, past the capacity check in ReadLogWithCapacity, so
    // the caller's array must hold TQ_MAX_LOG_BLOCK_RECORDS records on either path.
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_ReadLog>(handle, startTime, endTime, count, records);
    return ReadLog(handle, startTime, endTime, count, records, TQ_MAX_LOG_BLOCK_RECORDS);
}

int TQ_ReadNextLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records) {
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_ReadNextLog>(handle, startTime, endTime, count, records);
    return ReadNextLog(handle, startTime, endTime, count, records, TQ_MAX_LOG_BLOCK_RECORDS);
}

int TQ_ReadLogCache(int handle, int* count, TQLogRecord* records) {
    // The cache has its own maximum, so the array is sized by TQ_MAX_LOG_CACHE_RECORDS, not by the
    // block limit.
    return ReadLogCache(handle, count, records, TQ_MAX_LOG_CACHE_RECORDS);
}

int TQ_ClearLogCache(int handle) {
    if (int rc = CheckLineHandle(handle); rc != TQ_OK)
        return rc;
    return TQSimpleExchange(handle, {.command = kClearCacheCommand});
}

// The count goes out in word 1 unchecked, and 0 stands for the whole log, as TQ_DeleteAllLog
// relies on; a caller that computes a count must not pass 0 to mean nothing. deleted may be null
// and is written only on success.
int TQ_DeleteLog(int handle, uint32_t count, uint32_t* deleted) {
    if (int rc = CheckLineHandle(handle); rc != TQ_OK)
        return rc;
    TQReply reply;
    const int rc = TQSimpleExchange(handle, {.command = kDeleteCommand, .word1 = count}, &reply);
    if (rc == TQ_OK && deleted != nullptr)
        *deleted = reply.word1;
    return rc;
}

int TQ_DeleteAllLog(int handle, int /*ignored*/, uint32_t* deleted) {
    return TQ_DeleteLog(handle, 0, deleted);
}

int TQ_GetLogCount(int handle, uint32_t* count) {
    // The virtual terminal gets the count pointer before the null check below, which covers real
    // terminals only.
    if (IsVirtual(handle))
        return CallVirtualTerminal<&TQ_GetLogCount>(handle, count);
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (count == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    TQReply reply;
    const int rc = TQSimpleExchange(handle, {.command = kCountCommand}, &reply);
    if (rc == TQ_OK)
        *count = reply.word1;
    return rc;
}

int TQ_StartLogMonitoring(int handle) {
    if (int rc = CheckLineHandle(handle); rc != TQ_OK)
        return rc;
    // The record can be used without a null test because CheckLineHandle has just found it. The
    // wait is twice the handle's default: 2000 ms becomes 4000 ms.
    const int wait = 2 * GetHandleRecord(handle)->defaultTimeout;
    return TQSimpleExchange(handle, {.command = kMonitorCommand, .replyTimeoutMs = wait});
}

} // extern "C"
