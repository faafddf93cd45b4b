// The operations that TQ_InitSDK installs for each handle type. A transport plugs in here by
// setting its receive, send, purge and close functions for its type.
#include "HandleTable.h"
#include "transport/Transports.h"

namespace {

// length x 8000 / 262144 + base, in 64 bits so that no length overflows.
int NetworkTimeout(uint32_t length, int base) {
    return static_cast<int>(static_cast<uint64_t>(length) * 8000 / 262144 + base);
}

int TcpTimeoutForSize(int, uint32_t length) {
    return NetworkTimeout(length, 10000);
}
int UdpTimeoutForSize(int, uint32_t length) {
    return NetworkTimeout(length, 1000);
}
int UsbTimeoutForSize(int, uint32_t length) {
    return NetworkTimeout(length, 4000);
}

// length x 24000 / baud + 4500; -1 when the record holds no baud rate.
int SerialTimeoutForSize(int handle, uint32_t length) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr || r->baudRate <= 0)
        return -1;
    return static_cast<int>(static_cast<uint64_t>(length) * 24000 / static_cast<uint64_t>(r->baudRate) +
                            4500);
}

} // namespace

TransportOps BuiltInTransportOps(int type) {
    TransportOps ops;
    switch (type) {
    case TQ_HANDLE_TCP:
    case TQ_HANDLE_SERVER:
        ops.timeoutForSize = TcpTimeoutForSize;
        break;
    case TQ_HANDLE_UDP:
        ops.timeoutForSize = UdpTimeoutForSize;
        break;
    case TQ_HANDLE_RS232:
    case TQ_HANDLE_RS485:
        ops.timeoutForSize = SerialTimeoutForSize;
        break;
    case TQ_HANDLE_USB:
        ops.timeoutForSize = UsbTimeoutForSize;
        break;
    default: // USB-memory virtual terminal: the packet layer refuses it, so no operations.
        break;
    }
    FillTransportOps(type, ops); // receive, send, purges and close of the transports
    return ops;
}
