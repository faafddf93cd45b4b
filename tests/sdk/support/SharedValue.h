// A value that a simulator's command handler writes on the simulator's thread and the test reads
// on its own. The reply that the test waits for travels through a socket, which orders the two for
// the people reading the test but not for the memory model (nor for ThreadSanitizer): both sides
// go through a lock.
#pragma once

#include <mutex>
#include <utility>

namespace portavia::test {

template <class T> class SharedValue {
  public:
    void Set(T value) {
        std::lock_guard lock(mutex_);
        value_ = std::move(value);
    }
    T Get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

  private:
    mutable std::mutex mutex_;
    T value_{};
};

} // namespace portavia::test
