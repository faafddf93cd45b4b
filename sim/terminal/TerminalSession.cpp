/*
 * Carries the simulator's packets over byte streams and UDP. A session's run() waits for a
 * message, which receiveMessage joins from checked packets, and dispatches it; sendPackets cuts an
 * answer into packets and gives each to the link's sendPacket, where the configured faults are
 * applied. Broken packets are recorded with their status too, but do not become messages. closed_
 * ends the loop of run(), and guardMutex_ covers the sets of terminals and blocks and the shutdown
 * or reset of a stream by drop() and reset().
 */
#include "terminal/TerminalSession.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace portavia::sim {

namespace {

using Clock = std::chrono::steady_clock;

// The longest single poll, and so roughly the longest time a waiting session takes to notice a
// stop, even when it waits without a limit.
constexpr int kPollSliceMs = 50;

// Waits for fd to become ready, in slices so that a stopping simulator is noticed.
// Returns 1 when ready, 0 on time-out, -1 on stop.
int waitReady(const TerminalSimulator& sim, int fd, short events, int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        if (sim.stopping()) {
            return -1;
        }
        int slice = kPollSliceMs;
        // A negative timeoutMs waits without limit. Otherwise the last slice is shortened to what
        // is left: 120 ms are polled as 50, 50 and 20.
        if (timeoutMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= timeoutMs) {
                return 0;
            }
            slice = static_cast<int>(std::min<long long>(slice, timeoutMs - spent));
        }
        pollfd p{fd, events, 0};
        // A slice that ran out and an interrupted poll both go round again. The time spent is
        // measured from start, so interruptions do not lengthen the wait. A hang-up also counts as
        // ready, and the read then finds the end.
        int r = ::poll(&p, 1, slice);
        if (r > 0) {
            return 1;
        }
        if (r < 0 && errno != EINTR) {
            return 1; // let the read or write report the error
        }
    }
}

// Position in the start marker after byte b, when matched bytes were matched before: the longest
// tail of what was seen that is also a head of the marker.
size_t advanceMarker(size_t matched, uint8_t b) {
    // matched must be below the marker's length; readPacket stops calling once the marker is
    // whole.
    if (b == kStartMarker[matched]) {
        return matched + 1;
    }
    uint8_t seen[4];
    std::copy_n(kStartMarker.begin(), matched, seen);
    seen[matched] = b;
    size_t total = matched + 1;
    // The longest candidate is tried first, so that no possible start is lost. With a marker A A B
    // C and A A matched, a third A does not fit, but the last two bytes seen are again A A, so the
    // position stays 2 instead of falling to 0.
    for (size_t k = matched; k > 0; --k) {
        if (std::equal(seen + total - k, seen + total, kStartMarker.begin())) {
            return k;
        }
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Session

std::vector<uint8_t> Session::applyFaults(std::vector<uint8_t> wire, const Faults& faults) {
    // Anything shorter than a single packet, such as a header sent alone, is returned unchanged.
    if (wire.size() < kSinglePacketSize) {
        return wire;
    }
    if (faults.badStartMarker) {
        wire[0] = '[';
    }
    if (faults.badEndMarker) {
        wire.back() = ']';
    }
    if (faults.badChecksum) {
        uint8_t* sum = wire.data() + wire.size() - kTrailerSize;
        putU32(sum, getU32(sum) + 1);
    }
    // Insertions come after the changes at fixed places, which they would shift. The inner garbage
    // goes in before the leading garbage for the same reason, as its place is counted from the
    // start of the packet.
    if (!faults.garbageInsideReply.empty()) {
        wire.insert(wire.begin() + kHeaderSize, faults.garbageInsideReply.begin(),
                    faults.garbageInsideReply.end());
    }
    if (!faults.garbageBeforeMarker.empty()) {
        wire.insert(wire.begin(), faults.garbageBeforeMarker.begin(), faults.garbageBeforeMarker.end());
    }
    // Cutting comes last and so counts garbage too: with 4 bytes of garbage in front,
    // truncateAfter 10 leaves 6 bytes of the packet.
    if (faults.truncateAfter >= 0 && static_cast<size_t>(faults.truncateAfter) < wire.size()) {
        wire.resize(static_cast<size_t>(faults.truncateAfter));
    }
    return wire;
}

bool Session::nextPacketGoes(const Faults& faults, bool& headerOnly) {
    headerOnly = false;
    // Withheld packets are counted as well, and run() sets the counter to 0 for each message. With
    // silenceAfterPackets 2, packets 0 and 1 go whole, packet 2 goes as a bare header if
    // headerBeforeSilence is set, and the rest are withheld.
    const int n = packetsThisAnswer_++;
    if (faults.silenceAfterPackets < 0 || n < faults.silenceAfterPackets) {
        return true;
    }
    headerOnly = n == faults.silenceAfterPackets && faults.headerBeforeSilence;
    return headerOnly;
}

bool Session::sendPackets(const PacketHeader& base, std::span<const uint8_t> data, bool encrypt,
                          bool asTransfer) {
    // The copy keeps one set of faults for the whole answer, even if the settings are changed
    // while it is being sent.
    Faults faults = sim_.faults();
    const PacketCipher* cipher = &sim_.packetCipher();
    // Sends one built packet as the silence knobs allow; a withheld packet counts as sent.
    auto send = [&](std::vector<uint8_t> wire, bool last, const PacketHeader& h) {
        bool headerOnly = false;
        if (!nextPacketGoes(faults, headerOnly)) {
            return true;
        }
        if (headerOnly) {
            wire.resize(kHeaderSize);
            Faults plain = faults; // the header goes as it is, then nothing
            plain.garbageInsideReply.clear();
            plain.truncateAfter = -1;
            return sendPacket(std::move(wire), asTransfer, last, h, plain);
        }
        return sendPacket(std::move(wire), asTransfer, last, h, faults);
    };
    // An answer that is no transfer is one packet with its values in the header; data is not sent
    // on this path and the length is 0.
    if (!asTransfer) {
        PacketHeader h = base;
        h.flags = encrypt ? kFlagEncrypted : 0;
        h.index = 0;
        h.count = 1;
        h.length = 0;
        if (faults.announcedCount) {
            h.word1 = *faults.announcedCount;
        }
        return send(buildWirePacket(h, {}, cipher), true, h);
    }
    if (kind_ == LinkKind::Udp) {
        encrypt = false; // transfers on UDP always travel plain
    }
    // The chunk size depends on encrypt, so the UDP rule above has to be applied first. A chunk
    // size set as a fault overrides both defaults.
    size_t chunk = faults.chunkSize != 0 ? faults.chunkSize : (encrypt ? kEncryptedChunk : kPlainChunk);
    // Rounds up, and empty data still makes one packet. With chunks of 1000 bytes, 2500 bytes make
    // (2500 + 999) / 1000 = 3 packets of 1000, 1000 and 500.
    size_t count = data.empty() ? 1 : (data.size() + chunk - 1) / chunk;
    for (size_t i = 0; i < count; ++i) {
        size_t offset = i * chunk;
        size_t length = std::min(chunk, data.size() - std::min(offset, data.size()));
        PacketHeader h = base;
        h.flags = encrypt ? kFlagEncrypted : 0;
        h.index = static_cast<uint16_t>(i);
        h.count = static_cast<uint16_t>(count);
        h.length = static_cast<uint32_t>(length);
        // The announced values replace header fields only; the data handed to buildWirePacket
        // below keeps its real length.
        if (faults.announcedCount) {
            h.word1 = *faults.announcedCount;
        }
        if (faults.announcedLength) {
            h.length = *faults.announcedLength;
        }
        if (faults.announcedPacketCount) {
            h.count = *faults.announcedPacketCount;
        }
        auto wire = buildWirePacket(h, data.subspan(std::min(offset, data.size()), length), cipher);
        if (i > 0 && faults.packetIntervalMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.packetIntervalMs));
        }
        // The first packet that cannot be sent, or on UDP is not acknowledged, ends the answer.
        if (!send(std::move(wire), i + 1 == count, h)) {
            return false;
        }
    }
    return true;
}

void Session::run() {
    sim_.attach(this);
    while (!sim_.stopping() && !closed_) {
        // Waits without limit. An empty result does not end the session by itself: the loop
        // condition looks at the stop and at closed_.
        auto message = receiveMessage(-1);
        if (message) {
            // A pending reset waits for the next message, which is then dropped instead of
            // dispatched. The exchange clears the flag in the same step, so one request causes one
            // reset.
            if (resetPending_.exchange(false)) {
                reset(); // the device behind the link restarted: it knows no such connection
                break;
            }
            {
                // The terminal is noted before the dispatch, so that connectionOf already knows it
                // while the message is being handled. The block keeps the lock from being held
                // during the dispatch.
                const std::lock_guard hold(guardMutex_);
                terminalsSeen_.insert(message->header.terminalId);
            }
            packetsThisAnswer_ = 0;
            sim_.dispatch(*this, *message);
        }
    }
    sim_.detach(this);
}

void Session::noteWholeBlock(uint32_t terminalId, uint32_t key) {
    const std::lock_guard hold(guardMutex_);
    wholeBlocks_.emplace(terminalId, key);
}

bool Session::knowsWholeBlock(uint32_t terminalId, uint32_t key) const {
    const std::lock_guard hold(guardMutex_);
    return wholeBlocks_.count({terminalId, key}) != 0;
}

void Session::forgetTerminal(uint32_t terminalId) {
    const std::lock_guard hold(guardMutex_);
    // Drops the blocks noted for this terminal under whatever key; those of other terminals on the
    // same link stay.
    std::erase_if(wholeBlocks_, [&](const auto& entry) { return entry.first == terminalId; });
}

bool Session::connectionOf(uint32_t terminalId) const {
    // Only TCP and stream links count as a connection that belongs to terminals.
    if (kind_ != LinkKind::Tcp && kind_ != LinkKind::Stream) {
        return false;
    }
    // Until a first message has arrived, the link counts as the connection of whichever terminal
    // is asked about.
    const std::lock_guard hold(guardMutex_);
    // Terminal ID 0 is a broadcast: a request for every terminal.
    return terminalsSeen_.empty() || terminalsSeen_.count(terminalId) != 0 || terminalsSeen_.count(0) != 0;
}

// ---------------------------------------------------------------------------------------------
// StreamSession

StreamSession::~StreamSession() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void StreamSession::drop() {
    // reset() closes the descriptor under the same lock, so it cannot be closed between the test
    // and the shutdown.
    const std::lock_guard hold(guardMutex_);
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR); // the session's own thread sees the end and closes it
    }
}

void StreamSession::reset() {
    const std::lock_guard hold(guardMutex_);
    if (fd_ >= 0) {
        // A close with a zero linger time sends a reset, whatever is unread.
        const linger hard{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        ::close(fd_);
        // Marks the descriptor as closed, so that the destructor does not close it again and
        // drop() leaves it alone.
        fd_ = -1;
    }
    closed_ = true;
}

// Returns true only when bytes were added. False means a time-out, an interrupted read or the end
// of the link, and callers tell them apart by closed_.
bool StreamSession::fill(int timeoutMs) {
    int ready = waitReady(sim_, fd_, POLLIN, timeoutMs);
    if (ready < 0) {
        closed_ = true;
        return false;
    }
    if (ready == 0) {
        return false;
    }
    // The buffer is emptied only once every byte has been handed out, so unread bytes are not lost
    // and pos_ stays valid.
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    }
    uint8_t chunk[8192];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n > 0) {
        buffer_.insert(buffer_.end(), chunk, chunk + n);
        return true;
    }
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        return false;
    }
    closed_ = true; // end of stream, reset, or a line without a far end
    return false;
}

int StreamSession::nextByte(int timeoutMs) {
    auto start = Clock::now();
    // Bytes already buffered are handed out first, whatever the time-out. Otherwise the result is
    // -1 when time runs out and -2 when the link has closed.
    while (pos_ == buffer_.size()) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= timeoutMs) {
                return -1;
            }
            left = static_cast<int>(timeoutMs - spent);
        }
        if (!fill(left)) {
            if (closed_) {
                return -2;
            }
            // fill can also fail before the time is up, for instance on an interrupted read; the
            // loop then tries again with what is left.
            if (timeoutMs >= 0 &&
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count() >=
                    timeoutMs) {
                return -1;
            }
        }
    }
    return buffer_[pos_++];
}

bool StreamSession::readExact(uint8_t* out, size_t n, int timeoutMs) {
    size_t done = 0;
    while (done < n) {
        if (pos_ == buffer_.size()) {
            // The time-out applies to each wait for more bytes, not to all n together: with 100
            // ms, a sender with pauses of 80 ms is still read to the end. After a failure the
            // bytes taken so far are gone from the buffer.
            int b = nextByte(timeoutMs);
            if (b < 0) {
                return false;
            }
            out[done++] = static_cast<uint8_t>(b);
            continue;
        }
        size_t take = std::min(n - done, buffer_.size() - pos_);
        std::memcpy(out + done, buffer_.data() + pos_, take);
        pos_ += take;
        done += take;
    }
    return true;
}

StreamSession::ReadResult StreamSession::readPacket(int firstTimeoutMs, ReceivedFrame& frame) {
    frame = ReceivedFrame{};
    frame.link = kind_;
    const int gap = sim_.config().packetGapMs;
    std::array<Clock::time_point, 4> times{};
    size_t matched = 0;
    size_t seen = 0;
    while (matched < kStartMarker.size()) {
        // firstTimeoutMs covers the wait for a marker to begin; once a byte has matched, the
        // shorter rule of the packet gap applies to each further byte.
        int b = nextByte(matched == 0 ? firstTimeoutMs : gap);
        if (b < 0) {
            // A marker that broke off is recorded as a truncated packet. If no marker had begun,
            // nothing is recorded, even when stray bytes were skipped.
            if (matched > 0) {
                frame.status = FrameStatus::Truncated;
                frame.firstByte = times[0];
                frame.complete = Clock::now();
                frame.wire.assign(kStartMarker.begin(), kStartMarker.begin() + matched);
                frame.skippedBeforeMarker = seen - matched;
                sim_.record(frame);
            }
            return b == -2 ? ReadResult::Closed : ReadResult::Timeout;
        }
        ++seen;
        size_t next = advanceMarker(matched, static_cast<uint8_t>(b));
        // times[k] is the arrival of the k-th matched marker byte.
        if (next == matched + 1) {
            times[matched] = Clock::now();
        } else if (next > 0) {
            // After a partial restart the times of the bytes that still count move to the front.
            // With matched 2 and next 2, times[1] becomes times[0] and the new byte is stamped in
            // times[1], so firstByte is the true start of the packet.
            std::copy(times.begin() + (matched + 1 - next), times.begin() + matched, times.begin());
            times[next - 1] = Clock::now();
        }
        matched = next;
    }
    frame.firstByte = times[0];
    frame.skippedBeforeMarker = seen - kStartMarker.size();

    // Every outcome after a whole marker goes through here, so such a packet is recorded once,
    // good or bad.
    auto finish = [&](FrameStatus status) {
        frame.status = status;
        frame.complete = Clock::now();
        sim_.record(frame);
        return ReadResult::Packet;
    };

    uint8_t header[kHeaderSize];
    std::copy(kStartMarker.begin(), kStartMarker.end(), header);
    bool ok = readExact(header + 4, kHeaderSize - 4, gap);
    // readExact does not say how far it got, so a header that broke off is kept as its four marker
    // bytes.
    frame.wire.assign(header, header + (ok ? kHeaderSize : 4));
    if (!ok) {
        finish(FrameStatus::Truncated);
        // On an open link a truncated packet still returns Packet; callers must look at the status
        // as well.
        return closed_ ? ReadResult::Closed : ReadResult::Packet;
    }
    uint8_t plainHeader[kHeaderSize];
    std::memcpy(plainHeader, header, kHeaderSize);
    // The flags lie in the first 16 bytes, which are never encrypted; only the second half of the
    // header has to be decrypted before the length can be read.
    bool encrypted = (header[8] & kFlagEncrypted) != 0;
    if (encrypted) {
        auto tail = sim_.packetCipher().decrypt(std::span<const uint8_t>(header + 16, 16));
        std::memcpy(plainHeader + 16, tail.data(), 16);
    }
    frame.header = decodeHeader(plainHeader);
    size_t length = frame.header.length;
    // Checked before the buffer is allocated. The body is left unread, so the next call searches
    // it for a start marker.
    if (length > sim_.config().maxPacketData) {
        return finish(FrameStatus::Oversized);
    }
    // Encrypted data travels in whole 16-byte blocks: 20 bytes take 32 on the wire, and the resize
    // below drops the 12 of padding.
    size_t onWire = encrypted ? roundUp16(length) : length;
    std::vector<uint8_t> body(onWire + kTrailerSize);
    ok = readExact(body.data(), body.size(), gap);
    if (!ok) {
        finish(FrameStatus::Truncated);
        return closed_ ? ReadResult::Closed : ReadResult::Packet;
    }
    frame.wire.insert(frame.wire.end(), body.begin(), body.end());
    if (encrypted) {
        frame.data = sim_.packetCipher().decrypt(std::span<const uint8_t>(body.data(), onWire));
        frame.data.resize(length);
    } else {
        frame.data.assign(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
    }
    const uint8_t* trailer = body.data() + onWire;
    // The trailer is the 4-byte sum followed by the end marker. The marker is checked first, so a
    // packet with both wrong is reported as BadEndMarker.
    if (!std::equal(kEndMarker.begin(), kEndMarker.end(), trailer + 4)) {
        return finish(FrameStatus::BadEndMarker);
    }
    // The sum covers the decrypted header and the data without padding, so it can be checked only
    // after decryption.
    if (byteSum(frame.data, byteSum(plainHeader, kHeaderSize)) != getU32(trailer)) {
        return finish(FrameStatus::BadChecksum);
    }
    return finish(FrameStatus::Ok);
}

std::optional<Message> StreamSession::receiveMessage(int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= timeoutMs) {
                return std::nullopt;
            }
            left = static_cast<int>(timeoutMs - spent);
        }
        ReceivedFrame first;
        auto r = readPacket(left, first);
        if (r != ReadResult::Packet) {
            return std::nullopt;
        }
        // Broken packets and the remains of an abandoned transfer are skipped, and the wait goes
        // on with the time that is left.
        if (first.status != FrameStatus::Ok || first.header.index != 0) {
            continue;
        }
        Message message{first.header, std::move(first.data), kind_};
        bool complete = true;
        for (uint16_t i = 1; i < message.header.count; ++i) {
            ReceivedFrame next;
            // Later packets have their own time limit, so a transfer once begun may outlast
            // timeoutMs. One wrong packet discards the whole message, and that packet is not tried
            // as the start of a new one.
            if (readPacket(sim_.config().transferGapMs, next) != ReadResult::Packet ||
                next.status != FrameStatus::Ok || next.header.index != i ||
                next.header.command != message.header.command) {
                complete = false;
                break;
            }
            message.data.insert(message.data.end(), next.data.begin(), next.data.end());
        }
        if (complete) {
            return message;
        }
        if (closed_) {
            return std::nullopt;
        }
    }
}

bool StreamSession::writeAll(const uint8_t* bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        // The 10 seconds apply to each wait for room, not to the whole write; a stop also ends it
        // with false.
        if (waitReady(sim_, fd_, POLLOUT, 10000) <= 0) {
            return false;
        }
        // A socket whose peer has gone must fail the write, not raise SIGPIPE in the host
        // process; ptys and other descriptors are not sockets and take a plain write.
        ssize_t w = ::send(fd_, bytes + done, n - done, MSG_NOSIGNAL);
        if (w < 0 && errno == ENOTSOCK) {
            w = ::write(fd_, bytes + done, n - done);
        }
        if (w < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return true;
}

bool StreamSession::writeDripping(const std::vector<uint8_t>& bytes, int intervalMs) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
        if (sim_.stopping() || !writeAll(&bytes[i], 1)) {
            return false;
        }
    }
    return true;
}

void StreamSession::sendEndlessMarkerPrefix(const Faults& faults) {
    const std::vector<uint8_t> prefix(kStartMarker.begin(), kStartMarker.begin() + 3);
    // The generation is read from the simulator because faults is the caller's copy and would not
    // show that the settings have changed.
    const uint64_t generation = sim_.faultsGeneration();
    while (sim_.faultsGeneration() == generation) {
        if (faults.byteIntervalMs > 0) {
            if (!writeDripping(prefix, faults.byteIntervalMs)) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(faults.byteIntervalMs));
        } else {
            if (sim_.stopping() || !writeAll(prefix.data(), prefix.size())) {
                return;
            }
            // Keeps the loop from running at full speed when no byte interval is set.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 0) > 0) {
            // The PC hung up, or sent something (a new request: stop and let it be read).
            uint8_t probe;
            // Peeking leaves the byte in place for the next read. On a descriptor that is no
            // socket recv fails with ENOTSOCK, which says nothing about the line and so does not
            // close it.
            const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            if ((p.revents & (POLLHUP | POLLERR)) != 0 || n == 0 ||
                (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTSOCK)) {
                closed_ = true;
            }
            return;
        }
    }
}

bool StreamSession::sendPacket(std::vector<uint8_t> wire, bool, bool, const PacketHeader&,
                               const Faults& faults) {
    if (faults.endlessMarkerPrefix) {
        sendEndlessMarkerPrefix(faults);
        // False makes sendPackets give up the rest of the answer.
        return false;
    }
    // Unlike the silence counter, this one runs on across messages while the fault is set. With
    // closeAfterPackets 2, two packets go out and the third attempt shuts the line.
    if (faults.closeAfterPackets < 0) {
        packetsSent_ = 0;
    } else if (packetsSent_++ >= faults.closeAfterPackets) {
        // The line drops: the PC sees the connection close in the middle of the answer.
        ::shutdown(fd_, SHUT_RDWR);
        closed_ = true;
        return false;
    }
    wire = applyFaults(std::move(wire), faults);
    if (faults.byteIntervalMs <= 0) {
        return writeAll(wire.data(), wire.size());
    }
    return writeDripping(wire, faults.byteIntervalMs);
}

// ---------------------------------------------------------------------------------------------
// UdpSession

UdpSession::~UdpSession() {
    ::close(fd_);
}

// True means that a datagram was read and recorded, even a broken one; false means a time-out, a
// stop or a failed read.
bool UdpSession::readPacket(int timeoutMs, ReceivedFrame& frame, sockaddr_in& from) {
    frame = ReceivedFrame{};
    frame.link = LinkKind::Udp;
    if (waitReady(sim_, fd_, POLLIN, timeoutMs) <= 0) {
        return false;
    }
    // Larger than any UDP payload, so recvfrom does not cut a datagram short.
    std::vector<uint8_t> datagram(65536);
    socklen_t fromLength = sizeof from;
    ssize_t n =
        ::recvfrom(fd_, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) {
        return false;
    }
    datagram.resize(static_cast<size_t>(n));
    frame.firstByte = frame.complete = Clock::now();

    // A datagram holds one packet from its first byte; whatever follows the trailer is padding.
    auto finish = [&](FrameStatus status, size_t used) {
        frame.status = status;
        frame.wire.assign(datagram.begin(), datagram.begin() + static_cast<std::ptrdiff_t>(used));
        sim_.record(frame);
        return true;
    };
    if (datagram.size() < kSinglePacketSize) {
        return finish(FrameStatus::Truncated, datagram.size());
    }
    // Unlike on a stream, the marker is not searched for further on. The whole datagram counts as
    // skipped and no wire bytes are kept.
    if (!std::equal(kStartMarker.begin(), kStartMarker.end(), datagram.begin())) {
        frame.skippedBeforeMarker = datagram.size();
        return finish(FrameStatus::Truncated, 0);
    }
    uint8_t plainHeader[kHeaderSize];
    std::memcpy(plainHeader, datagram.data(), kHeaderSize);
    bool encrypted = (plainHeader[8] & kFlagEncrypted) != 0;
    if (encrypted) {
        auto tail = sim_.packetCipher().decrypt(std::span<const uint8_t>(datagram.data() + 16, 16));
        std::memcpy(plainHeader + 16, tail.data(), 16);
    }
    frame.header = decodeHeader(plainHeader);
    size_t length = frame.header.length;
    if (length > kPlainChunk) {
        return finish(FrameStatus::Oversized, std::min(datagram.size(), kUdpFrameSize));
    }
    size_t onWire = encrypted ? roundUp16(length) : length;
    // The real size must cover header, body and trailer before the pointers below are used.
    if (datagram.size() < kHeaderSize + onWire + kTrailerSize) {
        return finish(FrameStatus::Truncated, datagram.size());
    }
    const uint8_t* body = datagram.data() + kHeaderSize;
    if (encrypted) {
        frame.data = sim_.packetCipher().decrypt(std::span<const uint8_t>(body, onWire));
        frame.data.resize(length);
    } else {
        frame.data.assign(body, body + length);
    }
    const uint8_t* trailer = body + onWire;
    size_t used = kHeaderSize + onWire + kTrailerSize;
    if (!std::equal(kEndMarker.begin(), kEndMarker.end(), trailer + 4)) {
        return finish(FrameStatus::BadEndMarker, used);
    }
    if (byteSum(frame.data, byteSum(plainHeader, kHeaderSize)) != getU32(trailer)) {
        return finish(FrameStatus::BadChecksum, used);
    }
    return finish(FrameStatus::Ok, used);
}

bool UdpSession::sendDatagram(const std::vector<uint8_t>& bytes, const sockaddr_in& to) {
    if (waitReady(sim_, fd_, POLLOUT, 4000) <= 0) {
        return false;
    }
    ssize_t n =
        ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return n == static_cast<ssize_t>(bytes.size());
}

void UdpSession::sendAck(const PacketHeader& received, const sockaddr_in& to) {
    // The acknowledgement repeats the terminal and command of the packet received and is built
    // without a cipher, so it goes out plain.
    PacketHeader ack;
    ack.terminalId = received.terminalId;
    ack.command = received.command;
    ack.param = kUdpAckParam;
    sendDatagram(buildWirePacket(ack, {}, nullptr), to);
}

std::optional<Message> UdpSession::receiveMessage(int timeoutMs) {
    auto start = Clock::now();
    for (;;) {
        int left = timeoutMs;
        if (timeoutMs >= 0) {
            auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
            if (spent >= timeoutMs) {
                return std::nullopt;
            }
            left = static_cast<int>(timeoutMs - spent);
        }
        ReceivedFrame first;
        sockaddr_in from{};
        if (!readPacket(left, first, from)) {
            if (sim_.stopping()) {
                closed_ = true;
                return std::nullopt;
            }
            continue;
        }
        if (first.status != FrameStatus::Ok || first.header.index != 0 ||
            (first.header.count <= 1 && first.header.param == kUdpAckParam)) {
            continue; // a stray acknowledgement or a broken packet
        }
        // Answers go to whoever sent the first packet of the latest message, so one socket can
        // serve several senders in turn.
        peer_ = from;
        Message message{first.header, std::move(first.data), LinkKind::Udp};
        bool complete = true;
        PacketHeader previous = first.header;
        for (uint16_t i = 1; i < message.header.count; ++i) {
            // Each packet is acknowledged just before the next one is awaited, so the last gets no
            // acknowledgement. The fault is read anew each time and can take effect in the middle
            // of a transfer.
            if (!sim_.faults().withholdUdpAcks) {
                sendAck(previous, from);
            }
            ReceivedFrame next;
            sockaddr_in nextFrom{};
            if (!readPacket(sim_.config().transferGapMs, next, nextFrom) || next.status != FrameStatus::Ok ||
                next.header.index != i || next.header.command != message.header.command) {
                complete = false;
                break;
            }
            previous = next.header;
            message.data.insert(message.data.end(), next.data.begin(), next.data.end());
        }
        if (complete) {
            return message;
        }
    }
}

bool UdpSession::sendPacket(std::vector<uint8_t> wire, bool asTransfer, bool last, const PacketHeader& header,
                            const Faults& faults) {
    if (asTransfer && wire.size() < kUdpFrameSize) {
        wire.resize(kUdpFrameSize, 0); // a transfer packet always fills a 4136-byte datagram
    }
    // The padding is added before the faults, so a truncated packet really goes out short.
    if (!sendDatagram(applyFaults(std::move(wire), faults), peer_)) {
        return false;
    }
    if (!asTransfer || last) {
        return true;
    }
    // Wait for the PC's acknowledgement: a single packet with the same command and param 111.
    auto deadline = Clock::now() + std::chrono::milliseconds(sim_.config().udpAckTimeoutMs);
    // One deadline covers the whole wait, so stray datagrams do not extend it. Whatever arrives
    // here and is not the acknowledgement is recorded but not dispatched.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return false;
        }
        ReceivedFrame frame;
        sockaddr_in from{};
        if (!readPacket(static_cast<int>(left), frame, from)) {
            if (sim_.stopping()) {
                return false;
            }
            continue;
        }
        if (frame.status == FrameStatus::Ok && frame.header.param == kUdpAckParam &&
            frame.header.command == header.command) {
            return true;
        }
    }
}

} // namespace portavia::sim
