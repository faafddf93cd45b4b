// The camera driver of the VX2 sensor: vendor requests to the camera's controller and frame reads
// over its bulk endpoints, on a CameraBus.
#pragma once

#include "ScannerTransport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Camera requests.
inline constexpr uint8_t kCameraStreaming = 0xC2;
inline constexpr uint8_t kCameraWriteRegister = 0xC3;
inline constexpr uint8_t kCameraStartFrame = 0xC6;
inline constexpr uint8_t kCameraUserBlock = 0xC7;
inline constexpr uint8_t kCameraSerial = 0xC9;
inline constexpr uint8_t kCameraModeFlags = 0xCB;
inline constexpr uint8_t kCameraStartupB = 0xCD;
inline constexpr uint8_t kCameraRevision = 0xD1;
inline constexpr uint8_t kCameraStartupA = 0xD3;
inline constexpr uint8_t kCameraWindow = 0xD4;

inline constexpr int kCameraControlTimeoutMs = 1000;
inline constexpr int kCameraOneEndpointTimeoutMs = 3000;
inline constexpr int kCameraTwoEndpointTimeoutMs = 5000;
inline constexpr int kCameraMaxIndex = 10;
inline constexpr int kCameraSerialBytes = 32;

// Image-sensor registers.
inline constexpr int kHvExposureHigh = 37;
inline constexpr int kHvBrightness = 48;
inline constexpr int kHvGainFirst = 49;

class CCyUsbCamera {
  public:
    CCyUsbCamera(CameraBus& bus, uint16_t vendorId, uint16_t productId);
    ~CCyUsbCamera();
    CCyUsbCamera(const CCyUsbCamera&) = delete;
    CCyUsbCamera& operator=(const CCyUsbCamera&) = delete;

    // Counts the cameras, opens the index (below the count and below 10), checks the USB identifiers
    // and runs the start-up sequence. 1 on success, 0 otherwise.
    int OpenCamera(int index);
    void CloseCamera();
    // The start-up requests without opening; with or without the revision read.
    bool StartUp(bool readRevision);
    bool SetStreaming(bool on);
    bool WriteRegister(int reg, int value);
    bool SetExposure(int value);
    bool SetWindow(int x, int y, int width, int height, int exposure, int mode);
    bool ReadRevision(int* flag);
    // One frame of 640 x 480 (full) or 320 x 240 (half) bytes and its trailer into buffer. Non-zero
    // when a complete frame with a valid trailer arrived; counter receives its number.
    int ReadFrame(uint8_t* buffer, uint32_t* counter);
    bool ReadUserBlock(uint8_t* block);
    bool ReadSerial(uint8_t* block);
    bool SetModeFlags(int a, int b);

    bool IsOpen() const { return port_ != nullptr; }
    int RevisionFlag() const { return revision_; }
    int CameraCount() const { return count_; }
    std::string Identifier() const;

  private:
    bool Out(uint8_t request, const uint8_t* data, int length);
    bool In(uint8_t request, uint8_t* data, int length);
    bool FullFrameWindow();

    CameraBus& bus_;
    uint16_t vendorId_;
    uint16_t productId_;
    std::unique_ptr<CameraPort> port_;
    int count_ = 0;
    int frameMode_ = 1; // 1 full frame, 0 half frame
    int revision_ = 0;
    std::vector<uint8_t> firstHalf_;
    std::vector<uint8_t> secondHalf_;
};
