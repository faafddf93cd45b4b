// The reader user-database file: every user of a module with levels and templates, saved on the
// PC and restored onto a module.
//
// Layout (little-endian): a 20-byte header (magic 0x1F2F3F4F, 0 until the file is complete; user
// count; template entries the module listed; template size; bytes after the header), then per
// user a 16-byte record (ID; admin level | security level << 16; template count; 32-bit sum of
// the template bytes) followed by its templates.
#include <cstdint>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <vector>

#include "common/PrivateFile.h"
#include "module/ModuleLink.h"
#include "module/ModulePacket.h"
#include "module/ModuleStatus.h"
#include "module/ModuleSysParam.h"
#include "module/ModuleUsers.h"
#include "portavia_sdk.h"

namespace mq {
namespace {

constexpr uint32_t kMagic = 0x1F2F3F4F;
constexpr size_t kHeaderSize = 20;
constexpr size_t kRecordSize = 16;
constexpr int kParamTemplateSize = 100;
constexpr int kRestoreOption = 0x71;
constexpr int kGuardOff = '0';

// Owns the stream, so each early return in the functions below closes it through the destructor.
struct File {
    // A FIFO or a device in the file's place is refused without waiting (common/PrivateFile.h).
    File(const char* path, const char* mode) : f(path ? OpenRegularFileStream(path, mode) : nullptr) {}
    ~File() {
        if (f) {
            std::fclose(f);
        }
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    // Closes and reports whether everything written reached the file.
    bool Close() {
        // Needs an open stream. Clearing f afterwards keeps the destructor from closing it a
        // second time.
        bool ok = std::fclose(f) == 0;
        f = nullptr;
        return ok;
    }
    std::FILE* f;
};

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        // Lowest byte first, whatever the byte order of the PC: 0x1F2F3F4F is stored as 4F 3F 2F
        // 1F.
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool WriteAll(std::FILE* f, const uint8_t* data, size_t length) {
    // A length of zero counts as written, which covers users without templates.
    return length == 0 || std::fwrite(data, 1, length, f) == length;
}

bool WriteHeader(std::FILE* f, uint32_t magic, int users, int entries, int templateSize, uint32_t total) {
    uint8_t h[kHeaderSize];
    Put32(h, magic);
    Put32(h + 4, static_cast<uint32_t>(users));
    Put32(h + 8, static_cast<uint32_t>(entries));
    Put32(h + 12, static_cast<uint32_t>(templateSize));
    Put32(h + 16, total);
    // Seeking to the start lets the same function write the placeholder and later the final
    // header. After the first call the position is 20, just where the records begin.
    return std::fseek(f, 0, SEEK_SET) == 0 && WriteAll(f, h, sizeof h);
}

// One user of a checked file; templates points into the file's bytes.
struct Record {
    uint32_t id;
    uint32_t levels;
    int count;
    // Valid as long as the byte vector filled by ParseFile is neither resized nor destroyed.
    const uint8_t* templates;
};

// Reads and checks the whole file before the module is touched: the header, every record's size
// and sum, and the byte total.
int ParseFile(const char* path, std::vector<uint8_t>& bytes, std::vector<Record>& records,
              int& templateSize) {
    File file(path, "rb");
    if (!file.f) {
        return kFileIo;
    }
    struct stat st {};
    if (fstat(fileno(file.f), &st) != 0) {
        return kFileIo;
    }
    if (st.st_size < static_cast<off_t>(kHeaderSize)) {
        return kFileIo;
    }
    uint8_t h[kHeaderSize];
    if (std::fread(h, 1, sizeof h, file.f) != sizeof h) {
        return kFileIo;
    }
    // A file whose saving was interrupted still has magic 0 and is refused here.
    if (Get32(h) != kMagic) {
        return kFileFormat;
    }
    uint32_t users = Get32(h + 4);
    uint32_t size = Get32(h + 12);
    uint32_t total = Get32(h + 16);
    // The template size matters only when there are users, so an empty database with size 0 is
    // accepted.
    if (users > MQ_USER_LIST_MAX_ENTRIES || (users > 0 && (size < 1 || size > 0xFFFF))) {
        return kFileFormat;
    }
    // The largest file the header allows; anything longer is not ours.
    uint64_t largest =
        kHeaderSize + static_cast<uint64_t>(users) * (kRecordSize + MQ_USER_MAX_TEMPLATES * size);
    // Checked before the allocation below, so that the file's length cannot ask for more memory
    // than its header justifies. One user with templates of 384 bytes allows 20 + 16 +
    // MQ_USER_MAX_TEMPLATES * 384 bytes.
    if (static_cast<uint64_t>(st.st_size) > largest) {
        return kFileFormat;
    }
    try {
        bytes.resize(static_cast<size_t>(st.st_size) - kHeaderSize);
        records.reserve(users);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), file.f) != bytes.size()) {
        return kFileIo;
    }
    size_t at = 0;
    for (uint32_t i = 0; i < users; ++i) {
        // The offset never passes the end of the bytes, so this unsigned subtraction cannot wrap.
        // Comparing what is left, rather than adding to the offset, keeps that true for the
        // template length below too.
        if (bytes.size() - at < kRecordSize) {
            return kFileIo;
        }
        const uint8_t* r = bytes.data() + at;
        uint32_t count = Get32(r + 8);
        if (count > MQ_USER_MAX_TEMPLATES) {
            return kFileFormat;
        }
        size_t length = static_cast<size_t>(count) * size;
        at += kRecordSize;
        if (bytes.size() - at < length) {
            return kFileIo;
        }
        // The sum is compared in 32 bits, the width the record stores.
        if (static_cast<uint32_t>(SumBytes(bytes.data() + at, length)) != Get32(r + 12)) {
            return kChecksum;
        }
        records.push_back(Record{Get32(r), Get32(r + 4), static_cast<int>(count), bytes.data() + at});
        at += length;
    }
    // The records must use up the file exactly, and the header's total must agree; leftover bytes
    // mean a format error.
    if (at != bytes.size() || total != bytes.size()) {
        return kFileFormat;
    }
    templateSize = static_cast<int>(size);
    return 0;
}

// Lets a restore go on when the module does not support a level setting.
int AcceptUnsupported(int r) {
    return r == kUnsupported ? 0 : r;
}

// Enrols the users in file order and sets their levels afterwards, because a level needs an
// existing user. The first error ends the loop, and users enrolled before it stay on the module.
int Restore(const std::vector<Record>& records, int templateSize, bool severalAtOnce) {
    int count = static_cast<int>(records.size());
    for (int i = 0; i < count; ++i) {
        ReportUserProgress(i, count);
        const Record& u = records[static_cast<size_t>(i)];
        if (u.count == 0) {
            continue; // nothing to enrol, so no user to hold the levels
        }
        uint32_t id = 0;
        int r = 0;
        if (severalAtOnce) {
            r = MQ_EnrollMultipleTemplates(u.id, kRestoreOption, u.count, templateSize, u.templates, &id);
        } else {
            for (int t = 0; t < u.count && r == 0; ++t) {
                // The templates lie back to back: with a size of 384, template 2 starts at byte
                // 768. The loop condition stops at the first failed enrolment.
                r = MQ_EnrollTemplate(u.id, kRestoreOption, templateSize,
                                      u.templates + static_cast<size_t>(t) * templateSize, &id);
            }
        }
        if (r != 0) {
            return r;
        }
        // The low half of levels is the admin level and the high half the security level:
        // 0x00020001 gives admin 1 and security 2.
        r = AcceptUnsupported(MQ_SetAdminLevel(u.id, static_cast<int>(u.levels & 0xFFFF)));
        if (r != 0) {
            return r;
        }
        r = AcceptUnsupported(MQ_SetSecurityLevel(u.id, static_cast<int>(u.levels >> 16)));
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

} // namespace
} // namespace mq

using namespace mq;

extern "C" {

// Lists the users, then reads and writes the templates of one user at a time, so memory holds a
// single user's templates. The file is opened after the list and the template size have been
// obtained, so a failure up to there leaves an existing file alone.
int MQ_SaveDB(const char* path) {
    int stored = 0;
    int r = MQ_GetSysParameter(kParamTemplateCount, &stored);
    if (r != 0) {
        return r;
    }
    // Checked before the count is used as an allocation size.
    if (stored < 0 || stored > MQ_USER_LIST_MAX_ENTRIES) {
        return kDataError;
    }
    std::vector<MQUserInfo> users;
    try {
        users.resize(static_cast<size_t>(stored));
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    int userCount = 0;
    int entryCount = 0;
    // The template count is enough capacity because the list has one entry per template, so there
    // cannot be more users than entries. Should more users turn up than were counted, the call
    // fails with kDataError.
    r = GetAllUserInfo(users.data(), stored, &userCount, &entryCount);
    if (r != 0) {
        return r;
    }
    int templateSize = 0;
    r = MQ_GetSysParameter(kParamTemplateSize, &templateSize);
    if (r != 0) {
        return r;
    }
    if (templateSize < 1 || templateSize > 0xFFFF) {
        return kDataError;
    }
    File file(path, "wb");
    if (!file.f) {
        return kFileIo;
    }
    // Magic 0 marks the file as incomplete; it also reserves the 20 bytes that the final header
    // fills.
    if (!WriteHeader(file.f, 0, userCount, entryCount, templateSize, 0)) {
        return kFileIo;
    }
    // Sized for the largest number of templates a user can have and reused for each user.
    std::vector<uint8_t> templates(static_cast<size_t>(MQ_USER_MAX_TEMPLATES) * templateSize);
    uint64_t total = 0;
    for (int i = 0; i < userCount; ++i) {
        ReportUserProgress(i, userCount);
        const MQUserInfo& u = users[static_cast<size_t>(i)];
        int count = 0;
        int size = 0;
        r = ReadTemplate(u.userId, &count, templates.data(), static_cast<int>(templates.size()), &size);
        if (r != 0) {
            return r;
        }
        // Every template of the file has the module's template size.
        if (count > 0 && size != templateSize) {
            return kDataError;
        }
        size_t length = static_cast<size_t>(count) * templateSize;
        uint8_t record[kRecordSize];
        Put32(record, u.userId);
        Put32(record + 4, static_cast<uint32_t>(u.adminLevel) | static_cast<uint32_t>(u.securityLevel) << 16);
        Put32(record + 8, static_cast<uint32_t>(count));
        Put32(record + 12, SumBytes(templates.data(), length));
        if (!WriteAll(file.f, record, sizeof record) || !WriteAll(file.f, templates.data(), length)) {
            return kFileIo;
        }
        // A user with two templates of 384 bytes adds 16 + 768 = 784 bytes.
        total += kRecordSize + length;
    }
    // The real magic is written after the last record. Closing is part of the test because
    // buffered data may fail to reach the file only then.
    if (total > UINT32_MAX ||
        !WriteHeader(file.f, kMagic, userCount, entryCount, templateSize, static_cast<uint32_t>(total)) ||
        !file.Close()) {
        return kFileIo;
    }
    return 0;
}

// Checks the file and reads the parameters it needs before deleting anything, so a bad file or a
// failed read leaves the module's users in place. After MQ_DeleteAll there is no way back: a later
// error leaves the module with the users restored so far.
int MQ_LoadDB(const char* path) {
    std::vector<uint8_t> bytes;
    std::vector<Record> records;
    int templateSize = 0;
    int r = ParseFile(path, bytes, records, templateSize);
    if (r != 0) {
        return r;
    }
    int identity = 0;
    r = MQ_GetSysParameter(kParamIdentity, &identity);
    if (r != 0) {
        return r;
    }
    // Remembered so that the module's own setting can be put back after the restore.
    int guard = 0;
    r = MQ_GetSysParameter(kParamUserDbGuard, &guard);
    if (r != 0) {
        return r;
    }
    r = MQ_DeleteAll();
    if (r != 0) {
        return r;
    }
    r = MQ_SetSysParameter(kParamUserDbGuard, kGuardOff);
    if (r != 0) {
        return r;
    }
    // The second byte of the identity is compared as an ASCII character: 0x3500 holds '5', which
    // is above '4', so a user's templates go over in one call.
    bool severalAtOnce = ((identity >> 8) & 0xFF) > '4';
    r = Restore(records, templateSize, severalAtOnce);
    // Put back even when the restore failed; the restore's error then takes precedence over the
    // result of this write.
    int back = MQ_SetSysParameter(kParamUserDbGuard, guard);
    return r != 0 ? r : back;
}

} // extern "C"
