// The table of open scanners: closing, compaction, device events outside their state, and the default
// USB backend with nothing configured.
#include "LibusbBackend.h"
#include "ScannerManagerFixture.h"

#include <gtest/gtest.h>

using namespace scannertest;

namespace {

// A middle entry is closed, so the test can tell closing from compacting. After the close the
// count stays 3 and entry 1 is an empty place; after compaction the count is 2 and the 120 x 120
// sensor has moved from place 2 to place 1.
TEST_F(ScannerManagerTest, CloseLeavesAGapThatCompactionRemovesInOrder) {
    ASSERT_EQ(InitScanners(), 0);
    for (int size : {100, 110, 120}) {
        ASSERT_EQ(OpenScannerWithSensor(0, std::make_shared<SizedSensor>(size, size)), 0);
    }
    // Taken before the close on purpose: it must still name the same scanner after CloseScanner,
    // and must stop working once compaction has moved that entry.
    ScannerHandle last = Handle(2);
    CloseScanner(1);
    EXPECT_EQ(Count(), 3);
    ScannerHandle h = nullptr;
    EXPECT_EQ(GetScannerHandle(1, &h), -1); // the entry has no sensor
    EXPECT_EQ(Info(last).scannerId, "TEST-120x120");
    CompactScannerTable();
    EXPECT_EQ(Count(), 2);
    EXPECT_EQ(Info(Handle(0)).scannerId, "TEST-100x100");
    EXPECT_EQ(Info(Handle(1)).scannerId, "TEST-120x120");
    ScannerEntryInfo info;
    EXPECT_EQ(GetScannerEntryInfo(last, &info), -112); // moved: the old handle names nothing
}

TEST_F(ScannerManagerTest, AnEntryOfAnUnknownKindCannotExtract) {
    ASSERT_EQ(InitScanners(), 0);
    // Opening does not check the kind: 5 is accepted with a sensor attached, and the refusal comes
    // later, from the extraction.
    ASSERT_EQ(OpenScannerWithSensor(5, std::make_shared<SizedSensor>(280, 320)), 0);
    std::vector<uint8_t> templ(384);
    int size = 0;
    int quality = 0;
    EXPECT_EQ(ExtractTemplate(Handle(0), templ.data(), &size, &quality), -1);
}

TEST_F(ScannerManagerTest, DeviceEventsNeedAnInitialisedManager) {
    // The camera exists before the first event, so the 0 on the next line comes from the manager
    // not being initialised and not from a lack of devices.
    backend->AddCamera("CAM-0", 0);
    EXPECT_EQ(OnScannerDeviceChange(kDeviceArrival, ""), 0);
    ASSERT_EQ(InitScanners(), 0);
    // An event code that the manager does not act on gives 0. A removal that matches no camera and
    // an arrival that brings nothing new are still handled events and give 1, with the table left
    // at one scanner.
    EXPECT_EQ(OnScannerDeviceChange(0x0007, ""), 0);
    EXPECT_EQ(OnScannerDeviceChange(kDeviceRemoveComplete, "no such camera"), 1);
    EXPECT_EQ(OnScannerDeviceChange(kDeviceArrival, ""), 1); // every camera already open
    EXPECT_EQ(Count(), 1);
}

TEST(ScannerConfigTest, UsbIdsAreHexadecimalPairs) {
    struct Case {
        const char* text;
        bool ok;
        int vendor;
        int product;
    };
    // Upper case and a single digit are accepted. A missing colon, five digits, a letter outside a
    // to f and an empty vendor half are refused.
    const Case cases[] = {{"04b4:1004", true, 0x04b4, 0x1004},
                          {"FFFF:0", true, 0xffff, 0},
                          {"1234", false, 0, 0},
                          {"12345:1", false, 0, 0},
                          {"12g4:1", false, 0, 0},
                          {":1", false, 0, 0}};
    for (const Case& c : cases) {
        // Both outputs start at -1, a value no case expects, so a refused text can be seen to
        // leave the vendor unwritten.
        int vendor = -1;
        int product = -1;
        EXPECT_EQ(ParseUsbId(c.text, &vendor, &product), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(vendor, c.vendor);
            EXPECT_EQ(product, c.product);
        } else {
            EXPECT_EQ(vendor, -1);
        }
    }
    const uint8_t ports[] = {1, 4, 2};
    // The bus number comes first, then the port chain joined by dots; the last argument is the
    // number of ports to read from the array.
    EXPECT_EQ(UsbPortIdentifier(3, ports, 3), "usb:3-1.4.2");
}

TEST(LibusbBackendTest, NothingConfiguredFindsNoScanner) {
    // The backend is first asked directly, then the same empty configuration goes through the
    // manager. Having no devices is not an error on either path: lookups give null or 0, and
    // InitScanners still succeeds.
    auto backend = MakeLibusbScannerBackend(ScannerConfig{});
    EXPECT_EQ(backend->Cameras().CameraCount(), 0);
    EXPECT_EQ(backend->Cameras().OpenCamera(0), nullptr);
    EXPECT_EQ(backend->EzUsbDevices().OpenEzUsbDevice(0), nullptr);
    EXPECT_EQ(backend->LoadDigentLibrary(), nullptr);
    EXPECT_TRUE(backend->StartHotplug([](bool, const std::string&) {}));
    backend->StopHotplug();

    SetScannerConfig(ScannerConfig{});
    ASSERT_EQ(InitScanners(), 0);
    // Starts at -1 so that the 0 checked below must have been written by GetScannerCount.
    int count = -1;
    GetScannerCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(UninitScanners(), 0);
}

} // namespace
