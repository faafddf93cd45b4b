// The current-device connection manager: the members and operations of the application object
// that keep one device current and connected (the connection block, its handles, the module
// information of a current reader) and the device-session lock.
#pragma once

#include <mutex>

class CAppConnection {
  public:
    // SDK handles, -1 when not open: the current terminal-protocol handle, the server program's
    // handle and the internal LAN UDP handle opened at start-up.
    int m_hSdk = -1;
    int m_hServer = -1;
    int m_hInternalUDP = -1;

    // The device-session lock: held for a whole device operation (see ConnectionManager.cpp).
    std::recursive_mutex DeviceIoLock;
};
