// Users and fingerprint templates stored in module readers: lists, template reads, the scan,
// template checks and deletion.
#include "module/ModuleUsers.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

constexpr int kReadTemplatesOld = 20;
constexpr int kDeleteUser = 22;
constexpr int kDeleteAllUsers = 23;
constexpr int kListUsersOld = 24;
constexpr int kCheckTemplate = 25;
constexpr int kScan = 33;
constexpr int kFixProvisional = 35;
constexpr int kDeleteAllVerified = 116;
constexpr int kListUsers = 134;
constexpr int kReadTemplates = 137;

constexpr int kListTimeoutMs = 10000;
constexpr int kDeleteAllTimeoutMs = 10000;
constexpr int kEntrySize = 8;
constexpr int kRequestTemplateSize = 384;
constexpr uint8_t kDeleteOneFlag = 0x70;
constexpr uint8_t kDeleteRangeFlag = 0x71;
constexpr uint8_t kScanFlag = 0x70;

// The callbacks are shared by the whole process; a null pointer turns the notice off.
MQUserInfoCallback g_userInfoCallback = nullptr;
MQFlagCallback g_scanCallback = nullptr;
MQFlagCallback g_deleteCallback = nullptr;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One entry of the user list as the module sends it.
struct ListEntry {
    uint32_t id = 0;
    uint8_t subIndex = 0;
    uint8_t security = 0;
    uint8_t admin = 0;
    uint16_t checksum = 0;
};

void NewUser(MQUserInfo& u, const ListEntry& e) {
    u = MQUserInfo{};
    u.userId = e.id;
    u.adminLevel = e.admin;
    u.securityLevel = e.security;
}

void NewUser(MQUserInfoEx& u, const ListEntry& e) {
    u = MQUserInfoEx{};
    u.userId = e.id;
    u.adminLevel = e.admin;
    u.securityLevel = e.security;
}

void AddTemplate(MQUserInfo& u, const ListEntry&) {
    // The count stops at 255 instead of going further.
    if (u.templateCount < 0xFF) {
        ++u.templateCount;
    }
}

// Records the template at the user's next position; at most 10 positions are kept.
void AddTemplate(MQUserInfoEx& u, const ListEntry& e) {
    // The count below goes on past the kept positions: 12 templates give a count of 12 while the
    // arrays hold the first MQ_USER_MAX_TEMPLATES. Whoever walks the arrays must limit the loop to
    // that size.
    if (u.templateCount < MQ_USER_MAX_TEMPLATES) {
        u.subIndex[u.templateCount] = e.subIndex;
        u.checksum[u.templateCount] = e.checksum;
    }
    if (u.templateCount < 0xFF) {
        ++u.templateCount;
    }
}

// Folds a list with one entry per template into one element per user, in order of first
// appearance. The map leads from a user ID to a position in the vector; positions are used rather
// than pointers because they survive its growth, and nothing is ever removed.
template <class T> class UserFolder {
  public:
    explicit UserFolder(int capacity) : capacity_(capacity) {}

    // Adds one entry; a new user needs room (-114 otherwise). The admin level of a new user
    // comes from adminOf when given (old modules list bare IDs).
    template <class AdminOf> int Add(const ListEntry& e, AdminOf adminOf) {
        auto it = index_.find(e.id);
        if (it != index_.end()) {
            AddTemplate(users_[it->second], e);
            return 0;
        }
        // The limit applies to new users only; further templates of a known user are still counted
        // when the folder is full.
        if (static_cast<int>(users_.size()) >= capacity_) {
            return kDataError;
        }
        ListEntry first = e;
        // Runs once per new user and before anything is stored, so a failure leaves the folder
        // unchanged. It works on a copy because it may fill in the admin level.
        int r = adminOf(first);
        if (r != 0) {
            return r;
        }
        T u;
        NewUser(u, first);
        AddTemplate(u, first);
        // The index is taken before push_back, when the size still equals the position the new
        // user will get.
        index_.emplace(e.id, users_.size());
        users_.push_back(u);
        return 0;
    }
    const std::vector<T>& Users() const { return users_; }

  private:
    int capacity_;
    std::vector<T> users_;
    std::unordered_map<uint32_t, size_t> index_;
};

// Copies to the caller in one go after the whole list has been folded, so an error on the way
// leaves the caller's array untouched. The folder's capacity check ensures that the result fits.
// IDs 7, 7, 9 give two users and three entries.
template <class T>
int Finish(const UserFolder<T>& folder, T* users, int* userCount, int* entryCount, int entries) {
    const auto& list = folder.Users();
    if (!list.empty()) {
        std::memcpy(users, list.data(), list.size() * sizeof(T));
    }
    *userCount = static_cast<int>(list.size());
    *entryCount = entries;
    return 0;
}

// Older modules: command 24 gives the bare user IDs (one per template); each new user's admin
// level is asked for separately.
template <class T> int ListUsersOld(T* users, int capacity, int* userCount, int* entryCount) {
    int n = 0;
    int size = 0;
    int r = SimpleCommand(kListUsersOld, 0, 0, 0, &n, &size);
    if (r != 0) {
        return r;
    }
    // An empty list ends here, without waiting for raw data.
    if (n == 0) {
        *userCount = 0;
        *entryCount = 0;
        return 0;
    }
    // The range of n is tested first, so the multiplication cannot overflow.
    if (n < 0 || n > MQ_USER_LIST_MAX_ENTRIES || size != n * 4) {
        return kDataError;
    }
    std::vector<uint8_t> ids(static_cast<size_t>(size));
    // The whole ID list is taken in before the loop, since asking for an admin level there starts
    // exchanges of its own.
    r = MQ_ReceiveRawData(ids.data(), size, GetRawDataTimeout(size), 1);
    if (r != 0) {
        return r;
    }
    UserFolder<T> folder(capacity);
    for (int i = 0; i < n; ++i) {
        ReportUserProgress(i, n);
        ListEntry e;
        e.id = Le32(ids.data() + 4 * i);
        r = folder.Add(e, [](ListEntry& first) {
            int level = 0;
            int s = MQ_GetAdminLevel(first.id, &level);
            // A module without admin levels counts as level 0 for its users; other errors end the
            // listing.
            if (s == kUnsupported) {
                level = 0;
            } else if (s != 0) {
                return s;
            }
            first.admin = static_cast<uint8_t>(level);
            return 0;
        });
        if (r != 0) {
            return r;
        }
    }
    return Finish(folder, users, userCount, entryCount, n);
}

// Tries command 134, whose entries carry the levels, and turns to command 24 when the module
// answers that it does not know it. Both paths fold the entries with UserFolder, so callers get
// the same form of result.
template <class T> int ListUsers(T* users, int capacity, int* userCount, int* entryCount) {
    if (userCount == nullptr || entryCount == nullptr || capacity < 0 || (capacity > 0 && users == nullptr)) {
        return kBadArgument;
    }
    {
        // The enclosing block limits the longer timeout to command 134; it has ended when the
        // older listing starts.
        ScopedGenericTimeout longer(kListTimeoutMs);
        int n = 0;
        // Goes out as the packet size and comes back as the byte length of the list.
        int size = MQ_GetDefaultPacketSize();
        uint8_t flag = 0;
        int r = MQ_Command(kListUsers, &n, &size, &flag);
        if (r != 0) {
            return r;
        }
        if (flag == kFlagSuccess) {
            if (n < 0 || n > MQ_USER_LIST_MAX_ENTRIES || size != n * kEntrySize) {
                return kDataError;
            }
            // Four bytes longer than the list itself; the loop below does not look at them.
            std::vector<uint8_t> bytes(static_cast<size_t>(size) + 4);
            r = MQ_ReceiveDataPacket(kListUsers, bytes.data(), size);
            if (r != 0) {
                return r;
            }
            UserFolder<T> folder(capacity);
            for (int i = 0; i < n; ++i) {
                ReportUserProgress(i, n);
                const uint8_t* p = bytes.data() + kEntrySize * i;
                ListEntry e;
                e.id = Le32(p);
                // One byte holds two fields: 0x53 means sub-index 3 and security level 5.
                e.subIndex = p[4] & 0x0F;
                e.security = p[4] >> 4;
                // Two bits, so the level is 0 to 3: 0x20 gives 2.
                e.admin = (p[5] >> 4) & 0x03;
                e.checksum = static_cast<uint16_t>(p[6] | p[7] << 8);
                r = folder.Add(e, [](ListEntry&) { return 0; });
                if (r != 0) {
                    return r;
                }
            }
            return Finish(folder, users, userCount, entryCount, n);
        }
        // Flags other than "unsupported" are real errors and must not lead to a second attempt
        // with the old command.
        if (flag != kFlagUnsupported) {
            return ErrorCodeFromFlag(flag);
        }
    }
    return ListUsersOld(users, capacity, userCount, entryCount);
}

// Tells the finger notice, which is passed to the callback and answered with 0, from the other
// flags, which give 1 and are left to ScanTemplate.
int ScanFilter(uint8_t flag) {
    if (flag == kFlagFinger) {
        if (g_scanCallback) {
            g_scanCallback(kFlagFinger);
        }
        return 0;
    }
    return 1;
}

// Like ScanFilter, but a deletion has two intermediate flags, and the callback learns which of
// them came.
int DeleteFilter(uint8_t flag) {
    if (flag == kFlagFinger || flag == kFlagContinue) {
        if (g_deleteCallback) {
            g_deleteCallback(flag);
        }
        return 0;
    }
    return 1;
}

} // namespace

// The larger packet has two more bytes ahead of these fields, so each offset moves by 2: the flag
// from 10 to 12, the parameter from 2 to 4. The answer depends on the current packet kind, so the
// reply must have been received under the same one.
uint8_t ReplyFlag(const uint8_t* reply) {
    return Link().packetKind != 0 ? reply[12] : reply[10];
}

void ReplyFields(const uint8_t* reply, int* param, int* size) {
    const uint8_t* p = Link().packetKind != 0 ? reply + 4 : reply + 2;
    *param = static_cast<int>(Le32(p));
    *size = static_cast<int>(Le32(p + 4));
}

void ReportUserProgress(int index, int count) {
    // The loops report before handling an element, so the index runs from 0 to count - 1 and the
    // last call does not yet mean completion.
    if (g_userInfoCallback) {
        g_userInfoCallback(index, count);
    }
}

int GetAllUserInfo(MQUserInfo* users, int capacity, int* userCount, int* entryCount) {
    return ListUsers(users, capacity, userCount, entryCount);
}

int GetAllUserInfoEx(MQUserInfoEx* users, int capacity, int* userCount, int* entryCount) {
    return ListUsers(users, capacity, userCount, entryCount);
}

// Collects the templates in a local buffer and copies them once everything has arrived, so a
// failed transfer leaves the caller's buffer and counts as they were. Command 137 delivers all
// templates together; modules that do not support it are asked with command 20, which delivers
// them one by one.
int ReadTemplate(uint32_t userId, int* count, uint8_t* templates, int capacity, int* templateSize) {
    if (count == nullptr || capacity < 0 || (capacity > 0 && templates == nullptr)) {
        return kBadArgument;
    }
    int param = static_cast<int>(userId);
    int size = kRequestTemplateSize;
    uint8_t flag = 0;
    int r = MQ_Command(kReadTemplates, &param, &size, &flag);
    if (r != 0) {
        return r;
    }
    std::vector<uint8_t> data;
    int n = 0;
    int one = 0;
    if (flag == kFlagSuccess) {
        // The reply packs two numbers: 0x00020180 means 2 templates of 384 bytes. The unsigned
        // shift keeps a set top bit from producing a negative count.
        n = static_cast<int>(static_cast<uint32_t>(size) >> 16);
        one = size & 0xFFFF;
        // Computed in 64 bits, because two 16-bit factors can exceed the range of int.
        int64_t total = static_cast<int64_t>(n) * one;
        if ((n > 0 && one == 0) || total > capacity) {
            return kDataError;
        }
        data.resize(static_cast<size_t>(total) + 4);
        r = MQ_ReceiveDataPacket(kReadTemplates, data.data(), static_cast<int>(total));
        if (r != 0) {
            return r;
        }
        // Drops the four extra bytes, so that the copy at the end covers template bytes only.
        data.resize(static_cast<size_t>(total));
    } else if (flag == kFlagUnsupported) {
        // Older modules send one template per reply: 't' while more follow, 'a' with the last.
        param = static_cast<int>(userId);
        // The first command has overwritten these variables with its reply, so they are set anew.
        size = 0;
        flag = 0;
        r = MQ_Command(kReadTemplatesOld, &param, &size, &flag);
        if (r != 0) {
            return r;
        }
        // Taken from the first reply for all templates; from the later replies only the flag is
        // used.
        one = size;
        while (flag == kFlagSuccess || flag == kFlagContinue) {
            // Tests the room for the next template before receiving it. With a capacity of 800 and
            // a size of 384, two fit (768), and a third would need 1152 and gives kDataError.
            if (one <= 0 || one > 0xFFFF || static_cast<int64_t>(n + 1) * one > capacity) {
                return kDataError;
            }
            size_t at = data.size();
            data.resize(at + static_cast<size_t>(one));
            r = MQ_ReceiveRawData(data.data() + at, one, GetRawDataTimeout(one), 1);
            if (r != 0) {
                return r;
            }
            ++n;
            if (flag == kFlagSuccess) {
                // Leaves before waiting for another reply, as none follows the last template.
                break;
            }
            uint8_t reply[kNetworkPacketSize];
            // The module sends the next reply by itself; no command goes out between templates.
            r = ReceiveReply(reply, static_cast<unsigned>(Link().genericTimeout));
            if (r != 0) {
                return r;
            }
            flag = ReplyFlag(reply);
        }
        // The loop also ends on an error flag, even after some templates have arrived; these are
        // then discarded.
        if (flag != kFlagSuccess) {
            return ErrorCodeFromFlag(flag);
        }
    } else {
        return ErrorCodeFromFlag(flag);
    }
    if (!data.empty()) {
        std::memcpy(templates, data.data(), data.size());
    }
    *count = n;
    if (templateSize) {
        *templateSize = one;
    }
    return 0;
}

int ReadOneTemplate(uint32_t userId, int subIndex, uint8_t* templ, int capacity, int* size) {
    if (capacity < 0 || (capacity > 0 && templ == nullptr) || subIndex < 0 || subIndex > 0xFFFF) {
        return kBadArgument;
    }
    int replySize = 0;
    // The size field carries the sub-index in its upper half: sub-index 2 gives 0x00020180. That
    // is why the sub-index is limited to 16 bits.
    int r = SimpleCommand(kReadTemplates, static_cast<int>(userId), subIndex << 16 | kRequestTemplateSize, 1,
                          nullptr, &replySize);
    if (r != 0) {
        return r;
    }
    // Only the lower half of the reply's size is the template length.
    int total = replySize & 0xFFFF;
    if (total > capacity) {
        return kDataError;
    }
    r = ReceiveDataPacketInto(kReadTemplates, templ, total);
    if (r != 0) {
        return r;
    }
    if (size) {
        *size = total;
    }
    return 0;
}

// Asks for the identity first, since it decides how many bytes follow the scan. MQ_CommandEx then
// passes reply flags to ScanFilter, which reports the finger to the callback, and the template is
// copied out after its length and, where sent, its sum have been checked.
int ScanTemplate(uint8_t* templ, int capacity, int* size, int* param) {
    if (capacity < 0 || (capacity > 0 && templ == nullptr)) {
        return kBadArgument;
    }
    int identity = 0;
    int r = MQ_GetSysParameter(kParamIdentity, &identity);
    if (r != 0) {
        return r;
    }
    int version = (identity >> 8) & 0xFF;
    int p = 0;
    int s = 0;
    uint8_t flag = kScanFlag;
    r = MQ_CommandEx(kScan, &p, &s, &flag, ScanFilter);
    if (r != 0) {
        return r;
    }
    if (flag != kFlagSuccess) {
        return ErrorCodeFromFlag(flag);
    }
    // Tested before the length is used for the allocation and for the copy into the caller's
    // buffer.
    if (s < 0 || s > capacity) {
        return kDataError;
    }
    if (s != 0) {
        // Newer firmware follows the template with its 32-bit sum.
        bool withSum = version > '4';
        std::vector<uint8_t> data(static_cast<size_t>(s) + 4);
        // The sum must be received together with the template: 384 bytes of template mean 388
        // bytes on the link.
        int length = withSum ? s + 4 : s;
        r = MQ_ReceiveRawData(data.data(), length, GetRawDataTimeout(length), 1);
        if (r != 0) {
            return r;
        }
        if (withSum && SumBytes(data.data(), static_cast<size_t>(s)) != Le32(data.data() + s)) {
            return kDataError;
        }
        std::memcpy(templ, data.data(), static_cast<size_t>(s));
    }
    if (size) {
        *size = s;
    }
    if (param) {
        *param = p;
    }
    return 0;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_GetNumOfTemplate(int* count) {
    return MQ_GetSysParameter(kParamTemplateCount, count);
}

// The module's capacity parameter is added to the stored count, so 900 and 100 give 1000. Neither
// value comes from the cache, so both reads reach the module.
int MQ_GetMaxNumOfTemplate(int* capacity) {
    int stored = 0;
    int free = 0;
    int r = MQ_GetSysParameter(kParamTemplateCapacity, &free);
    if (r != 0) {
        return r;
    }
    r = MQ_GetSysParameter(kParamTemplateCount, &stored);
    if (r != 0) {
        return r;
    }
    if (capacity) {
        *capacity = free + stored;
    }
    return 0;
}

int MQ_GetAllUserInfo(MQUserInfo* users, int* userCount, int* entryCount) {
    // The caller's array comes without a size, so it must have room for MQ_USER_LIST_MAX_ENTRIES
    // elements.
    return GetAllUserInfo(users, MQ_USER_LIST_MAX_ENTRIES, userCount, entryCount);
}

int MQ_GetAllUserInfoEx(MQUserInfoEx* users, int* userCount, int* entryCount) {
    return GetAllUserInfoEx(users, MQ_USER_LIST_MAX_ENTRIES, userCount, entryCount);
}

int MQ_SortUserInfo(MQUserInfo* users, int count) {
    if (count <= 0) {
        return 0;
    }
    if (users == nullptr) {
        return kBadArgument;
    }
    // Stable, so elements with the same user ID keep their order.
    std::stable_sort(users, users + count,
                     [](const MQUserInfo& a, const MQUserInfo& b) { return a.userId < b.userId; });
    return 0;
}

MQUserInfoCallback MQ_SetUserInfoCallback(MQUserInfoCallback callback) {
    // Returns the callback just set, not the previous one; a caller who wants to restore the old
    // one must remember it.
    g_userInfoCallback = callback;
    return callback;
}

int MQ_ReadTemplate(uint32_t userId, int* count, uint8_t* templates) {
    return ReadTemplate(userId, count, templates, MQ_USER_TEMPLATES_MAX_BYTES);
}

int MQ_ReadOneTemplate(uint32_t userId, int subIndex, uint8_t* templ) {
    return ReadOneTemplate(userId, subIndex, templ, MQ_TEMPLATE_MAX_SIZE);
}

int MQ_CheckTemplate(uint32_t userId, int* count) {
    int param = static_cast<int>(userId);
    int size = 0;
    uint8_t flag = 0;
    int r = MQ_Command(kCheckTemplate, &param, &size, &flag);
    if (r != 0) {
        return r;
    }
    // The number of templates comes in the size field and is handed out with kFlagNo; other flags
    // are turned into error codes.
    if (flag != kFlagNo) {
        return ErrorCodeFromFlag(flag);
    }
    if (count) {
        *count = size;
    }
    return 0;
}

int MQ_ScanTemplate(uint8_t* templ, int* size, int* param) {
    return ScanTemplate(templ, MQ_TEMPLATE_MAX_SIZE, size, param);
}

MQFlagCallback MQ_SetScanCallback(MQFlagCallback callback) {
    g_scanCallback = callback;
    return callback;
}

int MQ_FixProvisionalTemplate(void) {
    return SimpleCommand(kFixProvisional);
}

int MQ_Delete(uint32_t userId) {
    return SimpleCommand(kDeleteUser, static_cast<int>(userId));
}

int MQ_DeleteOneTemplate(uint32_t userId, int subIndex) {
    // The flag decides what the size field of the delete command means: the sub-index of one
    // template here, the last ID of a range in MQ_DeleteMultipleTemplates.
    return SimpleCommand(kDeleteUser, static_cast<int>(userId), subIndex, kDeleteOneFlag);
}

int MQ_DeleteMultipleTemplates(uint32_t firstId, uint32_t lastId, int* deleted) {
    return SimpleCommand(kDeleteUser, static_cast<int>(firstId), static_cast<int>(lastId), kDeleteRangeFlag,
                         nullptr, deleted);
}

int MQ_DeleteAll(void) {
    // Clearing the whole module gets a timeout of its own, which ends with this function.
    ScopedGenericTimeout longer(kDeleteAllTimeoutMs);
    return SimpleCommand(kDeleteAllUsers);
}

int MQ_DeleteAllAfterVerification(void) {
    int param = 0;
    int size = 0;
    uint8_t flag = 0;
    // DeleteFilter reports the finger and continue flags to the delete callback while the command
    // is running; the flag tested below is the final one.
    int r = MQ_CommandEx(kDeleteAllVerified, &param, &size, &flag, DeleteFilter);
    if (r != 0) {
        return r;
    }
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

MQFlagCallback MQ_SetDeleteCallback(MQFlagCallback callback) {
    g_deleteCallback = callback;
    return callback;
}

} // extern "C"
