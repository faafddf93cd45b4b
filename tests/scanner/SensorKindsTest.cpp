// The sensor objects on their own: names, connection checks, image rows, the first free device.
#include "DigentSensor.h"
#include "EzUsbSensor.h"
#include "ScannerTestSupport.h"
#include "SimScanners.h"
#include "Vx2Sensor.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scannertest;

namespace {

TEST(SensorKindsTest, CameraSensorNamesRowsAndConnection) {
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    auto camera = backend->AddCamera("CAM-0", 0);
    // The scripted shot has the size the sensor is expected to report, 288 x 320, so the width and
    // height checks below also catch swapped dimensions.
    camera->script().Set({simscanner::ImageShot(Ridges(288, 320), 288, 320)});
    CVX2Sensor sensor(backend, 0);
    ASSERT_EQ(sensor.DeviceIndex(), 0);
    EXPECT_STREQ(sensor.GetName(), "Venmark VX2 Sensor");
    EXPECT_STREQ(sensor.GetMaker(), "Venmark");
    EXPECT_EQ(sensor.GetResolution(), 500);
    EXPECT_EQ(sensor.BrightnessCode(), 10); // SetBrightness (100) at the open
    Image2D rows = nullptr;
    int width = 0;
    int height = 0;
    ASSERT_EQ(sensor.CaptureRows(&rows, &width, &height), 1);
    EXPECT_EQ(width, 288);
    EXPECT_EQ(height, 320);
    // The rows belong to the caller after a capture. They are released by row count, which is the
    // height and not the width.
    FreeImage2D(rows, height);
    EXPECT_EQ(sensor.IsConnected(), 1);
    // The camera goes away while the sensor object still holds it. The object stays usable and
    // answers 0 to both questions.
    backend->UnplugCamera(camera->identifier());
    EXPECT_EQ(sensor.IsConnected(), 0);
    EXPECT_EQ(sensor.CheckFinger(), 0);
    // Nothing to open any more: the sensor is dropped.
    CVX2Sensor none(backend, 0);
    EXPECT_EQ(none.DeviceIndex(), -1);
}

TEST(SensorKindsTest, BoardAndLibrarySensorsFindTheFirstFreeDevice) {
    auto backend = std::make_shared<simscanner::SimScannerBackend>();
    backend->AddEzUsbBoard("B-0");
    // Index 3 does not exist, as there is one board. The constructor leaves the sensor without a
    // device, and the later Open without an index searches and takes board 0.
    CEzUsbSensor board(backend, 3);
    EXPECT_EQ(board.DeviceIndex(), -1);
    EXPECT_EQ(board.Open(), 1);
    EXPECT_EQ(board.DeviceIndex(), 0);
    EXPECT_STREQ(board.GetName(), "Venmark Sensor");
    char serial[8];
    ASSERT_EQ(board.ReadSerial(serial, sizeof serial), 1);
    EXPECT_STREQ(serial, "B-0"); // terminated within the room given
    board.Close();
    EXPECT_EQ(board.IsConnected(), 0);

    auto library = std::make_shared<simscanner::SimDigentLibrary>();
    auto device = std::make_shared<simscanner::SimDigentLibrary::Device>();
    device->serial = "LIBRARY-SERIAL-TEXT";
    library->AddDevice(device);
    // The count is shared by all sensors of this class, so it is compared with its earlier value.
    // The inner block ends the sensor's life, which must bring the count back.
    const int before = CDigentSensor::SensorCount();
    {
        CDigentSensor digent(library, 0);
        EXPECT_EQ(CDigentSensor::SensorCount(), before + 1);
        EXPECT_STREQ(digent.GetMaker(), "DIGENT");
        EXPECT_EQ(digent.Brightness(), 50);
        // Eight bytes hold seven characters and the terminator, so the 19-character serial is cut
        // to "LIBRARY".
        char text[8];
        ASSERT_EQ(digent.ReadSerial(text, sizeof text), 1);
        EXPECT_STREQ(text, "LIBRARY");
        EXPECT_EQ(digent.IsConnected(), 1);
    }
    EXPECT_EQ(CDigentSensor::SensorCount(), before);
    // A null library is a valid argument: the object is built with no device and its capture
    // returns 0. Its done event must already be set, or code waiting for a capture to end would
    // block.
    CDigentSensor missing(nullptr, 0);
    EXPECT_EQ(missing.DeviceIndex(), -1);
    uint8_t* image = nullptr;
    int width = 0;
    int height = 0;
    EXPECT_EQ(missing.Capture(&image, &width, &height), 0);
    EXPECT_TRUE(missing.doneEvent.IsSet()); // an abort would not wait
}

} // namespace
