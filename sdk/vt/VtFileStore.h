// File primitives of the USB-memory virtual terminal: the four USB-memory slots, the target of a
// type-5 handle, paths on the stick, encrypted files, atomic replacement and double files.
//
// A stick is a folder (its mount point, or any folder in tests) that holds the marker file
// "usb_talonis_vt" and one folder "talonis_vt_<id>" per virtual terminal. Relative paths are
// written as the terminal writes them ("db\\ql_user0.db", "default/Vever/Scan.wav"): both "\\"
// and "/" separate folders.
//
// For the command files that serve a type-5 handle:
//     VtTarget t;
//     if (int rc = ResolveVirtualTerminal(handle, &t); rc != 0) return rc;   // -101 / -260
//     std::string path = VtPath(t, "db\\actable");
//     std::vector<uint8_t> plain;
//     if (ReadEncryptedFile(path, kMaxBytes, &plain) != 0) ...               // unreadable
//     WriteEncryptedFile(path, plain.data(), plain.size());                  // 0 or -304
// Double files (two copies with a 32-bit sequence at offset 4):
//     DoubleFileRead d = ReadDoubleFile(t, "log\\log_hdr_0", "log\\log_hdr_1", magic, minBytes);
//     if (d.current < 0) return -260;  d.plain is the current copy; write with
//     WriteDoubleFile(t, paths..., d, plain, length), which stores sequence + 1 in the other copy.
//
// Every write replaces its file atomically: a new file is written beside it (same folder), synced,
// renamed over the old one and the folder is synced, so an interrupted write leaves the old file
// whole. Encryption happens in memory; no plain temporary file is ever written.
//
// Threads: the slot table has its own lock; file operations keep no state.
#ifndef PORTAVIA_SDK_VT_FILE_STORE_H
#define PORTAVIA_SDK_VT_FILE_STORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr int kVtSlotCount = 4;
constexpr int kVtMaxTerminalsPerStick = 8;
constexpr const char* kVtMarkerFile = "usb_talonis_vt";
constexpr const char* kVtFolderPrefix = "talonis_vt";

// One USB-memory slot.
struct UsbMemorySlot {
    bool inUse = false;
    std::string root;      // the stick's root folder (stands in for the drive letter)
    int terminalCount = 0; // virtual-terminal folders found at open (at most 8)
    uint32_t terminalIds[kVtMaxTerminalsPerStick] = {};
    uint64_t openSerial = 0; // grows with every open of any slot; tells reopened slots apart
    int handle = -1;         // the USB-memory handle that holds the slot
};

// What a command on a type-5 handle works on.
struct VtTarget {
    int slot = -1;
    uint64_t openSerial = 0; // the slot's open serial (key per-slot state on slot + serial)
    std::string root;        // the stick's root folder
    uint32_t terminalId = 0; // the handle's terminal ID: selects the folder
};

// --- Slots -------------------------------------------------------------------------------------

// Clears all slots (done once before the first open of the process).
void ClearUsbMemorySlots();
// Takes the first free slot for the root and an open type-5 handle, and stores the slot in the
// handle's record: the slot's number, or -1 when all four are in use. A slot whose handle was
// freed without closing it (TQ_InitSDK) counts as free.
int ClaimUsbMemorySlot(const std::string& root, int handle);
// Frees a slot (in-use flag, root, count and IDs).
void ReleaseUsbMemorySlot(int slot);
// Replaces the slot's list of virtual terminals (at most 8 are kept).
void SetUsbMemorySlotTerminals(int slot, const std::vector<uint32_t>& ids);
// A copy of the slot, or a slot that is not in use for a number outside 0..3.
UsbMemorySlot GetUsbMemorySlot(int slot);

// The slot number held by an open type-5 handle, or -1 (not an open USB-memory handle).
int UsbMemorySlotOfHandle(int handle);
// -101 unless the handle is an open USB-memory handle, -260 unless its slot is in use; else 0
// with the target filled in.
int ResolveVirtualTerminal(int handle, VtTarget* target);

// --- Paths -------------------------------------------------------------------------------------

// root + "/" + relative, every "\\" of relative turned into "/" (nothing is taken from the root's
// first character). An empty root leaves the relative path relative.
std::string VtJoinPath(const std::string& root, std::string_view relative);
// "talonis_vt_<id>"
std::string VtFolderName(uint32_t terminalId);
// root/talonis_vt_<id>
std::string VtFolderPath(const VtTarget& target);
// root/talonis_vt_<id>/relative
std::string VtPath(const VtTarget& target, std::string_view relative);
// root/usb_talonis_vt
std::string VtMarkerPath(const std::string& root);
// True when the stick's marker file is a regular file that can be opened for reading.
bool VtMarkerReadable(const std::string& root);
// True when the folder exists and no link lies on its path.
bool VtFolderExists(const std::string& folder);

// Paths on the stick are walked from the file system's root one folder at a time without
// following a symbolic link (TQ_OpenUSBMemory keeps the stick's root with its links resolved): a
// link on the stick, wherever it points, is never read, written or deleted through. A file to read
// must be a regular file; it is opened without waiting, so a FIFO or a device is refused at once.

// --- Plain and encrypted files -----------------------------------------------------------------

// Reads a whole file of the stick of at most maxBytes. 0, or -1 when it cannot be opened or read,
// is not a regular file, has a link on its path, or is longer than maxBytes (nothing is read then).
int ReadPlainFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* content);
// The same for a file the caller names on the PC (a picture or sound to copy): links are followed.
int ReadSourceFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* content);
// A descriptor of a regular file of the stick open for reading (the caller closes it), or -1.
int OpenVtFileForReading(const std::string& path);
// Removes one file of the stick (a link is removed itself). 0 also when it did not exist; -304
// when it cannot be removed, is a folder or has a link on its path.
int RemoveVtFile(const std::string& path);
// Reads a file encrypted with the built-in key and decrypts it in memory; the plain content keeps
// the cipher's zero padding (a multiple of 16 bytes). 0 or -1 as ReadPlainFile; maxBytes bounds
// the stored (encrypted) length.
int ReadEncryptedFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>* plain);
// Replaces a file atomically with length bytes. 0, or -304 (the old file is left as it was; also
// when a link lies on the folder's path).
int WritePlainFile(const std::string& path, const uint8_t* data, size_t length);
// Encrypts length bytes with the built-in key (zero-padded to 16) in memory and replaces the file
// atomically with the result. 0, or -304.
int WriteEncryptedFile(const std::string& path, const uint8_t* data, size_t length);

// The same, enciphering buffer in place (zero-padded to 16; it holds the stored bytes afterwards),
// for large files that need no second copy in memory.
int WriteEncryptedFileInPlace(const std::string& path, std::vector<uint8_t>& buffer);

// Test hook: called with the final path after the new file was written and synced, just before
// it is renamed over the old one. Returning false stops there, as if the program had been
// interrupted: the new file stays beside the old one under its temporary name, the old file is
// untouched and the write reports -304. Pass an empty function to remove the hook.
void SetVtReplaceInterruptHook(std::function<bool(const std::string& path)> hook);
// True for the names of new files that an interrupted replacement leaves behind.
bool IsVtTemporaryName(std::string_view fileName);

// --- Double files ------------------------------------------------------------------------------

// Little-endian fields.
uint32_t VtLoad32(const uint8_t* p);
uint16_t VtLoad16(const uint8_t* p);
void VtStore32(uint8_t* p, uint32_t value);
void VtStore16(uint8_t* p, uint16_t value);
// The plain 32-bit byte sum.
uint32_t VtSum32(const uint8_t* data, size_t length);

// The current copy of a double file: magic at offset 0, sequence at offset 4, both 32 bits.
struct DoubleFileRead {
    int current = -1;                // 0 or 1: the current copy; -1 when neither copy can be read
    int64_t sequences[2] = {-1, -1}; // each copy's sequence, -1 when it cannot be read
    uint32_t sequence = 0;           // the current copy's sequence
    std::vector<uint8_t> plain;      // the current copy, decrypted (padding kept)
    int other() const { return current == 1 ? 0 : 1; } // the copy a write replaces
};

// Extra check of a decrypted copy beyond its magic and length; false makes the copy unreadable.
using DoubleFileCheck = std::function<bool(const std::vector<uint8_t>& plain)>;

// Reads both encrypted copies. A copy counts (sequence >= 0) when it decrypts to at least
// minBytes (and at least 8), its magic matches and check (when given) accepts it. The higher
// sequence is current; on a tie copy 1. maxBytes bounds each stored copy.
DoubleFileRead ReadDoubleFile(const std::string& path0, const std::string& path1, uint32_t magic,
                              size_t minBytes, size_t maxBytes, const DoubleFileCheck& check = {});
// Writes data (length bytes, magic already in place) as the copy other than read.current, with
// the sequence read.sequence + 1 stored at offset 4 (data is changed). 0 or -304.
int WriteDoubleFileCopy(const std::string& path0, const std::string& path1, const DoubleFileRead& read,
                        uint8_t* data, size_t length);
// The same with the data enciphered in place (see WriteEncryptedFileInPlace).
int WriteDoubleFileCopy(const std::string& path0, const std::string& path1, const DoubleFileRead& read,
                        std::vector<uint8_t>& data);

// --- Folders -----------------------------------------------------------------------------------

// Deletes the folder with everything in it. Symbolic links are removed as links, never followed;
// a link on the folder's path gives -304.
// 0 when the folder is gone afterwards (also when it did not exist), -304 otherwise.
int DeleteFolderTree(const std::string& folder);
// Deletes the regular files of one folder (not sub-folders, not links' targets; nothing when a link
// lies on the folder's path): all when pattern
// is null, those whose name contains pattern (prefix false) or begins with it (prefix true).
// Failures of single deletions are ignored.
void DeleteFilesInFolder(const std::string& folder, const char* pattern, bool prefix);

#endif
