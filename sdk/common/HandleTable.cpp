/*
 * Keeps a fixed table of connection handles and routes sending and receiving to the transport
 * functions of each handle's type. A handle is an index shared by all the per-handle arrays.
 * AllocateHandle takes an entry, the transfer functions look up its record and then the functions
 * for its type, and FreeHandle gives the entry back. TQ_InitSDK closes what is open and puts the
 * table and the transport functions back to their starting state.
 */
#include "HandleTable.h"

#include "cipher/SdkCipher.h"

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

// FreeHandle changes only the type in a record; the other fields stay until the entry is allocated
// again or TQ_InitSDK runs.
std::array<TQHandleRecord, TQ_MAX_HANDLES> g_records;
// The type of each entry plus one (0 = free, so the table starts free without a constructor);
// the one place that says whether an entry is taken.
std::atomic<int> g_typePlusOne[TQ_MAX_HANDLES];

int LoadType(int handle) {
    return g_typePlusOne[handle].load(std::memory_order_acquire) - 1;
}
void StoreType(int handle, int type) {
    g_typePlusOne[handle].store(type + 1, std::memory_order_release);
}
// Encryption flag and terminal ID given with TQ_SetDeviceID, by handle.
std::array<int, TQ_MAX_HANDLES> g_encryptionFlags = [] {
    std::array<int, TQ_MAX_HANDLES> a;
    a.fill(-1);
    return a;
}();
std::array<uint32_t, TQ_MAX_HANDLES> g_encryptionTerminalIds{};

// The serial each entry got when it was last taken (0 while free): a closed handle and a new one on
// the same entry are two links.
std::atomic<uint64_t> g_linkSerials[TQ_MAX_HANDLES];
// TQ_InitSDK does not reset this counter, so a link opened after it cannot repeat an earlier
// serial.
std::atomic<uint64_t> g_lastLinkSerial{0};

// Serialises taking, freeing and resetting entries. No function here holds it together with
// g_opsMutex.
std::mutex g_allocationMutex;
std::mutex g_opsMutex;
std::array<TransportOps, kTQHandleTypeCount> g_ops = [] {
    std::array<TransportOps, kTQHandleTypeCount> a;
    for (int t = 0; t < kTQHandleTypeCount; ++t)
        a[t] = BuiltInTransportOps(t);
    return a;
}();

bool InRange(int handle) {
    return handle >= 0 && handle < TQ_MAX_HANDLES;
}
bool IsOpen(int handle) {
    return InRange(handle) && LoadType(handle) != TQ_HANDLE_FREE;
}

void PurgeBoth(const TransportOps& ops, int handle) {
    if (ops.purgeInput)
        ops.purgeInput(handle);
    if (ops.purgeOutput)
        ops.purgeOutput(handle);
}

} // namespace

int DefaultTimeoutForType(int type) {
    switch (type) {
    case TQ_HANDLE_TCP:
    case TQ_HANDLE_UDP:
        return 4000;
    case TQ_HANDLE_RS232:
    case TQ_HANDLE_USB:
        return 2000;
    case TQ_HANDLE_RS485:
        return 5000;
    case TQ_HANDLE_SERVER:
        return 6000;
    default:
        return -1;
    }
}

bool SetTransportOps(int type, const TransportOps& ops) {
    if (type < 0 || type >= kTQHandleTypeCount)
        return false;
    std::lock_guard lock(g_opsMutex);
    g_ops[type] = ops;
    return true;
}

// Returns a copy, so callers run the transport functions without holding g_opsMutex during a slow
// transfer.
TransportOps GetTransportOps(int type) {
    if (type < 0 || type >= kTQHandleTypeCount)
        return {};
    std::lock_guard lock(g_opsMutex);
    return g_ops[type];
}

int AllocateHandle(int type) {
    if (type < 0 || type >= kTQHandleTypeCount)
        return -1;
    std::lock_guard lock(g_allocationMutex);
    for (int h = 0; h < TQ_MAX_HANDLES; ++h) {
        if (LoadType(h) != TQ_HANDLE_FREE)
            continue;
        TQHandleRecord& r = g_records[h];
        const int keptTimeout = r.defaultTimeout;
        r = TQHandleRecord{};
        r.type = type;
        r.terminalId = 0;
        r.inputTimeout = kTQInputTimeoutMs;
        // A USB memory handle inherits the entry's previous timeout: if the entry last served TCP
        // with 4000, it starts with 4000. The value is saved above because the reset would wipe
        // it.
        r.defaultTimeout = type == TQ_HANDLE_USB_MEMORY ? keptTimeout : DefaultTimeoutForType(type);
        g_linkSerials[h].store(NextLinkSerial(), std::memory_order_release);
        // Stored last: the release here pairs with the acquire in LoadType, so a thread that sees
        // the entry taken also sees its record and serial.
        StoreType(h, type);
        return h;
    }
    return -1;
}

// Only marks the entry free and does not call the transport's close, so the port or socket must be
// closed separately, as TQ_InitSDK does. Freeing an entry twice in a row changes nothing more.
void FreeHandle(int handle) {
    if (!InRange(handle))
        return;
    std::lock_guard lock(g_allocationMutex);
    g_records[handle].type = TQ_HANDLE_FREE;
    g_encryptionFlags[handle] = -1;
    StoreType(handle, TQ_HANDLE_FREE);
    g_linkSerials[handle].store(0, std::memory_order_release);
}

uint64_t NextLinkSerial() {
    return g_lastLinkSerial.fetch_add(1, std::memory_order_acq_rel) + 1;
}

uint64_t HandleLinkSerial(int handle) {
    return InRange(handle) ? g_linkSerials[handle].load(std::memory_order_acquire) : 0;
}

// The record belongs to the table. After FreeHandle the pointer still addresses the same entry,
// which may by then describe another link.
TQHandleRecord* GetHandleRecord(int handle) {
    return IsOpen(handle) ? &g_records[handle] : nullptr;
}

bool IsHandleOfType(int handle, int type) {
    return InRange(handle) && type != TQ_HANDLE_FREE && LoadType(handle) == type;
}

// Only the flag 1 counts as encrypted; GetHandleEncryptionFlag returns the stored value as it is,
// with -1 for none.
bool IsHandleEncrypted(int handle) {
    return InRange(handle) && g_encryptionFlags[handle] == 1;
}

int GetHandleEncryptionFlag(int handle) {
    return InRange(handle) ? g_encryptionFlags[handle] : -1;
}

int ReceiveOnHandle(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return -1;
    if (length == 0)
        return 0;
    const TransportOps ops = GetTransportOps(r->type);
    if (ops.receive == nullptr)
        return -1;
    const int got = ops.receive(handle, buffer, length, timeoutMs);
    // A short transfer also purges: 5 bytes received out of 8 empties both directions, yet the
    // caller still gets 5. The sign is tested before the cast, which would turn -1 into a large
    // length.
    if (got < 0 || static_cast<uint32_t>(got) != length)
        PurgeBoth(ops, handle);
    return got;
}

// Unlike ReceiveOnHandle, a zero length is still passed to the transport.
int SendOnHandle(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return -1;
    const TransportOps ops = GetTransportOps(r->type);
    if (ops.send == nullptr)
        return -1;
    const int sent = ops.send(handle, buffer, length, timeoutMs);
    if (sent < 0 || static_cast<uint32_t>(sent) != length)
        PurgeBoth(ops, handle);
    return sent;
}

int GetTimeoutForSize(int handle, uint32_t length) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return -1;
    const TransportOps ops = GetTransportOps(r->type);
    return ops.timeoutForSize ? ops.timeoutForSize(handle, length) : -1;
}

extern "C" int TQ_InitSDK(void) {
    // Close what is still open through its own transport, so that ports and sockets are released.
    for (int h = 0; h < TQ_MAX_HANDLES; ++h) {
        const int type = LoadType(h);
        if (type == TQ_HANDLE_FREE)
            continue;
        // Uses the functions installed now, including those from SetTransportOps, so this loop
        // must run before the built-in ones are restored below.
        const TransportOps ops = GetTransportOps(type);
        if (ops.close)
            ops.close(h);
        FreeHandle(h);
    }
    {
        std::lock_guard lock(g_allocationMutex);
        for (int h = 0; h < TQ_MAX_HANDLES; ++h) {
            // Default timeouts survive even this reset, so a later USB memory handle can still
            // inherit one.
            const int keptTimeout = g_records[h].defaultTimeout;
            g_records[h] = TQHandleRecord{};
            g_records[h].defaultTimeout = keptTimeout;
            g_encryptionFlags[h] = -1;
            g_encryptionTerminalIds[h] = 0;
            StoreType(h, TQ_HANDLE_FREE);
            g_linkSerials[h].store(0, std::memory_order_release);
        }
    }
    {
        std::lock_guard lock(g_opsMutex);
        for (int t = 0; t < kTQHandleTypeCount; ++t)
            g_ops[t] = BuiltInTransportOps(t);
    }
    InitTemplateCipher();
    return TQ_OK;
}

extern "C" int TQ_SetTalonisID(int handle, uint32_t terminalId) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    r->terminalId = terminalId;
    return TQ_OK;
}

extern "C" int TQ_SetDeviceID(int handle, uint32_t terminalId, int encryption) {
    const int rc = TQ_SetTalonisID(handle, terminalId);
    // This return also protects the writes below, which index the arrays without a range check of
    // their own.
    if (rc != TQ_OK)
        return rc;
    g_encryptionFlags[handle] = encryption;
    g_encryptionTerminalIds[handle] = terminalId;
    return TQ_OK;
}

extern "C" int TQ_SetDefaultTimeout(int handle, int milliseconds) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    // Stored without a range check. It lasts until the entry is allocated again for a type other
    // than USB memory.
    r->defaultTimeout = milliseconds;
    return TQ_OK;
}

extern "C" int TQ_SetInputTimeout(int handle, int milliseconds) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    r->inputTimeout = milliseconds;
    return TQ_OK;
}
