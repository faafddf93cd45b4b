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
