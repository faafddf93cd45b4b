// Logs of module readers: reading by index range, the newest records, deletion, the log cache
// that live monitoring polls, and the custom log fields.
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleRules.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

// Records are received as raw bytes straight into MQLogRecord arrays, so the struct must stay
// exactly kRecordSize bytes; any other size would shift every record after the first.
static_assert(sizeof(MQLogRecord) == 16);

namespace mq {
namespace {

constexpr int kCountCommand = 60;
constexpr int kReadCommand = 61;
constexpr int kDeleteOldestCommand = 62;
constexpr int kCustomFieldCommand = 63;
constexpr int kClearCacheCommand = 235;
constexpr int kReadCacheCommand = 236;
constexpr int kRecordSize = 16;

// Custom log fields 4, 5, 6 and 15 travel as 1, 2, 3 and 0.
int CustomFieldNumber(int field) {
    switch (field) {
    case 4:
        return 1;
    case 5:
        return 2;
    case 6:
        return 3;
    case 15:
        return 0;
    default:
        // Zero cannot mark an unsupported field because field 15 maps to it, so callers test for a
        // negative number.
        return -1;
    }
}

} // namespace

int ReadLogCache(int chunkSize, int* count, MQLogRecord* records, int capacity) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && records == nullptr) || chunkSize <= 0) {
        return kBadArgument;
    }
    int n = 0;
    int size = 0;
    // The chunk size travels in the size field; the reply brings the record count in param and the
    // byte count in size.
    int r = SimpleCommand(kReadCacheCommand, 0, chunkSize, 0, &n, &size);
    if (r != 0) {
        return r;
    }
    if (n == 0) {
        *count = 0;
        return 0;
    }
    // Both reply fields must agree, so 3 records need a size of 48, and the count must fit the
    // capacity before anything is stored.
    if (n < 0 || n > capacity || size != n * kRecordSize) {
        return kDataError;
    }
    r = ReceiveDataPacketInto(kReadCacheCommand, reinterpret_cast<uint8_t*>(records), size);
    if (r != 0) {
        return r;
    }
    *count = n;
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_GetNumOfLog(int* count, int* second) {
    int param = 0;
    int size = 0;
    int r = SimpleCommand(kCountCommand, 0, 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    if (count) {
        *count = param;
    }
    if (second) {
        *second = size;
    }
    return 0;
}

int MQ_ReadLog(int start, int number, MQLogRecord* records, int* count) {
    // The upper bound keeps number * 16 within an int, which also covers the byte count computed
    // below from n <= number.
    if (number < 0 || number > INT_MAX / kRecordSize || count == nullptr ||
        (number > 0 && records == nullptr)) {
        return kBadArgument;
    }
    int n = 0;
    int r = SimpleCommand(kReadCommand, start, number, 0, nullptr, &n);
    if (r != 0) {
        return r;
    }
    // The module may return fewer records than asked for, but never more, since the caller's array
    // holds only number entries.
    if (n < 0 || n > number) {
        return kDataError;
    }
    int bytes = n * kRecordSize;
    // The records land directly in the caller's array, so a failed transfer can leave it partly
    // filled while count keeps its old value.
    r = MQ_ReceiveRawData(reinterpret_cast<uint8_t*>(records), bytes, GetRawDataTimeout(bytes), 1);
    if (r != 0) {
        return r;
    }
    *count = n;
    return 0;
}

int MQ_ReadLatestLog(int number, MQLogRecord* records, int* count) {
    if (number < 0 || count == nullptr || (number > 0 && records == nullptr)) {
        return kBadArgument;
    }
    int total = 0;
    int r = MQ_GetNumOfLog(&total, nullptr);
    if (r != 0) {
        return r;
    }
    int start = 0;
    int want = total;
    // With 100 records stored and 30 wanted, reading starts at index 70; with 10 stored and 30
    // wanted, it starts at 0 and asks for 10.
    if (total >= number) {
        start = total - number;
        want = number;
    }
    if (want <= 0) {
        *count = 0;
        return 0;
    }
    return MQ_ReadLog(start, want, records, count);
}

int MQ_DeleteOldestLog(int number, int* deleted) {
    int param = 0;
    int r = SimpleCommand(kDeleteOldestCommand, number, 0, 0, &param);
    if (r != 0) {
        return r;
    }
    if (deleted) {
        *deleted = param;
    }
    return 0;
}

// The delete command needs a number, so the current total is fetched first and passed on.
int MQ_DeleteAllLog(void) {
    int total = 0;
    int r = MQ_GetNumOfLog(&total, nullptr);
    if (r != 0) {
        return r;
    }
    return MQ_DeleteOldestLog(total, nullptr);
}

int MQ_ClearLogCache(void) {
    return SimpleCommand(kClearCacheCommand);
}

// No array size is passed in, so records must have room for MQ_LOG_CACHE_MAX_RECORDS entries,
// however small chunkSize is.
int MQ_ReadLogCache(int chunkSize, int* count, MQLogRecord* records) {
    return ReadLogCache(chunkSize, count, records, MQ_LOG_CACHE_MAX_RECORDS);
}

int MQ_SetCustomLogField(int field, int value) {
    int number = CustomFieldNumber(field);
    if (number < 0) {
        return kUnsupported;
    }
    // Flag 1 stores the value and flag 0, used by MQ_GetCustomLogField, reads it; the mapped field
    // number travels in size.
    return SimpleCommand(kCustomFieldCommand, value, number, 1);
}

int MQ_GetCustomLogField(int field, int* value) {
    int number = CustomFieldNumber(field);
    if (number < 0) {
        return kUnsupported;
    }
    int param = 0;
    int r = SimpleCommand(kCustomFieldCommand, 0, number, 0, &param);
    if (r != 0) {
        return r;
    }
    if (value) {
        *value = param;
    }
    return 0;
}

} // extern "C"
