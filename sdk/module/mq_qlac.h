// Access-controller commands on 30-byte "QLAC"/"CALQ" packets.
#pragma once

#include <cstdint>

namespace mq {

// Reads one 30-byte controller packet. The start magic is searched for one byte at a time, so
// noise of any length before it is dropped.
int ReceiveControllerPacket(uint8_t buffer[30], unsigned timeLimitMs);

// One controller exchange: -201 when the selected packet kind cannot carry it (nothing is sent
// and the outputs are left alone); else the link status, or 0 with the reply's fields.
int ControllerExchange(int command, int* param, int* size, int* data, uint8_t* flag);

} // namespace mq
