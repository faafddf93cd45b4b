#include "packet/TerminalPacket.h"

#include "cipher/SdkCipher.h"
#include "common/LittleEndian.h"
#include "common/HandleTable.h"
#include "common/PrecisePause.h"
#include "transport/Transports.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr uint8_t kStart[4] = {'{', '{', '<', '<'};
constexpr uint8_t kEnd[4] = {'>', '>', '}', '}'};

uint32_t ByteSum(const uint8_t* p, uint32_t n, uint32_t sum = 0) {
    for (uint32_t i = 0; i < n; ++i)
        sum += p[i];
    return sum;
}

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void FillHeader(const TQPacketFields& f, uint8_t h[32], bool encrypted) {
    std::memcpy(h, kStart, 4);
    PutLeU32(h + 4, f.terminalId);
    h[8] = encrypted ? 1 : 0;
    h[9] = h[10] = h[11] = 0;
    PutLeU16(h + 12, f.index);
    PutLeU16(h + 14, f.count);
    PutLeU32(h + 16, f.length);
    PutLeU16(h + 20, f.command);
    PutLeU16(h + 22, f.param);
    PutLeU32(h + 24, f.word1);
    PutLeU32(h + 28, f.word2);
}

void FillTrailer(const uint8_t header[32], const uint8_t* data, uint32_t length, uint8_t trailer[8]) {
    PutLeU32(trailer, ByteSum(data, length, ByteSum(header, kTQHeaderSize)));
    std::memcpy(trailer + 4, kEnd, 4);
}

// Header bytes 16-31 decrypted in place when flag bit 0 is set. False when the cipher fails.
bool DecryptHeaderTail(uint8_t header[32]) {
    if ((header[8] & 1) == 0)
        return true;
    uint8_t plain[16];
    uint32_t n = 0;
    if (DecryptPacketData(header + 16, 16, plain, &n) != 0)
        return false;
    std::memcpy(header + 16, plain, 16);
    return true;
}

// Checks common to the five exported calls: the handle's record, or a status code.
int CheckPacketHandle(int handle, TQHandleRecord** record) {
    TQHandleRecord* r = GetHandleRecord(handle);
    if (r == nullptr)
        return TQ_ERR_INVALID_HANDLE;
    if (r->type == TQ_HANDLE_USB_MEMORY)
        return TQ_ERR_NOT_SUPPORTED;
    if (r->type == TQ_HANDLE_RS485)
        Pause(kTQRs485PauseMs);
    *record = r;
    return TQ_OK;
}

bool IsStreamWithMarkerSearch(int type) {
    return type == TQ_HANDLE_TCP || type == TQ_HANDLE_SERVER;
}

using Clock = std::chrono::steady_clock;

// Milliseconds left until deadline, rounded up (a wait never ends before it), never below 0.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(std::min<long long>(left, INT_MAX)) : 0;
}

// Reads up to the end of "{{<<" one byte at a time. A byte that breaks the match keeps the longest
// tail of what was read that still starts the marker, so "{{{<<" and "{{<{{<<" are both found.
// Bytes after the first get 100 ms each, and the whole search ends at the reply's deadline: a peer
// that keeps sending bytes that never form the marker cannot hold the call.
int FindStartMarker(int handle, int timeoutMs, Clock::time_point deadline) {
    int matched = 0;
    bool first = true;
    while (matched < 4) {
        const int left = first ? timeoutMs : MsUntil(deadline);
        if (left <= 0 && !first)
            return TQ_ERR_RECEIVE_TIMEOUT;
        uint8_t b = 0;
        const bool cutByDeadline = !first && left < kTQMarkerByteTimeoutMs;
        if (ReceiveOnHandle(handle, &b, 1, first ? left : std::min(left, kTQMarkerByteTimeoutMs)) != 1)
            return cutByDeadline ? TQ_ERR_RECEIVE_TIMEOUT : TQ_ERR_RECEIVE;
        first = false;
        if (b == kStart[matched]) {
            ++matched;
            continue;
        }
        uint8_t seen[4];
        std::memcpy(seen, kStart, static_cast<size_t>(matched));
        seen[matched] = b;
        const int total = matched + 1;
        int keep = 0;
        for (int k = matched; k > 0; --k) {
            if (std::memcmp(seen + total - k, kStart, static_cast<size_t>(k)) == 0) {
                keep = k;
                break;
            }
        }
        matched = keep;
    }
    return TQ_OK;
}

int SendSingle(int handle, uint32_t terminalId, bool encrypt, uint16_t command, uint16_t param,
               uint32_t word1, uint32_t word2, int timeoutMs) {
    uint8_t packet[kTQSinglePacketSize];
    if (encrypt) {
        if (BuildEncryptedSinglePacket(terminalId, command, param, word1, word2, packet) != 0)
            return TQ_ERR_SEND;
    } else {
        BuildPlainSinglePacket(terminalId, command, param, word1, word2, packet);
    }
    const int sent = SendOnHandle(handle, packet, kTQSinglePacketSize, timeoutMs);
    if (sent < 0)
        return TQ_ERR_SEND;
    if (static_cast<uint32_t>(sent) < kTQSinglePacketSize)
        return TQ_ERR_SEND_TIMEOUT;
    return TQ_OK;
}

int SendAll(int handle, const uint8_t* bytes, uint32_t length, int timeoutMs) {
    const int sent = SendOnHandle(handle, bytes, length, timeoutMs);
    if (sent < 0)
        return TQ_ERR_SEND;
    if (static_cast<uint32_t>(sent) < length)
        return TQ_ERR_SEND_TIMEOUT;
    return TQ_OK;
}

int ReceiveAll(int handle, uint8_t* bytes, uint32_t length, int timeoutMs) {
    const int got = ReceiveOnHandle(handle, bytes, length, timeoutMs);
    if (got < 0)
        return TQ_ERR_RECEIVE;
    if (static_cast<uint32_t>(got) < length)
        return TQ_ERR_RECEIVE_TIMEOUT;
    return TQ_OK;
}

int SendTransferOnStream(int handle, const TQHandleRecord& r, TQPacketFields f, const uint8_t* data,
                         uint32_t length, uint32_t chunk, bool encrypt) {
    std::vector<uint8_t> cipherChunk(encrypt ? chunk : 0);
    uint8_t header[kTQHeaderSize];
    uint8_t trailer[kTQTrailerSize];
    const uint8_t* body = nullptr;
    uint32_t bodyLength = 0;
    // Builds packet i into header, body and trailer.
    auto prepare = [&](uint32_t i) {
        const uint32_t offset = i * chunk;
        f.index = static_cast<uint16_t>(i);
        f.length = length - offset < chunk ? length - offset : chunk;
        const uint8_t* piece = length ? data + offset : nullptr;
        body = piece;
        bodyLength = f.length;
        if (encrypt) {
            if (BuildEncryptedPacketHeader(f, piece, header, trailer) != 0)
                return false;
            if (f.length != 0 && EncryptPacketData(piece, f.length, cipherChunk.data(), &bodyLength) != 0)
                return false;
            body = cipherChunk.data();
        } else {
            BuildPacketHeader(f, piece, header, trailer);
        }
        return true;
    };
    if (f.count > 0 && !prepare(0))
        return TQ_ERR_SEND;
    for (uint32_t i = 0; i < f.count; ++i) {
        int rc = SendAll(handle, header, kTQHeaderSize, r.defaultTimeout);
        if (rc == TQ_OK && bodyLength != 0)
            rc = SendAll(handle, body, bodyLength, GetTimeoutForSize(handle, bodyLength));
        if (rc == TQ_OK)
            rc = SendAll(handle, trailer, kTQTrailerSize, r.defaultTimeout);
        if (rc != TQ_OK)
            return rc;
        // The pause runs from the end of this packet; the next packet is built while it lasts.
        const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTQPacketPauseMs);
        const bool prepared = i + 1 >= f.count || prepare(i + 1);
        PauseUntil(pauseEnd);
        if (!prepared)
            return TQ_ERR_SEND;
    }
    return TQ_OK;
}

// UDP packets always travel plain, each in a 4136-byte datagram, and all but the last are
// acknowledged by the terminal with a param-111 single packet.
int SendTransferOnUdp(int handle, const TQHandleRecord& r, TQPacketFields f, const uint8_t* data,
                      uint32_t length, uint32_t chunk) {
    std::vector<uint8_t> frame(kTQUdpFrameSize);
    for (uint32_t i = 0; i < f.count; ++i) {
        const uint32_t offset = i * chunk;
        f.index = static_cast<uint16_t>(i);
        f.length = length - offset < chunk ? length - offset : chunk;
        const uint8_t* piece = length ? data + offset : nullptr;
        std::fill(frame.begin(), frame.end(), 0);
        BuildPacketHeader(f, piece, frame.data(), frame.data() + kTQHeaderSize + f.length);
        if (f.length)
            std::memcpy(frame.data() + kTQHeaderSize, piece, f.length);
        const int sent =
            SendOnHandle(handle, frame.data(), kTQUdpFrameSize, GetTimeoutForSize(handle, kTQUdpFrameSize));
        if (sent < 0)
            return TQ_ERR_SEND;
        if (static_cast<uint32_t>(sent) < kTQHeaderSize)
            return TQ_ERR_SEND_TIMEOUT;
        if (i + 1 < f.count) {
            TQReply ack;
            if (ReceiveSinglePacket(handle, r.defaultTimeout, &ack) != TQ_OK || ack.param != kTQUdpAckParam)
                return TQ_ERR_SEND;
        }
    }
    return TQ_OK;
}

// The clock of one transfer. Whole: one deadline for every byte of it (each data body and
// trailer still waits no longer than its own time). Per packet: one deadline
// for the packets and the waits before them, firstMs for the first and laterMs for each later one
// (for at most the packets that the buffer can take), while on a stream link each data body and
// trailer has its own time as the header file says and moves that deadline on by what it took.
// Either way a peer that sends whole packets each just inside its own time cannot stretch the
// transfer past the bound of the whole.
class TransferClock {
  public:
    TransferClock(TQTransferWait kind, int firstMs, int laterMs)
        : start_(Clock::now()), whole_(kind == TQTransferWait::Whole), firstMs_(std::max(firstMs, 0)),
          laterMs_(std::max(laterMs, 0)), deadline_(start_ + std::chrono::milliseconds(firstMs_)) {}

    // Once the first packet has given the packet count (taken at most as the buffer's).
    void SetPacketCount(uint32_t count) {
        if (whole_ || count < 2)
            return;
        const long long ms =
            std::min<long long>(firstMs_ + static_cast<long long>(laterMs_) * (count - 1), INT_MAX);
        deadline_ = start_ + std::chrono::milliseconds(ms);
    }
    // The first packet has exactly its own time; later ones what is left.
    int PacketWait(bool first) const { return first ? firstMs_ : MsUntil(deadline_); }
    // Receives a body or trailer of a stream packet, which has ownMs of its own (and in a whole
    // transfer never more than is left of it).
    int ReceivePart(int handle, uint8_t* bytes, uint32_t length, int ownMs) {
        if (whole_)
            return ReceiveAll(handle, bytes, length, std::min(ownMs, MsUntil(deadline_)));
        const auto from = Clock::now();
        const int rc = ReceiveAll(handle, bytes, length, ownMs);
        deadline_ += Clock::now() - from;
        return rc;
    }
    bool Passed() const { return Clock::now() >= deadline_; }

  private:
    Clock::time_point start_;
    bool whole_;
    int firstMs_;
    int laterMs_;
    Clock::time_point deadline_;
};

// The most packets of a transfer that fits capacity bytes: its 2048-byte chunks (the smaller of
// the two sizes), and one for an empty transfer.
uint32_t MaxPacketsFor(uint32_t capacity) {
    return std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{capacity} + kTQEncryptedChunk - 1) / kTQEncryptedChunk));
}

// One stream packet of a transfer appended at buffer + *total.
int ReceiveStreamPacket(int handle, const TQHandleRecord& r, TransferClock& clock, bool firstPacket,
                        uint8_t* buffer, uint32_t capacity, uint32_t* total, TQReply* first, uint32_t* count,
                        std::vector<uint8_t>& chunk) {
    uint8_t header[kTQHeaderSize];
    int rc = ReceiveAll(handle, header, kTQHeaderSize, clock.PacketWait(firstPacket));
    if (rc != TQ_OK)
        return rc;
    if (std::memcmp(header, kStart, 4) != 0)
        return TQ_ERR_BAD_PACKET;
    const bool encrypted = (header[8] & 1) != 0;
    if (!DecryptHeaderTail(header))
        return TQ_ERR_RECEIVE;
    if (first != nullptr) {
        *count = GetLeU16(header + 14);
        first->param = GetLeU16(header + 22);
        first->word1 = GetLeU32(header + 24);
        first->word2 = GetLeU32(header + 28);
    }
    const uint32_t length = GetLeU32(header + 16);
    // Only encrypted chunks are held to 4096 bytes on a server link; plain ones to the capacity.
    if (length > kTQPlainChunk && (r.type != TQ_HANDLE_SERVER || encrypted))
        return TQ_ERR_CHUNK_TOO_LONG;
    if (length > capacity - *total)
        return TQ_ERR_CHUNK_TOO_LONG;
    uint8_t* target = buffer + *total;
    if (encrypted && length != 0) {
        const uint32_t onWire = RoundUpToCipherBlock(length, 16);
        chunk.resize(onWire);
        rc = clock.ReceivePart(handle, chunk.data(), onWire, GetTimeoutForSize(handle, onWire));
        if (rc != TQ_OK)
            return rc;
        uint32_t n = 0;
        if (DecryptPacketData(chunk.data(), onWire, chunk.data(), &n) != 0)
            return TQ_ERR_RECEIVE;
        std::memcpy(target, chunk.data(), length);
    } else if (length != 0) {
        rc = clock.ReceivePart(handle, target, length, GetTimeoutForSize(handle, length));
        if (rc != TQ_OK)
            return rc;
    }
    uint8_t trailer[kTQTrailerSize];
    rc = clock.ReceivePart(handle, trailer, kTQTrailerSize, r.defaultTimeout);
    if (rc != TQ_OK)
        return rc;
    if (std::memcmp(trailer + 4, kEnd, 4) != 0)
        return TQ_ERR_BAD_PACKET;
    if (ByteSum(target, length, ByteSum(header, kTQHeaderSize)) != GetLeU32(trailer))
        return TQ_ERR_CHECKSUM;
    *total += length;
    return TQ_OK;
}

// One UDP datagram of a transfer appended at buffer + *total.
int ReceiveUdpPacket(int handle, int timeoutMs, uint8_t* buffer, uint32_t capacity, uint32_t* total,
                     TQReply* first, uint32_t* count, uint16_t* command, std::vector<uint8_t>& frame) {
    frame.resize(kTQUdpFrameSize);
    const int got = ReceiveOnHandle(handle, frame.data(), kTQUdpFrameSize, timeoutMs);
    if (got < 0)
        return TQ_ERR_RECEIVE;
    if (static_cast<uint32_t>(got) < kTQHeaderSize)
        return TQ_ERR_RECEIVE_TIMEOUT;
    const uint8_t* header = frame.data();
    if (std::memcmp(header, kStart, 4) != 0)
        return TQ_ERR_BAD_PACKET;
    if (first != nullptr) {
        *count = GetLeU16(header + 14);
        first->param = GetLeU16(header + 22);
        first->word1 = GetLeU32(header + 24);
        first->word2 = GetLeU32(header + 28);
    }
    *command = GetLeU16(header + 20);
    const uint32_t length = GetLeU32(header + 16);
    if (length > kTQPlainChunk || length > capacity - *total)
        return TQ_ERR_CHUNK_TOO_LONG;
    const uint8_t* trailer = header + kTQHeaderSize + length;
    if (kTQHeaderSize + length + kTQTrailerSize > static_cast<uint32_t>(got) ||
        std::memcmp(trailer + 4, kEnd, 4) != 0)
        return TQ_ERR_BAD_PACKET;
    if (ByteSum(header + kTQHeaderSize, length, ByteSum(header, kTQHeaderSize)) != GetLeU32(trailer))
        return TQ_ERR_CHECKSUM;
    if (length)
        std::memcpy(buffer + *total, header + kTQHeaderSize, length);
    *total += length;
    return TQ_OK;
}

} // namespace

void BuildPacketHeader(const TQPacketFields& fields, const uint8_t* data, uint8_t header[32],
                       uint8_t trailer[8]) {
    FillHeader(fields, header, false);
    FillTrailer(header, data, data ? fields.length : 0, trailer);
}

int BuildEncryptedPacketHeader(const TQPacketFields& fields, const uint8_t* data, uint8_t header[32],
                               uint8_t trailer[8]) {
    FillHeader(fields, header, true);
    FillTrailer(header, data, data ? fields.length : 0, trailer);
    uint32_t n = 0;
    return EncryptPacketData(header + 16, 16, header + 16, &n) == 0 ? 0 : -1;
}

void BuildPlainSinglePacket(uint32_t terminalId, uint16_t command, uint16_t param, uint32_t word1,
                            uint32_t word2, uint8_t packet[40]) {
    TQPacketFields f;
    f.terminalId = terminalId;
    f.command = command;
    f.param = param;
    f.word1 = word1;
    f.word2 = word2;
    BuildPacketHeader(f, nullptr, packet, packet + kTQHeaderSize);
}

int BuildEncryptedSinglePacket(uint32_t terminalId, uint16_t command, uint16_t param, uint32_t word1,
                               uint32_t word2, uint8_t packet[40]) {
    TQPacketFields f;
    f.terminalId = terminalId;
    f.command = command;
    f.param = param;
    f.word1 = word1;
    f.word2 = word2;
    return BuildEncryptedPacketHeader(f, nullptr, packet, packet + kTQHeaderSize);
}

int MapReplyCode(uint16_t replyCode) {
    switch (replyCode) {
    case 0:
        return TQ_OK;
    case 100:
        return TQ_ERR_BUSY;
    case 101:
        return TQ_ERR_NOT_SUPPORTED;
    case 102:
        return TQ_ERR_FILE_IO;
    case 103:
        return TQ_ERR_DISK_FULL;
    case 104:
        return TQ_ERR_NOT_FOUND;
    case 105:
        return TQ_ERR_OUT_OF_RANGE;
    case 106:
        return TQ_ERR_RTC;
    case 108:
        return TQ_ERR_DB_FULL;
    case 109:
        return TQ_ERR_INVALID_ID;
    case 110:
        return TQ_ERR_USB_LOCKED;
    case 112:
        return TQ_ERR_COMM_DISABLED;
    case 113:
        return TQ_ERR_WRONG_PASSWORD;
    case 114:
        return TQ_ERR_RETRY;
    case 120:
        return TQ_ERR_FINGER_ENROLLED;
    case 200:
        return TQ_ERR_SERVER_NO_TERMINAL;
    case 201:
        return TQ_ERR_SERVER_UNREACHABLE;
    case 202:
        return TQ_ERR_SERVER_UNAUTHORISED;
    case 203:
        return TQ_ERR_SERVER_BUSY;
    case 300:
        return TQ_ERR_SERVER_NO_DATABASE;
    case 301:
        return TQ_ERR_SERVER_DB_CONNECT;
    case 302:
        return TQ_ERR_SERVER_DB_INIT;
    case 400:
        return TQ_ERR_TLS_INIT;
    case 401:
        return TQ_ERR_TLS_CERTIFICATE;
    case 402:
        return TQ_ERR_TLS_CONNECT;
    default:
        return TQ_ERR_UNKNOWN_REPLY;
    }
}

int ReceiveSinglePacket(int handle, int timeoutMs, TQReply* reply, bool anySender) {
    TQHandleRecord* r = nullptr;
    int rc = CheckPacketHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    UdpSenderScope senderScope(anySender);
    uint8_t packet[kTQSinglePacketSize];
    if (IsStreamWithMarkerSearch(r->type)) {
        // One deadline covers the marker search and the rest of the packet.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
        rc = FindStartMarker(handle, timeoutMs, deadline);
        if (rc != TQ_OK)
            return rc;
        std::memcpy(packet, kStart, 4);
        rc = ReceiveAll(handle, packet + 4, kTQSinglePacketSize - 4, MsUntil(deadline));
    } else {
        rc = ReceiveAll(handle, packet, kTQSinglePacketSize, timeoutMs);
    }
    if (rc != TQ_OK)
        return rc;
    if (std::memcmp(packet, kStart, 4) != 0 || std::memcmp(packet + 36, kEnd, 4) != 0)
        return TQ_ERR_BAD_PACKET;
    if (!DecryptHeaderTail(packet))
        return TQ_ERR_RECEIVE;
    if (ByteSum(packet, kTQHeaderSize) != GetLeU32(packet + 32))
        return TQ_ERR_CHECKSUM;
    if (reply != nullptr) {
        reply->param = GetLeU16(packet + 22);
        reply->word1 = GetLeU32(packet + 24);
        reply->word2 = GetLeU32(packet + 28);
    }
    return TQ_OK;
}

int ReceivePacketInto(int handle, int timeoutMs, uint8_t* buffer, uint32_t capacity, uint32_t* size,
                      TQReply* first, TQTransferWait wait) {
    if (size != nullptr)
        *size = 0;
    TQHandleRecord* r = nullptr;
    int rc = CheckPacketHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    if (buffer == nullptr)
        capacity = 0;
    const bool udp = r->type == TQ_HANDLE_UDP;
    // A UDP datagram has its own time on top of the call's (the first) or alone (later ones); on a
    // stream link every packet header has the call's time-out.
    const int datagramMs = udp ? GetTimeoutForSize(handle, kTQUdpFrameSize) : 0;
    const bool whole = wait == TQTransferWait::Whole;
    const int firstMs =
        udp && !whole ? static_cast<int>(std::min<int64_t>(int64_t{datagramMs} + timeoutMs, INT_MAX)) : timeoutMs;
    TransferClock clock(wait, firstMs, udp ? datagramMs : timeoutMs);
    TQReply head;
    uint32_t count = 1;
    uint32_t total = 0;
    std::vector<uint8_t> scratch;
    for (uint32_t i = 0; i < count || i == 0; ++i) {
        TQReply* firstOut = i == 0 ? &head : nullptr;
        if (udp) {
            uint16_t command = 0;
            rc = ReceiveUdpPacket(handle, clock.PacketWait(i == 0), buffer, capacity, &total, firstOut, &count,
                                  &command, scratch);
            if (rc == TQ_OK && i + 1 < count &&
                TQ_SendSinglePacket(handle, command, kTQUdpAckParam, 0, 0, r->defaultTimeout) != TQ_OK)
                rc = TQ_ERR_RECEIVE;
        } else {
            rc = ReceiveStreamPacket(handle, *r, clock, i == 0, buffer, capacity, &total, firstOut, &count,
                                     scratch);
        }
        // Past the transfer's time, a transfer that had begun has timed out, whatever the last
        // read said; nothing of it is handed out.
        if (rc == TQ_ERR_RECEIVE && i > 0 && clock.Passed())
            rc = TQ_ERR_RECEIVE_TIMEOUT;
        if (rc != TQ_OK)
            return rc;
        if (i == 0)
            clock.SetPacketCount(std::min(count, MaxPacketsFor(capacity)));
    }
    if (size != nullptr)
        *size = total;
    if (first != nullptr)
        *first = head;
    return TQ_OK;
}

extern "C" int TQ_SendSinglePacket(int handle, uint16_t command, uint16_t param, uint32_t word1,
                                   uint32_t word2, int timeoutMs) {
    TQHandleRecord* r = nullptr;
    const int rc = CheckPacketHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    const bool encrypt = IsHandleEncrypted(handle) && IsCommandEncrypted(command);
    if (encrypt && SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED; // nothing goes out under keys other than the named file's
    return SendSingle(handle, r->terminalId, encrypt, command, param, word1, word2, timeoutMs);
}

extern "C" int TQ_SendBroadcastSinglePacket(int handle, uint16_t command, uint16_t param, uint32_t word1,
                                            uint32_t word2, int timeoutMs) {
    TQHandleRecord* r = nullptr;
    const int rc = CheckPacketHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    return SendSingle(handle, 0, false, command, param, word1, word2, timeoutMs);
}

namespace {

// The reply's param and words into those of the caller's outputs that are given.
void StoreReplyWords(const TQReply& reply, uint16_t* param, uint32_t* word1, uint32_t* word2) {
    if (param != nullptr)
        *param = reply.param;
    if (word1 != nullptr)
        *word1 = reply.word1;
    if (word2 != nullptr)
        *word2 = reply.word2;
}

} // namespace

extern "C" int TQ_ReceiveSinglePacket(int handle, int timeoutMs, uint16_t* param, uint32_t* word1,
                                      uint32_t* word2) {
    TQReply reply;
    const int rc = ReceiveSinglePacket(handle, timeoutMs, &reply);
    if (rc != TQ_OK)
        return rc;
    StoreReplyWords(reply, param, word1, word2);
    return TQ_OK;
}

extern "C" int TQ_SendPacket(int handle, uint16_t command, uint16_t param, uint32_t word1, uint32_t word2,
                             const uint8_t* data, uint32_t length) {
    TQHandleRecord* r = nullptr;
    const int rc = CheckPacketHandle(handle, &r);
    if (rc != TQ_OK)
        return rc;
    if (data == nullptr && length != 0)
        return TQ_ERR_OUT_OF_RANGE;
    const bool encryptedMode = IsHandleEncrypted(handle) && command != 1;
    const uint32_t chunk = encryptedMode ? kTQEncryptedChunk : kTQPlainChunk;
    const uint64_t count = length == 0 ? 1 : (static_cast<uint64_t>(length) + chunk - 1) / chunk;
    if (count > 0xFFFF)
        return TQ_ERR_OUT_OF_RANGE; // the header counts packets in 16 bits
    TQPacketFields f;
    f.terminalId = r->terminalId;
    f.count = static_cast<uint16_t>(count);
    f.command = command;
    f.param = param;
    f.word1 = word1;
    f.word2 = word2;
    if (r->type == TQ_HANDLE_UDP)
        return SendTransferOnUdp(handle, *r, f, data, length, chunk);
    const bool encrypt = encryptedMode && IsCommandEncrypted(command);
    if (encrypt && SdkKeysRefused())
        return TQ_ERR_KEYS_REFUSED;
    return SendTransferOnStream(handle, *r, f, data, length, chunk, encrypt);
}

extern "C" int TQ_ReceivePacket(int handle, int timeoutMs, uint8_t* buffer, uint32_t* size, uint16_t* param,
                                uint32_t* word1, uint32_t* word2) {
    TQReply first;
    const int rc = ReceivePacketInto(handle, timeoutMs, buffer, TQ_PACKET_MAX_TRANSFER, size, &first);
    if (rc != TQ_OK)
        return rc;
    StoreReplyWords(first, param, word1, word2);
    return TQ_OK;
}
