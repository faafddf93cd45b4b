// Server connections of a worker's own, beside the program's shared one (CAppConnection::m_hServer,
// which the device sessions use): a worker that asks terminals behind the server program at the
// same time as others opens one per terminal, addresses the terminal on it and closes it again.
// The TLS credentials are the program's (the SDK reads them from the file the settings name).
#pragma once

#include <QString>

#include <cstdint>

// The server program's address of the settings (ServerIP, a host-order number) as dotted text;
// empty when none is set.
QString ServerAddressText(int hostOrderAddress);

// Opens a connection of the caller's own to the server program at address:port and addresses the
// terminal on it (TQ_SetDeviceID). 0 with the handle (the caller closes it with TQ_CloseServer), or
// the SDK's code and no handle; TQ_ERR_TCP_SOCKET when no address or port is given.
int OpenOwnServerLink(const QString& address, int port, uint32_t deviceId, int bPlus, int* handle);
