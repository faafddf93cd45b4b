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
    TQ_ERR_KEYS_REFUSED = -322,       /* the named device-key file was refused: no keys to use */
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
 * configuration. Call once before any other TQ_ call. Returns 0. Without a named key file the
 * built-in default keys are used; a named file that is missing, readable by others or malformed
 * leaves no keys at all: every call that would use one (a packet over an encrypted link, a LAN
 * datagram, a secret under the built-in key, TQ_OpenUSBMemory) returns -322 and sends or writes
 * nothing.
 */
int TQ_InitSDK(void);

/* Sets the terminal ID that packets on the handle carry. 0, or -101 for a bad or free handle. */
int TQ_SetTalonisID(int handle, uint32_t terminalId);

/*
 * TQ_SetTalonisID, then stores the encryption flag: 1 encrypts the handle's packets, any other
 * value leaves them plain. 0, or -101 for a bad or free handle (nothing changes then).
 */
int TQ_SetDeviceID(int handle, uint32_t terminalId, int encryption);

/*
 * Reply time-out of the handle in milliseconds (stored unchecked). 0 or -101. Most commands wait
 * this long for each reply packet; some wait a multiple of it or a figure of their own, said
 * beside each call. Every time-out is a deadline for the whole wait: bytes that trickle in do not
 * extend it.
 */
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
 *
 * Waits: a reply's header has the call's time-out, for the marker search and the rest of the
 * packet together (after the first byte each marker byte must follow within 100 ms); each data
 * body then has a time of its own that grows with its size: TCP and server handles 10000 ms +
 * size x 8000 / 262144, UDP 1000 ms + the same, USB 4000 ms + the same, serial lines 4500 ms +
 * size x 24000 / baud; each trailer has the handle's default time-out. A transfer of several
 * packets has one deadline: the call's time-out for each packet's header (on UDP each later
 * datagram has its own time only), the packet count taken at most as the packets that the buffer
 * holds in 2048-byte chunks, the waits between packets included; the time that the data bodies
 * and trailers take within their own times moves it on. A peer that has not sent what is due when
 * its time-out has passed gives -104 (nothing came) or -105 (too little, or a transfer that had
 * begun and is not finished by its deadline); nothing of such a reply is handed out.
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

/*
 * Every call returns 0 or a status code: -101 for a bad or free handle, -307 for a missing output
 * or argument, the transport and packet codes (-102 .. -106, -301, -302) and the terminal's reply
 * codes mapped (-300 busy, -303 not supported, -313 communication disabled, -314 wrong password,
 * ...). On a USB-memory handle (type 5) the calls below answer -303 unless their comment says
 * otherwise.
 *
 * Terminal times are 32-bit counts of seconds since 1970-01-01 00:00 of the terminal's own wall
 * clock (no time zone applied).
 */

/* Entries that the search calls fill at most: each array must hold this many. */
#define TQ_SEARCH_MAX 100
/* Bytes that TQ_ScanTemplate writes at most (one template). */
#define TQ_SCAN_TEMPLATE_MAX 384
/* Bytes that TQ_ReadImage writes at most (one fingerprint image). */
#define TQ_IMAGE_MAX 131072
/* Bytes of the address text that TQ_GetClientIPAddress writes at most ("255.255.255.255" and 0). */
#define TQ_ADDRESS_TEXT_MAX 16

/*
 * Asks whoever answers on the line for its terminal ID and device type (a broadcast, plain).
 * On a USB-memory handle: the first virtual terminal of the stick. -303 on a server handle.
 * deviceType may be null.
 */
int TQ_GetDeviceID(int handle, uint32_t* terminalId, uint32_t* deviceType);
int TQ_GetTalonisID(int handle, uint32_t* terminalId);

/*
 * Searches the line in rounds: every round broadcasts a request (with the IDs found so far, which
 * stay silent) and collects answers for 3000 ms (TQ_SearchDevice: 4000 ms, with the device types);
 * a round that brings no new terminal ends the search. At most TQ_SEARCH_MAX terminals are listed
 * (each array must hold that many); an ID that answers twice is listed once. The handle's terminal
 * ID is 0 afterwards. 0 with the count (0 when nobody answered), or the send error. On a
 * USB-memory handle: the virtual terminals of the stick. -303 on a server handle.
 */
int TQ_SearchTalonis(int handle, uint32_t* terminalIds, int* count);
int TQ_SearchDevice(int handle, uint32_t* terminalIds, uint32_t* deviceTypes, int* count);

/*
 * Waits up to timeoutMs on a UDP handle for a terminal announcing itself (a packet with param 1,
 * from any address): its terminal ID, its TCP port and its address as dotted text (address must
 * hold TQ_ADDRESS_TEXT_MAX bytes). -315 when no announcement came; -303 on a handle that is not UDP.
 */
int TQ_GetClientIPAddress(int handle, char* address, uint32_t* terminalId, int* port, int timeoutMs);

/* The terminal's clock. */
int TQ_GetTime(int handle, uint32_t* timeValue);
int TQ_SetTime(int handle, uint32_t timeValue);

/*
 * A time value (seconds since 1970 UTC) as the PC's wall-clock seconds: the local UTC offset added,
 * and 3600 more while daylight saving is in force. -1 gives 0. Nothing is sent. Used with
 * TQ_SetTime to set a terminal to the PC's clock.
 */
int TQ_ConvertToLocalTime(int64_t timeValue);

/* 0 when the terminal answers and is free to talk (-313 while its communication is locked). */
int TQ_CheckSystemStatus(int handle);
/* Restarts the terminal. */
int TQ_Reset(int handle);
/*
 * Puts the terminal into its busy state while the program writes to it (value: the seconds it
 * lasts, passed on unchanged), and back. On a USB-memory handle both return 0 and send nothing.
 */
int TQ_Disable(int handle, uint32_t value);
int TQ_Enable(int handle);
/*
 * Sends a firmware image file; the terminal's final answer may take 120 seconds. -304 when the
 * file cannot be read (nothing is sent then).
 */
int TQ_UpgradeEx(int handle, const char* firmwarePath);
/* Restores the terminal's factory settings (selection: which of them, passed on unchanged). */
int TQ_FactoryDefault(int handle, uint32_t selection);
/* The terminal's two storage figures, as it gives them. */
int TQ_GetAvailableSpace(int handle, uint32_t* value1, uint32_t* value2);
/* Restarts the terminal's network interface. */
int TQ_ResetLAN(int handle);

/*
 * Communication lock. TQ_DisableCommunication locks the terminal; TQ_EnableCommunication unlocks
 * it with the 16-byte lock password (-314 when it is wrong). TQ_GetChallengeCode writes the
 * terminal's 32-byte challenge to a file (created or truncated); TQ_SetChallengeCode sends the
 * 32-byte reset code read from a file (-304, nothing sent, when the file is missing or shorter).
 * Passwords and codes travel under the built-in key on a plain handle.
 */
int TQ_DisableCommunication(int handle);
int TQ_EnableCommunication(int handle, const uint8_t* password);
int TQ_GetChallengeCode(int handle, const char* path);
int TQ_SetChallengeCode(int handle, const char* path);
/*
 * Quillet Plus lock password: the old key and the new key, each taken up to its first zero byte
 * and at most 16 bytes.
 */
int TQ_ChangePasswordQLPlus(int handle, const char* oldKey, const char* newKey);

/*
 * Relays and doors. action: 1 on (open), 0 off (close); only its low byte is sent.
 * TQ_RelayControlEx addresses the relay highPart x 65536 + lowPart.
 */
int TQ_RelayControl(int handle, int action);
int TQ_RelayControlEx(int handle, uint32_t highPart, uint32_t lowPart, int action);
int TQ_DoorControl(int handle, uint32_t door, int action);

/* The card presented at the terminal (the answer may take 15 seconds). secondValue may be null. */
int TQ_ReadCardID(int handle, uint32_t* cardId);
int TQ_ReadCardIDEx(int handle, uint32_t* cardId, uint32_t* secondValue);
/*
 * Captures a finger at the terminal (the answer may take 25 seconds) and writes its template,
 * at most TQ_SCAN_TEMPLATE_MAX bytes (-106 for a longer one).
 */
int TQ_ScanTemplate(int handle, uint8_t* templateData);
/*
 * Reads a fingerprint image (selector passed on unchanged), at most TQ_IMAGE_MAX bytes (-106 for
 * a longer one); *size gets its length.
 */
int TQ_ReadImage(int handle, int selector, uint8_t* image, uint32_t* size);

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
 * -306, with *count unchanged, when the terminal holds no user. Waits: the default time-out for
 * the request, 5 s for the reply announcing the count, then 500 ms per announced user (60 ms for
 * the Quillet Plus call) plus 5 s for the list, the count taken at most as TQ_USER_LIST_MAX (so at
 * most 5005 s, or 605 s). That is the deadline of the whole list, all its packets together: a list
 * not complete by then gives -105 (-104 when none of it came).
 */
int TQ_GetAllUserInfo(int handle, TQUserHeader* headers, int* count);
int TQ_GetAllUserInfoEx(int handle, TQUserHeaderEx* headers, int* count);
int TQ_GetAllUserInfoQLPlus(int handle, TQUserHeaderQLPlus* headers, int* count);

/*
 * Deletes one user (its reply awaited 5 s), or every user when userId is 0: the reply is then
 * awaited 200 ms per stored user (as TQ_GetUserDBInfo gives it, taken at most as
 * TQ_USER_LIST_MAX) plus 5 s, so at most 2005 s. TQ_DeleteAllUser is TQ_DeleteUser with 0.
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

/*
 * Every user's private information record and their number; as TQ_GetAllUserInfo, with 200 ms
 * per announced record plus 5 s for the list (at most 2005 s).
 */
int TQ_GetAllPrivateInfo(int handle, TQPrivateInfo* records, int* count);

/* (end of terminal users and templates) */



/* ===== Terminal access tables and blacklist ===== */

/*
 * Access rules of a terminal. The records are fixed-size blocks whose first 32-bit field
 * (little-endian) is the record's index or ID; the SDK sends and receives the bytes unchanged,
 * their content belongs to the access-rule code that fills them.
 *
 * Classic tables are loaded record by record; the reads return at most 64 time schedules, 16
 * holiday lists and 64 access groups. Extended tables travel whole (a count and the records back
 * to back) and hold at most 128 time schedules, 32 holiday lists and 128 access groups.
 *
 * On a USB-memory handle the access-table calls are served by the virtual terminal; the
 * blacklist calls give -303 there. Null record or output pointers give -307 without sending. A
 * read's count is the number of records the reply carried, at most the largest output named
 * here; a reply longer than that gives -106 and nothing is written past the records.
 */
typedef struct TQTimeSchedule {
    uint32_t index;
    uint8_t body[176];
} TQTimeSchedule; /* 180 bytes */

typedef struct TQHoliday {
    uint32_t index;
    uint8_t body[120];
} TQHoliday; /* 124 bytes */

typedef struct TQAccessGroup {
    uint32_t index;
    uint8_t body[100];
} TQAccessGroup; /* 104 bytes */

typedef struct TQTimeScheduleEx {
    uint32_t id;
    uint8_t body[228];
} TQTimeScheduleEx; /* 232 bytes */

typedef struct TQHolidayEx {
    uint32_t id;
    uint8_t body[300];
} TQHolidayEx; /* 304 bytes */

typedef struct TQAccessGroupEx {
    uint32_t id;
    uint8_t body[308];
} TQAccessGroupEx; /* 312 bytes */

/* Largest classic reads. */
#define TQ_MAX_TIME_SCHEDULES 64
#define TQ_MAX_HOLIDAYS 16
#define TQ_MAX_ACCESS_GROUPS 64
/* Limits of the extended tables. */
#define TQ_MAX_TIME_SCHEDULES_EX 128
#define TQ_MAX_HOLIDAYS_EX 32
#define TQ_MAX_ACCESS_GROUPS_EX 128

/*
 * Classic model. Add sends one record; delete removes the record of that ID (0xFFFF: all of the
 * kind, which the DeleteAll calls do). The GetAll calls write at most TQ_MAX_TIME_SCHEDULES,
 * TQ_MAX_HOLIDAYS or TQ_MAX_ACCESS_GROUPS records and their number; the number never exceeds the
 * records the reply carried.
 */
int TQ_AddTimeSchedule(int handle, const TQTimeSchedule* record);
int TQ_DeleteTimeSchedule(int handle, uint32_t id);
int TQ_DeleteAllTimeSchedule(int handle);
int TQ_GetAllTimeSchedule(int handle, int* count, TQTimeSchedule* records);

int TQ_AddHoliday(int handle, const TQHoliday* record);
int TQ_DeleteHoliday(int handle, uint32_t id);
int TQ_DeleteAllHoliday(int handle);
int TQ_GetAllHoliday(int handle, int* count, TQHoliday* records);

int TQ_AddAccessGroup(int handle, const TQAccessGroup* record);
int TQ_DeleteAccessGroup(int handle, uint32_t id);
int TQ_DeleteAllAccessGroup(int handle);
int TQ_GetAllAccessGroup(int handle, int* count, TQAccessGroup* records);

/*
 * Extended model. GetAll writes the whole table: at most TQ_MAX_TIME_SCHEDULES_EX,
 * TQ_MAX_HOLIDAYS_EX or TQ_MAX_ACCESS_GROUPS_EX records; a terminal that replies with more gives
 * -310. SetAll replaces the table with count records (0 empties it); a count below 0 gives -307,
 * above the limit -310, both before anything is sent.
 *
 * Add and Delete read the table, change it and write it back whole. Add appends a copy of the
 * record (a table at its limit gives -310 and nothing is written; an ID already there is added
 * again). Delete removes the first record with that ID and closes the gap (-306 when the table is
 * empty or holds no such record). DeleteAll writes an empty table.
 */
int TQ_GetAllTimeScheduleEx(int handle, int* count, TQTimeScheduleEx* records);
int TQ_SetAllTimeScheduleEx(int handle, int count, const TQTimeScheduleEx* records);
int TQ_AddTimeScheduleEx(int handle, const TQTimeScheduleEx* record);
int TQ_DeleteTimeScheduleEx(int handle, uint32_t id);
int TQ_DeleteAllTimeScheduleEx(int handle);

int TQ_GetAllHolidayEx(int handle, int* count, TQHolidayEx* records);
int TQ_SetAllHolidayEx(int handle, int count, const TQHolidayEx* records);
int TQ_AddHolidayEx(int handle, const TQHolidayEx* record);
int TQ_DeleteHolidayEx(int handle, uint32_t id);
int TQ_DeleteAllHolidayEx(int handle);

int TQ_GetAllAccessGroupEx(int handle, int* count, TQAccessGroupEx* records);
int TQ_SetAllAccessGroupEx(int handle, int count, const TQAccessGroupEx* records);
int TQ_AddAccessGroupEx(int handle, const TQAccessGroupEx* record);
int TQ_DeleteAccessGroupEx(int handle, uint32_t id);
int TQ_DeleteAllAccessGroupEx(int handle);

/* One blacklist entry (8 bytes): kind 1 user ID, 2 card number; value the ID or number. */
typedef struct TQBlacklistEntry {
    uint8_t kind;
    uint8_t reserved[3];
    uint32_t value;
} TQBlacklistEntry;

/* Largest number of entries TQ_ReadBlacklist writes. */
#define TQ_MAX_BLACKLIST_ENTRIES 1000

/*
 * Blacklist of a terminal or Quillet Plus reader. Add and Delete send count entries (a count
 * below 0 gives -307; TQ_DeleteBlacklist with 0 entries sends nothing and returns 0, since the
 * terminal would read it as DeleteAll); DeleteAll empties the list. TQ_ReadBlacklist writes at most
 * TQ_MAX_BLACKLIST_ENTRIES entries and their number.
 */
int TQ_AddBlacklist(int handle, int count, const TQBlacklistEntry* entries);
int TQ_DeleteBlacklist(int handle, int count, const TQBlacklistEntry* entries);
int TQ_DeleteAllBlacklist(int handle);
int TQ_ReadBlacklist(int handle, int* count, TQBlacklistEntry* entries);

/* (end of terminal access tables and blacklist) */



/* ===== Terminal configuration blocks and card commands ===== */

/*
 * A terminal keeps its settings as configuration blocks, each a fixed-size byte image named by a
 * type. The program reads and writes whole blocks; their fields belong to the configuration forms.
 *
 * Sizes below are the sizes the write wrappers send and the largest block each read writes into
 * the caller's buffer (a terminal that returns a longer block gives -106 and nothing past that
 * size is written). A read of a type not listed writes at most TQ_CONFIG_MAX_BLOCK bytes.
 * On a USB-memory handle TQ_ReadConfig and TQ_WriteConfig (and so the wrappers) are served by the
 * virtual terminal's files.
 */
#define TQ_CONFIG_FINGERPRINT 1     /* 48 bytes */
#define TQ_CONFIG_IO 2              /* 276 */
#define TQ_CONFIG_RELAY 3           /* 48 */
#define TQ_CONFIG_ENCRYPTION 4      /* 48, TQEncryptionConfig */
#define TQ_CONFIG_IP 16             /* 204 */
#define TQ_CONFIG_WLAN 17           /* 820 */
#define TQ_CONFIG_SERIAL 18         /* 32 */
#define TQ_CONFIG_USB 19            /* 32 */
#define TQ_CONFIG_DISPLAY 32        /* 64 */
#define TQ_CONFIG_OPMODE 48         /* 32 */
#define TQ_CONFIG_TNA_EVENT 49      /* 320 */
#define TQ_CONFIG_TNA_EVENT_EX 50   /* 6528 */
#define TQ_CONFIG_ENTRANCE_LIMIT 51 /* 6528 */
#define TQ_CONFIG_SYSINFO 65        /* 168, read only */
#define TQ_CONFIG_WIEGAND 66        /* 300 */
#define TQ_CONFIG_READER 80         /* 12288, Quillet Plus reader configuration */
#define TQ_CONFIG_READER_INFO 81    /* 236, Quillet Plus reader information, read only */
#define TQ_CONFIG_DOOR 96           /* 140 */
#define TQ_CONFIG_INPUT 97          /* 832 */
#define TQ_CONFIG_OUTPUT 98         /* 6528 */
#define TQ_CONFIG_ZONE 99           /* 5596 */

#define TQ_CONFIG_MAX_BLOCK 12288u

/* The type-4 block. The key travels encrypted with the SDK's built-in key. */
typedef struct TQEncryptionConfig {
    uint8_t protection; /* non-zero: stored templates are encrypted with the template key */
    uint8_t key[32];    /* template key */
    uint8_t zero1[3];
    uint32_t protection32; /* the protection flag again: the value that counts */
    uint8_t zero2[8];
} TQEncryptionConfig; /* 48 bytes */

/* Byte of the fingerprint block (type 1) that must be 0 while template protection is on. */
#define TQ_FINGERPRINT_PROTECTED_BYTE 24

/*
 * Reads the block of a type (command 48). *size gets the bytes read; buffer receives the whole
 * block: the type's size above, TQ_CONFIG_MAX_BLOCK for other types. A type-4 block that is not
 * exactly 48 bytes gives -301.
 */
int TQ_ReadConfig(int handle, int type, uint32_t* size, void* buffer);

/*
 * Writes size bytes of block as the block of a type (command 49, both replies within 5000 ms).
 * The type-65 announcement goes to terminal ID 0, plain; the data then goes to the handle's
 * terminal.
 */
int TQ_WriteConfig(int handle, int type, uint32_t size, const void* block);

/* TQ_ReadConfig of each type; buffer must hold the type's size. */
int TQ_ReadFingerprintConfig(int handle, void* buffer);
int TQ_ReadIOConfig(int handle, void* buffer);
int TQ_ReadRelayConfig(int handle, void* buffer);
int TQ_ReadEncryptionConfig(int handle, void* buffer); /* a TQEncryptionConfig */
int TQ_ReadIPConfig(int handle, void* buffer);
int TQ_ReadWLANConfig(int handle, void* buffer);
int TQ_ReadSerialConfig(int handle, void* buffer);
int TQ_ReadUSBConfig(int handle, void* buffer);
int TQ_ReadDisplayConfig(int handle, void* buffer);
int TQ_ReadOPModeConfig(int handle, void* buffer);
int TQ_ReadTnaEventConfig(int handle, void* buffer);
int TQ_ReadTnaEventExConfig(int handle, void* buffer);
int TQ_ReadEntranceLimitConfig(int handle, void* buffer);
int TQ_ReadSysInfoConfig(int handle, void* buffer);
int TQ_ReadWiegandConfig(int handle, void* buffer);
int TQ_ReadDoorConfig(int handle, void* buffer);
int TQ_ReadInputConfig(int handle, void* buffer);
int TQ_ReadOutputConfig(int handle, void* buffer);
int TQ_ReadZoneConfig(int handle, void* buffer);

/*
 * TQ_WriteConfig of each type with the type's size; block must hold that many bytes (6528 for the
 * time-and-attendance event, entrance-limit and output blocks).
 */
int TQ_WriteIOConfig(int handle, const void* block);
int TQ_WriteRelayConfig(int handle, const void* block);
int TQ_WriteIPConfig(int handle, const void* block);
int TQ_WriteWLANConfig(int handle, const void* block);
int TQ_WriteSerialConfig(int handle, const void* block);
int TQ_WriteUSBConfig(int handle, const void* block);
int TQ_WriteDisplayConfig(int handle, const void* block);
int TQ_WriteOPModeConfig(int handle, const void* block);
int TQ_WriteTnaEventConfig(int handle, const void* block);
int TQ_WriteTnaEventExConfig(int handle, const void* block);
int TQ_WriteEntranceLimitConfig(int handle, const void* block);
int TQ_WriteWiegandConfig(int handle, const void* block);
int TQ_WriteDoorConfig(int handle, const void* block);
int TQ_WriteInputConfig(int handle, const void* block);
int TQ_WriteOutputConfig(int handle, const void* block);
int TQ_WriteZoneConfig(int handle, const void* block);

/*
 * Writes the 48-byte fingerprint block. The encryption block is read first (its failure is
 * returned); while protection is on, a block whose byte 24 is non-zero gives -321 and nothing is
 * written.
 */
int TQ_WriteFingerprintConfig(int handle, const void* block);

/*
 * Writes the 48-byte encryption block. The 32 key bytes are encrypted with the built-in key in
 * the caller's block itself (the caller's copy is changed) before they are sent.
 */
int TQ_WriteEncryptionConfig(int handle, TQEncryptionConfig* block);

/*
 * Template protection on (low byte of flag non-zero) or off. Turning it on needs a key text
 * (NULL: -307), of which the first 32 bytes are used, and clears byte 24 of the fingerprint block
 * first; turning it off writes flag 0 and an all-zero key.
 */
int TQ_SetProtection(int handle, int flag, const char* key);

/* *flag = 1 when the terminal's encryption block has protection on (its u32 flag), else 0. */
int TQ_GetProtectionInfo(int handle, uint8_t* flag);

/*
 * Mifare card commands of card-capable terminals (-303 on a USB-memory handle). The commands that
 * wait for a card at the terminal use the handle's input time-out.
 */
#define TQ_MIFARE_CONFIG_SIZE 128
#define TQ_MIFARE_CARD_HEADER_SIZE 92
#define TQ_MIFARE_CARD_MAX 1628u /* header and up to 4 templates of 384 bytes */
#define TQ_MIFARE_KEY_SIZE 6

int TQ_WriteMifareConfiguration(int handle, const void* block); /* 128 bytes */
int TQ_ReadMifareConfiguration(int handle, void* buffer);       /* writes at most 128 bytes */

/*
 * Writes a card: the 92-byte header, whose byte 13 is the number of templates, then that many
 * templates of templateSize bytes each (-307 for a negative size, a missing buffer or more than
 * TQ_PACKET_MAX_TRANSFER bytes in all).
 */
int TQ_WriteMifareCard(int handle, const void* cardHeader, const void* templates, int templateSize);

/*
 * Reads the card at the terminal: the first 92 bytes of the card go to cardHeader, the rest (at
 * most 1536 bytes) to templates, and *templateSize gets the template size the terminal names.
 * A card larger than TQ_MIFARE_CARD_MAX gives -106.
 */
int TQ_ReadMifareCard(int handle, void* cardHeader, void* templates, int* templateSize);

int TQ_FormatMifareCard(int handle);

/* Sends the three 6-byte site keys. */
int TQ_ChangeMifareKey(int handle, const uint8_t* key1, const uint8_t* key2, const uint8_t* key3);

/* (end of terminal configuration blocks and card commands) */



/* ===== Terminal notices, pictures, sounds and language files ===== */

/*
 * Texts and files the terminal shows or plays. Each file call reads the whole file and sends it
 * unchanged; -304 when it cannot be opened or read whole, -307 for an index or count out of range
 * (checked before the file is opened). On a USB-memory handle every call but
 * TQ_SendAgreementArticle is served by the virtual terminal's files.
 */

/* Largest notice in UTF-8 bytes. */
#define TQ_NOTICE_MAX_BYTES 1024
/* Longest text TQ_ConvertToUTF8 takes, in UTF-16 units (a character above U+FFFF counts two). */
#define TQ_CONVERT_MAX_UNITS 4096

/*
 * Checks that text (zero-terminated, in the system code page, which is UTF-8 here) is valid and
 * copies it into output without a terminating zero. Returns the bytes written, or 0 when the text
 * is invalid, longer than TQ_CONVERT_MAX_UNITS or does not fit in outputSize bytes; output then
 * holds the leading whole characters that fit (the caller clears it beforehand to find their end).
 */
int TQ_ConvertToUTF8(const char* text, char* output, int outputSize);

/*
 * The notice (command 64). The text is converted as above; more than TQ_NOTICE_MAX_BYTES bytes or
 * invalid text gives -307 and nothing is sent. An empty text sends an empty notice.
 */
int TQ_SendNotice(int handle, const char* text);
/* The same with UTF-8 bytes sent as they are, up to their terminating zero. */
int TQ_SendNoticeUTF8(int handle, const char* text);

/* Background picture: index 0 the logo, 1 the second background. */
int TQ_SetBackground(int handle, int index, const char* path);
/* Slide index (0..31, slide number index + 1) of a show of count slides (1..32). */
int TQ_SetSlideShow(int handle, int count, int index, const char* path);
int TQ_DeleteSlideShow(int handle);
/* Sound slot 0..14; the final reply is awaited 15 seconds. */
int TQ_SetSound(int handle, int index, const char* path);
int TQ_DeleteSound(int handle, int index);
/* Language file: 0 English, 1 Korean, 2 custom. */
int TQ_SetLanguageFile(int handle, int index, const char* path);
/* The biometric-data agreement text; an empty file gives -304; -303 on a USB-memory handle. */
int TQ_SendAgreementArticle(int handle, const char* path);

/* (end of terminal notices, pictures, sounds and language files) */



/* ===== Terminal logs ===== */

/* One log record of a terminal (16 bytes). */
typedef struct TQLogRecord {
    uint8_t event;     /* event code */
    uint8_t subEvent;  /* sub-code of the event */
    uint16_t tnaEvent; /* time-and-attendance event */
    int32_t time;      /* seconds since 1970 of the terminal's wall clock */
    uint32_t userId;
    uint32_t deviceId; /* sub-device the event came from; 0: the terminal itself */
} TQLogRecord;

/*
 * Largest block TQ_ReadLog and TQ_ReadNextLog write (never more than the terminal's log count). A
 * read's count is the number of records the reply carried; a reply longer than the largest output
 * gives -106 and nothing is written past the records.
 */
#define TQ_MAX_LOG_BLOCK_RECORDS 32768
/* Largest number of records TQ_ReadLogCache writes (1024 bytes). */
#define TQ_MAX_LOG_CACHE_RECORDS 64

/*
 * TQ_ReadLog asks for the records whose time lies from startTime to endTime (0: no upper bound)
 * and writes the first block; TQ_ReadNextLog (same times) writes the next block of that query. A
 * block holds what the terminal chose to send, at most TQ_MAX_LOG_BLOCK_RECORDS records; count 0
 * ends the query. Served by the virtual terminal on a USB-memory handle. Waits: 20 s for the
 * header of every packet of the reply (whatever the default time-out), then the packet's data
 * time and the default time-out for its trailer (see "Terminal packets"): on TCP at most about
 * 34 s per 4096-byte packet of the block with the 4000 ms default.
 */
int TQ_ReadLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records);
int TQ_ReadNextLog(int handle, uint32_t startTime, uint32_t endTime, int* count, TQLogRecord* records);

/* The events since the log cache was last cleared (at most TQ_MAX_LOG_CACHE_RECORDS), and the
 * clearing. -303 on a USB-memory handle. */
int TQ_ReadLogCache(int handle, int* count, TQLogRecord* records);
int TQ_ClearLogCache(int handle);

/* Deletes count log records (0: all of them); deleted gets the number the terminal deleted (may
 * be NULL). TQ_DeleteAllLog ignores its second argument. -303 on a USB-memory handle. */
int TQ_DeleteLog(int handle, uint32_t count, uint32_t* deleted);
int TQ_DeleteAllLog(int handle, int ignored, uint32_t* deleted);

/* Number of records in the log. Served by the virtual terminal on a USB-memory handle. */
int TQ_GetLogCount(int handle, uint32_t* count);

/* Switches the terminal into real-time log monitoring. -303 on a USB-memory handle. */
int TQ_StartLogMonitoring(int handle);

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
 * (each array must hold that many). A reply counts when its header came encrypted, as every
 * device sends it, and names a terminal ID not listed yet: one entry per ID, the first reply's.
 * 0 with the count (0 when nobody answered), or the send error (-102, -103) when the search could
 * not be sent.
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

/*
 * Terminals can be reached through the server program. TQ_OpenServer opens a TLS connection to
 * it (handle type 6). On that handle the server commands below talk to the server itself, and
 * every terminal command that does not refuse the server handle is relayed by the server to the
 * terminal whose ID the handle carries (TQ_SetDeviceID).
 *
 * The server's certificate must be signed by the configured CA (chain depth 2) and, unless the
 * setting is off, name the address connected to; at least TLS 1.2 at OpenSSL security level 2
 * by default (an older server program needs the settings lowered). The CA certificate, the
 * client certificate chain, its key and the key's pass phrase are configuration: owner-only
 * files named by the credentials file of the PORTAVIA_SERVER_TLS environment variable or the
 * program's setting; they are read into memory and never written anywhere.
 *
 * The server commands return -101 for a bad handle and -303 for a handle that is not a server
 * handle (TQ_SetPrivateImage: only for a USB-memory handle), -307 for a missing argument, and the
 * server's reply codes as status codes: 200-203 -> -401..-404, 300-302 -> -500..-502,
 * 400 -> -601, 401 -> -603, 402 -> -607.
 */

/*
 * Opens the TLS link to the server program at address (IPv4 dotted text) and port; the connect
 * and the handshake each have 6000 ms. 0; -100 no free handle; -202 the socket or connection
 * failed; -304 the credentials file is missing, open to others or malformed; -605 the CA
 * certificate, -603 the certificate chain, -604 the private key (or its pass phrase) rejected;
 * -601 TLS could not start; -607 the handshake failed (the server's certificate not signed by
 * the CA, not naming the server, or the client refused); -307 for a null handle pointer. A
 * failed open leaves no handle.
 */
int TQ_OpenServer(const char* address, int port, int* handle);

/*
 * Sends command 519 to the server without waiting for a reply (even on a broken session), ends
 * the TLS session, closes the connection and frees the handle. 0, or -101 unless a server handle.
 */
int TQ_CloseServer(int handle);

/* One terminal of the server's terminal list. */
typedef struct TQServerTerminal {
    uint32_t terminalId;
    uint32_t address;    /* IPv4 address, network byte order */
    uint32_t deviceType; /* DeviceType model code */
    uint32_t state;      /* 0 registered, 1 authorised (enabled), 2 not reachable */
} TQServerTerminal;

/* Entries TQ_GetTalonisList writes at most: its list must hold that many. */
#define TQ_SERVER_LIST_MAX 4096
/* Size of the server information block (its first two 32-bit words: state, database kind). */
#define TQ_SERVER_INFO_SIZE 520
/* Bytes TQ_GetPrivateImage writes at most, and the largest file TQ_SetPrivateImage sends. */
#define TQ_SERVER_IMAGE_MAX 1048576u

/* One record of TQ_AddMultipleLogRecord, filled by the caller. */
typedef struct TQServerLogRecord {
    uint8_t bytes[24];
} TQServerLogRecord;

/* The server's terminal list (command 512). -106 when the server sends more than
 * TQ_SERVER_LIST_MAX entries, -301 when its count does not match the entries sent. */
int TQ_GetTalonisList(int handle, int* count, TQServerTerminal* list);

/* Command 513 with the code as param; TQ_ExitServer sends code 3. */
int TQ_SendServerCommand(int handle, int code);
int TQ_ExitServer(int handle);

/* A database record of a kind added, deleted or updated by the server (commands 514-516). */
int TQ_AddRecord(int handle, int kind, const void* record, uint32_t size);
int TQ_DeleteRecord(int handle, int kind, const void* record, uint32_t size);
int TQ_UpdateRecord(int handle, int kind, const void* record, uint32_t size);

/*
 * A query (kind 1: SQL text) run by the server (command 517); its reply is awaited 180000 ms
 * (TQ_SelectLargeRecord: replyTimeoutMs). *result is a buffer the SDK allocated for the rows
 * (free it with free(); never NULL on success, even for 0 bytes), *count the row count and
 * *resultSize the bytes. After a failure *result is NULL. -106 when the server announces more
 * than the SDK's result limit (64 MiB unless the program's setting says otherwise), -309 when
 * the buffer cannot be allocated.
 */
int TQ_SelectRecord(int handle, int kind, const void* query, uint32_t querySize, uint8_t** result,
                    uint32_t* count, uint32_t* resultSize);
int TQ_SelectLargeRecord(int handle, int kind, const void* query, uint32_t querySize, uint8_t** result,
                         uint32_t* count, uint32_t* resultSize, int replyTimeoutMs);

/* Authorises a terminal on the server (reply awaited 15000 ms), or withdraws it (command 518). */
int TQ_EnableTerminal(int handle, uint32_t terminalId);
int TQ_DisableTerminal(int handle, uint32_t terminalId);

/* The server information block (command 520) into a buffer of TQ_SERVER_INFO_SIZE bytes;
 * -106 when the server sends more. */
int TQ_GetServerInformation(int handle, void* buffer);

/* Log monitoring mode of the server (command 521; the low byte of mode). */
int TQ_SetLogMonitorMode(int handle, int mode);

/* count log records for the server (command 522; param and word2 as given). */
int TQ_AddMultipleLogRecord(int handle, int param, const TQServerLogRecord* records, uint32_t count,
                            uint32_t word2);

/* Deletes the records of a kind with the listed IDs (command 523): the IDs (4 bytes each) and
 * then dataSize bytes of record data go to the server. -309 with nothing sent when the buffer
 * cannot be allocated. */
int TQ_DeleteMultipleRecord(int handle, int kind, const void* recordData, uint32_t dataSize,
                            const uint32_t* ids, uint32_t idCount);

/*
 * The server sends the listed users from its database to a terminal (command 524; 530 for
 * servers of version 1.4 and later). The final reply is awaited (count + 1) x 3 x the handle's
 * time-out; its first word goes to *result (may be NULL).
 */
int TQ_ServerEnrollUser(int handle, uint32_t terminalId, const uint32_t* userIds, uint32_t count,
                        uint32_t* result);
int TQ_ServerEnrollMultipleUser(int handle, uint32_t terminalId, const uint32_t* userIds, uint32_t count,
                                uint32_t* result);

/* Removes a terminal from the server's list (command 525). */
int TQ_RemoveTerminalFromServer(int handle, uint32_t terminalId);

/* A user's picture (command 526) into a buffer of TQ_SERVER_IMAGE_MAX bytes; *size gets its
 * length. -106 when the server sends more. */
int TQ_GetPrivateImage(int handle, uint32_t userId, void* buffer, uint32_t* size, uint32_t value);

/* Sends a file as a user's picture (command 527). -304 when the file cannot be read, -307 when it
 * is larger than TQ_SERVER_IMAGE_MAX. */
int TQ_SetPrivateImage(int handle, uint32_t userId, const char* filePath);

/* The server backs up its database (command 528, 10000 ms each way). */
int TQ_BackupMDB(int handle);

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
 * thread at a time. Status codes are listed in sdk/module/ModuleStatus.h.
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

/* Reader configuration files: a 264-byte header (magic 0xF1F2F3F4, written last, so that a file
 * whose writing was cut short is refused), then items, each a 12-byte record and its data. */
#define MQ_CONFIG_MAGIC 0xF1F2F3F4u
typedef struct {
    uint32_t magic;
    int32_t itemCount;
    char description[256]; /* UTF-8, NUL-terminated */
} MQConfigFileHeader;
typedef struct {
    int32_t type;   /* 1 system parameters, 2 GPIO, 4 inputs and outputs, 8 Wiegand format */
    int32_t length; /* bytes of data */
    uint32_t sum;   /* 32-bit byte sum of the data */
} MQConfigItem;
#define MQ_CONFIG_PARAMETERS 1
#define MQ_CONFIG_GPIO 2
#define MQ_CONFIG_IO 4
#define MQ_CONFIG_WIEGAND 8
/* Largest data of each item type as the SDK makes it. */
#define MQ_CONFIG_PARAMETERS_BYTES 260
#define MQ_CONFIG_GPIO_BYTES 1600
#define MQ_CONFIG_IO_MAX_ENTRIES (6 * 256 + 150)
#define MQ_CONFIG_IO_MAX_BYTES (16 + 12 * MQ_CONFIG_IO_MAX_ENTRIES)
#define MQ_CONFIG_WIEGAND_MAX_BYTES 248

/* -202 when the file cannot be written, -201 for a bad item record. */
int MQ_SaveConfiguration(const char* path, const char* description, int itemCount, const MQConfigItem* items,
                         const void* const* data);
/* -202 when the file cannot be read or is short, -203 when its magic is wrong. */
int MQ_ReadConfigurationHeader(const char* path, MQConfigFileHeader* header);
/* Applies the items whose type is in the list (none when typeCount is 0 or less). Every
 * selected item is checked first (length, sum, counts): a damaged file changes nothing and gives
 * -7 (sum) or -203 (length or count); -9999 for a selected item of an unknown type. */
int MQ_LoadConfiguration(const char* path, int typeCount, const int* types);
/* Make an item from the module; data holds the sizes above. MQ_MakeWiegandConfiguration only
 * sums the data the caller filled (two 16-bit values, header, field table). */
int MQ_MakeParameterConfiguration(MQConfigItem* item, void* data);
int MQ_MakeGPIOConfiguration(MQConfigItem* item, void* data);
int MQ_MakeIOConfiguration(MQConfigItem* item, void* data);
int MQ_MakeWiegandConfiguration(MQConfigItem* item, void* data);

/* (end of module system parameters and configuration files) */



/* ===== Module access rules ===== */

/*
 * Time schedules, holiday lists and access groups are fixed-size records whose first 32-bit field
 * (little-endian) is the record's index. The SDK sends and receives the bytes unchanged; their
 * content belongs to the access-rule code that fills them.
 */
typedef struct MQTimeSchedule {
    uint32_t index;
    uint8_t body[144];
} MQTimeSchedule; /* 148 bytes */

typedef struct MQHoliday {
    uint32_t index;
    uint8_t body[88];
} MQHoliday; /* 92 bytes */

typedef struct MQAccessGroup {
    uint32_t index;
    uint8_t body[68];
} MQAccessGroup; /* 72 bytes */

/* Adding replaces a record of the same index. The reads fill one record; a reply announcing any
 * other size, or a record whose sum is wrong, gives -114 (after a wrong sum the received bytes
 * are left in the record). */
int MQ_AddTimeSchedule(const MQTimeSchedule* record);
int MQ_DeleteTimeSchedule(int index);
int MQ_DeleteAllTimeSchedule(void);
int MQ_GetTimeSchedule(int index, MQTimeSchedule* record);

int MQ_AddHoliday(const MQHoliday* record);
int MQ_DeleteHoliday(int index);
int MQ_DeleteAllHoliday(void);
int MQ_GetHoliday(int index, MQHoliday* record);

int MQ_AddAccessGroup(const MQAccessGroup* record);
int MQ_DeleteAccessGroup(int index);
int MQ_DeleteAllAccessGroup(void);
int MQ_GetAccessGroup(int index, MQAccessGroup* record);

/* A user's access groups: up to 4 group indexes (0xFF is "no group"). A count outside 0..4 gives
 * -201 without sending. MQ_GetUserAccessGroup writes at most 4 bytes into groups. */
int MQ_SetUserAccessGroup(uint32_t userId, int count, const uint8_t* groups);
int MQ_GetUserAccessGroup(uint32_t userId, int* count, uint8_t* groups);

/* (end of module access rules) */



/* ===== Access-controller commands ===== */

/* Each call is one exchange of 30-byte packets and needs packet kind 2 (MQ_SetProtocol); with
 * another kind nothing is sent and -201 is returned. Setting reads and writes return the status of
 * the exchange (the reply flag is not tested); the other calls convert a reply flag other than
 * 0x61 where noted. */
int MQ_QLAC_GetAlarmOnSetting(int a, int b, int c, int* p, int* q, int* r, int* s);
int MQ_QLAC_GetAlarmOffSetting(int a, int b, int c, int d, uint8_t* p, uint8_t* q); /* b is not sent */
int MQ_QLAC_GetSwitchSetting(int a, int* p, uint8_t* q, uint8_t* r);
int MQ_QLAC_GetRTESetting(int a, int* p, uint8_t* q);
int MQ_QLAC_GetUnLockSetting(int a, int* p);
int MQ_QLAC_GetStatusSetting(int a, int* p, uint8_t* q, int* r);
int MQ_QLAC_SetAlarmOnSetting(int a, int b, int c, int d, int e, int f);
int MQ_QLAC_SetAlarmOffSetting(int a, int b, int c);
int MQ_QLAC_SetSwitchSetting(int a, int b, int c, int d);
int MQ_QLAC_SetRTESetting(int a, int b, int c);
int MQ_QLAC_SetUnLockSetting(int a, int b);
int MQ_QLAC_SetStatusSetting(int a, int b, int c, int d);
/* write 0 reads the mode (flag not tested); otherwise writes *mode with the low byte of write. */
int MQ_QLAC_Opmode(int* mode, int write);
int MQ_QLAC_GetQLAConID(int* id);                /* flag converted */
int MQ_QLAC_GetReaderID(int* first, int* second); /* flag converted */
int MQ_QLAC_Baudrate(int* baud, int write);       /* flag converted */
int MQ_QLAC_Relay(int value, int flag);           /* flag converted */
/* The block travels big-endian: data = bytes 0-3, size = bytes 4-7, param = bytes 8-11. */
int MQ_QLAC_LOCK(const uint8_t block[12], int flag); /* flag converted */

/* (end of access-controller commands) */



/* ===== Module logs ===== */

/* One log record of a module reader (16 bytes). Records are numbered from 0, the oldest. */
typedef struct MQLogRecord {
    uint8_t event;  /* event code */
    uint8_t source; /* source of the event; 10: the event belongs to the parent device */
    uint8_t year;   /* year - 2000 */
    uint8_t month;  /* 1-12 */
    uint8_t day;
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
    uint32_t userId;
    uint32_t reserved;
} MQLogRecord;

/* The largest number of records MQ_ReadLogCache writes; a larger cache reply gives -114. */
#define MQ_LOG_CACHE_MAX_RECORDS 1024

/* count: records in the log; second: the reply's second value, passed through. */
int MQ_GetNumOfLog(int* count, int* second);
/* Reads up to number records from index start into records (room for number records); count
 * receives how many came. A reply announcing more than number records gives -114. */
int MQ_ReadLog(int start, int number, MQLogRecord* records, int* count);
/* The newest number records (all of them when the log holds fewer), oldest first. */
int MQ_ReadLatestLog(int number, MQLogRecord* records, int* count);
int MQ_DeleteOldestLog(int number, int* deleted);
int MQ_DeleteAllLog(void);
/* The log cache holds the records not fetched yet. MQ_ReadLogCache receives them in data packets
 * of chunkSize bytes (pass MQ_GetDefaultPacketSize ()) and writes at most
 * MQ_LOG_CACHE_MAX_RECORDS records. */
int MQ_ClearLogCache(void);
int MQ_ReadLogCache(int chunkSize, int* count, MQLogRecord* records);
/* Custom log fields are named 4, 5, 6 and 15; any other field gives -109 without sending. */
int MQ_SetCustomLogField(int field, int value);
int MQ_GetCustomLogField(int field, int* value);

/* (end of module logs) */



/* ===== Module users, templates and the user-database file ===== */

/* One user of a module reader (8 bytes). */
typedef struct MQUserInfo {
    uint32_t userId;
    uint8_t templateCount;
    uint8_t adminLevel;
    uint8_t securityLevel;
    uint8_t reserved; /* 0 */
} MQUserInfo;

/* One user with the checksum and sub-index of each template (60 bytes); at most 10 templates of
 * a user are recorded, templateCount counts them all (up to 255). */
typedef struct MQUserInfoEx {
    uint32_t userId;
    uint32_t checksum[10]; /* 16-bit template checksums */
    uint8_t templateCount;
    uint8_t adminLevel;
    uint8_t subIndex[10];
    uint8_t securityLevel;
    uint8_t reserved[3]; /* 0 */
} MQUserInfoEx;

/* The largest outputs of the calls that take no buffer size:
 * - MQ_GetAllUserInfo and MQ_GetAllUserInfoEx write at most MQ_USER_LIST_MAX_ENTRIES elements; a
 *   module that lists more entries gives -114 and writes nothing;
 * - MQ_ReadTemplate writes at most MQ_USER_TEMPLATES_MAX_BYTES bytes (10 templates of 384);
 * - MQ_ReadOneTemplate and MQ_ScanTemplate write at most MQ_TEMPLATE_MAX_SIZE bytes.
 * A reply announcing more than fits gives -114 and writes nothing. */
#define MQ_USER_LIST_MAX_ENTRIES 10000
#define MQ_TEMPLATE_MAX_SIZE 384
#define MQ_USER_MAX_TEMPLATES 10
#define MQ_USER_TEMPLATES_MAX_BYTES (MQ_USER_MAX_TEMPLATES * MQ_TEMPLATE_MAX_SIZE)

/* Reply-flag callback of the scan and of the verified delete: 0x62 place the finger, 0x74 go on. */
typedef void (*MQFlagCallback)(int flag);
/* Progress through a user list or a user-database file: index of the user and the count. */
typedef void (*MQUserInfoCallback)(int index, int count);

int MQ_GetNumOfTemplate(int* count);
int MQ_GetMaxNumOfTemplate(int* capacity);
/* userCount: users written; entryCount: templates the module listed. */
int MQ_GetAllUserInfo(MQUserInfo* users, int* userCount, int* entryCount);
int MQ_GetAllUserInfoEx(MQUserInfoEx* users, int* userCount, int* entryCount);
/* Sorts by user ID, ascending. */
int MQ_SortUserInfo(MQUserInfo* users, int count);
MQUserInfoCallback MQ_SetUserInfoCallback(MQUserInfoCallback callback);

/* All templates of a user, one behind the other; count receives how many. */
int MQ_ReadTemplate(uint32_t userId, int* count, uint8_t* templates);
int MQ_ReadOneTemplate(uint32_t userId, int subIndex, uint8_t* templ);
/* count: templates of the user. */
int MQ_CheckTemplate(uint32_t userId, int* count);
/* Scans a finger at the reader (waits the input time-out); size: template bytes written. */
int MQ_ScanTemplate(uint8_t* templ, int* size, int* param);
MQFlagCallback MQ_SetScanCallback(MQFlagCallback callback);
int MQ_FixProvisionalTemplate(void);

int MQ_Delete(uint32_t userId);
int MQ_DeleteOneTemplate(uint32_t userId, int subIndex);
/* Deletes the users firstId..lastId; deleted receives the module's count. */
int MQ_DeleteMultipleTemplates(uint32_t firstId, uint32_t lastId, int* deleted);
int MQ_DeleteAll(void);
int MQ_DeleteAllAfterVerification(void);
MQFlagCallback MQ_SetDeleteCallback(MQFlagCallback callback);

/* The user-database file: every user of the module with levels and templates. MQ_LoadDB checks
 * the whole file (-202 short or unreadable, -203 not a complete user-database file, -7 template
 * data changed) before it deletes the module's users and enrols the file's. */
int MQ_SaveDB(const char* path);
int MQ_LoadDB(const char* path);

/* (end of module users, templates and the user-database file) */



/* ===== Module user levels, authentication types, blacklist and entrance limits ===== */

/* The largest outputs: MQ_GetUserIDByAuthType writes at most MQ_AUTH_TYPE_MAX_IDS IDs,
 * MQ_GetBlacklist at most MQ_BLACKLIST_MAX_BYTES bytes (1022 card IDs of 32 bits). A reply that
 * announces more gives -114 and writes nothing. */
#define MQ_AUTH_TYPE_MAX_IDS 10000
#define MQ_BLACKLIST_MAX_BYTES 4088

int MQ_SetAdminLevel(uint32_t userId, int level);
int MQ_GetAdminLevel(uint32_t userId, int* level);
int MQ_ClearAllAdminLevel(void);
int MQ_SetSecurityLevel(uint32_t userId, int level);
int MQ_GetSecurityLevel(uint32_t userId, int* level);
int MQ_SetAuthType(uint32_t userId, int type);
int MQ_GetAuthType(uint32_t userId, int* type);
int MQ_ResetAllAuthType(void);
int MQ_GetUserIDByAuthType(int type, int* count, uint32_t* ids);

/* count receives the number of entries in the blacklist after the change. */
int MQ_AddBlacklist(uint32_t cardId, int* count);
int MQ_DeleteBlacklist(uint32_t cardId, int* count);
/* count: entries in the list; list: the list's bytes as the reader keeps them (32-bit IDs). */
int MQ_GetBlacklist(int* count, uint8_t* list);
int MQ_DeleteAllBlacklist(void);

/* Daily entrance limit of a user; MQ_GetEntranceLimit passes the reader's two values through. */
int MQ_SetEntranceLimit(uint32_t userId, int limit);
int MQ_GetEntranceLimit(uint32_t userId, int* first, int* second);
int MQ_ClearAllEntranceLimit(void);

/* (end of module user levels, authentication types, blacklist and entrance limits) */



/* ===== Module inputs, outputs and GPIO ===== */

/* Four 16-bit values of an output-event assignment. On the wire the event code and value1 carry
 * only their low 8 bits; the SDK keeps and compares the values as they travel. */
typedef struct {
    uint16_t value0;
    uint16_t value1;
    uint16_t value2;
    uint16_t value3;
} MQOutputEventValues;
/* One GPIO entry; its meaning belongs to the reader forms. */
typedef struct {
    int32_t a;
    int32_t b;
} MQGPIOEntry;
#define MQ_GPIO_PORTS 8
#define MQ_GPIO_MAX_ENTRIES 24       /* entries of one port */
#define MQ_OUTPUT_EVENT_LIST_MAX 256 /* event codes of one output */
#define MQ_OUTPUT_EVENT_CACHE_SIZE 150

int MQ_SetInputFunction(int input, int function, int value);
int MQ_GetInputFunction(int input, int* function, int* value);
int MQ_GetInputStatus(int input, int param, int* status);
int MQ_SetOutputStatus(int output, int status);
/* events: MQ_OUTPUT_EVENT_LIST_MAX ints; a longer list from the module gives -114. */
int MQ_GetOutputEventList(int output, int* events, int* count);
int MQ_SetOutputEvent(int output, int event, MQOutputEventValues values);
int MQ_GetOutputEvent(int output, int event, MQOutputEventValues* values);
int MQ_ClearOutputEvent(int output, int event);
int MQ_ClearAllOutputEvent(int output);
int MQ_InitIO(void); /* forgets the cached output events; sends nothing */
/* Ports 0-7; modes 0 disabled, 1 input, 2 output, 3 shared, 4 Wiegand input, 5 Wiegand output.
 * entries: MQ_GPIO_MAX_ENTRIES; a longer list from the module gives -114. */
int MQ_GetGPIOConfiguration(int port, int* mode, int* count, MQGPIOEntry* entries);
int MQ_SetInputGPIO(int port, int a, int b);
int MQ_SetOutputGPIO(int port, int count, const MQGPIOEntry* entries);
int MQ_SetSharedGPIO(int port, int a, int b, int count, const MQGPIOEntry* entries);
int MQ_EnableWiegandInput(int a, int b);  /* ports 2 and 3 */
int MQ_EnableWiegandOutput(int a, int b); /* ports 4 and 5 */
int MQ_DisableGPIO(int port);
int MQ_DisableWiegandInput(void);
int MQ_DisableWiegandOutput(void);
int MQ_ClearAllGPIO(void);
int MQ_SetDefaultGPIO(void);

/* (end of module inputs, outputs and gpio) */



/* ===== Module Wiegand settings ===== */

/* Format type: 1 standard 26-bit, 2 pass-through, 3 custom. */
typedef struct {
    int32_t type;
    int32_t totalBits;
} MQWiegandHeader;
typedef struct {
    int32_t start;  /* first bit */
    int32_t length; /* bits */
} MQWiegandField;
typedef struct {
    int32_t position; /* the parity bit */
    int32_t type;     /* 0 even, 1 odd */
    uint32_t maskLow; /* bit j: frame bit j is covered */
    uint32_t maskHigh;
} MQWiegandParity;
#define MQ_WIEGAND_MAX_FIELDS 12
#define MQ_WIEGAND_MAX_PARITIES 8
typedef struct { /* type 2, 100 bytes */
    int32_t count;
    MQWiegandField fields[MQ_WIEGAND_MAX_FIELDS];
} MQWiegandPassThroughFields;
typedef struct { /* type 3, 236 bytes */
    int32_t count;
    int32_t idMask; /* bit i: field i belongs to the ID; 16 bits travel */
    MQWiegandField fields[MQ_WIEGAND_MAX_FIELDS];
    int32_t parityCount;
    MQWiegandParity parities[MQ_WIEGAND_MAX_PARITIES];
} MQWiegandCustomFields;
typedef union {
    MQWiegandPassThroughFields passThrough;
    MQWiegandCustomFields custom;
} MQWiegandFields;
typedef struct {
    int32_t cardId;
    int32_t function;
} MQWiegandCommandCard;
#define MQ_WIEGAND_COMMAND_CARD_MAX 256

/* Pulse width in microseconds (8 bits), interval (16 bits). -9999 for an unknown type, -201 for
 * more fields or parity entries than the table holds. */
int MQ_SetWiegandFormat(const MQWiegandHeader* header, const MQWiegandFields* fields, int pulseWidth,
                        int pulseInterval);
int MQ_GetWiegandFormat(MQWiegandHeader* header, MQWiegandFields* fields, int* pulseWidth, int* pulseInterval);
int MQ_SetWiegandIO(int a, int b, int c); /* also clears both Wiegand options */
int MQ_GetWiegandIO(int* a, int* b, int* c);
int MQ_SetWiegandOption(int sendFailId, int failId, int bypass);
int MQ_GetWiegandOption(int* sendFailId, int* failId, int* bypass);
/* index 255 is the fail ID, 0 to field count - 1 a field's fixed value. */
int MQ_SetAltValue(int index, int value);
int MQ_ClearAltValue(int index);
int MQ_GetAltValue(int index, int* value);
int MQ_AddWiegandCommandCard(int cardId, int function);
/* entries: MQ_WIEGAND_COMMAND_CARD_MAX; a longer list from the module gives -114. */
int MQ_GetWiegandCommandCardList(int* count, MQWiegandCommandCard* entries);
int MQ_ClearAllWiegandCommandCard(void);
int MQ_SetLegacyWiegandConfig(int inputOn, int outputOn, int ignored, int value);
int MQ_GetLegacyWiegandConfig(int* inputOn, int* outputOn, int* value, int* size);

/* (end of module wiegand settings) */



/* ===== USB-memory virtual terminal ===== */

/*
 * A USB memory stick can carry virtual terminals: its root folder holds the marker file
 * "usb_talonis_vt" and one folder "talonis_vt_<terminal ID>" per terminal, which a terminal reads
 * and writes when the stick is plugged into it. A handle of type 5 opened on the stick answers the
 * user, configuration, log, access-table, notice and resource calls from the files of the folder
 * named by the handle's terminal ID (TQ_SetDeviceID); TQ_GetDeviceID/TQ_GetTalonisID give the
 * first virtual terminal of the stick and TQ_SearchTalonis/TQ_SearchDevice all of them (at most
 * 8, as listed at open; the device types are not written). A virtual terminal holds 2048 users
 * and 2040 templates below terminal ID 1536, else 25000 and 50000; TQ_GetAllUserInfo(Ex) gives
 * -307 for a terminal that holds more than TQ_USER_LIST_MAX users.
 * Statuses: -260 no marker file or not open, -261 four sticks open already, -306 no virtual
 * terminal on the stick or no such user, -304 a file that cannot be read or written, -310 user or
 * template capacity reached, -307 an argument out of range.
 */

/*
 * Opens the stick whose root folder is drive (a mount point, or any folder) and lists its virtual
 * terminals: only folders named exactly "talonis_vt_" and a decimal number without leading zeros
 * count. At most four sticks are open at a time. 0 with the handle, -260, -100 or -261; -322 while
 * the device-key file named by the settings is refused (the stick's files are enciphered with the
 * built-in key, which is then unknown).
 */
int TQ_OpenUSBMemory(const char* drive, int* handle);
/* Closes the handle and frees its place. 0, or -101 when it is not an open USB-memory handle. */
int TQ_CloseUSBMemory(int handle);
/*
 * Deletes the folder of one virtual terminal with everything in it (symbolic links are removed,
 * never followed; a missing folder is no error). The list taken at open is not changed.
 * 0, -101, -260, or -304 when the folder could not be deleted.
 */
int TQ_DeleteVirtualTerminal(int handle, uint32_t terminalId);

/* (end of usb-memory virtual terminal) */



/* ===== Module smart cards ===== */

/*
 * The 22-byte header of a smart card as the reader returns it. The SDK reads only the template
 * count (byte 15) and the two template sizes (bytes 17-18 and 20-21, little-endian); the rest is
 * the card format's.
 */
typedef struct MQSmartCardHeader {
    uint8_t bytes[22];
} MQSmartCardHeader;

/* Each template buffer of the card reads holds MQ_SMARTCARD_TEMPLATE_MAX bytes; a card whose
 * template is larger, or whose data does not hold what its header announces, gives -114. */
#define MQ_SMARTCARD_TEMPLATE_MAX 384

typedef void (*MQSmartCardCallback)(int state);

/* Reads the card presented to the reader (waits the input time-out). */
int MQ_ReadSmartCard(MQSmartCardHeader* header, uint8_t* template1, uint8_t* template2);
/* Also returns the card's access groups other than 0xFF, in order (groups: room for 4). */
int MQ_ReadSmartCardWithAG(MQSmartCardHeader* header, uint8_t* template1, uint8_t* template2, int* groupCount,
                           uint8_t* groups);
int MQ_FormatSmartCard(int flag);
/* Writes the card presented to the reader: count templates (at most two are sent) of
 * templateSize bytes each; option0 and option1 are the duress flags of the two templates.
 * level and count are 0..255, templateSize 0..65535; groupCount 0..4; for the entrance-limit
 * form level and limit are 0..15. Other values give -201 without sending. */
int MQ_WriteSmartCard(uint32_t userId, int level, int count, int templateSize, const uint8_t* template1,
                      int option0, const uint8_t* template2, int option1);
int MQ_WriteSmartCardWithAG(uint32_t userId, int level, int count, int templateSize, const uint8_t* template1,
                            int option0, const uint8_t* template2, int option1, int groupCount,
                            const uint8_t* groups);
int MQ_WriteSmartCardWithEntranceLimit(uint32_t userId, int level, int limit, int count, int templateSize,
                                       const uint8_t* template1, int option0, const uint8_t* template2,
                                       int option1, int groupCount, const uint8_t* groups);

/* Card keys are 6 bytes. The SDK keeps no copy of a key after the call. */
int MQ_ChangePrimaryKey(const uint8_t oldKey[6], const uint8_t newKey[6]);
/* oldKey is the current primary key. */
int MQ_ChangeSecondaryKey(const uint8_t oldKey[6], const uint8_t newKey[6]);
/* a: use the secondary key; b: update cards to the new key automatically. */
int MQ_SetKeyOption(const uint8_t primaryKey[6], int a, int b);
int MQ_GetKeyOption(int* a, int* b);

/* The card layout in its 7-byte form; MQ_GetCardLayout writes exactly 7 bytes. */
int MQ_SetCardLayout(const uint8_t layout[7]);
int MQ_GetCardLayout(uint8_t* layout);
int MQ_SetSmartCardMode(int mode);
int MQ_GetSmartCardMode(int* mode);
/* Stores the callback and returns it. */
MQSmartCardCallback MQ_SetSmartCardCallback(MQSmartCardCallback callback);

/* (end of module smart cards) */



/* ===== Module enrolment and firmware upgrade ===== */

/* Enrol progress: flag 0x62 place the finger, 0x74 go on, 0x61 first of two scans done; mode is
 * the enrol mode (system parameter 101, a character); stage the scans completed so far. */
typedef void (*MQEnrollCallback)(int flag, int mode, int stage);

/* option travels in the request's flag byte. outId and outSize may be null. */
int MQ_Enroll(uint32_t userId, int option, uint32_t* outId, int* outSize);
int MQ_EnrollContinue(uint32_t userId, uint32_t* outId, int* outSize);
int MQ_EnrollAfterVerification(uint32_t userId, int option, uint32_t* outId, int* outSize);
/* templateSize 1..65535; count 1..255 and extra 0..255; other values give -201 without sending. */
int MQ_EnrollTemplate(uint32_t userId, int option, int templateSize, const uint8_t* templ, uint32_t* outId);
int MQ_EnrollMultipleTemplates(uint32_t userId, int option, int count, int templateSize,
                               const uint8_t* templates, uint32_t* outId);
int MQ_EnrollMultipleTemplatesEx(uint32_t userId, int option, int count, int extra, int templateSize,
                                 const uint8_t* templates, uint32_t* outId);
int MQ_EnrollImage(uint32_t userId, int option, int imageSize, const uint8_t* image, uint32_t* outId,
                   int* outSize);
/* Sends a firmware image in data packets of chunkSize bytes. An empty image, or one of more than
 * 65535 chunks, gives -201 without sending. */
int MQ_Upgrade(const char* path, int chunkSize);
MQEnrollCallback MQ_SetEnrollCallback(MQEnrollCallback callback);

/* (end of module enrolment and firmware upgrade) */



#ifdef __cplusplus
}
#endif

#endif /* PORTAVIA_SDK_H */
