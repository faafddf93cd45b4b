/*
 * Sets the starting values of the device caches, copies them and reads model and version out of
 * the system-information block. Starting values leave the loaded flags clear, so they do not count
 * as read from a device.
 */
#include "core/ConfigCaches.h"

#include "core/DeviceRecord.h"

#include <cstring>
#include <string_view>

namespace {

// Stores the value low byte first whatever the host's byte order: 1470, 0x05BE, becomes BE 05 00
// 00 hex.
void PutInt32(uint8_t* at, int32_t value) {
    const auto v = static_cast<uint32_t>(value);
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
    at[2] = static_cast<uint8_t>(v >> 16);
    at[3] = static_cast<uint8_t>(v >> 24);
}

// A zero-terminated text inside a block, bounded by the given end offset.
std::string_view TextAt(const uint8_t* block, int size, int offset) {
    const char* start = reinterpret_cast<const char*>(block) + offset;
    // The size is an end offset, not a length: the model text from 36 to 85 has room for 49 bytes.
    // A text without a terminator stops there instead of running into the next field.
    const size_t room = static_cast<size_t>(size - offset);
    const void* end = std::memchr(start, '\0', room);
    return std::string_view(
        start, end == nullptr ? room : static_cast<size_t>(static_cast<const char*>(end) - start));
}

} // namespace

CTalonisConfig::CTalonisConfig() {
    PutInt32(network.data(), 1);        // network type: Ethernet
    network[4] = 1;                     // DHCP
    PutInt32(network.data() + 8, 1470); // TCP port
}

CTalonisConfig& CTalonisConfig::CopyFrom(const CTalonisConfig& source) {
    // Without this test, copying an element onto itself would wipe its own authentication-limit
    // block.
    if (this != &source) {
        *this = source;
        // The assignment has just copied the flag, the bytes and the size, so all three must be
        // cleared after it.
        bAuthLimitLoaded.Clear();
        authLimit.fill(0);
        nAuthLimitSize.Clear();
    }
    return *this;
}

int CTalonisConfig::DeviceTypeFromSysInfo() const {
    const std::string_view model = TextAt(sysInfo.data(), kSysInfoFirmwareOffset, kSysInfoModelOffset);
    // Tested in this order, so a text holding both names gives the later one's type.
    int type = 7;
    if (model.find("TQM") != std::string_view::npos) {
        type = 8;
    }
    if (model.find("TQR") != std::string_view::npos) {
        type = 9;
    }
    return type;
}

int CTalonisConfig::FirmwareVersionFromSysInfo() const {
    return ParseFirmwareVersion(TextAt(sysInfo.data(), kSysInfoBlockSize, kSysInfoFirmwareOffset));
}

CQL2Config& CQL2Config::CopyFrom(const CQL2Config& source) {
    // A self-copy must leave the object's session flag as it is.
    if (this != &source) {
        *this = source;
        bSessionFlag = 0;
    }
    return *this;
}

CQLAConConfig& CQLAConConfig::CopyFrom(const CQLAConConfig& source) {
    if (this != &source) {
        *this = source;
    }
    return *this;
}

CMQReaderConfig::CMQReaderConfig() {
    wiegand.words[0] = 1;     // kind: standard 26-bit
    wiegand.words[1] = 26;    // total bits
    wiegand.words[86] = 2;    // output mode: Wiegand
    wiegand.words[89] = 50;   // pulse width
    wiegand.words[90] = 2000; // pulse interval
}

CMQReaderConfig& CMQReaderConfig::CopyFrom(const CMQReaderConfig& source) {
    if (this != &source) {
        *this = source;
    }
    return *this;
}
