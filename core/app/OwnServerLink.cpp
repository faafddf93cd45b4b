/*
 * Turns the stored server address into text and opens separate server connections, each addressed
 * to one terminal.
 */
#include "core/app/OwnServerLink.h"

#include "portavia_sdk.h"

#include <arpa/inet.h>

QString ServerAddressText(int hostOrderAddress) {
    if (hostOrderAddress == 0) {
        return QString();
    }
    in_addr address{};
    // A first octet of 128 or more makes the int negative; the cast keeps its bits.
    address.s_addr = htonl(static_cast<uint32_t>(hostOrderAddress));
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return QString::fromLatin1(text);
}

int OpenOwnServerLink(const QString& address, int port, uint32_t deviceId, int bPlus, int* handle) {
    *handle = -1;
    if (address.isEmpty() || port <= 0) {
        return TQ_ERR_TCP_SOCKET;
    }
    const QByteArray text = address.toLatin1();
    // Opened into a local, so a failure leaves the caller's handle at -1.
    int opened = -1;
    const int result = TQ_OpenServer(text.constData(), port, &opened);
    if (result != 0) {
        return result;
    }
    TQ_SetDeviceID(opened, deviceId, bPlus);
    *handle = opened;
    return 0;
}
