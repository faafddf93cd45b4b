// Access rules on module readers: time schedules, holiday lists and access groups as fixed-size
// records, and the access groups of each user.
#include <cstring>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "portavia_sdk.h"

// The records travel as the raw bytes of these structs, so a changed size would change what is
// sent and expected.
static_assert(sizeof(MQTimeSchedule) == 148);
static_assert(sizeof(MQHoliday) == 92);
static_assert(sizeof(MQAccessGroup) == 72);

namespace mq {
namespace {

constexpr int kAddSchedule = 224; // flag 0 adds, flag 1 deletes
constexpr int kGetSchedule = 225;
constexpr int kDeleteAllSchedules = 226;
constexpr int kAddHoliday = 227;
constexpr int kGetHoliday = 228;
constexpr int kDeleteAllHolidays = 229;
constexpr int kAddGroup = 230;
constexpr int kGetGroup = 231;
constexpr int kDeleteAllGroups = 232;
constexpr int kSetUserGroups = 233;
constexpr int kGetUserGroups = 234;
constexpr int kDeleteFlag = 1;
constexpr int kMaxUserGroups = 4;
constexpr size_t kMaxRecord = 148;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The record, then the 32-bit sum of its bytes, as one raw block.
int AddRecord(int command, const void* record, size_t length) {
    if (record == nullptr) {
        return kBadArgument;
    }
    // Sized for the largest record plus its sum: 148 + 4 bytes. A new record type must not be
    // larger than kMaxRecord, since length is not checked here.
    uint8_t block[kMaxRecord + 4];
    std::memcpy(block, record, length);
    uint32_t sum = SumBytes(block, length);
    for (int i = 0; i < 4; ++i) {
        block[length + static_cast<size_t>(i)] = static_cast<uint8_t>(sum >> (8 * i));
    }
    // The command's parameter repeats the record's first four bytes, low byte first. The size
    // field counts the record alone, so a schedule announces 148 while 152 bytes are sent.
    int param = static_cast<int>(Le32(block));
    int size = static_cast<int>(length);
    uint8_t flag = 0;
    int r = MQ_CommandSendData(command, &param, &size, &flag, block, static_cast<int>(length + 4));
    if (r != 0) {
        return r;
    }
    // r tells whether the exchange worked and flag what the module answered; both must be good
    // before the record counts as stored.
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

// The reply announces the record's size; a record of any other size is refused before a byte of
// it is read. The record lands in the caller's buffer, then its sum and the end byte follow.
int GetRecord(int command, int index, void* record, size_t length) {
    if (record == nullptr) {
        return kBadArgument;
    }
    int size = 0;
    int r = SimpleCommand(command, index, 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    if (size < 0 || static_cast<size_t>(size) != length) {
        return kDataError;
    }
    uint8_t* bytes = static_cast<uint8_t*>(record);
    r = MQ_ReceiveRawData(bytes, size, GetRawDataTimeout(size), 0);
    if (r != 0) {
        return r;
    }
    uint8_t sum[4];
    // The last argument is 1 here and 0 above because the end byte comes after the sum, not after
    // the record.
    r = MQ_ReceiveRawData(sum, 4, GetRawDataTimeout(4), 1);
    if (r != 0) {
        return r;
    }
    // On a mismatch the caller's buffer is already overwritten, so its contents count only when 0
    // is returned.
    return SumBytes(bytes, length) == Le32(sum) ? 0 : kDataError;
}

} // namespace
} // namespace mq

using namespace mq;

extern "C" {

int MQ_AddTimeSchedule(const MQTimeSchedule* record) {
    return AddRecord(kAddSchedule, record, sizeof(MQTimeSchedule));
}

int MQ_DeleteTimeSchedule(int index) {
    // Deleting shares the add command and differs by the flag; the index goes where AddRecord puts
    // the record's first four bytes.
    return SimpleCommand(kAddSchedule, index, 0, kDeleteFlag);
}

int MQ_DeleteAllTimeSchedule(void) {
    return SimpleCommand(kDeleteAllSchedules);
}

int MQ_GetTimeSchedule(int index, MQTimeSchedule* record) {
    return GetRecord(kGetSchedule, index, record, sizeof(MQTimeSchedule));
}

int MQ_AddHoliday(const MQHoliday* record) {
    return AddRecord(kAddHoliday, record, sizeof(MQHoliday));
}

int MQ_DeleteHoliday(int index) {
    return SimpleCommand(kAddHoliday, index, 0, kDeleteFlag);
}

int MQ_DeleteAllHoliday(void) {
    return SimpleCommand(kDeleteAllHolidays);
}

int MQ_GetHoliday(int index, MQHoliday* record) {
    return GetRecord(kGetHoliday, index, record, sizeof(MQHoliday));
}

int MQ_AddAccessGroup(const MQAccessGroup* record) {
    return AddRecord(kAddGroup, record, sizeof(MQAccessGroup));
}

int MQ_DeleteAccessGroup(int index) {
    return SimpleCommand(kAddGroup, index, 0, kDeleteFlag);
}

int MQ_DeleteAllAccessGroup(void) {
    return SimpleCommand(kDeleteAllGroups);
}

int MQ_GetAccessGroup(int index, MQAccessGroup* record) {
    return GetRecord(kGetGroup, index, record, sizeof(MQAccessGroup));
}

int MQ_SetUserAccessGroup(uint32_t userId, int count, const uint8_t* groups) {
    if (count < 0 || count > kMaxUserGroups || (count > 0 && groups == nullptr)) {
        return kBadArgument;
    }
    // Each group takes one byte, the first in the lowest, and 0xFF marks a free slot. Groups 3 and
    // 7 give 0xFFFF0703; a count of 0 sends 0xFFFFFFFF, which leaves the user without groups.
    uint32_t packed = 0xFFFFFFFFu;
    for (int i = 0; i < count; ++i) {
        packed &= ~(0xFFu << (8 * i));
        packed |= static_cast<uint32_t>(groups[i]) << (8 * i);
    }
    return SimpleCommand(kSetUserGroups, static_cast<int>(userId), static_cast<int>(packed));
}

// The reply's size field carries the four packed slots. Free ones are skipped and the rest closed
// up: 0xFF05FF02 gives groups 2 and 5 with a count of 2. The caller's groups array needs room for
// four bytes whatever count held before, and both outputs stay untouched when the command fails.
int MQ_GetUserAccessGroup(uint32_t userId, int* count, uint8_t* groups) {
    if (count == nullptr || groups == nullptr) {
        return kBadArgument;
    }
    int size = 0;
    int r = SimpleCommand(kGetUserGroups, static_cast<int>(userId), 0, 0, nullptr, &size);
    if (r != 0) {
        return r;
    }
    int n = 0;
    for (int i = 0; i < kMaxUserGroups; ++i) {
        uint8_t g = static_cast<uint8_t>(static_cast<uint32_t>(size) >> (8 * i));
        if (g != 0xFF) {
            groups[n++] = g;
        }
    }
    *count = n;
    return 0;
}

} // extern "C"
