// Settings of the scanner layer. The program fills them from its settings file (section [Scanners]:
// DigentLibrary, Vx2UsbId, EzUsbUsbId, SimFolder); the environment variables below, where set,
// override those values, and without the program's settings they alone give them:
//   PORTAVIA_DIGENT_LIBRARY  absolute path of the kind-0 scanner library (none: no such scanners)
//   PORTAVIA_VX2_USB_ID      the camera's USB vendor and product ID, "vvvv:pppp" in hexadecimal
//   PORTAVIA_EZUSB_USB_ID    the kind-1 board's USB vendor and product ID, "vvvv:pppp"
//   PORTAVIA_SCANNER_SIM     a folder of simulated scanners (one subfolder per scanner) in place of USB
#pragma once

#include <cstdint>
#include <string>

struct ScannerConfig {
    std::string digentLibrary;
    // -1: none set, so no device of that kind is looked for on USB.
    int cameraVendorId = -1;
    int cameraProductId = -1;
    int ezUsbVendorId = -1;
    int ezUsbProductId = -1;
    std::string simulatedFolder;
};

ScannerConfig ScannerConfigFromEnvironment();
// The values of the settings file (texts as stored, empty when not set; a USB ID that is not a
// "vvvv:pppp" pair sets nothing), each overridden by its environment variable where that is set.
ScannerConfig ScannerConfigFromSettings(const std::string& digentLibrary, const std::string& cameraUsbId,
                                        const std::string& ezUsbUsbId, const std::string& simulatedFolder);

// Parses "vvvv:pppp" (hexadecimal, 1..4 digits each). False when the text is not such a pair.
bool ParseUsbId(const std::string& text, int* vendorId, int* productId);
