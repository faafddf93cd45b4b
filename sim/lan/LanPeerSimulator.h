// Simulated terminals and Quillet Plus readers answering the LAN UDP protocol, from the device
// side: search, configuration read and write, firmware upgrade and restart.
//
// Each device listens on its own loopback address (127.0.0.x) at the simulator's port, and on the
// broadcast address (127.255.255.255 by default) at the same port, so a broadcast from the PC
// reaches every device while a unicast reaches one. Every device keeps its own sequence state per
// exchange. A device configured as link-local stands for a device at 169.254.10.1 that the PC
// cannot reach by unicast: it answers only what arrives by broadcast.
//
// Sequence rules, as the firmware keeps them: the reply to a request with sequence s carries s + 1;
// each datagram the device sends with data must be acknowledged by the PC with the next number
// (param 1), and the device's next datagram carries the number after that. Each data datagram the
// PC sends is acknowledged with its sequence + 1; the final reply of a write follows with + 2.
//
// The write guard (sim/guard/WriteGuard.h): a link is the PC's socket (its address and port). A
// block write of a type the device did not send whole over that socket first (every datagram of the
// read acknowledged; a short read does not count), or one that brings back bytes from before the
// device restarted with other values (restartWithOtherValues, RestartHistory.h), is reported.
#pragma once

#include "lan/LanCipher.h"
#include "lan/LanWire.h"

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace portavia::sim {

// Ways a device misbehaves. Everything off by default.
struct LanFaults {
    int sequenceOffset = 0;   // added to the sequence of every datagram the device sends
    bool thirdSender = false; // each reply and acknowledgement is preceded by a forged copy with the
                              // right sequence (word 1 0xBAD0BAD0, data 0xEE) sent from kThirdAddress
    // Each reply and acknowledgement is preceded, from the device's own address, by a sealed copy
    // whose sequence is off by this (0: none), as a late datagram of an earlier exchange comes: word 1
    // kStaleWord, data 0xDD.
    int staleCopyOffset = 0;
    bool withholdAck = false;                // the PC's data datagrams are never acknowledged
    bool silent = false;                     // datagrams are recorded and nothing is answered
    std::map<uint16_t, uint16_t> replyCodes; // command -> reply code of its first reply
    // Block type -> bytes a read of that block replies with (the block the device holds stays whole):
    // a block that comes short.
    std::map<uint16_t, size_t> shortReads;
    uint16_t finalReplyCode = 0; // reply code of the final reply of a write or upgrade
    int replyDelayMs = 0;        // pause before each datagram the device sends
    LanEncodeFaults encode;      // applied to every datagram the device sends
    size_t truncateTo = 0;       // datagrams the device sends are cut to this size (0 = whole;
                                 // 32: the header and then silence)

    // Peers that never finish a reply. (A datagram link has no byte drip: replyDelayMs paces
    // whole datagrams.)
    // In place of each datagram: 982-byte datagrams that never hold a start marker, one each
    // millisecond (or replyDelayMs), until the PC sends the device anything or the simulator stops.
    bool endlessNoise = false;
    int garbageDatagramsBefore = 0;           // 982 noise bytes, as many datagrams, before each one sent
    std::vector<uint8_t> garbageInside{};     // written over the bytes right after the header
    std::optional<uint16_t> announcedCount{}; // packet count field of every datagram sent
};

struct LanDeviceConfig {
    uint32_t terminalId = 1;
    uint32_t deviceType = 1;                         // word 2 of the search reply (1 = Quillet Plus reader)
    std::string address;                             // loopback address of the device, e.g. "127.0.0.2"
    bool linkLocal = false;                          // answers only broadcasts, as a device at 169.254.10.1
    std::map<uint16_t, std::vector<uint8_t>> blocks; // configuration blocks by type
    uint32_t maxWriteSize = 65536; // a larger announced write or image is refused with reply 105
};

// One datagram that reached a device socket.
struct LanRecord {
    uint32_t device = 0;    // terminal ID of the receiving device
    bool broadcast = false; // arrived on the broadcast socket
    std::string source;     // sender's address
    uint16_t sourcePort = 0;
    std::vector<uint8_t> raw; // as it came
    LanDecoded decoded;
    std::chrono::steady_clock::time_point at;
};

class LanPeerSimulator {
  public:
    static constexpr const char* kThirdAddress = "127.0.0.250";
    static constexpr uint32_t kStaleWord = 0x57A1E000u; // word 1 of the stale copies (staleCopyOffset)
    static constexpr int kAckWaitMs = 3000; // a device gives up on an unacknowledged reply after this

    explicit LanPeerSimulator(const LanCipher& cipher, std::string broadcastAddress = "127.255.255.255");
    ~LanPeerSimulator();
    LanPeerSimulator(const LanPeerSimulator&) = delete;
    LanPeerSimulator& operator=(const LanPeerSimulator&) = delete;

    // Devices are added before start().
    void addDevice(const LanDeviceConfig& config);
    // Binds every socket at one port (a free one when port is 0) and starts answering; returns the
    // port. Throws std::runtime_error when the sockets cannot be bound.
    uint16_t start(uint16_t port = 0);
    void stop();

    uint16_t port() const { return port_; }
    const std::string& broadcastAddress() const { return broadcastAddress_; }

    void setFaults(uint32_t terminalId, const LanFaults& faults); // every device with the ID
    void setBlock(uint32_t terminalId, uint16_t type, std::vector<uint8_t> block);
    // The device (every device with the ID) restarts with other values while the PC is away: change
    // sets its blocks. What each held before is kept for the write guard, and no socket knows any of
    // its blocks any more.
    void restartWithOtherValues(uint32_t terminalId,
                                const std::function<void(std::map<uint16_t, std::vector<uint8_t>>&)>& change);
    std::optional<std::vector<uint8_t>> block(uint32_t terminalId, uint16_t type) const;
    std::vector<uint8_t> firmware(uint32_t terminalId) const; // the last complete image received
    int resetCount(uint32_t terminalId) const;

    std::vector<LanRecord> records() const;
    // Waits until at least n datagrams have been recorded; false after ms milliseconds.
    bool waitForRecords(size_t n, int ms) const;
    void clearRecords();

  private:
    struct Device;
    struct Outgoing {
        LanHeader header;
        std::vector<uint8_t> data;
    };

    void run();
    void handle(Device& dev, bool viaBroadcast, const sockaddr_in& from, const uint8_t* bytes, size_t length);
    void startRequest(Device& dev, const LanDecoded& d, const sockaddr_in& from);
    void sendFromDevice(Device& dev, LanHeader header, const std::vector<uint8_t>& data,
                        const sockaddr_in& to, bool forgeable);
    void sendReplyChunk(Device& dev);
    void acknowledge(Device& dev, const LanDecoded& d, const sockaddr_in& to);
    Device* find(uint32_t terminalId) const;
    static std::pair<uint32_t, uint16_t> peerKey(const sockaddr_in& peer);
    void guardWrite(Device& dev, const sockaddr_in& from); // a block write about to be stored

    LanCipher cipher_;
    std::string broadcastAddress_;
    uint16_t port_ = 0;
    std::vector<std::unique_ptr<Device>> devices_;
    int reserveFd_ = -1; // wildcard socket holding the port
    int thirdFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    std::thread thread_;
    bool running_ = false;

    mutable std::mutex mutex_;
    mutable std::condition_variable recorded_;
    std::vector<LanRecord> records_;
};

} // namespace portavia::sim
