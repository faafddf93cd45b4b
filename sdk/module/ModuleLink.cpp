/*
 * Moves bytes between the host and a module over a serial port or a TCP socket, and keeps the
 * settings of both in one g_link. A successful open makes that line current through linkKind;
 * MQ_ReadData and MQ_WriteData then dispatch to it, and ReadThrough and WriteThrough add the
 * optional ASCII-hex coding around the four wire loops. Both lines may be open at once, and the
 * explicit serial and socket calls work whichever is current. g_link has no lock, only the line
 * serials are atomic, so transfers, opens, closes and setting changes must not overlap between
 * threads.
 */
#include "module/ModuleLink.h"

#include <openssl/crypto.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/HandleTable.h"
#include "module/ModuleStatus.h"

namespace mq {

namespace {

MqLinkState g_link;

// A port time-out step: one system-level wait never lasts longer than this.
constexpr int kPortStepMs = 100;
// Empty reads or writes in a row, after data began, that end a serial transfer.
constexpr int kMaxEmptySteps = 20;

// termios takes speed constants, not plain numbers. A rate outside the table is refused and speed
// is left unset, so the result must be checked before speed is used.
bool ToSpeed(int baud, speed_t& speed) {
    struct Rate {
        int baud;
        speed_t speed;
    };
    static const Rate kRates[] = {
        {300, B300},       {600, B600},       {1200, B1200},     {2400, B2400},   {4800, B4800},
        {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600}, {115200, B115200},
        {230400, B230400}, {460800, B460800}, {921600, B921600},
    };
    for (const auto& r : kRates) {
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

// 8 data bits, no parity, one stop bit, no flow control, raw bytes; then raise DTR and purge.
int ConfigureSerial(int fd, int baud) {
    speed_t speed;
    // A rate below 8 baud would leave the raw-data time-out formula without a divisor.
    if (baud < 8 || !ToSpeed(baud, speed)) {
        return -1;
    }
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        return -1;
    }
    // Raw mode matters because packets are binary: line editing, echo or newline translation would
    // alter bytes on their way.
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    // CLOCAL ignores the modem status lines, so a cable without them still works; CREAD enables
    // the receiver.
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With both at zero a read returns at once with whatever is there. All waiting is done by poll
    // in the wire loops, which can then keep to their time limit.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) {
        return -1;
    }
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        return -1;
    }
    // Pseudo-terminals and some adapters have no modem lines; that is not a failure.
    int dtr = TIOCM_DTR;
    (void)ioctl(fd, TIOCMBIS, &dtr);
    // Drops bytes queued in both directions, which may have been received at another speed.
    // MQ_SetBaudrate comes through here too, so it must not be called in the middle of an
    // exchange.
    tcflush(fd, TCIOFLUSH);
    return 0;
}

// A bare name is looked up under /dev: "ttyS0" becomes "/dev/ttyS0", while a name that starts with
// a slash is used as it is.
std::string PortPath(const char* port) {
    std::string name(port);
    if (!name.empty() && name[0] == '/') {
        return name;
    }
    return "/dev/" + name;
}

int HexValue(uint8_t c) {
    // Expects the characters EncodeHex writes, 0-9 and A-F: 'F' is 0x46, less 0x37 gives 15. Other
    // characters are not detected here.
    return c >= 'A' ? c - 0x37 : c - 0x30;
}

// Two characters per byte, high half first: 0x3F becomes '3' then 'F'. out needs room for 2 *
// count bytes and gets no terminating zero.
void EncodeHex(const uint8_t* data, int count, uint8_t* out) {
    static const char kDigits[] = "0123456789ABCDEF";
    for (int i = 0; i < count; ++i) {
        out[2 * i] = static_cast<uint8_t>(kDigits[data[i] >> 4]);
        out[2 * i + 1] = static_cast<uint8_t>(kDigits[data[i] & 0x0F]);
    }
}

void DecodeHex(const uint8_t* wire, int pairs, uint8_t* out) {
    for (int i = 0; i < pairs; ++i) {
        out[i] = static_cast<uint8_t>((HexValue(wire[2 * i]) << 4) + HexValue(wire[2 * i + 1]));
    }
}

// True when the descriptor is ready or in error. Error and hang-up count as ready so that the
// caller's next read or write reports the actual cause. A wait broken by a signal starts again
// with the full time-out.
bool PollFd(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int r;
    do {
        r = poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    return r > 0 && (p.revents & (events | POLLERR | POLLHUP)) != 0;
}

int64_t Elapsed(int64_t start) {
    return NowMs() - start;
}

// Serial byte loop of reads: returns the wire bytes read, -1 when none.
int SerialReadWire(uint8_t* wire, int wireCount, unsigned limit) {
    MqLinkState& L = g_link;
    int64_t start = NowMs();
    int done = 0;
    int empty = 0;
    while (true) {
        // Waits for the time left, but at most one step of 100 ms: with 250 ms left it waits 100,
        // with 30 left it waits 30, and past the limit 0. Even a limit of 0 therefore gets one
        // attempt at reading.
        int64_t left = static_cast<int64_t>(limit) - Elapsed(start);
        int wait = static_cast<int>(left < kPortStepMs ? (left < 0 ? 0 : left) : kPortStepMs);
        // The result is not needed: the descriptor is non-blocking, so a read without data just
        // counts as an empty step.
        PollFd(L.serialFd, POLLIN, wait);
        ssize_t n = read(L.serialFd, wire + done, static_cast<size_t>(wireCount - done));
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (n > 0) {
            done += static_cast<int>(n);
            // Silence counts only once data has begun, and any new byte resets the count. The 21st
            // empty read in a row ends the transfer, so a broken-off reply does not use up a long
            // limit.
            empty = 0;
        } else if (done > 0 && ++empty > kMaxEmptySteps) {
            break;
        }
        // Called on each pass, also when no byte came in, so a progress function may see the same
        // count several times.
        if (L.serialReadProgress) {
            L.serialReadProgress(done, wireCount);
        }
        if (done == wireCount || Elapsed(start) >= limit) {
            break;
        }
    }
    return done == 0 ? -1 : done;
}

// Tries to write first and waits only when the port takes nothing. The end conditions match those
// of SerialReadWire: all sent, time up, a real error, or too many empty steps after a start.
int SerialWriteWire(const uint8_t* wire, int wireCount, unsigned limit) {
    MqLinkState& L = g_link;
    int64_t start = NowMs();
    int done = 0;
    int empty = 0;
    while (true) {
        ssize_t n = write(L.serialFd, wire + done, static_cast<size_t>(wireCount - done));
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            break;
        }
        if (n > 0) {
            done += static_cast<int>(n);
            empty = 0;
        } else {
            if (done > 0 && ++empty > kMaxEmptySteps) {
                break;
            }
            int64_t left = static_cast<int64_t>(limit) - Elapsed(start);
            PollFd(L.serialFd, POLLOUT,
                   static_cast<int>(left < kPortStepMs ? (left < 0 ? 0 : left) : kPortStepMs));
        }
        if (L.serialWriteProgress) {
            L.serialWriteProgress(done, wireCount);
        }
        if (done == wireCount || Elapsed(start) >= limit) {
            break;
        }
    }
    // A partial transfer returns its count even after an error; -1 means that not a single byte
    // went out.
    return done == 0 ? -1 : done;
}

// Socket loop of receives: wire bytes received (short when time ran out), -1 on failure.
int SocketReadWire(uint8_t* wire, int wireCount, unsigned limit) {
    MqLinkState& L = g_link;
    int64_t start = NowMs();
    int done = 0;
    while (done < wireCount) {
        // The limit is checked before the first recv, so a limit of 0 returns 0 without touching
        // the socket.
        if (Elapsed(start) >= limit) {
            break;
        }
        // MSG_DONTWAIT keeps recv from blocking, which leaves all waiting to PollFd and its
        // remaining time.
        ssize_t n = recv(L.socketFd, wire + done, static_cast<size_t>(wireCount - done), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return -1;
            }
            int64_t left = static_cast<int64_t>(limit) - Elapsed(start);
            if (left <= 0 || !PollFd(L.socketFd, POLLIN, static_cast<int>(left))) {
                return -1;
            }
            continue;
        }
        if (n == 0) {
            return -1; // the peer closed the connection
        }
        done += static_cast<int>(n);
        // Reached only after new bytes, so socket progress, unlike serial progress, rises with
        // each call.
        if (L.socketReadProgress) {
            L.socketReadProgress(done, wireCount);
        }
    }
    return done;
}

int SocketWriteWire(const uint8_t* wire, int wireCount, unsigned limit) {
    MqLinkState& L = g_link;
    int64_t start = NowMs();
    int done = 0;
    while (done < wireCount && Elapsed(start) < limit) {
        ssize_t n =
            send(L.socketFd, wire + done, static_cast<size_t>(wireCount - done), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                return -1;
            }
            int64_t left = static_cast<int64_t>(limit) - Elapsed(start);
            if (left <= 0 || !PollFd(L.socketFd, POLLOUT, static_cast<int>(left))) {
                return -1;
            }
            continue;
        }
        done += static_cast<int>(n);
        if (L.socketWriteProgress) {
            L.socketWriteProgress(done, wireCount);
        }
    }
    return done;
}

using WireIo = int (*)(uint8_t*, int, unsigned);
using WireOut = int (*)(const uint8_t*, int, unsigned);

// The wire form of count data bytes in ASCII-hex mode; false when it cannot be had.
bool WireBuffer(int count, std::vector<uint8_t>& wire) {
    // The wire count is twice the data count and is passed on as an int, so a larger count would
    // overflow in the callers.
    if (count > INT_MAX / 2) {
        return false;
    }
    try {
        wire.resize(static_cast<size_t>(count) * 2);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Reads count data bytes through a wire loop, decoding ASCII-hex pairs when ascii is set.
int ReadThrough(WireIo loop, bool ascii, uint8_t* buffer, int count, unsigned limit) {
    if (!ascii) {
        return loop(buffer, count, limit);
    }
    std::vector<uint8_t> wire;
    if (!WireBuffer(count, wire)) {
        return -1;
    }
    // The loop counts characters, the caller counts data bytes. If 5 bytes are wanted, 10
    // characters are asked for; should only 7 arrive, 3 bytes are decoded and the odd character is
    // dropped.
    int n = loop(wire.data(), count * 2, limit);
    if (n < 0) {
        return n;
    }
    DecodeHex(wire.data(), n / 2, buffer);
    return n / 2;
}

int WriteThrough(WireOut loop, bool ascii, const uint8_t* data, int count, unsigned limit) {
    if (!ascii) {
        return loop(data, count, limit);
    }
    std::vector<uint8_t> wire;
    if (!WireBuffer(count, wire)) {
        return -1;
    }
    EncodeHex(data, count, wire.data());
    int n = loop(wire.data(), count * 2, limit);
    // The hex copy may carry keys or passwords: it is not left behind in freed memory.
    OPENSSL_cleanse(wire.data(), wire.size());
    // Halved for the same reason as in ReadThrough: a byte counts as sent only when both its
    // characters went out.
    return n < 0 ? n : n / 2;
}

} // namespace

// Hands out the live state, not a copy, so a change made through the reference takes effect at
// once for the calls here.
MqLinkState& Link() {
    return g_link;
}

namespace {
// The serials of the serial-port and TCP links while open (0 while closed), and which of the two is
// the line in use: each open gives a new one, so a line opened again is another link.
std::atomic<uint64_t> g_serialPortSerial{0};
std::atomic<uint64_t> g_socketSerial{0};
// Follows linkKind, 1 for the socket and 0 for the serial port, as an atomic that LineSerial can
// read without touching g_link.
std::atomic<int> g_serialLineKind{0};
} // namespace

// Returns 0 while the current line is closed, even if the other one is open. Comparing a stored
// serial with this value tells whether the line is still the same opening.
uint64_t LineSerial() {
    return g_serialLineKind.load(std::memory_order_acquire) == 1 ? g_socketSerial.load(std::memory_order_acquire)
                                                                 : g_serialPortSerial.load(std::memory_order_acquire);
}

void ResetLink() {
    // Both serials go to 0, so LineSerial answers 0 whichever kind stays selected.
    g_serialPortSerial.store(0, std::memory_order_release);
    g_socketSerial.store(0, std::memory_order_release);
    if (g_link.serialFd >= 0) {
        close(g_link.serialFd);
    }
    if (g_link.socketFd >= 0) {
        close(g_link.socketFd);
    }
    // Puts each setting back to its default, callbacks and time-outs included. Both descriptors
    // must be closed before this, since the assignment overwrites their numbers.
    g_link = MqLinkState{};
    MQ_InitSysParameter();
}

int64_t NowMs() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so time limits built on it stay
    // correct. Its values mean something only as differences.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SleepMs(int ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

unsigned Remaining(int64_t deadline) {
    int64_t left = deadline - NowMs();
    // Stops at 0, since a negative rest converted to unsigned would become a very long wait.
    return left > 0 ? static_cast<unsigned>(left) : 0u;
}

bool CurrentAscii() {
    // Anything but 1 is treated as the serial port, here and in the four status functions below.
    // They pick the error code of the current line, so shared packet code need not know which line
    // it runs on.
    return g_link.linkKind == 1 ? g_link.socketAscii != 0 : g_link.serialAscii != 0;
}

int WriteFailedStatus() {
    return g_link.linkKind == 1 ? kSocketWrite : kSerialWrite;
}
int WriteShortStatus() {
    return g_link.linkKind == 1 ? kSocketWriteShort : kSerialWriteShort;
}
int ReadFailedStatus() {
    return g_link.linkKind == 1 ? kSocketRead : kSerialRead;
}
int ReadShortStatus() {
    return g_link.linkKind == 1 ? kSocketReadShort : kSerialReadShort;
}

unsigned GetRawDataTimeout(int64_t length) {
    constexpr int64_t kCap = INT_MAX;
    int64_t bytesPerSecond = g_link.baudRate / 8;
    if (length < 0) {
        length = 0;
    }
    // Allows twice the plain transfer time, counting 8 bits per byte, plus the generic time-out.
    // At 115200 baud that is 14400 bytes per second, so 513 bytes get 513 * 2000 / 14400 = 71 ms.
    // The 64-bit arithmetic keeps the product in range before the cap, and a rate below 8 yields
    // the cap instead of a division by zero.
    int64_t ms = bytesPerSecond > 0 ? length * 2000 / bytesPerSecond : kCap;
    ms += g_link.genericTimeout > 0 ? g_link.genericTimeout : 0;
    return static_cast<unsigned>(ms > kCap ? kCap : ms);
}

void SetSerialWriteProgress(ProgressSlot slot) {
    g_link.serialWriteProgress = slot;
}
void SetSerialReadProgress(ProgressSlot slot) {
    g_link.serialReadProgress = slot;
}
void SetSocketWriteProgress(ProgressSlot slot) {
    g_link.socketWriteProgress = slot;
}
void SetSocketReadProgress(ProgressSlot slot) {
    g_link.socketReadProgress = slot;
}

} // namespace mq

using mq::g_link;

extern "C" {

int MQ_InitCommPort(const char* port, int baud, int asciiMode) {
    // An open port is never replaced: MQ_CloseCommPort must come first, also after a call that
    // ended with kSerialConfig.
    if (g_link.serialFd >= 0 || port == nullptr || port[0] == '\0') {
        return mq::kSerialOpen;
    }
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps open from waiting for a carrier signal.
    int fd = open(mq::PortPath(port).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return mq::kSerialOpen;
    }
    (void)ioctl(fd, TIOCEXCL);
    g_link.serialFd = fd;
    if (mq::ConfigureSerial(fd, baud) != 0) {
        return mq::kSerialConfig; // the port stays open until MQ_CloseCommPort
    }
    g_link.baudRate = baud;
    g_link.serialAscii = asciiMode ? 1 : 0;
    g_link.linkKind = 0;
    // The serial is stored before the kind: a reader that sees the new kind then also sees the
    // serial belonging to it.
    mq::g_serialPortSerial.store(NextLinkSerial(), std::memory_order_release);
    mq::g_serialLineKind.store(0, std::memory_order_release);
    return 0;
}

int MQ_CloseCommPort(void) {
    if (g_link.serialFd >= 0) {
        tcflush(g_link.serialFd, TCIOFLUSH);
        close(g_link.serialFd);
        g_link.serialFd = -1;
    }
    // linkKind stays as it was, so transfers on a closed current port fail with -1 rather than
    // moving to the socket.
    mq::g_serialPortSerial.store(0, std::memory_order_release);
    return 0;
}

// Changes the host's side only and sends nothing to the module. The stored rate, on which
// GetRawDataTimeout depends, changes only after the port has accepted the new one.
int MQ_SetBaudrate(int baud) {
    if (g_link.serialFd < 0 || mq::ConfigureSerial(g_link.serialFd, baud) != 0) {
        return mq::kSerialConfig;
    }
    g_link.baudRate = baud;
    return 0;
}

int MQ_SetAsciiMode(int on) {
    // Applies to the current line alone; the other line keeps its own mode.
    if (g_link.linkKind == 1) {
        g_link.socketAscii = on;
    } else {
        g_link.serialAscii = on;
    }
    return on;
}

int MQ_GetCommHandle(void) {
    return g_link.serialFd;
}

// Uses the serial port whichever line is current. The result counts data bytes, also in ASCII
// mode, and may be less than count, so callers have to compare the two.
int MQ_ReadSerial(uint8_t* buffer, int count, unsigned timeLimitMs) {
    if (g_link.serialFd < 0 || buffer == nullptr || count <= 0) {
        return -1;
    }
    return mq::ReadThrough(mq::SerialReadWire, g_link.serialAscii != 0, buffer, count, timeLimitMs);
}

int MQ_WriteSerial(const uint8_t* data, int count, unsigned timeLimitMs) {
    if (g_link.serialFd < 0 || data == nullptr || count <= 0) {
        return -1;
    }
    return mq::WriteThrough(mq::SerialWriteWire, g_link.serialAscii != 0, data, count, timeLimitMs);
}

int MQ_ClearReadBuffer(void) {
    if (g_link.linkKind == 1) {
        // A reply that came after its time-out must not pass for the reply of the next command:
        // drop whatever already waits in the socket.
        if (g_link.socketFd >= 0) {
            uint8_t sink[512];
            // Ends as soon as nothing waits, on an error, or when the peer has closed; it does not
            // wait for bytes still on their way.
            while (recv(g_link.socketFd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        return 0;
    }
    if (g_link.serialFd < 0) {
        return -1;
    }
    tcflush(g_link.serialFd, TCIFLUSH);
    return 0;
}

int MQ_ClearWriteBuffer(void) {
    // Bytes already given to a TCP socket cannot be called back, so there is nothing to discard.
    if (g_link.linkKind == 1) {
        return 0;
    }
    if (g_link.serialFd < 0) {
        return -1;
    }
    tcflush(g_link.serialFd, TCOFLUSH);
    return 0;
}

// The old connection is gone even when the new arguments turn out to be invalid. linkKind changes
// only on success, so after a failure the previously current line stays selected.
int MQ_InitSocket(const char* ipv4Text, int port, int asciiMode) {
    // A new connection replaces the old one: the old socket is closed, not leaked.
    MQ_CloseSocket();
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    if (ipv4Text == nullptr || port <= 0 || port > 65535 ||
        inet_pton(AF_INET, ipv4Text, &addr.sin_addr) != 1) {
        return mq::kSocketConnect;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return mq::kSocketCreate;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    // Non-blocking mode is set before connect so that the attempt can be limited by
    // connectTimeoutMs instead of the system's own, much longer limit.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        close(fd);
        return mq::kSocketCreate;
    }
    int one = 1;
    // Sends small packets at once instead of holding them back to be merged. A failure would cost
    // only speed, so the result is not checked.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r != 0) {
        bool ok = false;
        // EINPROGRESS means the attempt is under way. The socket becomes writable when it ends,
        // whether it succeeded or failed, so SO_ERROR must be read to tell the two apart.
        if (errno == EINPROGRESS && mq::PollFd(fd, POLLOUT, g_link.connectTimeoutMs)) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
        if (!ok) {
            close(fd);
            g_link.socketFd = -1;
            return mq::kSocketConnect;
        }
    }
    g_link.socketFd = fd;
    g_link.socketAscii = asciiMode ? 1 : 0;
    g_link.linkKind = 1;
    mq::g_socketSerial.store(NextLinkSerial(), std::memory_order_release);
    mq::g_serialLineKind.store(1, std::memory_order_release);
    return 0;
}

int MQ_CloseSocket(void) {
    if (g_link.socketFd >= 0) {
        close(g_link.socketFd);
        g_link.socketFd = -1;
    }
    mq::g_socketSerial.store(0, std::memory_order_release);
    return 0;
}

int MQ_ReadSocket(uint8_t* buffer, int count, unsigned timeLimitMs) {
    if (g_link.socketFd < 0 || buffer == nullptr || count <= 0) {
        return -1;
    }
    return mq::ReadThrough(mq::SocketReadWire, g_link.socketAscii != 0, buffer, count, timeLimitMs);
}

int MQ_WriteSocket(const uint8_t* data, int count, unsigned timeLimitMs) {
    if (g_link.socketFd < 0 || data == nullptr || count <= 0) {
        return -1;
    }
    return mq::WriteThrough(mq::SocketWriteWire, g_link.socketAscii != 0, data, count, timeLimitMs);
}

// linkKind chooses the line: 0 is serial, 1 is the socket, and any other value fails without
// touching either.
int MQ_ReadData(uint8_t* buffer, int count, unsigned timeLimitMs) {
    switch (g_link.linkKind) {
    case 0:
        return MQ_ReadSerial(buffer, count, timeLimitMs);
    case 1:
        return MQ_ReadSocket(buffer, count, timeLimitMs);
    default:
        return -1;
    }
}

int MQ_WriteData(const uint8_t* data, int count, unsigned timeLimitMs) {
    switch (g_link.linkKind) {
    case 0:
        return MQ_WriteSerial(data, count, timeLimitMs);
    case 1:
        return MQ_WriteSocket(data, count, timeLimitMs);
    default:
        return -1;
    }
}

int MQ_SetProtocol(int packetKind, int moduleId) {
    // An unknown packet kind is ignored and the old one kept, yet the module id is still stored
    // and the result is 0. MQ_GetProtocol shows which kind is in force.
    if (packetKind >= 0 && packetKind <= 2) {
        g_link.packetKind = packetKind;
    }
    g_link.moduleId = moduleId;
    return 0;
}

int MQ_GetProtocol(void) {
    return g_link.packetKind;
}
int MQ_GetModuleID(void) {
    return g_link.moduleId;
}
int MQ_SetGenericCommandTimeout(int ms) {
    // Returns the value just stored, not the former one, as do the other setters below. Negative
    // values are accepted; GetRawDataTimeout counts them as 0.
    return g_link.genericTimeout = ms;
}
int MQ_GetGenericCommandTimeout(void) {
    return g_link.genericTimeout;
}
int MQ_SetInputCommandTimeout(int ms) {
    return g_link.inputTimeout = ms;
}
int MQ_GetInputCommandTimeout(void) {
    return g_link.inputTimeout;
}
int MQ_SetNetworkDelay(int ms) {
    return g_link.networkDelay = ms;
}
int MQ_GetNetworkDelay(void) {
    // The delay applies to the serial line only. The stored value survives a spell on TCP and
    // counts again once the serial port is current.
    return g_link.linkKind == 1 ? 0 : g_link.networkDelay;
}
int MQ_SetDefaultPacketSize(int bytes) {
    return g_link.defaultPacketSize = bytes;
}
int MQ_GetDefaultPacketSize(void) {
    return g_link.defaultPacketSize;
}

int MQ_Reconnect(void) {
    // Everything read from the module of the previous connection is forgotten: the parameter
    // cache and the output-event cache.
    MQ_InitSysParameter();
    // Without this, MQ_SetOutputEvent could find matching values from the former module and never
    // send them to the new one. No connection is opened or closed here.
    MQ_InitIO();
    return 0;
}

MQPacketCallback MQ_SetSendPacketCallback(MQPacketCallback callback) {
    // Returns the callback just installed, as do the setters below; whoever wants to restore an
    // earlier one must keep it beforehand.
    return g_link.sendPacketCallback = callback;
}
MQPacketCallback MQ_SetReceivePacketCallback(MQPacketCallback callback) {
    return g_link.receivePacketCallback = callback;
}
MQDataPacketCallback MQ_SetSendDataPacketCallback(MQDataPacketCallback callback) {
    return g_link.sendDataPacketCallback = callback;
}
MQDataPacketCallback MQ_SetReceiveDataPacketCallback(MQDataPacketCallback callback) {
    return g_link.receiveDataPacketCallback = callback;
}
MQRawDataCallback MQ_SetSendRawDataCallback(MQRawDataCallback callback) {
    return g_link.sendRawDataCallback = callback;
}
MQRawDataCallback MQ_SetReceiveRawDataCallback(MQRawDataCallback callback) {
    return g_link.receiveRawDataCallback = callback;
}

} // extern "C"
