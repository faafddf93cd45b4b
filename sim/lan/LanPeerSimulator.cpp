/*
 * Plays the device side of the LAN UDP protocol for a set of devices on one background thread.
 * start() binds the sockets and launches run(), which polls them and passes each device datagram
 * to handle(). handle() records it, then carries on the device's exchange or lets startRequest()
 * open a new one, and answers leave through sendFromDevice(), where most faults are applied.
 * Exchange state, blocks, faults and records are shared with the calling threads under mutex_. The
 * device list and the descriptors are read without it, so they change only while the thread is not
 * running.
 */
#include "lan/LanPeerSimulator.h"

#include "guard/RestartHistory.h"
#include "guard/WriteGuard.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace portavia::sim {

namespace {

using Clock = std::chrono::steady_clock;

// The port is in host order. inet_pton takes only a dotted IPv4 address, so a host name throws
// here.
sockaddr_in makeAddress(const std::string& text, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (inet_pton(AF_INET, text.c_str(), &a.sin_addr) != 1) {
        throw std::runtime_error("LAN simulator: bad address " + text);
    }
    return a;
}

// A non-blocking UDP socket bound to text:port with SO_REUSEADDR; -1 when the bind fails.
int bindUdp(const std::string& text, uint16_t port) {
    // Non-blocking, so that a recvfrom in run() that finds nothing returns at once and does not
    // stall the thread while it holds mutex_.
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int on = 1;
    // Every device binds the same broadcast address and port, and the wildcard socket holds that
    // port too. Without this option on each of them the second bind would fail.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a = makeAddress(text, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The port in host order; after a bind to port 0 it tells which one the kernel chose.
uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Setting -1 makes a second call do nothing, so the clean-up in start() and repeated stop() calls
// can run over sockets already closed or never opened.
void closeFd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

} // namespace

// One device with its sockets and a single exchange slot: a new request, from whatever peer,
// replaces the exchange in progress.
struct LanPeerSimulator::Device {
    LanDeviceConfig config;
    LanFaults faults;
    std::vector<uint8_t> firmware;
    int resets = 0;
    int unicastFd = -1;
    int broadcastFd = -1;

    // The exchange in progress.
    enum class State { Idle, SendingReply, ReceivingData } state = State::Idle;
    uint16_t command = 0;
    sockaddr_in peer{};
    // SendingReply: the datagrams still to send, and the acknowledgement awaited.
    std::vector<Outgoing> pending;
    size_t nextPending = 0;
    uint16_t nextSequence = 0; // sequence of the next datagram the device sends
    uint16_t awaitedAck = 0;
    Clock::time_point ackDeadline{};
    // ReceivingData
    uint16_t expectedSequence = 0;
    // Taken from the count field of the first data datagram, not from the request that opened the
    // write.
    uint16_t dataCount = 0;
    uint16_t dataReceived = 0;
    uint16_t dataType = 0;
    std::vector<uint8_t> dataBuffer;
    // The write guard: block types sent whole to each of the PC's sockets (address and port), the
    // read being sent, and what the blocks held before each restart.
    std::map<std::pair<uint32_t, uint16_t>, std::set<uint16_t>> readsBy;
    // True while the reply being sent holds the complete block. sendReplyChunk() turns it into an
    // entry of readsBy once the last datagram is acknowledged.
    bool wholeReadPending = false;
    uint16_t readType = 0;
    BlockRestarts restarts;
    // endlessNoise: noise goes to the peer until it sends again.
    bool flooding = false;
    sockaddr_in floodTo{};
    Clock::time_point nextFlood{};
    // Seeds noiseDatagram(), so that successive noise datagrams differ.
    size_t floodSent = 0;
};

namespace {

// A datagram of the protocol's size whose bytes never start with the marker.
std::vector<uint8_t> noiseDatagram(size_t seed) {
    std::vector<uint8_t> noise(lanwire::kDatagramSize);
    for (size_t i = 0; i < noise.size(); ++i) {
        // Values stay within 0x80 to 0xEF. With seed 0, byte 1 is 0x87 and byte 16 is 0x80 again,
        // because 16 * 7 is 0x70.
        noise[i] = static_cast<uint8_t>(0x80 + (seed + i * 7) % 0x70);
    }
    return noise;
}

} // namespace

LanPeerSimulator::LanPeerSimulator(const LanCipher& cipher, std::string broadcastAddress)
    : cipher_(cipher), broadcastAddress_(std::move(broadcastAddress)) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined before
// the members it uses go away.
LanPeerSimulator::~LanPeerSimulator() {
    stop();
}

void LanPeerSimulator::addDevice(const LanDeviceConfig& config) {
    // run() walks devices_ without the lock while it builds its poll list and keeps plain pointers
    // to the devices, so the list must not grow under it.
    if (running_) {
        throw std::logic_error("LAN simulator: add devices before start()");
    }
    auto dev = std::make_unique<Device>();
    dev->config = config;
    devices_.push_back(std::move(dev));
}

// On a running simulator the argument is ignored and the port in use is returned.
uint16_t LanPeerSimulator::start(uint16_t port) {
    if (running_) {
        return port_;
    }
    // The wildcard socket takes a port that no other socket uses on any address; every device
    // socket then joins it at that port.
    for (int attempt = 0; attempt < (port == 0 ? 20 : 1) && !running_; ++attempt) {
        reserveFd_ = bindUdp("0.0.0.0", port);
        if (reserveFd_ < 0) {
            continue;
        }
        port_ = boundPort(reserveFd_);
        bool ok = true;
        for (auto& dev : devices_) {
            dev->unicastFd = bindUdp(dev->config.address, port_);
            dev->broadcastFd = bindUdp(broadcastAddress_, port_);
            ok = ok && dev->unicastFd >= 0 && dev->broadcastFd >= 0;
        }
        // Forged replies leave from here, so their source address is kThirdAddress and their port
        // is one the kernel picks.
        thirdFd_ = bindUdp(kThirdAddress, 0);
        ok = ok && thirdFd_ >= 0;
        if (ok) {
            // Set before the thread exists, because run() returns as soon as it finds running_
            // false.
            running_ = true;
            break;
        }
        // A failed attempt gives back every descriptor, including those that did bind, so that the
        // next one can overwrite the fields without leaking any.
        for (auto& dev : devices_) {
            closeFd(dev->unicastFd);
            closeFd(dev->broadcastFd);
        }
        closeFd(thirdFd_);
        closeFd(reserveFd_);
    }
    if (!running_) {
        throw std::runtime_error("LAN simulator: cannot bind the device sockets");
    }
    if (pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        // No thread has been started yet, so stop() only clears running_ and closes the sockets.
        stop();
        throw std::runtime_error("LAN simulator: pipe failed");
    }
    thread_ = std::thread([this] { run(); });
    return port_;
}

// Can be called repeatedly, and before start(). Devices, their blocks and the records are kept, so
// start() can follow again.
void LanPeerSimulator::stop() {
    if (thread_.joinable()) {
        // run() never reads this byte, so the pipe stays readable and each later poll returns at
        // once. The thread therefore ends promptly even if it wakes before running_ is cleared.
        char c = 0;
        (void)!write(wakeFds_[1], &c, 1);
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        // Joined without mutex_, since run() needs the lock to see running_ and would otherwise
        // wait for ever.
        thread_.join();
    }
    running_ = false;
    // Closed only after the join: the thread uses these descriptors without the lock, and a closed
    // number could already belong to another file.
    for (auto& dev : devices_) {
        closeFd(dev->unicastFd);
        closeFd(dev->broadcastFd);
    }
    closeFd(thirdFd_);
    closeFd(reserveFd_);
    closeFd(wakeFds_[0]);
    closeFd(wakeFds_[1]);
}

// Never returns null. If several devices share the ID the first one added is found, so setBlock(),
// block(), firmware() and resetCount() concern that one alone. The callers hold mutex_.
LanPeerSimulator::Device* LanPeerSimulator::find(uint32_t terminalId) const {
    for (auto& dev : devices_) {
        if (dev->config.terminalId == terminalId) {
            return dev.get();
        }
    }
    throw std::out_of_range("LAN simulator: no device with that ID");
}

// Replaces the whole set of faults. A flood already under way goes on after endlessNoise is turned
// off, until a datagram reaches the device.
void LanPeerSimulator::setFaults(uint32_t terminalId, const LanFaults& faults) {
    std::lock_guard lock(mutex_);
    find(terminalId); // throws for an ID no device has
    for (auto& dev : devices_) {
        if (dev->config.terminalId == terminalId) {
            dev->faults = faults;
        }
    }
}

// change runs once for each matching device with mutex_ held, so it must not call back into the
// simulator's locking methods: the mutex is not recursive.
void LanPeerSimulator::restartWithOtherValues(
    uint32_t terminalId, const std::function<void(std::map<uint16_t, std::vector<uint8_t>>&)>& change) {
    std::lock_guard lock(mutex_);
    find(terminalId); // throws for an ID no device has
    for (auto& dev : devices_) {
        if (dev->config.terminalId != terminalId) {
            continue;
        }
        // Copied before change() edits the map in place, because the history needs old and new
        // bytes side by side. A block that did not exist before is passed with empty old bytes.
        const std::map<uint16_t, std::vector<uint8_t>> before = dev->config.blocks;
        change(dev->config.blocks);
        for (const auto& [type, bytes] : dev->config.blocks) {
            const auto was = before.find(type);
            dev->restarts.restarted(type, was != before.end() ? was->second : std::vector<uint8_t>{}, bytes);
        }
        dev->readsBy.clear();
        // A read still waiting for acknowledgements carries the old values; without this line its
        // last acknowledgement would count as a whole read after the restart.
        dev->wholeReadPending = false;
    }
}

// Both parts stay in network byte order, as the key is only compared with other keys built here.
std::pair<uint32_t, uint16_t> LanPeerSimulator::peerKey(const sockaddr_in& peer) {
    return {peer.sin_addr.s_addr, peer.sin_port};
}

// Must run before the new block is stored, since the history is given the bytes the device still
// holds next to those arriving.
void LanPeerSimulator::guardWrite(Device& dev, const sockaddr_in& from) {
    const uint16_t type = dev.dataType;
    const std::string named = "configuration block type " + std::to_string(type) + " of LAN device " +
                              std::to_string(dev.config.terminalId);
    // A socket that has read nothing gets an empty set here, so its first write is reported.
    std::set<uint16_t>& known = dev.readsBy[peerKey(from)];
    if (known.count(type) == 0) {
        reportUnreadWrite(named + " written without a whole read over this socket");
    }
    const auto held = dev.config.blocks.find(type);
    const std::string stale = dev.restarts.stale(
        type, dev.dataBuffer, held != dev.config.blocks.end() ? held->second : std::vector<uint8_t>{}, named);
    if (!stale.empty()) {
        reportUnreadWrite(stale);
    }
    dev.restarts.landed(type, dev.dataBuffer);
    // After its own write the socket knows the block, so a second write of the type needs no read
    // in between.
    known.insert(type);
}

// Unlike restartWithOtherValues(), it leaves the write guard's notes alone: a socket that read the
// block earlier still counts as having read it.
void LanPeerSimulator::setBlock(uint32_t terminalId, uint16_t type, std::vector<uint8_t> block) {
    std::lock_guard lock(mutex_);
    find(terminalId)->config.blocks[type] = std::move(block);
}

// nullopt means that the device has no such block; a block that exists but is empty comes back as
// an empty vector.
std::optional<std::vector<uint8_t>> LanPeerSimulator::block(uint32_t terminalId, uint16_t type) const {
    std::lock_guard lock(mutex_);
    const auto& blocks = find(terminalId)->config.blocks;
    auto it = blocks.find(type);
    if (it == blocks.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::vector<uint8_t> LanPeerSimulator::firmware(uint32_t terminalId) const {
    std::lock_guard lock(mutex_);
    return find(terminalId)->firmware;
}

int LanPeerSimulator::resetCount(uint32_t terminalId) const {
    std::lock_guard lock(mutex_);
    return find(terminalId)->resets;
}

std::vector<LanRecord> LanPeerSimulator::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

// Counts from the last clearRecords() and returns at once when n are already there. run() holds
// mutex_ for a whole round, so by the time a waiter sees a record the device has also finished
// handling that datagram.
bool LanPeerSimulator::waitForRecords(size_t n, int ms) const {
    std::unique_lock lock(mutex_);
    return recorded_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return records_.size() >= n; });
}

void LanPeerSimulator::clearRecords() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

void LanPeerSimulator::run() {
    uint8_t buffer[4096];
    for (;;) {
        // Rebuilt each round. Entry i of owners belongs to entry i of fds, so the two must be
        // filled in the same order.
        std::vector<pollfd> fds;
        std::vector<std::pair<Device*, bool>> owners; // device and "broadcast socket" per entry
        fds.push_back({wakeFds_[0], POLLIN, 0});
        owners.emplace_back(nullptr, false);
        fds.push_back({reserveFd_, POLLIN, 0});
        owners.emplace_back(nullptr, false);
        fds.push_back({thirdFd_, POLLIN, 0});
        owners.emplace_back(nullptr, false);
        for (auto& dev : devices_) {
            fds.push_back({dev->unicastFd, POLLIN, 0});
            owners.emplace_back(dev.get(), false);
            fds.push_back({dev->broadcastFd, POLLIN, 0});
            owners.emplace_back(dev.get(), true);
        }
        bool flooding = false;
        {
            std::lock_guard lock(mutex_);
            for (auto& dev : devices_) {
                flooding = flooding || dev->flooding;
            }
        }
        // The timeout also drives the timed work below: 1 ms keeps a flood paced, while 50 ms
        // bounds how late an expired acknowledgement deadline is noticed on a quiet link.
        poll(fds.data(), fds.size(), flooding ? 1 : 50);

        // Held for the rest of the round, including the pauses in sendFromDevice(), so a caller of
        // a locking method may wait that long.
        std::lock_guard lock(mutex_);
        if (!running_) {
            return;
        }
        // Starts after the wake pipe. One datagram is taken per socket and round; others stay
        // queued and make the next poll return immediately.
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) {
                continue;
            }
            sockaddr_in from{};
            socklen_t len = sizeof from;
            ssize_t n =
                recvfrom(fds[i].fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n < 0 || owners[i].first == nullptr) {
                continue; // the wildcard and third-sender sockets only drain
            }
            handle(*owners[i].first, owners[i].second, from, buffer, static_cast<size_t>(n));
        }
        // Replies whose acknowledgement never came are given up.
        Clock::time_point now = Clock::now();
        for (auto& dev : devices_) {
            if (dev->flooding && now >= dev->nextFlood) {
                const std::vector<uint8_t> noise = noiseDatagram(dev->floodSent++);
                sendto(dev->unicastFd, noise.data(), noise.size(), 0,
                       reinterpret_cast<const sockaddr*>(&dev->floodTo), sizeof dev->floodTo);
                // Counted from now and not from the previous due time, so a late round is not
                // followed by a burst.
                dev->nextFlood = now + std::chrono::milliseconds(std::max(dev->faults.replyDelayMs, 1));
            }
        }
        for (auto& dev : devices_) {
            if (dev->state == Device::State::SendingReply && now > dev->ackDeadline) {
                dev->state = Device::State::Idle;
            }
        }
    }
}

// Recording comes before every check, so datagrams that do not decode, name another device or meet
// a silent one still appear in records().
void LanPeerSimulator::handle(Device& dev, bool viaBroadcast, const sockaddr_in& from, const uint8_t* bytes,
                              size_t length) {
    LanRecord rec;
    rec.device = dev.config.terminalId;
    rec.broadcast = viaBroadcast;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    rec.source = text;
    rec.sourcePort = ntohs(from.sin_port);
    rec.raw.assign(bytes, bytes + length);
    rec.decoded = decodeLanDatagram(rec.raw, cipher_);
    rec.at = Clock::now();
    records_.push_back(rec);
    // Comes before the decoding result is looked at, so even an unreadable datagram ends the
    // flood.
    dev.flooding = false;
    recorded_.notify_all();

    const LanDecoded& d = rec.decoded;
    if (d.status != LanDatagramStatus::Ok || dev.faults.silent) {
        return;
    }
    if (dev.config.linkLocal && !viaBroadcast) {
        return; // a link-local device is out of the PC's unicast reach
    }
    const LanHeader& h = d.header;
    // A search with ID 0 is meant for whoever hears it, so each device reached answers with its
    // own ID.
    bool addressed =
        h.terminalId == dev.config.terminalId || (h.command == lanwire::kSearch && h.terminalId == 0);
    if (!addressed) {
        return;
    }

    // For a read request with sequence 0 the first datagram carries 1, the acknowledgement must
    // carry 2 and the next datagram goes out with 3.
    if (dev.state == Device::State::SendingReply && h.command == dev.command &&
        h.param == lanwire::kAckParam && h.length == 0 && h.sequence == dev.awaitedAck) {
        dev.nextSequence = static_cast<uint16_t>(h.sequence + 1);
        sendReplyChunk(dev);
        return;
    }
    // A repeated data datagram no longer matches expectedSequence and, as its sequence is not 0,
    // is ignored further down.
    if (dev.state == Device::State::ReceivingData && h.command == dev.command &&
        h.sequence == dev.expectedSequence) {
        // A count of 0 is taken as 1, so a single datagram completes the transfer.
        if (dev.dataReceived == 0) {
            dev.dataCount = std::max<uint16_t>(h.count, 1);
        }
        if (dev.dataBuffer.size() + h.length <= dev.config.maxWriteSize) {
            dev.dataBuffer.insert(dev.dataBuffer.end(), d.data.begin(), d.data.end());
        }
        ++dev.dataReceived;
        // After a request with sequence 0 the first data datagram has 2. Its acknowledgement takes
        // 3, so the next data datagram, or the final reply, has 4. A datagram without data gets no
        // acknowledgement and uses up only its own number.
        uint16_t next = static_cast<uint16_t>(h.sequence + 1);
        if (h.length > 0) {
            acknowledge(dev, d, from);
            next = static_cast<uint16_t>(next + 1);
        }
        dev.expectedSequence = next;
        if (dev.dataReceived >= dev.dataCount) {
            if (dev.command == lanwire::kWriteConfig) {
                guardWrite(dev, from);
                dev.config.blocks[dev.dataType] = dev.dataBuffer;
            } else {
                // Replaced only when the last datagram is in, so an upgrade that breaks off leaves
                // the earlier image.
                dev.firmware = dev.dataBuffer;
            }
            dev.state = Device::State::Idle;
            LanHeader reply;
            reply.terminalId = dev.config.terminalId;
            reply.sequence = next;
            reply.command = dev.command;
            // Only what the PC is told: the data has been stored by now, whatever the code.
            reply.param = dev.faults.finalReplyCode;
            sendFromDevice(dev, reply, {}, from, true);
        }
        return;
    }
    // Every call of the PC starts its counter at 0, so a request is a datagram without data and
    // with sequence 0; anything else out of turn is ignored.
    if (h.length == 0 && h.sequence == 0) {
        startRequest(dev, d, from);
    }
}

void LanPeerSimulator::startRequest(Device& dev, const LanDecoded& d, const sockaddr_in& from) {
    const LanHeader& h = d.header;
    // Drops any exchange in progress; only a read or an accepted write sets another state below.
    dev.state = Device::State::Idle;
    dev.command = h.command;
    dev.peer = from;
    uint16_t replyCode = 0;
    if (auto it = dev.faults.replyCodes.find(h.command); it != dev.faults.replyCodes.end()) {
        replyCode = it->second;
    }

    LanHeader reply;
    reply.terminalId = dev.config.terminalId;
    reply.command = h.command;
    reply.sequence = static_cast<uint16_t>(h.sequence + 1);
    reply.param = replyCode;

    switch (h.command) {
    case lanwire::kSearch:
        reply.word1 = dev.config.terminalId;
        reply.word2 = dev.config.deviceType;
        sendFromDevice(dev, reply, {}, from, true);
        return;
    case lanwire::kReset:
        // A refused restart is answered but not counted.
        if (replyCode == 0) {
            ++dev.resets;
        }
        sendFromDevice(dev, reply, {}, from, true);
        return;
    case lanwire::kReadConfig: {
        std::vector<uint8_t> block;
        // Works on a copy, so shortening the reply leaves the device's block whole. A code set
        // through replyCodes takes precedence over 104.
        if (auto it = dev.config.blocks.find(h.param); it != dev.config.blocks.end()) {
            block = it->second;
        } else if (replyCode == 0) {
            reply.param = 104; // no block of that type
        }
        if (reply.param != 0) {
            block.clear();
        }
        dev.wholeReadPending = reply.param == 0 && !block.empty();
        dev.readType = h.param;
        // Only a limit below the block's size shortens it, and such a read must not count for the
        // write guard.
        if (auto it = dev.faults.shortReads.find(h.param);
            it != dev.faults.shortReads.end() && it->second < block.size()) {
            block.resize(it->second);
            dev.wholeReadPending = false;
        }
        dev.pending.clear();
        // Rounds up, so kMaxData + 1 bytes take two datagrams. The minimum of 1 lets a refusal or
        // an empty block still be answered, with one datagram without data.
        size_t count = std::max<size_t>(1, (block.size() + lanwire::kMaxData - 1) / lanwire::kMaxData);
        for (size_t i = 0; i < count; ++i) {
            Outgoing out;
            out.header = reply;
            out.header.index = static_cast<uint16_t>(i);
            out.header.count = static_cast<uint16_t>(count);
            size_t begin = i * lanwire::kMaxData;
            size_t end = std::min(block.size(), begin + lanwire::kMaxData);
            if (begin < end) {
                out.data.assign(block.begin() + static_cast<long>(begin),
                                block.begin() + static_cast<long>(end));
            }
            dev.pending.push_back(std::move(out));
        }
        dev.nextPending = 0;
        dev.nextSequence = reply.sequence;
        dev.state = Device::State::SendingReply;
        sendReplyChunk(dev);
        return;
    }
    case lanwire::kWriteConfig:
    case lanwire::kFirmware:
        // word1 is the announced size, checked before any data is accepted. A code from replyCodes
        // skips the check and is sent as it is.
        if (replyCode == 0 && h.word1 > dev.config.maxWriteSize) {
            reply.param = 105;
        }
        sendFromDevice(dev, reply, {}, from, true);
        if (reply.param == 0) {
            dev.state = Device::State::ReceivingData;
            // The request has s and the reply s + 1, so the first data datagram must carry s + 2.
            dev.expectedSequence = static_cast<uint16_t>(h.sequence + 2);
            dev.dataCount = 0;
            dev.dataReceived = 0;
            dev.dataType = h.param;
            dev.dataBuffer.clear();
        }
        return;
    default:
        reply.param = 101; // not supported
        sendFromDevice(dev, reply, {}, from, true);
        return;
    }
}

// Sends the next datagram of a read reply, or ends the exchange when none is left. startRequest()
// makes the first call, and each matching acknowledgement in handle() the next.
void LanPeerSimulator::sendReplyChunk(Device& dev) {
    if (dev.nextPending >= dev.pending.size()) {
        dev.state = Device::State::Idle;
        if (dev.command == lanwire::kReadConfig && dev.wholeReadPending) {
            dev.readsBy[peerKey(dev.peer)].insert(dev.readType); // every datagram acknowledged
        }
        dev.wholeReadPending = false;
        return;
    }
    Outgoing& out = dev.pending[dev.nextPending++];
    out.header.sequence = dev.nextSequence;
    sendFromDevice(dev, out.header, out.data, dev.peer, true);
    // Only the single datagram of an empty reply has no data, so the nested call goes one level
    // deep and ends the exchange.
    if (out.data.empty()) {
        dev.nextSequence = static_cast<uint16_t>(dev.nextSequence + 1);
        sendReplyChunk(dev); // nothing to acknowledge: on to the next one
        return;
    }
    dev.awaitedAck = static_cast<uint16_t>(dev.nextSequence + 1);
    // Set after sending, so a replyDelayMs pause does not eat into the PC's time to answer.
    dev.ackDeadline = Clock::now() + std::chrono::milliseconds(kAckWaitMs);
    dev.state = Device::State::SendingReply;
}

void LanPeerSimulator::acknowledge(Device& dev, const LanDecoded& d, const sockaddr_in& to) {
    // handle() advances expectedSequence all the same, so the transfer still completes if the PC
    // sends on without the acknowledgement.
    if (dev.faults.withholdAck) {
        return;
    }
    LanHeader ack;
    ack.terminalId = dev.config.terminalId;
    ack.sequence = static_cast<uint16_t>(d.header.sequence + 1);
    ack.command = d.header.command;
    ack.param = lanwire::kAckParam;
    sendFromDevice(dev, ack, {}, to, true);
}

// The order matters: noise, the forged copy and the stale copy all go out ahead of the real
// datagram. Answers leave through the unicast socket even when the request came by broadcast, so
// their source is the device's own address.
void LanPeerSimulator::sendFromDevice(Device& dev, LanHeader header, const std::vector<uint8_t>& data,
                                      const sockaddr_in& to, bool forgeable) {
    const LanFaults& f = dev.faults;
    // Changes only this copy of the header. With an offset of 5 a datagram numbered 1 goes out as
    // 6, while the device still awaits acknowledgement 2.
    header.sequence = static_cast<uint16_t>(header.sequence + f.sequenceOffset);
    if (f.endlessNoise) {
        dev.flooding = true;
        dev.floodTo = to;
        // Due at once, so run() sends the first noise datagram in the same round.
        dev.nextFlood = Clock::now();
        return;
    }
    if (f.announcedCount) {
        header.count = *f.announcedCount;
    }
    if (f.replyDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(f.replyDelayMs));
    }
    for (int i = 0; i < f.garbageDatagramsBefore; ++i) {
        const std::vector<uint8_t> noise = noiseDatagram(static_cast<size_t>(i));
        sendto(dev.unicastFd, noise.data(), noise.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    if (f.thirdSender && forgeable) {
        LanHeader forged = header;
        forged.word1 = 0xBAD0BAD0u;
        // An acknowledgement stays recognisable as one; any other forged reply claims code 0, even
        // where the real one refuses.
        forged.param = header.param == lanwire::kAckParam ? lanwire::kAckParam : 0;
        std::vector<uint8_t> junk(data.size(), 0xEE);
        std::vector<uint8_t> bytes = encodeLanDatagram(forged, junk, cipher_);
        sendto(thirdFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the forgery arrives first
    }
    if (f.staleCopyOffset != 0) {
        LanHeader stale = header;
        // The cast wraps around: sequence 0 with an offset of -1 becomes 65535.
        stale.sequence = static_cast<uint16_t>(header.sequence + f.staleCopyOffset);
        stale.word1 = kStaleWord;
        const std::vector<uint8_t> old(data.size(), 0xDD);
        const std::vector<uint8_t> bytes = encodeLanDatagram(stale, old, cipher_);
        sendto(dev.unicastFd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    std::vector<uint8_t> bytes = encodeLanDatagram(header, data, cipher_, f.encode);
    // Written after encoding, so it overwrites the finished bytes from offset 32 on. Garbage that
    // runs past the end of the datagram is left out.
    for (size_t i = 0; i < f.garbageInside.size() && 32 + i < bytes.size(); ++i) {
        bytes[32 + i] = f.garbageInside[i];
    }
    // Comes last, so the cut also applies to bytes written just above. A limit equal to or above
    // the size changes nothing.
    if (f.truncateTo > 0 && f.truncateTo < bytes.size()) {
        bytes.resize(f.truncateTo);
    }
    sendto(dev.unicastFd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace portavia::sim
