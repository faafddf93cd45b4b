/*
 * Passes a handle type through the socket, serial and USB fillers in turn, each filling only its
 * own types.
 */
#include "transport/Transports.h"

void FillSocketTransportOps(int type, TransportOps& ops);
void FillSerialTransportOps(int type, TransportOps& ops);
void FillUsbTransportOps(int type, TransportOps& ops);

void FillTransportOps(int type, TransportOps& ops) {
    FillSocketTransportOps(type, ops);
    FillSerialTransportOps(type, ops);
    FillUsbTransportOps(type, ops);
}
