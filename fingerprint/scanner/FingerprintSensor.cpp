/*
 * Holds the parts of a scanner that do not depend on its hardware: the polling loop, the events,
 * the settings and the copying of results. A capture calls BeginCapture, polls with PollForFinger
 * and sets doneEvent on leaving, while Abort on another thread sets abortEvent and waits for
 * doneEvent.
 */
#include "FingerprintSensor.h"

#include <algorithm>
#include <chrono>
#include <cstring>

void ManualResetEvent::Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
}

void ManualResetEvent::Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
}

bool ManualResetEvent::IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
}

void ManualResetEvent::Wait() const {
    std::unique_lock lock(mutex_);
    // The predicate covers spurious wake-ups and returns at once when the event is already set.
    changed_.wait(lock, [this] { return set_; });
}

int CFingerprintSensor::CaptureRows(Image2D* rows, int* width, int* height) {
    uint8_t* image = nullptr;
    int w = 0;
    int h = 0;
    if (rows == nullptr || Capture(&image, &w, &h) == 0) {
        return 0;
    }
    Image2D copy = AllocImage2D(w, h);
    if (copy == nullptr) {
        return 0;
    }
    // The single copy relies on the rows lying back to back from copy[0].
    std::memcpy(copy[0], image, static_cast<size_t>(w) * h);
    *rows = copy;
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return 1;
}

void CFingerprintSensor::Abort() {
    if (!doneEvent.IsSet()) {
        abortEvent.Set();
        doneEvent.Wait();
    }
}

void CFingerprintSensor::ArmCapture() {
    abortEvent.Reset();
    doneEvent.Reset();
    armed_ = true;
}

void CFingerprintSensor::BeginCapture() {
    // An armed capture must not reset the events again, or an abort requested since ArmCapture
    // would be lost. The exchange uses up the arming.
    if (!armed_.exchange(false)) {
        abortEvent.Reset();
        doneEvent.Reset();
    }
}

long long CFingerprintSensor::NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool CFingerprintSensor::TimedOut(long long startMs) const {
    const int limit = timeout.load();
    // With a limit of 5000, 5000 ms still passes and 5001 does not; 0 means no limit.
    return limit != 0 && NowMs() - startMs > limit;
}

int CFingerprintSensor::SetSensitivity(int level) {
    SensitivitySetting setting{};
    if (!SensitivityFor(Kind(), level, &setting)) {
        return 0;
    }
    std::lock_guard lock(settingsMutex_);
    requiredWindows = setting.requiredWindows;
    varianceThreshold = setting.varianceThreshold;
    sensitivity_ = level;
    return 1;
}

int CFingerprintSensor::Sensitivity() {
    std::lock_guard lock(settingsMutex_);
    return sensitivity_;
}

bool CFingerprintSensor::PollForFinger(uint8_t* image, const std::function<bool()>& readImage) {
    const long long start = NowMs();
    // At least one image is read and tested, even when an abort is already pending.
    do {
        if (!readImage()) {
            break;
        }
        if (FingerTest(Kind(), image, requiredWindows, varianceThreshold).present != 0) {
            return true;
        }
        if (TimedOut(start)) {
            break;
        }
    } while (!abortEvent.IsSet());
    return false;
}

void CFingerprintSensor::CopySerialText(const uint8_t* block, int blockSize, char* buffer, int capacity) {
    // One byte is kept for the terminator: a 16-byte block and capacity 9 give at most 8
    // characters.
    const int n = std::min(blockSize, capacity - 1);
    int length = 0;
    while (length < n && block[length] != 0) {
        ++length;
    }
    std::memcpy(buffer, block, static_cast<size_t>(length));
    buffer[length] = '\0';
}
