// Configuration blocks: the generic read and write (commands 48 and 49), the wrappers by type and
// template protection through the encryption block.
#include "terminal/TerminalConfig.h"

#include "cipher/SdkCipher.h"
#include "common/HandleTable.h"
#include "common/LittleEndian.h"
#include "packet/TerminalExchange.h"
#include "terminal/VirtualTerminalHook.h"

#include <cstddef>
#include <cstring>

// Reads and writes a terminal's configuration blocks by type number, with a size table that
// supplies the length for the typed wrappers. Reads pass through ReadConfigInto and writes through
// TQ_WriteConfig, and both hand USB memory handles to the virtual terminal instead of the line.
// Template protection rests on two blocks: a flag in the encryption block and a byte in the
// fingerprint block, which the functions at the end keep from being set together.
static_assert(sizeof(TQEncryptionConfig) == 48);
static_assert(offsetof(TQEncryptionConfig, key) == 1);
// The protection checks below read this field from raw bytes at offset 36, so moving it would
// break them without a compile error there.
static_assert(offsetof(TQEncryptionConfig, protection32) == 36);

namespace {

constexpr uint16_t kCmdReadConfig = 48;
constexpr uint16_t kCmdWriteConfig = 49;
constexpr int kWriteReplyMs = 5000;
constexpr uint32_t kEncryptionBlockSize = 48;
constexpr uint32_t kFingerprintBlockSize = 48;

struct BlockSize {
    int type;
    uint32_t size;
};

// Sizes in bytes, used as the exact length of a typed write and as the largest length of a read. A
// type that is not listed has size 0 in ConfigBlockSize.
constexpr BlockSize kBlockSizes[] = {
    {TQ_CONFIG_FINGERPRINT, 48},      {TQ_CONFIG_IO, 276},          {TQ_CONFIG_RELAY, 48},
    {TQ_CONFIG_ENCRYPTION, 48},       {TQ_CONFIG_IP, 204},          {TQ_CONFIG_WLAN, 820},
    {TQ_CONFIG_SERIAL, 32},           {TQ_CONFIG_USB, 32},          {TQ_CONFIG_DISPLAY, 64},
    {TQ_CONFIG_OPMODE, 32},           {TQ_CONFIG_TNA_EVENT, 320},   {TQ_CONFIG_TNA_EVENT_EX, 6528},
    {TQ_CONFIG_ENTRANCE_LIMIT, 6528}, {TQ_CONFIG_SYSINFO, 168},     {TQ_CONFIG_WIEGAND, 300},
    {TQ_CONFIG_READER, 12288},        {TQ_CONFIG_READER_INFO, 236}, {TQ_CONFIG_DOOR, 140},
    {TQ_CONFIG_INPUT, 832},           {TQ_CONFIG_OUTPUT, 6528},     {TQ_CONFIG_ZONE, 5596},
};

// An unlisted type may fill up to TQ_CONFIG_MAX_BLOCK bytes, so the caller's buffer must be that
// large.
uint32_t ReadCapacity(int type) {
    const uint32_t size = ConfigBlockSize(type);
    return size != 0 ? size : TQ_CONFIG_MAX_BLOCK;
}

int ReadTyped(int handle, int type, void* buffer) {
    uint32_t size = 0;
    return ReadConfigInto(handle, type, buffer, ReadCapacity(type), &size);
}

int WriteTyped(int handle, int type, const void* block) {
    return TQ_WriteConfig(handle, type, ConfigBlockSize(type), block);
}

} // namespace

uint32_t ConfigBlockSize(int type) {
    for (const BlockSize& b : kBlockSizes) {
        if (b.type == type)
            return b.size;
    }
    return 0;
}

// Reads one block of at most capacity bytes. The size is cleared first and set again only on
// success, so after an error it is 0.
int ReadConfigInto(int handle, int type, void* buffer, uint32_t capacity, uint32_t* size) {
    if (size != nullptr)
        *size = 0;
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // The type travels in a 16-bit field; without the range test 65584 would be cut to 48 and ask
    // for a different block.
    if (buffer == nullptr || size == nullptr || type < 0 || type > 0xFFFF)
        return TQ_ERR_OUT_OF_RANGE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY)) {
        // The virtual terminal writes whole blocks of its table: hand it a buffer of the largest.
        uint8_t block[TQ_CONFIG_MAX_BLOCK] = {};
        uint32_t got = 0;
        const int rc = CallVirtualTerminal<&TQ_ReadConfig>(handle, type, &got, block);
        if (rc != TQ_OK)
            return rc;
        // The second test guards the copy's source: a capacity above the local block's size would
        // otherwise let the copy read past it.
        if (got > capacity || got > sizeof block)
            return TQ_ERR_CHUNK_TOO_LONG;
        std::memcpy(buffer, block, got);
        *size = got;
        return TQ_OK;
    }
    const TQRequest request{.command = kCmdReadConfig, .param = static_cast<uint16_t>(type)};
    uint32_t got = 0;
    // The reply goes to a local buffer larger than 48 bytes so that an overlong block arrives and
    // can be told apart: 60 bytes give TQ_ERR_BAD_PACKET, not a capacity error.
    if (type == TQ_CONFIG_ENCRYPTION) {
        // Any length but 48 is a bad block, a longer one included.
        uint8_t block[TQ_CONFIG_MAX_BLOCK];
        const int rc = TQRequestedTransfer(handle, request, block, sizeof block, &got);
        if (rc != TQ_OK)
            return rc;
        if (got != kEncryptionBlockSize)
            return TQ_ERR_BAD_PACKET;
        if (got > capacity)
            return TQ_ERR_CHUNK_TOO_LONG;
        std::memcpy(buffer, block, got);
        *size = got;
        return TQ_OK;
    }
    const int rc = TQRequestedTransfer(handle, request, static_cast<uint8_t*>(buffer), capacity, &got);
    if (rc != TQ_OK)
        return rc;
    *size = got;
    return TQ_OK;
}

extern "C" {

int TQ_ReadConfig(int handle, int type, uint32_t* size, void* buffer) {
    return ReadConfigInto(handle, type, buffer, ReadCapacity(type), size);
}

int TQ_WriteConfig(int handle, int type, uint32_t size, const void* block) {
    if (GetHandleRecord(handle) == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (IsHandleOfType(handle, TQ_HANDLE_USB_MEMORY))
        return CallVirtualTerminal<&TQ_WriteConfig>(handle, type, size, block);
    // A null block is allowed when size is 0, as there is nothing to send.
    if ((block == nullptr && size != 0) || type < 0 || type > 0xFFFF)
        return TQ_ERR_OUT_OF_RANGE;
    TQRequest announcement{.command = kCmdWriteConfig,
                           .param = static_cast<uint16_t>(type),
                           .word1 = size,
                           .replyTimeoutMs = kWriteReplyMs};
    // Copied before the broadcast flag is set, so that only the announcement is broadcast and the
    // request for the transfer itself keeps the flag unset.
    const TQRequest transfer = announcement;
    // The system-information block is announced to every terminal on the line.
    if (type == TQ_CONFIG_SYSINFO)
        announcement.broadcast = true;
    return TQAnnouncedTransfer(handle, announcement, static_cast<const uint8_t*>(block), size, kWriteReplyMs,
                               &transfer);
}

// Defines a read and a write for one block type. Neither takes a length, so the caller's buffer
// must match the table: 276 bytes for IO, 204 for IP.
#define PORTAVIA_CONFIG_PAIR(Name, type)                                                                     \
    int TQ_Read##Name##Config(int handle, void* buffer) {                                                    \
        return ReadTyped(handle, type, buffer);                                                              \
    }                                                                                                        \
    int TQ_Write##Name##Config(int handle, const void* block) {                                              \
        return WriteTyped(handle, type, block);                                                              \
    }

PORTAVIA_CONFIG_PAIR(IO, TQ_CONFIG_IO)
PORTAVIA_CONFIG_PAIR(Relay, TQ_CONFIG_RELAY)
PORTAVIA_CONFIG_PAIR(IP, TQ_CONFIG_IP)
PORTAVIA_CONFIG_PAIR(WLAN, TQ_CONFIG_WLAN)
PORTAVIA_CONFIG_PAIR(Serial, TQ_CONFIG_SERIAL)
PORTAVIA_CONFIG_PAIR(USB, TQ_CONFIG_USB)
PORTAVIA_CONFIG_PAIR(Display, TQ_CONFIG_DISPLAY)
PORTAVIA_CONFIG_PAIR(OPMode, TQ_CONFIG_OPMODE)
PORTAVIA_CONFIG_PAIR(TnaEvent, TQ_CONFIG_TNA_EVENT)
PORTAVIA_CONFIG_PAIR(TnaEventEx, TQ_CONFIG_TNA_EVENT_EX)
PORTAVIA_CONFIG_PAIR(EntranceLimit, TQ_CONFIG_ENTRANCE_LIMIT)
PORTAVIA_CONFIG_PAIR(Wiegand, TQ_CONFIG_WIEGAND)
PORTAVIA_CONFIG_PAIR(Door, TQ_CONFIG_DOOR)
PORTAVIA_CONFIG_PAIR(Input, TQ_CONFIG_INPUT)
PORTAVIA_CONFIG_PAIR(Output, TQ_CONFIG_OUTPUT)
PORTAVIA_CONFIG_PAIR(Zone, TQ_CONFIG_ZONE)

#undef PORTAVIA_CONFIG_PAIR

int TQ_ReadFingerprintConfig(int handle, void* buffer) {
    return ReadTyped(handle, TQ_CONFIG_FINGERPRINT, buffer);
}

int TQ_ReadEncryptionConfig(int handle, void* buffer) {
    return ReadTyped(handle, TQ_CONFIG_ENCRYPTION, buffer);
}

int TQ_ReadSysInfoConfig(int handle, void* buffer) {
    return ReadTyped(handle, TQ_CONFIG_SYSINFO, buffer);
}

// Asks the terminal for its encryption block before writing, so each call costs an extra exchange,
// and a failed read stops the write.
int TQ_WriteFingerprintConfig(int handle, const void* block) {
    if (block == nullptr)
        return GetHandleRecord(handle) == nullptr ? TQ_ERR_INVALID_HANDLE : TQ_ERR_OUT_OF_RANGE;
    uint8_t encryption[kEncryptionBlockSize] = {};
    const int rc = TQ_ReadEncryptionConfig(handle, encryption);
    if (rc != TQ_OK)
        return rc;
    const uint8_t* fingerprint = static_cast<const uint8_t*>(block);
    // Refused only when both are set: with protection on, a block whose protected byte is 0 still
    // goes through, which TQ_SetProtection relies on.
    if (GetLeU32(encryption + 36) != 0 && fingerprint[TQ_FINGERPRINT_PROTECTED_BYTE] != 0)
        return TQ_ERR_TEMPLATE_PROTECTED;
    return TQ_WriteConfig(handle, TQ_CONFIG_FINGERPRINT, kFingerprintBlockSize, block);
}

// The key is encrypted in place, so the caller's block comes back changed. Put the plain key in
// again before reusing the block, or it is encrypted twice.
int TQ_WriteEncryptionConfig(int handle, TQEncryptionConfig* block) {
    if (block == nullptr)
        return GetHandleRecord(handle) == nullptr ? TQ_ERR_INVALID_HANDLE : TQ_ERR_OUT_OF_RANGE;
    const int rc = EncryptWithBuiltInKey(block->key, block->key, sizeof block->key, sizeof block->key);
    if (rc < 0)
        return rc;
    return TQ_WriteConfig(handle, TQ_CONFIG_ENCRYPTION, kEncryptionBlockSize, block);
}

// Turning protection on first clears the protected byte in the fingerprint block and only then
// writes the encryption block. An error in the first part returns before protection is switched
// on. Turning it off skips the fingerprint block and ignores the key, which may be null.
int TQ_SetProtection(int handle, int flag, const char* key) {
    // Only the low byte counts: a flag of 256 turns protection off, and 257 stores 1.
    const uint8_t on = static_cast<uint8_t>(flag & 0xFF);
    TQEncryptionConfig block{};
    block.protection = on;
    block.protection32 = on;
    if (on != 0) {
        if (key == nullptr)
            return GetHandleRecord(handle) == nullptr ? TQ_ERR_INVALID_HANDLE : TQ_ERR_OUT_OF_RANGE;
        // A shorter key leaves the rest of the field zero, and a longer one is cut to the field;
        // no terminator is needed at full length.
        std::memcpy(block.key, key, strnlen(key, sizeof block.key));
        uint8_t fingerprint[kFingerprintBlockSize] = {};
        int rc = TQ_ReadFingerprintConfig(handle, fingerprint);
        if (rc != TQ_OK)
            return rc;
        fingerprint[TQ_FINGERPRINT_PROTECTED_BYTE] = 0;
        rc = TQ_WriteFingerprintConfig(handle, fingerprint);
        if (rc != TQ_OK)
            return rc;
    }
    // The block is local, so the encryption in place does not touch the caller's key string.
    return TQ_WriteEncryptionConfig(handle, &block);
}

// Gives 1 for any nonzero stored value, not the value itself. On an error the flag is left as it
// was.
int TQ_GetProtectionInfo(int handle, uint8_t* flag) {
    if (flag == nullptr)
        return GetHandleRecord(handle) == nullptr ? TQ_ERR_INVALID_HANDLE : TQ_ERR_OUT_OF_RANGE;
    uint8_t encryption[kEncryptionBlockSize] = {};
    const int rc = TQ_ReadEncryptionConfig(handle, encryption);
    if (rc != TQ_OK)
        return rc;
    *flag = GetLeU32(encryption + 36) != 0 ? 1 : 0;
    return TQ_OK;
}

} // extern "C"
