// Simulated module-protocol readers, written from the device side: one or more modules on one
// line, reached through a pseudo-terminal (the line's baud rate is read from the terminal
// settings, and the modules answer only at their own rate) or through a TCP listener on the
// loopback address (like a serial-to-network converter).
//
// Extending: every command code is served by a handler of the dispatch table
// (ModuleSim::SetHandler). A handler receives a ModuleContext with the request, the addressed
// module's state and the helpers to answer: Reply (a packet of the request's kind), ReadRawBlock
// and WriteBytes (raw data blocks), AcceptDataChunk and SendDataChunks (acknowledged data
// packets). Add state for new command families to SimModule. Handlers run on the simulator's
// thread with the state lock held.
//
// Framing served: plain 13-byte and network 15-byte packets (ASCII-hex when the line is in ASCII
// mode). Access-controller 30-byte packets are not recognised yet: ReadFrame is the place to add them.
//
// The write guard (sim/guard/WriteGuard.h): every setting a reader holds has a name ("parameter 136",
// "input 1", "output 2 event 8", ...). A read over the line notes the name for that module
// (ModuleContext::NoteRead); a settings write of a value not noted on the current line, or one that
// brings back a value from before the reader restarted with other values (RestartWithOtherValues,
// RestartHistory.h), is reported (ModuleContext::GuardWrite). A new line is a new TCP connection, or
// on a pseudo-terminal each time the PC opens the line's path (seen through inotify; an open by
// anything else counts too). Not guarded: actions (save, reset, outputs switched, GPIO cleared or set
// to the factory's, clock, lock), passwords and card keys (written from the user's input alone), and
// the access rules, users, logs and blacklist the program sends from its own records.
#pragma once

#include "guard/RestartHistory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace portavia::sim {

// Faults applied to every reply packet while set.
struct ModuleFaults {
    int noiseBytes = 0;       // bytes (never 0x40 or 0x41) written before each reply
    bool badChecksum = false; // reply checksum off by one
    bool badEndByte = false;  // reply end byte 0x0B in place of 0x0A
    int replyDelayMs = 0;     // each reply held back this long
    int strayReplyId = -1;    // network replies: first a well-formed busy reply (0x80) carrying this id
    bool silent = false;      // nothing is answered

    // Peers that never finish a reply.
    int byteIntervalMs = 0; // everything written goes one byte at a time with this pause (drip)
    // In place of each reply: noise bytes that never hold a start byte, one per byteIntervalMs
    // (else a burst each millisecond), until the line closes, the PC writes again or the
    // simulator stops.
    bool endlessNoise = false;
    std::vector<uint8_t> garbageInsideReply{}; // written after the first 4 bytes of each reply packet
    std::optional<int32_t> announcedSize{};    // the size field of every reply packet, whatever follows
    int silenceAfterBytes = -1;                // >= 0: only that many bytes of each reply packet go
    // >= 0, TCP lines: the connection closes once this many requests were answered on it while the
    // fault is set (a link lost between two replies); the next connection is answered afresh.
    int closeAfterReplies = -1;
    // command -> n (from 1): the n-th request of that command from the time the entry was set is
    // refused (answered 0x6A, nothing done); later ones are served again.
    std::map<uint8_t, int> refuseNth{};
    std::map<uint8_t, int> refuseSeen{}; // requests of each refused command counted so far
};

// The state of one simulated module.
struct SimModule {
    uint16_t id = 1;
    bool networkMode = false;      // parameter 131 other than "0": answers only network packets
    std::map<int, int32_t> params; // supported system parameters (others answer 'i')
    std::map<int, int32_t> saved;  // the parameters as stored by the last save
    int saveCount = 0;
    bool locked = false;                // lock flag: other commands answer 0xA1
    std::array<uint8_t, 16> password{}; // all zero: empty password
    std::array<uint8_t, 32> challenge{};
    std::array<uint8_t, 32> resetCode{}; // the code that, written back, clears password and lock
    int64_t clockOffset = 0;             // device wall clock minus the host's UTC seconds
    std::array<int, 6> lastClockSet{};   // year, month, day, hour, minute, second last set
    int resets = 0;
    int calibrations = 0;
};

// One packet as the device received it.
struct ModuleRequest {
    bool network = false;
    uint16_t moduleId = 0;
    uint8_t command = 0;
    int32_t param = 0;
    int32_t size = 0;
    uint8_t flag = 0;
    std::vector<uint8_t> bytes; // the decoded packet bytes
};

class ModuleSim;

class ModuleContext {
  public:
    ModuleContext(ModuleSim& sim, const ModuleRequest& request, SimModule& module)
        : sim(sim), request(request), module(module) {}

    // A reply packet of the request's kind, carrying the request's command and the module's id.
    void Reply(uint8_t flag, int32_t param = 0, int32_t size = 0);
    // Reads n data bytes and, when withEnd, the 0x0A that ends a raw block.
    bool ReadRawBlock(size_t n, std::vector<uint8_t>& out, bool withEnd = true, int timeoutMs = 1000);
    // Writes data bytes (hex-encoded when the line is in ASCII mode).
    void WriteBytes(const std::vector<uint8_t>& data);
    // The request announces a data chunk: reads it and its 32-bit sum and acknowledges it.
    bool AcceptDataChunk(std::vector<uint8_t>& chunk);
    // Sends a block as acknowledged data packets; false when an acknowledgement is missing or bad.
    bool SendDataChunks(uint8_t command, const std::vector<uint8_t>& data, size_t chunkLength);

    // The write guard (see the top): the value named key was read whole over this line.
    void NoteRead(const std::string& key);
    bool Knows(const std::string& key) const;
    // A settings write of written where the module holds held, about to land: reported when readKey
    // (key when empty) was not read over this line, or when it is stale.
    void GuardWrite(const std::string& key, const SimValue& written, const SimValue& held,
                    const std::string& readKey = {});
    // A write that clears what the module holds under key (an entry of a list): reported when it
    // was not read over this line.
    void GuardClear(const std::string& key);

    ModuleSim& sim;
    const ModuleRequest& request;
    SimModule& module;
};

using ModuleHandler = std::function<void(ModuleContext&)>;

class ModuleSim {
  public:
    // A line on a new pseudo-terminal; connect the SDK to SlavePath().
    static std::unique_ptr<ModuleSim> CreatePty(int baud, bool ascii);
    // A line behind a TCP listener on 127.0.0.1; connect to Port().
    static std::unique_ptr<ModuleSim> CreateTcp(bool ascii);
    ~ModuleSim();
    ModuleSim(const ModuleSim&) = delete;
    ModuleSim& operator=(const ModuleSim&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Port() const { return port_; }

    // Adds a module with the reader's factory settings (identity "S", version 3, sensor "E"; the
    // system tab's default choices; parameter 113 naming the line's current rate).
    SimModule& AddModule(uint16_t id, bool networkMode = false);
    void SetHandler(uint8_t command, ModuleHandler handler);
    // Names every setting a module holds with its value (the write guard's names), for
    // RestartWithOtherValues; each command family adds its own.
    using ValueSource = std::function<void(const SimModule&, std::map<std::string, SimValue>&)>;
    void AddValueSource(ValueSource source);

    // The reader restarts with other values while the PC is away: change (run with the state lock
    // held; use the state directly, e.g. Find(id)->params, ModuleIoSim::State, ModuleRulesSim::State)
    // sets them. What each value was before is kept for the write guard, and the line knows none of
    // the reader's values any more; the line itself stays open (the reader sits behind a serial line
    // or a converter that keeps the connection).
    void RestartWithOtherValues(uint16_t id, const std::function<void()>& change);

    // Runs f with the state lock held: f(modules, faults).
    template <class F> auto With(F&& f) {
        std::lock_guard<std::mutex> g(mu_);
        return f(modules_, faults_);
    }
    SimModule* Find(uint16_t id); // call inside With or a handler
    std::vector<ModuleRequest> Requests();
    void ClearRequests();

    // The line's ASCII-hex mode; waits for a command being served (its switch comes after the reply).
    bool Ascii() {
        std::lock_guard<std::mutex> g(mu_);
        return ascii_;
    }
    void SetAscii(bool on) { ascii_ = on; }
    int Baud() const { return baud_; }
    void SetBaud(int baud) { baud_ = baud; }
    // When on, a save makes the pseudo-terminal line's rate follow parameter 113 ('1' 9600, '2'
    // 19200, '3' 38400, '4' 57600, '5' 115200) once the answer is out, as a reader does.
    void SetBaudFollowsParam(bool on) { baudFollowsParam_ = on; }
    // Wire bytes thrown away because they came at another baud rate.
    int64_t BytesAtOtherRates() const { return otherRate_; }
    // TCP connections closed by the peer.
    int ClosedConnections() const { return closedConnections_; }

    // Line access for handlers (the simulator's thread only).
    bool ReadByte(uint8_t& b, int timeoutMs);
    void WriteLine(const uint8_t* data, size_t length);
    // Noise until the line closes, the PC writes or the simulator stops (the endlessNoise fault).
    void WriteEndlessNoise();
    bool ReadFrame(ModuleRequest& out, int timeoutMs);
    std::vector<uint8_t> BuildFrame(bool network, uint16_t id, uint8_t command, int32_t param, int32_t size,
                                    uint8_t flag, bool badSum = false, bool badEnd = false) const;

  private:
    ModuleSim() = default;
    void Start();
    void Run();
    void Dispatch(const ModuleRequest& request);
    void Search(const ModuleRequest& request);
    bool FillWire(int timeoutMs);
    void WriteWire(const uint8_t* bytes, size_t length); // bytes in their wire form
    void RegisterBaseHandlers();

    std::map<std::string, SimValue> Values(const SimModule& m) const;
    std::string Named(const std::string& key, uint16_t id) const;

    std::mutex mu_;
    std::deque<SimModule> modules_;
    ModuleFaults faults_;
    std::map<uint8_t, ModuleHandler> handlers_;
    std::vector<ModuleRequest> requests_;
    std::vector<ValueSource> valueSources_;
    std::map<uint16_t, std::set<std::string>> lineReads_; // module id -> values read on this line
    std::map<uint16_t, ValueRestarts> restarts_;
    // A new connection or open of the line: lineReads_ is cleared before the next request.
    std::atomic<bool> newLine_{false};
    int openWatchFd_ = -1; // inotify on the pseudo-terminal's path

    std::atomic<bool> ascii_{false};
    std::atomic<int> baud_{9600};
    std::atomic<bool> baudFollowsParam_{false};
    std::atomic<int64_t> otherRate_{0};
    std::atomic<int> closedConnections_{0};
    std::atomic<bool> stop_{false};

    bool pty_ = false;
    int masterFd_ = -1;
    int listenFd_ = -1;
    int connFd_ = -1;
    int repliesBeforeClose_ = 0; // requests answered on the connection while closeAfterReplies is set
    int port_ = 0;
    std::string slavePath_;
    std::deque<uint8_t> wire_;
    int pendingHigh_ = -1;
    std::thread thread_;

    friend class ModuleContext;
};

} // namespace portavia::sim
