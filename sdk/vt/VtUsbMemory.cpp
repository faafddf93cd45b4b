// Opening and closing USB memory sticks, listing and deleting their virtual terminals.
#include "cipher/KeyConfig.h"
#include "common/HandleTable.h"
#include "vt/VtDispatch.h"
#include "vt/VtStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

bool ParseVirtualTerminalFolder(const VtListingEntry& entry, uint32_t* terminalId) {
    if (!entry.isDirectory)
        return false;
    const std::string prefix = std::string(kVtFolderPrefix) + "_";
    // A name equal to the prefix is refused too, so at least one digit must follow.
    if (entry.name.size() <= prefix.size() || entry.name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string_view digits = std::string_view(entry.name).substr(prefix.size());
    // Ten digits are enough for any 32-bit number and cannot overflow the 64-bit sum below. "0" is
    // valid but "07" is not, so each ID has just one folder name.
    if (digits.size() > 10 || (digits.size() > 1 && digits[0] == '0'))
        return false;
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    // Ten digits can still exceed 32 bits: 4294967295 passes and 4294967296 is refused.
    if (value > UINT32_MAX)
        return false;
    if (terminalId != nullptr)
        *terminalId = static_cast<uint32_t>(value);
    return true;
}

std::vector<uint32_t> VirtualTerminalsInListing(const std::vector<VtListingEntry>& entries) {
    std::vector<uint32_t> ids;
    for (const VtListingEntry& e : entries) {
        uint32_t id = 0;
        // Once the list is full, later folders are ignored. ListStickRoot does not sort, so the
        // directory's own order decides which ones are kept.
        if (ids.size() < static_cast<size_t>(kVtMaxTerminalsPerStick) && ParseVirtualTerminalFolder(e, &id))
            ids.push_back(id);
    }
    return ids;
}

int ListStickRoot(const std::string& root, std::vector<VtListingEntry>* entries) {
    entries->clear();
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return TQ_ERR_USBMEM_INVALID;
    // On success the stream owns fd and closedir closes it; on failure it still belongs to this
    // function and is closed by hand.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return TQ_ERR_USBMEM_INVALID;
    }
    while (dirent* e = ::readdir(dir)) {
        struct stat st {};
        // The entry is examined relative to the open directory and without following links, so a
        // link to a folder does not count as a folder. An entry that cannot be examined is listed
        // as no directory.
        const bool isDirectory =
            ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        entries->push_back(VtListingEntry{e->d_name, isDirectory});
    }
    ::closedir(dir);
    return TQ_OK;
}

int GetFirstVirtualTerminalID(int handle, uint32_t* id) {
    VtTarget t;
    if (int rc = ResolveVirtualTerminal(handle, &t); rc != TQ_OK)
        return rc;
    if (!VtMarkerReadable(t.root))
        return TQ_ERR_USBMEM_INVALID;
    // The IDs come from the slot, which TQ_OpenUSBMemory fills, and not from a new listing of the
    // stick.
    const UsbMemorySlot slot = GetUsbMemorySlot(t.slot);
    // Tested before the null check on id, so a stick without terminals reports TQ_ERR_NOT_FOUND
    // even for a null id.
    if (slot.terminalCount <= 0)
        return TQ_ERR_NOT_FOUND;
    if (id == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    *id = slot.terminalIds[0];
    return TQ_OK;
}

int ListVirtualTerminals(int handle, uint32_t* ids, int* count) {
    VtTarget t;
    if (int rc = ResolveVirtualTerminal(handle, &t); rc != TQ_OK)
        return rc;
    if (!VtMarkerReadable(t.root))
        return TQ_ERR_USBMEM_INVALID;
    if (ids == nullptr || count == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    const UsbMemorySlot slot = GetUsbMemorySlot(t.slot);
    // Copies only the used part: 3 terminals are 12 bytes, and the caller's entries after them
    // keep their values.
    std::memcpy(ids, slot.terminalIds, sizeof(uint32_t) * static_cast<size_t>(slot.terminalCount));
    *count = slot.terminalCount;
    return TQ_OK;
}

extern "C" {

// The arguments, keys and marker are checked before a handle is allocated, so those failures have
// nothing to undo. The caller's handle is written last and stays untouched on any error.
int TQ_OpenUSBMemory(const char* drive, int* handle) {
    if (drive == nullptr || drive[0] == '\0')
        return TQ_ERR_USBMEM_INVALID;
    if (handle == nullptr)
        return TQ_ERR_OUT_OF_RANGE;
    // Every file of a virtual terminal is enciphered with the built-in key: without the named
    // file's keys nothing of a stick is read or written (never under the placeholders).
    if (SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED;
    RegisterVirtualTerminalHandlers();
    // The root as the mount point's path without links: every path on the stick is then walked
    // from it without following one.
    char* resolved = ::realpath(drive, nullptr);
    if (resolved == nullptr)
        return TQ_ERR_USBMEM_INVALID;
    const std::string root = resolved;
    // realpath allocated this buffer with malloc; the string above holds its own copy.
    std::free(resolved);
    if (!VtMarkerReadable(root))
        return TQ_ERR_USBMEM_INVALID;
    const int h = AllocateHandle(TQ_HANDLE_USB_MEMORY);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    const int slot = ClaimUsbMemorySlot(root, h);
    if (slot < 0) {
        // The handle was allocated first because the slot records it, so it has to be given back
        // when no slot can be claimed.
        FreeHandle(h);
        return TQ_ERR_USBMEM_ADD;
    }
    // A root that cannot be listed leaves the stick without terminals; the open still succeeds.
    std::vector<VtListingEntry> entries;
    if (ListStickRoot(root, &entries) == TQ_OK)
        SetUsbMemorySlotTerminals(slot, VirtualTerminalsInListing(entries));
    *handle = h;
    return TQ_OK;
}

int TQ_CloseUSBMemory(int handle) {
    const int slot = UsbMemorySlotOfHandle(handle);
    if (slot < 0)
        return TQ_ERR_INVALID_HANDLE;
    // The slot is released only while it still records this handle, so that another handle's slot
    // is left alone. The handle itself is freed in either case.
    if (GetUsbMemorySlot(slot).handle == handle)
        ReleaseUsbMemorySlot(slot);
    FreeHandle(handle);
    return TQ_OK;
}

int TQ_DeleteVirtualTerminal(int handle, uint32_t terminalId) {
    VtTarget t;
    if (int rc = ResolveVirtualTerminal(handle, &t); rc != TQ_OK)
        return rc;
    if (!VtMarkerReadable(t.root))
        return TQ_ERR_USBMEM_INVALID;
    // Only the root of the resolved target is kept: the argument replaces its terminal ID, so the
    // folder deleted is the one the caller names, not the one the handle resolved to.
    t.terminalId = terminalId;
    return DeleteFolderTree(VtFolderPath(t));
}

} // extern "C"
