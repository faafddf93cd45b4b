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

/* (end of module logs) */



/* ===== Module users, templates and the user-database file ===== */

/* (end of module users, templates and the user-database file) */



/* ===== Module user levels, authentication types, blacklist and entrance limits ===== */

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

/* (end of usb-memory virtual terminal) */



/* ===== Module smart cards ===== */

/* (end of module smart cards) */



/* ===== Module enrolment and firmware upgrade ===== */

/* (end of module enrolment and firmware upgrade) */



#ifdef __cplusplus
}
#endif

#endif /* PORTAVIA_SDK_H */
