/*
 * Runs a line-based command server over TCP, and holds its client and the parsing and formatting
 * helpers for commands. listen() starts a thread that accepts connections, and each connection
 * gets its own thread in serve(), which cuts the incoming bytes into lines, hands them to the
 * handler and sends the answers back. The threads share the lists of threads and descriptors,
 * guarded by mutex_, and a stop flag they look at between short polls. stop() sets the flag, joins
 * the threads and closes what is left. With several connections open, the handler can be called
 * from several threads at once.
 */
#include "control/ControlPort.h"

#include "control/SimSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace portavia::sim {

namespace {

// Bounds how long a thread waiting for input takes to notice stopping_.
constexpr int kPollMs = 50;
constexpr size_t kLongestLine = 4096; // a longer line is answered with an error and dropped

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        // send() may take only part of the text, hence the loop. MSG_NOSIGNAL makes a vanished
        // peer an error return instead of a SIGPIPE that would end the process.
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

ControlPort::ControlPort(ControlHandler handler) : handler_(std::move(handler)) {}

ControlPort::~ControlPort() {
    // Destroying a std::thread that has not been joined ends the program, so the threads must be
    // finished before the members go.
    stop();
}

uint16_t ControlPort::listen(uint16_t port, const std::string& address) {
    uint16_t bound = 0;
    const int fd = ListenTcpOn(address, port, 8, bound);
    if (fd < 0) {
        throw std::runtime_error("control port: cannot listen on " + address + ":" + std::to_string(port));
    }
    std::lock_guard lock(mutex_);
    fds_.push_back(fd);
    threads_.emplace_back([this, fd] {
        while (!stopping_) {
            if (WaitFd(fd, POLLIN, kPollMs) <= 0) {
                continue;
            }
            const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                continue;
            }
            std::lock_guard lock(mutex_);
            // stop() sets the flag under the same mutex, so after this check the connection is
            // either listed before the stop or closed here. No connection thread is started behind
            // its back.
            if (stopping_) {
                ::close(conn);
                break;
            }
            fds_.push_back(conn);
            threads_.emplace_back([this, conn] { serve(conn); });
        }
    });
    return bound;
}

void ControlPort::serve(int fd) {
    std::string pending;
    bool dropping = false; // inside a line that was too long
    char buffer[1024];
    while (!stopping_) {
        const int ready = WaitFd(fd, POLLIN, kPollMs);
        if (ready == 0) {
            continue;
        }
        if (ready < 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break; // the peer ended its side: everything it sent was answered
        }
        pending.append(buffer, static_cast<size_t>(n));
        size_t end;
        bool ok = true;
        // One recv() may bring several lines or part of one. From "show\r\nta", "show" is answered
        // and "ta" waits in pending for the rest.
        while (ok && (end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            // This line feed ends the overlong line, whose error has already been sent, so its
            // tail is not run as a command.
            if (dropping) {
                dropping = false;
                continue;
            }
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (ControlWords(line).empty()) {
                continue;
            }
            std::string answer = handler_(line);
            if (answer.empty() || answer.back() != '\n') {
                answer += '\n';
            }
            ok = writeAll(fd, answer);
        }
        if (!ok) {
            break;
        }
        // Measured on what remains once the complete lines are taken out, so many short commands
        // sent together do not trip it.
        if (pending.size() > kLongestLine) {
            pending.clear();
            dropping = true;
            if (!writeAll(fd, "error: line too long\n")) {
                break;
            }
        }
    }
    std::lock_guard lock(mutex_);
    // Whoever takes the descriptor out of fds_ closes it, which keeps it from being closed twice.
    if (std::erase(fds_, fd) > 0) {
        ::close(fd);
    }
}

void ControlPort::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // The threads are taken out under the lock but joined without it: serve() needs the mutex to
    // finish, so joining while holding it would deadlock. The loop repeats until no thread is
    // left.
    for (;;) {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) {
            break;
        }
        for (auto& t : threads) {
            t.join();
        }
    }
    // The listener is closed only after its thread has ended, so its number cannot be reused while
    // still being polled. stopping_ stays set, and a stopped port serves no further connections.
    std::lock_guard lock(mutex_);
    for (int fd : fds_) {
        ::close(fd);
    }
    fds_.clear();
}

bool SendControlLine(const std::string& address, uint16_t port, const std::string& line, std::string& answer,
                     int timeoutMs) {
    answer.clear();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        answer = "no socket";
        return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        answer = "nothing answers on " + address + ":" + std::to_string(port);
        ::close(fd);
        return false;
    }
    if (!writeAll(fd, line + "\n")) {
        answer = "the control port closed the connection";
        ::close(fd);
        return false;
    }
    ::shutdown(fd, SHUT_WR);
    // One deadline for the whole answer, so one that trickles in cannot extend the wait. When it
    // passes, the result is still true, with whatever has arrived. Connecting is not covered by
    // it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[1024];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now())
                .count();
        if (left <= 0 || WaitFd(fd, POLLIN, static_cast<int>(left)) <= 0) {
            break;
        }
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

std::vector<std::string> ControlWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

// "10" gives 10, or 16 with hex set; "0x10" gives 16 either way. value is left alone on failure.
bool ControlNumber(const std::string& word, bool hex, uint32_t& value) {
    std::string digits = word;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits.erase(0, 2);
        hex = true;
    }
    // Ten digits are enough for 4294967295. Ten hexadecimal digits still fit 64 bits, so strtoull
    // cannot overflow and the range test below sees the true value.
    if (digits.empty() || digits.size() > 10) {
        return false;
    }
    const auto isDigit = [hex](char c) {
        return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    };
    // Checked beforehand because strtoull itself would accept a sign or leading blanks and stop
    // silently at a bad character.
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) {
        return false;
    }
    const unsigned long long v = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (v > 0xFFFFFFFFull) {
        return false;
    }
    value = static_cast<uint32_t>(v);
    return true;
}

bool ControlHexBytes(const std::string& word, std::vector<uint8_t>& bytes) {
    if (word.empty() || word.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < word.size(); i += 2) {
        uint32_t value = 0;
        // The pair "0x" is refused: a prefix is only recognised in words longer than two
        // characters, so the x fails the digit test. On failure, bytes keeps the pairs converted
        // so far.
        if (!ControlNumber(word.substr(i, 2), true, value)) {
            return false;
        }
        bytes.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

std::string ControlHex(const uint8_t* bytes, size_t count) {
    std::string text;
    char pair[4];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += pair;
    }
    return text;
}

std::string ControlHex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string ControlKey(const uint8_t* bytes) {
    uint64_t value = 0;
    // Goes from the highest byte down, so byte 0 ends up lowest: 00 01 00 00 00 00 gives 256.
    for (int i = 5; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return ControlHex(bytes, 6) + " (" + std::to_string(value) + ")";
}

} // namespace portavia::sim
