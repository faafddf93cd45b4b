/*
 * Runs simulated terminals on TCP, UDP, pseudo-terminal and other stream links, with one thread
 * per link. The session on a link's thread hands its requests to dispatch, which picks the
 * terminals addressed, applies their fault knobs and runs the command's handler; the handler
 * answers through a CommandContext on the same session. One mutex guards the terminals, handlers,
 * faults, frame log, threads and sessions, while each terminal has its own. The simulator's mutex
 * may be taken while a terminal's is held, but not the other way round. Stopping sets a flag,
 * joins the threads and only then closes the listed descriptors.
 */
#include "terminal/TerminalSimulator.h"

#include "terminal/TerminalConfigCommands.h"
#include "terminal/TerminalSession.h"
#include "guard/RestartHistory.h"
#include "guard/WriteGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace portavia::sim {

namespace {

// Takes dotted IPv4 text only: inet_pton resolves no host names, so "localhost" throws.
sockaddr_in makeAddress(const std::string& address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
        throw std::invalid_argument("terminal simulator: bad IPv4 address " + address);
    }
    return a;
}

// Asks the socket for its port, because a listener bound to port 0 gets a free one from the
// system.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// Reads errno, so it has to follow the failed system call.
[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("terminal simulator: " + what + ": " + std::strerror(errno));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CommandContext

CommandContext::CommandContext(TerminalSimulator& simulator, Session& session, SimTerminal& terminal,
                               const Message& request, std::vector<Message>* shared)
    : simulator_(simulator), session_(session), terminal_(terminal), request_(request), shared_(shared) {}

LinkKind CommandContext::link() const {
    return session_.kind();
}

// Always does not override the command: one that does not travel encrypted is answered in plain
// form under every setting. AsRequest also needs the request itself to have come encrypted.
bool CommandContext::encryptReplies() const {
    uint16_t command = request_.header.command;
    switch (terminal_.replyEncryption) {
    case ReplyEncryption::Always:
        return commandTravelsEncrypted(command);
    case ReplyEncryption::Never:
        return false;
    case ReplyEncryption::AsRequest:
        break;
    }
    return request_.header.encrypted() && commandTravelsEncrypted(command);
}

bool CommandContext::send(uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                          std::span<const uint8_t> data, bool asTransfer) {
    // The pause runs on the link's own thread. During a handler the terminal's mutex is held too,
    // so code that waits in with() for this terminal is held up for the same time.
    int delay = simulator_.faults().replyDelayMs;
    if (delay > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    PacketHeader h;
    h.terminalId = terminal_.id();
    h.command = command;
    h.param = param;
    h.word1 = word1;
    h.word2 = word2;
    // The command sent may differ from the request's, so both must be ones that travel encrypted.
    bool encrypt = encryptReplies() && commandTravelsEncrypted(command);
    return session_.sendPackets(h, data, encrypt, asTransfer);
}

bool CommandContext::reply(uint16_t code, uint32_t word1, uint32_t word2) {
    return send(request_.header.command, code, word1, word2, {}, false);
}

// Stays a transfer even when data is empty, whereas reply sends a single packet.
bool CommandContext::replyData(uint16_t code, uint32_t word1, uint32_t word2, std::span<const uint8_t> data) {
    return send(request_.header.command, code, word1, word2, data, true);
}

void CommandContext::noteWholeBlock(uint32_t key) {
    session_.noteWholeBlock(terminal_.id(), key);
}

bool CommandContext::knowsWholeBlock(uint32_t key) const {
    return session_.knowsWholeBlock(terminal_.id(), key);
}

// Reports but does not stop the write. The two checks are independent, so one write can be
// reported twice: as unread on this link and as bringing back an old value.
void CommandContext::guardWrite(uint32_t key, const std::string& what, const std::vector<uint8_t>& written,
                                const std::vector<uint8_t>& held) {
    const std::string named = what + " of terminal " + std::to_string(terminal_.id());
    if (!knowsWholeBlock(key)) {
        reportUnreadWrite(named + " written without a whole read on this connection");
    }
    auto& restarts = terminal_.state<BlockRestarts>();
    if (const std::string stale = restarts.stale(key, written, held, named); !stale.empty()) {
        reportUnreadWrite(stale);
    }
    // Noted after the stale check, which has to judge the write against the history as it was
    // before, and noted even when the write was reported.
    restarts.landed(key, written);
}

// First replays the follow-ups that an earlier terminal of the same broadcast already took off the
// link, then reads new ones. Each context counts from 0 in the shared list, so every terminal sees
// the same order.
std::optional<Message> CommandContext::receive(int timeoutMs) {
    if (shared_ != nullptr && nextShared_ < shared_->size()) {
        return (*shared_)[nextShared_++];
    }
    // One deadline covers the whole wait, so requests for other terminals do not extend it: with
    // 1000 ms, a foreign request after 400 ms leaves about 600.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        // Also keeps a negative time from receiveMessage, which would take it as a wait without
        // limit.
        if (left <= 0) {
            return std::nullopt;
        }
        auto message = session_.receiveMessage(static_cast<int>(left));
        if (!message) {
            return std::nullopt;
        }
        if (message->header.terminalId == terminal_.id() || message->header.terminalId == 0) {
            // Kept for the terminals still to come; the index moves past it so that this context
            // does not read it again.
            if (shared_ != nullptr) {
                shared_->push_back(*message);
                ++nextShared_;
            }
            return message;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// TerminalSimulator

TerminalSimulator::TerminalSimulator(SimulatorConfig config)
    : config_(std::move(config)),
      packetCipher_(PacketCipher::derive(config_.keys.packetPassPhrase, config_.keys.derivationBlock)) {
    // The cipher was derived from config_, not from the parameter, which has been moved from by
    // then. This relies on config_ being declared before packetCipher_.
    installDefaultHandlers(*this);
}

TerminalSimulator::~TerminalSimulator() {
    // The link threads use the members, so they must have ended before those are destroyed.
    stop();
}

SimTerminal& TerminalSimulator::addTerminal(uint32_t id, uint32_t deviceType) {
    if (id == 0) {
        throw std::invalid_argument("terminal simulator: terminal ID 0 is the broadcast ID");
    }
    std::lock_guard lock(mutex_);
    // Creates an empty slot for a new ID; a filled one means the ID is taken. The terminal lives
    // behind a unique_ptr, so the returned reference stays valid as the map grows.
    auto& slot = terminals_[id];
    if (slot) {
        throw std::invalid_argument("terminal simulator: terminal ID already in use");
    }
    slot = std::make_unique<SimTerminal>(id, deviceType);
    return *slot;
}

SimTerminal* TerminalSimulator::terminal(uint32_t id) {
    std::lock_guard lock(mutex_);
    auto it = terminals_.find(id);
    return it == terminals_.end() ? nullptr : it->second.get();
}

// Ascending order, as the map is sorted by ID.
std::vector<uint32_t> TerminalSimulator::terminalIds() const {
    std::lock_guard lock(mutex_);
    std::vector<uint32_t> ids;
    for (const auto& [id, t] : terminals_) {
        ids.push_back(id);
    }
    return ids;
}

// Replaces an earlier handler for the command. A call already running keeps its own copy, and the
// next lookup finds the new one.
void TerminalSimulator::setHandler(uint16_t command, CommandHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[command] = std::move(handler);
}

void TerminalSimulator::removeHandler(uint16_t command) {
    std::lock_guard lock(mutex_);
    handlers_.erase(command);
}

// Replaces the whole set of knobs, so those left at their defaults are switched off. The
// generation grows even when the new set equals the old.
void TerminalSimulator::setFaults(const Faults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    ++faultsGeneration_;
}

Faults TerminalSimulator::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void TerminalSimulator::restartWithOtherValues(uint32_t id, const std::function<void(SimTerminal&)>& change,
                                               RestartLinks links) {
    SimTerminal* t = terminal(id);
    if (t == nullptr) {
        throw std::invalid_argument("terminal simulator: no terminal " + std::to_string(id));
    }
    {
        std::lock_guard terminalLock(t->mutex());
        // Has to be taken before change runs, since it is the only record of the old values.
        std::map<uint32_t, std::vector<uint8_t>> before = simSettingsSnapshot(*t);
        change(*t);
        auto& restarts = t->state<BlockRestarts>();
        for (const auto& [key, bytes] : simSettingsSnapshot(*t)) {
            // A block that appears only after the change gets an empty vector as its old value,
            // because before[key] creates the entry.
            restarts.restarted(key, before[key], bytes);
        }
    }
    // Held over the whole loop so that no session can detach while its pointer is in use. The
    // mutex is not recursive: nothing called here may come back to a simulator method that locks
    // it.
    std::lock_guard lock(mutex_);
    for (Session* session : sessions_) {
        session->forgetTerminal(id);
        if (session->connectionOf(id)) {
            if (links == RestartLinks::Close) {
                session->drop();
            } else {
                session->resetAtNextRequest();
            }
        }
    }
}

void TerminalSimulator::attach(Session* session) {
    std::lock_guard lock(mutex_);
    sessions_.insert(session);
}

void TerminalSimulator::detach(Session* session) {
    std::lock_guard lock(mutex_);
    sessions_.erase(session);
}

std::vector<ReceivedFrame> TerminalSimulator::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

void TerminalSimulator::clearFrames() {
    std::lock_guard lock(mutex_);
    frames_.clear();
}

// Counts the frames now in the log, not all ever received. After clearFrames the count starts
// again at 0, and a count above a non-zero frameLogLimit can only time out.
bool TerminalSimulator::waitForFrames(size_t count, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return framesChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return frames_.size() >= count; });
}

void TerminalSimulator::record(ReceivedFrame frame) {
    {
        std::lock_guard lock(mutex_);
        // A limit of 0 keeps every frame. Otherwise the oldest makes room first: with limit 3 and
        // three frames held, the fourth pushes out the first.
        if (config_.frameLogLimit > 0 && frames_.size() >= config_.frameLogLimit) {
            frames_.erase(frames_.begin());
        }
        frames_.push_back(std::move(frame));
    }
    framesChanged_.notify_all();
}

// Runs on the link's thread and serves the targets one after another, in ID order for a broadcast.
// An unknown ID leaves the target list empty, so nothing is answered.
void TerminalSimulator::dispatch(Session& session, const Message& message) {
    std::vector<SimTerminal*> targets;
    Faults faults;
    {
        std::lock_guard lock(mutex_);
        faults = faults_;
        if (message.header.terminalId == 0) {
            for (auto& [id, t] : terminals_) {
                targets.push_back(t.get());
            }
        } else if (auto it = terminals_.find(message.header.terminalId); it != terminals_.end()) {
            targets.push_back(it->second.get());
        }
    }
    if (faults.silent) {
        return;
    }
    const uint16_t command = message.header.command;
    std::vector<Message> followUps; // of a broadcast, for every terminal that reads them
    for (SimTerminal* t : targets) {
        std::lock_guard terminalLock(t->mutex());
        // Requests skipped here use up no count. With answersLeft 2 and answersLeftFor 1 for a
        // command, its first request leaves 1 and 0; its second is skipped below and answersLeft
        // stays 1.
        if (t->answersLeft == 0 || t->silentFor.count(command) != 0) {
            continue;
        }
        if (auto left = t->answersLeftFor.find(command); left != t->answersLeftFor.end()) {
            if (left->second == 0) {
                continue;
            }
            --left->second;
        }
        if (t->answersLeft > 0) {
            --t->answersLeft;
        }
        CommandContext ctx(*this, session, *t, message,
                           message.header.terminalId == 0 ? &followUps : nullptr);
        // The most specific code wins: the terminal's own for this command, then the simulator's
        // for this command, then the one for every command. A forced code takes the handler's
        // place but still uses up an answer.
        std::optional<uint16_t> forced = faults.replyCode;
        if (auto it = faults.replyCodeFor.find(command); it != faults.replyCodeFor.end()) {
            forced = it->second;
        }
        if (auto it = t->replyCodeFor.find(command); it != t->replyCodeFor.end()) {
            forced = it->second;
        }
        if (forced) {
            ctx.reply(*forced);
            continue;
        }
        // Copied out so that it runs without the simulator's mutex: replies read faults(), which
        // locks it and would deadlock.
        CommandHandler handler;
        {
            std::lock_guard lock(mutex_);
            if (auto it = handlers_.find(command); it != handlers_.end()) {
                handler = it->second;
            }
        }
        if (handler) {
            handler(ctx);
        } else {
            ctx.reply(101); // not supported
        }
    }
}

void TerminalSimulator::startThread(std::function<void()> body) {
    std::vector<Worker> finished;
    {
        std::lock_guard lock(mutex_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            if (it->done->load()) {
                // Moved out before the erase, because destroying a std::thread that is still
                // joinable ends the program.
                finished.push_back(std::move(*it));
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        threads_.push_back(Worker{std::thread([body = std::move(body), done] {
                                      body();
                                      // Set last, so a worker marked done has left its body and
                                      // joining it takes hardly any time.
                                      done->store(true);
                                  }),
                                  done});
    }
    for (auto& w : finished) {
        w.thread.join();
    }
}

uint16_t TerminalSimulator::listenTcp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = makeAddress(config_.tcpAddress, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        fail("TCP listen");
    }
    {
        std::lock_guard lock(mutex_);
        // Closed by stop() only after the threads are joined, so the accept loop never polls a
        // closed descriptor.
        fds_.push_back(fd);
    }
    startThread([this, fd] {
        while (!stopping()) {
            pollfd p{fd, POLLIN, 0};
            // The 50 ms limit is how soon the loop notices stopping() when nobody connects.
            if (::poll(&p, 1, 50) <= 0) {
                continue;
            }
            int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (conn < 0) {
                continue;
            }
            int one = 1;
            ::setsockopt(conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Each connection gets its own thread, so the listener goes on accepting while others
            // are served.
            serveStream(conn, LinkKind::Tcp);
        }
    });
    return boundPort(fd);
}

uint16_t TerminalSimulator::listenUdp(uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        fail("socket");
    }
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = makeAddress(config_.udpAddress, port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fail("UDP bind");
    }
    uint16_t bound = boundPort(fd);
    // Lets sendUdpPacket send from this socket; a second UDP listener takes the first one's place
    // there.
    udpFd_ = fd;
    startThread([this, fd] {
        UdpSession session(*this, fd);
        session.run();
    });
    return bound;
}

std::string TerminalSimulator::openPty() {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        fail("pseudo-terminal");
    }
    char name[128];
    if (::ptsname_r(master, name, sizeof name) != 0) {
        ::close(master);
        fail("ptsname");
    }
    // Raw mode keeps the line from echoing bytes or translating line ends, which would corrupt
    // binary packets.
    termios tio{};
    if (::tcgetattr(master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(master, TCSANOW, &tio);
    }
    // Keep the line's far end open so that the line survives the PC closing and reopening it.
    int keeper = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (keeper < 0) {
        ::close(master);
        fail("open pseudo-terminal");
    }
    {
        std::lock_guard lock(mutex_);
        fds_.push_back(keeper);
    }
    serveStream(master, LinkKind::Serial);
    return name;
}

// The non-blocking flag belongs to the open file, so duplicates of fd in the caller's hands become
// non-blocking as well.
void TerminalSimulator::serveStream(int fd, LinkKind kind) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    }
    startThread([this, fd, kind] {
        StreamSession session(*this, fd, kind);
        session.run();
    });
}

bool TerminalSimulator::sendUdpPacket(const PacketHeader& header, const std::string& address, uint16_t port) {
    const int fd = udpFd_.load();
    if (fd < 0 || stopping()) {
        return false;
    }
    // Works on a copy: the caller's index, count and length are overridden, as this is one packet
    // without data.
    PacketHeader h = header;
    h.index = 0;
    h.count = 1;
    h.length = 0;
    const auto wire = buildWirePacket(h, {}, &packetCipher_);
    const sockaddr_in to = makeAddress(address, port);
    // True means that the system took the whole datagram, not that it arrived. A bad address
    // throws instead of returning false.
    return ::sendto(fd, wire.data(), wire.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(wire.size());
}

// A repeated call finds no threads or descriptors left and does nothing more. It must not be
// called from a handler, whose link thread would then have to join itself.
void TerminalSimulator::stop() {
    stopping_ = true;
    udpFd_ = -1;
    std::vector<Worker> threads;
    {
        std::lock_guard lock(mutex_);
        threads.swap(threads_);
    }
    // Accept loops may add a session while they wind down: join until none is left.
    while (!threads.empty()) {
        // Joined without the mutex, since links that are finishing still need it to record frames,
        // dispatch or start a thread.
        for (auto& w : threads) {
            if (w.thread.joinable()) {
                w.thread.join();
            }
        }
        std::lock_guard lock(mutex_);
        // Fetches threads started during the joins and hands back the joined ones, which the next
        // line discards.
        threads.swap(threads_);
        threads_.clear();
    }
    std::lock_guard lock(mutex_);
    for (int fd : fds_) {
        ::close(fd);
    }
    fds_.clear();
}

} // namespace portavia::sim
