// Blacklist of terminals and Quillet Plus readers (commands 182 add, 183 delete, 184 read).
#include "terminal/TerminalAccessTables.h"

#include "terminal/TerminalRecordReads.h"

// Moves blacklist entries between the caller and a terminal as arrays of 8-byte records. Adding
// and deleting share one routine that announces the entry count and byte size and then sends the
// records; reading goes through the common record reader, bounded by a capacity in entries. Add,
// delete and read check the handle first and then turn away USB memory handles before any
// exchange.
static_assert(sizeof(TQBlacklistEntry) == 8);

namespace tq {
namespace {

constexpr uint16_t kAddCommand = 182;
constexpr uint16_t kDeleteCommand = 183;
constexpr uint16_t kReadCommand = 184;

// Add and delete: count entries announced with their byte size, then sent.
int SendEntries(int handle, uint16_t command, int count, const TQBlacklistEntry* entries) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    // The product is taken in 64 bits so that a large count cannot wrap under the limit: 536870912
    // entries make 4294967296 bytes, which would be 0 in 32 bits. The narrowing below must stay
    // after this test.
    if (count < 0 || (count > 0 && entries == nullptr) ||
        static_cast<uint64_t>(count) * sizeof(TQBlacklistEntry) > TQ_PACKET_MAX_TRANSFER)
        return TQ_ERR_OUT_OF_RANGE;
    const uint32_t bytes = static_cast<uint32_t>(count) * sizeof(TQBlacklistEntry);
    // Three entries go out as word 1 = 3 and word 2 = 24.
    const TQRequest announcement{.command = command, .word1 = static_cast<uint32_t>(count), .word2 = bytes};
    return TQAnnouncedTransfer(handle, announcement, reinterpret_cast<const uint8_t*>(entries), bytes, -1);
}

} // namespace

int ReadBlacklist(int handle, int* count, TQBlacklistEntry* entries, int capacity) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    if (int rc = detail::CheckRecordOutputs(count, entries, capacity); rc != TQ_OK)
        return rc;
    return detail::ReadRecordsInto(handle, {.command = kReadCommand}, sizeof(TQBlacklistEntry), entries,
                                   capacity, count);
}

} // namespace tq

extern "C" {

int TQ_AddBlacklist(int handle, int count, const TQBlacklistEntry* entries) {
    return tq::SendEntries(handle, tq::kAddCommand, count, entries);
}

int TQ_DeleteBlacklist(int handle, int count, const TQBlacklistEntry* entries) {
    // An announcement of 0 entries reads on the terminal as "delete all": deleting nothing sends
    // nothing.
    if (count == 0) {
        if (GetHandleRecord(handle) == nullptr)
            return TQ_ERR_INVALID_HANDLE;
        return IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY) ? TQ_ERR_NOT_SUPPORTED : TQ_OK;
    }
    return tq::SendEntries(handle, tq::kDeleteCommand, count, entries);
}

int TQ_DeleteAllBlacklist(int handle) {
    return TQSimpleExchange(handle, {.command = tq::kDeleteCommand});
}

// No buffer size is passed, so entries must have room for TQ_MAX_BLACKLIST_ENTRIES records.
int TQ_ReadBlacklist(int handle, int* count, TQBlacklistEntry* entries) {
    return tq::ReadBlacklist(handle, count, entries, TQ_MAX_BLACKLIST_ENTRIES);
}

} // extern "C"
