// User index and user files of a virtual terminal.
#include "vt/VtStore.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The structs are copied to and from the user files as raw bytes, so their sizes are the file
// layout. The extended header is the basic one with 148 - 116 = 32 more bytes behind it.
constexpr size_t kBasicHeaderSize = sizeof(TQUserHeader);
constexpr size_t kExtendedHeaderSize = sizeof(TQUserHeaderEx);
static_assert(kBasicHeaderSize == 116 && kExtendedHeaderSize == 148);
constexpr size_t kFingerCountOffset = 100;
constexpr size_t kRecordVersionOffset = 4;
// Extended header, a full set of templates and the 4-byte sum that Enroll appends, with 16 bytes
// of room beyond that.
constexpr size_t kMaxUserFile = kExtendedHeaderSize + TQ_MAX_FINGERS * TQ_FINGER_SIZE + 4 + 16;

// The size follows from the capacity and not from the users listed, so an index file keeps one
// length however full it is.
size_t IndexBytes(const VtCapacity& cap) {
    return kVtUserIndexHeaderSize + static_cast<size_t>(cap.users) * 4;
}

std::string IndexPath(const VtTarget& t, int copy) {
    return VtPath(t, copy == 0 ? "db\\ql_user0.db" : "db\\ql_user1.db");
}

// Finger count of a listed user's file, or -1 when its header cannot be read.
int StoredFingerCount(const VtTarget& t, uint32_t userId) {
    // A header-only read skips the checksum, so the count is still found when only the templates
    // are damaged. -1 stays distinct from 0, which is a user enrolled without fingers.
    TQUserHeaderEx header{};
    if (ReadUserFile(t, userId, &header, nullptr, false) != TQ_OK)
        return -1;
    return header.base.fingerCount;
}

// Templates of the listed users other than the one at position skip, from the files that can
// be read.
uint32_t RecountTemplates(const VtTarget& t, const VtUserIndex& index, uint32_t skip) {
    uint32_t templates = 0;
    for (uint32_t i = 0; i < index.users; ++i) {
        if (i == skip)
            continue;
        const int fingers = StoredFingerCount(t, index.ids[i]);
        // Leaves out -1 as well as 0: cast to unsigned, -1 would wrap to a huge number. Each
        // finger counts as two templates.
        if (fingers > 0)
            templates += 2u * static_cast<uint32_t>(fingers);
    }
    return templates;
}

// Writes the index as the copy other than the current one, with the sequence + 1. The buffer of
// the copy that was read is reused for it.
int WriteUserIndex(const VtTarget& t, VtUserIndex& index) {
    const VtCapacity cap = VtCapacityFor(t.terminalId);
    // Refers to the buffer inside index.file, and the next line wipes what was read. The IDs must
    // therefore come from index.ids and no longer from these bytes.
    std::vector<uint8_t>& bytes = index.file.plain;
    bytes.assign(IndexBytes(cap), 0);
    VtStore32(bytes.data(), kVtUserIndexMagic);
    // Callers must keep index.users equal to index.ids.size() and within the capacity. The loop
    // below runs over ids, and more of them than the capacity would write past the buffer.
    VtStore32(bytes.data() + 8, index.users);
    VtStore32(bytes.data() + 12, index.templates);
    // Sorting moves entries, so a position obtained from FindUser no longer holds after this call.
    std::sort(index.ids.begin(), index.ids.end());
    for (size_t i = 0; i < index.ids.size(); ++i)
        VtStore32(bytes.data() + kVtUserIndexHeaderSize + i * 4, index.ids[i]);
    return WriteDoubleFileCopy(IndexPath(t, 0), IndexPath(t, 1), index.file, bytes) == TQ_OK ? TQ_OK
                                                                                             : TQ_ERR_FILE_IO;
}

// Position of the ID among the listed users, or users when it is not listed.
uint32_t FindUser(const VtUserIndex& index, uint32_t userId) {
    // The not-found result, users, is also the slot a new ID would take. Enroll relies on that for
    // its capacity test and for appending.
    for (uint32_t i = 0; i < index.users; ++i) {
        if (index.ids[i] == userId)
            return i;
    }
    return index.users;
}

// True when more than 9720 templates may be stored: the operation-mode block (type 48) cannot be
// read from the configuration image, or holds 1042 at offset 4.
bool ManyTemplatesAllowed(const VtTarget& t) {
    DoubleFileRead image;
    if (ReadConfigImage(t, &image) != TQ_OK)
        return true;
    uint8_t block[64] = {};
    uint32_t size = 0;
    if (ExtractConfigBlock(image.plain.data(), 48, block, &size) != 0)
        return true;
    return VtLoad32(block + 4) == kVtOperationModeUnlimited;
}

// Adds a user or replaces a listed one. Nothing is written until the limits are checked; then the
// user file goes out first and the index last. The header is handled as raw bytes, which lets the
// basic and the extended form share this code.
int Enroll(const VtTarget& t, const uint8_t* header, size_t headerSize, const uint8_t* templates) {
    if (header == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    const uint32_t fingers = VtLoad16(header + kFingerCountOffset);
    if (fingers > TQ_MAX_FINGERS || (fingers > 0 && templates == nullptr))
        return TQ_ERR_OUT_OF_RANGE; // before any file is touched
    const uint32_t userId = VtLoad32(header);

    VtUserIndex index;
    if (int rc = ReadUserIndex(t, &index); rc != TQ_OK)
        return rc;
    const VtCapacity cap = VtCapacityFor(t.terminalId);
    const uint32_t position = FindUser(index, userId);
    // Only a new user can fail here. With room for 5 and 5 listed, a listed user has position 0 to
    // 4, while a new one gets 5 and is refused.
    if (position >= cap.users)
        return TQ_ERR_DB_FULL;
    uint32_t users = index.users;
    uint32_t stored = index.templates;
    if (position < index.users) {
        // Listed already: take its old figures out, so that it is counted once below.
        users -= 1;
        // Has to happen before the user file is overwritten below, since the old finger count is
        // stored only there. Example: 10 users and 30 templates, a user with 2 fingers enrolled
        // again with 3. That gives 9 users and 26 templates here, then 10 and 32 at the end.
        const int oldFingers = StoredFingerCount(t, userId);
        // The cap at stored keeps the unsigned subtraction from wrapping when the index holds a
        // smaller total than the file suggests.
        if (oldFingers >= 0)
            stored -= std::min<uint32_t>(stored, 2u * static_cast<uint32_t>(oldFingers));
        else
            stored = RecountTemplates(t, index, position); // its share is unknown: count again
    }
    const uint32_t newTemplates = stored + 2 * fingers;
    if (newTemplates > cap.templates)
        return TQ_ERR_DB_FULL;
    // The configuration image is read only once the total passes the soft limit, so smaller
    // enrolments do not depend on it.
    if (newTemplates > kVtTemplateSoftLimit && !ManyTemplatesAllowed(t))
        return TQ_ERR_DB_FULL;

    const size_t templateBytes = fingers * TQ_FINGER_SIZE;
    std::vector<uint8_t> file(headerSize + templateBytes + 4);
    std::memcpy(file.data(), header, headerSize);
    // ReadUserFile picks the header length by this mark, so it is set here whatever the caller
    // left in the field. A basic header goes out as given.
    if (headerSize == kExtendedHeaderSize)
        VtStore16(file.data() + kRecordVersionOffset, kVtExtendedRecordVersion);
    if (templateBytes > 0)
        std::memcpy(file.data() + headerSize, templates, templateBytes);
    // The sum covers the header and the templates, so it has to come after the version mark is
    // set. ReadUserFile recomputes it over the same range.
    VtStore32(file.data() + headerSize + templateBytes, VtSum32(file.data(), headerSize + templateBytes));
    // A failure here leaves the index as it was. If the index write fails instead, a new user's
    // file stays behind unlisted, and GetOne does not find it because it asks the index first.
    const int written = WriteEncryptedFile(VtPath(t, VtUserFileName(userId)), file.data(), file.size());
    // Wipes the plain templates before the memory is freed, on the failing path too. Unlike a
    // plain memset, this call is not optimised away.
    OPENSSL_cleanse(file.data(), file.size());
    if (written != TQ_OK)
        return TQ_ERR_FILE_IO;

    // True only for a new user, because ReadUserIndex makes ids exactly users long. For a listed
    // user the ID stays in place, and the + 1 below undoes the earlier - 1.
    if (position == index.ids.size())
        index.ids.push_back(userId);
    index.users = users + 1;
    index.templates = newTemplates;
    return WriteUserIndex(t, index);
}

// One unreadable user file fails the whole call. The headers before it are then already filled,
// but count is left untouched.
template <typename Header> int GetAll(const VtTarget& t, Header* headers, int* count) {
    if (headers == nullptr || count == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    VtUserIndex index;
    if (int rc = ReadUserIndex(t, &index); rc != TQ_OK)
        return rc;
    // The list calls promise never to write more than TQ_USER_LIST_MAX headers: a larger index
    // (possible from terminal ID 1536 on) is refused rather than cut or written past the array.
    if (index.users > static_cast<uint32_t>(TQ_USER_LIST_MAX))
        return TQ_ERR_OUT_OF_RANGE;
    for (uint32_t i = 0; i < index.users; ++i) {
        TQUserHeaderEx h{};
        if (ReadUserFile(t, index.ids[i], &h, nullptr, false) != TQ_OK)
            return TQ_ERR_FILE_IO;
        // Copies the first 116 or all 148 bytes, which works because the extended header begins
        // with the basic one. For a file with a basic header the last 32 bytes are zero.
        std::memcpy(&headers[i], &h, sizeof(Header));
    }
    *count = static_cast<int>(index.users);
    return TQ_OK;
}

int GetOne(const VtTarget& t, uint32_t userId, void* header, size_t headerSize, uint8_t* templates,
           bool withTemplates) {
    if (header == nullptr || (withTemplates && templates == nullptr))
        return TQ_ERR_OUT_OF_RANGE;
    VtUserIndex index;
    if (int rc = ReadUserIndex(t, &index); rc != TQ_OK)
        return rc;
    // The index decides who exists: a file without an entry in it is reported as not found.
    if (FindUser(index, userId) >= index.users)
        return TQ_ERR_NOT_FOUND;
    TQUserHeaderEx h{};
    // The templates go straight into the caller's buffer, which needs room for all the fingers
    // this user has.
    if (int rc = ReadUserFile(t, userId, &h, templates, withTemplates); rc != TQ_OK)
        return rc;
    std::memcpy(header, &h, headerSize);
    return TQ_OK;
}

} // namespace

// Depends on the terminal ID alone, so reading and writing an index arrive at the same file size.
VtCapacity VtCapacityFor(uint32_t terminalId) {
    return terminalId < kVtLargeTerminalId ? VtCapacity{2048, 2040} : VtCapacity{25000, 50000};
}

std::string VtUserFileName(uint32_t userId) {
    char name[32];
    // Ten digits hold the largest 32-bit ID, so names have one length: user 42 becomes
    // db\0000000042.dat.
    std::snprintf(name, sizeof name, "db\\%010u.dat", userId);
    return name;
}

int ReadUserIndex(const VtTarget& t, VtUserIndex* index) {
    const VtCapacity cap = VtCapacityFor(t.terminalId);
    const size_t bytes = IndexBytes(cap);
    // A copy that lists more users than its terminal can hold is unreadable: never read past it.
    auto fits = [&](const std::vector<uint8_t>& plain) { return VtLoad32(plain.data() + 8) <= cap.users; };
    index->file =
        ReadDoubleFile(IndexPath(t, 0), IndexPath(t, 1), kVtUserIndexMagic, bytes, bytes + 4096, fits);
    if (index->file.current < 0)
        return TQ_ERR_USBMEM_INVALID;
    const uint8_t* p = index->file.plain.data();
    index->users = VtLoad32(p + 8);
    index->templates = VtLoad32(p + 12);
    // Establishes ids.size() == users, which the other functions count on. index->file is kept
    // too, because WriteUserIndex needs to know which copy was read.
    index->ids.resize(index->users);
    for (uint32_t i = 0; i < index->users; ++i)
        index->ids[i] = VtLoad32(p + kVtUserIndexHeaderSize + i * 4);
    return TQ_OK;
}

// The checksum is verified only when withTemplates is set. In that case templates may still be
// null, which checks the file without copying them out. The header pointer must not be null.
int ReadUserFile(const VtTarget& t, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates,
                 bool withTemplates) {
    std::vector<uint8_t> plain;
    // The minimum of 116 bytes covers the fields at offsets 4 and 100, which are read before the
    // real header length is known.
    if (ReadEncryptedFile(VtPath(t, VtUserFileName(userId)), kMaxUserFile, &plain) != 0 ||
        plain.size() < kBasicHeaderSize)
        return TQ_ERR_FILE_IO;
    const size_t headerSize = VtLoad16(plain.data() + kRecordVersionOffset) == kVtExtendedRecordVersion
                                  ? kExtendedHeaderSize
                                  : kBasicHeaderSize;
    const uint32_t fingers = VtLoad16(plain.data() + kFingerCountOffset);
    int rc = TQ_OK;
    // The length is tested again because the mark may call for 148 bytes where only 116 have been
    // checked.
    if (plain.size() < headerSize || fingers > TQ_MAX_FINGERS) {
        rc = TQ_ERR_FILE_IO;
    } else if (withTemplates) {
        const size_t templateBytes = fingers * TQ_FINGER_SIZE;
        // The size test comes first, so that the stored sum is read only when it lies inside the
        // buffer.
        if (plain.size() < headerSize + templateBytes + 4 ||
            VtLoad32(plain.data() + headerSize + templateBytes) !=
                VtSum32(plain.data(), headerSize + templateBytes)) {
            rc = TQ_ERR_FILE_IO;
        } else if (templates != nullptr && templateBytes > 0) {
            std::memcpy(templates, plain.data() + headerSize, templateBytes);
        }
    }
    if (rc == TQ_OK) {
        // The caller's header changes only on success. Clearing it first gives a basic file zeros
        // in the 32 extended bytes.
        std::memset(header, 0, sizeof *header);
        std::memcpy(header, plain.data(), headerSize);
    }
    // Failures after the first size test set rc instead of returning, so that the decrypted bytes
    // are wiped on those paths as well.
    OPENSSL_cleanse(plain.data(), plain.size());
    return rc;
}

// Either pointer may be null when the caller wants just one figure. The template total is capped
// at INT32_MAX so that it cannot turn negative as an int.
int VtFileGetUserDBInfo(const VtTarget& t, int* users, int* templates) {
    VtUserIndex index;
    if (int rc = ReadUserIndex(t, &index); rc != TQ_OK)
        return rc;
    if (users != nullptr)
        *users = static_cast<int>(index.users);
    if (templates != nullptr)
        *templates = static_cast<int>(std::min<uint32_t>(index.templates, INT32_MAX));
    return TQ_OK;
}

int VtFileEnrollUser(const VtTarget& t, const TQUserHeader* header, const uint8_t* templates) {
    return Enroll(t, reinterpret_cast<const uint8_t*>(header), kBasicHeaderSize, templates);
}

int VtFileEnrollUserEx(const VtTarget& t, const TQUserHeaderEx* header, const uint8_t* templates) {
    return Enroll(t, reinterpret_cast<const uint8_t*>(header), kExtendedHeaderSize, templates);
}

// User ID 0 stands for all users. For a single user the index is rewritten before the file is
// removed, so a failed index write leaves the user intact.
int VtFileDeleteUser(const VtTarget& t, uint32_t userId) {
    VtUserIndex index;
    if (int rc = ReadUserIndex(t, &index); rc != TQ_OK)
        return rc;
    if (userId == 0) {
        index.ids.clear();
        index.users = 0;
        index.templates = 0;
        // The index is written first, so that no listed user ever lacks its file.
        if (int rc = WriteUserIndex(t, index); rc != TQ_OK)
            return rc;
        DeleteFilesInFolder(VtPath(t, "db"), ".dat", false);
        return TQ_OK;
    }
    const uint32_t position = FindUser(index, userId);
    if (position >= index.users)
        return TQ_ERR_NOT_FOUND;
    // Read while the file still exists; if that fails, the total is counted again from the other
    // users' files.
    const int fingers = StoredFingerCount(t, userId);
    if (fingers >= 0)
        index.templates -= std::min<uint32_t>(index.templates, 2u * static_cast<uint32_t>(fingers));
    else
        index.templates = RecountTemplates(t, index, position);
    // Comes after the recount, which needs the position in the unchanged list. ids and users must
    // shrink together.
    index.ids.erase(index.ids.begin() + position);
    index.users -= 1;
    if (int rc = WriteUserIndex(t, index); rc != TQ_OK)
        return rc;
    std::remove(VtPath(t, VtUserFileName(userId)).c_str());
    return TQ_OK;
}

// sizeof *header tells GetOne which header form to fill. It does not evaluate the pointer, so a
// null header still reaches the check there.
int VtFileGetUserInfo(const VtTarget& t, uint32_t userId, TQUserHeader* header) {
    return GetOne(t, userId, header, sizeof *header, nullptr, false);
}

int VtFileGetUserInfoEx(const VtTarget& t, uint32_t userId, TQUserHeaderEx* header) {
    return GetOne(t, userId, header, sizeof *header, nullptr, false);
}

int VtFileGetUser(const VtTarget& t, uint32_t userId, TQUserHeader* header, uint8_t* templates) {
    return GetOne(t, userId, header, sizeof *header, templates, true);
}

int VtFileGetUserEx(const VtTarget& t, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates) {
    return GetOne(t, userId, header, sizeof *header, templates, true);
}

int VtFileGetAllUserInfo(const VtTarget& t, TQUserHeader* headers, int* count) {
    return GetAll(t, headers, count);
}

int VtFileGetAllUserInfoEx(const VtTarget& t, TQUserHeaderEx* headers, int* count) {
    return GetAll(t, headers, count);
}
