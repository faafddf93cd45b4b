/*
 * Drives the camera by small vendor requests and reads frames over one or two bulk endpoints.
 * Opening takes a port from the bus, checks its identifiers and runs StartUp, which ends by
 * setting the full-frame window. Two fields steer later reads: revision_ picks the endpoint layout
 * and frameMode_ the frame size, so ReadRevision and SetWindow decide what ReadFrame expects.
 * Requests go through Out and In, which fail when no port is open.
 */
#include "CyUsbCamera.h"

#include "SensorTables.h"
#include "Vx2Frame.h"

#include <cstring>

namespace {

// Values and indexes of the controller's vendor requests in each direction.
constexpr uint16_t kOutValue = 1;
constexpr uint16_t kOutIndex = 0;
constexpr uint16_t kInValue = 2;
constexpr uint16_t kInIndex = 8;

} // namespace

CCyUsbCamera::CCyUsbCamera(CameraBus& bus, uint16_t vendorId, uint16_t productId)
    : bus_(bus), vendorId_(vendorId), productId_(productId) {}

CCyUsbCamera::~CCyUsbCamera() {
    CloseCamera();
}

// A transfer shorter than asked counts as a failure, as does a closed camera.
bool CCyUsbCamera::Out(uint8_t request, const uint8_t* data, int length) {
    return port_ != nullptr &&
           port_->ControlOut(request, kOutValue, kOutIndex, data, length, kCameraControlTimeoutMs) == length;
}

bool CCyUsbCamera::In(uint8_t request, uint8_t* data, int length) {
    return port_ != nullptr &&
           port_->ControlIn(request, kInValue, kInIndex, data, length, kCameraControlTimeoutMs) == length;
}

int CCyUsbCamera::OpenCamera(int index) {
    count_ = bus_.CameraCount();
    // A bad index returns before CloseCamera, so a camera already open stays open.
    if (index < 0 || index >= count_ || index >= kCameraMaxIndex) {
        return 0;
    }
    CloseCamera();
    port_ = bus_.OpenCamera(index);
    if (port_ == nullptr) {
        return 0;
    }
    if (port_->VendorId() != vendorId_ || port_->ProductId() != productId_) {
        port_.reset();
        return 0;
    }
    return StartUp(true) ? 1 : 0;
}

void CCyUsbCamera::CloseCamera() {
    port_.reset();
}

std::string CCyUsbCamera::Identifier() const {
    return port_ != nullptr ? port_->Identifier() : std::string();
}

bool CCyUsbCamera::StartUp(bool readRevision) {
    const uint8_t one = 1;
    const uint8_t zero = 0;
    // Each request is sent before its result is combined with the earlier ones, so a failure is
    // reported without cutting the sequence short.
    bool ok = Out(kCameraStartupA, &one, 1);
    ok = Out(kCameraStartupB, &zero, 1) && ok;
    ok = SetStreaming(false) && ok;
    // The revision must be known before FullFrameWindow, which picks the exposure by it; when the
    // read is skipped, the last known value is used.
    if (readRevision) {
        int flag = 0;
        ok = ReadRevision(&flag) && ok;
    }
    ok = SetModeFlags(0, 0) && ok;
    ok = SetModeFlags(1, 0) && ok;
    return FullFrameWindow() && ok;
}

bool CCyUsbCamera::FullFrameWindow() {
    bool ok = WriteRegister(kHvBrightness, 5);
    for (int reg = kHvGainFirst; reg < kHvGainFirst + 3; ++reg) {
        ok = WriteRegister(reg, 32) && ok;
    }
    return SetWindow(0, 0, kCameraFrameWidth, kCameraFrameHeight, revision_ == 1 ? 600000 : 200000, 1) && ok;
}

bool CCyUsbCamera::SetStreaming(bool on) {
    const uint8_t flag = on ? 1 : 0;
    return Out(kCameraStreaming, &flag, 1);
}

bool CCyUsbCamera::WriteRegister(int reg, int value) {
    const uint8_t data[2] = {static_cast<uint8_t>(reg), static_cast<uint8_t>(value)};
    return Out(kCameraWriteRegister, data, 2);
}

bool CCyUsbCamera::SetExposure(int value) {
    // The value goes out as 24 bits, high byte first: 200000 is 0x030D40, so registers 37, 38 and
    // 39 get 3, 13 and 64.
    bool ok = WriteRegister(kHvExposureHigh, (value >> 16) & 0xff);
    ok = WriteRegister(kHvExposureHigh + 1, (value >> 8) & 0xff) && ok;
    return WriteRegister(kHvExposureHigh + 2, value & 0xff) && ok;
}

bool CCyUsbCamera::SetWindow(int x, int y, int width, int height, int exposure, int mode) {
    const uint8_t data[12] = {static_cast<uint8_t>(x >> 8),         static_cast<uint8_t>(x),
                              static_cast<uint8_t>(y >> 8),         static_cast<uint8_t>(y),
                              static_cast<uint8_t>(width >> 8),     static_cast<uint8_t>(width),
                              static_cast<uint8_t>(height >> 8),    static_cast<uint8_t>(height),
                              static_cast<uint8_t>(exposure >> 16), static_cast<uint8_t>(exposure >> 8),
                              static_cast<uint8_t>(exposure),       static_cast<uint8_t>(mode)};
    // Recorded because ReadFrame sizes its transfer by it; 1 means full, and other values are read
    // as half.
    frameMode_ = mode;
    return Out(kCameraWindow, data, 12);
}

bool CCyUsbCamera::ReadRevision(int* flag) {
    uint8_t value = 0;
    const bool ok = In(kCameraRevision, &value, 1);
    // A failed read counts as revision 0, which makes ReadFrame use two endpoints.
    revision_ = ok && value != 0 ? 1 : 0;
    if (flag != nullptr) {
        *flag = revision_;
    }
    return ok;
}

// The buffer needs room for the frame and kCameraTrailerBytes more.
int CCyUsbCamera::ReadFrame(uint8_t* buffer, uint32_t* counter) {
    if (port_ == nullptr) {
        return 0;
    }
    const int s = frameMode_ == 1 ? kCameraFrameBytes : kCameraFrameBytes / 4;
    // The request's byte runs opposite to frameMode_: 0 asks for the full frame, 1 for the half
    // one.
    const uint8_t mode = frameMode_ == 1 ? 0 : 1;
    if (!Out(kCameraStartFrame, &mode, 1)) {
        return 0;
    }
    // Clearing keeps an earlier frame's trailer from passing the check after a short transfer.
    std::memset(buffer, 0, static_cast<size_t>(s) + kCameraTrailerBytes);
    int got = 0;
    if (revision_ == 1) {
        got = port_->BulkIn(buffer, s + kCameraTrailerBytes, kCameraOneEndpointTimeoutMs);
    } else {
        // With two endpoints the frame is split evenly and the trailer travels with the first
        // part: a half frame of 76800 bytes comes as 38400 plus trailer and 38400.
        firstHalf_.resize(static_cast<size_t>(s / 2 + kCameraTrailerBytes));
        secondHalf_.resize(static_cast<size_t>(s / 2));
        std::memset(firstHalf_.data(), 0, firstHalf_.size());
        std::memset(secondHalf_.data(), 0, secondHalf_.size());
        int first = 0;
        int second = 0;
        port_->BulkInPair(firstHalf_.data(), s / 2 + kCameraTrailerBytes, &first, secondHalf_.data(), s / 2,
                          &second, kCameraTwoEndpointTimeoutMs);
        AssembleVx2Frame(firstHalf_.data(), secondHalf_.data(), s, buffer);
        got = (first > 0 ? first : 0) + (second > 0 ? second : 0);
    }
    const uint8_t* trailer = buffer + s;
    if (got != s + kCameraTrailerBytes || !Vx2TrailerValid(trailer)) {
        return 0;
    }
    if (counter != nullptr) {
        *counter = Vx2FrameCounter(trailer);
    }
    return 1;
}

bool CCyUsbCamera::ReadUserBlock(uint8_t* block) {
    return In(kCameraUserBlock, block, 2);
}

bool CCyUsbCamera::ReadSerial(uint8_t* block) {
    return In(kCameraSerial, block, kCameraSerialBytes);
}

bool CCyUsbCamera::SetModeFlags(int a, int b) {
    const uint8_t data[2] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
    return Out(kCameraModeFlags, data, 2);
}
