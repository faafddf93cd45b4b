// Per-user attributes kept by module readers (administrator and security level, authentication
// type, daily entrance limit) and the reader's card blacklist.
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleRules.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

constexpr int kSetAdminLevel = 101;
constexpr int kGetAdminLevel = 102;
constexpr int kClearAdminLevels = 103;
constexpr int kSetSecurityLevel = 107;
constexpr int kGetSecurityLevel = 108;
constexpr int kSetAuthType = 163;
constexpr int kGetAuthType = 164;
constexpr int kResetAuthTypes = 165;
constexpr int kUsersByAuthType = 166;
constexpr int kSetEntranceLimit = 240;
constexpr int kGetEntranceLimit = 241;
constexpr int kClearEntranceLimits = 242;
constexpr int kAddBlacklist = 243;
constexpr int kDeleteBlacklist = 244;
constexpr int kGetBlacklist = 245;
constexpr int kDeleteAllBlacklist = 246;
// Bytes per blacklist entry, used to check the announced entry count against the announced byte
// count.
constexpr int kBlacklistEntrySize = 4;

// The set commands of levels and authentication type carry the value in the size field and its
// low byte in the flag.
int SetValue(int command, uint32_t userId, int value) {
    // Example: value 300 travels as 300 in the size field and as 44 in the flag. The user id keeps
    // its 32 bits through the cast, even when it turns negative as an int.
    return SimpleCommand(command, static_cast<int>(userId), value, value & 0xFF);
}

// Takes the answer from the size field, the same place where SetValue puts it. On failure the
// caller's value is left unchanged.
int GetValue(int command, uint32_t userId, int* value) {
    int size = 0;
    int r = SimpleCommand(command, static_cast<int>(userId), 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    if (value) {
        *value = size;
    }
    return 0;
}

// Shared by adding and deleting a card; count receives the size field of the reply and is handed
// on as given, null included.
int BlacklistChange(int command, uint32_t cardId, int* count) {
    return SimpleCommand(command, static_cast<int>(cardId), 0, 0, nullptr, count);
}

} // namespace

// Capacity is counted in ids here, not in bytes. The reply names both the number of ids and the
// block size, and the two must agree before the block is read.
int GetUserIDByAuthType(int type, int* count, uint32_t* ids, int capacity) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && ids == nullptr)) {
        return kBadArgument;
    }
    int n = 0;
    int size = 0;
    int r = SimpleCommand(kUsersByAuthType, 0, type, 0, &n, &size);
    if (r != 0) {
        return r;
    }
    // No users means no block to wait for; reading anyway would only run into the time-out.
    if (n == 0) {
        *count = 0;
        return 0;
    }
    // The range of n is tested first, so the product is formed only for a count the caller's array
    // can hold. Three ids must announce exactly 12 bytes.
    if (n < 0 || n > capacity || size != n * 4) {
        return kDataError;
    }
    // The bytes land in ids as they arrive, with no swapping, so the ids are taken to be in the
    // host's byte order.
    r = MQ_ReceiveRawData(reinterpret_cast<uint8_t*>(ids), size, GetRawDataTimeout(size), 1);
    // The count is stored only after the whole block is in. After an error it keeps its former
    // value, and the contents of ids must not be used.
    if (r != 0) {
        return r;
    }
    *count = n;
    return 0;
}

// Unlike GetUserIDByAuthType, capacity is in bytes, because the list is handed over as raw
// entries.
int GetBlacklist(int* count, uint8_t* list, int capacity) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && list == nullptr)) {
        return kBadArgument;
    }
    // The default packet size is sent along in the size field of the request, so a value of zero
    // or less is refused before anything goes out.
    int chunk = MQ_GetDefaultPacketSize();
    if (chunk <= 0) {
        return kBadArgument;
    }
    int n = 0;
    int size = 0;
    int r = SimpleCommand(kGetBlacklist, 0, chunk, 0, &n, &size);
    if (r != 0) {
        return r;
    }
    if (size == 0) {
        if (n != 0) {
            return kDataError; // entries without their bytes
        }
        *count = 0;
        return 0;
    }
    // Every entry the count names must be in the bytes, and the bytes must fit the caller's list.
    if (size < 0 || size > capacity || n < 0 || n > size / kBlacklistEntrySize) {
        // Example: 12 bytes hold at most three entries, so a count of 4 is refused. Dividing size,
        // rather than multiplying n, avoids overflow on a wild count.
        return kDataError;
    }
    r = ReceiveDataPacketInto(kGetBlacklist, reinterpret_cast<uint8_t*>(list), size);
    if (r != 0) {
        return r;
    }
    *count = n;
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_SetAdminLevel(uint32_t userId, int level) {
    return SetValue(kSetAdminLevel, userId, level);
}

int MQ_GetAdminLevel(uint32_t userId, int* level) {
    return GetValue(kGetAdminLevel, userId, level);
}

int MQ_ClearAllAdminLevel(void) {
    return SimpleCommand(kClearAdminLevels);
}

int MQ_SetSecurityLevel(uint32_t userId, int level) {
    return SetValue(kSetSecurityLevel, userId, level);
}

int MQ_GetSecurityLevel(uint32_t userId, int* level) {
    return GetValue(kGetSecurityLevel, userId, level);
}

int MQ_SetAuthType(uint32_t userId, int type) {
    return SetValue(kSetAuthType, userId, type);
}

int MQ_GetAuthType(uint32_t userId, int* type) {
    return GetValue(kGetAuthType, userId, type);
}

int MQ_ResetAllAuthType(void) {
    return SimpleCommand(kResetAuthTypes);
}

int MQ_GetUserIDByAuthType(int type, int* count, uint32_t* ids) {
    // The public call has no capacity argument: ids must have room for MQ_AUTH_TYPE_MAX_IDS
    // numbers, whatever count held before the call.
    return GetUserIDByAuthType(type, count, ids, MQ_AUTH_TYPE_MAX_IDS);
}

int MQ_AddBlacklist(uint32_t cardId, int* count) {
    return BlacklistChange(kAddBlacklist, cardId, count);
}

int MQ_DeleteBlacklist(uint32_t cardId, int* count) {
    return BlacklistChange(kDeleteBlacklist, cardId, count);
}

int MQ_GetBlacklist(int* count, uint8_t* list) {
    // The caller's list must be able to take MQ_BLACKLIST_MAX_BYTES bytes.
    return GetBlacklist(count, list, MQ_BLACKLIST_MAX_BYTES);
}

int MQ_DeleteAllBlacklist(void) {
    return SimpleCommand(kDeleteAllBlacklist);
}

int MQ_SetEntranceLimit(uint32_t userId, int limit) {
    // Does not go through SetValue, because this command leaves the flag at its default instead of
    // repeating the low byte of the value.
    return SimpleCommand(kSetEntranceLimit, static_cast<int>(userId), limit);
}

int MQ_GetEntranceLimit(uint32_t userId, int* first, int* second) {
    int param = 0;
    int size = 0;
    int r = SimpleCommand(kGetEntranceLimit, static_cast<int>(userId), 0, 0, &param, &size);
    if (r != 0) {
        return r;
    }
    // first comes from the size field, where MQ_SetEntranceLimit puts the limit, and second from
    // param. Keep this order: it is the reverse of the order in which SimpleCommand returns them.
    if (first) {
        *first = size;
    }
    if (second) {
        *second = param;
    }
    return 0;
}

int MQ_ClearAllEntranceLimit(void) {
    return SimpleCommand(kClearEntranceLimits);
}

} // extern "C"
