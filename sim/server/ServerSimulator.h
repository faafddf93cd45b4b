// The server program, simulated from its own side: a TLS server (OpenSSL) that requires a client
// certificate signed by its CA, keeps a terminal list and a small database (records by kind, log
// records, pictures, user distributions), answers the server commands 512-530, and relays every
// other command to the terminal whose ID the packet carries, through an in-process
// TerminalSimulator. Faults: reply codes on request (server codes 200-203, 300-302, 400-402 or any
// other), silence, a stalled handshake, a reply delay, transfer chunk sizes.
//
// Framing and ciphers are the terminal simulator's (sim/terminal), never the SDK's.
//
//     ServerIdentity id{serverCertPem, serverKeyPem, clientCaPem};
//     ServerSimulator server(id, keys);
//     server.addTerminal({.id = 7});
//     server.relayTo(&terminals);          // a TerminalSimulator holding terminal 7
//     uint16_t port = server.listen();     // 127.0.0.1:port
#pragma once

#include "terminal/TerminalCipher.h"
#include "terminal/TerminalWire.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace portavia::sim {

class TerminalSimulator;

// The server's TLS identity, PEM texts.
struct ServerIdentity {
    std::string certificatePem; // the server's certificate, then its chain
    std::string keyPem;         // its private key (not encrypted)
    std::string clientCaPem;    // CA certificate(s) that must have signed the client's certificate
    int maxProtocolVersion = 0; // 0: the library's highest; e.g. TLS1_1_VERSION for an old server
    int securityLevel = -1;     // -1: the library's default
    std::string cipherList{};   // the TLS 1.2 suites the server takes (OpenSSL list); empty: the library's
};

// One terminal of the server's list (16 bytes on the wire, in this order, little-endian).
struct ServerTerminal {
    uint32_t id = 0;
    uint32_t address = 0x0100007F; // IPv4, network byte order (127.0.0.1)
    uint32_t deviceType = 7;
    uint32_t state = 1; // 0 registered (relays refused with 202), 1 authorised, 2 not reachable (201)
};

struct ServerFaults {
    bool stallHandshake = false;                 // take the TCP connection, never answer the TLS handshake
    bool silent = false;                         // read and record everything, answer nothing, relay nothing
    std::set<uint16_t> silentFor{};              // the same for these commands (server or relayed) alone
    int replyDelayMs = 0;                        // pause before every answer of a server command
    std::optional<uint16_t> replyCode{};         // answer every command (server or relayed) so
    std::map<uint16_t, uint16_t> replyCodeFor{}; // ... these commands
    std::map<uint32_t, uint16_t> replyCodeForTerminal{}; // relays to these terminals
    size_t chunkSize = 0;   // data bytes per packet of the server's transfers; 0: 4096 (2048 encrypted)
    int byteIntervalMs = 0; // answers go one byte (one TLS record) at a time, with this pause
};

// A server command as received: one packet, or a whole transfer joined.
struct ServerRequest {
    PacketHeader header;
    std::vector<uint8_t> data;
    std::vector<uint8_t> wire; // the first packet as it came, from the start marker on
};

// What TQ_SelectRecord gets for a query: rows and bytes; announcedBytes overrides the size
// announced in the reply (a server that announces more than it sends).
struct SelectAnswer {
    uint32_t rows = 0;
    std::vector<uint8_t> bytes;
    std::optional<uint32_t> announcedBytes{};
};

struct Enrolment {
    uint16_t command = 0; // 524 or 530
    uint32_t terminalId = 0;
    std::vector<uint32_t> userIds;
};

// The server's database and state. Read and change it through ServerSimulator::with.
struct ServerState {
    std::map<uint32_t, ServerTerminal> terminals;
    std::map<uint16_t, std::vector<std::vector<uint8_t>>>
        records;                                       // by kind; a record's key is its first 4 bytes
    std::map<std::string, SelectAnswer> selectAnswers; // by query text
    std::vector<std::array<uint8_t, 24>> logRecords;
    std::vector<std::vector<uint8_t>> deleteData; // record data that came with command 523
    std::vector<Enrolment> enrolments;
    std::map<uint32_t, std::vector<uint8_t>> images; // by user ID
    std::vector<uint8_t> information = std::vector<uint8_t>(520, 0);
    std::vector<uint16_t> serverCommandCodes; // codes of command 513
    int logMonitorMode = 0;
    int backups = 0;
};

class ServerSimulator {
  public:
    explicit ServerSimulator(ServerIdentity identity, TerminalKeys keys = {});
    ~ServerSimulator();
    ServerSimulator(const ServerSimulator&) = delete;
    ServerSimulator& operator=(const ServerSimulator&) = delete;

    // Listens on address:port (0: any free port) and returns the port. Serves until stop().
    uint16_t listen(const std::string& address = "127.0.0.1", uint16_t port = 0);
    // Closes the listener and every connection and waits for their threads.
    void stop();
    // Closes every open connection at once (the listener stays).
    void dropConnections();

    void addTerminal(const ServerTerminal& terminal);
    // Terminals of the list that this simulator holds can be reached; others answer 201.
    void relayTo(TerminalSimulator* terminals);

    template <class Fn> auto with(Fn&& fn) {
        std::lock_guard lock(mutex_);
        return fn(state_);
    }

    void setFaults(const ServerFaults& faults);

    // Server commands received, oldest first (announcements and their transfers apart).
    std::vector<ServerRequest> requests() const;
    // Waits until a server command with this code has been received; false on time-out.
    bool waitForCommand(uint16_t command, int timeoutMs) const;
    // Terminal ID and command of each relayed packet, oldest first.
    std::vector<std::pair<uint32_t, uint16_t>> relayed() const;
    // Common names of the client certificates of completed handshakes.
    std::vector<std::string> clientNames() const;
    // TCP connections taken so far.
    int connections() const { return connections_.load(); }

  private:
    class Connection;
    friend class Connection;

    void serve(int fd);
    void record(ServerRequest request);

    ServerIdentity identity_;
    PacketCipher cipher_;
    void* context_ = nullptr; // SSL_CTX

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    ServerState state_;
    ServerFaults faults_;
    TerminalSimulator* relay_ = nullptr;
    std::vector<ServerRequest> requests_;
    std::vector<std::pair<uint32_t, uint16_t>> relayed_;
    std::vector<std::string> clientNames_;
    std::vector<int> openFds_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
};

} // namespace portavia::sim
