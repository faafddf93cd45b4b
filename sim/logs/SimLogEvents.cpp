/*
 * Makes log events from a seeded random generator, either as a batch spread over past days or one
 * by one from a background thread. Both ways share one helper that draws user, code and source in
 * a fixed order, which makes a batch repeatable. The feeder's mutex guards its stop flag; the
 * destructor sets it, wakes the thread and joins it.
 */
#include "logs/SimLogEvents.h"

#include <algorithm>
#include <csignal>
#include <pthread.h>
#include <chrono>
#include <ctime>
#include <random>

namespace portavia::sim {

namespace {

// Repeated entries set the odds: 55 comes up three times in seven, 39 twice.
constexpr uint8_t kEvents[] = {55, 55, 55, 39, 39, 56, 40};
constexpr uint8_t kSources[] = {1, 1, 7, 7, 8, 2};

SimLogEvent EventAt(int64_t time, std::mt19937& random, uint32_t users) {
    SimLogEvent e;
    e.time = time;
    e.userId = 1 + random() % std::max<uint32_t>(users, 1);
    e.event = kEvents[random() % std::size(kEvents)];
    e.source = kSources[random() % std::size(kSources)];
    // The time already is wall-clock time, so plain division gives the hour: 11 is in, 12 to 16
    // none, 17 out.
    const int hour = int((time / 3600) % 24);
    e.tnaEvent = hour < 12 ? 0 : hour >= 17 ? 1 : 255;
    return e;
}

} // namespace

int64_t LocalDeviceNow() {
    const time_t now = std::time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return int64_t(now) + local.tm_gmtoff;
}

std::vector<SimLogEvent> GenerateLogEvents(size_t count, int64_t now, int days, uint32_t seed,
                                           uint32_t users) {
    std::vector<SimLogEvent> events;
    events.reserve(count);
    std::mt19937 random(seed);
    // At least one second per event, so that no slot is empty.
    const int64_t span = std::max<int64_t>(int64_t(days) * 86400, int64_t(count));
    const int64_t first = now - span;
    for (size_t i = 0; i < count; ++i) {
        // Slot i of count equal slots, at a random second inside it: times rise strictly.
        const int64_t slot = first + int64_t(i) * span / int64_t(count);
        const int64_t next = first + int64_t(i + 1) * span / int64_t(count);
        const int64_t width = std::max<int64_t>(next - slot, 1);
        events.push_back(EventAt(slot + int64_t(random() % uint64_t(width)), random, users));
    }
    return events;
}

LiveLogFeeder::LiveLogFeeder(int seconds, std::function<void(const SimLogEvent&)> add, uint32_t seed) {
    thread_ = std::thread([this, seconds, add = std::move(add), seed] {
        // Stop signals are for the program's main thread.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        std::mt19937 random(seed);
        std::unique_lock lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(std::max(seconds, 1)), [this] { return stop_; })) {
            // Released while add runs, so the destructor can set the stop flag meanwhile; its join
            // still waits for add to return.
            lock.unlock();
            add(EventAt(LocalDeviceNow(), random, 20));
            lock.lock();
        }
    });
}

LiveLogFeeder::~LiveLogFeeder() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

} // namespace portavia::sim
