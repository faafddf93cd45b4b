// Kind 2: the maker's VX2 camera sensor, a 640 x 480 image sensor behind a USB controller, driven
// through the camera driver.
#pragma once

#include "CyUsbCamera.h"
#include "FingerprintSensor.h"
#include "ScannerTransport.h"
#include "SensorTables.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CVX2Sensor : public CFingerprintSensor {
  public:
    CVX2Sensor(std::shared_ptr<ScannerBackend> backend, int index);
    ~CVX2Sensor() override;

    int Open() override;
    void Close() override;
    const char* GetName() const override { return "Venmark VX2 Sensor"; }
    const char* GetMaker() const override { return "Venmark"; }
    int Capture(uint8_t** image, int* width, int* height) override;
    int CheckFinger() override;
    int IsConnected() override;
    int SetBrightness(int brightness) override;
    int ReadSerial(char* buffer, int capacity) override;
    int Brightness() override {
        std::lock_guard lock(settingsMutex_);
        return brightness_;
    }
    int Kind() const override { return kSensorVx2; }

    int DeviceIndex() const { return index_; }
    int RevisionFlag() const { return revisionFlag_; }
    int BrightnessCode();
    // The camera's stable identifier (bus and port path), kept from the open.
    const std::string& Identifier() const { return identifier_; }

  private:
    bool OpenIndex(int index);
    // Start-up without the revision read, the brightness and gain registers, the settings again.
    void Reinitialise();
    void WritePendingBrightness();

    std::shared_ptr<ScannerBackend> backend_;
    std::unique_ptr<CCyUsbCamera> camera_;
    std::mutex deviceMutex_; // one camera operation at a time
    int index_ = -1;
    int revisionFlag_ = 0;
    int brightnessCode_ = 0;
    int gain_ = 16;
    int exposure_ = 0;
    int brightness_ = 100;
    bool brightnessPending_ = false;
    std::string identifier_;
    std::vector<uint8_t> image_;
};
