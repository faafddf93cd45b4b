// Commands 512-530 of the server program, on a server handle (type 6).
#include "common/HandleTable.h"
#include "common/PrivateFile.h"
#include "common/LittleEndian.h"
#include "packet/TerminalExchange.h"
#include "server/ServerSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// These numbers go into the command field of the request header; 519 and 529 have no entry here.
// Commands without data go through Simple, those that carry data out through TQAnnouncedTransfer,
// and those that only fetch data through TQRequestedTransfer. Select joins two steps: an announced
// query, then a separate receive of the rows.
enum : uint16_t {
    kCmdTerminalList = 512,
    kCmdServerCommand = 513,
    kCmdAddRecord = 514,
    kCmdDeleteRecord = 515,
    kCmdUpdateRecord = 516,
    kCmdSelectRecord = 517,
    kCmdEnableTerminal = 518,
    kCmdServerInformation = 520,
    kCmdLogMonitorMode = 521,
    kCmdAddLogRecords = 522,
    kCmdDeleteRecords = 523,
    kCmdEnrollUser = 524,
    kCmdRemoveTerminal = 525,
    kCmdGetPrivateImage = 526,
    kCmdSetPrivateImage = 527,
    kCmdBackup = 528,
    kCmdEnrollMultipleUser = 530,
};

// Waits in milliseconds for commands that don't use the plain handle time-out. The select value
// covers the reply to the query, not the transfer of the rows that follows.
constexpr int kSelectReplyMs = 180000;
constexpr int kEnableReplyMs = 15000;
constexpr int kBackupMs = 10000;
constexpr int kImageExtraMs = 65536;
constexpr uint32_t kLogRecordSize = 24;
constexpr uint32_t kTerminalEntrySize = sizeof(TQServerTerminal);
constexpr uint32_t kExitCode = 3;
// Lists and log records are moved as raw struct memory, so their size in memory must equal their
// size in the packets; padding or a new field would shift every entry after the first.
static_assert(sizeof(TQServerTerminal) == 16 && sizeof(TQServerLogRecord) == 24);

// 0 for a server handle, -101 for a bad one, -303 for a handle of another transport.
int CheckServerHandle(int handle) {
    // Existence is tested before type, so that an unknown handle gives -101 and not -303.
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    return IsHandleOfType(handle, TQ_HANDLE_SERVER) ? TQ_OK : TQ_ERR_NOT_SUPPORTED;
}

// The record is used without a null test, so call this only after the handle has been checked.
int DefaultTimeout(int handle) {
    return GetHandleRecord(handle)->defaultTimeout;
}

// factor x the handle's time-out + extra, kept within int.
int Scaled(int handle, int64_t factor, int64_t extra = 0) {
    // The 64-bit product can't overflow for the factors used here: the largest, 3 x 2^30 from
    // EnrollUsers, times INT_MAX is about 6.9e18, below the int64 limit of about 9.2e18.
    const int64_t t = factor * DefaultTimeout(handle) + extra;
    return t > INT_MAX ? INT_MAX : (t < 0 ? 0 : static_cast<int>(t));
}

// Guards the casts to the 16-bit param: without it 65536 would go out as 0.
bool FitsParam(int value) {
    return value >= 0 && value <= 0xFFFF;
}

// A command without data, sent once the handle is known to be a server handle. Mind the order of
// the two times: the reply wait comes before the send wait.
int Simple(int handle, uint16_t command, uint16_t param, uint32_t word1, int replyMs = -1, int sendMs = -1) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    return TQSimpleExchange(handle, {.command = command,
                                     .param = param,
                                     .word1 = word1,
                                     .sendTimeoutMs = sendMs,
                                     .replyTimeoutMs = replyMs});
}

// Add, delete and update differ only in the command number. The kind travels in param and the
// record size in word 1; a null record is accepted when size is 0.
int RecordCommand(int handle, uint16_t command, int kind, const void* record, uint32_t size) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (!FitsParam(kind) || (record == nullptr && size > 0))
        return TQ_ERR_OUT_OF_RANGE;
    return TQAnnouncedTransfer(handle,
                               {.command = command, .param = static_cast<uint16_t>(kind), .word1 = size},
                               static_cast<const uint8_t*>(record), size, -1);
}

// Sends the query, learns the row count and byte size from the reply, then receives the rows into
// a buffer allocated here. On success that malloc'd buffer passes to the caller, even when it
// holds 0 bytes.
int Select(int handle, int kind, const void* query, uint32_t querySize, uint8_t** result, uint32_t* count,
           uint32_t* resultSize, int replyMs) {
    // Cleared before any check, so that after every failure a caller who passed a result pointer
    // finds null there and not a stale address. The two counters are cleared only once all
    // arguments have passed.
    if (result != nullptr)
        *result = nullptr;
    int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (!FitsParam(kind) || (query == nullptr && querySize > 0) || result == nullptr || count == nullptr ||
        resultSize == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *count = 0;
    *resultSize = 0;
    const TQRequest request{
        .command = kCmdSelectRecord, .param = static_cast<uint16_t>(kind), .word1 = querySize};
    TQReply announced;
    // replyMs applies to this exchange only; the row transfer below runs on the handle's own
    // time-out.
    rc = TQAnnouncedTransfer(handle, request, static_cast<const uint8_t*>(query), querySize, replyMs, nullptr,
                             &announced);
    if (rc != TQ_OK)
        return rc;
    const uint32_t rows = announced.word1;
    const uint32_t bytes = announced.word2;
    // The size comes from the other side, so it is held against the configured limit before memory
    // is reserved for it.
    if (bytes > GetServerTlsSettings().selectResultLimit)
        return TQ_ERR_CHUNK_TOO_LONG;
    // Never a null buffer, so that 0 bytes is an empty buffer rather than a failure.
    auto* buffer = static_cast<uint8_t*>(std::malloc(bytes > 0 ? bytes : 1));
    if (buffer == nullptr)
        return TQ_ERR_NO_MEMORY;
    uint32_t got = 0;
    TQReply head;
    // The capacity is the announced size, not the allocated one: with 0 bytes announced, the one
    // spare byte is not offered. A transfer longer than announced fails with -106.
    rc = ReceivePacketInto(handle, DefaultTimeout(handle), buffer, bytes, &got, &head);
    // A complete transfer can still carry an error code in the param of its first packet, so that
    // is mapped before the buffer is handed out.
    if (rc == TQ_OK)
        rc = MapReplyCode(head.param);
    if (rc != TQ_OK) {
        std::free(buffer);
        return rc;
    }
    *result = buffer;
    *count = rows;
    *resultSize = got;
    return TQ_OK;
}

// Sends the user IDs as a packed array, with the terminal ID in word 1 and the number of IDs in
// word 2. *result is written only on success, from word 1 of the reply.
int EnrollUsers(int handle, uint16_t command, uint32_t terminalId, const uint32_t* userIds, uint32_t count,
                uint32_t* result) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    // Keeps count x 4 within 32 bits: the largest count, 1073741823, makes 4294967292 bytes.
    if ((userIds == nullptr && count > 0) || count > UINT32_MAX / 4)
        return TQ_ERR_OUT_OF_RANGE;
    std::vector<uint8_t> data;
    // An allocation failure becomes a status code here, because the callers are extern "C"
    // functions that report errors by return value.
    try {
        data.resize(static_cast<size_t>(count) * 4);
    } catch (const std::bad_alloc&) {
        return TQ_ERR_NO_MEMORY;
    }
    for (uint32_t i = 0; i < count; ++i)
        PutLeU32(data.data() + 4 * i, userIds[i]);
    TQReply final;
    // The wait grows with the number of users: 10 users on a handle with a 2000 ms time-out give
    // 11 x 3 x 2000 = 66000 ms.
    const int r = TQAnnouncedTransfer(handle, {.command = command, .word1 = terminalId, .word2 = count},
                                      data.data(), static_cast<uint32_t>(data.size()),
                                      Scaled(handle, (static_cast<int64_t>(count) + 1) * 3), nullptr, &final);
    if (r == TQ_OK && result != nullptr)
        *result = final.word1;
    return r;
}

// The whole file, at most TQ_SERVER_IMAGE_MAX bytes. 0, -304 or -307.
int ReadImageFile(const char* path, std::vector<uint8_t>& out) {
    struct stat st {};
    const int fd = OpenRegularFileForReading(AT_FDCWD, path, true, &st); // a FIFO is refused at once
    if (fd < 0)
        return TQ_ERR_FILE_IO;
    // The size is tested before the buffer is allocated, so an oversized file costs no memory.
    if (static_cast<uint64_t>(st.st_size) > TQ_SERVER_IMAGE_MAX) {
        ::close(fd);
        return TQ_ERR_OUT_OF_RANGE;
    }
    out.assign(static_cast<size_t>(st.st_size), 0);
    size_t used = 0;
    // A read may return less than asked, so it repeats until the size found at opening is reached.
    // A file that has shrunk since then ends the loop early and gives -304; bytes added later are
    // not read. An empty file skips the loop and succeeds.
    while (used < out.size()) {
        const ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        used += static_cast<size_t>(n);
    }
    ::close(fd);
    return used == out.size() ? TQ_OK : TQ_ERR_FILE_IO;
}

} // namespace

// The list must have room for TQ_SERVER_LIST_MAX entries, since that is the capacity passed on;
// *count is output only and is left alone on failure.
extern "C" int TQ_GetTalonisList(int handle, int* count, TQServerTerminal* list) {
    int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (count == nullptr || list == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    uint32_t size = 0;
    TQReply first;
    rc = TQRequestedTransfer(handle, {.command = kCmdTerminalList}, reinterpret_cast<uint8_t*>(list),
                             TQ_SERVER_LIST_MAX * kTerminalEntrySize, &size, &first);
    if (rc != TQ_OK)
        return rc;
    // The count in word 1 must be backed by received bytes: 3 entries need at least 48. Testing
    // the maximum first keeps the multiplication from wrapping on a huge count.
    if (first.word1 > TQ_SERVER_LIST_MAX || first.word1 * kTerminalEntrySize > size)
        return TQ_ERR_BAD_PACKET;
    *count = static_cast<int>(first.word1);
    return TQ_OK;
}

extern "C" int TQ_SendServerCommand(int handle, int code) {
    // The range is judged only for a good handle, so that a bad one still gets its own error from
    // Simple, which returns before the truncated code could be sent.
    if (CheckServerHandle(handle) == TQ_OK && !FitsParam(code))
        return TQ_ERR_OUT_OF_RANGE;
    return Simple(handle, kCmdServerCommand, static_cast<uint16_t>(code), 0);
}

extern "C" int TQ_ExitServer(int handle) {
    return TQ_SendServerCommand(handle, kExitCode);
}

extern "C" int TQ_AddRecord(int handle, int kind, const void* record, uint32_t size) {
    return RecordCommand(handle, kCmdAddRecord, kind, record, size);
}

extern "C" int TQ_DeleteRecord(int handle, int kind, const void* record, uint32_t size) {
    return RecordCommand(handle, kCmdDeleteRecord, kind, record, size);
}

extern "C" int TQ_UpdateRecord(int handle, int kind, const void* record, uint32_t size) {
    return RecordCommand(handle, kCmdUpdateRecord, kind, record, size);
}

extern "C" int TQ_SelectRecord(int handle, int kind, const void* query, uint32_t querySize, uint8_t** result,
                               uint32_t* count, uint32_t* resultSize) {
    return Select(handle, kind, query, querySize, result, count, resultSize, kSelectReplyMs);
}

// The same query with the caller's own wait for the reply; a negative wait counts as 0.
extern "C" int TQ_SelectLargeRecord(int handle, int kind, const void* query, uint32_t querySize,
                                    uint8_t** result, uint32_t* count, uint32_t* resultSize,
                                    int replyTimeoutMs) {
    return Select(handle, kind, query, querySize, result, count, resultSize,
                  replyTimeoutMs < 0 ? 0 : replyTimeoutMs);
}

extern "C" int TQ_EnableTerminal(int handle, uint32_t terminalId) {
    return Simple(handle, kCmdEnableTerminal, 1, terminalId, kEnableReplyMs);
}

// Shares its command number with enabling: param 0 disables, 1 enables. Only enabling has the
// longer reply wait.
extern "C" int TQ_DisableTerminal(int handle, uint32_t terminalId) {
    return Simple(handle, kCmdEnableTerminal, 0, terminalId);
}

// The buffer must hold TQ_SERVER_INFO_SIZE bytes, whatever the server sends.
extern "C" int TQ_GetServerInformation(int handle, void* buffer) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (buffer == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    uint32_t size = 0;
    return TQRequestedTransfer(handle, {.command = kCmdServerInformation}, static_cast<uint8_t*>(buffer),
                               TQ_SERVER_INFO_SIZE, &size);
}

// Only the low byte of mode is sent, with no range error: 257 goes out as 1.
extern "C" int TQ_SetLogMonitorMode(int handle, int mode) {
    return Simple(handle, kCmdLogMonitorMode, static_cast<uint16_t>(mode & 0xFF), 0);
}

extern "C" int TQ_AddMultipleLogRecord(int handle, int param, const TQServerLogRecord* records,
                                       uint32_t count, uint32_t word2) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    // The division keeps count x 24 within 32 bits; up to 178956970 records pass.
    if (!FitsParam(param) || (records == nullptr && count > 0) || count > UINT32_MAX / kLogRecordSize)
        return TQ_ERR_OUT_OF_RANGE;
    return TQAnnouncedTransfer(
        handle,
        {.command = kCmdAddLogRecords, .param = static_cast<uint16_t>(param), .word1 = count, .word2 = word2},
        reinterpret_cast<const uint8_t*>(records), count * kLogRecordSize, Scaled(handle, 2));
}

// Sends one block with the IDs first and the record data right behind them. Words 1 and 2 carry
// the ID count and the data size, which mark the border: 3 IDs and 10 data bytes make 22 bytes,
// with the data at offset 12.
extern "C" int TQ_DeleteMultipleRecord(int handle, int kind, const void* recordData, uint32_t dataSize,
                                       const uint32_t* ids, uint32_t idCount) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    // Subtracting dataSize before dividing bounds the sum of both parts, so total fits the 32-bit
    // length passed below.
    if (!FitsParam(kind) || (recordData == nullptr && dataSize > 0) || (ids == nullptr && idCount > 0) ||
        idCount > (UINT32_MAX - dataSize) / 4)
        return TQ_ERR_OUT_OF_RANGE;
    const size_t total = static_cast<size_t>(idCount) * 4 + dataSize;
    // At least one byte is requested, so that null can only mean a lack of memory.
    auto* data = static_cast<uint8_t*>(std::malloc(total > 0 ? total : 1));
    if (data == nullptr)
        return TQ_ERR_NO_MEMORY;
    for (uint32_t i = 0; i < idCount; ++i)
        PutLeU32(data + 4 * i, ids[i]);
    // With no data recordData may be null, which memcpy must not be given.
    if (dataSize > 0)
        std::memcpy(data + static_cast<size_t>(idCount) * 4, recordData, dataSize);
    const int r = TQAnnouncedTransfer(handle,
                                      {.command = kCmdDeleteRecords,
                                       .param = static_cast<uint16_t>(kind),
                                       .word1 = idCount,
                                       .word2 = dataSize},
                                      data, static_cast<uint32_t>(total), Scaled(handle, 3));
    std::free(data);
    return r;
}

extern "C" int TQ_ServerEnrollUser(int handle, uint32_t terminalId, const uint32_t* userIds, uint32_t count,
                                   uint32_t* result) {
    return EnrollUsers(handle, kCmdEnrollUser, terminalId, userIds, count, result);
}

extern "C" int TQ_ServerEnrollMultipleUser(int handle, uint32_t terminalId, const uint32_t* userIds,
                                           uint32_t count, uint32_t* result) {
    return EnrollUsers(handle, kCmdEnrollMultipleUser, terminalId, userIds, count, result);
}

extern "C" int TQ_RemoveTerminalFromServer(int handle, uint32_t terminalId) {
    return Simple(handle, kCmdRemoveTerminal, 0, terminalId);
}

// The buffer must hold TQ_SERVER_IMAGE_MAX bytes; *size is not read here as a capacity. The reply
// wait is the handle's time-out plus 65536 ms, so 2000 ms becomes 67536 ms.
extern "C" int TQ_GetPrivateImage(int handle, uint32_t userId, void* buffer, uint32_t* size, uint32_t value) {
    const int rc = CheckServerHandle(handle);
    if (rc != TQ_OK)
        return rc;
    if (buffer == nullptr || size == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    return TQRequestedTransfer(handle,
                               {.command = kCmdGetPrivateImage,
                                .word1 = userId,
                                .word2 = value,
                                .replyTimeoutMs = Scaled(handle, 1, kImageExtraMs)},
                               static_cast<uint8_t*>(buffer), TQ_SERVER_IMAGE_MAX, size);
}

// Unlike the other commands here, this one takes every valid handle except USB memory, so it
// doesn't use CheckServerHandle. The file is read completely before anything is sent.
extern "C" int TQ_SetPrivateImage(int handle, uint32_t userId, const char* filePath) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return TQ_ERR_NOT_SUPPORTED;
    if (filePath == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    std::vector<uint8_t> file;
    const int rc = ReadImageFile(filePath, file);
    if (rc != TQ_OK)
        return rc;
    const auto size = static_cast<uint32_t>(file.size());
    // One extra millisecond per 4 bytes: a 100000-byte image adds 25000 ms to the handle's
    // time-out.
    return TQAnnouncedTransfer(handle, {.command = kCmdSetPrivateImage, .word1 = userId, .word2 = size},
                               file.data(), size, Scaled(handle, 1, size / 4));
}

// Sets both the reply wait and the send wait to 10 seconds, whatever the handle's time-out is.
extern "C" int TQ_BackupMDB(int handle) {
    return Simple(handle, kCmdBackup, 0, 0, kBackupMs, kBackupMs);
}
