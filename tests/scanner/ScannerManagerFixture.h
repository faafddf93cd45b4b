// A scanner manager on simulated scanners, with the callback and the message boxes recorded.
#pragma once

#include "FingerprintSensor.h"
#include "ScannerApi.h"
#include "ScannerTestSupport.h"
#include "SensorTables.h"
#include "SimScanners.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace scannertest {

// One call of the scanner callback. The identifier is copied, so it stays valid after the callback
// returns. attached is 1 for a plugged scanner and 0 for a removed one; the thread id lets a test
// prove where the callback ran.
struct ScannerEvent {
    std::string scannerId;
    int attached;
    std::thread::id thread;
};

// Filled from the manager's threads and read from the test's thread. One mutex guards both lists,
// and one condition variable announces changes to either.
class EventLog {
  public:
    void Add(ScannerEvent event) {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
        // Waiters for events and for messages share the condition variable, so all are woken and
        // each checks its own list.
        changed_.notify_all();
    }
    void AddMessage(const char* text) {
        std::lock_guard lock(mutex_);
        messages_.emplace_back(text);
        changed_.notify_all();
    }
    // Waits until n events have come, at most five seconds; true when they did.
    bool WaitEvents(size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return events_.size() >= n; });
    }
    bool WaitMessages(size_t n) {
        std::unique_lock lock(mutex_);
        // The condition is tested before sleeping, so a message that came earlier is not missed.
        // More than n also counts: with two stored, waiting for one returns at once.
        return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return messages_.size() >= n; });
    }
    // Returns a copy, so the caller can read it without the lock while more events arrive.
    std::vector<ScannerEvent> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ScannerEvent> events_;
    std::vector<std::string> messages_;
};

// user must be the EventLog registered along with this function. The thread id is taken here
// because the callback runs on the thread to be recorded.
inline int RecordEvent(const char* scannerId, int attached, void* user) {
    static_cast<EventLog*>(user)->Add({scannerId, attached, std::this_thread::get_id()});
    return 0;
}

// Takes the place of RecordEvent in TearDown, since SetScannerCallback refuses a null function
// with -112.
inline int IgnoreEvent(const char*, int, void*) {
    return 0;
}

// Tests add devices to the backend first and then call InitScanners themselves, because start-up
// is what finds the devices.
class ScannerManagerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        backend = std::make_shared<simscanner::SimScannerBackend>();
        SetScannerBackend(backend);
        // The hook is in place before start-up, so messages raised during InitScanners are logged
        // too.
        SetScannerMessageHook([this](const char* text) { log.AddMessage(text); });
        SetScannerCallback(RecordEvent, &log);
    }
    void TearDown() override {
        // Running captures are ended before the hooks go, because callback and hook both point
        // into this fixture. The result is ignored: a test that has already shut down gets -202
        // here.
        UninitScanners();
        SetScannerCallback(IgnoreEvent, nullptr);
        SetScannerMessageHook(nullptr);
        SetScannerBackend(nullptr);
    }

    ScannerHandle Handle(int index) {
        ScannerHandle h = nullptr;
        // The expectation does not stop the test. On failure the index is printed and the caller
        // gets whatever was stored, at first null.
        EXPECT_EQ(GetScannerHandle(index, &h), 0) << index;
        return h;
    }
    ScannerEntryInfo Info(ScannerHandle h) {
        ScannerEntryInfo info;
        EXPECT_EQ(GetScannerEntryInfo(h, &info), 0);
        return info;
    }
    int Count() {
        // -1 tells a count that was never written from a true count of 0.
        int n = -1;
        GetScannerCount(&n);
        return n;
    }
    // The setter wants an address, and that of the parameter is enough for the length of the call.
    // Tests can so pass plain numbers.
    static int Set(ScannerHandle h, int id, int value) { return SetScannerParameter(h, id, &value); }

    std::shared_ptr<simscanner::SimScannerBackend> backend;
    EventLog log;
};

// A sensor of the test: delivers an image of any size and counts its aborts.
class SizedSensor : public CFingerprintSensor {
  public:
    SizedSensor(int width, int height) : width_(width), height_(height), image_(Ridges(width, height)) {}
    int Open() override { return 1; }
    void Close() override {}
    const char* GetName() const override { return "Test Sensor"; }
    const char* GetMaker() const override { return "Test"; }
    // The caller gets a pointer into image_, not a copy: the sensor keeps ownership, and the
    // pixels last as long as the sensor does.
    int Capture(uint8_t** image, int* width, int* height) override {
        BeginCapture();
        // The guard lives until the return, so its destructor runs after the outputs are set.
        DoneOnExit done{*this};
        *image = image_.data();
        *width = width_;
        *height = height_;
        return 1;
    }
    int CheckFinger() override { return 1; }
    int IsConnected() override { return 1; }
    int SetBrightness(int) override { return 1; }
    int SetSensitivity(int) override { return 1; }
    int ReadSerial(char* buffer, int capacity) override {
        // The size is part of the serial, as in TEST-280x320, so a test can tell two such sensors
        // apart. snprintf cuts the text to the capacity and terminates it.
        std::snprintf(buffer, static_cast<size_t>(capacity), "TEST-%dx%d", width_, height_);
        return 1;
    }
    int Kind() const override { return kSensorDigent; }
    int Brightness() override { return 0; }
    int Sensitivity() override { return 0; }

  private:
    int width_;
    int height_;
    std::vector<uint8_t> image_;
};

} // namespace scannertest
