/*
 * Turns firmware text from fixed-size fields into version numbers, and fills and copies device
 * records. The pointer overload only measures the text and leaves the parsing to the string_view
 * overload, so both read a version by the same rules.
 */
#include "core/DeviceRecord.h"

#include "core/StringTable.h"

#include <cstring>

int ParseFirmwareVersion(const char* text, size_t maxLength) {
    if (text == nullptr) {
        return 0;
    }
    // The search stops at maxLength, so a field filled to its last byte is read whole: "1.42" in
    // four bytes without a zero gives length 4 and the version 1420.
    const void* end = std::memchr(text, '\0', maxLength);
    const size_t length =
        end == nullptr ? maxLength : static_cast<size_t>(static_cast<const char*>(end) - text);
    return ParseFirmwareVersion(std::string_view(text, length));
}

CDeviceRecord::CDeviceRecord()
    : strName(LoadString(233)), strDoor1Name(LoadString(265)), strDoor2Name(LoadString(266)) {}

CDeviceRecord& CDeviceRecord::CopyFrom(const CDeviceRecord& source) {
    if (this == &source) {
        return *this;
    }
    // Members are copied one by one. A member added to the class needs a line here, or copies,
    // including those that AddCopy stores in g_DeviceMap, keep its default.
    const int ownHandle = hSdk;
    bSelected = source.bSelected;
    nKeyID = source.nKeyID;
    strName = source.strName;
    nDeviceID = source.nDeviceID;
    nDeviceType = source.nDeviceType;
    strComPort = source.strComPort;
    nComPortNo = source.nComPortNo;
    strBaudrate = source.strBaudrate;
    nIPAddr = source.nIPAddr;
    nIPPort = source.nIPPort;
    nCommType = source.nCommType;
    nStatus = source.nStatus;
    nProtocol = source.nProtocol;
    bNew = source.bNew;
    bChanged = source.bChanged;
    chDriveLetter = source.chDriveLetter;
    strMountPoint = source.strMountPoint;
    bHasParent = source.bHasParent;
    nReader1ID = source.nReader1ID;
    nReader2ID = source.nReader2ID;
    nFirmwareVersion = source.nFirmwareVersion;
    nZoneID = source.nZoneID;
    nZoneRole = source.nZoneRole;
    nZoneMasterID = source.nZoneMasterID;
    nSubZoneKinds = source.nSubZoneKinds;
    bPlus = source.bPlus;
    strDoor1Name = source.strDoor1Name;
    strDoor2Name = source.strDoor2Name;
    nCheckFlags = source.nCheckFlags;
    nFailCount = source.nFailCount;
    hSdk = ownHandle;
    return *this;
}
