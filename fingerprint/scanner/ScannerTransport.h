// The device links beneath the sensors: one interface per sensor kind, so that a sensor never opens a
// device itself. The libusb backend and the simulated scanners implement them; tests wire either in.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// One opened kind-1 sensor board (EZ-USB firmware).
class EzUsbPort {
  public:
    virtual ~EzUsbPort() = default;
    // Hands the 10-byte vendor-request block (see EzUsbRequestBlock) to the device. True when taken.
    virtual bool VendorRequest(const uint8_t* block) = 0;
    // Bulk read on pipe 0. Returns the bytes read, 0 or less on failure.
    virtual int BulkRead(uint8_t* buffer, int length) = 0;
};

// The kind-1 boards present, by index 0..9.
class EzUsbBus {
  public:
    virtual ~EzUsbBus() = default;
    // Opens the board of that index; null when there is none.
    virtual std::unique_ptr<EzUsbPort> OpenEzUsbDevice(int index) = 0;
};

// One opened camera (kind 2): vendor control requests and the two bulk-in endpoints.
class CameraPort {
  public:
    virtual ~CameraPort() = default;
    virtual uint16_t VendorId() const = 0;
    virtual uint16_t ProductId() const = 0;
    // Stable while the camera stays plugged in (bus and port path); removals name it.
    virtual std::string Identifier() const = 0;
    // Vendor request to the device with `length` data bytes. Returns the bytes sent, below 0 on failure.
    virtual int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length,
                           int timeoutMs) = 0;
    // Vendor request from the device. Returns the bytes received, below 0 on failure.
    virtual int ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length,
                          int timeoutMs) = 0;
    // Reads from the first (0) bulk-in endpoint. Returns the bytes received, below 0 on failure.
    virtual int BulkIn(uint8_t* data, int length, int timeoutMs) = 0;
    // Reads both bulk-in endpoints at once, each within the time-out; writes what each delivered
    // (below 0 on failure).
    virtual void BulkInPair(uint8_t* first, int firstLength, int* firstGot, uint8_t* second, int secondLength,
                            int* secondGot, int timeoutMs) = 0;
};

// The cameras present, by index.
class CameraBus {
  public:
    virtual ~CameraBus() = default;
    virtual int CameraCount() = 0;
    // Identifier of the camera at that index without opening it (empty when there is none).
    virtual std::string CameraIdentifier(int index) = 0;
    virtual std::unique_ptr<CameraPort> OpenCamera(int index) = 0;
};

// The four operations of a kind-0 scanner library. A missing entry point makes the operations that
// need it fail (0); the Can... checks say which exist.
class DigentApi {
  public:
    virtual ~DigentApi() = default;
    virtual bool CanOpen() const = 0; // DFP_Open and DFP_Close
    virtual bool CanGetSerial() const = 0;
    virtual bool CanCapture() const = 0;
    // Device handle, or -1 when there is no device with that index.
    virtual int Open(int index) = 0;
    virtual void Close(int handle) = 0;
    // Writes the serial text into buffer (the library takes no size: give it several times 64 bytes).
    virtual int GetSerial(int handle, char* buffer) = 0;
    // 1 when a 280 x 320 image was written.
    virtual int CaptureImage(int handle, int brightness, uint8_t* image) = 0;
};

// Everything the scanner manager reaches devices through.
class ScannerBackend {
  public:
    using HotplugSink = std::function<void(bool arrived, const std::string& identifier)>;

    virtual ~ScannerBackend() = default;
    virtual EzUsbBus& EzUsbDevices() = 0;
    virtual CameraBus& Cameras() = 0;
    // The scanner library, or null when none is configured or it cannot be loaded.
    virtual std::shared_ptr<DigentApi> LoadDigentLibrary() = 0;
    // Starts reporting camera arrivals and removals to the sink (from any thread). False when the
    // backend cannot report them; cameras found at start-up still work.
    virtual bool StartHotplug(HotplugSink sink) = 0;
    // Stops the reports; no sink call is running or follows once it returns.
    virtual void StopHotplug() = 0;
    // USB identifiers the camera must carry (the camera driver checks them after opening).
    virtual uint16_t CameraVendorId() const = 0;
    virtual uint16_t CameraProductId() const = 0;
};
