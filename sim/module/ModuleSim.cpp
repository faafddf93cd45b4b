/*
 * Plays reader modules on a pseudo-terminal or a loopback TCP connection. A worker thread collects
 * the incoming bytes, joins hex digits on an ASCII line, checks the frames and hands each request
 * to the handler for its command. Handlers answer through a context object, where the fault
 * settings can delay, bend or replace the reply. Modules, handlers and recorded requests share one
 * mutex, which is held while a handler runs, so handlers must not lock it again. The base handlers
 * and descriptors are set up before the thread starts, and the destructor joins the thread before
 * closing them.
 */
#include "module/ModuleSim.h"

#include "guard/WriteGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace portavia::sim {

namespace {

constexpr uint8_t kPlainStart = 0x40;
constexpr uint8_t kNetStart = 0x41;
constexpr uint8_t kEnd = 0x0A;

constexpr uint8_t kFlagOk = 0x61;
constexpr uint8_t kFlagNotFound = 0x69;
constexpr uint8_t kFlagMismatch = 0x6A;
constexpr uint8_t kFlagUnsupported = 0x75;
constexpr uint8_t kFlagDataBad = 0x82;
constexpr uint8_t kFlagDataOk = 0x83;
constexpr uint8_t kFlagLocked = 0xA1;

constexpr uint8_t kCmdWriteParam = 1;
constexpr uint8_t kCmdSave = 2;
constexpr uint8_t kCmdReadParam = 3;
constexpr uint8_t kCmdProbe = 4;
constexpr uint8_t kCmdCalibrate = 26;
constexpr uint8_t kCmdSetTime = 58;
constexpr uint8_t kCmdGetTime = 59;
constexpr uint8_t kCmdCancel = 0x60;
constexpr uint8_t kCmdSearch = 133;
constexpr uint8_t kCmdUnlock = 176;
constexpr uint8_t kCmdLock = 177;
constexpr uint8_t kCmdChangePassword = 178;
constexpr uint8_t kCmdReadChallenge = 181;
constexpr uint8_t kCmdWriteChallenge = 182;
constexpr uint8_t kCmdReset = 208;

int64_t Now() {
    using namespace std::chrono;
    // A steady clock keeps the deadlines right when the host's wall clock is changed.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Push32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) {
        v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    }
}

uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

// Leaves out untouched and returns false for a rate not listed; FillWire then discards what comes
// in as sent at another rate.
bool SpeedOf(int baud, speed_t& out) {
    switch (baud) {
    case 9600:
        out = B9600;
        return true;
    case 19200:
        out = B19200;
        return true;
    case 38400:
        out = B38400;
        return true;
    case 57600:
        out = B57600;
        return true;
    case 115200:
        out = B115200;
        return true;
    case 4800:
        out = B4800;
        return true;
    case 2400:
        out = B2400;
        return true;
    default:
        return false;
    }
}

int HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    // Lower-case letters are refused too, so an ASCII line treats them as noise.
    return -1;
}

// A 16-byte key followed by its 16-bit sum.
bool KeyWithSum(const uint8_t* p, std::array<uint8_t, 16>& key) {
    std::memcpy(key.data(), p, 16);
    // Needs 18 readable bytes, the sum low byte first and cut to 16 bits. The key is filled even
    // when the sum is wrong, so callers may use it only after true.
    return static_cast<uint16_t>(Sum(p, 16)) == static_cast<uint16_t>(p[16] | p[17] << 8);
}

} // namespace

// ---- line ----

std::unique_ptr<ModuleSim> ModuleSim::CreatePty(int baud, bool ascii) {
    std::unique_ptr<ModuleSim> sim(new ModuleSim());
    sim->pty_ = true;
    sim->baud_ = baud;
    sim->ascii_ = ascii;
    int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return nullptr;
    }
    char name[128];
    if (ptsname_r(fd, name, sizeof name) != 0) {
        close(fd);
        return nullptr;
    }
    // With a non-blocking descriptor a full line makes write return at once, so the time limit in
    // WriteWire can take effect.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    sim->masterFd_ = fd;
    sim->slavePath_ = name;
    // Each open of the line's path is a new line for the write guard.
    sim->openWatchFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The line works without the watch too, but then an open no longer marks a new line and the
    // reads noted before it stay valid.
    if (sim->openWatchFd_ >= 0 && inotify_add_watch(sim->openWatchFd_, name, IN_OPEN) < 0) {
        close(sim->openWatchFd_);
        sim->openWatchFd_ = -1;
    }
    sim->Start();
    return sim;
}

std::unique_ptr<ModuleSim> ModuleSim::CreateTcp(bool ascii) {
    std::unique_ptr<ModuleSim> sim(new ModuleSim());
    sim->ascii_ = ascii;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname reads back which one it was.
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return nullptr;
    }
    sim->listenFd_ = fd;
    sim->port_ = ntohs(a.sin_port);
    sim->Start();
    return sim;
}

ModuleSim::~ModuleSim() {
    stop_ = true;
    // A simulator whose factory gave up before Start has no thread to join. Otherwise the join
    // must come before the closes, or the thread could go on using a closed descriptor number.
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {masterFd_, listenFd_, connFd_, openWatchFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ModuleSim::Start() {
    RegisterBaseHandlers();
    thread_ = std::thread([this] { Run(); });
}

namespace {

// Parameter 113 for a line rate ('1' 9600 .. '5' 115200; another rate as 115200).
int32_t BaudCode(int baud) {
    // 38400 stands at index 2 and gives '1' + 2 = '3'.
    const int rates[] = {9600, 19200, 38400, 57600};
    for (int i = 0; i < 4; ++i) {
        if (rates[i] == baud) {
            return '1' + i;
        }
    }
    return '5';
}

} // namespace

SimModule& ModuleSim::AddModule(uint16_t id, bool networkMode) {
    std::lock_guard<std::mutex> g(mu_);
    SimModule m;
    m.id = id;
    m.networkMode = networkMode;
    // These start as the character '0', and some are overwritten below, so this loop must come
    // first. The map also decides which parameters exist: 99 is not entered, so reads and writes
    // of it are answered as not found.
    for (int p : {98,  100, 101, 102, 103, 104, 108, 111, 113, 117, 119, 120, 128, 129, 130,
                  132, 133, 134, 135, 136, 137, 138, 144, 145, 146, 147, 148, 150, 151, 152}) {
        m.params[p] = '0';
    }
    // The system settings as a Quillet Smart (the identity below) leaves the factory: 10 s scan
    // wait, automatic normal security, moderate image quality, 1:1 verification after an ID (with
    // the Wiegand input and the card's ID mode on the I/O and card sides), no authentication
    // time-out, highest sensitivity, automatic fast identification, no fake-finger check; the rate
    // is the line's.
    m.params[98] = '0' + 10;
    m.params[102] = 'P';
    m.params[128] = '7';
    m.params[129] = '1';
    m.params[132] = '0';
    m.params[145] = '1';
    m.params[147] = '6';
    m.params[113] = BaudCode(baud_);
    m.params[109] = id;
    // Four characters in one value with a zero byte in between: 0x53003345.
    m.params[110] = 'S' << 24 | '3' << 8 | 'E';
    m.params[114] = '1';
    m.params[115] = 0;
    m.params[116] = 1000;
    m.params[118] = ascii_ ? '1' : '0';
    m.params[131] = networkMode ? '1' : '0';
    for (int i = 0; i < 32; ++i) {
        m.challenge[i] = static_cast<uint8_t>(0xC0 + i);
        // The factor runs from 1 to 15, so the product fits a byte: 0x11 * 15 = 0xFF, and i = 15
        // starts again at 0x11.
        m.resetCode[i] = static_cast<uint8_t>(0x11 * (i % 15 + 1));
    }
    modules_.push_back(m);
    // The modules sit in a deque, so the reference survives further additions at the end. The lock
    // ends with this return and does not cover what the caller does with it.
    return modules_.back();
}

// Replaces a handler already set for the command, base handlers included. It takes the mutex, so a
// handler must not call it.
void ModuleSim::SetHandler(uint8_t command, ModuleHandler handler) {
    std::lock_guard<std::mutex> g(mu_);
    handlers_[command] = std::move(handler);
}

void ModuleSim::AddValueSource(ValueSource source) {
    std::lock_guard<std::mutex> g(mu_);
    valueSources_.push_back(std::move(source));
}

// Expects the mutex to be held. The parameter names must match those the parameter handlers pass
// to the guard, or a restart could not be matched with later writes. Sources run after the
// parameters and can overwrite an entry of the same name.
std::map<std::string, SimValue> ModuleSim::Values(const SimModule& m) const {
    std::map<std::string, SimValue> values;
    for (const auto& [id, value] : m.params) {
        values["parameter " + std::to_string(id)] = {value};
    }
    for (const ValueSource& source : valueSources_) {
        source(m, values);
    }
    return values;
}

std::string ModuleSim::Named(const std::string& key, uint16_t id) const {
    return key + " of reader " + std::to_string(id);
}

// Takes a snapshot of the values on both sides of the change, all under one lock, so no request
// from the line falls in between. The change must therefore not call anything that locks the
// mutex. An unknown reader throws before the change has run.
void ModuleSim::RestartWithOtherValues(uint16_t id, const std::function<void()>& change) {
    std::lock_guard<std::mutex> g(mu_);
    const SimModule* m = Find(id);
    if (m == nullptr) {
        throw std::invalid_argument("module simulator: no reader " + std::to_string(id));
    }
    const std::map<std::string, SimValue> before = Values(*m);
    change();
    restarts_[id].restarted(before, Values(*m));
    // After a restart the reads noted earlier no longer count, so a value has to be read again
    // before it is written.
    lineReads_.erase(id);
}

// Takes no lock itself: callers hold the mutex. Of several modules with the same ID the first
// added is found.
SimModule* ModuleSim::Find(uint16_t id) {
    for (auto& m : modules_) {
        if (m.id == id) {
            return &m;
        }
    }
    return nullptr;
}

std::vector<ModuleRequest> ModuleSim::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    // A copy, since the worker thread may append as soon as the lock is released.
    return requests_;
}

void ModuleSim::ClearRequests() {
    std::lock_guard<std::mutex> g(mu_);
    requests_.clear();
}

// Moves what the line delivers into wire_. On a pseudo-terminal, bytes that come while the
// line runs at another rate than the modules' are garbage to them and are thrown away.
bool ModuleSim::FillWire(int timeoutMs) {
    if (pty_) {
        pollfd p{masterFd_, POLLIN, 0};
        int r = poll(&p, 1, timeoutMs);
        if (r <= 0) {
            return false;
        }
        // Poll returns at once in this state instead of waiting, so the short sleep keeps the
        // thread from spinning.
        if (!(p.revents & POLLIN)) {
            Sleep(5); // no terminal side open yet, or it was closed
            return false;
        }
        uint8_t buf[512];
        ssize_t n = read(masterFd_, buf, sizeof buf);
        if (n <= 0) {
            Sleep(5);
            return false;
        }
        // The PC opened the path before it wrote what came: the open is told by now.
        if (openWatchFd_ >= 0) {
            char events[1024];
            // Empties the queue, as several opens count as one new line. The flag is used up by
            // the next dispatched request, and it is set even when the bytes just read are thrown
            // away below.
            while (read(openWatchFd_, events, sizeof events) > 0) {
                newLine_ = true;
            }
        }
        termios tio{};
        speed_t mine;
        // The terminal settings read from the master side are those the other side has set. On a
        // mismatch the bytes are merely counted, and a waiting half of a hex pair is dropped with
        // them.
        if (tcgetattr(masterFd_, &tio) != 0 || !SpeedOf(baud_, mine) || cfgetospeed(&tio) != mine) {
            otherRate_ += n;
            pendingHigh_ = -1;
            return false;
        }
        wire_.insert(wire_.end(), buf, buf + n);
        return true;
    }
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {connFd_, POLLIN, 0}};
    // Without a connection the second entry holds no valid descriptor and is left out of the poll.
    int r = poll(p, connFd_ >= 0 ? 2 : 1, timeoutMs);
    if (r <= 0) {
        return false;
    }
    if (p[0].revents & POLLIN) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            // A newcomer replaces the current connection. Buffered bytes and a half hex pair are
            // dropped too, or the start of an old frame would be joined to the new connection's
            // bytes. This close is not added to closedConnections_.
            if (connFd_ >= 0) {
                close(connFd_);
            }
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            connFd_ = fd;
            repliesBeforeClose_ = 0;
            wire_.clear();
            pendingHigh_ = -1;
            newLine_ = true;
        }
        return false;
    }
    if (connFd_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        uint8_t buf[512];
        ssize_t n = recv(connFd_, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) {
            // Zero means the peer closed the connection. EAGAIN and EINTR are passing conditions
            // and leave it open.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                close(connFd_);
                connFd_ = -1;
                ++closedConnections_;
            }
            return false;
        }
        wire_.insert(wire_.end(), buf, buf + n);
        return true;
    }
    return false;
}

// Serves buffered bytes first, even when the time is already up, and then waits for more. On an
// ASCII line two digits make one byte: '4' is kept in pendingHigh_ until '1' completes 0x41. That
// half lives in the object, so a pair split by a timeout is still joined in the next call.
bool ModuleSim::ReadByte(uint8_t& b, int timeoutMs) {
    int64_t deadline = Now() + timeoutMs;
    while (!stop_) {
        while (!wire_.empty()) {
            uint8_t c = wire_.front();
            wire_.pop_front();
            if (!ascii_) {
                b = c;
                return true;
            }
            int d = HexDigit(c);
            if (d < 0) {
                pendingHigh_ = -1; // not a hex digit: noise on an ASCII line
                continue;
            }
            if (pendingHigh_ < 0) {
                pendingHigh_ = d;
                continue;
            }
            b = static_cast<uint8_t>(pendingHigh_ << 4 | d);
            pendingHigh_ = -1;
            return true;
        }
        int64_t left = deadline - Now();
        if (left <= 0) {
            return false;
        }
        // Waits in slices of at most 50 ms, so that a stop request is noticed during a long
        // timeout.
        FillWire(static_cast<int>(left < 50 ? left : 50));
    }
    return false;
}

void ModuleSim::WriteLine(const uint8_t* data, size_t length) {
    std::vector<uint8_t> out;
    if (ascii_) {
        static const char kDigits[] = "0123456789ABCDEF";
        for (size_t i = 0; i < length; ++i) {
            out.push_back(static_cast<uint8_t>(kDigits[data[i] >> 4]));
            out.push_back(static_cast<uint8_t>(kDigits[data[i] & 15]));
        }
    } else {
        out.assign(data, data + length);
    }
    // The interval applies to what goes on the wire, not to frame bytes: a 13-byte frame on an
    // ASCII line is 26 characters with 25 pauses.
    const int drip = faults_.byteIntervalMs;
    if (drip <= 0) {
        WriteWire(out.data(), out.size());
        return;
    }
    for (size_t i = 0; i < out.size() && !stop_; ++i) {
        if (i > 0) {
            Sleep(drip);
        }
        WriteWire(&out[i], 1);
    }
}

void ModuleSim::WriteWire(const uint8_t* bytes, size_t length) {
    const std::vector<uint8_t> out(bytes, bytes + length);
    int fd = pty_ ? masterFd_ : connFd_;
    size_t done = 0;
    // A peer that stops reading holds the thread for about two seconds at most; the rest of the
    // bytes is then dropped without a report. With no connection the descriptor is -1 and the loop
    // does not start.
    int64_t deadline = Now() + 2000;
    while (fd >= 0 && done < out.size() && Now() < deadline) {
        ssize_t n = pty_ ? write(fd, out.data() + done, out.size() - done)
                         : send(fd, out.data() + done, out.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            break;
        } else {
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 20);
        }
    }
}

// Lays out start, optional ID, command, param, size, flag, sum and end. That makes 1 + 1 + 4 + 4 +
// 1 + 1 + 1 = 13 bytes, or 15 with the two ID bytes. ReadFrame relies on these lengths.
std::vector<uint8_t> ModuleSim::BuildFrame(bool network, uint16_t id, uint8_t command, int32_t param,
                                           int32_t size, uint8_t flag, bool badSum, bool badEnd) const {
    std::vector<uint8_t> f;
    f.push_back(network ? kNetStart : kPlainStart);
    if (network) {
        f.push_back(static_cast<uint8_t>(id));
        f.push_back(static_cast<uint8_t>(id >> 8));
    }
    f.push_back(command);
    Push32(f, static_cast<uint32_t>(param));
    Push32(f, static_cast<uint32_t>(size));
    f.push_back(flag);
    // The low 8 bits of the sum of all bytes before it, the start byte included.
    f.push_back(static_cast<uint8_t>(Sum(f.data(), f.size()) + (badSum ? 1 : 0)));
    f.push_back(badEnd ? 0x0B : kEnd);
    return f;
}

// Waits up to timeoutMs for the first byte and 500 ms for each later one. A byte that is no start
// byte is used up and gives false, so repeated calls move along the line until a frame begins. A
// frame with a wrong sum or end is dropped whole.
bool ModuleSim::ReadFrame(ModuleRequest& out, int timeoutMs) {
    uint8_t b;
    if (!ReadByte(b, timeoutMs) || (b != kPlainStart && b != kNetStart)) {
        return false;
    }
    bool network = b == kNetStart;
    size_t length = network ? 15 : 13;
    std::vector<uint8_t> f{b};
    while (f.size() < length) {
        if (!ReadByte(b, 500)) {
            return false;
        }
        f.push_back(b);
    }
    if (static_cast<uint8_t>(Sum(f.data(), length - 2)) != f[length - 2] || f[length - 1] != kEnd) {
        return false;
    }
    // Past the start byte, and the ID if there is one, both kinds of frame have the same layout.
    const uint8_t* p = network ? f.data() + 3 : f.data() + 1;
    out.network = network;
    out.moduleId = network ? static_cast<uint16_t>(f[1] | f[2] << 8) : 0;
    out.command = p[0];
    out.param = static_cast<int32_t>(Le32(p + 1));
    out.size = static_cast<int32_t>(Le32(p + 5));
    out.flag = p[9];
    out.bytes = f;
    return true;
}

void ModuleSim::Run() {
    while (!stop_) {
        ModuleRequest r;
        // Reading happens without the mutex, so other threads can get at the state while the line
        // is idle. From here to the end of the round it is held, including the delays and further
        // reads of a handler.
        if (!ReadFrame(r, 50)) {
            continue;
        }
        std::lock_guard<std::mutex> g(mu_);
        requests_.push_back(r);
        Dispatch(r);
        if (faults_.closeAfterReplies < 0) {
            // Counts dispatched requests, whether or not they got an answer: with 2 the connection
            // closes after the second. The unread rest is cleared so it cannot run into the next
            // connection.
            repliesBeforeClose_ = 0;
        } else if (!pty_ && connFd_ >= 0 && ++repliesBeforeClose_ >= faults_.closeAfterReplies) {
            close(connFd_);
            connFd_ = -1;
            repliesBeforeClose_ = 0;
            wire_.clear();
        }
    }
}

void ModuleSim::Dispatch(const ModuleRequest& request) {
    // The flag is taken and cleared in one step, before the request is handled, so that even the
    // first write on a new line is checked against an empty list of reads.
    if (newLine_.exchange(false)) {
        lineReads_.clear();
    }
    if (faults_.silent) {
        return;
    }
    // A search addressed to ID 0 goes to the whole line and may be answered by several modules, so
    // it is handled before a single module is picked.
    if (request.network && request.command == kCmdSearch && request.moduleId == 0) {
        Search(request);
        return;
    }
    SimModule* module = nullptr;
    if (request.network) {
        module = Find(request.moduleId);
    } else {
        for (auto& m : modules_) {
            // A frame without an address goes to the lowest ID among the modules outside network
            // mode: of 5 and 3, module 3 answers. An addressed frame finds its module in either
            // mode. When none fits, the line stays quiet.
            if (!m.networkMode && (!module || m.id < module->id)) {
                module = &m;
            }
        }
    }
    if (!module) {
        return;
    }
    ModuleContext ctx(*this, request, *module);
    // These must get through to a locked module, as they are the ways to open it again.
    bool allowedLocked = request.command == kCmdUnlock || request.command == kCmdReadChallenge ||
                         request.command == kCmdWriteChallenge;
    if (module->locked && !allowedLocked) {
        ctx.Reply(kFlagLocked);
        return;
    }
    if (auto refuse = faults_.refuseNth.find(request.command); refuse != faults_.refuseNth.end()) {
        // Refuses one request by its position: with 2 the first passes, the second is refused and
        // the third passes again. Requests turned away by the lock above are not counted.
        if (++faults_.refuseSeen[request.command] == refuse->second) {
            ctx.Reply(kFlagMismatch);
            return;
        }
    }
    auto h = handlers_.find(request.command);
    if (h == handlers_.end()) {
        ctx.Reply(kFlagUnsupported);
        return;
    }
    h->second(ctx);
}

// Every module whose id is not in the known list answers with 'A', its id and a sum byte.
void ModuleSim::Search(const ModuleRequest& request) {
    std::vector<uint16_t> known;
    if (request.param > 0) {
        std::vector<uint8_t> block;
        // Runs one byte past param to take in the end byte. For the known IDs 1 and 2 param is 4
        // and the block is 01 00 02 00 0A.
        for (int i = 0; i <= request.param; ++i) {
            uint8_t b;
            if (!ReadByte(b, 1000)) {
                return;
            }
            block.push_back(b);
        }
        if (block.back() != kEnd) {
            return;
        }
        // Takes the IDs in pairs of bytes, low byte first; the bound leaves out an odd last byte.
        for (int i = 0; i + 1 < request.param; i += 2) {
            known.push_back(static_cast<uint16_t>(block[i] | block[i + 1] << 8));
        }
    }
    for (auto& m : modules_) {
        bool isKnown = false;
        for (uint16_t k : known) {
            isKnown = isKnown || k == m.id;
        }
        if (isKnown) {
            continue;
        }
        uint8_t a[4] = {0x41, static_cast<uint8_t>(m.id), static_cast<uint8_t>(m.id >> 8), 0};
        // The sum wraps at 8 bits. ID 258 is sent as 41 02 01 44.
        a[3] = static_cast<uint8_t>(a[0] + a[1] + a[2]);
        WriteLine(a, 4);
    }
}

// Writes straight to the wire without hex encoding, and none of the bytes is a frame start. It
// ends on a stop, a write error or any event from the other side. The mutex is held all the while,
// so other threads asking for the state have to wait.
void ModuleSim::WriteEndlessNoise() {
    const int fd = pty_ ? masterFd_ : connFd_;
    const uint8_t burst[8] = {0x90, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97};
    const int drip = faults_.byteIntervalMs;
    for (size_t i = 0; fd >= 0 && !stop_; ++i) {
        // With a drip interval one byte goes out per round, picked by i % 8; otherwise all eight
        // go at once.
        const size_t length = drip > 0 ? 1 : sizeof burst;
        const ssize_t n = pty_
                              ? write(fd, burst + (drip > 0 ? i % 8 : 0), length)
                              : send(fd, burst + (drip > 0 ? i % 8 : 0), length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        }
        Sleep(drip > 0 ? drip : 1);
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            return; // the PC wrote again, or hung up
        }
    }
}

// ---- context ----

void ModuleContext::Reply(uint8_t flag, int32_t param, int32_t size) {
    // The faults are applied in a fixed order: delay, endless noise in place of the reply, size, a
    // stray frame, noise bytes, inserted garbage, cut. Changing the order changes which of them
    // can be combined.
    const ModuleFaults& f = sim.faults_;
    if (f.replyDelayMs > 0) {
        Sleep(f.replyDelayMs);
    }
    if (f.endlessNoise) {
        sim.WriteEndlessNoise();
        return;
    }
    if (f.announcedSize) {
        size = *f.announcedSize;
    }
    // A well-formed frame under another ID ahead of the real reply. Plain frames carry no ID, so
    // it makes sense for addressed requests alone.
    if (request.network && f.strayReplyId >= 0) {
        auto stray = sim.BuildFrame(true, static_cast<uint16_t>(f.strayReplyId), request.command, 0, 0, 0x80);
        sim.WriteLine(stray.data(), stray.size());
    }
    std::vector<uint8_t> out;
    for (int i = 0; i < f.noiseBytes; ++i) {
        // Values from 0x90 to 0x9F, so none can be taken for a start byte.
        out.push_back(static_cast<uint8_t>(0x90 + i % 16));
    }
    auto frame = sim.BuildFrame(request.network, module.id, request.command, param, size, flag, f.badChecksum,
                                f.badEndByte);
    if (!f.garbageInsideReply.empty()) {
        // Put in after the sum was made, which therefore does not cover it. Position 4 is just
        // behind the command in an addressed frame and inside param in a plain one.
        frame.insert(frame.begin() + 4, f.garbageInsideReply.begin(), f.garbageInsideReply.end());
    }
    // The cut counts inserted garbage but not the noise before the frame. A limit at or above the
    // frame's length has no effect.
    if (f.silenceAfterBytes >= 0 && static_cast<size_t>(f.silenceAfterBytes) < frame.size()) {
        frame.resize(static_cast<size_t>(f.silenceAfterBytes));
    }
    out.insert(out.end(), frame.begin(), frame.end());
    sim.WriteLine(out.data(), out.size());
}

// The timeout holds for each byte, not for the block. On a failure out keeps the bytes that did
// arrive. The end byte is checked but not stored.
bool ModuleContext::ReadRawBlock(size_t n, std::vector<uint8_t>& out, bool withEnd, int timeoutMs) {
    out.clear();
    uint8_t b;
    for (size_t i = 0; i < n; ++i) {
        if (!sim.ReadByte(b, timeoutMs)) {
            return false;
        }
        out.push_back(b);
    }
    if (withEnd) {
        return sim.ReadByte(b, timeoutMs) && b == kEnd;
    }
    return true;
}

void ModuleContext::WriteBytes(const std::vector<uint8_t>& data) {
    sim.WriteLine(data.data(), data.size());
}

bool ModuleContext::AcceptDataChunk(std::vector<uint8_t>& chunk) {
    // The size comes from the request, so it is limited to 1 MiB before the block is read.
    if (request.size < 0 || request.size > (1 << 20)) {
        return false;
    }
    std::vector<uint8_t> all;
    if (!ReadRawBlock(static_cast<size_t>(request.size) + 4, all, false)) {
        return false;
    }
    chunk.assign(all.begin(), all.end() - 4);
    // The last four bytes are the sum of the rest, lowest byte first. A wrong sum is answered with
    // kFlagDataBad and leaves the bytes in chunk, so callers must look at the result. After a
    // timeout there is no answer at all.
    bool good = Sum(chunk.data(), chunk.size()) == Le32(all.data() + chunk.size());
    auto ack =
        sim.BuildFrame(request.network, module.id, request.command, 0, 0, good ? kFlagDataOk : kFlagDataBad);
    sim.WriteLine(ack.data(), ack.size());
    return good;
}

bool ModuleContext::SendDataChunks(uint8_t command, const std::vector<uint8_t>& data, size_t chunkLength) {
    if (chunkLength == 0) {
        return false;
    }
    // Rounds up: 1000 bytes in chunks of 256 make 4, the last with 232. Empty data makes none, so
    // nothing is sent and the result is true.
    size_t count = (data.size() + chunkLength - 1) / chunkLength;
    for (size_t i = 0; i < count; ++i) {
        size_t off = i * chunkLength;
        size_t len = std::min(chunkLength, data.size() - off);
        // The count fills the low half of param and the index the high half: the second of 4
        // chunks has 0x00010004. The count must therefore fit 16 bits.
        auto head = sim.BuildFrame(request.network, module.id, command, static_cast<int32_t>(count | i << 16),
                                   static_cast<int32_t>(len), 0);
        std::vector<uint8_t> out(head);
        out.insert(out.end(), data.begin() + static_cast<long>(off),
                   data.begin() + static_cast<long>(off + len));
        Push32(out, Sum(data.data() + off, len));
        sim.WriteLine(out.data(), out.size());
        ModuleRequest ack;
        // The next chunk waits for this acknowledgement, of which only the flag is checked. It is
        // read here directly, so it does not show up among the recorded requests.
        if (!sim.ReadFrame(ack, 2000) || ack.flag != kFlagDataOk) {
            return false;
        }
    }
    return true;
}

void ModuleContext::NoteRead(const std::string& key) {
    // Kept under the module's current ID, so a module that changes its ID begins with no reads
    // noted.
    sim.lineReads_[module.id].insert(key);
}

bool ModuleContext::Knows(const std::string& key) const {
    const auto it = sim.lineReads_.find(module.id);
    return it != sim.lineReads_.end() && it->second.count(key) != 0;
}

// Must run before the new value is stored, since held is what the module has up to now. It reports
// a key that was not read on this line, then one the restart record calls stale. A separate
// readKey lets a read under another name count for this write.
void ModuleContext::GuardWrite(const std::string& key, const SimValue& written, const SimValue& held,
                               const std::string& readKey) {
    const std::string named = sim.Named(key, module.id);
    if (!Knows(readKey.empty() ? key : readKey)) {
        reportUnreadWrite(named + " written without a read on this line");
    }
    ValueRestarts& restarts = sim.restarts_[module.id];
    if (const std::string stale = restarts.stale(key, written, held, named); !stale.empty()) {
        reportUnreadWrite(stale);
    }
    restarts.landed(key, written);
    // A written value counts as known, so writing it again needs no read in between.
    NoteRead(key);
}

void ModuleContext::GuardClear(const std::string& key) {
    // Checks the read alone; unlike GuardWrite it notes nothing afterwards.
    if (!Knows(key)) {
        reportUnreadWrite(sim.Named(key, module.id) + " cleared without a read on this line");
    }
}

// ---- the commands of the base family ----

void ModuleSim::RegisterBaseHandlers() {
    // No lock is taken: Start calls this before the thread runs and before the factory hands the
    // object out.
    auto& h = handlers_;
    h[kCmdReadParam] = [](ModuleContext& c) {
        // The flag byte carries the parameter number and the reply's size field its value.
        auto it = c.module.params.find(c.request.flag);
        if (it == c.module.params.end()) {
            c.Reply(kFlagNotFound);
        } else {
            c.NoteRead("parameter " + std::to_string(c.request.flag));
            c.Reply(kFlagOk, 0, it->second);
        }
    };
    h[kCmdWriteParam] = [](ModuleContext& c) {
        int id = c.request.flag;
        int32_t v = c.request.size;
        auto it = c.module.params.find(id);
        if (it == c.module.params.end()) {
            c.Reply(kFlagNotFound);
            return;
        }
        // Stands before the assignment so that the old value is still there to compare.
        c.GuardWrite("parameter " + std::to_string(id), {v}, {it->second});
        it->second = v;
        if (id == 109) {
            c.module.id = static_cast<uint16_t>(v); // answers with its new id already
        }
        c.Reply(kFlagOk, 0, v);
        // Line settings change once the answer is out.
        if (id == 118) {
            c.sim.SetAscii(v != '0');
            // The encoding belongs to the whole line, so parameter 118 is kept the same in every
            // module.
            for (auto& m : c.sim.modules_) {
                m.params[118] = v;
            }
        } else if (id == 131) {
            c.module.networkMode = v != '0';
        }
    };
    h[kCmdSave] = [](ModuleContext& c) {
        c.module.saved = c.module.params;
        ++c.module.saveCount;
        c.Reply(kFlagOk);
        // The rate changes after the reply has gone out. '3' gives index 2 and so 38400; a code
        // outside '1' to '5' leaves the rate alone. From then on bytes sent at the old rate are
        // discarded.
        if (c.sim.baudFollowsParam_) {
            static constexpr int kRates[] = {9600, 19200, 38400, 57600, 115200};
            const int code = c.module.params.count(113) ? c.module.params[113] - '1' : -1;
            if (code >= 0 && code < 5) {
                c.sim.baud_ = kRates[code];
            }
        }
    };
    h[kCmdProbe] = [](ModuleContext& c) { c.Reply(kFlagOk); };
    h[kCmdCancel] = [](ModuleContext& c) { c.Reply(kFlagOk); };
    h[kCmdCalibrate] = [](ModuleContext& c) {
        ++c.module.calibrations;
        c.Reply(kFlagOk);
    };
    h[kCmdReset] = [](ModuleContext& c) {
        ++c.module.resets;
        c.Reply(kFlagOk);
    };
    h[kCmdLock] = [](ModuleContext& c) {
        c.module.locked = true;
        c.Reply(kFlagOk);
    };
    h[kCmdUnlock] = [](ModuleContext& c) {
        std::vector<uint8_t> b;
        std::array<uint8_t, 16> key;
        // 16 key bytes and a 2-byte sum. The size is tested first, so with another size nothing
        // further is read from the line.
        if (c.request.size != 18 || !c.ReadRawBlock(18, b) || !KeyWithSum(b.data(), key)) {
            c.Reply(kFlagDataBad);
            return;
        }
        if (key != c.module.password) {
            c.Reply(kFlagMismatch);
            return;
        }
        c.module.locked = false;
        c.Reply(kFlagOk);
    };
    h[kCmdChangePassword] = [](ModuleContext& c) {
        std::vector<uint8_t> b;
        std::array<uint8_t, 16> oldKey;
        std::array<uint8_t, 16> newKey;
        // Both keys must pass their sums before the old one is compared, so the password changes
        // only when everything fits.
        if (c.request.size != 36 || !c.ReadRawBlock(36, b) || !KeyWithSum(b.data(), oldKey) ||
            !KeyWithSum(b.data() + 18, newKey)) {
            c.Reply(kFlagDataBad);
            return;
        }
        if (oldKey != c.module.password) {
            c.Reply(kFlagMismatch);
            return;
        }
        c.module.password = newKey;
        c.Reply(kFlagOk);
    };
    h[kCmdReadChallenge] = [](ModuleContext& c) {
        // The reply frame goes first and the 35 raw bytes after it: 32 of data, 2 of sum with the
        // low byte first, and the end byte.
        c.Reply(kFlagOk);
        std::vector<uint8_t> out(c.module.challenge.begin(), c.module.challenge.end());
        uint16_t s = static_cast<uint16_t>(Sum(out.data(), 32));
        out.push_back(static_cast<uint8_t>(s));
        out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(kEnd);
        c.WriteBytes(out);
    };
    h[kCmdWriteChallenge] = [](ModuleContext& c) {
        std::vector<uint8_t> b;
        if (c.request.size != 34 || !c.ReadRawBlock(34, b) ||
            static_cast<uint16_t>(Sum(b.data(), 32)) != static_cast<uint16_t>(b[32] | b[33] << 8)) {
            c.Reply(kFlagDataBad);
            return;
        }
        // A damaged block and a wrong code get different flags; the module is changed only past
        // both tests.
        if (!std::equal(c.module.resetCode.begin(), c.module.resetCode.end(), b.begin())) {
            c.Reply(kFlagMismatch);
            return;
        }
        c.module.password.fill(0);
        c.module.locked = false;
        c.Reply(kFlagOk);
    };
    // The clock keeps wall-clock fields; they are held as seconds counted like UTC.
    h[kCmdSetTime] = [](ModuleContext& c) {
        uint32_t d = static_cast<uint32_t>(c.request.param);
        uint32_t t = static_cast<uint32_t>(c.request.size);
        std::tm f{};
        // The date is packed from the low byte up as year from 2000, month, day, and the time as
        // hour, minute, second. 14 March 2026, 09:30:15 comes as 0x0E031A and 0x0F1E09. The tm
        // year counts from 1900, hence 26 + 100.
        f.tm_year = static_cast<int>(d & 0xFF) + 100;
        f.tm_mon = static_cast<int>((d >> 8) & 0xFF) - 1;
        f.tm_mday = static_cast<int>((d >> 16) & 0xFF);
        f.tm_hour = static_cast<int>(t & 0xFF);
        f.tm_min = static_cast<int>((t >> 8) & 0xFF);
        f.tm_sec = static_cast<int>((t >> 16) & 0xFF);
        c.module.lastClockSet = {f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour, f.tm_min, f.tm_sec};
        // All zeros are no date; they take the offset away.
        if (d == 0 && t == 0) {
            c.module.clockOffset = 0;
        } else {
            // Keeps the distance to the host's clock and not the time itself, so the module's
            // clock goes on running. timegm applies no time zone, and the matching gmtime_r in the
            // read gives the same fields back.
            c.module.clockOffset =
                static_cast<int64_t>(timegm(&f)) - static_cast<int64_t>(std::time(nullptr));
        }
        c.Reply(kFlagOk);
    };
    h[kCmdGetTime] = [](ModuleContext& c) {
        time_t wall = static_cast<time_t>(std::time(nullptr) + c.module.clockOffset);
        std::tm f{};
        gmtime_r(&wall, &f);
        int32_t d = (f.tm_year - 100) | (f.tm_mon + 1) << 8 | f.tm_mday << 16;
        int32_t t = f.tm_hour | f.tm_min << 8 | f.tm_sec << 16;
        c.Reply(kFlagOk, d, t);
    };
}

} // namespace portavia::sim
