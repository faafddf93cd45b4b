/*
 * Plays the device side of the protocol on a thread of its own. Run polls the listener and the one
 * connection and gathers bytes, Serve cuts checked packets out of them, and Handle reads or
 * changes the state and answers through Reply. Reads and writes of settings also pass the write
 * guard, which compares a write with what the connection has read and with the values from before
 * a restart. State, faults, request log and read set are shared with other threads under mu_,
 * which Serve holds for the whole of a request; the connection's socket is left to the thread
 * until the destructor has joined it.
 */
#include "module/QlacSim.h"

#include "guard/WriteGuard.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace portavia::sim {

namespace {

constexpr uint8_t kMagic[4] = {'Q', 'L', 'A', 'C'};
constexpr uint8_t kEndMagic[4] = {'C', 'A', 'L', 'Q'};
// Offsets, the same in requests and replies: 0 magic, 4 module id, 8 command, 9 param, 13 size, 17
// data, 21 flag, 22 sum, 26 end magic. The numbers are little-endian and mostly unaligned, hence
// the byte-wise helpers below.
constexpr size_t kPacket = 30;

// Results of a command, carried in the reply's flag byte.
constexpr uint8_t kOk = 0x61;
constexpr uint8_t kMismatch = 0x6A;
constexpr uint8_t kUnsupported = 0x75;
constexpr uint8_t kLocked = 0xA1;

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// High byte first, for the lock block only; packet fields go through Put32.
void PutBig32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    }
}

uint32_t Sum(const uint8_t* p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) {
        s += p[i];
    }
    return s;
}

// The write guard's names of the settings and what a read answers for each.
std::string AlarmOnKey(int relay, int group, int number) {
    // Keys meet only as text, in lineReads_ and in the restart history. A read, a write and Values
    // must therefore build a setting's key the same way, or a read would not count for its write.
    return "alarm relay " + std::to_string(relay) + " group " + std::to_string(group) + " event " +
           std::to_string(number);
}
std::string AlarmOffKey(int relay) {
    return "alarm stop events of relay " + std::to_string(relay);
}
std::string SwitchKey(int index) {
    return "switch " + std::to_string(index);
}
std::string RteKey(int index) {
    return "request-to-exit " + std::to_string(index);
}
std::string UnlockKey(int door) {
    return "door " + std::to_string(door) + " open time";
}
std::string StatusKey(int index) {
    return "status of switch " + std::to_string(index);
}
constexpr const char* kModeKey = "operation mode";
constexpr const char* kBaudKey = "baud rate";

SimValue AlarmOnValue(const QlacState& s, int relay, int group, int number) {
    const auto found = s.alarmOn.find({relay, group, number});
    if (found == s.alarmOn.end()) {
        // An event without an entry gives an empty value, not three zeros, so "not enabled" stays
        // distinct from an entry whose times are all 0.
        return {};
    }
    return {found->second.on, found->second.off, found->second.repeat};
}

SimValue AlarmOffValue(const QlacState& s, int relay) {
    const auto found = s.alarmOffByRelay.find(relay);
    // The relay's own pair if it has one, else the shared default bytes: the same choice Handle
    // makes when it answers the read.
    return found != s.alarmOffByRelay.end() ? SimValue{found->second[0], found->second[1]}
                                            : SimValue{s.alarmOff[1], s.alarmOff[2]};
}

template <class Map> SimValue EntryValue(const Map& map, int index, size_t width) {
    // find leaves the map as it is, where indexing would add an entry just because the guard
    // asked.
    const auto found = map.find(index);
    if (found == map.end()) {
        return SimValue(width, 0); // what a read answers for a setting never written
    }
    return SimValue(std::begin(found->second), std::end(found->second));
}

SimValue UnlockValue(const QlacState& s, int door) {
    const auto found = s.unlock.find(door);
    return {found != s.unlock.end() ? found->second : 0};
}

// Every value of the controller by name, over the entries of both states (a restart's before and
// after), each as a read of that state answers.
std::map<std::string, SimValue> Values(const QlacState& s, const QlacState& a, const QlacState& b) {
    std::map<std::string, SimValue> values;
    // Names come from both states and values from s alone, so the before and after maps have the
    // same keys. If a restart drops relay 3, group 1, event 8, that key is still in both: with its
    // times before, and empty after.
    for (const QlacState* each : {&a, &b}) {
        for (const auto& [key, entry] : each->alarmOn) {
            const auto [relay, group, number] = key;
            values[AlarmOnKey(relay, group, number)] = AlarmOnValue(s, relay, group, number);
        }
        // Relays without stop events of their own are named too, because the default bytes they
        // answer with can differ between the two states.
        for (int relay = 1; relay <= each->relayCount; ++relay) {
            values[AlarmOffKey(relay)] = AlarmOffValue(s, relay);
        }
        for (const auto& [relay, entry] : each->alarmOffByRelay) {
            values[AlarmOffKey(relay)] = AlarmOffValue(s, relay);
        }
        for (const auto& [index, entry] : each->switches) {
            values[SwitchKey(index)] = EntryValue(s.switches, index, 3);
        }
        for (const auto& [index, entry] : each->rte) {
            values[RteKey(index)] = EntryValue(s.rte, index, 2);
        }
        for (const auto& [door, time] : each->unlock) {
            values[UnlockKey(door)] = UnlockValue(s, door);
        }
        for (const auto& [index, entry] : each->status) {
            values[StatusKey(index)] = EntryValue(s.status, index, 3);
        }
    }
    values[kModeKey] = {s.opmode};
    values[kBaudKey] = {s.baud};
    return values;
}

} // namespace

void QlacSim::RestartWithOtherValues(const std::function<void(QlacState&)>& change) {
    std::lock_guard<std::mutex> g(mu_);
    // The copy must be taken before change runs, as it is the only record of the old values.
    // change runs with mu_ held, so it must not call With or Requests, which lock the same mutex.
    const QlacState before = state_;
    change(state_);
    restarts_.restarted(Values(before, before, state_), Values(state_, before, state_));
    // What the PC read before the restart no longer counts, so its next write of a setting is
    // reported unless it reads that setting again.
    lineReads_.clear();
}

void QlacSim::NoteRead(const std::string& key) {
    lineReads_.insert(key);
}

// Must run before the caller stores the new value, because held is what the controller has up to
// now. The two checks are independent: a write can be reported both as unread and as stale.
void QlacSim::GuardWrite(const std::string& key, const SimValue& written, const SimValue& held) {
    const std::string named = key + " of controller " + std::to_string(state_.controllerId);
    if (lineReads_.count(key) == 0) {
        reportUnreadWrite(named + " written without a read on this connection");
    }
    if (const std::string stale = restarts_.stale(key, written, held, named); !stale.empty()) {
        reportUnreadWrite(stale);
    }
    // Recorded only after the stale check, which has to judge this write against the history as it
    // stood before it.
    restarts_.landed(key, written);
    // The writer knows the value it has just set, so a second write of the same key needs no read
    // in between.
    lineReads_.insert(key);
}

// Unlike a write, a clear does not mark the key as read: writing an event that was cleared unread
// is reported again.
void QlacSim::GuardClear(const std::string& key) {
    if (lineReads_.count(key) == 0) {
        reportUnreadWrite(key + " of controller " + std::to_string(state_.controllerId) +
                          " cleared without a read on this connection");
    }
}

std::unique_ptr<QlacSim> QlacSim::Create() {
    std::unique_ptr<QlacSim> sim(new QlacSim());
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return nullptr;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the zeroed address is 0, so the system picks a free one and getsockname fetches
    // its number for Port().
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        close(fd);
        return nullptr;
    }
    sim->listenFd_ = fd;
    sim->port_ = ntohs(a.sin_port);
    // Started last, once the listener and port are set, as Run uses the listener at once. The raw
    // pointer stays good when the unique_ptr is moved, and the destructor joins the thread before
    // the object goes.
    sim->thread_ = std::thread([s = sim.get()] { s->Run(); });
    return sim;
}

QlacSim::~QlacSim() {
    // The order matters: Run sees the flag after its current poll (50 ms at most) and any request
    // in progress, and the sockets are closed only after the join, when the thread can no longer
    // use them.
    stop_ = true;
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listenFd_, connFd_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

std::vector<QlacRequest> QlacSim::Requests() {
    std::lock_guard<std::mutex> g(mu_);
    return requests_;
}

void QlacSim::Run() {
    std::vector<uint8_t> in;
    while (!stop_) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {connFd_, POLLIN, 0}};
        // Without a connection only the listener is polled. A timeout or an error leads back to
        // the check of stop_.
        if (poll(p, connFd_ >= 0 ? 2 : 1, 50) <= 0) {
            continue;
        }
        if (p[0].revents & POLLIN) {
            int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                // One connection at a time: a newcomer replaces the old one. Its input starts
                // empty, so half a packet from the old connection cannot be joined to its first
                // bytes.
                if (connFd_ >= 0) {
                    close(connFd_);
                }
                int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                connFd_ = fd;
                in.clear();
                std::lock_guard<std::mutex> g(mu_);
                lineReads_.clear(); // a new connection knows nothing of the controller
            }
            // p[1] was filled for the previous connection, so its events must not be applied to
            // the new socket; the next poll reports on that one.
            continue;
        }
        if (connFd_ >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            uint8_t buf[512];
            ssize_t n = recv(connFd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) {
                // 0 means the peer closed. EAGAIN and EINTR only mean nothing was read this time,
                // and the connection stays.
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    close(connFd_);
                    connFd_ = -1;
                }
                continue;
            }
            in.insert(in.end(), buf, buf + n);
            Serve(in);
        }
    }
}

// Takes every complete request out of the input; bytes before a "QLAC" are dropped.
void QlacSim::Serve(std::vector<uint8_t>& in) {
    while (true) {
        size_t start = 0;
        while (start + 4 <= in.size() && std::memcmp(&in[start], kMagic, 4) != 0) {
            ++start;
        }
        if (start + 4 > in.size()) {
            // The last 3 bytes may be the start of a "QLAC" whose rest is still to come. Of "xxQL"
            // one byte is dropped and "xQL" is kept.
            size_t keep = in.size() < 3 ? in.size() : 3;
            dropped_ += static_cast<int64_t>(in.size() - keep);
            in.erase(in.begin(), in.end() - static_cast<long>(keep));
            return;
        }
        dropped_ += static_cast<int64_t>(start);
        in.erase(in.begin(), in.begin() + static_cast<long>(start));
        if (in.size() < kPacket) {
            return;
        }
        const uint8_t* f = in.data();
        // The sum covers the 22 bytes before it, magic included; at most 22 * 255 = 5610, so it
        // cannot overflow.
        bool good = Le32(f + 22) == Sum(f, 22) && std::memcmp(f + 26, kEndMagic, 4) == 0;
        QlacRequest r;
        r.moduleId = static_cast<int32_t>(Le32(f + 4));
        r.command = f[8];
        r.param = Le32(f + 9);
        r.size = Le32(f + 13);
        r.data = Le32(f + 17);
        r.flag = f[21];
        // f points into this buffer, so r has to be filled before the erase. A bad packet loses
        // only its first byte: the search goes on inside it and finds a real "QLAC" that a broken
        // start had swallowed.
        in.erase(in.begin(), in.begin() + static_cast<long>(good ? kPacket : 1));
        if (good) {
            std::lock_guard<std::mutex> g(mu_);
            requests_.push_back(r);
            // The request is logged before this test, so unanswered ones are in Requests() too.
            // With silentAfter = 2 the log holds 1, then 2 entries and both are handled; the third
            // makes it 3 and is not. A request ignored here changes no state and does not use up
            // writesAnswered.
            const bool quiet = faults_.silent || (faults_.silentAfter >= 0 &&
                                                  requests_.size() > static_cast<size_t>(faults_.silentAfter));
            if (!quiet && !DropsWrite(r)) {
                Handle(r);
            }
        }
    }
}

bool QlacSim::DropsWrite(const QlacRequest& r) {
    if (r.command != 2 || faults_.writesAnswered < 0) {
        return false;
    }
    // With writesAnswered = 2 the first write leaves 1, the second 0, and each later one is
    // dropped; the count stays at 0 until the faults are set anew.
    if (faults_.writesAnswered == 0) {
        return true;
    }
    --faults_.writesAnswered;
    return false;
}

void QlacSim::Reply(const QlacRequest& r, uint8_t flag, uint32_t param, uint32_t size, uint32_t data,
                    bool spoiled) {
    std::vector<uint8_t> out;
    for (int i = 0; i < faults_.noiseBytes; ++i) {
        // Eight noise bytes come out as "QLA#$QLA", so the last false start stands directly before
        // the real "QLAC".
        out.push_back(i % 5 < 3 ? kMagic[i % 5]
                                : static_cast<uint8_t>(0x20 + i)); // "QLA" starts that lead nowhere
    }
    uint8_t p[kPacket];
    std::memcpy(p, kMagic, 4);
    // The reply carries the controller's own id, whatever module id the request named.
    Put32(p + 4, static_cast<uint32_t>(state_.controllerId));
    p[8] = r.command;
    Put32(p + 9, param);
    Put32(p + 13, size);
    Put32(p + 17, data);
    const auto forced = faults_.replyFlagFor.find(r.command);
    // Forced before the sum is taken, so a reply with a forced flag still has a matching sum.
    p[21] = forced != faults_.replyFlagFor.end() ? forced->second : flag;
    // One too many is enough to make the sum wrong while every field stays readable.
    Put32(p + 22, Sum(p, 22) + (faults_.badSum || spoiled ? 1 : 0));
    std::memcpy(p + 26, kEndMagic, 4);
    if (faults_.badEndMagic) {
        p[29] = 'X';
    }
    out.insert(out.end(), p, p + kPacket);
    if (faults_.replyDelayMs > 0) {
        // Sleeps with mu_ held, as Serve took it for the request: With, Requests and a restart
        // wait until the reply is out.
        std::this_thread::sleep_for(std::chrono::milliseconds(faults_.replyDelayMs));
    }
    size_t done = 0;
    while (connFd_ >= 0 && done < out.size()) {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process. The socket is left
        // for Run to close.
        ssize_t n = send(connFd_, out.data() + done, out.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
}

void QlacSim::Handle(const QlacRequest& r) {
    QlacState& s = state_;
    // Checked before anything else, so a refused read is not noted as read and a refused write
    // does not reach the guard.
    if (s.locked && r.command != 8) {
        Reply(r, kLocked);
        return;
    }
    const int setting = static_cast<int>(r.param & 0xFF);
    switch (r.command) {
    case 1: // read a setting
        switch (setting) {
        case 1:
            if ((r.param >> 8) == 1) { // alarm on: size the event number, data the relay, flag the group
                NoteRead(AlarmOnKey(static_cast<int>(r.data), r.flag, static_cast<int>(r.size)));
                const auto found =
                    s.alarmOn.find({static_cast<int>(r.data), r.flag, static_cast<int>(r.size)});
                if (found == s.alarmOn.end()) {
                    // Size 0 is what sets this apart from an entry: a stored one has 1 in the low
                    // byte of size, even when its times are 0.
                    Reply(r, kOk, 1, 0, r.size << 8 | (r.data & 0xFF)); // not enabled
                } else {
                    const auto& v = found->second;
                    // Times 5, 3, 2 of event 8 on relay 3 give param 5 << 8 | 1 = 1281, size 3 <<
                    // 8 | 1 = 769 and data 2 << 16 | 8 << 8 | 3 = 133123.
                    Reply(r, kOk, v.on << 8 | 1, v.off << 8 | 1,
                          v.repeat << 16 | r.size << 8 | (r.data & 0xFF));
                }
            } else { // alarm off: data the relay
                NoteRead(AlarmOffKey(static_cast<int>(r.data)));
                const auto found = s.alarmOffByRelay.find(static_cast<int>(r.data));
                const uint32_t first = found != s.alarmOffByRelay.end() ? found->second[0] : s.alarmOff[1];
                const uint32_t second = found != s.alarmOffByRelay.end() ? found->second[1] : s.alarmOff[2];
                // The pair goes out twice. For 4 and 7 on relay 2, size is 4 << 8 | 7 = 1031 and
                // data 4 << 16 | 7 << 8 | 2 = 263938, which is also the layout a write of it uses.
                Reply(r, kOk, r.param, first << 8 | second, first << 16 | second << 8 | (r.data & 0xFF));
            }
            return;
        case 2: {
            NoteRead(SwitchKey(static_cast<int>(r.data)));
            // Indexing creates an entry of zeros for a switch never written, and that is the
            // answer; the cases below do the same.
            const auto& v = s.switches[static_cast<int>(r.data)];
            Reply(r, kOk, v[2] << 8 | 2, v[0] << 8 | v[1]);
            return;
        }
        case 3: {
            NoteRead(RteKey(static_cast<int>(r.data)));
            const auto& v = s.rte[static_cast<int>(r.data)];
            Reply(r, kOk, v[1] << 8 | 3, v[0]);
            return;
        }
        case 4:
            NoteRead(UnlockKey(static_cast<int>(r.data)));
            // The time shares param with the setting number: 5 gives 5 << 8 | 4 = 1284. That
            // leaves it 24 bits, which a time written by the PC cannot exceed.
            Reply(r, kOk, s.unlock[static_cast<int>(r.data)] << 8 | 4);
            return;
        case 5: {
            NoteRead(StatusKey(static_cast<int>(r.data)));
            const auto& v = s.status[static_cast<int>(r.data)];
            Reply(r, kOk, v[2] << 8 | 5, v[0], v[1] << 8);
            return;
        }
        default:
            Reply(r, kUnsupported);
            return;
        }
    case 2: { // write a setting: the value in the high bits of param, the index where the read has it
        const uint32_t high = r.param >> 8;
        switch (setting) {
        case 1:
            // A write tells alarm on from alarm off by size, not by the high bits of param as a
            // read does, because here those bits carry the on time.
            if ((r.size & 0xFF) == 1) { // alarm on: event number 0 clears the relay's group
                const int relay = static_cast<int>(r.data & 0xFF);
                const int number = static_cast<int>((r.data >> 8) & 0xFF);
                if (number == 0) {
                    // Reported before the erase, while the entries that are about to be lost can
                    // still be named. A group without entries reports nothing and is still
                    // answered as done.
                    for (const auto& [key, entry] : s.alarmOn) {
                        if (std::get<0>(key) == relay && std::get<1>(key) == r.flag) {
                            GuardClear(AlarmOnKey(relay, r.flag, std::get<2>(key)));
                        }
                    }
                    std::erase_if(s.alarmOn, [&](const auto& entry) {
                        return std::get<0>(entry.first) == relay && std::get<1>(entry.first) == r.flag;
                    });
                } else {
                    // The group comes from flag, relay and event from the two low bytes of data.
                    // The repeat time has the 16 bits above them, while on and off have 24 each.
                    GuardWrite(AlarmOnKey(relay, r.flag, number), {high, r.size >> 8, r.data >> 16},
                               AlarmOnValue(s, relay, r.flag, number));
                    s.alarmOn[{relay, r.flag, number}] = {high, r.size >> 8, r.data >> 16};
                }
            } else { // alarm off: the two stop-event bytes of the relay
                GuardWrite(AlarmOffKey(static_cast<int>(r.data & 0xFF)),
                           {(r.data >> 16) & 0xFF, (r.data >> 8) & 0xFF},
                           AlarmOffValue(s, static_cast<int>(r.data & 0xFF)));
                s.alarmOffByRelay[static_cast<int>(r.data & 0xFF)] = {(r.data >> 16) & 0xFF,
                                                                      (r.data >> 8) & 0xFF};
            }
            break;
        case 2:
            // Size packs function over contact: 0x0102 is function 1, contact 2. Data is the
            // switch number alone.
            GuardWrite(SwitchKey(static_cast<int>(r.data)), {(r.size >> 8) & 0xFF, r.size & 0xFF, high},
                       EntryValue(s.switches, static_cast<int>(r.data), 3));
            s.switches[static_cast<int>(r.data)] = {(r.size >> 8) & 0xFF, r.size & 0xFF, high};
            break;
        case 3:
            GuardWrite(RteKey(static_cast<int>(r.data)), {r.size, high},
                       EntryValue(s.rte, static_cast<int>(r.data), 2));
            s.rte[static_cast<int>(r.data)] = {r.size, high};
            break;
        case 4:
            GuardWrite(UnlockKey(static_cast<int>(r.data)), {high}, UnlockValue(s, static_cast<int>(r.data)));
            s.unlock[static_cast<int>(r.data)] = high;
            break;
        case 5:
            // The held-open time sits above the switch number in data, so only the low byte is the
            // index: 0x1E03 is switch 3 with 30.
            GuardWrite(StatusKey(static_cast<int>(r.data & 0xFF)), {r.size, r.data >> 8, high},
                       EntryValue(s.status, static_cast<int>(r.data & 0xFF), 3));
            s.status[static_cast<int>(r.data & 0xFF)] = {r.size, r.data >> 8, high};
            break;
        default:
            Reply(r, kUnsupported);
            // Returns here so that an unknown setting does not reach the shared kOk below.
            return;
        }
        Reply(r, kOk);
        return;
    }
    case 3:
        // A flag other than 0 makes this a set, and 0 a read; the rate command below works the
        // same way.
        if (r.flag != 0) {
            GuardWrite(kModeKey, {static_cast<int32_t>(r.param)}, {s.opmode});
            s.opmode = static_cast<int32_t>(r.param);
            s.opmodeFlag = r.flag;
            Reply(r, kOk);
        } else if (faults_.modeReadsSpoiled > 0) {
            // The PC does not get the mode: it does not count as read over this connection.
            --faults_.modeReadsSpoiled;
            Reply(r, kOk, static_cast<uint32_t>(s.opmode), 0, 0, true);
        } else {
            NoteRead(kModeKey);
            Reply(r, kOk, static_cast<uint32_t>(s.opmode));
        }
        return;
    case 4:
        Reply(r, kOk, static_cast<uint32_t>(s.controllerId));
        return;
    case 5:
        Reply(r, kOk, static_cast<uint32_t>(s.readerIds[0]), static_cast<uint32_t>(s.readerIds[1]));
        return;
    case 6:
        if (r.flag != 0) {
            uint32_t b = r.param;
            // A rate outside this list is refused before the guard sees it, so it is neither
            // reported nor stored.
            if (b != 9600 && b != 19200 && b != 38400 && b != 57600 && b != 115200) {
                Reply(r, kUnsupported);
                return;
            }
            GuardWrite(kBaudKey, {static_cast<int32_t>(b)}, {s.baud});
            s.baud = static_cast<int32_t>(b);
            Reply(r, kOk);
        } else {
            NoteRead(kBaudKey);
            Reply(r, kOk, static_cast<uint32_t>(s.baud));
        }
        return;
    case 7: {
        int relay = static_cast<int>(r.data);
        // A number above INT_MAX turns negative in the cast and is refused by the lower bound.
        if (relay < 1 || relay > s.relayCount) {
            Reply(r, kUnsupported);
            return;
        }
        s.relays[relay] = r.flag;
        Reply(r, kOk);
        return;
    }
    case 8: {
        std::array<uint8_t, 12> block{};
        // The 12 bytes are data, size and param in that order, which is not their order in the
        // packet. Data 0x01020304 gives the bytes 1, 2, 3, 4.
        PutBig32(block.data(), r.data);
        PutBig32(block.data() + 4, r.size);
        PutBig32(block.data() + 8, r.param);
        if (r.flag == 1) {
            s.lockBlock = block;
            s.locked = true;
            Reply(r, kOk);
        } else if (!s.locked || block == s.lockBlock) {
            // A controller that is not locked accepts an unlock with whatever block it carries and
            // stays unlocked.
            s.locked = false;
            Reply(r, kOk);
        } else {
            // The lock and its block stay as they were, so the right block still unlocks
            // afterwards.
            Reply(r, kMismatch);
        }
        return;
    }
    default:
        Reply(r, kUnsupported);
        return;
    }
}

} // namespace portavia::sim
