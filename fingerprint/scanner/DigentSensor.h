// Kind 0: a scanner of another maker, reached through its scanner library.
#pragma once

#include "FingerprintSensor.h"
#include "ScannerTransport.h"
#include "SensorTables.h"

#include <memory>
#include <mutex>
#include <vector>

class CDigentSensor : public CFingerprintSensor {
  public:
    CDigentSensor(std::shared_ptr<DigentApi> library, int index);
    ~CDigentSensor() override;

    int Open() override;
    void Close() override;
    const char* GetName() const override { return "Digent Sensor"; }
    const char* GetMaker() const override { return "DIGENT"; }
    int Capture(uint8_t** image, int* width, int* height) override;
    int CheckFinger() override;
    int IsConnected() override;
    int SetBrightness(int brightness) override;
    int ReadSerial(char* buffer, int capacity) override;
    int Brightness() override {
        std::lock_guard lock(settingsMutex_);
        return brightness_;
    }
    int Kind() const override { return kSensorDigent; }

    int DeviceIndex() const { return index_; }
    // Sensors alive in the process; the first one made the shared lock and the last one frees it.
    static int SensorCount();

  private:
    bool ProbeIndex(int index);

    std::shared_ptr<DigentApi> library_;
    std::shared_ptr<std::mutex> sharedLock_;
    int index_ = -1;
    int brightness_ = 50;
    std::vector<uint8_t> image_;
};
