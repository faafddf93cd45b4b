// The stored data of one virtual terminal: its user index and user files, its configuration image
// and db\sysinfo, and the drive-side operations of a USB-memory handle. Every VtFile operation
// takes the target of a type-5 handle (vt/VtFileStore.h: the stick's root and the terminal ID)
// and returns 0 or a TQ_ status.
//
// Files of the folder talonis_vt_<id> used here (multi-byte fields little-endian):
//   db\ql_user0.db, db\ql_user1.db   user index, double file, encrypted
//   db\<ID as %010u>.dat             one user: header, finger count x 768 bytes, 32-bit sum; encrypted
//   db\config0.db, db\config1.db     configuration image, double file, encrypted
//   db\sysinfo                       system information block (type 65), 168 bytes, plain
#ifndef PORTAVIA_SDK_VT_STORE_H
#define PORTAVIA_SDK_VT_STORE_H

#include "portavia_sdk.h"
#include "vt/VtFileStore.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// --- Drive -------------------------------------------------------------------------------------

// One entry of a stick's root listing.
struct VtListingEntry {
    std::string name;
    bool isDirectory = false; // a real folder (a symbolic link is not one)
};

// The terminal ID a root entry stands for: true only for a folder named exactly "talonis_vt_"
// followed by a decimal number without leading zeros that fits in 32 bits.
bool ParseVirtualTerminalFolder(const VtListingEntry& entry, uint32_t* terminalId);
// The IDs of the virtual terminals in a listing, in listing order, at most 8.
std::vector<uint32_t> VirtualTerminalsInListing(const std::vector<VtListingEntry>& entries);
// Lists the stick's root. 0, or -260 when the listing cannot start.
int ListStickRoot(const std::string& root, std::vector<VtListingEntry>* entries);

// Serve TQ_GetDeviceID/TQ_GetTalonisID and TQ_SearchTalonis/TQ_SearchDevice on a type-5 handle:
// -101, -260 as ResolveVirtualTerminal; -306 when the stick lists no terminal.
int GetFirstVirtualTerminalID(int handle, uint32_t* id);
// Copies the slot's count and IDs (ids must hold 8).
int ListVirtualTerminals(int handle, uint32_t* ids, int* count);

// --- Users -------------------------------------------------------------------------------------

constexpr uint32_t kVtUserIndexMagic = 0x1F1F3F3F;
constexpr size_t kVtUserIndexHeaderSize = 16;
constexpr uint32_t kVtLargeTerminalId = 1536; // from this ID on, the large capacities
constexpr uint32_t kVtTemplateSoftLimit = 9720;
constexpr uint32_t kVtOperationModeUnlimited = 1042;
constexpr uint16_t kVtExtendedRecordVersion = 19;

struct VtCapacity {
    uint32_t users;
    uint32_t templates;
};
VtCapacity VtCapacityFor(uint32_t terminalId);

// The current user index: its figures and listed IDs.
struct VtUserIndex {
    DoubleFileRead file;
    uint32_t users = 0;
    uint32_t templates = 0;
    std::vector<uint32_t> ids; // the listed IDs (users of them)
};
// 0, or -260 when neither copy can be read (a copy whose user count exceeds the capacity of the
// terminal ID is unreadable).
int ReadUserIndex(const VtTarget& target, VtUserIndex* index);
// "db\\%010u.dat"
std::string VtUserFileName(uint32_t userId);

// One user file. A file whose record version (16 bits at 4) is 19 holds the 148-byte extended
// header, any other the 116-byte one; either reads into either form (the extended fields of a
// short header read as zeros). withTemplates also reads the templates and tests the sum.
// 0, or -304 when unreadable, shorter than it says, holding more than 5 fingers or with a wrong sum.
int ReadUserFile(const VtTarget& target, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates,
                 bool withTemplates);

int VtFileGetUserDBInfo(const VtTarget& target, int* users, int* templates);
int VtFileEnrollUser(const VtTarget& target, const TQUserHeader* header, const uint8_t* templates);
int VtFileEnrollUserEx(const VtTarget& target, const TQUserHeaderEx* header, const uint8_t* templates);
int VtFileDeleteUser(const VtTarget& target, uint32_t userId);
int VtFileGetUserInfo(const VtTarget& target, uint32_t userId, TQUserHeader* header);
int VtFileGetUserInfoEx(const VtTarget& target, uint32_t userId, TQUserHeaderEx* header);
int VtFileGetUser(const VtTarget& target, uint32_t userId, TQUserHeader* header, uint8_t* templates);
int VtFileGetUserEx(const VtTarget& target, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates);
// All headers in index order; headers must hold as many as the index lists (VtFileGetUserDBInfo).
// -307 when the index lists more than TQ_USER_LIST_MAX users; -304 when a file cannot be read.
int VtFileGetAllUserInfo(const VtTarget& target, TQUserHeader* headers, int* count);
int VtFileGetAllUserInfoEx(const VtTarget& target, TQUserHeaderEx* headers, int* count);

// --- Configuration -----------------------------------------------------------------------------

constexpr uint32_t kVtConfigMagic = 0x1F1F1F1F;
constexpr size_t kVtConfigHeaderSize = 12;
constexpr size_t kVtConfigImageSize = 15876;
constexpr size_t kVtSysInfoSize = 168;
constexpr int kVtSysInfoType = 65;

struct VtConfigPlace {
    int type;
    uint32_t size;
    uint32_t offset;
};
// The place of a type in the image, or nullptr when the type has none.
const VtConfigPlace* FindConfigPlace(int type);
// Copies a block out of / into the image; -1 when the type has no place.
int ExtractConfigBlock(const uint8_t* image, int type, uint8_t* block, uint32_t* size);
int StoreConfigBlock(uint8_t* image, int type, const uint8_t* block, uint32_t size);
// The current image (kVtConfigImageSize bytes) with its copy. 0, or -260 when neither copy can
// be read, the current one is short or its sum is wrong.
int ReadConfigImage(const VtTarget& target, DoubleFileRead* file);

// type 65: db\sysinfo; other types: the block of the current image and its size (block must hold
// the type's size, at most 6528 bytes).
int VtFileReadConfig(const VtTarget& target, int type, uint32_t* size, uint8_t* block);
// Replaces one block in a new copy of the image: -307 (nothing changed) when size is larger than
// the type's place, except that a 6528-byte write of type 50 or 51 stores its first 72 bytes.
int VtFileWriteConfig(const VtTarget& target, int type, uint32_t size, const uint8_t* block);

#endif
