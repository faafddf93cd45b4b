// Status texts, the core check, the sensitivity and brightness tables and the finger-present test.
#include "EzUsbSensor.h"
#include "ScannerApi.h"
#include "SensorTables.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ScannerStatusTextTest, EveryCodeHasItsText) {
    const std::pair<int, const char*> table[] = {
        {0, "OK"},
        {-1, "ERROR"},
        {-111, "ERROR: Not supported"},
        {-112, "ERROR: Invalid parameters"},
        {-201, "ERROR: Already initialized"},
        {-202, "ERROR: Not initialized"},
        {-203, "ERROR: Device number exceed"},
        {-204, "ERROR: Load scanner library"},
        {-211, "ERROR: Capture running"},
        {-212, "ERROR: Capture failed"},
        {-301, "ERROR: Not good image"},
        {-302, "ERROR: Extraction failed"},
        {-351, "ERROR: Core not detected"},
        {-352, "ERROR: Move finger to left"},
        {-353, "ERROR: Move finger to left-top"},
        {-354, "ERROR: Move finger to top"},
        {-355, "ERROR: Move finger to right-top"},
        {-356, "ERROR: Move finger to right"},
        {-357, "ERROR: Move finger to right-bottom"},
        {-358, "ERROR: Move finger to bottom"},
        {-359, "ERROR: Move finger to left-bottom"},
    };
    // One buffer serves all codes, so each call must write its own text and terminator over the
    // previous one.
    char text[kScannerStatusTextSize];
    for (const auto& [code, expected] : table) {
        EXPECT_EQ(GetScannerStatusText(code, text), 0) << code;
        EXPECT_STREQ(text, expected);
        // Strictly less, because the terminator needs a byte of the buffer too.
        EXPECT_LT(std::strlen(text), sizeof text);
    }
    // These codes lie outside the table; -350 and -360 sit right beside the block from -351 to
    // -359. The call returns -1 but still fills the buffer, so a caller that ignores the result
    // prints a defined text.
    for (int code : {-101, 1, -350, -360}) {
        EXPECT_EQ(GetScannerStatusText(code, text), -1);
        EXPECT_STREQ(text, "Undefined status");
    }
}

// The status names the way the finger has to move, which is opposite to where the core lies: a
// core at (10, 10) is too far left and up, so the answer is right-bottom, -357.
TEST(CoreCheckTest, NamesTheDirectionTowardsTheCentre) {
    struct Case {
        int x, y, status;
    };
    // 280 x 320: quarters at x 70 and 210, y 80 and 240; a core on a quarter line counts as inside.
    const Case cases[] = {
        {10, 10, -357},   {10, 160, -356}, {10, 300, -355},  {250, 10, -359}, {250, 160, -352},
        {250, 300, -353}, {140, 10, -358}, {140, 300, -354}, {70, 160, 0},    {210, 80, 0},
        {210, 240, 0},    {69, 160, -356}, {211, 241, -353},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoreCheckStatus(c.x, c.y, 280, 320), c.status) << c.x << "," << c.y;
    }
    char text[kScannerStatusTextSize];
    GetScannerStatusText(CoreCheckStatus(10, 10, 280, 320), text);
    EXPECT_STREQ(text, "ERROR: Move finger to right-bottom");
}

TEST(CoreCheckTest, MeanOfTheCoresWithTheCropOffsetsAndNoneWithoutCores) {
    SingularPoints points;
    points.count = 3;
    points.kind[0] = 1;
    points.x[0] = 50;
    points.y[0] = 100;
    points.kind[1] = -1; // a delta does not count
    points.x[1] = 0;
    points.y[1] = 0;
    points.kind[2] = 1;
    points.x[2] = 71;
    points.y[2] = 121;
    int x = 0;
    int y = 0;
    // The crop offsets 10 and 20 turn the points into full-image coordinates. For y this gives
    // (120 + 141) / 2 = 130.5, cut to 130, and (70, 130) lies on or inside the quarter lines, so
    // the status is 0.
    EXPECT_EQ(CheckCorePosition(points, 10, 20, 280, 320, &x, &y), 0);
    EXPECT_EQ(x, 70); // (60 + 81) / 2
    EXPECT_EQ(y, 130);
    // With all three points now deltas there is nothing to average. The outputs must be
    // overwritten with -1, not left at the 70 and 130 of the call before.
    points.kind[0] = points.kind[2] = -1;
    EXPECT_EQ(CheckCorePosition(points, 10, 20, 280, 320, &x, &y), -351);
    EXPECT_EQ(x, -1);
    EXPECT_EQ(y, -1);
}

// Thresholds of different kinds are not comparable. The Digent statistic is a sum of squared
// deviations that is not divided by the sample count, hence 15000 here, while the other two kinds
// use a true variance. Valid levels run from 0 to 7.
TEST(SensorTablesTest, SensitivityLevelsPerKind) {
    SensitivitySetting s{};
    ASSERT_TRUE(SensitivityFor(kSensorDigent, 4, &s));
    EXPECT_EQ(s.requiredWindows, 8);
    EXPECT_EQ(s.varianceThreshold, 15000);
    ASSERT_TRUE(SensitivityFor(kSensorEzUsb, 7, &s));
    EXPECT_EQ(s.requiredWindows, 6);
    EXPECT_EQ(s.varianceThreshold, 150);
    ASSERT_TRUE(SensitivityFor(kSensorVx2, 0, &s));
    EXPECT_EQ(s.requiredWindows, 8);
    EXPECT_EQ(s.varianceThreshold, 1000);
    EXPECT_FALSE(SensitivityFor(kSensorVx2, 8, &s));
    EXPECT_FALSE(SensitivityFor(kSensorVx2, -1, &s));
}

TEST(SensorTablesTest, BrightnessMappings) {
    EXPECT_EQ(EzUsbBrightnessValue(100), 120); // registers 34 = 0, 35 = 120
    // The expected codes fit one step per 10 up to 100 and one step per 20 above it, both rounded
    // down: 99 gives 9, 120 gives 10 + 20 / 20 = 11, and 255 gives 10 + 155 / 20 = 17.
    const std::pair<int, int> codes[] = {{0, 0}, {99, 9}, {100, 10}, {101, 10}, {120, 11}, {255, 17}};
    for (const auto& [brightness, code] : codes) {
        EXPECT_EQ(Vx2BrightnessCode(brightness), code) << brightness;
    }
    EXPECT_EQ(Vx2Exposure(1), 380000);
    EXPECT_EQ(Vx2Exposure(0), 100000);
}

TEST(SensorTablesTest, SensitivityOutOfRangeChangesNothing) {
    // Settings are kept in the object, so they can be tested with no backend and no device.
    CEzUsbSensor sensor(nullptr, 0);
    // A level other than the refused ones is stored first, so the later checks show that both
    // refusals left the level and the two values derived from it alone.
    ASSERT_EQ(sensor.SetSensitivity(6), 1);
    EXPECT_EQ(sensor.SetSensitivity(8), 0);
    EXPECT_EQ(sensor.SetSensitivity(-1), 0);
    EXPECT_EQ(sensor.Sensitivity(), 6);
    EXPECT_EQ(sensor.requiredWindows, 6);
    EXPECT_EQ(sensor.varianceThreshold, 200);
    EXPECT_EQ(sensor.SetBrightness(256), 0);
    EXPECT_EQ(sensor.Brightness(), 100);
}

// An image whose probe windows (kinds 1 and 2) hold k samples at 128 + d, k at 128 - d and the rest
// at 128: variance 2 k d^2 / 256; d = 40 gives 12.5 per pair.
std::vector<uint8_t> WindowsWithPairs(int kind, int pairs) {
    const int width = kind == kSensorVx2 ? 288 : 280;
    std::vector<uint8_t> image(static_cast<size_t>(width) * 320, 128);
    // The windows are centred on the quarter points of the image: 320 / 4 = 80 for rows, and 288 /
    // 4 = 72 or 280 / 4 = 70 for columns.
    const int rows[3] = {80, 160, 240};
    const int columns[3] = {kind == kSensorVx2 ? 72 : 70, kind == kSensorVx2 ? 144 : 140,
                            kind == kSensorVx2 ? 216 : 210};
    for (int r : rows) {
        for (int c : columns) {
            int placed = 0;
            // Steps of 2 from -16 to 14 give 16 x 16 = 256 sample places, so at most 128 pairs
            // fit; a larger number would be cut silently. The positions must match those
            // FingerTest samples, or the variance would not be the intended one.
            for (int dy = -16; dy <= 14 && placed < 2 * pairs; dy += 2) {
                for (int dx = -16; dx <= 14 && placed < 2 * pairs; dx += 2) {
                    // Bright and dark alternate, and an even number is placed, so the mean stays
                    // exactly 128.
                    image[static_cast<size_t>(r + dy) * width + c + dx] = placed % 2 == 0 ? 168 : 88;
                    ++placed;
                }
            }
        }
    }
    return image;
}

TEST(FingerTestTest, WindowsCountFromTheThresholdOn) {
    // Each threshold of the tables met exactly (variance = 12.5 x pairs), and missed by one.
    for (int kind : {kSensorEzUsb, kSensorVx2}) {
        for (int level = 0; level < kSensitivityLevels; ++level) {
            SensitivitySetting s{};
            ASSERT_TRUE(SensitivityFor(kind, level, &s));
            // This divides by 12.5 in integers: a threshold of 1000 needs 80 pairs, and 150 needs
            // 12. It is exact for multiples of 25; another table value would round down, and its
            // image would fall just short of the threshold.
            const int pairs = s.varianceThreshold * 2 / 25;
            const std::vector<uint8_t> image = WindowsWithPairs(kind, pairs);
            const FingerTestResult at =
                FingerTest(kind, image.data(), s.requiredWindows, s.varianceThreshold);
            // All nine windows carry the same pattern, so they pass or fail together: 9 at the
            // threshold and 0 when it is one higher.
            EXPECT_EQ(at.windows, 9) << kind << " " << level;
            EXPECT_EQ(at.present, 1);
            const FingerTestResult above =
                FingerTest(kind, image.data(), s.requiredWindows, s.varianceThreshold + 1);
            EXPECT_EQ(above.windows, 0) << kind << " " << level;
            EXPECT_EQ(above.present, 0);
        }
    }
    // The sum of the nine means: 128 each.
    const std::vector<uint8_t> flat(288 * 320, 128);
    EXPECT_DOUBLE_EQ(FingerTest(kSensorVx2, flat.data(), 8, 1000).meanSum, 9 * 128.0);
}

TEST(FingerTestTest, DigentWindowsUseTheIntegerStatistic) {
    std::vector<uint8_t> image(280 * 320, 100);
    // Digent windows sit at thirds with the middle at half, rounded down: 320 / 3 = 106, 320 / 2 =
    // 160, 640 / 3 = 213, and likewise 93, 140 and 186 across 280 columns.
    const int rows[3] = {106, 160, 213};
    const int columns[3] = {93, 140, 186};
    // One sample of 25 at 200: Q - S x S / 25 = (24 x 100^2 + 200^2) - 2600^2 / 25 = 9600.
    for (int r : rows) {
        for (int c : columns) {
            // The pixel 4 up and 4 left of the centre is one of the 25 samples. A changed pixel
            // that is not sampled would leave the statistic at 0.
            image[static_cast<size_t>(r - 4) * 280 + c - 4] = 200;
        }
    }
    EXPECT_EQ(FingerTest(kSensorDigent, image.data(), 9, 9600).windows, 9);
    EXPECT_EQ(FingerTest(kSensorDigent, image.data(), 9, 9601).windows, 0);
    // Required windows: eight of nine textured is not enough for nine.
    image[static_cast<size_t>(106 - 4) * 280 + 93 - 4] = 100;
    // The image and the threshold are the same in both calls, and eight windows pass; the required
    // number alone decides whether a finger is present.
    EXPECT_EQ(FingerTest(kSensorDigent, image.data(), 9, 9600).present, 0);
    EXPECT_EQ(FingerTest(kSensorDigent, image.data(), 8, 9600).present, 1);
}

} // namespace
