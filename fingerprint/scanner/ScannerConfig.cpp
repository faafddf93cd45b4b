#include "ScannerConfig.h"

#include <cstdlib>

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::string(value) : std::string();
}

bool ParseHex16(const std::string& text, int* out) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        value = value * 16 + digit;
    }
    *out = value;
    return true;
}

} // namespace

bool ParseUsbId(const std::string& text, int* vendorId, int* productId) {
    const size_t colon = text.find(':');
    int vendor = 0;
    int product = 0;
    if (colon == std::string::npos || !ParseHex16(text.substr(0, colon), &vendor) ||
        !ParseHex16(text.substr(colon + 1), &product)) {
        return false;
    }
    *vendorId = vendor;
    *productId = product;
    return true;
}

ScannerConfig ScannerConfigFromSettings(const std::string& digentLibrary, const std::string& cameraUsbId,
                                        const std::string& ezUsbUsbId, const std::string& simulatedFolder) {
    const auto either = [](const char* variable, const std::string& stored) {
        const std::string value = Environment(variable);
        return value.empty() ? stored : value;
    };
    ScannerConfig config;
    config.digentLibrary = either("PORTAVIA_DIGENT_LIBRARY", digentLibrary);
    config.simulatedFolder = either("PORTAVIA_SCANNER_SIM", simulatedFolder);
    ParseUsbId(either("PORTAVIA_VX2_USB_ID", cameraUsbId), &config.cameraVendorId, &config.cameraProductId);
    ParseUsbId(either("PORTAVIA_EZUSB_USB_ID", ezUsbUsbId), &config.ezUsbVendorId, &config.ezUsbProductId);
    return config;
}

ScannerConfig ScannerConfigFromEnvironment() {
    return ScannerConfigFromSettings(std::string(), std::string(), std::string(), std::string());
}
