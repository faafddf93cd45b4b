/*
 * Ties open USB-memory handles to stick roots, and reads, replaces and deletes the files below
 * those roots. A command turns its handle into a VtTarget with ResolveVirtualTerminal, builds a
 * path from it and passes that path on to the file functions. For a path on the stick, the folder
 * is opened first, link by link refused, and the last name is then used relative to that
 * descriptor. A double-file write passes through encryption to WritePlainFile, which does the
 * replacement; a double-file read goes through decryption in ReadEncryptedFile. Shared state is
 * the slot table with its serial counter, under g_slotMutex, and the test hook, under g_hookMutex.
 */
#include "vt/VtFileStore.h"

#include "cipher/SdkCipher.h"
#include "common/HandleTable.h"
#include "common/PrivateFile.h"
#include "portavia_sdk.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Guards g_slots and g_openSerial. It is not recursive, so code that holds it must not call
// GetUsbMemorySlot or another function that locks it.
std::mutex g_slotMutex;
UsbMemorySlot g_slots[kVtSlotCount];
// Raised by each claim and left alone by ClearUsbMemorySlots, so a serial is not handed out again
// after the table is cleared. The first claim gets 1, which leaves 0 for a slot that was never
// claimed.
uint64_t g_openSerial = 0;

// Guards g_interruptHook, and is held while the hook runs.
std::mutex g_hookMutex;
std::function<bool(const std::string&)> g_interruptHook;

// WritePlainFile builds its temporary names with this prefix and IsVtTemporaryName recognises
// leftovers by it, so both must keep using the same constant.
constexpr std::string_view kTemporaryPrefix = ".~tq_";

// Owns one descriptor and closes it at the end of the scope; -1 means nothing is owned. Do not
// copy it, since both copies would close the same number. To take the descriptor out, set fd to
// -1.
struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write may take fewer bytes than asked, so the loop moves on by what was taken: of 10 bytes
// with 4 written, the next call starts at byte 4 with 6 left. False can leave part of the data in
// the file.
bool WriteAll(int fd, const uint8_t* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// Splits at the last slash: "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and "b" gives "."
// and "b". "a/" gives an empty second part, which OpenParentNoLinks rejects.
std::pair<std::string, std::string> SplitPath(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Opens the folder named by path, walking every folder on the way from the file system's root
// (the working folder for a relative path) without following a symbolic link: a link anywhere in
// the path, a ".." or a component that is no folder makes it fail with -1. lastFlags opens the
// folder itself: O_PATH (only a place to open from), or O_RDONLY to list, sync or change it.
int OpenFolderNoLinks(std::string_view path, int lastFlags) {
    // O_PATH needs no read permission on the folders that are only passed through. An empty path
    // skips the loop and yields the working folder.
    int fd = ::open(!path.empty() && path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    while (fd >= 0 && !path.empty()) {
        // Takes one component per round: "/mnt/stick" yields "", "mnt" and "stick". The empty name
        // before the first slash, or between doubled slashes, is skipped below.
        const size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            ::close(fd);
            errno = EINVAL;
            return -1;
        }
        // O_NOFOLLOW covers only the last component of the name given to openat, which is why the
        // path is walked one component at a time.
        const int next = ::openat(fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        // When the open failed, this stores -1, which ends the loop and is returned below. Callers
        // then read errno to tell a missing folder from other failures.
        fd = next;
        struct stat st {};
        if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode))) {
            ::close(fd);
            errno = ENOTDIR;
            fd = -1;
        }
    }
    if (fd < 0 || lastFlags == O_PATH)
        return fd;
    // An O_PATH descriptor can be neither listed nor synced. Opening "." relative to it gives a
    // usable descriptor of the very same folder without walking the path again.
    const int opened = ::openat(fd, ".", lastFlags | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    return opened;
}

// The folder that holds path's last component, opened as OpenFolderNoLinks does, and that
// component's name. -1 when the path ends in a separator or the folder cannot be opened so.
int OpenParentNoLinks(const std::string& path, int lastFlags, std::string* name) {
    const auto [folder, leaf] = SplitPath(path);
    // These names do not stand for an entry inside the folder, so a caller that removes or renames
    // by name could not work with them.
    if (leaf.empty() || leaf == "." || leaf == "..") {
        errno = EINVAL;
        return -1;
    }
    *name = leaf;
    return OpenFolderNoLinks(folder, lastFlags);
}

// Opens a file for reading without waiting (a FIFO or a device must not block the caller) and
// keeps it only when it is a regular file. followLinks false: no link anywhere on the path.
int OpenRegularFile(const std::string& path, bool followLinks, struct stat* st) {
    if (followLinks)
        return OpenRegularFileForReading(AT_FDCWD, path.c_str(), true, st);
    std::string name;
    // The parent is needed only until the file is open; the returned descriptor stays valid after
    // the parent is closed.
    FdCloser parent{OpenParentNoLinks(path, O_PATH, &name)};
    if (parent.fd < 0)
        return -1;
    return OpenRegularFileForReading(parent.fd, name.c_str(), false, st);
}

// Reads a whole file of at most maxBytes (see ReadPlainFile).
int ReadWholeFile(const std::string& path, bool followLinks, size_t maxBytes, std::vector<uint8_t>* content) {
    // The content is cleared first, so a refused file leaves it empty rather than holding the data
    // of an earlier read.
    content->clear();
    struct stat st {};
    FdCloser f{OpenRegularFile(path, followLinks, &st)};
    // The size comes from the descriptor already open, and the limit is checked before memory is
    // taken for the content.
    if (f.fd < 0 || static_cast<uint64_t>(st.st_size) > maxBytes)
        return -1;
    content->resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    // Reads up to the size seen at open, so bytes added to the file meanwhile are not picked up.
    while (got < content->size()) {
        const ssize_t n = ::read(f.fd, content->data() + got, content->size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    content->resize(got); // a file that shrank while being read gives what was there
    return 0;
}

// Removes everything inside the folder open as dirFd, never following links. Failures of single
// removals are ignored; the caller checks what is left.
void EmptyFolderAt(int dirFd) {
    // closedir also closes the descriptor given to fdopendir. A duplicate is used up for the
    // listing so that dirFd stays open for the removals and for the caller.
    const int listFd = ::dup(dirFd);
    if (listFd < 0)
        return;
    DIR* dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return;
    }
    // The names are collected before anything is removed, because changing a folder during readdir
    // leaves it open which entries are still returned. It also closes the listing before the
    // recursion, so each level keeps just one descriptor open.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            names.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // A folder must be empty before AT_REMOVEDIR can remove it, hence the descent first.
            // If it cannot be opened, the removal is still tried and succeeds when the folder is
            // already empty.
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                EmptyFolderAt(sub);
                ::close(sub);
            }
            ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirFd, name.c_str(), 0);
        }
    }
}

// The file cipher in memory: AES-256 (Rijndael, 16-byte blocks, 256-bit key) in ECB under the
// built-in key, over a whole number of blocks, in place. false when OpenSSL fails.
bool BuiltInKeyEcb(uint8_t* data, size_t length, bool encrypt) {
    if (length == 0)
        return true;
    if (SdkKeysRefused())
        return false; // the named key file was refused: no file is read or written under other keys
    // A local copy of the keys, wiped as soon as the context has been set up, since the context
    // keeps its own key schedule.
    SdkKeys keys = CurrentSdkKeys();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    bool ok =
        ctx != nullptr &&
        EVP_CipherInit_ex(ctx, EVP_aes_256_ecb(), nullptr, keys.builtInKey, nullptr, encrypt ? 1 : 0) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
    OPENSSL_cleanse(&keys, sizeof keys);
    constexpr size_t kPiece = 1 << 20; // an int's worth at a time, whatever the length
    // ECB does not chain blocks, and the piece size is a multiple of 16, so the pieces give the
    // same result as one call. With padding off, whole blocks come out in full; a length that is
    // not a multiple of 16 makes out differ from n and the call fails.
    for (size_t off = 0; ok && off < length; off += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, length - off));
        int out = 0;
        ok = EVP_CipherUpdate(ctx, data + off, &out, data + off, n) == 1 && out == n;
    }
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

} // namespace

// --- Slots -------------------------------------------------------------------------------------

void ClearUsbMemorySlots() {
    // Only the table is reset. Handle records keep their slot number, and ResolveVirtualTerminal
    // then answers TQ_ERR_USBMEM_INVALID for them until the slot is claimed again.
    std::lock_guard lock(g_slotMutex);
    for (UsbMemorySlot& s : g_slots)
        s = UsbMemorySlot{};
}

int ClaimUsbMemorySlot(const std::string& root, int handle) {
    TQHandleRecord* record = GetHandleRecord(handle);
    if (record == nullptr || record->type != TQ_HANDLE_USB_MEMORY)
        return -1;
    std::lock_guard lock(g_slotMutex);
    for (int i = 0; i < kVtSlotCount; ++i) {
        // A slot is also free when its recorded handle no longer points back to it.
        // UsbMemorySlotOfHandle reads only the handle table and does not take g_slotMutex, so it
        // can be called under the lock.
        if (!g_slots[i].inUse || UsbMemorySlotOfHandle(g_slots[i].handle) != i) {
            g_slots[i] = UsbMemorySlot{};
            g_slots[i].inUse = true;
            g_slots[i].root = root;
            g_slots[i].openSerial = ++g_openSerial;
            g_slots[i].handle = handle;
            // The record holds slot + 1, so that a fresh record (null object) holds no slot.
            record->object = reinterpret_cast<void*>(static_cast<intptr_t>(i + 1));
            return i;
        }
    }
    return -1;
}

void ReleaseUsbMemorySlot(int slot) {
    if (slot < 0 || slot >= kVtSlotCount)
        return;
    std::lock_guard lock(g_slotMutex);
    // The handle's record is not touched here and still names this slot.
    g_slots[slot] = UsbMemorySlot{};
}

void SetUsbMemorySlotTerminals(int slot, const std::vector<uint32_t>& ids) {
    if (slot < 0 || slot >= kVtSlotCount)
        return;
    std::lock_guard lock(g_slotMutex);
    UsbMemorySlot& s = g_slots[slot];
    // The count limits which IDs are valid; entries beyond it may still hold values from an
    // earlier, longer list.
    s.terminalCount = 0;
    for (uint32_t id : ids) {
        if (s.terminalCount >= kVtMaxTerminalsPerStick)
            break;
        s.terminalIds[s.terminalCount++] = id;
    }
}

UsbMemorySlot GetUsbMemorySlot(int slot) {
    if (slot < 0 || slot >= kVtSlotCount)
        return {};
    std::lock_guard lock(g_slotMutex);
    // Returns a copy made under the lock, so the caller can read the root and the IDs while other
    // threads change the table.
    return g_slots[slot];
}

int UsbMemorySlotOfHandle(int handle) {
    if (!IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return -1;
    const TQHandleRecord* r = GetHandleRecord(handle);
    // Undoes the + 1 of ClaimUsbMemorySlot: a stored 1 is slot 0, and a null object becomes -1 and
    // is refused.
    const auto slot = reinterpret_cast<intptr_t>(r->object) - 1;
    if (slot < 0 || slot >= kVtSlotCount)
        return -1;
    return static_cast<int>(slot);
}

int ResolveVirtualTerminal(int handle, VtTarget* target) {
    const int slot = UsbMemorySlotOfHandle(handle);
    if (slot < 0)
        return TQ_ERR_INVALID_HANDLE;
    const UsbMemorySlot s = GetUsbMemorySlot(slot);
    if (!s.inUse)
        return TQ_ERR_USBMEM_INVALID;
    // A null target makes this a pure check of the handle and its slot.
    if (target != nullptr) {
        target->slot = slot;
        target->openSerial = s.openSerial;
        target->root = s.root;
        target->terminalId = GetHandleRecord(handle)->terminalId;
    }
    return TQ_OK;
}

// --- Paths -------------------------------------------------------------------------------------

std::string VtJoinPath(const std::string& root, std::string_view relative) {
    // Only the relative part has its separators changed, as a backslash is an ordinary character
    // in a Linux folder name. Root "/mnt/s" with "db\x" gives "/mnt/s/db/x"; an empty relative
    // part returns the root with no slash added.
    std::string path = root;
    if (!path.empty() && path.back() != '/' && !relative.empty())
        path += '/';
    for (char c : relative)
        path += (c == '\\') ? '/' : c;
    return path;
}

std::string VtFolderName(uint32_t terminalId) {
    return std::string(kVtFolderPrefix) + "_" + std::to_string(terminalId);
}

std::string VtFolderPath(const VtTarget& target) {
    return VtJoinPath(target.root, VtFolderName(target.terminalId));
}

std::string VtPath(const VtTarget& target, std::string_view relative) {
    return VtJoinPath(VtFolderPath(target), relative);
}

std::string VtMarkerPath(const std::string& root) {
    return VtJoinPath(root, kVtMarkerFile);
}

bool VtMarkerReadable(const std::string& root) {
    struct stat st {};
    // Opening the file is the whole test; the descriptor is closed on return and nothing is read.
    FdCloser f{OpenRegularFile(VtMarkerPath(root), false, &st)};
    return f.fd >= 0;
}

bool VtFolderExists(const std::string& folder) {
    FdCloser f{OpenFolderNoLinks(folder, O_PATH)};
    return f.fd >= 0;
}

// --- Plain and encrypted files -----------------------------------------------------------------

int ReadPlainFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* content) {
    return ReadWholeFile(path, false, maxBytes, content);
}

int ReadSourceFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* content) {
    return ReadWholeFile(path, true, maxBytes, content);
}

int OpenVtFileForReading(const std::string& path) {
    struct stat st {};
    return OpenRegularFile(path, false, &st);
}

int RemoveVtFile(const std::string& path) {
    std::string name;
    FdCloser parent{OpenParentNoLinks(path, O_PATH, &name)};
    // A missing folder means the file is missing too, so ENOENT counts as done, just as it does
    // for the file itself below.
    if (parent.fd < 0)
        return errno == ENOENT ? TQ_OK : TQ_ERR_FILE_IO;
    struct stat st {};
    if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TQ_OK : TQ_ERR_FILE_IO;
    if (S_ISDIR(st.st_mode))
        return TQ_ERR_FILE_IO;
    // ENOENT is accepted once more, because the file may have vanished between the look-up and the
    // removal.
    return ::unlinkat(parent.fd, name.c_str(), 0) == 0 || errno == ENOENT ? TQ_OK : TQ_ERR_FILE_IO;
}

int ReadEncryptedFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* plain) {
    if (ReadPlainFile(path, maxBytes, plain) != 0)
        return -1;
    // The stored length is kept because the buffer may grow for decryption. A 20-byte file is
    // extended to 32, deciphered as two blocks and cut back to 20, so callers get as many bytes as
    // the file holds.
    const size_t stored = plain->size();
    if (stored == 0)
        return 0;
    // A damaged last block shorter than 16 is completed with zeros, as the file cipher does.
    const size_t padded = RoundUpToCipherBlock(static_cast<uint32_t>(stored), 16);
    plain->resize(padded, 0);
    if (!BuiltInKeyEcb(plain->data(), padded, false)) {
        // Pieces deciphered before the failure may already be plain text, so the buffer is wiped
        // before it is emptied.
        OPENSSL_cleanse(plain->data(), plain->size());
        plain->clear();
        return -1;
    }
    plain->resize(stored);
    return 0;
}

int WritePlainFile(const std::string& path, const uint8_t* data, size_t length) {
    if (data == nullptr && length != 0)
        return TQ_ERR_FILE_IO;
    std::string name;
    // Opened with O_RDONLY rather than O_PATH because the folder itself is synced after the
    // rename.
    FdCloser folder{OpenParentNoLinks(path, O_RDONLY, &name)};
    if (folder.fd < 0)
        return TQ_ERR_FILE_IO;
    // A new name beside the file, never an existing one (nor a link planted under that name).
    std::string temporary;
    FdCloser f;
    // O_EXCL makes openat fail with EEXIST when the name is taken; only then is another random
    // name tried. Any other error would meet each new name as well, so it ends the write at once.
    for (int attempt = 0; attempt < 100 && f.fd < 0; ++attempt) {
        uint8_t random[6];
        if (RAND_bytes(random, sizeof random) != 1)
            return TQ_ERR_FILE_IO;
        static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
        temporary = std::string(kTemporaryPrefix) + name + ".";
        for (uint8_t r : random)
            temporary += kDigits[r % 62];
        f.fd = ::openat(folder.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0644); // the stick's files are no secret as files: their content is enciphered
        if (f.fd < 0 && errno != EEXIST)
            return TQ_ERR_FILE_IO;
    }
    if (f.fd < 0)
        return TQ_ERR_FILE_IO;
    ::fchmod(f.fd, 0644);
    // The data must be on the stick before the rename. Otherwise a power loss could leave the
    // final name on a file whose content never arrived.
    if (!WriteAll(f.fd, data, length) || ::fsync(f.fd) != 0) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return TQ_ERR_FILE_IO;
    }
    // The descriptor is taken out of its closer so that the result of close can be checked, as a
    // late write error may show up only there, and so that it is not closed twice.
    const int fd = f.fd;
    f.fd = -1;
    if (::close(fd) != 0) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return TQ_ERR_FILE_IO;
    }
    {
        // The lock is held during the call, so a hook must not itself write through WritePlainFile
        // or call SetVtReplaceInterruptHook; either would wait for this same mutex.
        std::lock_guard lock(g_hookMutex);
        if (g_interruptHook && !g_interruptHook(path))
            return TQ_ERR_FILE_IO; // stopped before the rename, as an interruption would
    }
    // The rename replaces whatever has the name (a link itself, never what it points to).
    if (::renameat(folder.fd, temporary.c_str(), folder.fd, name.c_str()) != 0) {
        ::unlinkat(folder.fd, temporary.c_str(), 0);
        return TQ_ERR_FILE_IO;
    }
    ::fsync(folder.fd); // some file systems (FAT on some kernels) refuse this; the rename is done
    return TQ_OK;
}

int WriteEncryptedFile(const std::string& path, const uint8_t* data, size_t length) {
    // The limit is itself a multiple of 16, so rounding up a permitted length cannot pass it, and
    // the length fits the 32-bit argument of the rounding.
    if ((data == nullptr && length != 0) || length > 0x7FFFFFF0u)
        return TQ_ERR_FILE_IO;
    // The caller's data is const and is enciphered in a copy; the zeros fill the last block, so 20
    // bytes become 32.
    std::vector<uint8_t> cipher(RoundUpToCipherBlock(static_cast<uint32_t>(length), 16), 0);
    if (length > 0)
        std::memcpy(cipher.data(), data, length);
    if (!BuiltInKeyEcb(cipher.data(), cipher.size(), true)) {
        // After a failure the buffer may still hold plain text. After success it holds only
        // enciphered bytes and needs no wiping.
        OPENSSL_cleanse(cipher.data(), cipher.size());
        return TQ_ERR_FILE_IO;
    }
    return WritePlainFile(path, cipher.data(), cipher.size());
}

int WriteEncryptedFileInPlace(const std::string& path, std::vector<uint8_t>& buffer) {
    if (buffer.size() > 0x7FFFFFF0u)
        return TQ_ERR_FILE_IO;
    // Growing the vector may move its storage, so pointers into the buffer taken before this call
    // must not be used afterwards.
    buffer.resize(RoundUpToCipherBlock(static_cast<uint32_t>(buffer.size()), 16), 0);
    if (!BuiltInKeyEcb(buffer.data(), buffer.size(), true)) {
        OPENSSL_cleanse(buffer.data(), buffer.size());
        return TQ_ERR_FILE_IO;
    }
    return WritePlainFile(path, buffer.data(), buffer.size());
}

void SetVtReplaceInterruptHook(std::function<bool(const std::string& path)> hook) {
    std::lock_guard lock(g_hookMutex);
    g_interruptHook = std::move(hook);
}

bool IsVtTemporaryName(std::string_view fileName) {
    // For a name shorter than the prefix, substr returns the whole name, which then simply does
    // not match.
    return fileName.substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix;
}

// --- Double files ------------------------------------------------------------------------------

uint32_t VtLoad32(const uint8_t* p) {
    // Each byte is widened to 32 bits unsigned before the shift, so a high top byte does not shift
    // into the sign of an int. Bytes 78 56 34 12 give 0x12345678 on any host, and p needs no
    // alignment.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t VtLoad16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

void VtStore32(uint8_t* p, uint32_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

void VtStore16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t VtSum32(const uint8_t* data, size_t length) {
    // The sum wraps modulo 2 to the power 32, as unsigned arithmetic does.
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i)
        sum += data[i];
    return sum;
}

DoubleFileRead ReadDoubleFile(const std::string& path0, const std::string& path1, uint32_t magic,
                              size_t minBytes, size_t maxBytes, const DoubleFileCheck& check) {
    DoubleFileRead result;
    std::vector<uint8_t> copies[2];
    const std::string* paths[2] = {&path0, &path1};
    // Magic and sequence take the first 8 bytes, so a smaller minBytes is raised to 8 to keep both
    // loads inside the buffer.
    const size_t needed = minBytes < 8 ? 8 : minBytes;
    for (int i = 0; i < 2; ++i) {
        // The order matters: the length is tested before the magic is loaded, and check sees only
        // copies with enough bytes and the right magic. A copy that fails keeps sequence -1.
        if (ReadEncryptedFile(*paths[i], maxBytes, &copies[i]) != 0 || copies[i].size() < needed ||
            VtLoad32(copies[i].data()) != magic || (check && !check(copies[i])))
            continue;
        result.sequences[i] = VtLoad32(copies[i].data() + 4);
    }
    if (result.sequences[0] < 0 && result.sequences[1] < 0)
        return result;
    // The sequences are held in 64 bits, so -1 lies below every stored 32-bit value and a readable
    // copy beats an unreadable one. With 7 and 8, copy 1 is current; with 5 and -1, copy 0 is.
    result.current = result.sequences[0] > result.sequences[1] ? 0 : 1;
    result.sequence = static_cast<uint32_t>(result.sequences[result.current]);
    result.plain = std::move(copies[result.current]);
    return result;
}

int WriteDoubleFileCopy(const std::string& path0, const std::string& path1, const DoubleFileRead& read,
                        uint8_t* data, size_t length) {
    if (data == nullptr || length < 8)
        return TQ_ERR_FILE_IO;
    // With copy 1 current at sequence 8, this stores 9 and replaces copy 0, so the current copy
    // survives a failed write. When neither copy was readable, copy 0 is written with sequence 1.
    // The read result is not updated, so read again before the next write; otherwise the same copy
    // gets the same sequence.
    VtStore32(data + 4, read.sequence + 1);
    return WriteEncryptedFile(read.other() == 0 ? path0 : path1, data, length);
}

int WriteDoubleFileCopy(const std::string& path0, const std::string& path1, const DoubleFileRead& read,
                        std::vector<uint8_t>& data) {
    if (data.size() < 8)
        return TQ_ERR_FILE_IO;
    // The sequence must be stored before the call below, which enciphers the vector itself;
    // afterwards data no longer holds plain content.
    VtStore32(data.data() + 4, read.sequence + 1);
    return WriteEncryptedFileInPlace(read.other() == 0 ? path0 : path1, data);
}

// --- Folders -----------------------------------------------------------------------------------

int DeleteFolderTree(const std::string& folder) {
    std::string name;
    FdCloser parent{OpenParentNoLinks(folder, O_RDONLY, &name)};
    if (parent.fd < 0)
        return errno == ENOENT ? TQ_OK : TQ_ERR_FILE_IO;
    struct stat st {};
    if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? TQ_OK : TQ_ERR_FILE_IO;
    if (!S_ISDIR(st.st_mode)) {
        // A link (or file) standing where the folder should be is removed itself, never followed.
        return ::unlinkat(parent.fd, name.c_str(), 0) == 0 ? TQ_OK : TQ_ERR_FILE_IO;
    }
    // O_NOFOLLOW makes the open fail if the entry has become a link since it was looked up.
    const int fd = ::openat(parent.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return TQ_ERR_FILE_IO;
    EmptyFolderAt(fd);
    ::close(fd);
    // This is where entries that EmptyFolderAt could not remove show up: the folder is then not
    // empty, its removal fails and the caller gets an error.
    if (::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        return TQ_ERR_FILE_IO;
    return TQ_OK;
}

void DeleteFilesInFolder(const std::string& folder, const char* pattern, bool prefix) {
    const int fd = OpenFolderNoLinks(folder, O_RDONLY);
    if (fd < 0)
        return;
    // The listing uses up the duplicate, while fd stays open for the look-ups and removals that
    // follow.
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (dir == nullptr) {
        if (listFd >= 0)
            ::close(listFd);
        ::close(fd);
        return;
    }
    // Matching names are gathered first and removed after the listing is closed, so the removals
    // cannot disturb readdir.
    std::vector<std::string> names;
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name = e->d_name;
        if (pattern != nullptr) {
            // The comparison is case-sensitive, and an empty pattern matches every name, as a null
            // one does.
            const bool match = prefix ? name.substr(0, std::strlen(pattern)) == pattern
                                      : name.find(pattern) != std::string_view::npos;
            if (!match)
                continue;
        }
        names.emplace_back(name);
    }
    ::closedir(dir);
    for (const std::string& name : names) {
        struct stat st {};
        // The type is checked without following links, so a link fails S_ISREG and stays in place,
        // as sub-folders do.
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            ::unlinkat(fd, name.c_str(), 0);
    }
    ::close(fd);
}
