// FIFOs standing where a file is expected, and a guard for the call that must refuse them without
// waiting: the call runs on a thread of its own, and when it has not returned in time the FIFOs are
// opened for reading (kept open and drained until the call ends) and for writing (closed again),
// which lets a writer or a reader blocked on one go on (a reader then reads an empty file), so that
// a test of a call that blocks fails instead of hanging.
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
    std::vector<int> readers;
    for (const std::string& fifo : fifos)
        readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    while (done.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        for (const std::string& fifo : fifos) {
            const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
        }
        char sink[4096];
        for (int reader : readers) {
            while (reader >= 0 && ::read(reader, sink, sizeof sink) > 0) {
            }
        }
    }
    done.get();
    for (int reader : readers) {
        if (reader >= 0)
            ::close(reader);
    }
    return false;
}

} // namespace sdktest
