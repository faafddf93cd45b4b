/*
 * Drives one USB scanner board that is opened afresh for each operation and closed again when the
 * operation ends. Between operations only the index is kept, where -1 means no device; a
 * non-negative index implies a non-null backend, because ProbeIndex checks it. Settings are
 * recorded under settingsMutex_ and reach the hardware at the start of the next Capture or
 * CheckFinger.
 */
#include "EzUsbSensor.h"

CEzUsbSensor::CEzUsbSensor(std::shared_ptr<ScannerBackend> backend, int index)
    : backend_(std::move(backend)), image_(static_cast<size_t>(kEzUsbImageWidth) * kEzUsbImageHeight) {
    if (ProbeIndex(index)) {
        index_ = index;
    }
    SetBrightness(100);
    SetSensitivity(kDefaultSensitivity);
}

// The opened port is a temporary, so the device is closed again before this returns.
bool CEzUsbSensor::ProbeIndex(int index) {
    return backend_ != nullptr && backend_->EzUsbDevices().OpenEzUsbDevice(index) != nullptr;
}

int CEzUsbSensor::Open() {
    for (int i = 0; i < 100; ++i) {
        if (ProbeIndex(i)) {
            index_ = i;
            return 1;
        }
    }
    return 0;
}

void CEzUsbSensor::Close() {
    index_ = -1;
}

void CEzUsbSensor::WritePendingRegisters(EzUsbPort& port) {
    int control = 0;
    int level = 0;
    {
        std::lock_guard lock(settingsMutex_);
        if (!registersPending_) {
            return;
        }
        registersPending_ = false;
        control = register36_;
        level = levelValue_;
    }
    // The lock is dropped before these writes so that setters do not wait for USB traffic. A level
    // of 300 (0x012C) goes out as 0x01, then 0x2C.
    WriteSensorRegister(port, kEzUsbRegisterControl, control);
    WriteSensorRegister(port, kEzUsbRegisterLevelHigh, (level >> 8) & 0xff);
    WriteSensorRegister(port, kEzUsbRegisterLevelLow, level & 0xff);
}

int CEzUsbSensor::Capture(uint8_t** image, int* width, int* height) {
    BeginCapture();
    // Declared before the lock and the port, so it is destroyed after them: a waiter in Abort
    // wakes once the device is closed and unlocked.
    DoneOnExit done{*this};
    if (index_ < 0) {
        return 0;
    }
    std::lock_guard device(deviceMutex_);
    std::unique_ptr<EzUsbPort> port = backend_->EzUsbDevices().OpenEzUsbDevice(index_);
    if (port == nullptr) {
        return 0;
    }
    *width = kEzUsbImageWidth;
    *height = kEzUsbImageHeight;
    WritePendingRegisters(*port);
    if (!PollForFinger(image_.data(),
                       [&] { return ReadEzUsbImage(*port, image_.data(), workspace_) != 0; })) {
        return 0;
    }
    *image = image_.data();
    return 1;
}

int CEzUsbSensor::CheckFinger() {
    if (index_ < 0) {
        return 0;
    }
    std::lock_guard device(deviceMutex_);
    std::unique_ptr<EzUsbPort> port = backend_->EzUsbDevices().OpenEzUsbDevice(index_);
    if (port == nullptr) {
        return 0;
    }
    WritePendingRegisters(*port);
    // A separate buffer keeps the picture handed out by the last Capture intact.
    std::vector<uint8_t> image(image_.size());
    if (ReadEzUsbImage(*port, image.data(), workspace_) == 0) {
        return 0;
    }
    return FingerTest(kSensorEzUsb, image.data(), requiredWindows, varianceThreshold).present;
}

int CEzUsbSensor::IsConnected() {
    return index_ >= 0 && ProbeIndex(index_) ? 1 : 0;
}

int CEzUsbSensor::SetBrightness(int brightness) {
    if (brightness < 0 || brightness > 255) {
        return 0;
    }
    std::lock_guard lock(settingsMutex_);
    brightness_ = brightness;
    register36_ = 0;
    levelValue_ = EzUsbBrightnessValue(brightness);
    registersPending_ = true;
    return 1;
}

int CEzUsbSensor::ReadSerial(char* buffer, int capacity) {
    if (buffer == nullptr || capacity <= 0) {
        return 0;
    }
    // From here on, a failure leaves the caller an empty string.
    buffer[0] = '\0';
    if (index_ < 0) {
        return 0;
    }
    std::lock_guard device(deviceMutex_);
    std::unique_ptr<EzUsbPort> port = backend_->EzUsbDevices().OpenEzUsbDevice(index_);
    uint8_t block[kEzUsbSerialBlockSize] = {};
    if (port == nullptr || !ReadSerialBlock(*port, block)) {
        return 0;
    }
    CopySerialText(block, kEzUsbSerialBlockSize, buffer, capacity);
    return 1;
}
