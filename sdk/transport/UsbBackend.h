// The few USB operations the terminal link needs, behind an interface so that tests can put a
// fake device in place of libusb. The SDK uses the libusb-1.0 backend unless SetUsbBackend
// installs another.
#ifndef PORTAVIA_SDK_USB_BACKEND_H
#define PORTAVIA_SDK_USB_BACKEND_H

#include <cstdint>
#include <vector>

constexpr uint16_t kTerminalUsbVendor = 0x049F;
constexpr uint16_t kTerminalUsbProduct = 0x505A;
constexpr uint8_t kTerminalBulkIn = 0x82;
constexpr uint8_t kTerminalBulkOut = 0x01;

// One device on the bus, as the last enumeration saw it.
struct UsbDeviceInfo {
    int index = 0; // position in the last enumeration; valid until the next
    uint16_t vendor = 0;
    uint16_t product = 0;
    bool configReadable = false; // the first configuration descriptor could be read
    int configValue = 0;         // of the first configuration
    int interfaceNumber = 0;     // first alternate setting of the first interface
};

class UsbBackend {
  public:
    virtual ~UsbBackend() = default;
    // Starts the library; false when it cannot.
    virtual bool Init() = 0;
    // Walks every bus and lists its devices.
    virtual std::vector<UsbDeviceInfo> Enumerate() = 0;
    // Opens a device of the last enumeration; nullptr on failure.
    virtual void* Open(int index) = 0;
    virtual bool SetConfiguration(void* device, int value) = 0;
    // Detaches a kernel driver bound to the interface and claims it.
    virtual bool ClaimInterface(void* device, int interfaceNumber) = 0;
    virtual void ReleaseInterface(void* device, int interfaceNumber) = 0;
    // One bulk transfer; bytes moved (a transfer cut short by its time-out still counts), or -1.
    virtual int BulkTransfer(void* device, uint8_t endpoint, uint8_t* data, uint32_t length,
                             int timeoutMs) = 0;
    virtual void Reset(void* device) = 0;
    virtual void Close(void* device) = 0;
    // The pause after a reset (a fake may only note it).
    virtual void Pause(int milliseconds) = 0;
};

// The backend the USB transport uses from now on (nullptr: back to libusb). The caller keeps
// ownership and keeps it alive while USB handles are open.
void SetUsbBackend(UsbBackend* backend);
UsbBackend& CurrentUsbBackend();
// Changes whenever SetUsbBackend is called, so that the transport starts a new backend's library.
unsigned UsbBackendGeneration();

#endif
