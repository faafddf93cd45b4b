/*
 * Accepts TLS clients and answers their packets, either from state held in memory or by passing
 * them on to simulated terminals. A listener thread accepts sockets and starts one thread per
 * client, which does the handshake and then runs a Connection until the client leaves or the
 * simulator stops. A Connection cuts the decrypted byte stream into packets, treats commands 512
 * to 530 as its own and relays other numbers to the terminal named in the header. State, injected
 * faults and the logs that a test reads back are shared between threads under mutex_, and changed_
 * wakes a test waiting for a command. Code holding mutex_ must release it before replying, because
 * the reply path locks it again to read the faults.
 */
#include "server/ServerSimulator.h"

#include "control/SimSocket.h"

#include "terminal/TerminalSimulator.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

namespace portavia::sim {

namespace {

using Clock = std::chrono::steady_clock;

// Longest single wait on a socket in the loops below, so that a thread notices stopping_ soon
// after stop() sets it.
constexpr int kPollMs = 50;
constexpr int kHandshakeLimitMs = 10000;
constexpr int kTransferGapMs = 5000;       // longest wait for the transfer after an announcement
constexpr size_t kMaxPacketData = 1 << 20; // larger announced lengths end the connection
// Both ends of the range are included; a command outside it goes to a terminal.
constexpr uint16_t kFirstServerCommand = 512;
constexpr uint16_t kLastServerCommand = 530;

SSL_CTX* Ctx(void* p) {
    return static_cast<SSL_CTX*>(p);
}

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("server simulator: " + what);
}

// The threads of the simulator never take SIGPIPE from a client that went away.
void blockSigpipe() {
    // A signal mask belongs to one thread, so the listener and the client threads each call this
    // as they start.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

// Reads certificates until the PEM text yields no more, so empty text gives an empty vector. The
// caller owns the returned certificates.
std::vector<X509*> readCertificates(const std::string& pem) {
    std::vector<X509*> out;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* c = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        out.push_back(c);
    }
    BIO_free(bio);
    // The read that ends the loop leaves an error in the thread's OpenSSL queue, which would
    // confuse a later SSL_get_error.
    ERR_clear_error();
    return out;
}

// Builds the TLS context shared by the client threads. The first certificate in the PEM is the
// server's own and the rest are sent as its chain, so their order matters.
SSL_CTX* makeContext(const ServerIdentity& id) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (ctx == nullptr) {
        fail("TLS context");
    }
    // A negative level keeps the library's default.
    if (id.securityLevel >= 0) {
        SSL_CTX_set_security_level(ctx, id.securityLevel);
    }
    if (id.maxProtocolVersion != 0) {
        SSL_CTX_set_max_proto_version(ctx, id.maxProtocolVersion);
        // A maximum below TLS 1.2 can lie under the default minimum, which would leave no version
        // to negotiate, so the minimum is lowered as well.
        if (id.maxProtocolVersion < TLS1_2_VERSION) {
            SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
        }
    }
    // This list governs TLS 1.2 and older; TLS 1.3 suites are configured separately in OpenSSL.
    if (!id.cipherList.empty() && SSL_CTX_set_cipher_list(ctx, id.cipherList.c_str()) != 1) {
        fail("cipher list");
    }
    auto chain = readCertificates(id.certificatePem);
    if (chain.empty() || SSL_CTX_use_certificate(ctx, chain[0]) != 1) {
        fail("server certificate");
    }
    // The context took its own reference to the leaf, so ours is released here. The add0 call
    // below takes over our reference instead, so the chain certificates must not be freed.
    X509_free(chain[0]);
    for (size_t i = 1; i < chain.size(); ++i) {
        SSL_CTX_add0_chain_cert(ctx, chain[i]);
    }
    BIO* bio = BIO_new_mem_buf(id.keyPem.data(), static_cast<int>(id.keyPem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (key == nullptr || SSL_CTX_use_PrivateKey(ctx, key) != 1) {
        fail("server key");
    }
    EVP_PKEY_free(key);
    X509_STORE* store = X509_STORE_new();
    for (X509* c : readCertificates(id.clientCaPem)) {
        // The store takes its own reference to the certificate, hence the free that follows.
        X509_STORE_add_cert(store, c);
        X509_free(c);
    }
    // The context now owns the store and frees it with itself.
    SSL_CTX_set_cert_store(ctx, store);
    // Without the second flag a client that presents no certificate would still complete the
    // handshake.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    SSL_CTX_set_verify_depth(ctx, 2);
    return ctx;
}

// Gives an empty string when the subject has no common name, because the buffer starts zeroed.
// Longer names are cut to 255 characters.
std::string commonName(X509* cert) {
    char name[256] = {};
    X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name);
    return name;
}

} // namespace

// One client: a TLS session read and answered on one thread, with a stream to each terminal
// that a packet was relayed to.
class ServerSimulator::Connection {
  public:
    // The session and the socket are borrowed: serve() creates them, and frees them after run()
    // returns.
    Connection(ServerSimulator& server, SSL* ssl, int fd) : server_(server), ssl_(ssl), fd_(fd) {}
    // Closing our ends lets the terminal side see the end of its streams.
    ~Connection() {
        for (auto& [id, fd] : relays_) {
            ::close(fd);
        }
    }

    // Handles one packet at a time until the client closes, a transfer stays incomplete or the
    // simulator stops. The short timeout brings the loop back to check stopping_, and relay
    // streams are served during the wait.
    void run() {
        while (!server_.stopping_) {
            std::optional<Packet> p = nextPacket(kPollMs, true);
            if (closed_) {
                return;
            }
            if (!p) {
                continue;
            }
            const uint16_t command = p->header.command;
            if (command >= kFirstServerCommand && command <= kLastServerCommand) {
                std::optional<ServerRequest> request = completeTransfer(*p);
                if (!request) {
                    return;
                }
                // Recorded before the fault check, so a test can see a request that was
                // deliberately left unanswered.
                server_.record(*request);
                if (const ServerFaults f = faults(); !f.silent && f.silentFor.count(command) == 0) {
                    serverCommand(*request);
                }
            } else {
                relay(*p);
            }
        }
    }

  private:
    // data holds the decrypted payload cut to its announced length; wire holds the packet exactly
    // as received, which is what gets relayed.
    struct Packet {
        PacketHeader header;
        std::vector<uint8_t> data;
        std::vector<uint8_t> wire;
    };

    // Returns a copy taken under the lock, so a setFaults() call also affects connections that are
    // already open.
    ServerFaults faults() const {
        std::lock_guard lock(server_.mutex_);
        return server_.faults_;
    }

    // ---- reading

    // More bytes from the session into in_; false when nothing came within timeoutMs. Serves the
    // relay streams meanwhile when asked to.
    bool fill(int timeoutMs, bool serveRelays) {
        // Bytes that OpenSSL has already decrypted do not make the socket readable, so polling
        // first could wait for data that is already here.
        if (SSL_pending(ssl_) == 0) {
            // The descriptors are copied into this vector, so pumpRelay() may erase entries from
            // relays_ during the loop below. Index 0 is always the client.
            std::vector<pollfd> fds{{fd_, POLLIN, 0}};
            if (serveRelays) {
                for (auto& [id, fd] : relays_) {
                    fds.push_back({fd, POLLIN, 0});
                }
            }
            int r;
            do {
                r = ::poll(fds.data(), fds.size(), timeoutMs);
            } while (r < 0 && errno == EINTR);
            if (r <= 0) {
                return false;
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents != 0) {
                    pumpRelay(fds[i].fd);
                }
            }
            // Only relay streams had something; reading the session now would gain nothing.
            if (fds[0].revents == 0) {
                return false;
            }
        }
        uint8_t buffer[16384];
        size_t n = 0;
        const int r = SSL_read_ex(ssl_, buffer, sizeof buffer, &n);
        if (r == 1) {
            in_.insert(in_.end(), buffer, buffer + n);
            return true;
        }
        // The socket is non-blocking, so the two WANT results only mean that more traffic is
        // needed. Anything else, including an orderly close by the client, ends the connection.
        const int e = SSL_get_error(ssl_, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            closed_ = true;
        }
        ERR_clear_error();
        return false;
    }

    // One whole packet from in_, resynchronising on the start marker. Empty when incomplete.
    std::optional<Packet> parse() {
        auto at = std::search(in_.begin(), in_.end(), kStartMarker.begin(), kStartMarker.end());
        if (at == in_.end()) {
            // keep a tail that may begin a marker
            const size_t keep = std::min<size_t>(in_.size(), 3);
            in_.erase(in_.begin(), in_.end() - static_cast<long>(keep));
            return std::nullopt;
        }
        // Bytes before the marker belong to no packet and are dropped.
        in_.erase(in_.begin(), at);
        if (in_.size() < kHeaderSize) {
            return std::nullopt;
        }
        // The header is decoded from a copy, because in_ must keep the original bytes for wire and
        // for another attempt when the packet is still incomplete.
        uint8_t plain[kHeaderSize];
        std::memcpy(plain, in_.data(), kHeaderSize);
        // The flag byte at offset 8 is readable before decryption; only the 16 bytes from offset
        // 16 are encrypted, and the length is trusted only after they are restored.
        if (plain[8] & kFlagEncrypted) {
            auto tail = server_.cipher_.decrypt(std::span<const uint8_t>(in_.data() + 16, 16));
            std::memcpy(plain + 16, tail.data(), 16);
        }
        Packet p;
        p.header = decodeHeader(plain);
        // Checked before waiting for the payload, so that a huge length cannot make in_ grow
        // without limit.
        if (p.header.length > kMaxPacketData) {
            closed_ = true;
            return std::nullopt;
        }
        // Encrypted payloads fill whole 16-byte blocks. A length of 20 takes 32 bytes on the wire,
        // and the resize below cuts the decrypted data back to 20.
        const size_t onWire = p.header.encrypted() ? roundUp16(p.header.length) : p.header.length;
        const size_t total = kHeaderSize + onWire + kTrailerSize;
        if (in_.size() < total) {
            return std::nullopt;
        }
        p.wire.assign(in_.begin(), in_.begin() + static_cast<long>(total));
        in_.erase(in_.begin(), in_.begin() + static_cast<long>(total));
        if (p.header.encrypted()) {
            p.data = server_.cipher_.decrypt(std::span<const uint8_t>(p.wire.data() + kHeaderSize, onWire));
            p.data.resize(p.header.length);
        } else {
            p.data.assign(p.wire.begin() + kHeaderSize,
                          p.wire.begin() + kHeaderSize + static_cast<long>(onWire));
        }
        return p;
    }

    // Tries the buffer before the socket, since one read may have brought several packets. An
    // empty result means timeout, close or stop; callers that must tell them apart look at
    // closed_.
    std::optional<Packet> nextPacket(int timeoutMs, bool serveRelays) {
        const auto start = Clock::now();
        for (;;) {
            if (auto p = parse()) {
                return p;
            }
            if (closed_ || server_.stopping_) {
                return std::nullopt;
            }
            const auto spent =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= timeoutMs) {
                return std::nullopt;
            }
            // Waits in slices of at most kPollMs, so a wait of several seconds still reacts to
            // stopping_.
            fill(static_cast<int>(std::min<long long>(timeoutMs - spent, kPollMs)), serveRelays);
        }
    }

    // The other packets of a transfer whose first packet is p, joined.
    std::optional<ServerRequest> completeTransfer(const Packet& first) {
        ServerRequest r{first.header, first.data, first.wire};
        for (uint16_t i = 1; i < first.header.count; ++i) {
            auto p = nextPacket(kTransferGapMs, false);
            if (!p) {
                return std::nullopt;
            }
            r.data.insert(r.data.end(), p->data.begin(), p->data.end());
        }
        return r;
    }

    // The transfer that follows an announcement.
    std::optional<ServerRequest> receive() {
        auto p = nextPacket(kTransferGapMs, false);
        if (!p) {
            return std::nullopt;
        }
        auto r = completeTransfer(*p);
        if (r) {
            server_.record(*r);
        }
        return r;
    }

    // ---- writing

    bool write(const std::vector<uint8_t>& bytes) {
        // Read once for the whole buffer, so that the length stays the same when a write is
        // repeated: OpenSSL expects a retry after a WANT result to pass the same data.
        const int drip = faults().byteIntervalMs;
        size_t done = 0;
        while (done < bytes.size()) {
            if (drip > 0 && done > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(drip));
            }
            size_t n = 0;
            // With an interval set, each byte goes out in its own write, which lets a test see how
            // a client copes with packets arriving in fragments.
            const size_t want = drip > 0 ? 1 : bytes.size() - done;
            const int r = SSL_write_ex(ssl_, bytes.data() + done, want, &n);
            if (r == 1) {
                done += n;
                continue;
            }
            const int e = SSL_get_error(ssl_, r);
            ERR_clear_error();
            if (e == SSL_ERROR_WANT_WRITE) {
                WaitFd(fd_, POLLOUT, kPollMs);
            } else if (e == SSL_ERROR_WANT_READ) {
                WaitFd(fd_, POLLIN, kPollMs);
            } else {
                closed_ = true;
                return false;
            }
            if (server_.stopping_) {
                return false;
            }
        }
        return true;
    }

    void delay() {
        const int ms = faults().replyDelayMs;
        if (ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        }
    }

    // A reply goes back under the request's terminal ID and is encrypted exactly when the request
    // was.
    PacketHeader replyHeader(const PacketHeader& request, uint16_t command, uint16_t code, uint32_t w1,
                             uint32_t w2) const {
        PacketHeader h;
        h.terminalId = request.terminalId;
        h.flags = request.encrypted() ? kFlagEncrypted : 0;
        h.command = command;
        h.param = code;
        h.word1 = w1;
        h.word2 = w2;
        return h;
    }

    // Sends a reply without payload. The result is false once the session is lost or the simulator
    // is stopping, and multi-step commands then give up. Must not be called with mutex_ held,
    // since delay() and write() lock it through faults().
    bool reply(const PacketHeader& request, uint16_t code, uint32_t w1 = 0, uint32_t w2 = 0) {
        delay();
        PacketHeader h = replyHeader(request, request.command, code, w1, w2);
        return write(buildWirePacket(h, {}, &server_.cipher_));
    }

    // Splits the payload into numbered packets that carry the same code and words. With a chunk
    // size of 1000, 2500 bytes become three packets of 1000, 1000 and 500. The configured delay
    // applies once, before the first packet.
    bool replyData(const PacketHeader& request, uint16_t code, uint32_t w1, uint32_t w2,
                   const std::vector<uint8_t>& data) {
        delay();
        PacketHeader h = replyHeader(request, request.command, code, w1, w2);
        size_t chunk = faults().chunkSize;
        if (chunk == 0) {
            chunk = h.encrypted() ? kEncryptedChunk : kPlainChunk;
        }
        // Empty data still needs one packet, of length 0, to carry the code.
        const size_t count = data.empty() ? 1 : (data.size() + chunk - 1) / chunk;
        h.count = static_cast<uint16_t>(count);
        for (size_t i = 0; i < count; ++i) {
            const size_t offset = i * chunk;
            const size_t length = std::min(chunk, data.size() - std::min(offset, data.size()));
            h.index = static_cast<uint16_t>(i);
            h.length = static_cast<uint32_t>(length);
            std::span<const uint8_t> part(data.data() + std::min(offset, data.size()), length);
            if (!write(buildWirePacket(h, part, &server_.cipher_))) {
                return false;
            }
        }
        return true;
    }

    // ---- relaying

    void pumpRelay(int fd) {
        uint8_t buffer[8192];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) {
            // On end of stream or a real error the entry is removed, so the next packet for that
            // terminal opens a new stream. EAGAIN and EINTR leave it in place.
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                for (auto it = relays_.begin(); it != relays_.end(); ++it) {
                    if (it->second == fd) {
                        ::close(fd);
                        relays_.erase(it);
                        break;
                    }
                }
            }
            return;
        }
        write(std::vector<uint8_t>(buffer, buffer + n));
    }

    // Decides whether a relayed packet is answered here rather than by its terminal; an empty
    // result means relay it. Injected codes come first, from the narrowest to the widest: by
    // terminal, by command, then for everything. After them come 200 for an unknown terminal, 202
    // for state 0, and 201 for state 2 or when no simulated terminal exists.
    std::optional<uint16_t> refusal(uint32_t terminalId, uint16_t command) {
        std::lock_guard lock(server_.mutex_);
        const ServerFaults& f = server_.faults_;
        if (auto it = f.replyCodeForTerminal.find(terminalId); it != f.replyCodeForTerminal.end()) {
            return it->second;
        }
        if (auto it = f.replyCodeFor.find(command); it != f.replyCodeFor.end()) {
            return it->second;
        }
        if (f.replyCode) {
            return f.replyCode;
        }
        auto t = server_.state_.terminals.find(terminalId);
        if (t == server_.state_.terminals.end()) {
            return 200;
        }
        if (t->second.state == 0) {
            return 202;
        }
        if (t->second.state == 2 || server_.relay_ == nullptr ||
            server_.relay_->terminal(terminalId) == nullptr) {
            return 201;
        }
        return std::nullopt;
    }

    // Logs the packet even if it is then ignored or refused, so relayed() shows what the client
    // sent rather than what a terminal received.
    void relay(const Packet& p) {
        const uint32_t id = p.header.terminalId;
        {
            // This scope ends before refusal(), which takes the mutex itself.
            std::lock_guard lock(server_.mutex_);
            server_.relayed_.emplace_back(id, p.header.command);
            if (server_.faults_.silent || server_.faults_.silentFor.count(p.header.command) != 0) {
                return;
            }
        }
        if (auto code = refusal(id, p.header.command)) {
            // A transfer of several packets gets one refusal, on its first packet.
            if (p.header.index == 0) {
                reply(p.header, *code);
            }
            return;
        }
        auto it = relays_.find(id);
        if (it == relays_.end()) {
            // The terminal simulator is handed one end of a socket pair and talks over it as a
            // stream. The stream is kept in relays_ and reused for later packets to the same
            // terminal.
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
                reply(p.header, 201);
                return;
            }
            server_.relay_->serveStream(pair[1]);
            it = relays_.emplace(id, pair[0]).first;
        }
        size_t done = 0;
        while (done < p.wire.size()) {
            // One send may take only part of the packet, hence the loop. MSG_NOSIGNAL turns a
            // closed peer into an error return.
            const ssize_t n = ::send(it->second, p.wire.data() + done, p.wire.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return;
            }
            done += static_cast<size_t>(n);
        }
    }

    // ---- server commands

    std::optional<uint16_t> forcedCode(uint16_t command) {
        std::lock_guard lock(server_.mutex_);
        const ServerFaults& f = server_.faults_;
        if (auto it = f.replyCodeFor.find(command); it != f.replyCodeFor.end()) {
            return it->second;
        }
        return f.replyCode;
    }

    // Records are matched by the number in their first four bytes; a shorter record counts as 0.
    static uint32_t key(const std::vector<uint8_t>& record) {
        return record.size() >= 4 ? getU32(record.data()) : 0;
    }

    void serverCommand(const ServerRequest& q) {
        const PacketHeader& h = q.header;
        if (h.command == 519) {
            return; // the client is leaving; nothing is answered
        }
        // A forced code replaces the whole exchange: no state changes, and no transfer is awaited
        // after it.
        if (auto code = forcedCode(h.command)) {
            reply(h, *code);
            return;
        }
        switch (h.command) {
        case 512: {
            std::vector<uint8_t> list;
            uint32_t count = 0;
            {
                std::lock_guard lock(server_.mutex_);
                for (auto& [id, t] : server_.state_.terminals) {
                    // A terminal takes 16 bytes, so three terminals give 48 bytes of data and a
                    // count of 3 in word1.
                    uint8_t e[16];
                    putU32(e, t.id);
                    putU32(e + 4, t.address);
                    putU32(e + 8, t.deviceType);
                    putU32(e + 12, t.state);
                    list.insert(list.end(), e, e + 16);
                    ++count;
                }
            }
            replyData(h, 0, count, 0, list);
            break;
        }
        case 513: {
            // The braces end the lock before reply(), which needs mutex_ again. The same pattern
            // recurs in the cases below.
            std::lock_guard lock(server_.mutex_);
            server_.state_.serverCommandCodes.push_back(h.param);
        }
            reply(h, 0);
            break;
        case 514:
        case 515:
        case 516:
            recordCommand(h);
            break;
        case 517:
            select(h);
            break;
        case 518:
        case 525: {
            bool known;
            {
                std::lock_guard lock(server_.mutex_);
                auto& terminals = server_.state_.terminals;
                auto it = terminals.find(h.word1);
                known = it != terminals.end();
                if (known && h.command == 518) {
                    // Any param other than 1 stores state 0, after which packets relayed to this
                    // terminal are refused with 202.
                    it->second.state = h.param == 1 ? 1 : 0;
                } else if (known) {
                    terminals.erase(it);
                }
            }
            reply(h, known ? 0 : 200);
            break;
        }
        case 520: {
            std::vector<uint8_t> info;
            {
                std::lock_guard lock(server_.mutex_);
                info = server_.state_.information;
            }
            replyData(h, 0, 0, 0, info);
            break;
        }
        case 521: {
            std::lock_guard lock(server_.mutex_);
            server_.state_.logMonitorMode = h.param;
        }
            reply(h, 0);
            break;
        case 522:
            logRecords(h);
            break;
        case 523:
            deleteMultiple(h);
            break;
        case 524:
        case 530:
            enrol(h);
            break;
        case 526: {
            // Copied out under the lock and sent after it, so a slow client does not block other
            // threads. An image that was never stored gives 104 with empty data.
            std::optional<std::vector<uint8_t>> image;
            {
                std::lock_guard lock(server_.mutex_);
                auto it = server_.state_.images.find(h.word1);
                if (it != server_.state_.images.end()) {
                    image = it->second;
                }
            }
            if (image) {
                replyData(h, 0, 0, 0, *image);
            } else {
                replyData(h, 104, 0, 0, {});
            }
            break;
        }
        case 527: {
            // Goes through three steps: accept, receive the image, confirm. If the transfer does
            // not arrive, nothing is stored and no second reply is sent. An existing image under
            // the same word1 is replaced.
            if (!reply(h, 0)) {
                return;
            }
            auto data = receive();
            if (!data) {
                return;
            }
            {
                std::lock_guard lock(server_.mutex_);
                server_.state_.images[h.word1] = data->data;
            }
            reply(h, 0);
            break;
        }
        case 528: {
            std::lock_guard lock(server_.mutex_);
            ++server_.state_.backups;
        }
            reply(h, 0);
            break;
        default:
            reply(h, 101);
            break;
        }
    }

    // Adds (514), deletes (515) or replaces (516) one record in the table chosen by param. The
    // data is received before the lock is taken, so waiting for the client holds up nobody.
    void recordCommand(const PacketHeader& h) {
        if (!reply(h, 0)) {
            return;
        }
        auto data = receive();
        if (!data) {
            return;
        }
        uint16_t code = 0;
        {
            std::lock_guard lock(server_.mutex_);
            auto& records = server_.state_.records[h.param];
            // Finds the first record with the same key. Adding ignores this result, so a table can
            // hold several records with one key.
            auto same = [&](const std::vector<uint8_t>& r) { return key(r) == key(data->data); };
            auto it = std::find_if(records.begin(), records.end(), same);
            if (h.command == 514) {
                records.push_back(data->data);
            } else if (it == records.end()) {
                // Deleting or replacing needs an existing record.
                code = 104;
            } else if (h.command == 515) {
                records.erase(it);
            } else {
                *it = data->data;
            }
        }
        reply(h, code);
    }

    // Accepts, receives the query text, announces rows and bytes, then sends the data. The text is
    // compared as a whole with the prepared answers and is not interpreted; without a match, the
    // whole table named by param is returned.
    void select(const PacketHeader& h) {
        if (!reply(h, 0)) {
            return;
        }
        auto query = receive();
        if (!query) {
            return;
        }
        SelectAnswer answer;
        {
            std::lock_guard lock(server_.mutex_);
            const std::string text(query->data.begin(), query->data.end());
            auto it = server_.state_.selectAnswers.find(text);
            if (it != server_.state_.selectAnswers.end()) {
                answer = it->second;
            } else {
                for (auto& r : server_.state_.records[h.param]) {
                    answer.bytes.insert(answer.bytes.end(), r.begin(), r.end());
                    ++answer.rows;
                }
            }
        }
        // A prepared answer may announce a size that differs from the data actually sent, to test
        // how a client handles the mismatch.
        const uint32_t announced = answer.announcedBytes.value_or(static_cast<uint32_t>(answer.bytes.size()));
        if (!reply(h, 0, answer.rows, announced)) {
            return;
        }
        replyData(h, 0, answer.rows, announced, answer.bytes);
    }

    void logRecords(const PacketHeader& h) {
        if (!reply(h, 0)) {
            return;
        }
        auto data = receive();
        if (!data) {
            return;
        }
        {
            std::lock_guard lock(server_.mutex_);
            // Records are 24 bytes long and an incomplete tail is skipped: 60 bytes give two
            // records, and the last 12 are ignored.
            for (size_t at = 0; at + 24 <= data->data.size(); at += 24) {
                std::array<uint8_t, 24> r;
                std::copy_n(data->data.begin() + static_cast<long>(at), 24, r.begin());
                server_.state_.logRecords.push_back(r);
            }
        }
        reply(h, 0);
    }

    // The transfer starts with word1 keys of four bytes, followed by further data that is stored
    // as it came. With word1 of 3, the first 12 bytes are keys and the rest goes to deleteData.
    void deleteMultiple(const PacketHeader& h) {
        if (!reply(h, 0)) {
            return;
        }
        auto data = receive();
        if (!data) {
            return;
        }
        const auto& bytes = data->data;
        const size_t idBytes = static_cast<size_t>(h.word1) * 4;
        // Checked before any key is read, so the loop below stays inside the received bytes.
        if (idBytes > bytes.size()) {
            reply(h, 105);
            return;
        }
        {
            std::lock_guard lock(server_.mutex_);
            auto& records = server_.state_.records[h.param];
            for (size_t i = 0; i < h.word1; ++i) {
                const uint32_t id = getU32(bytes.data() + 4 * i);
                // Removes every record with this key, whereas command 515 removes only the first.
                // Keys without a record are ignored.
                std::erase_if(records, [&](const std::vector<uint8_t>& r) { return key(r) == id; });
            }
            server_.state_.deleteData.emplace_back(bytes.begin() + static_cast<long>(idBytes), bytes.end());
        }
        reply(h, 0);
    }

    void enrol(const PacketHeader& h) {
        bool known;
        {
            std::lock_guard lock(server_.mutex_);
            known = server_.state_.terminals.count(h.word1) != 0;
        }
        // For an unknown terminal the reply is 200 and the exchange ends there, without waiting
        // for user IDs.
        if (!reply(h, known ? 0 : 200) || !known) {
            return;
        }
        auto data = receive();
        if (!data) {
            return;
        }
        Enrolment e{h.command, h.word1, {}};
        for (size_t at = 0; at + 4 <= data->data.size(); at += 4) {
            e.userIds.push_back(getU32(data->data.data() + at));
        }
        // Counted before the enrolment is moved into the state, which leaves e unusable.
        const auto sent = static_cast<uint32_t>(e.userIds.size());
        {
            std::lock_guard lock(server_.mutex_);
            server_.state_.enrolments.push_back(std::move(e));
        }
        reply(h, 0, sent);
    }

    ServerSimulator& server_;
    SSL* ssl_;
    int fd_;
    bool closed_ = false;
    std::vector<uint8_t> in_;
    std::map<uint32_t, int> relays_; // terminal ID -> our end of its stream
};

ServerSimulator::ServerSimulator(ServerIdentity identity, TerminalKeys keys)
    : identity_(std::move(identity)),
      cipher_(PacketCipher::derive(keys.packetPassPhrase, keys.derivationBlock)) {
    context_ = makeContext(identity_);
}

// The threads use the TLS context, so they must have ended before it is freed.
ServerSimulator::~ServerSimulator() {
    stop();
    SSL_CTX_free(Ctx(context_));
}

// Throws when the address cannot be bound; otherwise returns the port reported by the bind while a
// new thread accepts clients.
uint16_t ServerSimulator::listen(const std::string& address, uint16_t port) {
    uint16_t bound = 0;
    const int fd = ListenTcpOn(address, port, 64, bound);
    if (fd < 0) {
        fail("listen on " + address);
    }
    std::lock_guard lock(mutex_);
    threads_.emplace_back([this, fd] {
        blockSigpipe();
        while (!stopping_) {
            if (WaitFd(fd, POLLIN, kPollMs) <= 0) {
                continue;
            }
            // Non-blocking sockets make the OpenSSL calls return instead of hanging, so the client
            // threads can keep checking stopping_.
            const int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (conn < 0) {
                continue;
            }
            ++connections_;
            std::lock_guard lock(mutex_);
            // stop() sets the flag under this same mutex, so a client accepted too late is closed
            // here instead of getting a thread.
            if (stopping_) {
                ::close(conn);
                break;
            }
            openFds_.push_back(conn);
            threads_.emplace_back([this, conn] { serve(conn); });
        }
        ::close(fd);
    });
    return bound;
}

// Owns the client's socket from handshake to close. The session is freed before forget() closes
// the descriptor it uses.
void ServerSimulator::serve(int fd) {
    blockSigpipe();
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Removing and closing happen under one lock, so dropConnections() cannot shut down a
    // descriptor number that the system has already given to another socket.
    auto forget = [&] {
        std::lock_guard lock(mutex_);
        if (std::erase(openFds_, fd) > 0) {
            ::close(fd);
        }
    };
    bool stall;
    {
        std::lock_guard lock(mutex_);
        stall = faults_.stallHandshake;
    }
    if (stall) {
        // Keeps the connection open without a handshake until stop(), so a client's own timeout
        // can be tested.
        while (!stopping_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
        }
        forget();
        return;
    }
    SSL* ssl = SSL_new(Ctx(context_));
    SSL_set_fd(ssl, fd);
    const auto start = Clock::now();
    bool ok = false;
    // The limit covers the whole handshake, so a client that stays silent is given up after ten
    // seconds.
    while (!stopping_ && Clock::now() - start < std::chrono::milliseconds(kHandshakeLimitMs)) {
        const int r = SSL_accept(ssl);
        if (r == 1) {
            ok = true;
            break;
        }
        const int e = SSL_get_error(ssl, r);
        if (e == SSL_ERROR_WANT_READ) {
            WaitFd(fd, POLLIN, kPollMs);
        } else if (e == SSL_ERROR_WANT_WRITE) {
            WaitFd(fd, POLLOUT, kPollMs);
        } else {
            break;
        }
    }
    ERR_clear_error();
    if (ok) {
        // This call returns a reference of our own, which must be freed.
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
            std::lock_guard lock(mutex_);
            clientNames_.push_back(commonName(peer));
            X509_free(peer);
        }
        changed_.notify_all();
        Connection(*this, ssl, fd).run();
        SSL_shutdown(ssl);
        ERR_clear_error();
    }
    SSL_free(ssl);
    forget();
}

// Takes the thread list out under the lock but joins without it, because the threads need mutex_
// to finish. A second call finds no threads and returns. A simulator thread must not call this, as
// it would have to join itself.
void ServerSimulator::stop() {
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true; // the listener closes its socket as it ends
    }
    // Threads started by the listener while we join are picked up on the next pass.
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            threads.swap(threads_);
        }
        if (threads.empty()) {
            break;
        }
        for (auto& t : threads) {
            if (t.joinable()) {
                t.join();
            }
        }
        threads.clear();
    }
}

// Only shuts the sockets down; the client threads then see the end of the connection and close the
// descriptors themselves.
void ServerSimulator::dropConnections() {
    std::lock_guard lock(mutex_);
    for (int fd : openFds_) {
        ::shutdown(fd, SHUT_RDWR);
    }
}

// A terminal with the same ID is replaced.
void ServerSimulator::addTerminal(const ServerTerminal& terminal) {
    std::lock_guard lock(mutex_);
    state_.terminals[terminal.id] = terminal;
}

// Only the pointer is kept, so the terminals must outlive the relaying. With a null pointer, known
// terminals that are switched on are refused with 201.
void ServerSimulator::relayTo(TerminalSimulator* terminals) {
    std::lock_guard lock(mutex_);
    relay_ = terminals;
}

void ServerSimulator::setFaults(const ServerFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
}

void ServerSimulator::record(ServerRequest request) {
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(std::move(request));
    }
    changed_.notify_all();
}

std::vector<ServerRequest> ServerSimulator::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Also true at once for a command recorded before the call, since the whole list is searched.
// Returns false when the time runs out.
bool ServerSimulator::waitForCommand(uint16_t command, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(requests_.begin(), requests_.end(),
                           [&](const ServerRequest& r) { return r.header.command == command; });
    });
}

std::vector<std::pair<uint32_t, uint16_t>> ServerSimulator::relayed() const {
    std::lock_guard lock(mutex_);
    return relayed_;
}

std::vector<std::string> ServerSimulator::clientNames() const {
    std::lock_guard lock(mutex_);
    return clientNames_;
}

} // namespace portavia::sim
