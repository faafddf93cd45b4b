// A stand-in for a kind-0 scanner library, built as a shared object: the four DFP_ entry points over
// devices that the test sets up through the FakeDigent_ functions. Built once more without
// DFP_GetSerial.
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// What one device answers. A default-made one opens without trouble, has an empty serial number
// and shows a white image.
struct FakeDevice {
    std::string serial;
    std::vector<unsigned char> image; // 280 x 320; empty: white
    bool openFails = false;
};

// Guards all the state below, since a test may change the devices while a scanner thread opens or
// captures.
std::mutex g_mutex;
std::vector<FakeDevice> g_devices;
int g_opens = 0;
int g_openHandles = 0;
int g_captureDelayMs = 2;

// One byte per pixel, 89600 in all; image buffers passed in either direction must have this size.
constexpr int kImageBytes = 280 * 320;

} // namespace

extern "C" {

// Starts a test afresh: all serials, images and open failures are dropped and the counts return to
// zero, so handles from before should be closed first.
__attribute__((visibility("default"))) void FakeDigent_Reset(int devices) {
    std::lock_guard lock(g_mutex);
    g_devices.assign(static_cast<size_t>(devices), FakeDevice{});
    g_opens = 0;
    g_openHandles = 0;
}

__attribute__((visibility("default"))) void FakeDigent_SetSerial(int index, const char* serial) {
    std::lock_guard lock(g_mutex);
    if (index >= 0 && index < static_cast<int>(g_devices.size())) {
        g_devices[index].serial = serial;
    }
}

// The image is copied, so the caller may free its buffer afterwards. Null brings back the white
// image.
__attribute__((visibility("default"))) void FakeDigent_SetImage(int index, const unsigned char* image) {
    std::lock_guard lock(g_mutex);
    if (index >= 0 && index < static_cast<int>(g_devices.size())) {
        if (image == nullptr) {
            g_devices[index].image.clear();
        } else {
            g_devices[index].image.assign(image, image + kImageBytes);
        }
    }
}

__attribute__((visibility("default"))) void FakeDigent_SetOpenFails(int index, int fails) {
    std::lock_guard lock(g_mutex);
    if (index >= 0 && index < static_cast<int>(g_devices.size())) {
        g_devices[index].openFails = fails != 0;
    }
}

// Devices open right now (opens not yet closed).
__attribute__((visibility("default"))) int FakeDigent_OpenHandles() {
    std::lock_guard lock(g_mutex);
    return g_openHandles;
}

// A handle is 1000 plus the index, so device 2 gives 1002 and a handle cannot be mistaken for an
// index or for the -1 of a failure. Opening a device twice gives the same handle but counts twice.
__attribute__((visibility("default"))) int DFP_Open(int index) {
    std::lock_guard lock(g_mutex);
    if (index < 0 || index >= static_cast<int>(g_devices.size()) || g_devices[index].openFails) {
        return -1;
    }
    ++g_opens;
    ++g_openHandles;
    return 1000 + index;
}

__attribute__((visibility("default"))) void DFP_Close(int handle) {
    std::lock_guard lock(g_mutex);
    // The -1 of a failed open was not counted, so closing it must not lower the count.
    if (handle >= 1000) {
        --g_openHandles;
    }
}

#ifndef FAKE_DIGENT_WITHOUT_SERIAL
__attribute__((visibility("default"))) int DFP_GetSerial(int handle, char* buffer) {
    std::lock_guard lock(g_mutex);
    const int index = handle - 1000;
    if (index < 0 || index >= static_cast<int>(g_devices.size())) {
        return 0;
    }
    std::strcpy(buffer, g_devices[index].serial.c_str());
    return 1;
}
#endif

__attribute__((visibility("default"))) int DFP_CaptureImage(int handle, int, unsigned char* image) {
    int delay = 0;
    {
        // The lock is held just to read the delay and not during the sleep, so that other devices
        // and the test's own calls need not wait for this capture.
        std::lock_guard lock(g_mutex);
        delay = g_captureDelayMs;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(delay)); // the scanner's own pace
    std::lock_guard lock(g_mutex);
    // The index is checked after the sleep, because a reset may have replaced the list of devices
    // meanwhile.
    const int index = handle - 1000;
    if (index < 0 || index >= static_cast<int>(g_devices.size())) {
        return 0;
    }
    const FakeDevice& d = g_devices[index];
    if (d.image.empty()) {
        std::memset(image, 255, kImageBytes);
    } else {
        std::memcpy(image, d.image.data(), kImageBytes);
    }
    return 1;
}

} // extern "C"
