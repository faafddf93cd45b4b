/*
 * Runs a scanner through its library, opening the device for each operation and closing it again
 * before returning. What stays between calls is the device index, -1 when none is chosen, the
 * brightness and the image buffer. Capture polls for a finger while holding a lock shared by the
 * sensors in the process; CheckFinger takes a single image and tests it.
 */
#include "DigentSensor.h"

#include <cstring>

namespace {

// The lock that serialises captures over all scanners of the library, made by the first sensor and
// freed by the last.
std::mutex g_sharedLockGuard;
// Weak, so the sensors alone keep the mutex alive and it goes with the last of them.
std::weak_ptr<std::mutex> g_sharedLock;
int g_sensorCount = 0;

std::shared_ptr<std::mutex> AcquireSharedLock() {
    std::lock_guard guard(g_sharedLockGuard);
    std::shared_ptr<std::mutex> lock = g_sharedLock.lock();
    if (lock == nullptr) {
        lock = std::make_shared<std::mutex>();
        g_sharedLock = lock;
    }
    ++g_sensorCount;
    return lock;
}

// Serial texts from the library are read into this much room: its call takes no size.
constexpr int kLibrarySerialRoom = 512;

} // namespace

// A null library or an index that does not answer leaves index_ at -1, and captures fail until
// Open finds a device.
CDigentSensor::CDigentSensor(std::shared_ptr<DigentApi> library, int index)
    : library_(std::move(library)), sharedLock_(AcquireSharedLock()),
      image_(static_cast<size_t>(kDigentImageWidth) * kDigentImageHeight) {
    SetSensitivity(kDefaultSensitivity);
    if (ProbeIndex(index)) {
        index_ = index;
    }
}

CDigentSensor::~CDigentSensor() {
    std::lock_guard guard(g_sharedLockGuard);
    // Released under the guard so that the lock and the count change together for
    // AcquireSharedLock and SensorCount.
    sharedLock_.reset();
    --g_sensorCount;
}

int CDigentSensor::SensorCount() {
    std::lock_guard guard(g_sharedLockGuard);
    return g_sensorCount;
}

bool CDigentSensor::ProbeIndex(int index) {
    if (library_ == nullptr || !library_->CanOpen()) {
        return false;
    }
    const int handle = library_->Open(index);
    if (handle == -1) {
        return false;
    }
    library_->Close(handle);
    return true;
}

// Takes the first index from 0 to 99 that answers; if none does, index_ keeps its earlier value.
int CDigentSensor::Open() {
    for (int i = 0; i < 100; ++i) {
        if (ProbeIndex(i)) {
            index_ = i;
            return 1;
        }
    }
    return 0;
}

void CDigentSensor::Close() {
    index_ = -1;
}

int CDigentSensor::Capture(uint8_t** image, int* width, int* height) {
    BeginCapture();
    DoneOnExit done{*this};
    if (index_ < 0 || library_ == nullptr || !library_->CanOpen() || !library_->CanCapture()) {
        return 0;
    }
    // Taken before the device is opened and held until return, so a second sensor's Capture waits
    // for the whole poll.
    std::lock_guard shared(*sharedLock_);
    const int handle = library_->Open(index_);
    if (handle == -1) {
        return 0;
    }
    *width = kDigentImageWidth;
    *height = kDigentImageHeight;
    // The brightness is read afresh in each call of the callback, so a change made during the poll
    // takes effect; settingsMutex_ is not held during the library call.
    const bool found = PollForFinger(image_.data(), [&] {
        int brightness = 0;
        {
            std::lock_guard lock(settingsMutex_);
            brightness = brightness_;
        }
        return library_->CaptureImage(handle, brightness, image_.data()) == 1;
    });
    if (found) {
        *image = image_.data();
    }
    library_->Close(handle);
    return found ? 1 : 0;
}

int CDigentSensor::CheckFinger() {
    if (index_ < 0 || library_ == nullptr || !library_->CanOpen() || !library_->CanCapture()) {
        return 0;
    }
    const int handle = library_->Open(index_);
    if (handle == -1) {
        return 0;
    }
    int brightness = 0;
    {
        std::lock_guard lock(settingsMutex_);
        brightness = brightness_;
    }
    // A buffer of its own, so the image Capture handed out, which points into image_, is left
    // alone.
    std::vector<uint8_t> image(image_.size());
    int present = 0;
    if (library_->CaptureImage(handle, brightness, image.data()) == 1) {
        present = FingerTest(kSensorDigent, image.data(), requiredWindows, varianceThreshold).present;
    }
    library_->Close(handle);
    return present;
}

int CDigentSensor::IsConnected() {
    return index_ >= 0 && ProbeIndex(index_) ? 1 : 0;
}

int CDigentSensor::SetBrightness(int brightness) {
    if (brightness < 0 || brightness > 255) {
        return 0;
    }
    std::lock_guard lock(settingsMutex_);
    brightness_ = brightness;
    return 1;
}

int CDigentSensor::ReadSerial(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return 0;
    }
    // Emptied first, so the failures below leave an empty text.
    buffer[0] = '\0';
    if (index_ < 0 || library_ == nullptr || !library_->CanOpen() || !library_->CanGetSerial()) {
        return 0;
    }
    const int handle = library_->Open(index_);
    if (handle == -1) {
        return 0;
    }
    char room[kLibrarySerialRoom] = {};
    library_->GetSerial(handle, room);
    library_->Close(handle);
    room[kLibrarySerialRoom - 1] = '\0';
    std::strncpy(buffer, room, static_cast<size_t>(capacity) - 1);
    buffer[capacity - 1] = '\0';
    return 1;
}
