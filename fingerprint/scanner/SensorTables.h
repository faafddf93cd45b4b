// What the three sensor kinds compute on their images: the sensitivity tables, the brightness
// mappings, the finger-present test over nine probe windows and the correction of a camera frame.
#pragma once

#include <cstdint>

// Sensor kinds as the scanner manager numbers them.
inline constexpr int kSensorDigent = 0;
inline constexpr int kSensorEzUsb = 1;
inline constexpr int kSensorVx2 = 2;

inline constexpr int kDigentImageWidth = 280;
inline constexpr int kDigentImageHeight = 320;
inline constexpr int kEzUsbImageWidth = 280;
inline constexpr int kEzUsbImageHeight = 320;
inline constexpr int kVx2ImageWidth = 288;
inline constexpr int kVx2ImageHeight = 320;
inline constexpr int kSensorResolution = 500;

inline constexpr int kCameraFrameWidth = 640;
inline constexpr int kCameraFrameHeight = 480;
inline constexpr int kCameraFrameBytes = kCameraFrameWidth * kCameraFrameHeight;
inline constexpr int kCameraTrailerBytes = 64;

inline constexpr int kSensitivityLevels = 8;
inline constexpr int kDefaultSensitivity = 4;

struct SensitivitySetting {
    int requiredWindows;
    int varianceThreshold;
};

// The setting of a level 0..7 for a sensor kind; false for a level or kind out of range.
bool SensitivityFor(int kind, int level, SensitivitySetting* out);

// Kind-1 sensor registers 34 and 35 carry (brightness + 140) / 2 as high and low byte; 36 is 0.
inline constexpr int kEzUsbRegisterControl = 36;
inline constexpr int kEzUsbRegisterLevelHigh = 34;
inline constexpr int kEzUsbRegisterLevelLow = 35;
inline int EzUsbBrightnessValue(int brightness) {
    return (brightness + 140) / 2;
}

// Camera image-sensor register 48 from a brightness of 0..255.
inline int Vx2BrightnessCode(int brightness) {
    return brightness <= 100 ? brightness / 10 : (brightness - 100) / 20 + 10;
}
// Exposure written with the brightness: the newer camera revision needs the longer one.
inline int Vx2Exposure(int revisionFlag) {
    return revisionFlag == 1 ? 380000 : 100000;
}

struct FingerTestResult {
    int present = 0;      // 1 when at least the required number of windows show texture
    int windows = 0;      // windows that show texture
    double meanSum = 0.0; // sum of the nine window means (kinds 1 and 2)
};

// The finger-present test of a sensor kind on an image of that kind's size.
FingerTestResult FingerTest(int kind, const uint8_t* image, int requiredWindows, int varianceThreshold);

// Turns a 640 x 480 camera frame into the 288 x 320 fingerprint image (stretched rows, mirrored and
// widened columns, bilinear in sixteenths of a pixel, grey inverted; white where the source is outside).
void CorrectVX2Frame(const uint8_t* frame, uint8_t* image);
