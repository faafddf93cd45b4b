/*
 * Portavia device SDK: the TQ_ functions (terminals, Quillet Plus readers, virtual terminals, the
 * server program) and the MQ_ functions (module-protocol readers and access controllers).
 *
 * Every function returns 0 on success or a negative status code. Texts are UTF-8.
 * Where a function takes no buffer size, its comment names the largest output it writes.
 */
#ifndef PORTAVIA_SDK_H
#define PORTAVIA_SDK_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ===== Handle table, start-up and status codes ===== */

/* (end of handle table, start-up and status codes) */



/* ===== Terminal packets ===== */

/* (end of terminal packets) */



/* ===== Terminal transports ===== */

/* (end of terminal transports) */



/* ===== Terminal search, clock and control ===== */

/* (end of terminal search, clock and control) */



/* ===== Terminal users and templates ===== */

/* (end of terminal users and templates) */



/* ===== Terminal access tables and blacklist ===== */

/* (end of terminal access tables and blacklist) */



/* ===== Terminal configuration blocks and card commands ===== */

/* (end of terminal configuration blocks and card commands) */



/* ===== Terminal notices, pictures, sounds and language files ===== */

/* (end of terminal notices, pictures, sounds and language files) */



/* ===== Terminal logs ===== */

/* (end of terminal logs) */



/* ===== LAN UDP protocol ===== */

/*
 * Terminals and Quillet Plus readers answer a few commands on UDP even before their network
 * settings suit the PC's network: search, one configuration block read or written, firmware
 * upgrade and restart. Every datagram is 982 bytes, encrypted with the LAN key, and goes to the
 * devices' LAN port (51110 unless the program's settings say otherwise).
 *
 * Addresses are IPv4 addresses as 32-bit values in network byte order (first octet in the lowest
 * byte). 255.255.255.255 broadcasts. The configuration calls reach 169.254.10.1 by broadcast.
 * Replies are taken only from the device addressed (on a broadcast, from the one that carries the
 * terminal ID given); datagrams from anyone else are ignored.
 *
 * Every call below returns -101 unless the handle is a UDP handle, and -307 for a missing output
 * or a value out of range.
 */

/* Entries that TQ_SearchDeviceInLAN fills at most. */
#define TQ_LAN_SEARCH_MAX 100

/*
 * Opens the SDK's LAN handle: a UDP socket on any local address and port, broadcast allowed.
 * 0, -100 (no free handle) or -201 (socket or bind failed; no handle is left).
 */
int TQ_OpenInternalUDP(int* handle);

/* Closes a UDP handle. 0 or -101. */
int TQ_CloseInternalUDP(int handle);

/*
 * Broadcasts a search and collects the replies for 3 seconds: the terminal ID, the device type
 * (1 = Quillet Plus reader) and the address of each device, at most TQ_LAN_SEARCH_MAX entries
 * (each array must hold that many). 0 with the count (0 when nobody answered), or the send error
 * (-102, -103) when the search could not be sent.
 */
int TQ_SearchDeviceInLAN(int handle, int* count, uint32_t* terminalIds, uint32_t* deviceTypes,
                         uint32_t* addresses);

/*
 * Reads the configuration block of a type (80: the 12288-byte reader configuration, 81: the
 * 236-byte system information). *size is in/out: the capacity of the buffer on the way in, the
 * bytes read on the way out. 0; -106 when the block is larger than the capacity; -104/-105 for a
 * failed or missing reply, -301/-302 for a bad datagram, or the device's reply code as a status.
 */
int TQ_ReadConfigUDP(int handle, uint32_t address, uint32_t terminalId, int type, uint32_t* size,
                     void* buffer);

/* Writes a configuration block of a type (size bytes). 0 or a status code as above, -102/-103 for sends. */
int TQ_WriteConfigUDP(int handle, uint32_t address, uint32_t terminalId, int type, uint32_t size,
                      const void* block);

/* Sends a firmware image of size bytes; the device's final reply is awaited 6 seconds. 0 or a status. */
int TQ_UpgradeFirmwareUDP(int handle, uint32_t address, uint32_t terminalId, uint32_t size,
                          const void* image);

/* Restarts the device. 0 when it accepted, else a status code. */
int TQ_ResetUDP(int handle, uint32_t address, uint32_t terminalId);

/* (end of lan udp protocol) */



/* ===== Server relay over TLS ===== */

/* (end of server relay over tls) */



/* ===== Ciphers and keys ===== */

/* (end of ciphers and keys) */



/* ===== Module link layer ===== */

/* (end of module link layer) */



/* ===== Module information, search and maintenance ===== */

/* (end of module information, search and maintenance) */



/* ===== Module system parameters and configuration files ===== */

/* (end of module system parameters and configuration files) */



/* ===== Module access rules ===== */

/* (end of module access rules) */



/* ===== Access-controller commands ===== */

/* (end of access-controller commands) */



/* ===== Module logs ===== */

/* (end of module logs) */



/* ===== Module users, templates and the user-database file ===== */

/* (end of module users, templates and the user-database file) */



/* ===== Module user levels, authentication types, blacklist and entrance limits ===== */

/* (end of module user levels, authentication types, blacklist and entrance limits) */



/* ===== Module inputs, outputs and GPIO ===== */

/* (end of module inputs, outputs and gpio) */



/* ===== Module Wiegand settings ===== */

/* (end of module wiegand settings) */



/* ===== USB-memory virtual terminal ===== */

/* (end of usb-memory virtual terminal) */



/* ===== Module smart cards ===== */

/* (end of module smart cards) */



/* ===== Module enrolment and firmware upgrade ===== */

/* (end of module enrolment and firmware upgrade) */



#ifdef __cplusplus
}
#endif

#endif /* PORTAVIA_SDK_H */
