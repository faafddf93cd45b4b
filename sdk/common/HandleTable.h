// The terminal handle table: 256 handle records, the per-handle encryption flags and the
// per-transport operation tables through which every byte of a TQ_ handle passes.
//
// For the layers above (packet layer, transports, commands, virtual terminal, LAN, server relay):
// - An open call does: h = AllocateHandle(type); if (h < 0) return TQ_ERR_NO_FREE_HANDLE;
//   set up the transport in GetHandleRecord(h) (fd, peer, device...); on failure FreeHandle(h).
// - A close call checks IsHandleOfType(h, type) (else TQ_ERR_INVALID_HANDLE), releases the
//   transport object and calls FreeHandle(h).
// - The packet layer moves bytes only through SendOnHandle / ReceiveOnHandle and asks
//   GetTimeoutForSize for the time allowed for each data block.
// - A transport plugs in by filling its TransportOps in BuiltInTransportOps (TransportTable.cpp);
//   TQ_InitSDK copies those into the live table. Tests may replace one type's operations with
//   SetTransportOps after TQ_InitSDK (see tests/sdk/support/FakeTransport.h).
//
// Threads: AllocateHandle and FreeHandle are safe to call from several threads at once. A
// handle's record belongs to the one thread that uses the handle; records are never moved.
#ifndef PORTAVIA_SDK_HANDLE_TABLE_H
#define PORTAVIA_SDK_HANDLE_TABLE_H

#include "portavia_sdk.h"

#include <netinet/in.h>

#include <cstdint>

// One handle's state. Which transport fields are used depends on the type.
struct TQHandleRecord {
    int type = TQ_HANDLE_FREE;  // a TQHandleType, or -1 when free
    uint32_t terminalId = 0;    // carried in the header of every packet sent on the handle
    int defaultTimeout = 0;     // ms: reply packets, and the header and trailer of each data chunk
    int inputTimeout = 0;       // ms: commands that wait for a person at the terminal
    int fd = -1;                // socket (types 0, 1, 6) or serial port (types 2, 4)
    void* object = nullptr;     // USB device handle (3), virtual terminal slot (5), test transport
    int baudRate = 0;           // serial line speed (types 2, 4)
    sockaddr_in peer{};         // the terminal's or server's IPv4 address and port (types 0, 1, 6)
    void* tlsSession = nullptr; // TLS connection object (type 6)
};

// Operations of one transport. Any entry may be null: the dispatchers below then report -1
// (or do nothing, for the purges and close).
struct TransportOps {
    // Bytes received or sent (up to length), or -1 on failure. timeoutMs bounds the whole call.
    int (*receive)(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) = nullptr;
    int (*send)(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) = nullptr;
    // Milliseconds allowed for moving length bytes.
    int (*timeoutForSize)(int handle, uint32_t length) = nullptr;
    // 0, or -1 for a handle of another type.
    int (*purgeInput)(int handle) = nullptr;
    int (*purgeOutput)(int handle) = nullptr;
    // Releases the transport object and frees the handle (the transport's TQ_Close* call).
    int (*close)(int handle) = nullptr;
};

constexpr int kTQHandleTypeCount = 7;    // TQHandleType 0..6
constexpr int kTQInputTimeoutMs = 10000; // input time-out of a new handle

// The operations that TQ_InitSDK installs for a type (TransportTable.cpp). Types without a
// transport yet have null send/receive; the time-out-for-size formulas are always there.
TransportOps BuiltInTransportOps(int type);

// Replaces the live operations of one type (until the next TQ_InitSDK). For tests and for
// transports that are set up at run time. Returns false for a type outside 0..6.
bool SetTransportOps(int type, const TransportOps& ops);
// The live operations of a type (a copy), or empty operations for a type outside 0..6.
TransportOps GetTransportOps(int type);

// Lowest free handle, set up for the type (terminal ID 0, input time-out 10000 ms, the type's
// default time-out; type 5 keeps the entry's old default time-out). -1 when all 256 are taken
// or the type is outside 0..6. The encryption flag is left as it is (-1 for a free entry), so a
// new handle is plain.
int AllocateHandle(int type);
// Marks the entry free and its encryption flag -1. Does nothing outside 0..255.
void FreeHandle(int handle);
// A serial never given before (from 1 up): the identity of a link when it opens. Handles and the
// module line take theirs from here, so no two links anywhere share one.
uint64_t NextLinkSerial();
// The serial the handle got when it was opened, 0 for a free handle or one out of range. A link that
// closed and a later one on the same handle number have different serials.
uint64_t HandleLinkSerial(int handle);
// The record of an open handle, or nullptr when the handle is outside 0..255 or free.
TQHandleRecord* GetHandleRecord(int handle);
bool IsHandleOfType(int handle, int type);
// True when the handle is in range and its encryption flag is 1.
bool IsHandleEncrypted(int handle);
// The encryption flag and terminal ID given with TQ_SetDeviceID (flag -1 for a free entry).
int GetHandleEncryptionFlag(int handle);

// The transport's receive; -1 for an invalid handle; 0 without calling the transport when
// length is 0. A result other than length runs purge input, then purge output.
int ReceiveOnHandle(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
// The transport's send; -1 for an invalid handle; purges the same way after a short write.
int SendOnHandle(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);
// Milliseconds for moving length bytes on the handle's transport; -1 for an invalid handle or a
// type without a formula (the USB-memory virtual terminal).
int GetTimeoutForSize(int handle, uint32_t length);

// Default reply time-out of a fresh handle of the type (ms), or -1 for type 5 and unknown types.
int DefaultTimeoutForType(int type);

#endif
