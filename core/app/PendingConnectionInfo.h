// Stand-in for the connection block of the current-device connection manager (expected owner:
// the connection manager, core/app/ConnectionManager.h). Only what the settings need: the byte
// layout stored in the profile values AddDeviceTQ and AddDeviceQC. Removed when the manager's own
// declaration lands.
#pragma once

#include <cstddef>
#include <cstdint>

// The link block of one connection, 1064 bytes, little-endian integers.
struct ConnectionInfo {
    int32_t LinkType = 0;     // 0 serial, 1 TCP/IP, 3 USB, 5 USB memory, 6 server, 8 LAN search
    char PortName[1024] = {}; // zero-terminated, "COM1" style
    char BaudRate[16] = {};   // zero-terminated decimal text, "115200" style
    uint32_t IPAddress = 0;   // IPv4, network byte order
    int32_t TcpPort = 0;      //
    int32_t DeviceFamily = 1; // 1 module reader, 2 controller, 3 terminal, 5 Quillet Plus
    int32_t AsciiMode = 0;    //
    uint32_t DeviceID = 0;    // 0 = none
};

static_assert(sizeof(ConnectionInfo) == 1064);
static_assert(offsetof(ConnectionInfo, PortName) == 4);
static_assert(offsetof(ConnectionInfo, BaudRate) == 1028);
static_assert(offsetof(ConnectionInfo, IPAddress) == 1044);
static_assert(offsetof(ConnectionInfo, TcpPort) == 1048);
static_assert(offsetof(ConnectionInfo, DeviceFamily) == 1052);
static_assert(offsetof(ConnectionInfo, AsciiMode) == 1056);
static_assert(offsetof(ConnectionInfo, DeviceID) == 1060);
