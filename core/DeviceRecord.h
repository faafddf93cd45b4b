// The device record and firmware version numbers.
#pragma once

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string_view>

// A firmware version as an integer in thousandths: "1.42" is 1420, "1.2" is 1200, "1.409" is 1409.
// Digits after the third decimal are dropped. The text is read without the locale; it ends at the first
// character that is not part of the number. A text without a leading number gives 0.
constexpr int ParseFirmwareVersion(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    long long major = 0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (major < 1000000) {
            major = major * 10 + (text[i] - '0');
        }
        digits = true;
        ++i;
    }
    int fraction = 0;
    if (i < text.size() && text[i] == '.') {
        ++i;
        int scale = 100;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            fraction += scale * (text[i] - '0');
            scale /= 10;
            digits = true;
            ++i;
        }
    }
    if (!digits) {
        return 0;
    }
    return static_cast<int>(major * 1000 + fraction);
}

// A firmware version text from a fixed-size device field that may lack a terminating zero.
int ParseFirmwareVersion(const char* text, size_t maxLength);

// The version of a literal, for comparisons: record.nFirmwareVersion >= FirmwareVersion("1.42").
consteval int FirmwareVersion(const char* text) {
    return ParseFirmwareVersion(std::string_view(text));
}

// One known device: a row of tb_localdevice (or tb_device for devices reached through the server
// program), held in g_DeviceMap under its device ID.
class CDeviceRecord {
  public:
    CDeviceRecord();
    virtual ~CDeviceRecord() = default;

    // Copies every member except the SDK handle: handles belong to the connection manager, which keys
    // them by device ID, so a record keeps its own hSdk and a new copy has none (-1).
    CDeviceRecord& CopyFrom(const CDeviceRecord& source);

    int MapKeyId() const { return static_cast<int>(nDeviceID); }
    int MatchId() const { return static_cast<int>(nDeviceID); }
    QString MapName() const { return strName; }

    int bSelected = 0; // checked in the last run of the device selection dialog
    int nKeyID = 0;    // ID under which the record is stored in g_DeviceMap
    QString strName;   // display name
    uint32_t nDeviceID = 0xFFFFFFFFu;
    int nDeviceType = -1;           // DeviceType
    QString strComPort;             // serial port name such as "COM1"
    int nComPortNo = -1;            // zero-based number of that port, PortNameToIndex(strComPort)
    QString strBaudrate;            // serial baud rate as text
    uint32_t nIPAddr = 0xFFFFFFFFu; // IPv4 address in network byte order
    int nIPPort = -1;
    int nCommType = -1;    // LinkType
    int nStatus = -1;      // state image of the device tree
    int nProtocol = 1;     // DeviceFamily
    int bNew = 1;          // not yet stored in the database
    int bChanged = 1;      // the stored row needs updating
    int hSdk = -1;         // SDK handle of the open connection, -1 when none (never copied)
    int chDriveLetter = 0; // nonzero for a virtual terminal on a USB memory (LinkType 5)
    QString strMountPoint; // where that USB memory is mounted
    int bHasParent = 0;    // for a reader attached to an access controller, the controller's device ID
    int nReader1ID = 0;    // device IDs of the two readers of an access controller
    int nReader2ID = 0;
    int nFirmwareVersion = 0; // firmware version in thousandths (ParseFirmwareVersion), 0 unknown
    int nZoneID = 0;          // zone the device belongs to (the zone master's device ID), 0 none
    int nZoneRole = 0;        // 1 zone master, 2 zone member, 0 none
    int nZoneMasterID = 0;
    int nSubZoneKinds = 0; // kind bits of every sub-zone that holds the device
    int bPlus = 0;         // Quillet Plus reader (DeviceType 16 and 17); the handle's packet-encryption flag
    QString strDoor1Name;
    QString strDoor2Name;
    int nCheckFlags = 0; // bit 0: template format compared with the ISO option during this run
    int nFailCount = 0;  // live monitoring: failed log-cache polls of a terminal in a row
};
