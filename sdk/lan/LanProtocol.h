// The LAN UDP protocol on a UDP handle: sending datagrams with their acknowledgements, and
// receiving replies, acknowledging what carries data.
//
// Sequence numbers: each call keeps one counter, starting at 0. Every datagram sent takes the
// counter's value and moves it on; a datagram with data is acknowledged by the device with the
// next number, and the counter moves past it. A reply datagram must carry the counter's value (one
// with another number, such as a late reply of an earlier call, is passed over); after it the
// counter moves on by one, and by one more for the acknowledgement sent back when the datagram
// carried data. Example, a configuration read of 204 bytes: request 0, reply 1 (204 bytes),
// acknowledgement 2.
//
// Replies are taken only from the device addressed: from its address on a unicast exchange; on a
// broadcast exchange (169.254.10.1 for the configuration calls, or 255.255.255.255) from the first
// sender whose datagram carries the addressed terminal ID, and from that sender alone afterwards.
// Datagrams from anyone else are ignored. The search takes replies from every device. Devices
// seal every datagram: 982 bytes (an acknowledgement at least 40), the start marker, flag bit 0
// set, the header and data under the LAN key, the end marker and a checksum that matches. Whatever
// is not so sealed, or belongs to another command, is ignored in every call, whoever sent it, as if
// it had not come: a short, plain, markerless or garbled datagram never ends a call. A call ends
// with -105 only when its limit passes, whatever keeps arriving.
#ifndef PORTAVIA_SDK_LAN_PROTOCOL_H
#define PORTAVIA_SDK_LAN_PROTOCOL_H

#include "lan/LanDatagram.h"

#include <cstddef>
#include <cstdint>

constexpr int kLanReplyLimitMs = 3000;         // replies of the configuration calls, reset, announcements
constexpr int kLanFirmwareFinalLimitMs = 6000; // the final reply of a firmware upgrade
constexpr int kLanAckLimitMs = 3000;           // each acknowledgement
constexpr int kLanSearchMs = 3000;             // the search listens this long
constexpr uint32_t kLanSearchCapacity = 100;   // entries of the search arrays
constexpr uint32_t kLanBroadcast = 0xFFFFFFFFu;

// 169.254.10.1 in network byte order.
uint32_t LanLinkLocalAddress();

struct LanLink {
    int fd = -1;
    uint32_t address = 0;       // the addressed device, network byte order
    uint32_t terminalId = 0;    // the addressed terminal
    bool broadcastSend = false; // datagrams go to the broadcast address setting
    bool broadcastAck = false;  // acknowledgements of replies are broadcast too
    bool anySender = false;     // the search: replies from every device
    bool senderPinned = false;  // a broadcast exchange has heard from its device
    uint32_t pinnedSender = 0;
    uint16_t counter = 0;
};

struct LanReply {
    uint32_t size = 0; // data bytes placed in the buffer
    uint16_t param = 0;
    uint32_t word1 = 0;
    uint32_t word2 = 0;
    uint32_t terminalId = 0;
    uint32_t sender = 0; // network byte order
};

// One datagram to the address (network byte order) at the LAN port; broadcast allowed. Bytes sent
// or -1.
int LanSendTo(int fd, uint32_t address, const uint8_t* bytes, size_t length);
// One datagram within ms milliseconds into buffer (at most capacity bytes), with its sender
// (network byte order). Bytes received, -2 when nothing came in time, -1 on a socket error.
int LanReceiveFrom(int fd, uint8_t* buffer, size_t capacity, int ms, uint32_t* sender);
// Drops datagrams already waiting on the socket (late answers of an earlier call).
void DrainLanSocket(int fd);

// Sends L bytes as ceiling(L / 928) datagrams (one when L is 0), waiting after each datagram with
// data for its acknowledgement. 0, -102 (send failed or acknowledgement missing or wrong), -103
// (short send), -307 (data missing or too long for 65535 datagrams), -322 (the named key file was
// refused: nothing is sent).
int SendLanFrames(LanLink& link, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                  const uint8_t* data, uint32_t length);
// The acknowledgement of command with sequence expected; one with another number is passed over.
// 0, -104 (socket error), -105 (none within the limit), -301 (its param is not an acknowledgement's).
int WaitLanAck(LanLink& link, uint16_t command, uint16_t expected);
// A reply of command within limitMs: every datagram of it in sequence; data appended to buffer
// (at most capacity bytes; without a buffer the data is dropped). A sealed datagram of the command
// with another number than the one awaited is passed over. 0 with the reply's fields; -104 (socket
// error), -105 (the reply not whole within the limit), -106 (more data than the capacity), -102 (an
// acknowledgement could not be sent).
int ReceiveLanReply(LanLink& link, int limitMs, uint16_t command, uint8_t* buffer, uint32_t capacity,
                    LanReply& reply);

#endif
