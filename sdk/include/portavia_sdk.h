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

/*
 * A terminal is reached through a handle, a small integer 0..255 returned by the TQ_Open* calls.
 * The lowest free handle is given first; a closed handle's number is reused.
 */

/* The transport of a handle. */
typedef enum TQHandleType {
    TQ_HANDLE_FREE = -1,      /* entry not in use */
    TQ_HANDLE_TCP = 0,        /* default reply time-out 4000 ms */
    TQ_HANDLE_UDP = 1,        /* 4000 ms; also the SDK's LAN UDP handle */
    TQ_HANDLE_RS232 = 2,      /* 2000 ms */
    TQ_HANDLE_USB = 3,        /* 2000 ms */
    TQ_HANDLE_RS485 = 4,      /* 5000 ms */
    TQ_HANDLE_USB_MEMORY = 5, /* USB-memory virtual terminal; no reply time-out of its own */
    TQ_HANDLE_SERVER = 6      /* TLS connection to the server program; 6000 ms */
} TQHandleType;

#define TQ_MAX_HANDLES 256

/* Status codes of the TQ_ family: 0 is success, every failure is negative. */
typedef enum TQErrorCode {
    TQ_OK = 0,
    TQ_ERR_NO_FREE_HANDLE = -100,     /* all 256 handles in use */
    TQ_ERR_INVALID_HANDLE = -101,     /* handle outside 0..255, free, or of the wrong transport */
    TQ_ERR_SEND = -102,               /* send failed */
    TQ_ERR_SEND_TIMEOUT = -103,       /* send incomplete within the time-out */
    TQ_ERR_RECEIVE = -104,            /* receive failed */
    TQ_ERR_RECEIVE_TIMEOUT = -105,    /* receive incomplete within the time-out */
    TQ_ERR_CHUNK_TOO_LONG = -106,     /* a received data chunk is longer than 4096 bytes */
    TQ_ERR_SOCKET_INIT = -200,        /* socket library start-up failed */
    TQ_ERR_UDP_SOCKET = -201,         /* UDP socket could not be created or bound */
    TQ_ERR_TCP_SOCKET = -202,         /* TCP socket could not be created or connected */
    TQ_ERR_SERIAL = -220,             /* serial port could not be opened or set up */
    TQ_ERR_USB = -240,                /* USB terminal not found or not opened */
    TQ_ERR_USBMEM_INVALID = -260,     /* not a valid USB memory */
    TQ_ERR_USBMEM_ADD = -261,         /* cannot add to the USB memory */
    TQ_ERR_USBMEM_NOT_FOUND = -262,   /* USB memory not found */
    TQ_ERR_USBMEM_NO_SLOT = -263,     /* no room for another virtual terminal */
    TQ_ERR_USBMEM_FULL = -264,        /* USB memory full */
    TQ_ERR_BUSY = -300,               /* terminal busy (reply 100) */
    TQ_ERR_BAD_PACKET = -301,         /* start or end marker wrong */
    TQ_ERR_CHECKSUM = -302,           /* checksum mismatch */
    TQ_ERR_NOT_SUPPORTED = -303,      /* reply 101, or not available on this transport */
    TQ_ERR_FILE_IO = -304,            /* file input/output error (reply 102, or a local file) */
    TQ_ERR_DISK_FULL = -305,          /* terminal disk full (reply 103) */
    TQ_ERR_NOT_FOUND = -306,          /* reply 104, or a record missing from a table */
    TQ_ERR_OUT_OF_RANGE = -307,       /* argument or value out of range (reply 105, or the SDK) */
    TQ_ERR_RTC = -308,                /* terminal clock driver unreachable (reply 106) */
    TQ_ERR_NO_MEMORY = -309,          /* memory allocation failed */
    TQ_ERR_DB_FULL = -310,            /* table or user database full (reply 108) */
    TQ_ERR_INVALID_ID = -311,         /* invalid ID (reply 109) */
    TQ_ERR_USB_LOCKED = -312,         /* USB locked (reply 110) */
    TQ_ERR_COMM_DISABLED = -313,      /* communication disabled on the terminal (reply 112) */
    TQ_ERR_WRONG_PASSWORD = -314,     /* wrong password (reply 113) */
    TQ_ERR_RETRY = -315,              /* retry (reply 114), or no terminal announced itself */
    TQ_ERR_FINGER_ENROLLED = -316,    /* finger already enrolled (reply 120) */
    TQ_ERR_TEMPLATE_PROTECTED = -321, /* fingerprint configuration refused under template protection */
    TQ_ERR_SERVER_NO_TERMINAL = -401, /* server: terminal not found (reply 200) */
    TQ_ERR_SERVER_UNREACHABLE = -402, /* server: cannot reach the terminal (reply 201) */
    TQ_ERR_SERVER_UNAUTHORISED = -403, /* server: terminal not authorised (reply 202) */
    TQ_ERR_SERVER_BUSY = -404,         /* server: terminal busy (reply 203) */
    TQ_ERR_SERVER_NO_DATABASE = -500,  /* server: database not found (reply 300) */
    TQ_ERR_SERVER_DB_CONNECT = -501,   /* server: cannot connect to the database (reply 301) */
    TQ_ERR_SERVER_DB_INIT = -502,      /* server: cannot initialise the database (reply 302) */
    TQ_ERR_TLS_INIT = -601,            /* TLS initialisation failed (also reply 400) */
    TQ_ERR_TLS_CONTEXT = -602,         /* no TLS context */
    TQ_ERR_TLS_CERTIFICATE = -603,     /* certificate chain rejected (also reply 401) */
    TQ_ERR_TLS_KEY = -604,             /* private key rejected */
    TQ_ERR_TLS_CA = -605,              /* CA certificate file rejected */
    TQ_ERR_TLS_CONNECT = -607,         /* TLS connection failed (also reply 402) */
    TQ_ERR_UNKNOWN_REPLY = -9999       /* reply code not in the reply-code table */
} TQErrorCode;

/*
 * Starts the SDK: frees every handle (a handle still open is first closed through its
 * transport), fills the transport tables, clears the template key to zeros and loads the key
 * configuration. Call once before any other TQ_ call. Returns 0.
 */
int TQ_InitSDK(void);

/* Sets the terminal ID that packets on the handle carry. 0, or -101 for a bad or free handle. */
int TQ_SetTalonisID(int handle, uint32_t terminalId);

/*
 * TQ_SetTalonisID, then stores the encryption flag: 1 encrypts the handle's packets, any other
 * value leaves them plain. 0, or -101 for a bad or free handle (nothing changes then).
 */
int TQ_SetDeviceID(int handle, uint32_t terminalId, int encryption);

/* Reply time-out of the handle in milliseconds (stored unchecked). 0 or -101. */
int TQ_SetDefaultTimeout(int handle, int milliseconds);

/* Time-out for the commands that wait for a person at the terminal (10000 ms after opening). */
int TQ_SetInputTimeout(int handle, int milliseconds);

/* (end of handle table, start-up and status codes) */



/* ===== Terminal packets ===== */

/*
 * Every exchange with a terminal is made of packets: a 32-byte header ("{{<<", terminal ID, flags,
 * index and count, data length, command, param, two words), the data, and an 8-byte trailer (the
 * byte sum of the plain header and data, then ">>}}"). On a handle set to encrypted packets
 * (TQ_SetDeviceID) header bytes 16-31 and the data travel under AES-256-CBC; the commands 1, 259,
 * 262 and 263 always go plain. Data goes in chunks of 4096 bytes (2048 when encrypted), one packet
 * each, with a 20 ms pause after each packet; on UDP each packet fills one 4136-byte datagram and
 * is acknowledged by the peer with a param-111 packet.
 *
 * All five calls return -101 for a bad or free handle and -303 for a USB-memory handle; on an
 * RS-485 handle each first pauses 100 ms. Failures: -102/-103 sending, -104/-105 receiving, -106 a
 * chunk over 4096 bytes (a plain chunk on a server handle may be longer) or a transfer over the
 * capacity, -301 a wrong marker, -302 a wrong checksum.
 */

/* Largest transfer TQ_ReceivePacket writes into its buffer (a longer one gives -106). */
#define TQ_PACKET_MAX_TRANSFER 4194304u

/* Sends one 40-byte packet with the handle's terminal ID, encrypted when the handle is. */
int TQ_SendSinglePacket(int handle, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                        int timeoutMs);

/* The same with terminal ID 0 and never encrypted. */
int TQ_SendBroadcastSinglePacket(int handle, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                                 int timeoutMs);

/*
 * Receives one 40-byte packet within timeoutMs; param (the reply code of a reply) and the words
 * go to the outputs (any may be NULL). On TCP and server handles bytes before "{{<<" are skipped.
 */
int TQ_ReceiveSinglePacket(int handle, int timeoutMs, uint16_t* param, uint32_t* word1, uint32_t* word2);

/* Sends length bytes of data as one transfer (a transfer of 0 bytes is one empty packet). */
int TQ_SendPacket(int handle, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                  const uint8_t* data, uint32_t length);

/*
 * Receives a whole transfer into buffer (at most TQ_PACKET_MAX_TRANSFER bytes); *size gets the
 * byte count, 0 after a failure; param and words are those of the first packet.
 */
int TQ_ReceivePacket(int handle, int timeoutMs, uint8_t* buffer, uint32_t* size, uint16_t* param,
                     uint32_t* word1, uint32_t* word2);

/* (end of terminal packets) */



/* ===== Terminal transports ===== */

/*
 * Each open call allocates a handle of its transport and writes it through the last argument;
 * a failed open leaves no handle (-100 when all 256 are in use). Each close call refuses a handle
 * of another transport with -101.
 */

/*
 * TCP to a terminal (IPv4 dotted text, port). The connection must be made within 5 seconds;
 * -202 when the socket or the connection fails.
 */
int TQ_OpenSocket(const char* address, int port, int* handle);
int TQ_CloseSocket(int handle);

/*
 * UDP to a terminal. The local end is bound to the terminal's port number on every local
 * address; only datagrams from the terminal's address and port are taken. -201 on failure.
 */
int TQ_OpenSocketUDP(const char* address, int port, int* handle);
int TQ_CloseSocketUDP(int handle);

/*
 * RS-232 and RS-485 lines, 8N1 at the given baud rate. portName is "COM1".."COM256" (mapped to a
 * device path by the setting, PORTAVIA_SERIAL_PORTS="COM1=/dev/ttyUSB0,...", else /dev/ttyS0 for
 * COM1 ...) or a path under /dev/. -220 when the port cannot be opened or set up.
 */
int TQ_OpenSerial(const char* portName, int baudRate, int* handle);
int TQ_CloseSerial(int handle);
int TQ_OpenSerial485(const char* portName, int baudRate, int* handle);
int TQ_CloseSerial485(int handle);

/*
 * The USB terminal (vendor 0x049F, product 0x505A); one at a time. -240 when it is not there or
 * cannot be opened. TQ_CloseUSB frees the handle and returns 0 even when the terminal was unplugged.
 */
int TQ_OpenUSB(int* handle);
int TQ_CloseUSB(int handle);

/* (end of terminal transports) */



/* ===== Terminal search, clock and control ===== */

/* (end of terminal search, clock and control) */



/* ===== Terminal users and templates ===== */

/*
 * Users travel as a fixed header followed by the templates of the user's fingers: 768 bytes per
 * finger, two 384-byte templates (first and second impression). A terminal holds at most 5
 * fingers per user, a Quillet Plus reader 2. The SDK itself reads only the user ID and the finger
 * count; every other field passes through unchanged.
 */
#define TQ_TEMPLATE_SIZE 384u
#define TQ_FINGER_SIZE 768u
#define TQ_MAX_FINGERS 5
#define TQ_MAX_FINGERS_QLPLUS 2
/* Templates of one user: what the template output of TQ_GetUser and TQ_GetUserEx must hold. */
#define TQ_USER_TEMPLATES_MAX 3840u
/* The same for TQ_GetUserQLPlus. */
#define TQ_USER_TEMPLATES_MAX_QLPLUS 1536u
/* Records that the list reads (TQ_GetAllUserInfo and its twins, TQ_GetAllPrivateInfo) write at most. */
#define TQ_USER_LIST_MAX 10000
/* Users that TQ_EnrollMultipleUserQLPlus sends in one call. */
#define TQ_MULTIPLE_USERS_MAX_QLPLUS 64
/* Largest image that may follow a private-information record in a reply (not handed out). */
#define TQ_PRIVATE_IMAGE_MAX 1048576u

/* Terminal user header, 116 bytes. */
typedef struct TQUserHeader {
    uint32_t userId;        /* +0 */
    uint16_t recordVersion; /* +4 */
    uint16_t adminLevel;    /* +6: 240 administrator, 241 user */
    uint16_t securityLevel; /* +8: 260-265, 0 = not set */
    uint16_t reserved10;    /* +10 */
    uint32_t accessGroups;  /* +12: four group numbers, group 1 in the lowest byte, 0xFF none */
    char name[33];          /* +16: UTF-8, zero-filled */
    char department[33];    /* +49: UTF-8, zero-filled */
    char password[18];      /* +82: UTF-8, zero-terminated */
    uint16_t fingerCount;   /* +100: 0..5 */
    uint16_t duressMask;    /* +102: bit i = finger i */
    uint16_t checksums[5];  /* +104: one per finger */
    uint8_t reserved114[2]; /* +114 */
} TQUserHeader;

/* Extended terminal user header, 148 bytes: the 116 bytes above, then the fields below. */
typedef struct TQUserHeaderEx {
    TQUserHeader base;        /* +0 */
    uint32_t authLimit;       /* +116 */
    uint32_t minAuthInterval; /* +120 */
    uint32_t rfId;            /* +124: card */
    uint8_t alwaysPass;       /* +128 */
    uint8_t disabled;         /* +129: non-zero = disabled */
    uint8_t reserved130[2];   /* +130 */
    uint32_t expiryTime;      /* +132: terminal wall-clock seconds, 0 = none */
    uint32_t cardCustomId;    /* +136 */
    uint32_t cardVersion;     /* +140 */
    uint32_t startTime;       /* +144 */
} TQUserHeaderEx;

/* Quillet Plus user header, 128 bytes. */
typedef struct TQUserHeaderQLPlus {
    uint32_t reserved0;     /* +0 */
    uint32_t userId;        /* +4 */
    int32_t startTime;      /* +8: wall-clock seconds */
    int32_t expiryTime;     /* +12 */
    uint32_t rfId;          /* +16: card */
    uint8_t cardCustomId;   /* +20 */
    uint8_t reserved21;     /* +21 */
    uint8_t alwaysPass;     /* +22 */
    uint8_t cardVersion;    /* +23 */
    uint16_t admin;         /* +24: 1 = administrator */
    uint16_t securityLevel; /* +26: level code minus 260 */
    uint32_t accessGroups;  /* +28 */
    uint16_t fingerCount;   /* +32: 0..2 */
    uint16_t checksums[2];  /* +34 */
    uint8_t duress[2];      /* +38 */
    uint32_t disabled;      /* +40: non-zero = disabled */
    uint8_t reserved44[84]; /* +44 */
} TQUserHeaderQLPlus;

/* A user's private information, 136 bytes; an image may follow it on the wire. */
typedef struct TQPrivateInfo {
    uint32_t userId;          /* +0 */
    uint8_t reserved4[33];    /* +4 */
    char message[64];         /* +37: UTF-8 */
    uint8_t reserved101[3];   /* +101 */
    uint32_t imageFlag;       /* +104: non-zero when image data follows */
    uint32_t messageDuration; /* +108 */
    uint32_t messagesPerDay;  /* +112 */
    uint32_t imageChecksum;   /* +116 */
    uint8_t reserved120[16];  /* +120 */
} TQPrivateInfo;

/*
 * Common results: -101 for a bad or free handle; -307 for a missing argument, a finger count
 * above the family's limit (nothing is sent then) or too many users; -301 for a user reply
 * shorter than its header; -106 for a reply larger than the output can take; the terminal's
 * refusals as status codes (-310 user database full, -311 invalid ID, -306 not found, -316
 * finger already enrolled). On a USB-memory handle the calls that the virtual terminal serves
 * answer from its files; the others give -303.
 */

/*
 * Enrols or replaces one user: the header and fingerCount x 768 bytes of templates (templates may
 * be NULL for a user without fingers). TQ_EnrollUserEx waits 7 default time-outs for the final
 * reply, TQ_EnrollUserQLPlus 2.
 */
int TQ_EnrollUser(int handle, const TQUserHeader* header, const uint8_t* templates);
int TQ_EnrollUserEx(int handle, const TQUserHeaderEx* header, const uint8_t* templates);
int TQ_EnrollUserQLPlus(int handle, const TQUserHeaderQLPlus* header, const uint8_t* templates);

/*
 * Enrols count users in one transfer: headers is an array of count headers, templates holds the
 * templates of all users back to back in the same order. TQ_EnrollMultipleUserQLPlus takes at
 * most TQ_MULTIPLE_USERS_MAX_QLPLUS users (-307 beyond, nothing sent). A count of 0 sends nothing.
 */
int TQ_EnrollMultipleUserEx(int handle, int count, const TQUserHeaderEx* headers, const uint8_t* templates);
int TQ_EnrollMultipleUserQLPlus(int handle, int count, const TQUserHeaderQLPlus* headers,
                                const uint8_t* templates);

/* Numbers of users and templates stored on the terminal (either output may be NULL). */
int TQ_GetUserDBInfo(int handle, int* users, int* templates);

/* Header of one user; -306 when the terminal has no such user. */
int TQ_GetUserInfo(int handle, uint32_t userId, TQUserHeader* header);
int TQ_GetUserInfoEx(int handle, uint32_t userId, TQUserHeaderEx* header);
int TQ_GetUserInfoQLPlus(int handle, uint32_t userId, TQUserHeaderQLPlus* header);

/*
 * Header and templates of one user; templates must hold TQ_USER_TEMPLATES_MAX bytes
 * (TQ_USER_TEMPLATES_MAX_QLPLUS for the Quillet Plus call). -306 when there is no such user.
 */
int TQ_GetUser(int handle, uint32_t userId, TQUserHeader* header, uint8_t* templates);
int TQ_GetUserEx(int handle, uint32_t userId, TQUserHeaderEx* header, uint8_t* templates);
int TQ_GetUserQLPlus(int handle, uint32_t userId, TQUserHeaderQLPlus* header, uint8_t* templates);

/*
 * Headers of every user, back to back, and their number. The array must hold as many headers as
 * the terminal stores (TQ_GetUserDBInfo), and never more than TQ_USER_LIST_MAX are written.
 * -306, with *count unchanged, when the terminal holds no user.
 */
int TQ_GetAllUserInfo(int handle, TQUserHeader* headers, int* count);
int TQ_GetAllUserInfoEx(int handle, TQUserHeaderEx* headers, int* count);
int TQ_GetAllUserInfoQLPlus(int handle, TQUserHeaderQLPlus* headers, int* count);

/*
 * Deletes one user, or every user when userId is 0 (the reply is then awaited 200 ms per stored
 * user plus 5 seconds). TQ_DeleteAllUser is TQ_DeleteUser with 0.
 */
int TQ_DeleteUser(int handle, uint32_t userId);
int TQ_DeleteAllUser(int handle);

/*
 * Sends a user's private information. With mode 0 and the record's image flag set, imageLength
 * bytes of image follow the record (-304 when image is NULL); otherwise the record goes alone.
 */
int TQ_SetPrivateInfo(int handle, int mode, const TQPrivateInfo* record, const uint8_t* image,
                      uint32_t imageLength);

/* A user's private information record (any image that follows it is not handed out); -306 when none. */
int TQ_GetPrivateInfo(int handle, uint32_t userId, TQPrivateInfo* record);

/* Every user's private information record and their number; as TQ_GetAllUserInfo. */
int TQ_GetAllPrivateInfo(int handle, TQPrivateInfo* records, int* count);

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

/*
 * Fingerprint templates are encrypted with Rijndael (32-byte block, 256-bit key) under the
 * template key, each 32-byte block on its own. The template key is all zeros after TQ_InitSDK.
 */

/* Stores the 32-byte template key. Returns 0 (-307 for a null key). */
int TQ_SetKey(const uint8_t* key);

/*
 * Copies length bytes of source into destination, pads them with zero bytes to the next
 * multiple of 32 and encrypts every 32-byte block. destination must hold length rounded up to 32
 * bytes (384 stays 384, 385 needs 416); source and destination may be the same buffer.
 * Returns the padded length, or -307 for a null buffer.
 */
int TQ_EncryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length);

/*
 * Decrypts length bytes rounded up to 32 (a short last block is completed with zero bytes;
 * nothing past source + length is read). destination must hold length rounded up to 32 bytes.
 * Returns the rounded length, or -307 for a null buffer.
 */
int TQ_DecryptTemplate(const uint8_t* source, uint8_t* destination, uint32_t length);

/* (end of ciphers and keys) */



/* ===== Module link layer ===== */

/*
 * The MQ_ family keeps one connection for the whole process (one serial port or one TCP socket);
 * every MQ_ call acts on the link opened last. Nothing here takes a lock: use the family from one
 * thread at a time. Status codes are listed in sdk/module/mq_status.h.
 *
 * Serial ports are named by a device path ("/dev/ttyS0", a pseudo-terminal) or by a bare device
 * name ("ttyUSB0"), which is looked up under /dev.
 */

/* Packet-trace callback: the bytes of one packet (13, 15 or 30 bytes, by its first byte). */
typedef void (*MQPacketCallback)(const uint8_t* packet);
/* Data-packet progress: zero-based index of the chunk just moved, and the chunk count. */
typedef void (*MQDataPacketCallback)(int index, int count);
/* Raw-data progress: wire bytes moved so far and wire bytes in all (2 per byte in ASCII mode). */
typedef void (*MQRawDataCallback)(int done, int total);
/* Reply filter of MQ_CommandEx: nonzero ends the wait with this reply, 0 reads the next one. */
typedef int (*MQReplyPredicate)(uint8_t flag);

/* Serial link. */
int MQ_InitCommPort(const char* port, int baud, int asciiMode);
int MQ_CloseCommPort(void);
int MQ_SetBaudrate(int baud);
int MQ_SetAsciiMode(int on);
int MQ_GetCommHandle(void); /* file descriptor of the serial port, -1 when none */
int MQ_ReadSerial(uint8_t* buffer, int count, unsigned timeLimitMs);
int MQ_WriteSerial(const uint8_t* data, int count, unsigned timeLimitMs);
int MQ_ClearReadBuffer(void);
int MQ_ClearWriteBuffer(void);

/* TCP link. */
int MQ_InitSocket(const char* ipv4Text, int port, int asciiMode);
int MQ_CloseSocket(void);
int MQ_ReadSocket(uint8_t* buffer, int count, unsigned timeLimitMs);
int MQ_WriteSocket(const uint8_t* data, int count, unsigned timeLimitMs);

/* Either link. */
int MQ_ReadData(uint8_t* buffer, int count, unsigned timeLimitMs);
int MQ_WriteData(const uint8_t* data, int count, unsigned timeLimitMs);
int MQ_SetProtocol(int packetKind, int moduleId); /* 0 plain, 1 network, 2 access controller */
int MQ_GetProtocol(void);
int MQ_GetModuleID(void);
int MQ_SetGenericCommandTimeout(int ms);
int MQ_GetGenericCommandTimeout(void);
int MQ_SetInputCommandTimeout(int ms);
int MQ_GetInputCommandTimeout(void);
int MQ_SetNetworkDelay(int ms);
int MQ_GetNetworkDelay(void); /* 0 while the TCP link is the current one */
int MQ_SetDefaultPacketSize(int bytes);
int MQ_GetDefaultPacketSize(void);
int MQ_Reconnect(void);

MQPacketCallback MQ_SetSendPacketCallback(MQPacketCallback callback);
MQPacketCallback MQ_SetReceivePacketCallback(MQPacketCallback callback);
MQDataPacketCallback MQ_SetSendDataPacketCallback(MQDataPacketCallback callback);
MQDataPacketCallback MQ_SetReceiveDataPacketCallback(MQDataPacketCallback callback);
MQRawDataCallback MQ_SetSendRawDataCallback(MQRawDataCallback callback);
MQRawDataCallback MQ_SetReceiveRawDataCallback(MQRawDataCallback callback);

/* Packets: 13-byte plain (start 0x40), 15-byte network (start 0x41). */
int MQ_SendPacket(int command, int param, int size, int flag, unsigned timeLimitMs);
int MQ_SendNetworkPacket(int command, int moduleId, int param, int size, int flag, unsigned timeLimitMs);
int MQ_ReceivePacket(uint8_t buffer[13], unsigned timeLimitMs);
int MQ_ReceiveNetworkPacket(uint8_t buffer[15], unsigned timeLimitMs);
/* Field accessors: 0 command, 1 module id, 2 param, 3 size, 4 flag, 5 checksum (QLAC: 6 param,
 * 7 size, 8 data); any other index gives 0. */
int MQ_GetPacketValue(int index, const uint8_t* packet);
int MQ_GetNetworkPacketValue(int index, const uint8_t* packet);
int MQ_GetQLACPacketValue(int index, const uint8_t* packet);

/* Command exchange: 0 when a reply arrived (whatever its flag), else a link status. Null pointers
 * send 0 and receive nothing. */
int MQ_Command(int command, int* param, int* size, uint8_t* flag);
int MQ_CommandEx(int command, int* param, int* size, uint8_t* flag, MQReplyPredicate predicate);
int MQ_CommandSendData(int command, int* param, int* size, uint8_t* flag, const uint8_t* data,
                       int dataLength);
int MQ_CommandSendDataEx(int command, int* param, int* size, uint8_t* flag, const uint8_t* data,
                         int dataLength, MQReplyPredicate predicate, int waitsForInput);
int MQ_QLACCommand(int command, int* param, int* size, int* data, uint8_t* flag);
int MQ_QLACCommandEx(int command, int* param, int* size, int* data, uint8_t* flag);
int MQ_Cancel(int waitForEcho);

/* Raw data and acknowledged data packets. MQ_ReceiveDataPacket's buffer holds totalLength + 4. */
int MQ_SendRawData(const uint8_t* data, int length, unsigned timeLimitMs);
int MQ_ReceiveRawData(uint8_t* buffer, int length, unsigned timeLimitMs, int expectEnd);
int MQ_SendDataPacket(int command, const uint8_t* data, int totalLength, int chunkLength);
int MQ_ReceiveDataPacket(int command, uint8_t* buffer, int totalLength);

/* The module's error flag as a status code (-9999 for a flag without one). */
int MQ_GetErrorCode(int flag);

/* (end of module link layer) */



/* ===== Module information, search and maintenance ===== */

/* Module type codes: 0 "KRM30", 1 "KRM35", 2 "Quillet Smart", 3 "Quillet Pass", 4 "KRM3000FC",
 * 5 "KRX3100". Sensor codes 0-5, -1 when not recognised. */
int MQ_GetModuleInfo(int* moduleType, int* version, int* sensor);
/* Display name; a static buffer overwritten by the next call. */
const char* MQ_GetModuleString(int moduleType, int version, int sensor);

/* Serial search progress: called with the port and the baud rate about to be tried. */
typedef void (*MQSearchProgress)(const char* port, int baud);

int MQ_SearchModuleID(int* moduleId);
/* Collects every answer of the search window into foundIds, at most foundCapacity of them
 * (duplicates included; answers beyond the capacity are dropped). */
int MQ_SearchModuleIDEx(const uint16_t* knownIds, int knownCount, uint16_t* foundIds, int foundCapacity,
                        int* foundCount);
int MQ_SearchModule(const char* port, int* baud, int* asciiMode, int* networkMode, int* moduleId,
                    MQSearchProgress progress);
int MQ_SearchModuleBySocket(const char* ipv4Text, int port, int* asciiMode, int* networkMode, int* moduleId);

int MQ_CalibrateSensor(void);
int MQ_Reset(void);
int MQ_Lock(void);
int MQ_Unlock(const uint8_t password[16]);
int MQ_ChangePassword(const uint8_t newPassword[16], const uint8_t oldPassword[16]);
int MQ_ReadChallengeCode(uint8_t code[32]);
int MQ_WriteChallengeCode(const uint8_t code[32]);
/* Seconds since 1970, converted in local time; MQ_SetTime(0) sends a zero date and time. */
int MQ_SetTime(int64_t timeValue);
int MQ_GetTime(int64_t* timeValue);

/* (end of module information, search and maintenance) */



/* ===== Module system parameters and configuration files ===== */

/* Parameters go through a cache of the known ids, cleared by MQ_Reconnect. -201 for an unknown
 * id, -102 for a parameter the module does not support. Parameters 109 (module id), 118 (ASCII
 * mode) and 131 (network mode) also change the link's own settings when written. */
int MQ_InitSysParameter(void);
int MQ_GetSysParameter(int id, int* value);
int MQ_SetSysParameter(int id, int value);
int MQ_GetMultiSysParameter(int count, const int* ids, int* values);
int MQ_SetMultiSysParameter(int count, const int* ids, const int* values);
int MQ_Save(void);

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
