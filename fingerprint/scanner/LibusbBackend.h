// The scanners on USB through libusb-1.0: kind-1 boards and cameras matched by the vendor and product
// IDs of the settings (none set: none looked for), and the kind-0 library from its configured path.
#pragma once

#include "ScannerConfig.h"
#include "ScannerTransport.h"

#include <memory>
#include <string>

std::shared_ptr<ScannerBackend> MakeLibusbScannerBackend(const ScannerConfig& config);

// "usb:<bus>-<port>.<port>...": the identifier of a device by where it is plugged in.
std::string UsbPortIdentifier(int bus, const uint8_t* ports, int portCount);
