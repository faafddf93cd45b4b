// The TLS link to the server program: handle type 6. TQ_OpenServer and TQ_CloseServer are in
// portavia_sdk.h ("Server relay over TLS"); this is the transport underneath, which the handle
// table dispatches to like any other, and the one TLS context of the process.
//
// The context is made by the first TQ_OpenServer that reaches the server and lives until the
// process ends; the credentials (ServerSettings.h) are loaded into it once, and again by a later
// open only when they failed to load. Opens on several threads at once set it up exactly once.
// Each handle has its own TLS session; OpenSSL 3 locks its own shared state.
#ifndef PORTAVIA_SDK_SERVER_LINK_H
#define PORTAVIA_SDK_SERVER_LINK_H

#include "common/HandleTable.h"

#include <cstdint>

// Sets the receive, send, purge and close operations of type 6 in ops (other types untouched).
void FillServerTransportOps(int type, TransportOps& ops);

// Receive: gathers up to length decrypted bytes; stops with what arrived once timeoutMs have
// passed since the start, however the bytes trickle in (0 when nothing came). -1 on a TLS or socket error, a
// closed session, or a handle of another type.
int ServerTlsReceive(int handle, uint8_t* buffer, uint32_t length, int timeoutMs);
// Send: all length bytes, each wait for writability at most timeoutMs; -1 when it does not come,
// on a TLS error, or for a handle of another type.
int ServerTlsSend(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs);

// Hands OpenSSL the pass phrase of the client key (userdata: the std::string holding it) when it
// fits its buffer; otherwise supplies nothing.
int TlsPasswordCallback(char* buffer, int size, int rwflag, void* userdata);

// For tests: the context (null before the first set-up) and how many times credentials were
// loaded into it successfully.
void* ServerTlsContext();
uint64_t ServerTlsCredentialLoads();
// For tests: frees the context, so that the next open sets everything up again as the first open
// of a process does. Only while no server handle is open.
void ResetServerTlsContext();

#endif
