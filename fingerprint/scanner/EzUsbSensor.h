// Kind 1: the maker's optical sensor on an EZ-USB board, reached by raw vendor requests.
#pragma once

#include "EzUsbImage.h"
#include "FingerprintSensor.h"
#include "ScannerTransport.h"
#include "SensorTables.h"

#include <memory>
#include <mutex>
#include <vector>

// deviceMutex_ covers the open port and workspace_, while settingsMutex_ covers the brightness
// fields and the pending flag. An operation holds the device lock and takes the settings lock
// briefly inside it; keep that order.
class CEzUsbSensor : public CFingerprintSensor {
  public:
    CEzUsbSensor(std::shared_ptr<ScannerBackend> backend, int index);

    int Open() override;
    void Close() override;
    const char* GetName() const override { return "Venmark Sensor"; }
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
    int Kind() const override { return kSensorEzUsb; }

    int DeviceIndex() const { return index_; }

  private:
    bool ProbeIndex(int index);
    void WritePendingRegisters(EzUsbPort& port);

    std::shared_ptr<ScannerBackend> backend_;
    // Position among the matching devices, or -1 when closed; Capture, CheckFinger and ReadSerial
    // return 0 on -1.
    int index_ = -1;
    std::mutex deviceMutex_; // one device operation at a time
    int brightness_ = 100;
    int register36_ = 0;
    int levelValue_ = 0; // registers 34 (high byte) and 35 (low byte)
    bool registersPending_ = false;
    // Sized once in the constructor; Capture hands out a pointer into it, so it must not be
    // resized.
    std::vector<uint8_t> image_;
    EzUsbWorkspace workspace_;
};
