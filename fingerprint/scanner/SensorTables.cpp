/*
 * Judges whether a finger lies on a sensor and straightens camera frames into fingerprint images.
 * SensitivityFor supplies the window count and threshold that FingerTest takes, and for kind 2 the
 * image comes from CorrectVX2Frame first. The functions share only constant tables, so they keep
 * no state between calls. Image sizes are not passed in, so a buffer must have the full size of
 * its kind.
 */
#include "SensorTables.h"

#include <cstring>

namespace {

// Level 0 is the strictest; both numbers fall or stay equal as the level rises. These thresholds
// apply to a sum over 25 samples, not to a variance: level 4 with 15000 means a variance of 600.
constexpr SensitivitySetting kDigentSensitivity[kSensitivityLevels] = {
    {9, 26250}, {9, 22500}, {9, 18750}, {8, 18725}, {8, 15000}, {7, 14975}, {7, 11250}, {6, 11225}};
constexpr SensitivitySetting kEzUsbSensitivity[kSensitivityLevels] = {{8, 600}, {8, 500}, {7, 400}, {7, 300},
                                                                      {7, 250}, {7, 200}, {6, 200}, {6, 150}};
constexpr SensitivitySetting kVx2Sensitivity[kSensitivityLevels] = {{8, 1000}, {8, 900}, {7, 800}, {7, 700},
                                                                    {7, 600},  {7, 500}, {6, 500}, {6, 400}};

// Rows and columns are window centres. They must stay at least 16 pixels inside the image, because
// FingerTest does no bounds check.
struct ProbeLayout {
    int width;
    int rows[3];
    int columns[3];
};

constexpr ProbeLayout kDigentProbes = {kDigentImageWidth, {106, 160, 213}, {93, 140, 186}};
constexpr ProbeLayout kEzUsbProbes = {kEzUsbImageWidth, {80, 160, 240}, {70, 140, 210}};
constexpr ProbeLayout kVx2Probes = {kVx2ImageWidth, {80, 160, 240}, {72, 144, 216}};

} // namespace

bool SensitivityFor(int kind, int level, SensitivitySetting* out) {
    if (level < 0 || level >= kSensitivityLevels || out == nullptr) {
        return false;
    }
    switch (kind) {
    case kSensorDigent:
        *out = kDigentSensitivity[level];
        return true;
    case kSensorEzUsb:
        *out = kEzUsbSensitivity[level];
        return true;
    case kSensorVx2:
        *out = kVx2Sensitivity[level];
        return true;
    default:
        return false;
    }
}

FingerTestResult FingerTest(int kind, const uint8_t* image, int requiredWindows, int varianceThreshold) {
    FingerTestResult result;
    if (image == nullptr || kind < kSensorDigent || kind > kSensorVx2) {
        return result;
    }
    const ProbeLayout& probes = kind == kSensorDigent  ? kDigentProbes
                                : kind == kSensorEzUsb ? kEzUsbProbes
                                                       : kVx2Probes;
    // Kind 0 samples 5 x 5 pixels at -4..+4, kinds 1 and 2 16 x 16 at -16..+14, every second one.
    const int from = kind == kSensorDigent ? -4 : -16;
    const int to = kind == kSensorDigent ? 4 : 14;
    for (int row : probes.rows) {
        for (int column : probes.columns) {
            int64_t sum = 0;
            int64_t squares = 0;
            for (int dy = from; dy <= to; dy += 2) {
                const uint8_t* line = image + (row + dy) * probes.width;
                for (int dx = from; dx <= to; dx += 2) {
                    const int v = line[column + dx];
                    sum += v;
                    squares += v * v;
                }
            }
            bool textured = false;
            if (kind == kSensorDigent) {
                // This is 25 times the variance. With 12 samples of 100 and 13 of 150, 412500 -
                // 3150 * 3150 / 25 = 15600, which passes 15000.
                textured = squares - sum * sum / 25 >= varianceThreshold;
            } else {
                const double mean = static_cast<double>(sum) / 256.0;
                // Here the variance itself is compared: half the samples at 100 and half at 132
                // give 13712 - 116 * 116 = 256.
                textured = static_cast<double>(squares) / 256.0 - mean * mean >= varianceThreshold;
                result.meanSum += mean;
            }
            if (textured) {
                ++result.windows;
            }
        }
    }
    result.present = result.windows >= requiredWindows ? 1 : 0;
    return result;
}

// The image is cleared before the frame is read, so the two buffers must not overlap.
void CorrectVX2Frame(const uint8_t* frame, uint8_t* image) {
    std::memset(image, 255, static_cast<size_t>(kVx2ImageWidth) * kVx2ImageHeight);
    for (int i = 0; i < kVx2ImageHeight; ++i) {
        // Source row in sixteenths of a pixel. Row 150 gives 3192, so r = 199 and fy = 8, halfway
        // between source rows 199 and 200; row 319 ends at source row 435.
        const int a = 32 * i * (i + 6500) / 10000;
        const int r = a >> 4;
        const int fy = a & 15;
        // The last source row needs the row below it for the interpolation.
        if (r + 1 >= kCameraFrameHeight) {
            continue;
        }
        const uint8_t* upper = frame + r * kCameraFrameWidth;
        const uint8_t* lower = upper + kCameraFrameWidth;
        uint8_t* out = image + i * kVx2ImageWidth;
        // base is 144 * step, so output column 144 falls on source column 320 and the columns run
        // mirrored around it. For r = 0, column 0 gives v = 4147, x = 579 and fx = 3. The step
        // grows with r, so lower rows cover a wider part of the frame.
        const int base = 9216 * r + 41472000;
        const int step = 64 * r + 288000;
        for (int j = 0; j < kVx2ImageWidth; ++j) {
            const int v = (base - j * step) / 10000;
            const int x = (v >> 4) + 320;
            const int fx = v & 15;
            if (x < 0 || x + 1 >= kCameraFrameWidth) {
                continue;
            }
            const int top = (upper[x] * (16 - fx) + upper[x + 1] * fx) >> 4;
            const int bottom = (lower[x] * (16 - fx) + lower[x + 1] * fx) >> 4;
            out[j] = static_cast<uint8_t>(255 - ((top * (16 - fy) + bottom * fy) >> 4));
        }
    }
}
