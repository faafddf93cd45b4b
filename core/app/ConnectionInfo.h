// The link block of one connection: how to reach one device. The profile stores it byte for byte
// (AddDeviceTQ, AddDeviceQC), so its layout is fixed: 1064 bytes, integers little-endian.
#pragma once

#include <QByteArray>
#include <QString>

#include <bit>
#include <cstddef>
#include <cstdint>

// LinkType: how the device is reached.
enum LinkType : int32_t {
    kLinkSerial = 0,
    kLinkTcp = 1,
    kLinkUsb = 3,
    kLinkUsbMemory = 5, // a virtual terminal on a USB memory stick
    kLinkServer = 6,    // through the server program
    kLinkLanSearch = 8, // only in the add-device dialog's block: LAN UDP search
};

// DeviceFamily: which protocol the device speaks.
enum DeviceFamily : int32_t {
    kFamilyModuleReader = 1, // module protocol
    kFamilyQLACon = 2,       // module protocol, access-controller packets
    kFamilyTalonis = 3,      // terminal protocol
    kFamilyQL2Reader = 5,    // Quillet Plus reader, terminal protocol
};

struct ConnectionInfo {
    static constexpr int kPortSize = 1024;
    static constexpr int kBaudSize = 16;

    int32_t nLinkType;          // LinkType
    char szPort[kPortSize];     // zero-terminated port name, "COM1" style
    char szBaudrate[kBaudSize]; // zero-terminated decimal baud rate, "115200" style
    uint32_t nIPAddr;           // IPv4 address in network byte order
    int32_t nIPPort;            // TCP port
    int32_t nFamily;            // DeviceFamily
    int32_t bAsciiMode;         // ASCII-mode argument of MQ_InitCommPort and MQ_InitSocket
    uint32_t nDeviceID;         // terminal or module ID of the current device, 0 = none

    // The texts of the port and baud fields, read no further than their fields.
    QString PortText() const;
    QString BaudText() const;
    // The baud text's decimal value, as atoi reads it.
    int BaudValue() const;
    // Stores a text in its field, cut to leave room for the terminating zero and zero-filled.
    void SetPortText(const QString& port);
    void SetBaudText(const QString& baud);
    // The IP address as dotted text.
    QString AddressText() const;

    // Whether the two blocks name the same link and device (texts compared inside their fields).
    bool SameLinkAndDevice(const ConnectionInfo& other) const;
};

static_assert(std::endian::native == std::endian::little, "the stored block is little-endian");
static_assert(sizeof(ConnectionInfo) == 1064);
static_assert(offsetof(ConnectionInfo, nLinkType) == 0);
static_assert(offsetof(ConnectionInfo, szPort) == 4);
static_assert(offsetof(ConnectionInfo, szBaudrate) == 1028);
static_assert(offsetof(ConnectionInfo, nIPAddr) == 1044);
static_assert(offsetof(ConnectionInfo, nIPPort) == 1048);
static_assert(offsetof(ConnectionInfo, nFamily) == 1052);
static_assert(offsetof(ConnectionInfo, bAsciiMode) == 1056);
static_assert(offsetof(ConnectionInfo, nDeviceID) == 1060);

// The block the application starts with: serial "COM1" at "115200", address and port 0, family 1,
// ASCII mode off, no device.
ConnectionInfo DefaultConnectionInfo();

// The block's 1064 bytes as the profile stores them.
QByteArray ConnectionInfoToBytes(const ConnectionInfo& info);
// Reads a stored block. Only a value of exactly 1064 bytes is taken; the port and baud texts are
// then terminated inside their fields. False (and the block unchanged) for any other size.
bool ConnectionInfoFromBytes(const QByteArray& bytes, ConnectionInfo& info);
