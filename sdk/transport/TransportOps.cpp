#include "transport/Transports.h"

void FillSocketTransportOps(int type, TransportOps& ops);
void FillSerialTransportOps(int type, TransportOps& ops);
void FillUsbTransportOps(int type, TransportOps& ops);
void FillServerTransportOps(int type, TransportOps& ops); // the TLS link, sdk/server/

void FillTransportOps(int type, TransportOps& ops) {
    FillSocketTransportOps(type, ops);
    FillSerialTransportOps(type, ops);
    FillUsbTransportOps(type, ops);
    FillServerTransportOps(type, ops);
}
