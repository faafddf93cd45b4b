/*
 * Runs a camera as a fingerprint sensor: it sets the camera up again, streams frames, corrects
 * them and tests them for a finger. Capture repeats this until the picture has settled, while
 * CheckFinger judges a single frame. deviceMutex_ is held for a whole camera operation and
 * settingsMutex_ only briefly inside it, so the locks are taken in that order. An index_ below 0
 * means closed, and the camera operations then return 0.
 */
#include "Vx2Sensor.h"

#include "Vx2Frame.h"

#include <algorithm>
#include <cstring>

CVX2Sensor::CVX2Sensor(std::shared_ptr<ScannerBackend> backend, int index)
    : backend_(std::move(backend)), image_(static_cast<size_t>(kVx2ImageWidth) * kVx2ImageHeight) {
    SetSensitivity(kDefaultSensitivity);
    if (backend_ != nullptr) {
        camera_ = std::make_unique<CCyUsbCamera>(backend_->Cameras(), backend_->CameraVendorId(),
                                                 backend_->CameraProductId());
        OpenIndex(index);
    }
}

CVX2Sensor::~CVX2Sensor() {
    Close();
}

bool CVX2Sensor::OpenIndex(int index) {
    std::lock_guard device(deviceMutex_);
    if (camera_ == nullptr || camera_->OpenCamera(index) == 0) {
        return false;
    }
    // The revision must be known before SetBrightness below, which picks the exposure by it.
    revisionFlag_ = camera_->RevisionFlag();
    index_ = index;
    identifier_ = camera_->Identifier();
    camera_->WriteRegister(kHvBrightness, brightnessCode_);
    for (int reg = kHvGainFirst; reg < kHvGainFirst + 3; ++reg) {
        camera_->WriteRegister(reg, gain_);
    }
    SetSensitivity(kDefaultSensitivity);
    // This only stores the values and marks them pending; they reach the camera with the next
    // Capture or CheckFinger.
    SetBrightness(100);
    return true;
}

int CVX2Sensor::Open() {
    return OpenIndex(0) ? 1 : 0;
}

void CVX2Sensor::Close() {
    std::lock_guard device(deviceMutex_);
    if (camera_ != nullptr && camera_->IsOpen()) {
        camera_->SetStreaming(false);
        camera_->CloseCamera();
    }
    // identifier_ is kept, so a closed sensor can still be matched by name.
    index_ = -1;
}

int CVX2Sensor::BrightnessCode() {
    std::lock_guard lock(settingsMutex_);
    return brightnessCode_;
}

// The caller must hold deviceMutex_ and have an open camera.
void CVX2Sensor::Reinitialise() {
    camera_->StartUp(false);
    int code = 0;
    int brightness = 0;
    int level = 0;
    {
        // The settings are copied in a scope of their own, because SetBrightness below takes
        // settingsMutex_ again and the register writes should not hold it.
        std::lock_guard lock(settingsMutex_);
        code = brightnessCode_;
        brightness = brightness_;
        level = sensitivity_;
    }
    camera_->WriteRegister(kHvBrightness, code);
    for (int reg = kHvGainFirst; reg < kHvGainFirst + 3; ++reg) {
        camera_->WriteRegister(reg, gain_);
    }
    SetSensitivity(level);
    // Setting the same brightness again marks it pending, so the WritePendingBrightness that
    // follows in Capture and CheckFinger also writes the exposure.
    SetBrightness(brightness);
}

void CVX2Sensor::WritePendingBrightness() {
    int exposure = 0;
    int code = 0;
    {
        std::lock_guard lock(settingsMutex_);
        if (!brightnessPending_) {
            return;
        }
        brightnessPending_ = false;
        exposure = exposure_;
        code = brightnessCode_;
    }
    camera_->SetExposure(exposure);
    camera_->WriteRegister(kHvBrightness, code);
}

// On success *image points into image_, which the sensor owns and the next successful capture
// overwrites. The device lock is held throughout, so Close waits for the loop to end; abortEvent
// ends it early.
int CVX2Sensor::Capture(uint8_t** image, int* width, int* height) {
    BeginCapture();
    // Declared before the lock, so it is destroyed after deviceMutex_ is released, on every return
    // path.
    DoneOnExit done{*this};
    std::lock_guard device(deviceMutex_);
    if (index_ < 0 || camera_ == nullptr || !camera_->IsOpen()) {
        return 0;
    }
    Reinitialise();
    *width = kVx2ImageWidth;
    *height = kVx2ImageHeight;
    const long long start = NowMs();
    WritePendingBrightness();
    std::vector<uint8_t> frame(static_cast<size_t>(kCameraFrameBytes) + kCameraTrailerBytes);
    std::vector<uint8_t> corrected(image_.size());
    camera_->SetStreaming(true);
    int stable = 0;
    int previousWindows = 9;
    double previousMeanSum = 0.0;
    int result = 0;
    for (;;) {
        std::fill(frame.begin(), frame.end(), 0);
        uint32_t counter = 0;
        if (camera_->ReadFrame(frame.data(), &counter) != 0) {
            CorrectVX2Frame(frame.data(), corrected.data());
            const FingerTestResult test =
                FingerTest(kSensorVx2, corrected.data(), requiredWindows, varianceThreshold);
            // A frame counts as stable when it has enough textured windows, no fewer than the last
            // frame, and is no brighter. With 7 required, windows 8, 9, 9 and mean sums 1200,
            // 1100, 1050 give stable 0, 1, 2: revision 0 accepts the second frame, revision 1 the
            // third.
            if (test.windows < requiredWindows || test.windows < previousWindows ||
                test.meanSum > previousMeanSum) {
                stable = 0;
            } else {
                ++stable;
            }
            if ((revisionFlag_ == 1 && stable > 1) || (revisionFlag_ == 0 && stable > 0)) {
                std::memcpy(image_.data(), corrected.data(), image_.size());
                *image = image_.data();
                result = 1;
                break;
            }
            previousWindows = test.windows;
            previousMeanSum = test.meanSum;
        } else {
            // A failed read breaks the run, but the next frame is still compared with the last one
            // that was read.
            stable = 0;
        }
        // Checked only after a frame, so at least one read is tried and an accepted image wins
        // over an abort.
        if (TimedOut(start) || abortEvent.IsSet()) {
            break;
        }
    }
    camera_->SetStreaming(false);
    return result;
}

int CVX2Sensor::CheckFinger() {
    std::lock_guard device(deviceMutex_);
    if (index_ < 0 || camera_ == nullptr || !camera_->IsOpen()) {
        return 0;
    }
    Reinitialise();
    camera_->SetStreaming(true);
    WritePendingBrightness();
    std::vector<uint8_t> frame(static_cast<size_t>(kCameraFrameBytes) + kCameraTrailerBytes);
    uint32_t counter = 0;
    const int got = camera_->ReadFrame(frame.data(), &counter);
    camera_->SetStreaming(false);
    if (got == 0) {
        return 0;
    }
    std::vector<uint8_t> corrected(image_.size());
    CorrectVX2Frame(frame.data(), corrected.data());
    return FingerTest(kSensorVx2, corrected.data(), requiredWindows, varianceThreshold).present;
}

int CVX2Sensor::IsConnected() {
    std::lock_guard device(deviceMutex_);
    uint8_t block[2] = {};
    // A real read from the device shows that it still answers; the bytes themselves are not used.
    return index_ >= 0 && camera_ != nullptr && camera_->ReadUserBlock(block) ? 1 : 0;
}

// Needs no open camera and does not wait for a running capture. A value out of range changes
// nothing; 200 is stored as code 15.
int CVX2Sensor::SetBrightness(int brightness) {
    if (brightness < 0 || brightness > 255) {
        return 0;
    }
    std::lock_guard lock(settingsMutex_);
    brightness_ = brightness;
    brightnessCode_ = Vx2BrightnessCode(brightness);
    exposure_ = Vx2Exposure(revisionFlag_);
    brightnessPending_ = true;
    return 1;
}

int CVX2Sensor::ReadSerial(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return 0;
    }
    // Cleared first, so a failed read leaves an empty string.
    buffer[0] = '\0';
    std::lock_guard device(deviceMutex_);
    uint8_t block[kCameraSerialBytes] = {};
    if (index_ < 0 || camera_ == nullptr || !camera_->ReadSerial(block)) {
        return 0;
    }
    CopySerialText(block, kCameraSerialBytes, buffer, capacity);
    return 1;
}
