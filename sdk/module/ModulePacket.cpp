/*
 * Frames module commands as fixed-size packets, checks the answers by framing and sum, and moves
 * payloads around them. A command call clears both buffers, sends its packet and any payload,
 * waits for a reply and writes the reply's fields back through the pointers that supplied the
 * request. The packet kind in Link() chooses between the 13-byte and 15-byte layouts, while the
 * 30-byte controller packets have their own functions. Payloads travel either as raw bytes closed
 * by an end byte or as chunks that each carry a sum and are acknowledged. Time limits, module id
 * and callbacks all come from the shared link state.
 */
#include "module/ModulePacket.h"

#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "module/ModuleLink.h"
#include "module/ModuleStatus.h"

namespace mq {

namespace {

constexpr uint8_t kQlacStart[4] = {'Q', 'L', 'A', 'C'};
constexpr uint8_t kQlacEnd[4] = {'C', 'A', 'L', 'Q'};
// Chunk count and chunk index share one 32-bit param, 16 bits each, so a transfer cannot announce
// more chunks than this.
constexpr int kMaxChunks = 0xFFFF;
constexpr uint8_t kCancelCommand = 0x60;

// Writes the lowest byte first whatever the host's byte order: 0x00010003 becomes 03 00 01 00.
void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// The bytes are widened to unsigned before the shift so that a top byte of 0x80 or more never
// shifts into a sign bit. The result is signed: four FF bytes give -1, so callers must check sizes
// and counts for negative values.
int32_t Get32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

int WritePacket(const uint8_t* bytes, int length, unsigned limit) {
    int n = MQ_WriteData(bytes, length, limit);
    if (n < 0) {
        return WriteFailedStatus();
    }
    if (n < length) {
        return WriteShortStatus();
    }
    // The callback sees only packets that were written in full. It gets a bare pointer to the
    // sender's local buffer, so it must not keep it after returning.
    if (Link().sendPacketCallback) {
        Link().sendPacketCallback(bytes);
    }
    return 0;
}

// Hunts for the start byte (everything before it is dropped), then reads the rest of the packet;
// the whole packet must arrive before the deadline.
int ReceiveFramed(uint8_t start, uint8_t* buffer, int length, unsigned limit) {
    // One deadline covers the hunt and the rest of the packet, so noise cannot extend the wait: if
    // the start byte comes 2000 ms into a 2500 ms limit, the remaining bytes have 500 ms.
    int64_t deadline = NowMs() + limit;
    while (true) {
        int r = MQ_ReadData(buffer, 1, Remaining(deadline));
        if (r < 0) {
            return ReadFailedStatus();
        }
        if (r == 0 || buffer[0] == start) {
            break;
        }
    }
    int r = MQ_ReadData(buffer + 1, length - 1, Remaining(deadline));
    if (r < 0) {
        return ReadFailedStatus();
    }
    if (r < length - 1) {
        return ReadShortStatus();
    }
    // The sum covers everything before the sum byte, start byte included: 11 bytes of a 13-byte
    // packet, 13 of a 15-byte one. Only its low 8 bits are compared, so a sum of 0x1A5 must arrive
    // as A5.
    if (buffer[0] != start ||
        (SumBytes(buffer, static_cast<size_t>(length) - 2) & 0xFF) != buffer[length - 2] ||
        buffer[length - 1] != kEndByte) {
        return kChecksum;
    }
    if (Link().receivePacketCallback) {
        Link().receivePacketCallback(buffer);
    }
    return 0;
}

// Param, size and flag have the same order in both layouts; the two module id bytes merely push
// them from offset 2 to offset 4. Null pointers are skipped.
void ReadFields(const uint8_t* reply, int* param, int* size, uint8_t* flag) {
    bool network = Link().packetKind != 0;
    const uint8_t* p = network ? reply + 4 : reply + 2;
    if (param) {
        *param = Get32(p);
    }
    if (size) {
        *size = Get32(p + 4);
    }
    if (flag) {
        *flag = p[8];
    }
}

int SendCommandPacket(int command, int param, int size, int flag) {
    MqLinkState& L = Link();
    if (L.packetKind == 0) {
        return MQ_SendPacket(command, param, size, flag, static_cast<unsigned>(L.genericTimeout));
    }
    // Kinds 1 and 2 both pause here before each command, and both use the 15-byte packet; the id
    // is cut to the 16 bits that fit it.
    SleepMs(L.networkDelay);
    return MQ_SendNetworkPacket(command, L.moduleId & 0xFFFF, param, size, flag,
                                static_cast<unsigned>(L.genericTimeout));
}

// Installs the raw-data callbacks into the byte-loop slots for one transfer.
class ScopedProgress {
  public:
    // Fills the serial and the socket slot alike, so the link kind need not be known. A null
    // callback simply leaves the slots empty.
    ScopedProgress(bool write, MQRawDataCallback cb) : write_(write) {
        if (write_) {
            SetSerialWriteProgress(cb);
            SetSocketWriteProgress(cb);
        } else {
            SetSerialReadProgress(cb);
            SetSocketReadProgress(cb);
        }
    }
    // Clearing in the destructor covers the early error returns too; otherwise later packet bytes
    // would be reported as payload progress. The slots go back to null, not to a previous value,
    // so two scopes of the same direction must not be nested.
    ~ScopedProgress() {
        if (write_) {
            SetSerialWriteProgress(nullptr);
            SetSocketWriteProgress(nullptr);
        } else {
            SetSerialReadProgress(nullptr);
            SetSocketReadProgress(nullptr);
        }
    }

  private:
    bool write_;
};

// Reads replies until the predicate returns nonzero for a reply's flag; without a predicate the
// first reply is taken. The limit starts afresh for each reply, so a command with several interim
// replies may take longer in total than the limit.
int ReplyLoop(uint8_t* reply, unsigned limit, MQReplyPredicate predicate) {
    while (true) {
        int r = ReceiveReply(reply, limit);
        if (r != 0) {
            return r;
        }
        uint8_t flag = Link().packetKind != 0 ? reply[12] : reply[10];
        if (!predicate || predicate(flag) != 0) {
            return 0;
        }
    }
}

} // namespace

// The sum wraps modulo 2^32. Short packets keep its low byte, while controller packets and data
// chunks carry all 32 bits. Empty input gives 0.
uint32_t SumBytes(const uint8_t* data, size_t length) {
    uint32_t sum = 0;
    for (size_t i = 0; i < length; ++i) {
        sum += data[i];
    }
    return sum;
}

// Keeps the low 16 bits, so a sum of 0x12345 gives 0x2345.
uint16_t Sum16(const uint8_t* data, size_t length) {
    return static_cast<uint16_t>(SumBytes(data, length));
}

void BuildPacket(uint8_t out[13], int command, int param, int size, int flag) {
    out[0] = kPacketStart;
    out[1] = static_cast<uint8_t>(command);
    Put32(out + 2, static_cast<uint32_t>(param));
    Put32(out + 6, static_cast<uint32_t>(size));
    out[10] = static_cast<uint8_t>(flag);
    // The sum must come after bytes 0 to 10 are set, since it covers them all; changing a field
    // later would invalidate the packet.
    out[11] = static_cast<uint8_t>(SumBytes(out, 11));
    out[12] = kEndByte;
}

void BuildNetworkPacket(uint8_t out[15], int command, int moduleId, int param, int size, int flag) {
    out[0] = kNetworkPacketStart;
    // The module id goes low byte first, 0x0102 as 02 01, and takes up bytes 1 and 2, so every
    // later field sits two bytes further than in BuildPacket.
    out[1] = static_cast<uint8_t>(moduleId);
    out[2] = static_cast<uint8_t>(moduleId >> 8);
    out[3] = static_cast<uint8_t>(command);
    Put32(out + 4, static_cast<uint32_t>(param));
    Put32(out + 8, static_cast<uint32_t>(size));
    out[12] = static_cast<uint8_t>(flag);
    out[13] = static_cast<uint8_t>(SumBytes(out, 13));
    out[14] = kEndByte;
}

void BuildQLACPacket(uint8_t out[30], int command, int moduleId, int param, int size, int data, int flag) {
    std::memcpy(out, kQlacStart, 4);
    Put32(out + 4, static_cast<uint32_t>(moduleId));
    out[8] = static_cast<uint8_t>(command);
    Put32(out + 9, static_cast<uint32_t>(param));
    Put32(out + 13, static_cast<uint32_t>(size));
    Put32(out + 17, static_cast<uint32_t>(data));
    out[21] = static_cast<uint8_t>(flag);
    // Here the sum is a full 32-bit field over the first 22 bytes, start magic included; the end
    // magic is outside it and is compared separately on receipt.
    Put32(out + 22, SumBytes(out, 22));
    std::memcpy(out + 26, kQlacEnd, 4);
}

int SendQLACPacket(int command, int moduleId, int param, int size, int data, int flag, unsigned timeLimitMs) {
    uint8_t p[kQlacPacketSize];
    BuildQLACPacket(p, command, moduleId, param, size, data, flag);
    return WritePacket(p, kQlacPacketSize, timeLimitMs);
}

int ReceiveQLACPacket(uint8_t buffer[30], unsigned timeLimitMs) {
    // The start magic is searched for one byte at a time, so noise of any length before it is
    // dropped.
    const int64_t deadline = NowMs() + timeLimitMs;
    // Holds the last four bytes read, so a partial start cannot hide the real one: for Q L Q L A C
    // the window goes from QLQL to LQLA to QLAC, which matches.
    uint8_t window[4] = {0, 0, 0, 0};
    int seen = 0;
    while (seen < 4 || std::memcmp(window, kQlacStart, 4) != 0) {
        uint8_t b = 0;
        int r = MQ_ReadData(&b, 1, Remaining(deadline));
        if (r < 0) {
            return ReadFailedStatus();
        }
        if (r == 0) {
            return ReadShortStatus();
        }
        std::memmove(window, window + 1, 3);
        window[3] = b;
        ++seen;
    }
    // The hunt has consumed the start magic, so it is put back to keep the field offsets and the
    // sum over 22 bytes valid. The other 26 bytes of the 30 follow under the same deadline.
    std::memcpy(buffer, kQlacStart, 4);
    int r = MQ_ReadData(buffer + 4, 26, Remaining(deadline));
    if (r < 0) {
        return ReadFailedStatus();
    }
    if (r < 26) {
        return ReadShortStatus();
    }
    if (static_cast<uint32_t>(Get32(buffer + 22)) != SumBytes(buffer, 22) ||
        std::memcmp(buffer + 26, kQlacEnd, 4) != 0) {
        return kChecksum;
    }
    if (Link().receivePacketCallback) {
        Link().receivePacketCallback(buffer);
    }
    return 0;
}

// Receives through a temporary buffer because MQ_ReceiveDataPacket needs 4 spare bytes for the sum
// behind the last chunk: 160 bytes of records need 164. The caller's array can therefore be
// exactly size bytes and stays untouched on failure. The size must not be negative.
int ReceiveDataPacketInto(int command, uint8_t* out, int size) {
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(static_cast<size_t>(size) + 4);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    int r = MQ_ReceiveDataPacket(command, buffer.data(), size);
    if (r == 0 && size > 0) {
        std::memcpy(out, buffer.data(), static_cast<size_t>(size));
    }
    return r;
}

// The buffer must hold 13 bytes for packet kind 0 and 15 for the others. On the network kinds,
// packets from other module ids are dropped, all under one deadline, so foreign traffic cannot
// prolong the wait.
int ReceiveReply(uint8_t* buffer, unsigned timeLimitMs, int altId) {
    MqLinkState& L = Link();
    if (L.packetKind == 0) {
        return MQ_ReceivePacket(buffer, timeLimitMs);
    }
    int64_t deadline = NowMs() + timeLimitMs;
    int want = L.moduleId & 0xFFFF;
    while (true) {
        int r = MQ_ReceiveNetworkPacket(buffer, Remaining(deadline));
        if (r != 0) {
            return r;
        }
        int id = buffer[1] | buffer[2] << 8;
        // A configured id of 0 accepts a reply from any module. altId names a second id that is
        // also accepted; a negative value means there is none.
        if (want == 0 || id == want || (altId >= 0 && id == (altId & 0xFFFF))) {
            return 0;
        }
    }
}

int Exchange(int command, int* param, int* size, uint8_t* flag, unsigned replyLimitMs, int altId) {
    // Bytes left over from an earlier exchange could otherwise be taken for the reply to this
    // command.
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    // The pointers serve as input and output: a null one sends 0 and discards the reply's field.
    // When the exchange fails, the pointed-to values stay as they were.
    int r = SendCommandPacket(command, param ? *param : 0, size ? *size : 0, flag ? *flag : 0);
    if (r != 0) {
        return r;
    }
    // Sized for the larger of the two layouts, so it fits whichever packet kind is set.
    uint8_t reply[kNetworkPacketSize];
    r = ReceiveReply(reply, replyLimitMs, altId);
    if (r != 0) {
        return r;
    }
    ReadFields(reply, param, size, flag);
    return 0;
}

int SimpleCommand(int command, int param, int size, int flag, int* replyParam, int* replySize) {
    uint8_t f = static_cast<uint8_t>(flag);
    // The by-value parameters double as the in and out storage, so after this call they hold the
    // reply's fields instead of the request's.
    int r = MQ_Command(command, &param, &size, &f);
    if (r != 0) {
        return r;
    }
    if (replyParam) {
        *replyParam = param;
    }
    if (replySize) {
        *replySize = size;
    }
    // Turns the reply flag into a status. The reply values above are handed out even when the flag
    // reports an error, so callers should use them only after a 0.
    return f == kFlagSuccess ? 0 : ErrorCodeFromFlag(f);
}

// Changes the shared time-out for as long as the object lives. Nested objects unwind in reverse
// order, so each restores the value it found.
ScopedGenericTimeout::ScopedGenericTimeout(int ms) : saved_(Link().genericTimeout) {
    Link().genericTimeout = ms;
}
ScopedGenericTimeout::~ScopedGenericTimeout() {
    Link().genericTimeout = saved_;
}

} // namespace mq

using namespace mq;

extern "C" {

int MQ_SendPacket(int command, int param, int size, int flag, unsigned timeLimitMs) {
    uint8_t p[kPacketSize];
    BuildPacket(p, command, param, size, flag);
    return WritePacket(p, kPacketSize, timeLimitMs);
}

int MQ_SendNetworkPacket(int command, int moduleId, int param, int size, int flag, unsigned timeLimitMs) {
    uint8_t p[kNetworkPacketSize];
    BuildNetworkPacket(p, command, moduleId, param, size, flag);
    return WritePacket(p, kNetworkPacketSize, timeLimitMs);
}

int MQ_ReceivePacket(uint8_t buffer[13], unsigned timeLimitMs) {
    return ReceiveFramed(kPacketStart, buffer, kPacketSize, timeLimitMs);
}

int MQ_ReceiveNetworkPacket(uint8_t buffer[15], unsigned timeLimitMs) {
    return ReceiveFramed(kNetworkPacketStart, buffer, kNetworkPacketSize, timeLimitMs);
}

// There is no index 1 because this layout has no module id. An unknown index returns 0, which
// cannot be told apart from a field holding 0.
int MQ_GetPacketValue(int index, const uint8_t* packet) {
    switch (index) {
    case 0:
        return packet[1];
    case 2:
        return Get32(packet + 2);
    case 3:
        return Get32(packet + 6);
    case 4:
        return packet[10];
    case 5:
        return packet[11];
    default:
        return 0;
    }
}

// Uses the same index numbers as MQ_GetPacketValue, with 1 added for the module id.
int MQ_GetNetworkPacketValue(int index, const uint8_t* packet) {
    switch (index) {
    case 0:
        return packet[3];
    case 1:
        return packet[1] | packet[2] << 8;
    case 2:
        return Get32(packet + 4);
    case 3:
        return Get32(packet + 8);
    case 4:
        return packet[12];
    case 5:
        return packet[13];
    default:
        return 0;
    }
}

// Param, size and data have indexes 6, 7 and 8 here; 2 and 3, which mean param and size in the
// other two layouts, return 0.
int MQ_GetQLACPacketValue(int index, const uint8_t* packet) {
    switch (index) {
    case 0:
        return packet[8];
    case 1:
        return Get32(packet + 4);
    case 4:
        return packet[21];
    case 5:
        return Get32(packet + 22);
    case 6:
        return Get32(packet + 9);
    case 7:
        return Get32(packet + 13);
    case 8:
        return Get32(packet + 17);
    default:
        return 0;
    }
}

// A return of 0 means only that a well-formed reply arrived. Its flag is passed back unjudged,
// unlike in SimpleCommand, so the caller must look at it.
int MQ_Command(int command, int* param, int* size, uint8_t* flag) {
    return Exchange(command, param, size, flag, static_cast<unsigned>(Link().genericTimeout));
}

int MQ_CommandEx(int command, int* param, int* size, uint8_t* flag, MQReplyPredicate predicate) {
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    int r = SendCommandPacket(command, param ? *param : 0, size ? *size : 0, flag ? *flag : 0);
    if (r != 0) {
        return r;
    }
    uint8_t reply[kNetworkPacketSize];
    // Each reply may take inputTimeout, 20000 ms by default, instead of the 2500 ms of
    // genericTimeout that MQ_Command allows.
    r = ReplyLoop(reply, static_cast<unsigned>(Link().inputTimeout), predicate);
    if (r != 0) {
        return r;
    }
    ReadFields(reply, param, size, flag);
    return 0;
}

int MQ_CommandSendData(int command, int* param, int* size, uint8_t* flag, const uint8_t* data,
                       int dataLength) {
    // Checked before anything is sent, so that a bad payload cannot leave the module with a
    // command whose data never follows.
    if (dataLength < 0 || (dataLength > 0 && data == nullptr)) {
        return kBadArgument;
    }
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    int r = SendCommandPacket(command, param ? *param : 0, size ? *size : 0, flag ? *flag : 0);
    if (r != 0) {
        return r;
    }
    // With an empty payload the end byte is not sent either, as MQ_SendRawData is skipped
    // altogether.
    if (dataLength != 0) {
        // The time limit grows with the payload: by the formula in ModuleLink.h, 1200 bytes at
        // 9600 baud get 1200 * 2000 / 1200 + 2500 = 4500 ms.
        r = MQ_SendRawData(data, dataLength, GetRawDataTimeout(dataLength));
        if (r != 0) {
            return r;
        }
    }
    uint8_t reply[kNetworkPacketSize];
    r = ReceiveReply(reply, static_cast<unsigned>(Link().genericTimeout));
    if (r != 0) {
        return r;
    }
    ReadFields(reply, param, size, flag);
    return 0;
}

int MQ_CommandSendDataEx(int command, int* param, int* size, uint8_t* flag, const uint8_t* data,
                         int dataLength, MQReplyPredicate predicate, int waitsForInput) {
    if (dataLength < 0 || (dataLength > 0 && data == nullptr)) {
        return kBadArgument;
    }
    MqLinkState& L = Link();
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    int r = SendCommandPacket(command, param ? *param : 0, size ? *size : 0, flag ? *flag : 0);
    if (r != 0) {
        return r;
    }
    // Called for an empty payload as well, in which case the end byte alone goes out;
    // MQ_CommandSendData sends nothing there.
    r = MQ_SendRawData(data, dataLength, GetRawDataTimeout(dataLength));
    if (r != 0) {
        return r;
    }
    // With the default time-outs this is 20000 ms when waiting for input, 2500 ms on the network
    // kinds and 5000 ms on the plain kind.
    unsigned limit = waitsForInput       ? static_cast<unsigned>(L.inputTimeout)
                     : L.packetKind != 0 ? static_cast<unsigned>(L.genericTimeout)
                                         : static_cast<unsigned>(L.genericTimeout) * 2;
    uint8_t reply[kNetworkPacketSize];
    r = ReplyLoop(reply, limit, predicate);
    if (r != 0) {
        return r;
    }
    ReadFields(reply, param, size, flag);
    return 0;
}

int MQ_QLACCommand(int command, int* param, int* size, int* data, uint8_t* flag) {
    MqLinkState& L = Link();
    // A packet kind that cannot carry a controller packet: nothing is sent, the outputs stay.
    if (L.packetKind != 2) {
        return kBadArgument;
    }
    MQ_ClearWriteBuffer();
    MQ_ClearReadBuffer();
    SleepMs(L.networkDelay);
    // The module id goes out in full here, since this layout has 32 bits for it, whereas the
    // 15-byte packet takes only 16.
    int r = SendQLACPacket(command, L.moduleId, param ? *param : 0, size ? *size : 0, data ? *data : 0,
                           flag ? *flag : 0, static_cast<unsigned>(L.genericTimeout));
    if (r != 0) {
        return r;
    }
    uint8_t reply[kQlacPacketSize];
    r = ReceiveQLACPacket(reply, static_cast<unsigned>(L.genericTimeout));
    if (r != 0) {
        return r;
    }
    if (param) {
        *param = Get32(reply + 9);
    }
    if (size) {
        *size = Get32(reply + 13);
    }
    if (data) {
        *data = Get32(reply + 17);
    }
    if (flag) {
        *flag = reply[21];
    }
    // As with MQ_Command, 0 says that a valid reply came; the outcome is in the flag.
    return 0;
}

int MQ_QLACCommandEx(int command, int* param, int* size, int* data, uint8_t* flag) {
    return MQ_QLACCommand(command, param, size, data, flag);
}

// Sends without clearing the buffers and without the network delay, so an answer to the
// interrupted command may still arrive ahead of the echo. With waitForEcho at 0 it returns as soon
// as the packet is written.
int MQ_Cancel(int waitForEcho) {
    MqLinkState& L = Link();
    int r = L.packetKind == 0
                ? MQ_SendPacket(kCancelCommand, 0, 0, 0, static_cast<unsigned>(L.genericTimeout))
                : MQ_SendNetworkPacket(kCancelCommand, L.moduleId & 0xFFFF, 0, 0, 0,
                                       static_cast<unsigned>(L.genericTimeout));
    if (r != 0 || !waitForEcho) {
        return r;
    }
    // Two reads may be needed, so each gets half the time-out: 1250 ms of the default 2500.
    unsigned half = static_cast<unsigned>(L.genericTimeout) / 2;
    uint8_t reply[kNetworkPacketSize];
    r = ReceiveReply(reply, half);
    if (r != 0) {
        return r;
    }
    bool network = L.packetKind != 0;
    // A first packet for some other command is dropped and one more is read.
    if ((network ? reply[3] : reply[1]) != kCancelCommand) {
        r = ReceiveReply(reply, half);
        if (r != 0) {
            return r;
        }
    }
    uint8_t flag = network ? reply[12] : reply[10];
    return flag == kFlagSuccess ? 0 : ErrorCodeFromFlag(flag);
}

int MQ_SendRawData(const uint8_t* data, int length, unsigned timeLimitMs) {
    if (length < 0 || (length > 0 && data == nullptr)) {
        return kBadArgument;
    }
    if (length > 0) {
        // The scope ends before the end byte is written, so the progress callback counts payload
        // bytes only.
        ScopedProgress progress(true, Link().sendRawDataCallback);
        int n = MQ_WriteData(data, length, timeLimitMs);
        if (n < 0) {
            return WriteFailedStatus();
        }
        if (n < length) {
            return WriteShortStatus();
        }
    }
    const uint8_t end = kEndByte;
    // The end byte goes out even for length 0. It has the full time limit to itself, so the whole
    // call can take up to twice timeLimitMs.
    int n = MQ_WriteData(&end, 1, timeLimitMs);
    if (n < 0) {
        return WriteFailedStatus();
    }
    if (n < 1) {
        return WriteShortStatus();
    }
    return 0;
}

int MQ_ReceiveRawData(uint8_t* buffer, int length, unsigned timeLimitMs, int expectEnd) {
    if (length < 0 || (length > 0 && buffer == nullptr)) {
        return kBadArgument;
    }
    if (length > 0) {
        // Without expectEnd the caller is MQ_ReceiveDataPacket, which reports whole chunks through
        // its own callback, so byte progress stays silent.
        ScopedProgress progress(false, expectEnd ? Link().receiveRawDataCallback : nullptr);
        int n = MQ_ReadData(buffer, length, timeLimitMs);
        if (n < 0) {
            return ReadFailedStatus();
        }
        if (n < length) {
            return ReadShortStatus();
        }
    }
    if (expectEnd) {
        uint8_t end = 0;
        int n = MQ_ReadData(&end, 1, timeLimitMs);
        if (n < 0) {
            return ReadFailedStatus();
        }
        if (n < 1) {
            return ReadShortStatus();
        }
        // By now the payload is already in the buffer, so the caller must go by the status and not
        // by the contents.
        if (end != kEndByte) {
            return kDataError;
        }
    }
    return 0;
}

int MQ_SendDataPacket(int command, const uint8_t* data, int totalLength, int chunkLength) {
    // Nothing to send counts as success, and testing chunkLength here also keeps it from being a
    // zero divisor below.
    if (totalLength == 0 || chunkLength == 0) {
        return 0;
    }
    if (totalLength < 0 || chunkLength < 0 || data == nullptr) {
        return kBadArgument;
    }
    // Rounds up, in 64 bits so that the addition cannot overflow: 10000 bytes in chunks of 4096
    // give 14095 / 4096 = 3 chunks of 4096, 4096 and 1808 bytes.
    int64_t count = (static_cast<int64_t>(totalLength) + chunkLength - 1) / chunkLength;
    // The chunk count travels in 16 bits.
    if (count > kMaxChunks) {
        return kBadArgument;
    }
    MqLinkState& L = Link();
    for (int index = 0; index < count; ++index) {
        int offset = index * chunkLength;
        int length = totalLength - offset < chunkLength ? totalLength - offset : chunkLength;
        MQ_ClearWriteBuffer();
        MQ_ClearReadBuffer();
        // The count takes the low half and the zero-based index the high half: the second of 3
        // chunks sends 0x00010003.
        int param = static_cast<int>(static_cast<uint32_t>(count) | static_cast<uint32_t>(index) << 16);
        int r;
        if (L.packetKind == 0) {
            r = MQ_SendPacket(command, param, length, 0, static_cast<unsigned>(L.genericTimeout));
        } else {
            SleepMs(MQ_GetNetworkDelay());
            r = MQ_SendNetworkPacket(command, L.moduleId & 0xFFFF, param, length, 0,
                                     static_cast<unsigned>(L.genericTimeout));
        }
        if (r != 0) {
            return r;
        }
        int n = MQ_WriteData(data + offset, length, GetRawDataTimeout(length));
        if (n < 0) {
            return WriteFailedStatus();
        }
        if (n < length) {
            return WriteShortStatus();
        }
        uint8_t sum[4];
        // Each chunk is followed by its own 32-bit sum, low byte first, and not by the end byte
        // that closes raw data.
        Put32(sum, SumBytes(data + offset, static_cast<size_t>(length)));
        n = MQ_WriteData(sum, 4, GetRawDataTimeout(4));
        if (n < 0) {
            return WriteFailedStatus();
        }
        if (n < 4) {
            return WriteShortStatus();
        }
        uint8_t ack[kNetworkPacketSize];
        r = ReceiveReply(ack, static_cast<unsigned>(L.genericTimeout));
        if (r != 0) {
            return r;
        }
        uint8_t flag = L.packetKind != 0 ? ack[12] : ack[10];
        // A chunk is acknowledged with kFlagDataOk, not kFlagSuccess. Any other flag ends the
        // transfer; the chunk is not sent again.
        if (flag != kFlagDataOk) {
            return ErrorCodeFromFlag(flag);
        }
        // Reported only once the module has accepted the chunk. The index is zero-based, so the
        // last of 3 chunks reports 2 and 3.
        if (L.sendDataPacketCallback) {
            L.sendDataPacketCallback(index, static_cast<int>(count));
        }
    }
    return 0;
}

// The command argument is unused because each answer repeats the command found in the received
// packet. The caller must have read the announcing reply first, as totalLength comes from there.
int MQ_ReceiveDataPacket(int /*command*/, uint8_t* buffer, int totalLength) {
    if (totalLength == 0) {
        return 0;
    }
    // The buffer holds totalLength + 4 bytes.
    if (totalLength < 0 || totalLength > INT_MAX - 4 || buffer == nullptr) {
        return kBadArgument;
    }
    MqLinkState& L = Link();
    int received = 0;
    // At most one pass per possible chunk index: a device cannot keep the loop going for ever.
    for (int pass = 0; pass <= kMaxChunks; ++pass) {
        uint8_t packet[kNetworkPacketSize];
        int r = ReceiveReply(packet, static_cast<unsigned>(L.genericTimeout));
        if (r != 0) {
            return r;
        }
        bool network = L.packetKind != 0;
        const uint8_t* fields = network ? packet + 4 : packet + 2;
        uint32_t param = static_cast<uint32_t>(Get32(fields));
        uint32_t chunk = static_cast<uint32_t>(Get32(fields + 4));
        int count = static_cast<int>(param & 0xFFFF);
        int index = static_cast<int>(param >> 16);
        // The chunk and its sum must fit in what is left of the caller's buffer.
        if (chunk > static_cast<uint32_t>(totalLength - received)) {
            return kDataError;
        }
        int length = static_cast<int>(chunk);
        // The sum lands right behind its chunk and the next chunk overwrites it. With a first
        // chunk of 60 bytes, the sum fills bytes 60 to 63 and the next chunk starts at 60; only
        // the last sum can reach the 4 spare bytes.
        r = MQ_ReceiveRawData(buffer + received, length + 4, GetRawDataTimeout(length + 4), 0);
        if (r != 0) {
            return r;
        }
        bool good =
            SumBytes(buffer + received, chunk) == static_cast<uint32_t>(Get32(buffer + received + length));
        int command = network ? packet[3] : packet[1];
        uint8_t answer = good ? kFlagDataOk : kFlagDataBad;
        if (network) {
            SleepMs(MQ_GetNetworkDelay());
            // The answer goes to the id in the packet, not to the configured one, which may be 0
            // and so accept any module.
            MQ_SendNetworkPacket(command, packet[1] | packet[2] << 8, 0, 0, answer,
                                 static_cast<unsigned>(L.genericTimeout));
        } else {
            MQ_SendPacket(command, 0, 0, answer, static_cast<unsigned>(L.genericTimeout));
        }
        // The module gets its kFlagDataBad answer before the transfer is given up, and received
        // has not moved on.
        if (!good) {
            return kDataError;
        }
        received += length;
        if (L.receiveDataPacketCallback) {
            L.receiveDataPacketCallback(index, count);
        }
        if (index + 1 >= count || received >= totalLength) {
            return 0;
        }
    }
    // Reached when 65536 passes have not completed the transfer, for example because of
    // zero-length chunks, which never advance received.
    return kDataError;
}

} // extern "C"
