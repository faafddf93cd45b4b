// FIFOs standing where a file is expected, and a guard for the call that must refuse them without
// waiting: the call runs on a thread of its own, and when it has not returned in time the FIFOs are
// opened for writing and closed again, which lets a reader blocked on one go on (and read an empty
// file), so that a test of a call that blocks fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace sdktest {

// A FIFO at path (owner-only, as a private file would be); false when it cannot be made.
inline bool MakeFifo(const std::string& path) {
    return ::mkfifo(path.c_str(), 0600) == 0;
}

// True when call() returned within ms milliseconds.
template <class Call> bool ReturnsWithin(int ms, const std::vector<std::string>& fifos, Call call) {
    std::future<void> done = std::async(std::launch::async, call);
    if (done.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) {
        done.get();
        return true;
    }
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
    }
    done.get();
    return false;
}

} // namespace sdktest
