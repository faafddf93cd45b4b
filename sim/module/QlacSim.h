// A simulated QLACon access controller on a loopback TCP listener, written from the device side:
// 30-byte packets between "QLAC" and "CALQ", relays, alarm, switch, request-to-exit, unlock and
// status settings, operation mode, baud rate, the reader IDs and the lock block.
//
// Settings are kept where the controller's calls address them (the SDK's argument names):
//   alarm on  (on, off, repeat, number, relay, group): per relay, group and event number; a write of
//             event number 0 clears the relay's group; a read of an event never written answers
//             "not enabled"
//   alarm off (first, second, relay):  the two stop-event bytes per relay (alarmOff[1] and [2] for a
//             relay never written)
//   switch    (time, function, contact, switch):  switches[switch] = {function, contact, time}
//   RTE       (time, contact, switch):            rte[switch] = {contact, time}
//   unlock    (time, door):                       unlock[door] = time
//   status    (relock, contact, held open, switch): status[switch] = {contact, held open, relock}
// so that every write reads back through the matching read.
// While locked (command 8 with flag 1) every other command answers 0xA1; command 8 with flag 0
// and the same block unlocks, another block answers 0x6A.
//
// The write guard (sim/guard/WriteGuard.h): a settings write (command 2, a mode or rate set) of a
// value not read over the current connection is reported, and so is a write that brings back a value
// from before the controller restarted with other values (RestartWithOtherValues, RestartHistory.h).
// A write of alarm event number 0 clears a relay's group: it is reported for each entry of the group
// not read over the connection (the entries of events the program does not list are lost with it).
// Not guarded: relays switched and the lock (actions). The controller cannot tell a read of an
// alarm entry never written from one of an entry cleared: both answer "not enabled".
#pragma once

#include "guard/RestartHistory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace portavia::sim {

struct QlacRequest {
    int32_t moduleId = 0;
    uint8_t command = 0;
    uint32_t param = 0;
    uint32_t size = 0;
    uint32_t data = 0;
    uint8_t flag = 0;
};

struct QlacFaults {
    int noiseBytes = 0;       // bytes before each reply (a broken "QLA" start among them)
    bool badEndMagic = false; // "CALX" in place of "CALQ"
    bool badSum = false;
    bool silent = false;
    int silentAfter = -1;                      // >= 0: answers that many requests, then nothing
    int replyDelayMs = 0;                      // each reply held back this long (a slow controller)
    std::map<uint8_t, uint8_t> replyFlagFor{}; // command -> reply flag of every answer to it
    // >= 0: that many more setting writes (command 2) are answered and kept, later ones are neither
    // (a controller that stops answering part-way through a write); the other commands are answered.
    int writesAnswered = -1;
    // > 0: that many more operation-mode reads are answered with a reply the line spoiled (a wrong
    // sum), so the PC does not get the mode; mode writes and every other request are answered as ever.
    int modeReadsSpoiled = 0;
};

struct QlacState {
    int32_t controllerId = 1;
    int32_t readerIds[2] = {17, 18};
    int32_t opmode = 0;
    int32_t opmodeFlag = 0;
    int32_t baud = 115200; // the rate a controller leaves the factory with
    int relayCount = 4;
    std::map<int, int> relays; // relay -> the flag last sent (1 on)
    struct AlarmOn {
        uint32_t on = 0, off = 0, repeat = 0;
    };
    std::map<std::tuple<int, int, int>, AlarmOn> alarmOn; // (relay, group, number) -> times
    uint32_t alarmOff[3] = {0, 0, 0};                     // [1], [2]: bytes of relays never written
    std::map<int, std::array<uint32_t, 2>> alarmOffByRelay;
    std::map<int, std::array<uint32_t, 3>> switches; // switch -> function, contact, minimum time
    std::map<int, std::array<uint32_t, 2>> rte;      // switch -> contact, minimum time
    std::map<int, uint32_t> unlock;                  // door -> door-open time
    std::map<int, std::array<uint32_t, 3>> status;   // switch -> contact, held-open time, relock time
    bool locked = false;
    std::array<uint8_t, 12> lockBlock{};
};

class QlacSim {
  public:
    static std::unique_ptr<QlacSim> Create();
    ~QlacSim();
    QlacSim(const QlacSim&) = delete;
    QlacSim& operator=(const QlacSim&) = delete;

    int Port() const { return port_; }

    template <class F> auto With(F&& f) {
        std::lock_guard<std::mutex> g(mu_);
        return f(state_, faults_);
    }
    std::vector<QlacRequest> Requests();
    // Bytes before a "QLAC" that the controller dropped while looking for a request.
    int64_t DroppedBytes() const { return dropped_; }

    // The controller restarts with other values while the PC is away: change (run with the state
    // lock held) sets them. What each value was before is kept for the write guard, and the
    // connection knows none of the controller's values any more; the connection itself stays (the
    // controller sits behind a converter that keeps it).
    void RestartWithOtherValues(const std::function<void(QlacState&)>& change);

  private:
    QlacSim() = default;
    void Run();
    void Serve(std::vector<uint8_t>& in);
    void Handle(const QlacRequest& r);
    // Whether the request goes unanswered under writesAnswered (counts the writes it lets through).
    bool DropsWrite(const QlacRequest& r);
    void Reply(const QlacRequest& r, uint8_t flag, uint32_t param = 0, uint32_t size = 0, uint32_t data = 0,
               bool spoiled = false);
    // The write guard: key was read over this connection; a write of written where the controller
    // holds held; a clear of what it holds under key.
    void NoteRead(const std::string& key);
    void GuardWrite(const std::string& key, const SimValue& written, const SimValue& held);
    void GuardClear(const std::string& key);

    std::mutex mu_;
    QlacState state_;
    QlacFaults faults_;
    std::vector<QlacRequest> requests_;
    std::set<std::string> lineReads_; // values read over the current connection
    ValueRestarts restarts_;
    std::atomic<int64_t> dropped_{0};
    std::atomic<bool> stop_{false};
    int listenFd_ = -1;
    int connFd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace portavia::sim
