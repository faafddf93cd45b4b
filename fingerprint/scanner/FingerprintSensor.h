// One fingerprint scanner attached to the PC, behind one interface for the three sensor kinds.
#pragma once

#include "Image2D.h"
#include "SensorTables.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

// A manual-reset event: stays set until reset; waiters wake when it is set.
class ManualResetEvent {
  public:
    explicit ManualResetEvent(bool initiallySet) : set_(initiallySet) {}
    void Set();
    void Reset();
    bool IsSet() const;
    void Wait() const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool set_;
};

class CFingerprintSensor {
  public:
    CFingerprintSensor() = default;
    virtual ~CFingerprintSensor() = default;
    CFingerprintSensor(const CFingerprintSensor&) = delete;
    CFingerprintSensor& operator=(const CFingerprintSensor&) = delete;

    // Opens the first free device of the kind (indices 0..99); non-zero on success.
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetMaker() const = 0;
    virtual int GetResolution() const { return 500; }
    // 1 when a finger image was taken; it stays owned by the sensor until the next capture.
    virtual int Capture(uint8_t** image, int* width, int* height) = 0;
    // As Capture, then copies the image into a new Image2D for the caller (FreeImage2D frees it).
    int CaptureRows(Image2D* rows, int* width, int* height);
    virtual int CheckFinger() = 0;
    // When a capture runs: requests the abort and waits until the capture has ended.
    virtual void Abort();
    virtual int IsConnected() = 0;
    // 1, or 0 for a value out of range (0..255).
    virtual int SetBrightness(int brightness) = 0;
    // 1, or 0 for a level out of range (0..7); sets the finger test's thresholds for the sensor's kind.
    virtual int SetSensitivity(int level);
    // Writes the serial text, NUL-terminated within `capacity`; non-zero on success.
    virtual int ReadSerial(char* buffer, int capacity) = 0;
    virtual int Kind() const = 0;
    // The values last set (the defaults before).
    virtual int Brightness() = 0;
    virtual int Sensitivity();

    // Resets both events before the capture is started, in one step with the manager's marking of
    // the capture, so that an abort requested in between is not lost.
    void ArmCapture();

    std::atomic<int> timeout{5000};
    std::atomic<int> requiredWindows{8};
    std::atomic<int> varianceThreshold{0};
    ManualResetEvent abortEvent{true};
    ManualResetEvent doneEvent{true};

  protected:
    // Called first by every capture: resets the events unless the manager already armed them.
    void BeginCapture();
    // Sets doneEvent when the capture leaves by any path.
    struct DoneOnExit {
        CFingerprintSensor& sensor;
        ~DoneOnExit() { sensor.doneEvent.Set(); }
    };
    bool TimedOut(long long startMs) const;
    static long long NowMs();
    // Reads images into `image` with readImage until one shows a finger (true), a read fails, the
    // time-out passes or an abort is requested (false).
    bool PollForFinger(uint8_t* image, const std::function<bool()>& readImage);
    // Copies the text of a serial block, which need not end in a zero, into buffer (capacity > 0),
    // NUL-terminated.
    static void CopySerialText(const uint8_t* block, int blockSize, char* buffer, int capacity);

    std::mutex settingsMutex_;
    int sensitivity_ = kDefaultSensitivity;

  private:
    std::atomic<bool> armed_{false};
};
