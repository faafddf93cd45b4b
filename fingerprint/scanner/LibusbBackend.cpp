/*
 * Finds, opens and talks to USB scanners through one libusb context owned by LibusbBackend. Each
 * lookup lists the devices anew and picks one by its position among those with the configured IDs.
 * Opening hands back a port object that owns the claimed handle and gives it up when destroyed, so
 * a port must be gone before the backend ends the context. Hotplug events have a thread of their
 * own, but a thread waiting for a transfer may run callbacks too.
 */
#include "LibusbBackend.h"

#include "DigentLibrary.h"

#include <libusb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kBulkReadTimeoutMs = 5000;
constexpr int kVendorRequestTimeoutMs = 1000;
constexpr uint8_t kVendorToDevice = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                    static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE) |
                                    static_cast<uint8_t>(LIBUSB_ENDPOINT_OUT);
constexpr uint8_t kVendorFromDevice = static_cast<uint8_t>(LIBUSB_REQUEST_TYPE_VENDOR) |
                                      static_cast<uint8_t>(LIBUSB_RECIPIENT_DEVICE) |
                                      static_cast<uint8_t>(LIBUSB_ENDPOINT_IN);

std::string IdentifierOf(libusb_device* device) {
    // USB allows at most seven tiers, so eight entries hold the longest path.
    uint8_t ports[8] = {};
    const int n = libusb_get_port_numbers(device, ports, 8);
    // A failed port lookup gives a negative count and is treated as no ports; on bus 1 the result
    // is then "usb:1-".
    return UsbPortIdentifier(libusb_get_bus_number(device), ports, n > 0 ? n : 0);
}

// The devices with the vendor and product ID, in the order libusb lists them.
std::vector<libusb_device*> Matching(libusb_context* context, int vendorId, int productId) {
    std::vector<libusb_device*> found;
    // A negative ID means none is configured, and a null context means libusb could not start.
    // Both look like "no devices" to the callers, which then need no check of their own.
    if (context == nullptr || vendorId < 0 || productId < 0) {
        return found;
    }
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    // An error makes n negative, so the loop is skipped and list stays null.
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(list[i], &descriptor) == 0 && descriptor.idVendor == vendorId &&
            descriptor.idProduct == productId) {
            // The extra reference keeps the device alive when the list below is freed with its own
            // references. Release gives it back, so each result of Matching must go through
            // Release once.
            found.push_back(libusb_ref_device(list[i]));
        }
    }
    if (list != nullptr) {
        libusb_free_device_list(list, 1);
    }
    return found;
}

void Release(std::vector<libusb_device*>& devices) {
    for (libusb_device* d : devices) {
        libusb_unref_device(d);
    }
    devices.clear();
}

// The bulk-in endpoints of interface 0 in the order of its descriptor.
std::vector<uint8_t> BulkInEndpoints(libusb_device* device) {
    std::vector<uint8_t> endpoints;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) {
        return endpoints;
    }
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
        // Only alternate setting 0 is read, as no code here selects another one.
        const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
        for (int i = 0; i < alt.bNumEndpoints; ++i) {
            const libusb_endpoint_descriptor& ep = alt.endpoint[i];
            // The top bit of the address is the direction: 0x82 is endpoint 2 towards the PC, 0x02
            // is endpoint 2 towards the device.
            if ((ep.bEndpointAddress & LIBUSB_ENDPOINT_IN) != 0 &&
                (ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK) {
                endpoints.push_back(ep.bEndpointAddress);
            }
        }
    }
    libusb_free_config_descriptor(config);
    return endpoints;
}

// The first endpoint of interface 0, whatever its kind: pipe 0 of the kind-1 firmware.
int FirstEndpoint(libusb_device* device) {
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || config == nullptr) {
        return -1;
    }
    // An int keeps -1 apart from real addresses, which go up to 255 (0x82 is 130).
    int address = -1;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0 &&
        config->interface[0].altsetting[0].bNumEndpoints > 0) {
        address = config->interface[0].altsetting[0].endpoint[0].bEndpointAddress;
    }
    libusb_free_config_descriptor(config);
    return address;
}

libusb_device_handle* OpenClaimed(libusb_device* device) {
    libusb_device_handle* handle = nullptr;
    if (libusb_open(device, &handle) != 0) {
        return nullptr;
    }
    // Some platforms do not support this, so its result is ignored and the claim below decides
    // whether the device can be used.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (libusb_claim_interface(handle, 0) != 0) {
        libusb_close(handle);
        return nullptr;
    }
    return handle;
}

// Takes over an open handle whose interface 0 is already claimed, and undoes both steps in reverse
// order when destroyed.
class UsbEzUsbPort : public EzUsbPort {
  public:
    UsbEzUsbPort(libusb_device_handle* handle, uint8_t pipe) : handle_(handle), pipe_(pipe) {}
    ~UsbEzUsbPort() override {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }
    bool VendorRequest(const uint8_t* block) override {
        // The block: request, padding, value, index, length (little-endian), direction, data.
        const uint8_t request = block[0];
        // The low byte comes first: bytes 0x34, 0x12 give 0x1234.
        const uint16_t value = static_cast<uint16_t>(block[2] | block[3] << 8);
        const uint16_t index = static_cast<uint16_t>(block[4] | block[5] << 8);
        const uint8_t type = block[8] != 0 ? kVendorFromDevice : kVendorToDevice;
        return libusb_control_transfer(handle_, type, request, value, index, nullptr, 0,
                                       kVendorRequestTimeoutMs) >= 0;
    }
    int BulkRead(uint8_t* buffer, int length) override {
        int got = 0;
        const int r = libusb_bulk_transfer(handle_, pipe_, buffer, length, &got, kBulkReadTimeoutMs);
        // Data that arrived before a time-out still counts, so the result may be shorter than
        // length, or 0; -1 stands for other errors.
        return r == 0 || r == LIBUSB_ERROR_TIMEOUT ? got : -1;
    }

  private:
    libusb_device_handle* handle_;
    uint8_t pipe_;
};

// Owns the claimed handle but only borrows the context, which it needs to handle events while a
// paired read is running.
class UsbCameraPort : public CameraPort {
  public:
    UsbCameraPort(libusb_context* context, libusb_device_handle* handle, uint16_t vendor, uint16_t product,
                  std::string identifier, std::vector<uint8_t> endpoints)
        : context_(context), handle_(handle), vendor_(vendor), product_(product),
          identifier_(std::move(identifier)), endpoints_(std::move(endpoints)) {}
    ~UsbCameraPort() override {
        libusb_release_interface(handle_, 0);
        libusb_close(handle_);
    }
    uint16_t VendorId() const override { return vendor_; }
    uint16_t ProductId() const override { return product_; }
    std::string Identifier() const override { return identifier_; }
    int ControlOut(uint8_t request, uint16_t value, uint16_t index, const uint8_t* data, int length,
                   int timeoutMs) override {
        // The cast is needed because libusb takes one pointer type for both directions; an
        // outgoing transfer only reads the buffer. The length field is 16 bits wide, so length
        // must lie in 0..65535. The result is the byte count or a negative libusb error.
        return libusb_control_transfer(handle_, kVendorToDevice, request, value, index,
                                       const_cast<uint8_t*>(data), static_cast<uint16_t>(length),
                                       static_cast<unsigned>(timeoutMs));
    }
    int ControlIn(uint8_t request, uint16_t value, uint16_t index, uint8_t* data, int length,
                  int timeoutMs) override {
        return libusb_control_transfer(handle_, kVendorFromDevice, request, value, index, data,
                                       static_cast<uint16_t>(length), static_cast<unsigned>(timeoutMs));
    }
    int BulkIn(uint8_t* data, int length, int timeoutMs) override {
        if (endpoints_.empty()) {
            return -1;
        }
        int got = 0;
        const int r = libusb_bulk_transfer(handle_, endpoints_[0], data, length, &got,
                                           static_cast<unsigned>(timeoutMs));
        return r == 0 || r == LIBUSB_ERROR_TIMEOUT ? got : -1;
    }
    // Submits both reads before waiting for either, so that the two endpoints are served at the
    // same time. Each count is set separately and stays -1 when its read could not be started or
    // failed. Both buffers must stay valid until this returns.
    void BulkInPair(uint8_t* first, int firstLength, int* firstGot, uint8_t* second, int secondLength,
                    int* secondGot, int timeoutMs) override {
        *firstGot = -1;
        *secondGot = -1;
        if (endpoints_.size() < 2) {
            return;
        }
        Pending a;
        Pending b;
        if (!Submit(a, endpoints_[0], first, firstLength, timeoutMs)) {
            return;
        }
        if (!Submit(b, endpoints_[1], second, secondLength, timeoutMs)) {
            // The first transfer still points at a and at the caller's buffer, so returning has to
            // wait until its callback has run. A cancelled transfer reports -1, but one that
            // finished before the cancel keeps its byte count.
            libusb_cancel_transfer(a.transfer);
            Finish(a);
            *firstGot = a.got;
            return;
        }
        // The callbacks may run on another thread that handles events, so the loop tests the flags
        // rather than the result of the call. The 100 ms slice limits how long a completion
        // delivered elsewhere can go unnoticed.
        while (a.completed == 0 || b.completed == 0) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        }
        *firstGot = a.got;
        *secondGot = b.got;
        libusb_free_transfer(a.transfer);
        libusb_free_transfer(b.transfer);
    }

  private:
    // Completed on whichever thread handles libusb's events.
    struct Pending {
        libusb_transfer* transfer = nullptr;
        std::atomic<int> completed{0};
        int got = -1; // written before `completed`
    };
    // Runs inside libusb's event handling, so it only records the result; the waiting thread frees
    // the transfer.
    static void LIBUSB_CALL Completed(libusb_transfer* transfer) {
        auto* p = static_cast<Pending*>(transfer->user_data);
        p->got =
            transfer->status == LIBUSB_TRANSFER_COMPLETED || transfer->status == LIBUSB_TRANSFER_TIMED_OUT
                ? transfer->actual_length
                : -1;
        // Must stay the last access to p: once the waiter sees the flag it may return, and the
        // object on its stack is gone.
        p->completed = 1;
    }
    bool Submit(Pending& p, uint8_t endpoint, uint8_t* data, int length, int timeoutMs) {
        p.transfer = libusb_alloc_transfer(0);
        if (p.transfer == nullptr) {
            return false;
        }
        // The address of p goes into the transfer, so p must neither move nor end before its
        // completed flag is set.
        libusb_fill_bulk_transfer(p.transfer, handle_, endpoint, data, length, Completed, &p,
                                  static_cast<unsigned>(timeoutMs));
        if (libusb_submit_transfer(p.transfer) != 0) {
            libusb_free_transfer(p.transfer);
            p.transfer = nullptr;
            return false;
        }
        return true;
    }
    // Call only after a successful Submit; otherwise no callback ever sets the flag and the loop
    // does not end.
    void Finish(Pending& p) {
        while (p.completed == 0) {
            timeval tv{0, 100000};
            libusb_handle_events_timeout_completed(context_, &tv, nullptr);
        }
        libusb_free_transfer(p.transfer);
    }

    libusb_context* context_;
    libusb_device_handle* handle_;
    uint16_t vendor_;
    uint16_t product_;
    std::string identifier_;
    std::vector<uint8_t> endpoints_;
};

// The two bus interfaces are private bases, reached from outside through EzUsbDevices and Cameras,
// which return this same object.
class LibusbBackend : public ScannerBackend, EzUsbBus, CameraBus {
  public:
    explicit LibusbBackend(const ScannerConfig& config) : config_(config) {
        if (libusb_init(&context_) != 0) {
            // The object stays usable without a context: lookups then find no devices and
            // StartHotplug returns false when a camera is configured.
            context_ = nullptr;
        }
    }
    ~LibusbBackend() override {
        // The event thread uses the context, so it has to be joined before libusb_exit.
        StopHotplug();
        if (context_ != nullptr) {
            libusb_exit(context_);
        }
    }

    EzUsbBus& EzUsbDevices() override { return *this; }
    CameraBus& Cameras() override { return *this; }
    std::shared_ptr<DigentApi> LoadDigentLibrary() override {
        // The leading :: selects the free function; without it the name would find this member,
        // which takes no argument.
        return ::LoadDigentLibrary(config_.digentLibrary);
    }
    // The cast wraps a negative setting: -1 comes out as 65535.
    uint16_t CameraVendorId() const override { return static_cast<uint16_t>(config_.cameraVendorId); }
    uint16_t CameraProductId() const override { return static_cast<uint16_t>(config_.cameraProductId); }

    std::unique_ptr<EzUsbPort> OpenEzUsbDevice(int index) override {
        std::vector<libusb_device*> devices =
            Matching(context_, config_.ezUsbVendorId, config_.ezUsbProductId);
        std::unique_ptr<EzUsbPort> port;
        if (index >= 0 && index < static_cast<int>(devices.size())) {
            const int pipe = FirstEndpoint(devices[index]);
            // A board without a usable endpoint is not opened at all, because the port could not
            // read from it.
            libusb_device_handle* handle = pipe >= 0 ? OpenClaimed(devices[index]) : nullptr;
            if (handle != nullptr) {
                port = std::make_unique<UsbEzUsbPort>(handle, static_cast<uint8_t>(pipe));
            }
        }
        // An open handle holds its own reference to the device, so the port outlives this release.
        Release(devices);
        return port;
    }

    int CameraCount() override {
        std::vector<libusb_device*> devices =
            Matching(context_, config_.cameraVendorId, config_.cameraProductId);
        const int n = static_cast<int>(devices.size());
        Release(devices);
        return n;
    }
    std::string CameraIdentifier(int index) override {
        std::vector<libusb_device*> devices =
            Matching(context_, config_.cameraVendorId, config_.cameraProductId);
        std::string id;
        if (index >= 0 && index < static_cast<int>(devices.size())) {
            id = IdentifierOf(devices[index]);
        }
        Release(devices);
        return id;
    }
    std::unique_ptr<CameraPort> OpenCamera(int index) override {
        std::vector<libusb_device*> devices =
            Matching(context_, config_.cameraVendorId, config_.cameraProductId);
        std::unique_ptr<CameraPort> port;
        if (index >= 0 && index < static_cast<int>(devices.size())) {
            libusb_device* device = devices[index];
            libusb_device_descriptor descriptor{};
            libusb_get_device_descriptor(device, &descriptor);
            libusb_device_handle* handle = OpenClaimed(device);
            if (handle != nullptr) {
                // The identifier and endpoints are read now and stored in the port, as the device
                // reference is dropped below.
                port = std::make_unique<UsbCameraPort>(context_, handle, descriptor.idVendor,
                                                       descriptor.idProduct, IdentifierOf(device),
                                                       BulkInEndpoints(device));
            }
        }
        Release(devices);
        return port;
    }

    bool StartHotplug(HotplugSink sink) override {
        if (config_.cameraVendorId < 0 || config_.cameraProductId < 0) {
            return true; // no camera configured: nothing to report
        }
        if (context_ == nullptr || libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) == 0) {
            return false;
        }
        // Stored before registration, because a callback may run as soon as it is registered.
        sink_ = std::move(sink);
        // Without the enumerate flag, cameras already plugged in are not reported; only later
        // arrivals and removals are.
        const int r = libusb_hotplug_register_callback(
            context_,
            static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
            LIBUSB_HOTPLUG_NO_FLAGS, config_.cameraVendorId, config_.cameraProductId,
            LIBUSB_HOTPLUG_MATCH_ANY, &LibusbBackend::OnHotplug, this, &hotplugHandle_);
        if (r != LIBUSB_SUCCESS) {
            return false;
        }
        running_ = true;
        // The previous thread must have been joined by StopHotplug before this runs, since
        // assigning to a joinable std::thread ends the program.
        events_ = std::thread([this] {
            while (running_) {
                // The 200 ms limit makes the loop look at running_ again even when no event comes,
                // which bounds the wait in StopHotplug.
                timeval tv{0, 200000};
                libusb_handle_events_timeout_completed(context_, &tv, nullptr);
            }
        });
        return true;
    }
    // Does nothing when hotplug is not running, so the destructor can call it after an earlier
    // stop. It must not be called from the sink on the event thread, which would then join itself.
    void StopHotplug() override {
        if (!running_) {
            return;
        }
        libusb_hotplug_deregister_callback(context_, hotplugHandle_);
        running_ = false;
        if (events_.joinable()) {
            events_.join();
        }
    }

  private:
    static int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device* device, libusb_hotplug_event event,
                                     void* user) {
        auto* self = static_cast<LibusbBackend*>(user);
        if (self->running_ && self->sink_) {
            self->sink_(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED, IdentifierOf(device));
        }
        // Zero keeps the callback registered; libusb removes it when it returns 1.
        return 0;
    }

    ScannerConfig config_;
    libusb_context* context_ = nullptr;
    HotplugSink sink_;
    libusb_hotplug_callback_handle hotplugHandle_ = 0;
    std::atomic<bool> running_{false};
    std::thread events_;
};

} // namespace

// The path names the socket rather than the device, so another device in the same socket gets the
// same text. Bus 1 with ports 2 and 4 gives "usb:1-2.4".
std::string UsbPortIdentifier(int bus, const uint8_t* ports, int portCount) {
    std::string id = "usb:" + std::to_string(bus) + "-";
    for (int i = 0; i < portCount; ++i) {
        if (i > 0) {
            id += '.';
        }
        id += std::to_string(ports[i]);
    }
    return id;
}

// The result is non-null even when libusb could not start; such a backend finds no devices.
std::shared_ptr<ScannerBackend> MakeLibusbScannerBackend(const ScannerConfig& config) {
    return std::make_shared<LibusbBackend>(config);
}
