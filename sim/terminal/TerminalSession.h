// The links of the terminal simulator: how packets are read from and written to one line.
#pragma once

#include "terminal/TerminalSimulator.h"

#include <netinet/in.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>

namespace portavia::sim {

// One line (connection, datagram socket or serial line) that the simulated terminals listen on.
class Session {
  public:
    Session(TerminalSimulator& simulator, LinkKind kind) : sim_(simulator), kind_(kind) {}
    virtual ~Session() = default;

    LinkKind kind() const { return kind_; }
    bool closed() const { return closed_; }

    // The next whole request: a single packet or a complete transfer. timeoutMs < 0 waits until the
    // line closes or the simulator stops. Empty on time-out, close or stop.
    virtual std::optional<Message> receiveMessage(int timeoutMs) = 0;

    // Sends data as one single packet (asTransfer false, data ignored) or as a transfer cut into
    // chunks. The header gives terminal ID, command, param and words.
    bool sendPackets(const PacketHeader& base, std::span<const uint8_t> data, bool encrypt, bool asTransfer);

    // Reads requests and hands them to the simulator until the line closes or the simulator stops.
    void run();

    // Blocks each terminal sent whole or took on this link (the write guard), by terminal ID.
    void noteWholeBlock(uint32_t terminalId, uint32_t key);
    bool knowsWholeBlock(uint32_t terminalId, uint32_t key) const;
    // The terminal restarted: this link knows none of its blocks any more.
    void forgetTerminal(uint32_t terminalId);
    // Whether the link is a connection (TCP or another stream, not a serial line or UDP) that carried
    // a request for the terminal, or none yet.
    bool connectionOf(uint32_t terminalId) const;
    // The far end restarted: the link closes now (drop), or answers its next request with a reset.
    virtual void drop() {}
    void resetAtNextRequest() { resetPending_ = true; }

  protected:
    // Ends the link with a TCP reset (a stream socket); closes it otherwise.
    virtual void reset() { closed_ = true; }

    // Writes one built packet; last is false for every packet of a transfer but its last one.
    virtual bool sendPacket(std::vector<uint8_t> wire, bool asTransfer, bool last, const PacketHeader& header,
                            const Faults& faults) = 0;

    // The packet bytes changed as the faults say (markers, checksum, garbage, truncation).
    static std::vector<uint8_t> applyFaults(std::vector<uint8_t> wire, const Faults& faults);

    // Whether the silence knobs let the next packet of the current answer go: whole, cut to its
    // header (*headerOnly set) or not at all.
    bool nextPacketGoes(const Faults& faults, bool& headerOnly);

    TerminalSimulator& sim_;
    LinkKind kind_;
    bool closed_ = false;
    int packetsThisAnswer_ = 0; // packets sent for the request being answered
    mutable std::mutex guardMutex_; // the two below: the restart knob reaches them from another thread
    std::set<std::pair<uint32_t, uint32_t>> wholeBlocks_;
    std::set<uint32_t> terminalsSeen_;
    std::atomic<bool> resetPending_{false};
};

// A byte stream: TCP connection, pseudo-terminal line or any other file descriptor.
class StreamSession : public Session {
  public:
    StreamSession(TerminalSimulator& simulator, int fd, LinkKind kind) : Session(simulator, kind), fd_(fd) {}
    ~StreamSession() override;

    std::optional<Message> receiveMessage(int timeoutMs) override;
    void drop() override;

  protected:
    bool sendPacket(std::vector<uint8_t> wire, bool asTransfer, bool last, const PacketHeader& header,
                    const Faults& faults) override;
    void reset() override;

  private:
    enum class ReadResult { Packet, Timeout, Closed };
    ReadResult readPacket(int firstTimeoutMs, ReceivedFrame& frame);
    // Next byte within timeoutMs (< 0: no limit): the byte, -1 on time-out, -2 on close or stop.
    int nextByte(int timeoutMs);
    // Exactly n bytes, each within timeoutMs of the previous one; false on time-out or close.
    bool readExact(uint8_t* out, size_t n, int timeoutMs);
    bool fill(int timeoutMs); // reads what is there; false on time-out or close
    bool writeAll(const uint8_t* bytes, size_t n);
    bool writeDripping(const std::vector<uint8_t>& bytes, int intervalMs);
    void sendEndlessMarkerPrefix(const Faults& faults);

    int fd_;
    std::vector<uint8_t> buffer_;
    size_t pos_ = 0;
    int packetsSent_ = 0; // packets written on this line while closeAfterPackets was set
};

// A UDP socket: one datagram per packet, acknowledgements between the packets of a transfer.
class UdpSession : public Session {
  public:
    UdpSession(TerminalSimulator& simulator, int fd) : Session(simulator, LinkKind::Udp), fd_(fd) {}
    ~UdpSession() override;

    std::optional<Message> receiveMessage(int timeoutMs) override;

  protected:
    bool sendPacket(std::vector<uint8_t> wire, bool asTransfer, bool last, const PacketHeader& header,
                    const Faults& faults) override;

  private:
    // One datagram parsed into a frame; false on time-out or stop.
    bool readPacket(int timeoutMs, ReceivedFrame& frame, sockaddr_in& from);
    void sendAck(const PacketHeader& received, const sockaddr_in& to);
    bool sendDatagram(const std::vector<uint8_t>& bytes, const sockaddr_in& to);

    int fd_;
    sockaddr_in peer_{}; // sender of the request being answered
};

} // namespace portavia::sim
