// RS-232 and RS-485 handles on termios.
#include "transport/Transports.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <termios.h>

namespace {

using Clock = std::chrono::steady_clock;

// Guards g_portPaths. It is held only for the map access itself, not while the environment is
// searched or a port is opened.
std::mutex g_portMutex;
// Keyed by the upper-case port name, so "com1" and "COM1" are the same entry.
std::map<std::string, std::string> g_portPaths;

long long ElapsedMs(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool IsDevicePath(const std::string& path) {
    // The prefix must stand at the very start, and a "/../" anywhere refuses the path:
    // "/dev/../tmp/x" begins correctly but is turned down.
    return path.rfind("/dev/", 0) == 0 && path.find("/../") == std::string::npos;
}

// "COM1=/dev/ttyUSB0,COM2=/dev/ttyS1" from the environment.
std::string FromEnvironment(const std::string& name) {
    const char* value = std::getenv(kSerialPortsEnvironmentVariable);
    if (value == nullptr)
        return {};
    std::string list = value;
    size_t start = 0;
    // In the example above the first entry ends at the comma at 17, and the second runs from 18 to
    // the end at 33. start then becomes 34, past the size, and the loop ends. The first entry with
    // a matching name wins.
    while (start <= list.size()) {
        size_t end = list.find_first_of(",;", start);
        if (end == std::string::npos)
            end = list.size();
        const std::string entry = list.substr(start, end - start);
        const size_t eq = entry.find('=');
        if (eq != std::string::npos && Upper(entry.substr(0, eq)) == name)
            return entry.substr(eq + 1);
        start = end + 1;
    }
    return {};
}

speed_t SpeedFor(int baud) {
    switch (baud) {
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    case 460800:
        return B460800;
    case 921600:
        return B921600;
    default:
        // 0 marks a rate that is not in the table; OpenSerial then fails without opening the port.
        return 0;
    }
}

bool IsSerialType(int type) {
    return type == TQ_HANDLE_RS232 || type == TQ_HANDLE_RS485;
}

int SerialFd(int handle, int type) {
    // A handle of the other serial type also gives -1, which ReadLoop and WriteLoop pass on as
    // their own failure.
    if (!IsHandleOfType(handle, type))
        return -1;
    return GetHandleRecord(handle)->fd;
}

int OpenSerial(const char* portName, int baudRate, int type, int* handle) {
    // The handle is reserved before the port is touched, so a full table is reported as such even
    // when the port name is bad too. Each later failure has to give it back.
    const int h = AllocateHandle(type);
    if (h < 0)
        return TQ_ERR_NO_FREE_HANDLE;
    const std::string path = portName != nullptr ? SerialPortPath(portName) : std::string();
    const speed_t speed = SpeedFor(baudRate);
    // O_NOCTTY keeps the port from becoming the controlling terminal. O_NONBLOCK stays set for the
    // life of the descriptor, since the read and write loops do their waiting in poll.
    const int fd =
        path.empty() || speed == 0 ? -1 : ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (fd < 0 || ::tcgetattr(fd, &tio) != 0) {
        if (fd >= 0)
            ::close(fd);
        FreeHandle(h);
        return TQ_ERR_SERIAL;
    }
    ::ioctl(fd, TIOCEXCL); // exclusive use, as far as the driver allows
    // Binary 8N1 without software flow control; what else the port had stays.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON |
                                          IXOFF | IXANY);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // enables the receiver.
    tio.c_cflag |= CS8 | CREAD | CLOCAL;
    // With VMIN and VTIME both 0 the driver adds no waiting of its own to a read, and the deadline
    // in ReadLoop alone decides.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        FreeHandle(h);
        return TQ_ERR_SERIAL;
    }
    if (type == TQ_HANDLE_RS485) {
        // RTS raised while sending, where the driver can do it (a pseudo-terminal cannot).
        serial_rs485 rs485{};
        rs485.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        ::ioctl(fd, TIOCSRS485, &rs485);
    }
    int dtr = TIOCM_DTR;
    ::ioctl(fd, TIOCMBIS, &dtr); // refused by pseudo-terminals; not a failure
    ::tcflush(fd, TCIOFLUSH);
    // The record and the caller's handle are filled in only now that nothing can fail any more; on
    // an error *handle keeps its old value.
    TQHandleRecord* r = GetHandleRecord(h);
    r->fd = fd;
    r->baudRate = baudRate;
    if (handle != nullptr)
        *handle = h;
    return TQ_OK;
}

int CloseSerial(int handle, int type) {
    // The type must match, so an RS-485 handle given to the RS-232 close is refused and stays
    // open.
    if (!IsHandleOfType(handle, type))
        return TQ_ERR_INVALID_HANDLE;
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r->fd >= 0) {
        ::ioctl(r->fd, TIOCNXCL);
        ::close(r->fd);
    }
    // Cleared before the record is freed, so it does not keep a descriptor number that the system
    // may hand out again.
    r->fd = -1;
    FreeHandle(handle);
    return TQ_OK;
}

// Reads until the count is reached or timeoutMs have passed since the start: one deadline for the
// whole read, so a line that trickles bytes cannot stretch it.
int ReadLoop(int fd, uint8_t* buffer, uint32_t length, int timeoutMs) {
    if (fd < 0)
        return -1;
    uint32_t got = 0;
    const auto start = Clock::now();
    while (got < length) {
        // Worked out anew on each pass: with timeoutMs 500 and 200 ms used up, poll waits 300 at
        // most. A timeoutMs of 0 ends the loop at once and returns 0, even if bytes are waiting.
        const long long left = timeoutMs - ElapsedMs(start);
        if (left <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return -1;
        // A timeout or an interrupting signal goes back to the deadline check, which decides
        // whether to go on.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, buffer + got, length - got);
        if (n > 0) {
            got += static_cast<uint32_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ::tcflush(fd, TCIFLUSH); // clear the port's error state
            return -1;
        } else if (n == 0 || (p.revents & (POLLHUP | POLLERR)) != 0) {
            return -1; // the line has no far end
        }
    }
    // Less than length when the deadline passed first, and 0 when nothing came; callers must
    // compare the count. An error returns -1 instead, and the bytes already read are not counted.
    return static_cast<int>(got);
}

// Writes until the count is reached or timeoutMs have passed: since the start only
// (restartOnProgress false, RS-232) or also since the last byte written (RS-485).
int WriteLoop(int fd, const uint8_t* buffer, uint32_t length, int timeoutMs, bool restartOnProgress) {
    if (fd < 0)
        return -1;
    uint32_t sent = 0;
    auto since = Clock::now();
    while (sent < length) {
        const long long left = timeoutMs - ElapsedMs(since);
        if (left <= 0)
            break;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            return -1;
        if (ready <= 0)
            continue;
        const ssize_t n = ::write(fd, buffer + sent, length - sent);
        if (n > 0) {
            sent += static_cast<uint32_t>(n);
            // With timeoutMs 500, RS-485 gets a fresh 500 ms after each accepted piece, so a long
            // block on a slow line can finish. RS-232 must fit the whole block into the first 500
            // ms.
            if (restartOnProgress)
                since = Clock::now();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return -1;
        }
    }
    // Counts bytes the driver has accepted, which may still be waiting in its output queue.
    return static_cast<int>(sent);
}

int PurgeSerialInput(int handle) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    // Both serial types share this purge, so the check accepts either and gives -1 for any other
    // handle.
    if (r == nullptr || !IsSerialType(r->type))
        return -1;
    ::tcflush(r->fd, TCIFLUSH);
    return 0;
}

int PurgeSerialOutput(int handle) {
    const TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr || !IsSerialType(r->type))
        return -1;
    ::tcflush(r->fd, TCOFLUSH);
    return 0;
}

int CloseRs232(int handle) {
    return CloseSerial(handle, TQ_HANDLE_RS232);
}
int CloseRs485(int handle) {
    return CloseSerial(handle, TQ_HANDLE_RS485);
}

} // namespace

void SetSerialPortPath(const std::string& name, const std::string& path) {
    std::lock_guard lock(g_portMutex);
    g_portPaths[Upper(name)] = path;
}

void ClearSerialPortPaths() {
    std::lock_guard lock(g_portMutex);
    g_portPaths.clear();
}

std::string SerialPortPath(const std::string& name) {
    // Sources are tried in order, each only if the one before gave nothing: the table from
    // SetSerialPortPath, the environment, the name itself as a device path, and last the COM
    // number. The device path test uses the name as given, because upper-casing would spoil it.
    const std::string key = Upper(name);
    std::string path;
    {
        std::lock_guard lock(g_portMutex);
        auto it = g_portPaths.find(key);
        if (it != g_portPaths.end())
            path = it->second;
    }
    if (path.empty())
        path = FromEnvironment(key);
    if (path.empty() && IsDevicePath(name))
        path = name;
    // Only "COM" followed by one to three digits gets here, which also keeps atoi within range.
    // COM numbers start at 1 and ttyS numbers at 0, so "COM3" gives /dev/ttyS2, while "COM0" and
    // "COM257" give nothing.
    if (path.empty() && key.size() > 3 && key.rfind("COM", 0) == 0 &&
        key.find_first_not_of("0123456789", 3) == std::string::npos && key.size() <= 6) {
        const int n = std::atoi(key.c_str() + 3);
        if (n >= 1 && n <= 256)
            path = "/dev/ttyS" + std::to_string(n - 1);
    }
    // Applies to table and environment entries as well: whatever the source, a result outside
    // /dev/ becomes an empty string, which OpenSerial reports as TQ_ERR_SERIAL.
    return IsDevicePath(path) ? path : std::string();
}

void FillSerialTransportOps(int type, TransportOps& ops) {
    if (type == TQ_HANDLE_RS232) {
        ops.receive = SerialRead;
        ops.send = SerialWrite;
        ops.close = CloseRs232;
    } else if (type == TQ_HANDLE_RS485) {
        ops.receive = Rs485Read;
        ops.send = Rs485Write;
        ops.close = CloseRs485;
    } else {
        // Other handle types leave ops untouched, including the purge entries set below.
        return;
    }
    ops.purgeInput = PurgeSerialInput;
    ops.purgeOutput = PurgeSerialOutput;
}

int SerialRead(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    return ReadLoop(SerialFd(handle, TQ_HANDLE_RS232), buffer, length, timeoutMs);
}
int SerialWrite(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    return WriteLoop(SerialFd(handle, TQ_HANDLE_RS232), buffer, length, timeoutMs, false);
}
int Rs485Read(int handle, uint8_t* buffer, uint32_t length, int timeoutMs) {
    return ReadLoop(SerialFd(handle, TQ_HANDLE_RS485), buffer, length, timeoutMs);
}
int Rs485Write(int handle, const uint8_t* buffer, uint32_t length, int timeoutMs) {
    // The true restarts the time limit after each piece written, unlike SerialWrite.
    return WriteLoop(SerialFd(handle, TQ_HANDLE_RS485), buffer, length, timeoutMs, true);
}

extern "C" int TQ_OpenSerial(const char* portName, int baudRate, int* handle) {
    return OpenSerial(portName, baudRate, TQ_HANDLE_RS232, handle);
}
extern "C" int TQ_CloseSerial(int handle) {
    return CloseSerial(handle, TQ_HANDLE_RS232);
}
extern "C" int TQ_OpenSerial485(const char* portName, int baudRate, int* handle) {
    return OpenSerial(portName, baudRate, TQ_HANDLE_RS485, handle);
}
extern "C" int TQ_CloseSerial485(int handle) {
    return CloseSerial(handle, TQ_HANDLE_RS485);
}
