// Shared steps of the terminal commands that read arrays of fixed-size records (access tables,
// blacklist, logs): argument checks, the read of a requested transfer straight into the caller's
// buffer, and the virtual terminal's reads into a buffer smaller than the block it writes.
#pragma once

#include "common/HandleTable.h"
#include "packet/TerminalExchange.h"
#include "portavia_sdk.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tq::detail {

// Bytes that capacity records of recordSize take, bounded by the largest transfer.
inline uint32_t CapacityBytes(int capacity, uint32_t recordSize) {
    const uint64_t bytes = static_cast<uint64_t>(capacity > 0 ? capacity : 0) * recordSize;
    return static_cast<uint32_t>(std::min<uint64_t>(bytes, TQ_PACKET_MAX_TRANSFER));
}

// -307 for a missing count, a negative capacity or missing records with room for some.
inline int CheckRecordOutputs(const int* count, const void* records, int capacity) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && records == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    return TQ_OK;
}

// Sends the request and receives the reply's records into records (room for capacity of them).
// The count is word 1 of the reply, cut to the whole records that arrived.
inline int ReadRecordsInto(int handle, const TQRequest& request, uint32_t recordSize, void* records,
                           int capacity, int* count) {
    *count = 0;
    uint32_t size = 0;
    TQReply first;
    const int rc = TQRequestedTransfer(handle, request, static_cast<uint8_t*>(records),
                                       CapacityBytes(capacity, recordSize), &size, &first);
    if (rc != TQ_OK)
        return rc;
    *count = static_cast<int>(std::min<uint32_t>(first.word1, size / recordSize));
    return TQ_OK;
}

// Runs a virtual-terminal read that writes up to blockMax records. With room for fewer, the block
// goes through a working buffer and a block larger than the room gives -106, as a reply over the
// capacity does on a line.
template <class Record, class Read>
int ReadVirtualRecords(int* count, Record* records, int capacity, int blockMax, Read&& read) {
    *count = 0;
    if (capacity >= blockMax)
        return read(count, records);
    std::vector<Record> work;
    try {
        work.resize(static_cast<size_t>(blockMax));
    } catch (const std::bad_alloc&) {
        return TQ_ERR_NO_MEMORY;
    }
    int n = 0;
    const int rc = read(&n, work.data());
    if (rc != TQ_OK)
        return rc;
    if (n > capacity)
        return TQ_ERR_CHUNK_TOO_LONG;
    if (n > 0)
        std::memcpy(records, work.data(), static_cast<size_t>(n) * sizeof(Record));
    *count = std::max(n, 0);
    return TQ_OK;
}

} // namespace tq::detail
