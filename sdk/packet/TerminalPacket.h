// Terminal packets: a 32-byte header, optional data and an 8-byte trailer (byte sum and ">>}}").
//
// For the command layers: every command is one of the four exchanges in TerminalExchange.h; they
// sit on the calls below. The exported calls (TQ_SendSinglePacket, TQ_ReceivePacket ...) are
// declared in portavia_sdk.h; the internal ones here add a capacity and the any-sender switch.
//
// Header (little-endian): 0 "{{<<" | 4 terminal ID u32 | 8 flags (bit 0: encrypted) | 9 reserved
// (3) | 12 index u16 | 14 count u16 | 16 length u32 | 20 command u16 | 22 param u16 | 24 word 1 u32
// | 28 word 2 u32. Trailer: checksum u32 (sum of the plain header and plain data bytes) | ">>}}".
// Encrypted packets carry bytes 16-31 and the data (zero-padded to 16) under the packet key.
#ifndef PORTAVIA_SDK_TERMINAL_PACKET_H
#define PORTAVIA_SDK_TERMINAL_PACKET_H

#include "portavia_sdk.h"

#include <cstdint>

constexpr uint32_t kTQHeaderSize = 32;
constexpr uint32_t kTQTrailerSize = 8;
constexpr uint32_t kTQSinglePacketSize = 40;
constexpr uint32_t kTQPlainChunk = 4096;
constexpr uint32_t kTQEncryptedChunk = 2048;
constexpr uint32_t kTQUdpFrameSize = kTQHeaderSize + kTQPlainChunk + kTQTrailerSize; // 4136
constexpr uint16_t kTQUdpAckParam = 111;
constexpr int kTQPacketPauseMs = 20;        // after every packet of a transfer on a stream link
constexpr int kTQRs485PauseMs = 100;        // before every packet call on an RS-485 line
constexpr int kTQMarkerByteTimeoutMs = 100; // each marker byte after the first (TCP, TLS)

// Fields of one packet header.
struct TQPacketFields {
    uint32_t terminalId = 0;
    uint16_t index = 0;
    uint16_t count = 1;
    uint32_t length = 0;
    uint16_t command = 0;
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// The 32 plain header bytes (flag clear) into header, and the trailer for that header and data.
void BuildPacketHeader(const TQPacketFields& fields, const uint8_t* data, uint8_t header[32],
                       uint8_t trailer[8]);
// The same with flag bit 0 set (counted in the checksum) and bytes 16-31 encrypted. 0, or -1
// when the cipher fails.
int BuildEncryptedPacketHeader(const TQPacketFields& fields, const uint8_t* data, uint8_t header[32],
                               uint8_t trailer[8]);
// A 40-byte single packet (index 0, count 1, length 0).
void BuildPlainSinglePacket(uint32_t terminalId, uint16_t command, uint16_t param, uint32_t word1,
                            uint32_t word2, uint8_t packet[40]);
// 0, or -1 when the cipher fails.
int BuildEncryptedSinglePacket(uint32_t terminalId, uint16_t command, uint16_t param, uint32_t word1,
                               uint32_t word2, uint8_t packet[40]);

// Status code of a non-zero reply code (-9999 for codes without one); 0 stays 0.
int MapReplyCode(uint16_t replyCode);

// What a single reply packet carried.
struct TQReply {
    uint16_t param = 0; // the reply code in a reply
    uint32_t word1 = 0;
    uint32_t word2 = 0;
};

// TQ_ReceiveSinglePacket with an option: on a UDP handle, anySender accepts a packet from any
// address (and GetLastUdpSender tells which); otherwise only the terminal's address is heard.
int ReceiveSinglePacket(int handle, int timeoutMs, TQReply* reply, bool anySender = false);

// How the packets of a transfer share their time.
enum class TQTransferWait {
    // The call's time-out for each packet header (on UDP: the first datagram's wait on top of its
    // own time), all of them within one deadline, for at most the packets that the buffer can take
    // in 2048-byte chunks; on a stream link each data body and trailer has its own time on top.
    PerPacket,
    // The call's time-out is the deadline of the whole transfer (a counted reply).
    Whole,
};

// TQ_ReceivePacket into a buffer of capacity bytes: a transfer longer than that gives -106 and
// nothing is written past the buffer. *size is 0 after a failure; a transfer that had begun and
// is not finished by its deadline gives -105.
int ReceivePacketInto(int handle, int timeoutMs, uint8_t* buffer, uint32_t capacity, uint32_t* size,
                      TQReply* first, TQTransferWait wait = TQTransferWait::PerPacket);

#endif
