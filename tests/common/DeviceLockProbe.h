// Whether another thread can take the application's device lock (as a background session does) within
// the given time; it lets the lock go again at once.
#pragma once

#include "core/app/PortaviaApp.h"
#include "platform/Prompter.h"

#include <chrono>
#include <thread>
#include <vector>

inline bool DeviceLockFreeForOthers(std::chrono::milliseconds within) {
    bool taken = false;
    std::thread other([&taken, within] {
        const auto until = std::chrono::steady_clock::now() + within;
        while (!taken && std::chrono::steady_clock::now() < until) {
            taken = theApp.DeviceIoLock.try_lock();
            if (!taken) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (taken) {
            theApp.DeviceIoLock.unlock();
        }
    });
    other.join();
    return taken;
}

// Answers as scripted, and notes for each message box whether another thread (a background session)
// could take the device lock while the box was up.
class LockProbingPrompter : public CScriptedPrompter {
  public:
    int Message(const QString& text, const QString& caption, unsigned style) override {
        lockFreeDuringBox.push_back(DeviceLockFreeForOthers(std::chrono::milliseconds(500)));
        return CScriptedPrompter::Message(text, caption, style);
    }
    std::vector<bool> lockFreeDuringBox;
};
