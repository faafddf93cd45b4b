// The USB backend on libusb-1.0.
#include "transport/UsbBackend.h"

#include <libusb.h>

#include <chrono>
#include <thread>

namespace {

// Reaches USB devices through libusb-1.0 and serves as the default behind CurrentUsbBackend,
// unless SetUsbBackend has put another one in its place. Init creates the libusb context and has
// to succeed before Enumerate finds anything. Enumerate keeps the device list it fetched, and Open
// takes an index into that list, so an index holds only until the next Enumerate. The handle from
// Open is then passed back as the void pointer of the other calls until Close.
class LibusbBackend final : public UsbBackend {
  public:
    ~LibusbBackend() override {
        // The list goes first, because its devices belong to the context that libusb_exit tears
        // down.
        FreeList();
        if (context_ != nullptr)
            libusb_exit(context_);
    }

    bool Init() override { return context_ != nullptr || libusb_init(&context_) == 0; }

    std::vector<UsbDeviceInfo> Enumerate() override {
        FreeList();
        std::vector<UsbDeviceInfo> out;
        if (context_ == nullptr)
            return out;
        const ssize_t n = libusb_get_device_list(context_, &list_);
        for (ssize_t i = 0; i < n; ++i) {
            libusb_device* device = list_[i];
            UsbDeviceInfo info;
            // The position in list_ is what Open expects back. A device whose descriptors cannot
            // be read is still reported, so positions stay aligned.
            info.index = static_cast<int>(i);
            libusb_device_descriptor d{};
            if (libusb_get_device_descriptor(device, &d) == 0) {
                info.vendor = d.idVendor;
                info.product = d.idProduct;
            }
            libusb_config_descriptor* config = nullptr;
            if (libusb_get_config_descriptor(device, 0, &config) == 0 && config != nullptr) {
                info.configReadable = true;
                info.configValue = config->bConfigurationValue;
                if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0)
                    info.interfaceNumber = config->interface[0].altsetting[0].bInterfaceNumber;
                libusb_free_config_descriptor(config);
            }
            out.push_back(info);
        }
        // libusb reports failure as a negative count; it becomes 0 here, so Open refuses every
        // index.
        count_ = n > 0 ? n : 0;
        return out;
    }

    void* Open(int index) override {
        if (list_ == nullptr || index < 0 || index >= count_)
            return nullptr;
        libusb_device_handle* handle = nullptr;
        return libusb_open(list_[index], &handle) == 0 ? handle : nullptr;
    }

    bool SetConfiguration(void* device, int value) override {
        return libusb_set_configuration(static_cast<libusb_device_handle*>(device), value) == 0;
    }

    bool ClaimInterface(void* device, int interfaceNumber) override {
        auto* h = static_cast<libusb_device_handle*>(device);
        // An interface bound to a kernel driver cannot be claimed, so the driver is detached
        // first.
        if (libusb_kernel_driver_active(h, interfaceNumber) == 1)
            libusb_detach_kernel_driver(h, interfaceNumber);
        return libusb_claim_interface(h, interfaceNumber) == 0;
    }

    void ReleaseInterface(void* device, int interfaceNumber) override {
        libusb_release_interface(static_cast<libusb_device_handle*>(device), interfaceNumber);
    }

    int BulkTransfer(void* device, uint8_t endpoint, uint8_t* data, uint32_t length, int timeoutMs) override {
        int moved = 0;
        const int rc =
            libusb_bulk_transfer(static_cast<libusb_device_handle*>(device), endpoint, data,
                                 static_cast<int>(length), &moved, static_cast<unsigned>(timeoutMs));
        // A transfer that timed out after 20 of 64 bytes returns 20; -1 means an error with
        // nothing moved.
        if (rc == 0 || moved > 0)
            return moved;
        return -1;
    }

    void Reset(void* device) override { libusb_reset_device(static_cast<libusb_device_handle*>(device)); }

    void Close(void* device) override { libusb_close(static_cast<libusb_device_handle*>(device)); }

    void Pause(int milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }

  private:
    void FreeList() {
        // The argument 1 also drops the list's reference on each device; an opened handle holds
        // its own.
        if (list_ != nullptr)
            libusb_free_device_list(list_, 1);
        list_ = nullptr;
        count_ = 0;
    }

    libusb_context* context_ = nullptr;
    libusb_device** list_ = nullptr;
    ssize_t count_ = 0;
};

UsbBackend* g_backend = nullptr;
unsigned g_generation = 1;

} // namespace

void SetUsbBackend(UsbBackend* backend) {
    g_backend = backend;
    // Counts up on every call, even for the same pointer, so a remembered generation that differs
    // shows that the backend was set since.
    ++g_generation;
}

unsigned UsbBackendGeneration() {
    return g_generation;
}

UsbBackend& CurrentUsbBackend() {
    static LibusbBackend libusb;
    return g_backend != nullptr ? *g_backend : libusb;
}
