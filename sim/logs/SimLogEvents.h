// Logs for the simulated devices: a fixed-seed series of events (users, event codes, times spread
// over the last days) to fill a device's log with, and a feeder that adds one event every few
// seconds while it runs. The device families turn the events into their own records
// (terminal/TerminalLogFill.h, module/ModuleLogFill.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace portavia::sim {

struct SimLogEvent {
    int64_t time = 0;        // seconds from 1970 of the device's wall clock
    uint32_t userId = 0;     // 1..users
    uint8_t event = 0;       // an authentication event code
    uint16_t tnaEvent = 255; // the kind: 0 in (mornings), 1 out (evenings), 255 none
    uint8_t source = 1;      // module readers: the port or input the event came from
};

// The device's wall clock now, as seconds from 1970 (local time with no zone shift).
int64_t LocalDeviceNow();

// count events, oldest first, with strictly rising times spread over the days before now (more
// days when there are more events than seconds). The same arguments give the same events.
std::vector<SimLogEvent> GenerateLogEvents(size_t count, int64_t now, int days = 7, uint32_t seed = 20261214,
                                           uint32_t users = 20);

// Calls add with a new event (time: the wall clock) every `seconds` seconds until destroyed.
class LiveLogFeeder {
  public:
    LiveLogFeeder(int seconds, std::function<void(const SimLogEvent&)> add, uint32_t seed = 7);
    ~LiveLogFeeder();
    LiveLogFeeder(const LiveLogFeeder&) = delete;
    LiveLogFeeder& operator=(const LiveLogFeeder&) = delete;

  private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace portavia::sim
