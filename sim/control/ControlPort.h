// A small text control port for the simulator programs, on a loopback TCP port: a person (or a test)
// connects, sends command lines and reads the answers, to change what the simulated devices see (a
// card held to a reader, taken away) and to print what they hold. Each line that comes is given to
// the handler; its answer goes back, ended by a line feed. A connection stays open until the peer
// closes it, so both a one-shot command (`echo show | nc -q 1 127.0.0.1 PORT`, or the program's own
// `--tell PORT show`) and an interactive session work.
//
//     ControlPort port([&](const std::string& line) { return "ok"; });
//     uint16_t p = port.listen();   // 127.0.0.1:p
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace portavia::sim {

// What the port answers to one command line (without its line end). An answer that reports a
// mistake starts with "error: ".
using ControlHandler = std::function<std::string(const std::string& line)>;

class ControlPort {
  public:
    explicit ControlPort(ControlHandler handler);
    ~ControlPort();
    ControlPort(const ControlPort&) = delete;
    ControlPort& operator=(const ControlPort&) = delete;

    // Listens on address:port (0: any free port) and returns the port. Throws when it cannot.
    uint16_t listen(uint16_t port = 0, const std::string& address = "127.0.0.1");
    // Closes the listener and every connection and waits for their threads. Called by the destructor.
    void stop();

  private:
    void serve(int fd);

    ControlHandler handler_;
    std::mutex mutex_;
    std::vector<std::thread> threads_;
    std::vector<int> fds_; // the listener and the open connections
    std::atomic<bool> stopping_{false};
};

// The client side: sends the line to the control port at address:port, ends its side of the
// connection and collects the answer until the port closes it (at most timeoutMs). False, with a
// reason in answer, when the port cannot be reached.
bool SendControlLine(const std::string& address, uint16_t port, const std::string& line, std::string& answer,
                     int timeoutMs = 10000);

// The words of a command line, split at blanks.
std::vector<std::string> ControlWords(const std::string& line);

// A number of a command line: decimal, or hexadecimal with hex (a leading 0x is allowed either way).
// False on anything else or a value beyond 32 bits.
bool ControlNumber(const std::string& word, bool hex, uint32_t& value);

// Bytes written as hexadecimal pairs without blanks ("80", "B80B0000"); false on anything else or
// nothing.
bool ControlHexBytes(const std::string& word, std::vector<uint8_t>& bytes);

// Bytes as hexadecimal pairs separated by blanks.
std::string ControlHex(const uint8_t* bytes, size_t count);

// A 32-bit value as eight hexadecimal digits.
std::string ControlHex32(uint32_t value);

// A 6-byte Mifare key (lowest byte first) as its bytes and as the number the program's key fields take.
std::string ControlKey(const uint8_t* bytes);

} // namespace portavia::sim
