// The desktop card reader/writer's six calls, as the reader library exports them. Every call names
// the port handle 100 and returns 0 on success, non-zero on failure.
//   DUAL_InitPort(port, 0)            opens the reader (callers ignore the result)
//   DUAL_ClosePort(port)              closes it (callers ignore the result)
//   DUAL_AM_Loadkey(port, record)     record of 8 bytes: 0, key slot 0/1/2, 6 key bytes
//   DUAL_AM_Req_Auth(port, req, out)  req of 4 bytes: 0, 0 (key A), key slot, block number;
//                                     authenticates the block's sector; out (16 bytes) starts with
//                                     the card serial number, unsigned 32-bit little-endian
//   DUAL_AM_Read(port, block, out)    block: one byte, the block number; out: 16 bytes
//   DUAL_AM_Write(port, record)       record of 17 bytes: block number, 16 data bytes
// Reads and writes reach only the sector authenticated last.
//
// One backend serves the whole program (the port is shared): none (the reader is never ready), the
// simulated reader, or a library an installer supplies.
#pragma once

#include <cstdint>
#include <memory>

extern "C" {
// C prototypes a reader library exports under these names.
typedef int (*DualInitPortFn)(int port, int option);
typedef int (*DualClosePortFn)(int port);
typedef int (*DualLoadKeyFn)(int port, const unsigned char* record8);
typedef int (*DualReqAuthFn)(int port, const unsigned char* request4, unsigned char* output16);
typedef int (*DualReadFn)(int port, const unsigned char* block, unsigned char* output16);
typedef int (*DualWriteFn)(int port, const unsigned char* record17);
}

constexpr int kDualPort = 100;
constexpr int kDualAuthOutputSize = 16;

class DualComm {
  public:
    virtual ~DualComm() = default;
    virtual int DUAL_InitPort(int port, int option) = 0;
    virtual int DUAL_ClosePort(int port) = 0;
    virtual int DUAL_AM_Loadkey(int port, const std::uint8_t* record8) = 0;
    virtual int DUAL_AM_Req_Auth(int port, const std::uint8_t* request4, std::uint8_t* output16) = 0;
    virtual int DUAL_AM_Read(int port, const std::uint8_t* block, std::uint8_t* output16) = 0;
    virtual int DUAL_AM_Write(int port, const std::uint8_t* record17) = 0;
};

// The backend every desktop card class uses; never null (without a backend every call fails).
DualComm& CurrentDualComm();
// Whether a backend is installed.
bool HasDualCommBackend();
// Installs a backend (null: none). The desktop card classes reach it at their next call.
void SetDualCommBackend(std::shared_ptr<DualComm> backend);
