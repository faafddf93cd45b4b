// Module-protocol packets and the command exchange that every MQ_ command is built on.
//
// Adding a command family: most commands are "simple commands" (one packet out, one reply whose
// flag 0x61 means success); call SimpleCommand. Commands that move a block after the packet use
// MQ_CommandSendData / MQ_ReceiveRawData, or the acknowledged data packets MQ_SendDataPacket /
// MQ_ReceiveDataPacket. Commands that wait for a person use MQ_CommandEx with a reply predicate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "portavia_sdk.h"

namespace mq {

constexpr size_t kPacketSize = 13;
constexpr size_t kNetworkPacketSize = 15;
constexpr size_t kQlacPacketSize = 30;
constexpr uint8_t kPacketStart = 0x40;
constexpr uint8_t kNetworkPacketStart = 0x41;
constexpr uint8_t kEndByte = 0x0A;

// Plain 32-bit byte sum, the checksum of every packet and data block.
uint32_t SumBytes(const uint8_t* data, size_t length);
// 16-bit little-endian sum that follows passwords and challenge codes on the wire.
uint16_t Sum16(const uint8_t* data, size_t length);

void BuildPacket(uint8_t out[13], int command, int param, int size, int flag);
void BuildNetworkPacket(uint8_t out[15], int command, int moduleId, int param, int size, int flag);
void BuildQLACPacket(uint8_t out[30], int command, int moduleId, int param, int size, int data, int flag);

int SendQLACPacket(int command, int moduleId, int param, int size, int data, int flag, unsigned timeLimitMs);
int ReceiveQLACPacket(uint8_t buffer[30], unsigned timeLimitMs);

// MQ_ReceiveDataPacket into a caller's block of exactly size bytes (the sum that follows the
// last chunk goes to a scratch buffer of its own). 0, the link status, or -200 without memory.
int ReceiveDataPacketInto(int command, uint8_t* out, int size);

// Reads one reply packet of the current kind. On network packets a reply that carries another
// module id is dropped and reading goes on within what is left of the time; altId (when not -1)
// is accepted as well. Module id 0 addresses every module and accepts any reply.
int ReceiveReply(uint8_t* buffer, unsigned timeLimitMs, int altId = -1);

// One exchange in the current packet kind; the reply is awaited with replyLimitMs.
int Exchange(int command, int* param, int* size, uint8_t* flag, unsigned replyLimitMs, int altId = -1);

// The simple command: flag 0x61 gives 0, another flag its status code, a link status unchanged.
// replyParam and replySize (optional) receive the reply's param and size.
int SimpleCommand(int command, int param = 0, int size = 0, int flag = 0, int* replyParam = nullptr,
                  int* replySize = nullptr);

// Raises the generic time-out for the life of the object (long module operations).
class ScopedGenericTimeout {
  public:
    explicit ScopedGenericTimeout(int ms);
    ~ScopedGenericTimeout();
    ScopedGenericTimeout(const ScopedGenericTimeout&) = delete;
    ScopedGenericTimeout& operator=(const ScopedGenericTimeout&) = delete;

  private:
    int saved_;
};

} // namespace mq
