// Simulated terminals, written from the device side of the terminal protocol.
//
// One TerminalSimulator holds one or more terminals (by terminal ID) and serves them on any number
// of links: a TCP listener, a UDP socket, pseudo-terminal lines (several terminals on one line,
// as on RS-485) and any stream file descriptor handed to it (a socketpair, for example). Every
// packet it receives is recorded with its time. Commands are answered by handlers looked up by
// command code; see sim/terminal/README.md for how to add commands and terminal state.
#pragma once

#include "terminal/TerminalCipher.h"
#include "terminal/TerminalWire.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

namespace portavia::sim {

enum class LinkKind { Tcp, Udp, Serial, Stream };

enum class FrameStatus {
    Ok,
    BadEndMarker, // trailer marker is not ">>}}"
    BadChecksum,  // sum of header and plain data differs from the trailer
    Truncated,    // the line went quiet or closed inside the packet
    Oversized,    // announced data length above what the terminal accepts
};

// One packet as the terminal received it.
struct ReceivedFrame {
    std::chrono::steady_clock::time_point firstByte; // first byte of the start marker
    std::chrono::steady_clock::time_point complete;  // last byte of the trailer (or when it failed)
    LinkKind link = LinkKind::Tcp;
    FrameStatus status = FrameStatus::Ok;
    PacketHeader header;            // fields in plain form
    std::vector<uint8_t> data;      // plain data (padding removed)
    std::vector<uint8_t> wire;      // bytes as received, from the start marker on
    size_t skippedBeforeMarker = 0; // bytes dropped while looking for the marker
};

// A whole request: a single packet, or every packet of a transfer joined.
struct Message {
    PacketHeader header;       // the first packet's header
    std::vector<uint8_t> data; // all data, plain
    LinkKind link = LinkKind::Tcp;
};

// Knobs that make the terminals misbehave. They apply to what the terminals send.
struct Faults {
    int replyDelayMs = 0;     // pause before each reply (not before UDP acknowledgements)
    int byteIntervalMs = 0;   // stream links: send replies one byte at a time, with this pause
    int packetIntervalMs = 0; // pause before each packet of a transfer after the first (whole packets)
    std::vector<uint8_t> garbageBeforeMarker{};  // bytes written before every packet sent
    bool badStartMarker = false;                 // first marker byte of every packet sent altered
    bool badEndMarker = false;                   // last trailer byte altered
    bool badChecksum = false;                    // checksum sent is one more than the right one
    int truncateAfter = -1;                      // >= 0: only that many bytes of each packet are sent
    size_t chunkSize = 0;                        // data bytes per packet sent; 0: 4096 plain, 2048 encrypted
    bool withholdUdpAcks = false;                // no param-111 acknowledgement for received UDP packets
    bool silent = false;                         // record requests but answer nothing
    std::optional<uint16_t> replyCode{};         // answer every command with this reply code
    std::map<uint16_t, uint16_t> replyCodeFor{}; // answer these commands with the reply code given

    // Peers that never finish a reply. Stream links unless said otherwise.
    // In place of every reply: "{{<" over and over, each byte after byteIntervalMs (else 1 ms per
    // "{{<"), until the line closes, the PC writes again, the faults are set again or the simulator
    // stops. Bytes that never form a start marker.
    bool endlessMarkerPrefix = false;
    std::vector<uint8_t> garbageInsideReply{}; // written between the header and the rest of every packet
    // Header fields of every packet sent, on every link, that promise more than follows (the data
    // and checksum stay those of the real reply):
    std::optional<uint32_t> announcedCount{};       // word 1 (the count a counted reply announces)
    std::optional<uint32_t> announcedLength{};      // data length of every transfer packet
    std::optional<uint16_t> announcedPacketCount{}; // packet count of every transfer packet
    // >= 0: of the answer to each request only this many packets go whole; then the next packet's
    // 32-byte header when headerBeforeSilence is set, and nothing more (the line stays open).
    int silenceAfterPackets = -1;
    bool headerBeforeSilence = false;
    // >= 0: a stream link closes once it has sent this many packets (every reply packet counts, from
    // the later of the link's start and the first packet sent with this fault set); a TCP listener
    // answers the next connection afresh.
    int closeAfterPackets = -1;
};

// How a terminal encrypts what it sends.
enum class ReplyEncryption { AsRequest, Always, Never };

class TerminalSimulator;

// One simulated terminal. Areas keep their own state in typed slots: state<UserStore>() creates a
// UserStore on first use and returns the same object afterwards. Command handlers run with the
// terminal's mutex held; code outside a handler takes it (or uses TerminalSimulator::with).
class SimTerminal {
  public:
    SimTerminal(uint32_t id, uint32_t deviceType) : id_(id), deviceType_(deviceType) {}

    uint32_t id() const { return id_; }
    uint32_t deviceType() const { return deviceType_; }
    void setDeviceType(uint32_t type) { deviceType_ = type; }

    ReplyEncryption replyEncryption = ReplyEncryption::AsRequest;
    // Fault: >= 0, the terminal answers that many more requests, then falls silent (it records the
    // requests but answers none) until the value is set again. -1: it always answers.
    int answersLeft = -1;
    // Fault: requests with these commands are answered by this terminal alone with the reply code
    // given (a single packet with the code as param, as the terminal refuses a command).
    std::map<uint16_t, uint16_t> replyCodeFor;
    // Fault: requests with these commands get no answer from this terminal (it records them); the PC
    // waits until its time-out. Other commands are answered.
    std::set<uint16_t> silentFor;
    // Fault: requests with these commands are answered that many more times, then get no answer
    // (they are recorded) until the entry is set again. Other commands are answered.
    std::map<uint16_t, int> answersLeftFor;

    std::recursive_mutex& mutex() { return mutex_; }

    template <class T> T& state() {
        auto& slot = states_[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::make_shared<T>();
        }
        return *static_cast<T*>(slot.get());
    }

  private:
    uint32_t id_;
    uint32_t deviceType_;
    std::recursive_mutex mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
};

class Session;

// The write guard's key of the Mifare configuration (block types are 16-bit).
constexpr uint32_t kWholeMifareConfiguration = 0x10000;

// What a command handler works with: the request, its terminal, and the link to answer on.
class CommandContext {
  public:
    // shared: for a broadcast, the requests that followed it, seen by every terminal in turn.
    CommandContext(TerminalSimulator& simulator, Session& session, SimTerminal& terminal,
                   const Message& request, std::vector<Message>* shared = nullptr);

    const Message& request() const { return request_; }
    SimTerminal& terminal() { return terminal_; }
    TerminalSimulator& simulator() { return simulator_; }
    LinkKind link() const;

    // Whether replies to this request go encrypted (as the terminal's ReplyEncryption says).
    bool encryptReplies() const;

    // One single packet with the request's command, the reply code as param and the two words.
    bool reply(uint16_t code, uint32_t word1 = 0, uint32_t word2 = 0);
    // A transfer with the request's command: the reply code as param of every packet.
    bool replyData(uint16_t code, uint32_t word1, uint32_t word2, std::span<const uint8_t> data);
    // A single packet or transfer with any header fields (terminal ID, index, count, length and the
    // encryption flag are filled in).
    bool send(uint16_t command, uint16_t param, uint32_t word1, uint32_t word2, std::span<const uint8_t> data,
              bool asTransfer);

    // The next request for this terminal (its ID or 0) on the same link, e.g. the data transfer
    // that follows an announcement. Requests for other terminals are dropped. Empty on time-out.
    // After a broadcast, every terminal gets the same follow-up requests, in order.
    std::optional<Message> receive(int timeoutMs);

    // The write guard (sim/guard/WriteGuard.h): what this terminal sent whole, or took, on this
    // link, by block type (kWholeMifareConfiguration for the Mifare configuration).
    void noteWholeBlock(uint32_t key);
    bool knowsWholeBlock(uint32_t key) const;
    // A settings write of written where the terminal holds held ("configuration block type 96"): it
    // is reported when the block is not so known on this link, and when it brings back a value from
    // before the terminal restarted with other values (RestartHistory.h). Call it for a write that
    // lands, before the block is stored.
    void guardWrite(uint32_t key, const std::string& what, const std::vector<uint8_t>& written,
                    const std::vector<uint8_t>& held);

  private:
    TerminalSimulator& simulator_;
    Session& session_;
    SimTerminal& terminal_;
    const Message& request_;
    std::vector<Message>* shared_;
    size_t nextShared_ = 0;
};

using CommandHandler = std::function<void(CommandContext&)>;

struct SimulatorConfig {
    TerminalKeys keys;
    std::string tcpAddress = "127.0.0.1";
    // The UDP socket binds a loopback address apart from the PC side's, because the PC binds the
    // same port number as the terminal's on every local address.
    std::string udpAddress = "127.0.0.2";
    int packetGapMs = 5000;        // longest silence inside one packet
    int transferGapMs = 5000;      // longest wait for the next packet of a transfer
    int udpAckTimeoutMs = 4000;    // wait for the PC's acknowledgement of a UDP packet
    size_t maxPacketData = 65536;  // larger announced lengths are dropped as oversized
    size_t frameLogLimit = 100000; // oldest frames are dropped beyond this
};

class TerminalSimulator {
  public:
    explicit TerminalSimulator(SimulatorConfig config = {});
    ~TerminalSimulator();
    TerminalSimulator(const TerminalSimulator&) = delete;
    TerminalSimulator& operator=(const TerminalSimulator&) = delete;

    // Terminals. IDs are unique; 0 is the broadcast ID and cannot be a terminal's.
    SimTerminal& addTerminal(uint32_t id, uint32_t deviceType = 7);
    SimTerminal* terminal(uint32_t id);
    std::vector<uint32_t> terminalIds() const;
    // Runs fn with the terminal's mutex held.
    template <class Fn> auto with(uint32_t id, Fn&& fn) {
        SimTerminal& t = *terminal(id);
        std::lock_guard lock(t.mutex());
        return fn(t);
    }

    // Command handlers by command code. A command without a handler is answered with reply 101.
    void setHandler(uint16_t command, CommandHandler handler);
    void removeHandler(uint16_t command);

    void setFaults(const Faults& faults);
    Faults faults() const;
    // Grows by one with every setFaults.
    uint64_t faultsGeneration() const { return faultsGeneration_.load(); }

    // The terminal restarts with other values while the PC is away: change (run with the terminal's
    // mutex held) sets them, e.g. in its ConfigStore or MifareStore. What each block held before is
    // kept for the write guard (a later write that brings it back is reported), and no link knows
    // any of the terminal's blocks any more. Its TCP and stream links (those that carried a
    // request for it, or none yet) then either close at once (Close: the program finds the link
    // gone and connects again), or stay open and answer their next request with a TCP reset in
    // place of a reply (ResetAtNextRequest: a device that lost power and came back, behind a link
    // the program kept). Serial lines and UDP stay as they are.
    enum class RestartLinks { Close, ResetAtNextRequest };
    void restartWithOtherValues(uint32_t id, const std::function<void(SimTerminal&)>& change,
                                RestartLinks links);

    // Received packets, oldest first.
    std::vector<ReceivedFrame> frames() const;
    void clearFrames();
    // Waits until at least count frames are recorded; false on time-out.
    bool waitForFrames(size_t count, int timeoutMs) const;

    // Links. Each returns what a PC needs to reach the terminals and serves until stop().
    uint16_t listenTcp(uint16_t port = 0); // returns the port
    uint16_t listenUdp(uint16_t port = 0); // returns the port (on config().udpAddress)
    std::string openPty();                 // returns the path of the PC's end of the line
    void serveStream(int fd, LinkKind kind = LinkKind::Stream); // takes ownership of fd

    // Sends one single packet from the UDP link's socket to address:port, unasked (a terminal
    // announcing itself). False without a UDP link or when the send fails.
    bool sendUdpPacket(const PacketHeader& header, const std::string& address, uint16_t port);

    // Stops every link and waits for their threads. Called by the destructor.
    void stop();

    const SimulatorConfig& config() const { return config_; }
    const PacketCipher& packetCipher() const { return packetCipher_; }

    // Used by the links.
    bool stopping() const { return stopping_.load(); }
    void record(ReceivedFrame frame);
    void dispatch(Session& session, const Message& message);
    // The links being served (for restartWithOtherValues), each while its run() lasts.
    void attach(Session* session);
    void detach(Session* session);

  private:
    void startThread(std::function<void()> body);

    SimulatorConfig config_;
    PacketCipher packetCipher_;

    mutable std::mutex mutex_; // terminals, handlers, faults, frames, threads, sessions
    mutable std::condition_variable framesChanged_;
    std::map<uint32_t, std::unique_ptr<SimTerminal>> terminals_;
    std::map<uint16_t, CommandHandler> handlers_;
    Faults faults_;
    std::vector<ReceivedFrame> frames_;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> threads_; // finished ones are joined when the next one starts
    std::set<Session*> sessions_;
    std::vector<int> fds_; // listening sockets, pty ends: closed by stop()
    std::atomic<bool> stopping_{false};
    std::atomic<int> udpFd_{-1};
    std::atomic<uint64_t> faultsGeneration_{0};
};

// The commands every simulated terminal answers out of the box (installed by the constructor).
void installDefaultHandlers(TerminalSimulator& simulator);

} // namespace portavia::sim
